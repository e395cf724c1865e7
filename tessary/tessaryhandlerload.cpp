// The staged start of the my-drive page: a large drive shows its top level
// at once and builds the rest of its tree in short steps, so the GUI
// thread never stops for the whole store.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarystorage.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThreadPool>

using namespace TessaryDefine;

namespace {

// Rows the reader gathers before handing them over (ending at a parent's
// last row, so a folder's children are placed, and counted, at once).
constexpr qsizetype g_loadPartRows = 400;
// How long one step of the staged load may hold the GUI thread.
constexpr qint64 g_loadStepNsecs = 8'000'000;
// Rows a list page takes in one step of the start.
constexpr qsizetype g_listSliceRows = 5000;

bool listsAtOnce(short page)
{
    return page == Page_Recent || page == Page_Download || page == Page_Upload;
}

// Every row below parent, page after page.
QList<storage::TessaryInfo> readChildren(storage::TessaryStorage& store, qint64 parent,
                                         const QList<qint64>& nodeTypes, bool before,
                                         storage::TessaryResultInfo& paging)
{
    QList<storage::TessaryInfo> rows;
    paging.resetCursor();
    for (;;) {
        const QList<storage::TessaryInfo> batch = before ? store.infosWithParentIdBefore(parent, nodeTypes, paging)
                                                         : store.infosWithParentIdAfter(parent, nodeTypes, paging);
        if (batch.isEmpty())
            return rows;
        paging.moveCursorTo(batch.last());
        rows += batch;
    }
}

} // namespace

// Filled by the reader on the store thread and the record fetches on the
// thread pool, emptied on the page's thread in the reader's order.
struct TessaryHandler::LoadFeed
{
    // Rows of whole folders, with the file records their nodes will take.
    struct Part
    {
        QList<storage::TessaryInfo> rows;
        QList<FileDataPtr> records;
    };

    QSharedPointer<storage::TessaryStorage> store;
    Ferrel* transfers = nullptr;
    QList<qint64> nodeTypes;
    bool before = true;
    storage::TessaryResultInfo paging;
    // Store thread only: the number the next part gets.
    int nextPart = 0;

    QMutex mutex;
    QWaitCondition fetchesDone;
    // Parts by number, once their records are fetched.
    QMap<int, Part> ready;
    // How many parts the reader made, once it is done; -1 until then.
    int partCount = -1;
    int fetching = 0;
    // No more fetches start (the page stops).
    bool closed = false;
    bool wakePosted = false;

    // Page's thread only: the number of the next part to build, and parts
    // taken over and not built yet.
    int nextToBuild = 0;
    QList<Part> backlog;

    // Under the mutex: moves the parts that are next in order to the
    // backlog; true when every part has been taken.
    bool takeReady()
    {
        for (auto it = ready.find(nextToBuild); it != ready.end() && it.key() == nextToBuild;
             it = ready.find(nextToBuild)) {
            backlog.append(std::move(it.value()));
            ready.erase(it);
            ++nextToBuild;
        }
        return partCount >= 0 && nextToBuild == partCount;
    }
};

void TessaryHandler::beginLoad(bool startOffline)
{
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    if (m_load)
        return;
    if (!isOwnTreePage() || !store) {
        initHandler(startOffline);
        emit treeLoaded();
        return;
    }
    prepareLoad();
    answerCreates();
    auto feed = std::make_shared<LoadFeed>();
    feed->store = store;
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    feed->transfers = account ? account->transferManager() : nullptr;
    feed->nodeTypes = m_nodeTypes;
    feed->before = m_sortOrder;
    feed->paging = m_resultInfo;
    m_load = feed;
    m_loadResumes = startOffline;
    m_loadPaths = {{m_rootFolder->localId(), m_rootFolder->fullPath()}};

    // The top level now: it is the page the user sees first.
    QList<storage::TessaryInfo> top;
    const qint64 rootId = m_rootFolder->localId();
    dao->invoke([&top, &feed, rootId] { top = readChildren(*feed->store, rootId, feed->nodeTypes, feed->before,
                                                            feed->paging); },
                Qt::BlockingQueuedConnection);
    buildRows(top, m_loadPaths);
    QList<qint64> folders;
    for (const storage::TessaryInfo& row : std::as_const(top)) {
        if (row.nodeType == Node_Folder)
            folders.append(row.localId);
    }
    if (!dao->invoke([this, feed, folders] { readTree(this, feed, folders); }, Qt::QueuedConnection)) {
        QMutexLocker locker(&feed->mutex);
        feed->partCount = 0;
    }
    QMetaObject::invokeMethod(this, &TessaryHandler::continueLoad, Qt::QueuedConnection);
}

void TessaryHandler::wakeLoad(TessaryHandler* self, LoadFeed& feed)
{
    // Called under the feed's mutex: the page outlives the reader (the
    // manager stops the store thread first) and every fetch (stopLoad
    // waits for them under this mutex).
    if (!feed.wakePosted) {
        feed.wakePosted = true;
        QMetaObject::invokeMethod(self, &TessaryHandler::continueLoad, Qt::QueuedConnection);
    }
}

