/*
 * Sets up an account's drive pages, store access and command sender, loads the pages in stages,
 * and takes everything down again. Loading starts in initTessary: reads are issued for the pages,
 * then the my-drive page's tree has to be in place before the others are filled from it, one per
 * event loop turn, or in one go when finishLoading is called. m_loading and m_otherPagesDue gate
 * those steps, so late or repeated calls fall through. Reports of store writes arrive queued and
 * become error marks on nodes plus one error text for the drive.
 */
#include "tessarymanager.h"

#include "accountbase.h"
#include "datainfomodel.h"
#include "tessarycmd.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessaryfile.h"
#include "tessaryfolder.h"
#include "tessarymodel.h"
#include "tessarystorewatch.h"
#include "trackednew.h"
#include "userstorageprovider.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <utility>

using namespace TessaryDefine;

TessaryManager::TessaryManager(AccountBase* account)
    : TessaryContext(account)
    , m_account(account)
{
    m_dao = CORBEL_NEW(TessaryDao, this);
    m_recentHandler = CORBEL_NEW(TessaryHandler, this, Page_Recent);
    m_myCloudHandler = CORBEL_NEW(TessaryHandler, this, Page_MyCloud);
    m_starredHandler = CORBEL_NEW(TessaryHandler, this, Page_Starred);
    m_uploadHandler = CORBEL_NEW(TessaryHandler, this, Page_Upload);
    m_trashHandler = CORBEL_NEW(TessaryHandler, this, Page_Trash);
    m_searchHandler = CORBEL_NEW(TessaryHandler, this, Page_Search);
    m_downloadHandler = CORBEL_NEW(TessaryHandler, this, Page_Download);
    m_selectPathHandler = CORBEL_NEW(TessaryHandler, this, Page_SelectPath);
    // Three handlers carry Page_Search, so the page type alone does not tell them apart.
    m_sharedSearchHandler = CORBEL_NEW(TessaryHandler, this, Page_Search);
    m_globalSearchHandler = CORBEL_NEW(TessaryHandler, this, Page_Search);
    m_sharedSelectedModel = CORBEL_NEW(TessarySelectModel, this);
    m_cmd = CORBEL_NEW(TessaryCmd, this);
    // QML may take ownership of a parentless object that a call hands to it, and its garbage
    // collector would then delete the manager.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);

    // The host may emit from any thread; the bytes travel with the call.
    connect(this, &TessaryManager::driveNodesChangeds, m_dao, &TessaryDao::onDriveNodesChangeds,
            Qt::QueuedConnection);
    connect(m_dao, &TessaryDao::driveQuotaChanged, this,
            [this](qint64 total, qint64 use) { setCapacity(total, use); });
    // Writes run on the store thread, the host's shared worker and the
    // pages' workers; their reports come here in the order they ran.
    if (m_account && m_account->storage()) {
        m_storeWatch = new TessaryStoreWatch(m_account->storage()->tessaryStorage(), this);
        // Both reports are queued to this object, so they keep their order: a row that fails and
        // is then written ends with its mark cleared, not set.
        connect(m_storeWatch, &TessaryStoreWatch::writeFailed, this, &TessaryManager::onStoreWriteFailed,
                Qt::QueuedConnection);
        connect(m_storeWatch, &TessaryStoreWatch::rowsWritten, this, &TessaryManager::onRowsWritten,
                Qt::QueuedConnection);
    }
}

TessaryManager::~TessaryManager()
{
    // Here and below the member is null before the object's destructor runs, so null-checked code
    // reached from that destructor skips it.
    delete std::exchange(m_storeWatch, nullptr);
    // No worker may still use the store object or the command sender while
    // they go.
    const QList<TessaryHandler*> all = pages();
    for (TessaryHandler* page : all)
        page->stopWorkers();
    // A set, because several pages can list the same node and it must be deleted once. Nodes still
    // waiting for deleteLater join it; Qt drops the pending deletion when the object goes.
    // Emptying m_released first also means the destroyed handlers no longer find anything to
    // remove there.
    QSet<TessaryNode*> held;
    for (TessaryHandler* page : all)
        page->collectNodes(held);
    held.unite(std::exchange(m_released, {}));

    delete std::exchange(m_dao, nullptr);
    for (TessaryHandler** page :
         {&m_recentHandler, &m_myCloudHandler, &m_starredHandler, &m_uploadHandler, &m_trashHandler, &m_searchHandler,
          &m_downloadHandler, &m_selectPathHandler, &m_sharedSearchHandler, &m_globalSearchHandler})
        delete std::exchange(*page, nullptr);
    delete std::exchange(m_sharedSelectedModel, nullptr);
    delete std::exchange(m_cmd, nullptr);
    // Only now, with no page listing them, do the nodes go.
    qDeleteAll(held);
}

