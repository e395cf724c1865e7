/*
 * Keeps a record of the rows a store could not write, with the reason for each, and signals
 * changes to it. Results of writes come in through the store's observer and observe(); saves that
 * never reach the store come in through saveDropped(), which looks up the watches by store in a
 * table shared by the process. Both paths change the record under m_mutex and emit after letting
 * it go, so a directly connected receiver can call hasUnwritten() without deadlock.
 */
#include "tessarystorewatch.h"

#include <QMultiHash>

namespace {

// The watches of each store, for the saves dropped before they reach it.
QMutex g_watchesMutex;
QMultiHash<const storage::TessaryStorage*, TessaryStoreWatch*> g_watches;

} // namespace

TessaryStoreWatch::TessaryStoreWatch(const QSharedPointer<storage::TessaryStorage>& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    if (!m_store)
        return;
    m_key = m_store->addWriteObserver([this](const storage::TessaryStorage::WriteResult& result) { observe(result); });
    QMutexLocker locker(&g_watchesMutex);
    g_watches.insert(m_store.get(), this);
}

TessaryStoreWatch::~TessaryStoreWatch()
{
    if (!m_store)
        return;
    m_store->removeWriteObserver(m_key);
    QMutexLocker locker(&g_watchesMutex);
    // saveDropped() calls into watches with this mutex held, so once the entry is gone no such
    // call is running here and none can start.
    g_watches.remove(m_store.get(), this);
}

bool TessaryStoreWatch::hasUnwritten() const
{
    QMutexLocker locker(&m_mutex);
    return !m_tableFailure.isEmpty() || !m_unwritten.isEmpty();
}

void TessaryStoreWatch::saveDropped(const storage::TessaryStorage* store, qint64 localId, qint64 parentId)
{
    QMutexLocker locker(&g_watchesMutex);
    // The table stays locked while the signals go out: a directly connected receiver must not
    // create or destroy a watch.
    for (auto it = g_watches.constFind(store); it != g_watches.constEnd() && it.key() == store; ++it)
        it.value()->dropped(localId, parentId);
}

void TessaryStoreWatch::dropped(qint64 localId, qint64 parentId)
{
    QString reason;
    {
        QMutexLocker locker(&m_mutex);
        const QString parentFailure = m_unwritten.value(parentId);
        if (parentFailure.isEmpty())
            return;
        reason = QStringLiteral("its folder is not stored (%1)").arg(parentFailure);
        // Recording the child too passes the failure down: if 1 failed, a dropped 2 is recorded,
        // and then a dropped 3 below it.
        m_unwritten.insert(localId, reason);
    }
    emit writeFailed({localId}, reason);
}

void TessaryStoreWatch::observe(const storage::TessaryStorage::WriteResult& result)
{
    QList<qint64> written;
    {
        QMutexLocker locker(&m_mutex);
        if (!result.error.isEmpty()) {
            for (qint64 id : result.localIds)
                m_unwritten.insert(id, result.error);
            if (result.localIds.isEmpty())
                m_tableFailure = result.error;
        } else if (result.localIds.isEmpty()) {
            // The whole table written again (emptied, as a start after
            // damage does).
            m_tableFailure.clear();
        } else if (!m_unwritten.isEmpty()) {
            for (qint64 id : result.localIds) {
                if (m_unwritten.remove(id))
                    written.append(id);
            }
        }
    }
    if (!result.error.isEmpty())
        emit writeFailed(result.localIds, result.error);
    else if (!written.isEmpty())
        emit rowsWritten(written);
}
