#pragma once

#include "quarry_export.h"

#include "tessaryinfo.h"
#include "tessaryresultinfo.h"
#include "tessarysearchinfo.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

namespace storage {

// The drive's table of node rows in the account's SQLite database.
//
// Safe to call from any number of threads at once: each call borrows a
// connection from a small pool (readers run side by side under WAL), and
// writes are serialized in-process. Every value is bound, never spliced.
//
// Each row keeps the path of local ids from its top-level row ("/1/57/203"),
// maintained on every save, so "below a row" queries are index ranges. A
// row whose parent is not stored gets a path outside every tree ("~/57")
// until its parent arrives.
class QUARRY_EXPORT TessaryStorage final
{
public:
    // What became of one write: the local ids of the rows it was for (none
    // for removeAll) and, when it failed and wrote nothing, why.
    struct WriteResult
    {
        QList<qint64> localIds;
        QString error;
    };
    // Hears every write, on the writing thread, in the order the writes
    // ran, while no other write runs; must not call the storage.
    using WriteObserver = std::function<void(const WriteResult& result)>;

    // Opens or creates the table in the database file; null on failure.
    static QSharedPointer<TessaryStorage> open(const QString& databasePath, QString* error = nullptr);
    ~TessaryStorage();

    QString databasePath() const;

    // The highest local id stored, 0 for an empty table.
    qint64 lastLocalId();
    // The row; a missing row comes back with localId 0.
    TessaryInfo info(qint64 localId);
    TessaryInfo infoWithNodeId(const QString& nodeId);
    // The stored row's path text, at least two characters ("/1" for the
    // root); empty when the row is not stored.
    QString path(qint64 localId);

    // At most limit rows, ordered by the paging record's sort field and
    // local id (Before descending, After ascending), after its cursor; an
    // empty list ends the paging.
    QList<TessaryInfo> infosWithParentIdBefore(qint64 parentId, const QList<qint64>& nodeTypes,
                                               const TessaryResultInfo& result);
    QList<TessaryInfo> infosWithParentIdAfter(qint64 parentId, const QList<qint64>& nodeTypes,
                                              const TessaryResultInfo& result);
    // Starred rows below the base row.
    QList<TessaryInfo> infosWithIsStarredBefore(qint64 baseId, const QList<qint64>& nodeTypes,
                                                const TessaryResultInfo& result);
    QList<TessaryInfo> infosWithIsStarredAfter(qint64 baseId, const QList<qint64>& nodeTypes,
                                               const TessaryResultInfo& result);
    QList<TessaryInfo> infosWithFileStateBefore(qint64 fileState, const TessaryResultInfo& result);
    QList<TessaryInfo> infosWithFileStateAfter(qint64 fileState, const TessaryResultInfo& result);
    QList<TessaryInfo> infosBefore(const TessarySearchInfo& search, const TessaryResultInfo& result);
    QList<TessaryInfo> infosAfter(const TessarySearchInfo& search, const TessaryResultInfo& result);

    // Files of a type below the base row; type 0 (or 13, every type) counts
    // all files.
    qint64 infosCount(qint64 baseId, qint64 fileType);
    // Rows below the base row with that sync state, by local id.
    QList<TessaryInfo> infosWithState(qint64 baseId, qint64 syncState);

    // Inserts or replaces each row by its local id (which must be above 0);
    // a list is saved in one transaction. False when nothing was written.
    bool save(const TessaryInfo& row);
    bool save(const QList<TessaryInfo>& rows);
    bool updateNoteId(qint64 localId, const QString& nodeId, qint64 updateTime);
    bool remove(qint64 localId);
    bool removeWithIds(const QList<qint64>& localIds);
    bool removeAll();

    // The observer hears every write from now on, until it is removed
    // (which waits for a call under way); returns its key.
    int addWriteObserver(WriteObserver observer);
    void removeWriteObserver(int key);

private:
    explicit TessaryStorage(const QString& databasePath);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace storage