// The my-drive page wins; the trash page is asked only when the first has no such node. Returns
// null when neither has it.
TessaryNode* TessaryManager::shownNode(qint64 localId) const
{
    TessaryNode* node = m_myCloudHandler ? m_myCloudHandler->getNode(localId) : nullptr;
    return node || !m_trashHandler ? node : m_trashHandler->getNode(localId);
}

// An empty reason clears the mark, which is how onRowsWritten uses it.
void TessaryManager::markSaveError(qint64 localId, const QString& reason)
{
    TessaryNode* node = shownNode(localId);
    if (node)
        node->setSaveError(reason);
    // The folder picker shows a copy of a folder.
    TessaryNode* copy = m_selectPathHandler ? m_selectPathHandler->getNode(localId) : nullptr;
    if (copy && copy != node)
        copy->setSaveError(reason);
}

void TessaryManager::onStoreWriteFailed(const QList<qint64>& localIds, const QString& reason)
{
    for (qint64 id : localIds)
        markSaveError(id, reason);
    // Only a change of text is signalled here, while storeWriteFailed goes out for every report.
    // Three failures in a row with the same new reason give one storeErrorChanged and three
    // storeWriteFailed.
    if (m_storeError != reason) {
        m_storeError = reason;
        emit storeErrorChanged();
    }
    emit storeWriteFailed(localIds, reason);
}

void TessaryManager::onRowsWritten(const QList<qint64>& localIds)
{
    for (qint64 id : localIds)
        markSaveError(id, QString());
    // Row marks go at once, but the drive's error stays while the watch still has unwritten rows.
    // If rows 4 and 7 failed and only 4 is written since, 4 loses its mark and the error text
    // remains.
    if (!m_storeError.isEmpty() && m_storeWatch && !m_storeWatch->hasUnwritten()) {
        m_storeError.clear();
        emit storeErrorChanged();
    }
}

void TessaryManager::deleteNodesLater(const QList<TessaryNode*>& nodes)
{
    for (TessaryNode* node : nodes) {
        if (!node || m_released.contains(node))
            continue;
        m_released.insert(node);
        // The pointer serves only as a key here. It must leave the set when the node dies, or the
        // destructor would delete it again and a new node at the same address would be skipped as
        // already released.
        connect(node, &QObject::destroyed, this, [this, node] { m_released.remove(node); });
        node->deleteLater();
    }
}

QList<TessaryHandler*> TessaryManager::pages() const
{
    QList<TessaryHandler*> all;
    for (TessaryHandler* page :
         {m_recentHandler, m_myCloudHandler, m_starredHandler, m_uploadHandler, m_trashHandler, m_searchHandler,
          m_downloadHandler, m_selectPathHandler, m_sharedSearchHandler, m_globalSearchHandler}) {
        if (page)
            all.append(page);
    }
    return all;
}

void TessaryManager::registerMetaType(const char* uri)
{
    qRegisterMetaType<TessaryManager*>("TessaryManager*");
    qRegisterMetaType<TessaryHandler*>("TessaryHandler*");
    qRegisterMetaType<TessaryNode*>("TessaryNode*");
    qRegisterMetaType<TessaryFile*>("TessaryFile*");
    qRegisterMetaType<TessaryFolder*>("TessaryFolder*");
    qRegisterMetaType<TessaryModel*>("TessaryModel*");
    qmlRegisterUncreatableMetaObject(TessaryDefine::staticMetaObject, uri, 1, 0, "TessaryDefine",
                                     QStringLiteral("TessaryDefineaccess to enums & flags only"));
}

void TessaryManager::initTessary()
{
    if (m_initialized)
        return;
    m_initialized = true;
    m_loading = true;
    if (m_dao)
        m_dao->initData();
    const QList<std::pair<TessaryHandler*, bool>> others = otherPages();
    // Their top folders before the my-drive page's reads occupy the store
    // thread; their rows are read behind those reads.
    for (const auto& [page, resumes] : others)
        page->prepareLoad();
    if (m_myCloudHandler) {
        // Connected before beginLoad, so a treeLoaded emitted during that call is not missed.
        connect(m_myCloudHandler, &TessaryHandler::treeLoaded, this, &TessaryManager::loadOtherPages,
                Qt::UniqueConnection);
        m_myCloudHandler->beginLoad(true);
    }
    for (const auto& [page, resumes] : others) {
        // A read that ends before the tree is loaded has no effect through this signal, as
        // loadPage returns until m_otherPagesDue is set. loadOtherPages then queues the call that
        // picks it up.
        connect(page, &TessaryHandler::rowsReadAhead, this, &TessaryManager::loadNextPage, Qt::UniqueConnection);
        page->readAhead();
    }
    if (!m_myCloudHandler)
        loadOtherPages();
}

