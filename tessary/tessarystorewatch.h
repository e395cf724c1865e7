#pragma once

#include "tessary_export.h"

#include "tessarystorage.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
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

    // A save of the row was dropped, where it was to be written, because
    // its parent is not stored: when that is so because a write failed,
    // the row is not stored either, and the watches of the store say so.
    static void saveDropped(const storage::TessaryStorage* store, qint64 localId, qint64 parentId);

signals:
    // A write failed and wrote nothing: the local ids of its rows (none for
    // the whole table), and why.
    void writeFailed(const QList<qint64>& localIds, const QString& reason);
    // Rows a failed write had left out, written since.
    void rowsWritten(const QList<qint64>& localIds);

private:
    void observe(const storage::TessaryStorage::WriteResult& result);
    void dropped(qint64 localId, qint64 parentId);

    QSharedPointer<storage::TessaryStorage> m_store;
    int m_key = 0;
    mutable QMutex m_mutex;
    // Local id to why it is not stored.
    QHash<qint64, QString> m_unwritten;
    QString m_tableFailure;
};
