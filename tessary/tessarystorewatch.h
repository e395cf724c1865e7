#pragma once

#include "tessary_export.h"

#include "tessarystorage.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>

// Watches every write of a drive's store, whichever thread makes it: the
// rows a failed write left unstored, with why, until a later write stores
// them. Its signals come from the writing thread, in the order the writes
// ran; receivers on other threads get them queued.
class TESSARY_EXPORT TessaryStoreWatch final : public QObject
{
    Q_OBJECT

public:
    TessaryStoreWatch(const QSharedPointer<storage::TessaryStorage>& store, QObject* parent = nullptr);
    // Stops watching; waits for a report under way.
    ~TessaryStoreWatch() override;

    // Whether a failed write left a row unstored (or failed on the whole
    // table) that no later write has made good.
    bool hasUnwritten() const;

signals:
    // A write failed and wrote nothing: the local ids of its rows (none for
    // the whole table), and why.
    void writeFailed(const QList<qint64>& localIds, const QString& reason);
    // Rows a failed write had left out, written since.
    void rowsWritten(const QList<qint64>& localIds);

private:
    void observe(const storage::TessaryStorage::WriteResult& result);

    QSharedPointer<storage::TessaryStorage> m_store;
    int m_key = 0;
    mutable QMutex m_mutex;
    QSet<qint64> m_unwritten;
    bool m_tableFailed = false;
};