void TessaryHandler::readTree(TessaryHandler* self, const std::shared_ptr<LoadFeed>& feed, QList<qint64> folders)
{
    LoadFeed::Part part;
    // The records of a part are fetched on the pool (each looks at the
    // disk) while the next part is read.
    auto handOver = [self, &feed, &part] {
        {
            QMutexLocker locker(&feed->mutex);
            if (feed->closed)
                return;
            ++feed->fetching;
        }
        const int number = feed->nextPart++;
        QThreadPool::globalInstance()->start([self, feed, number, part = std::exchange(part, {})]() mutable {
            bool closed = false;
            {
                QMutexLocker locker(&feed->mutex);
                closed = feed->closed;
            }
            for (const storage::TessaryInfo& row : std::as_const(part.rows)) {
                if (closed)
                    break;
                if (row.nodeType == Node_File)
                    part.records += TessaryFile::fetchRecords(feed->transfers, row);
            }
            {
                QMutexLocker locker(&feed->mutex);
                feed->ready.insert(number, std::move(part));
                wakeLoad(self, *feed);
                if (--feed->fetching == 0)
                    feed->fetchesDone.wakeAll();
            }
        });
    };
    // Breadth first, as the folders' paths are made from their parents'.
    while (!folders.isEmpty() && !self->m_exitFlag) {
        const qint64 parent = folders.takeFirst();
        const QList<storage::TessaryInfo> rows =
            readChildren(*feed->store, parent, feed->nodeTypes, feed->before, feed->paging);
        for (const storage::TessaryInfo& row : rows) {
            if (row.nodeType == Node_Folder)
                folders.append(row.localId);
        }
        part.rows += rows;
        if (part.rows.size() >= g_loadPartRows)
            handOver();
    }
    if (!part.rows.isEmpty())
        handOver();
    {
        QMutexLocker locker(&feed->mutex);
        feed->partCount = feed->nextPart;
        wakeLoad(self, *feed);
    }
}

void TessaryHandler::continueLoad()
{
    const std::shared_ptr<LoadFeed> feed = m_load;
    if (!feed)
        return;
    QElapsedTimer step;
    step.start();
    for (;;) {
        bool done = false;
        {
            QMutexLocker locker(&feed->mutex);
            done = feed->takeReady();
            feed->wakePosted = false;
        }
        if (feed->backlog.isEmpty()) {
            if (done)
                completeLoad();
            // Otherwise the next part wakes this page.
            return;
        }
        while (!feed->backlog.isEmpty()) {
            buildRows(feed->backlog.takeFirst().rows, m_loadPaths);
            if (step.nsecsElapsed() > g_loadStepNsecs) {
                // One call at a time in the queue: wakes from the fetches
                // join this one instead of starting another.
                QMutexLocker locker(&feed->mutex);
                wakeLoad(this, *feed);
                return;
            }
        }
    }
}

void TessaryHandler::finishLoad()
{
    const std::shared_ptr<LoadFeed> feed = m_load;
    if (!feed)
        return;
    // The reader runs as one job on the store thread: once a job posted
    // after it has run, every part has been handed to the fetches.
    if (TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr)
        dao->invoke([] {}, Qt::BlockingQueuedConnection);
    {
        QMutexLocker locker(&feed->mutex);
        while (feed->fetching > 0)
            feed->fetchesDone.wait(&feed->mutex);
        feed->takeReady();
    }
    while (!feed->backlog.isEmpty() && m_load == feed)
        buildRows(feed->backlog.takeFirst().rows, m_loadPaths);
    if (m_load == feed)
        completeLoad();
}

void TessaryHandler::stopLoad()
{
    const std::shared_ptr<LoadFeed> feed = m_load;
    if (!feed)
        return;
    // Fetches use the account's transfers, which go with the account.
    QMutexLocker locker(&feed->mutex);
    feed->closed = true;
    while (feed->fetching > 0)
        feed->fetchesDone.wait(&feed->mutex);
}

void TessaryHandler::completeLoad()
{
    m_load.reset();
    m_loadPaths.clear();
    if (m_loadResumes)
        startOfflineProcess();
    emit treeLoaded();
}

// Written on the store thread; read here once done is set.
struct TessaryHandler::ReadAhead
{
    QList<storage::TessaryInfo> rows;
    std::atomic_bool done{false};
    // Page's thread: rows built so far.
    qsizetype built = 0;
};

void TessaryHandler::readAhead()
{
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    prepareLoad();
    auto ahead = std::make_shared<ReadAhead>();
    const bool byParent = isOwnTreePage();
    // A search page lists nothing until a search has set what it looks for.
    if (store && (m_page != Page_Search || hasSearch())
        && dao->invoke(
            [this, ahead, byParent] {
                ahead->rows = readPages(byParent);
                ahead->done = true;
                emit rowsReadAhead();
            },
            Qt::QueuedConnection))
        m_readAhead = ahead;
}

bool TessaryHandler::readAheadDone() const
{
    return !m_readAhead || m_readAhead->done;
}

bool TessaryHandler::loadReadAhead(bool startOffline, bool whole)
{
    const std::shared_ptr<ReadAhead> ahead = m_readAhead;
    if (!ahead) {
        initHandler(startOffline);
        return true;
    }
    // Once a job posted after the read has run, the rows are there.
    if (!ahead->done) {
        if (TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr)
            dao->invoke([] {}, Qt::BlockingQueuedConnection);
    }
    QHash<qint64, QList<qint64>> folderPaths{{m_rootFolder->localId(), m_rootFolder->fullPath()}};
    // A page that lists its rows as they come (the recent page lists every
    // file) takes them in slices, one per pass of the event loop.
    if (!whole && listsAtOnce(m_page)) {
        buildRows(ahead->rows.mid(ahead->built, g_listSliceRows), folderPaths);
        ahead->built += g_listSliceRows;
        if (ahead->built < ahead->rows.size())
            return false;
    } else {
        buildRows(ahead->rows.mid(ahead->built), folderPaths);
    }
    m_readAhead.reset();
    answerCreates();
    if (startOffline)
        startOfflineProcess();
    return true;
}

void TessaryHandler::settleLoad()
{
    if (m_manager)
        m_manager->finishLoading();
}