// The list order is the loading order. The flag is handed to loadReadAhead as its first argument:
// true for the first six pages, false for the three search pages.
QList<std::pair<TessaryHandler*, bool>> TessaryManager::otherPages() const
{
    QList<std::pair<TessaryHandler*, bool>> others;
    for (TessaryHandler* page :
         {m_recentHandler, m_uploadHandler, m_trashHandler, m_starredHandler, m_selectPathHandler, m_downloadHandler}) {
        if (page)
            others.append({page, true});
    }
    for (TessaryHandler* page : {m_searchHandler, m_sharedSearchHandler, m_globalSearchHandler}) {
        if (page)
            others.append({page, false});
    }
    return others;
}

void TessaryManager::loadOtherPages()
{
    if (!m_loading)
        return;
    // The list pages take their nodes from the my-drive page's tree.
    m_pagesToLoad = otherPages();
    m_otherPagesDue = true;
    QMetaObject::invokeMethod(this, &TessaryManager::loadNextPage, Qt::QueuedConnection);
}

void TessaryManager::loadNextPage()
{
    loadPage(false);
}

// Handles at most one page per call, so the event loop runs in between. With nine pages the ninth
// successful call empties the list and goes on to finish the loading itself. Only the head of the
// list is checked for readiness: a later page whose read ends first waits its turn.
void TessaryManager::loadPage(bool wait)
{
    if (!m_loading || !m_otherPagesDue)
        return;
    if (!m_pagesToLoad.isEmpty()) {
        // Its read, when done, calls again: the GUI thread does not wait.
        if (!wait && !m_pagesToLoad.first().first->readAheadDone())
            return;
        const auto [page, resumes] = m_pagesToLoad.first();
        // A page that returns false stays at the head and is tried again by the next call.
        if (page->loadReadAhead(resumes, wait))
            m_pagesToLoad.removeFirst();
        if (!m_pagesToLoad.isEmpty()) {
            QMetaObject::invokeMethod(this, &TessaryManager::loadNextPage, Qt::QueuedConnection);
            return;
        }
    }
    if (m_sharedSelectedModel)
        m_sharedSelectedModel->init();
    // Cleared before the signal, so a listener that calls finishLoading returns at once.
    m_loading = false;
    emit pagesLoaded();
    // Lists that waited are merged from the event loop, after whoever
    // waited for the pages has seen them loaded.
    if (m_dao)
        QMetaObject::invokeMethod(m_dao, &TessaryDao::applyHeldLists, Qt::QueuedConnection);
}

void TessaryManager::finishLoading()
{
    if (!m_loading)
        return;
    if (m_myCloudHandler)
        m_myCloudHandler->finishLoad();
    // finishLoad may already have brought loadOtherPages about through treeLoaded. If not, it has
    // to run here, because loadPage does nothing until the pages are due and the loop below would
    // never end.
    if (!m_otherPagesDue)
        loadOtherPages();
    // Ends only if loadReadAhead, told to wait, returns true sooner or later for each page. The
    // loadNextPage calls queued along the way arrive after m_loading is false and do nothing.
    while (m_loading)
        loadPage(true);
}

// Read from the settings on each call; 0 also stands for a missing account or model.
qint64 TessaryManager::capacity() const
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    return model ? model->tessaryCapacity() : 0;
}

qint64 TessaryManager::useCapacity() const
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    return model ? model->tessaryUseCapacity() : 0;
}

bool TessaryManager::enablePassword() const
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    return model && model->tessaryEnablePassword();
}

void TessaryManager::setEnablePassword(bool enable)
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    if (!model || model->tessaryEnablePassword() == enable)
        return;
    model->saveTessaryEnablePassword(enable);
    emit enablePasswordChanged();
}

// Each value is compared, saved and signalled on its own, and saved first so that listeners read
// the new one. Going from total 100, used 40 to total 100, used 55 emits only useCapacityChanged.
void TessaryManager::setCapacity(qint64 total, qint64 used)
{
    DataInfoModel* model = m_account ? m_account->dataInfoModel() : nullptr;
    if (!model)
        return;
    if (model->tessaryCapacity() != total) {
        model->saveTessaryCapacity(total);
        emit capacityChanged();
    }
    if (model->tessaryUseCapacity() != used) {
        model->saveTessaryUseCapacity(used);
        emit useCapacityChanged();
    }
}

void TessaryManager::loadLocalData(bool force)
{
    Q_UNUSED(force)
}

void TessaryManager::getNewData() {}

// Raises m_clearing, which stays set through clearData until initData lowers it.
void TessaryManager::prepareToClearData(bool removeFiles)
{
    Q_UNUSED(removeFiles)
    m_clearing = true;
}

void TessaryManager::clearData(bool removeFiles)
{
    Q_UNUSED(removeFiles)
}

void TessaryManager::initData()
{
    m_clearing = false;
}
