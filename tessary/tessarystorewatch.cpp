#include "tessarystorewatch.h"

TessaryStoreWatch::TessaryStoreWatch(const QSharedPointer<storage::TessaryStorage>& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    if (m_store)
        m_key = m_store->addWriteObserver([this](const storage::TessaryStorage::WriteResult& result) { observe(result); });
}

TessaryStoreWatch::~TessaryStoreWatch()
{
    if (m_store)
        m_store->removeWriteObserver(m_key);
}

bool TessaryStoreWatch::hasUnwritten() const
{
    QMutexLocker locker(&m_mutex);
    return m_tableFailed || !m_unwritten.isEmpty();
}

void TessaryStoreWatch::observe(const storage::TessaryStorage::WriteResult& result)
{
    QList<qint64> written;
    {
        QMutexLocker locker(&m_mutex);
        if (!result.error.isEmpty()) {
            m_unwritten.unite(QSet<qint64>(result.localIds.cbegin(), result.localIds.cend()));
            m_tableFailed = m_tableFailed || result.localIds.isEmpty();
        } else if (!m_unwritten.isEmpty()) {
            for (qint64 id : result.localIds) {
                if (m_unwritten.remove(id))
                    written.append(id);
            }
        }
        // A whole table written again (emptied, as a start after damage
        // does) leaves nothing behind.
        if (result.error.isEmpty() && result.localIds.isEmpty() && m_tableFailed)
            m_tableFailed = false;
    }
    if (!result.error.isEmpty())
        emit writeFailed(result.localIds, result.error);
    else if (!written.isEmpty())
        emit rowsWritten(written);
}
