#include "tessaryhandler.h"

#include "accountbase.h"
#include "tessarycmd.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "trackednew.h"

#include <QHash>
#include <QJSEngine>

using namespace TessaryDefine;

namespace {

// Pages that list their rows as they come, without placing them in folders.
bool listsAtOnce(short page)
{
    return page == Page_Recent || page == Page_Download || page == Page_Upload;
}

// Delay of the count signal that follows bulk changes, so the saves they
// queued have been written when QML asks the store again.
constexpr int g_nodeCountDelayMsec = 30;

} // namespace

TessaryHandler::TessaryHandler(TessaryManager* manager, short page)
    : QObject(manager)
    , m_manager(manager)
    , m_model(CORBEL_NEW(TessaryModel, this))
    , m_page(page)
{
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    if (page == Page_SelectPath) {
        m_nodeTypes = {Node_Folder};
    } else {
        m_nodeTypes = {Node_File};
        if (!listsAtOnce(page))
            m_nodeTypes.append(Node_Folder);
    }
    m_sortType = page == Page_Recent || page == Page_Search ? Sort_UpdateTime : Sort_Name;
    // The search pages list by update time (their list is sorted that way
    // after loading); reading the store in that order from the start uses
    // its update-time index instead of sorting the whole table per page.
    if (page == Page_Search)
        m_resultInfo.sortField = storage::TessaryResultInfo::UpdateTime;
    connect(&m_deleteTimer, &QTimer::timeout, this, &TessaryHandler::onDeleteTimeout);
}

TessaryHandler::~TessaryHandler()
{
    stopWorkers();
}

void TessaryHandler::stopWorkers()
{
    {
        // Under the create lock, so a worker about to wait cannot miss it.
        QMutexLocker locker(&m_threadFlags[1].mutex);
        m_exitFlag.exchange(true);
        m_createCondition.wakeAll();
    }
    m_deleteTimer.stop();
    stopLoad();
    for (ThreadFlag& flag : m_threadFlags) {
        if (!flag.future.isFinished()) {
            flag.future.cancel();
            flag.future.waitForFinished();
        }
    }
}

void TessaryHandler::collectNodes(QSet<TessaryNode*>& held)
{
    QList<TessaryNode*> pending = m_nodes.values();
    if (m_rootFolder)
        pending.append(m_rootFolder);
    pending += m_delayDeleteNodes;
    for (const QList<TessaryNode*>& orphans : m_orphanNodes)
        pending += orphans;
    // A '../' row whose folder went is in no folder any more.
    for (const ParentRow& row : std::as_const(m_parentRows)) {
        if (row.row)
            pending.append(row.row);
    }
    {
        QMutexLocker locker(&m_threadFlags[2].mutex);
        pending += m_handingOver.values();
    }
    // Folders hold nodes no map lists, such as the replicas of sub-folders.
    while (!pending.isEmpty()) {
        TessaryNode* node = pending.takeLast();
        if (!node || held.contains(node))
            continue;
        held.insert(node);
        if (auto* folder = qobject_cast<TessaryFolder*>(node))
            pending += folder->getNodes();
    }
}

TessaryHandler* TessaryHandler::page(short pageType) const
{
    if (!m_manager)
        return nullptr;
    switch (pageType) {
    case Page_Recent:
        return m_manager->getRecentHandler();
    case Page_MyCloud:
        return m_manager->getMyCloudHandler();
    case Page_Starred:
        return m_manager->getStarredHandler();
    case Page_Download:
        return m_manager->getDownloadHandler();
    case Page_Upload:
        return m_manager->getUploadHandler();
    case Page_Trash:
        return m_manager->getTrashHandler();
    case Page_SelectPath:
        return m_manager->getSelectPathHandler();
    default:
        return nullptr;
    }
}

QList<TessaryHandler*> TessaryHandler::allPages() const
{
    return m_manager ? m_manager->pages() : QList<TessaryHandler*>();
}

bool TessaryHandler::isOwnTreePage() const
{
    return m_page == Page_MyCloud || m_page == Page_Trash || m_page == Page_SelectPath;
}

TessaryNode* TessaryHandler::findNode(qint64 localId) const
{
    if (TessaryNode* node = getNode(localId))
        return node;
    for (short other : {Page_MyCloud, Page_Trash}) {
        TessaryHandler* handler = page(other);
        if (handler && handler != this) {
            if (TessaryNode* node = handler->getNode(localId))
                return node;
        }
    }
    return nullptr;
}

void TessaryHandler::initHandler(bool startOffline)
{
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    prepareLoad();

    // Breadth first: a folder's rows are read after the rows of its parent.
    // The whole paging runs in one call on the store thread: a trip there
    // per query made a large drive's start wait thousands of times.
    QList<storage::TessaryInfo> rows;
    const bool byParent = isOwnTreePage();
    // A search page lists nothing until a search has set what it looks for.
    const bool reads = m_page != Page_Search || hasSearch();
    if (store && reads)
        dao->invoke([this, &rows, byParent] { rows = readPages(byParent); }, Qt::BlockingQueuedConnection);

    QHash<qint64, QList<qint64>> folderPaths{{m_rootFolder->localId(), m_rootFolder->fullPath()}};
    buildRows(rows, folderPaths);

    answerCreates();
    if (startOffline)
        startOfflineProcess();
}

void TessaryHandler::prepareLoad()
{
    m_model->setSortType(m_sortType, !m_sortOrder);
    if (!m_model->getCurrentFolder()) {
        TessaryFolder* root = createPageRoot();
        const qint64 rootId = root->localId();
        insertNode(root);
        m_model->setCurrentFolder(root);
        if (m_currentLocalId != rootId) {
            m_currentLocalId = rootId;
            emit currentLocalIdChanged();
        }
        emit folderPathChanged();
    }
    m_rootFolder = m_model->getCurrentFolder();
    m_resultInfo.resetCursor();
    // Ascending, a search starts at its window's near edge: the rows
    // updated before it are outside the window, not merely listed first.
    if (m_page == Page_Search && !m_sortOrder && m_searchBeginTime > 0
        && m_resultInfo.sortField == storage::TessaryResultInfo::UpdateTime)
        m_resultInfo.cursor = m_searchBeginTime - 1;
}

void TessaryHandler::answerCreates()
{
    // Every page answers the create requests its own worker sent.
    TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr;
    if (!cmd)
        return;
    connect(cmd, &TessaryCmd::createDriveNodeReulst, this, &TessaryHandler::onCreateDriveNodeReulst,
            Qt::UniqueConnection);
    // The changes of nodes the server has are settled in one place.
    if (m_page == Page_MyCloud)
        connect(cmd, &TessaryCmd::cmdResultsOfEnforcement, this, &TessaryHandler::onChangeAnswered,
                Qt::UniqueConnection);
}

void TessaryHandler::buildRows(const QList<storage::TessaryInfo>& rows, QHash<qint64, QList<qint64>>& folderPaths)
{
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    const bool byParent = isOwnTreePage();
    TessaryHandler* myCloud = page(Page_MyCloud);
    const bool atOnce = listsAtOnce(m_page);
    QMap<qint64, QList<TessaryNode*>> children;
    QList<TessaryNode*> listed;
    for (const storage::TessaryInfo& row : std::as_const(rows)) {
        if (TessaryDao::isDeletedOfDbInfo(row))
            continue;
        TessaryNode* node = nullptr;
        if (byParent) {
            if (row.nodeType == Node_File) {
                node = newFileNode(row);
            } else {
                node = CORBEL_NEW(TessaryFolder, account, row);
            }
            if (m_page == Page_SelectPath)
                node->setMemoryOnly(true);
            // A parent's path is known before its rows are read.
            const auto parentPath = folderPaths.constFind(row.localParentId);
            if (parentPath != folderPaths.constEnd()) {
                QList<qint64> path = parentPath.value();
                path.append(row.localId);
                node->setFullPath(path);
                if (row.nodeType == Node_Folder)
                    folderPaths.insert(row.localId, path);
            }
        } else {
            if (m_page == Page_Search
                && ((m_sortOrder && row.updateTime < m_searchBeginTime)
                    || (!m_sortOrder && row.updateTime > m_searchEndTime)))
                break;
            node = myCloud ? myCloud->getNode(row.localId) : nullptr;
            if (!node)
                continue;
            if (atOnce)
                listed.append(node);
        }
        if (byParent)
            insertNode(node);
        else
            m_nodes.insert(row.localId, node);
        if (!atOnce)
            children[row.localParentId].append(node);
    }
    {
        // Folder counts that differ from their rows are written in one go.
        TessaryNode::SaveBatch saves(account);
        if (!listed.isEmpty())
            m_model->appendNodes(listed);
        if (!atOnce)
            placeLoadedChildren(children);
    }
}

TessaryFolder* TessaryHandler::createPageRoot()
{
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    const qint64 rootId = m_page == Page_Trash ? TessaryDao::getTrashLocalId() : TessaryDao::getRootLocalId();
    storage::TessaryInfo row;
    if (store)
        dao->invoke([&row, store, rootId] { row = store->info(rootId); }, Qt::BlockingQueuedConnection);
    if (row.localId == 0) {
        row = storage::TessaryInfo();
        row.localId = rootId;
        if (m_page == Page_Trash) {
            row.nodeType = Node_Recycled;
            row.fileType = File_Recycled;
        }
    }
    auto* root = CORBEL_NEW(TessaryFolder, m_manager ? m_manager->account() : nullptr, row);
    // Only my drive and the trash show the stored rows themselves; the
    // other pages' roots and the picker's folders are copies.
    root->setMemoryOnly(m_page != Page_MyCloud && m_page != Page_Trash);
    root->setFullPath({rootId});
    return root;
}

TessaryFile* TessaryHandler::newFileNode(const storage::TessaryInfo& row)
{
    auto* file = CORBEL_NEW(TessaryFile, m_manager ? m_manager->account() : nullptr, row);
    file->parseInfoContent();
    connect(file, &TessaryFile::uploadFinished, this, &TessaryHandler::onUploadFinished, Qt::UniqueConnection);
    connect(file, &TessaryFile::fileStateChanged, this, &TessaryHandler::onFileNodeFileStateChanged,
            Qt::UniqueConnection);
    return file;
}

QList<storage::TessaryInfo> TessaryHandler::readPages(bool byParent)
{
    QList<storage::TessaryInfo> rows;
    qint64 parent = m_rootFolder->localId();
    qint64 lastParent = -1;
    QList<qint64> folderQueue;
    for (;;) {
        const QList<storage::TessaryInfo> batch = getDataFromDB(parent, lastParent);
        if (batch.isEmpty()) {
            if (folderQueue.isEmpty())
                break;
            parent = folderQueue.takeFirst();
            continue;
        }
        m_resultInfo.moveCursorTo(batch.last());
        rows += batch;
        if (m_page == Page_Search) {
            const qint64 last = batch.last().updateTime;
            if ((m_sortOrder && last < m_searchBeginTime) || (!m_sortOrder && last > m_searchEndTime))
                break;
            // A short batch was the last: asking again would only scan the
            // rest of the table to find nothing.
            if (batch.size() < m_resultInfo.limit)
                break;
        }
        // Only the parent queries start over for another parent; the other
        // pages' queries would return nothing for a queued folder.
        if (byParent) {
            for (const storage::TessaryInfo& row : batch) {
                if (row.nodeType == Node_Folder)
                    folderQueue.append(row.localId);
            }
        }
    }
    return rows;
}

void TessaryHandler::placeLoadedChildren(const QMap<qint64, QList<TessaryNode*>>& children)
{
    TessaryHandler* myCloud = page(Page_MyCloud);
    TessaryFolder* current = m_model->getCurrentFolder();
    QList<TessaryNode*> searchFolders;
    QList<TessaryNode*> searchFiles;
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        auto* parent = qobject_cast<TessaryFolder*>(getNode(it.key()));
        // The starred page lists a starred node whose folder is not starred
        // at its root: a folder it does not list cannot show it.
        if (!parent && m_page != Page_Starred && myCloud && myCloud != this)
            parent = qobject_cast<TessaryFolder*>(myCloud->getNode(it.key()));
        QList<TessaryNode*> folders;
        QList<TessaryNode*> files;
        for (TessaryNode* node : it.value()) {
            if (node->nodeType() == Node_Folder)
                folders.append(node);
            else if (node->nodeType() == Node_File)
                files.append(node);
        }
        if (m_page == Page_Search) {
            if (parent) {
                searchFolders += folders;
                searchFiles += files;
            } else if (m_searchInfo.fileType != 0) {
                searchFiles += it.value();
            }
            continue;
        }
        if (!parent && m_page == Page_Starred)
            parent = current;
        if (!parent)
            continue;
        if (parent == current) {
            m_model->appendNodes(folders);
            m_model->appendNodes(files);
        } else {
            parent->appendNodes(folders, true);
            parent->appendNodes(files, true);
        }
    }
    if (m_page == Page_Search) {
        m_model->appendNodes(searchFolders);
        m_model->appendNodes(searchFiles);
        sortList();
    }
}

QList<storage::TessaryInfo> TessaryHandler::getDataFromDB(qint64 parent, qint64& lastParent)
{
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    if (!store)
        return {};
    const bool before = m_sortOrder;
    switch (m_page) {
    case Page_Recent:
        m_searchInfo.nodeType = Node_File;
        m_searchInfo.parentIds = {TessaryDao::getRootLocalId()};
        m_searchInfo.time = account ? account->currentTime() : 0;
        m_resultInfo.sortField = storage::TessaryResultInfo::UpdateTime;
        return before ? store->infosBefore(m_searchInfo, m_resultInfo) : store->infosAfter(m_searchInfo, m_resultInfo);
    case Page_MyCloud:
    case Page_Trash:
    case Page_SelectPath:
        if (parent != lastParent)
            m_resultInfo.resetCursor();
        lastParent = parent;
        return before ? store->infosWithParentIdBefore(parent, m_nodeTypes, m_resultInfo)
                      : store->infosWithParentIdAfter(parent, m_nodeTypes, m_resultInfo);
    case Page_Starred:
        return before ? store->infosWithIsStarredBefore(TessaryDao::getRootLocalId(), m_nodeTypes, m_resultInfo)
                      : store->infosWithIsStarredAfter(TessaryDao::getRootLocalId(), m_nodeTypes, m_resultInfo);
    case Page_Download:
        return before ? store->infosWithFileStateBefore(FileState_Download, m_resultInfo)
                      : store->infosWithFileStateAfter(FileState_Download, m_resultInfo);
    case Page_Upload:
        m_resultInfo.sortField = storage::TessaryResultInfo::CreateTime;
        return before ? store->infosWithFileStateBefore(FileState_Upload, m_resultInfo)
                      : store->infosWithFileStateAfter(FileState_Upload, m_resultInfo);
    default:
        return before ? store->infosBefore(m_searchInfo, m_resultInfo) : store->infosAfter(m_searchInfo, m_resultInfo);
    }
}

bool TessaryHandler::hasSearch() const
{
    return m_searchBeginTime != 0 || m_searchEndTime != 0 || m_searchInfo.time != 0 || m_searchInfo.nodeType != 0
        || m_searchInfo.fileType != 0 || !m_searchInfo.parentIds.isEmpty() || !m_searchInfo.text.isEmpty();
}

TessaryFolder* TessaryHandler::getFolder(const QList<qint64>& path)
{
    if (path.isEmpty() || !m_rootFolder)
        return nullptr;
    if (path.size() == 1)
        return path.first() == m_rootFolder->localId() ? m_rootFolder : nullptr;
    const qint64 holder = path.at(path.size() - 2);
    TessaryFolder* current = m_model->getCurrentFolder();
    if (current && holder == current->localId())
        return current;
    if (holder == m_rootFolder->localId() || path.size() == 2)
        return m_rootFolder;
    TessaryFolder* folder = m_rootFolder;
    for (int i = 1; i < path.size() - 1; ++i) {
        folder = qobject_cast<TessaryFolder*>(folder->getNode(path.at(i)));
        if (!folder)
            return nullptr;
    }
    return folder;
}

TessaryFolder* TessaryHandler::pathHolder(const QList<qint64>& path) const
{
    return path.size() < 2 ? nullptr : qobject_cast<TessaryFolder*>(getNode(path.at(path.size() - 2)));
}

TessaryNode* TessaryHandler::getNode(qint64 localId) const
{
    return m_nodes.value(localId, nullptr);
}

void TessaryHandler::appendNodes(const QList<TessaryNode*>& nodes)
{
    // A file listed again moves to where its new time puts it; one sort
    // serves the whole list.
    bool resort = false;
    for (TessaryNode* node : nodes) {
        if (!node)
            continue;
        if (m_nodes.contains(node->localId())) {
            resort = resort || m_page == Page_Recent;
            continue;
        }
        if (m_page == Page_Recent && node->nodeType() == Node_Folder)
            continue;
        insertNode(node);
        // A folder's copy holds copies of its sub-folders: each is found by
        // its id when its folder is renamed, moved or trashed.
        if (m_page == Page_SelectPath)
            holdDescendants(node, true);
        if (!isOwnTreePage()) {
            m_model->appendNode(node);
            continue;
        }
        if (TessaryFolder* target = getFolder(node->fullPath())) {
            if (target == m_model->getCurrentFolder())
                m_model->appendNode(node);
            else
                target->appendNodes({node}, true);
        }
        if (m_page == Page_MyCloud)
            emit nodeCountChanged();
    }
    if (resort)
        m_model->sortNode(m_sortType, !m_sortOrder);
}

bool TessaryHandler::removeNode(qint64 localId, bool destroy)
{
    const auto found = m_nodes.constFind(localId);
    if (found == m_nodes.constEnd())
        return false;
    TessaryNode* node = found.value();
    if (m_page == Page_Recent && node && node->nodeType() == Node_File)
        node->setRecent(true);
    if (destroy && node) {
        releaseNode(node);
        return true;
    }
    if (m_page == Page_MyCloud)
        emit nodeCountChanged();
    m_nodes.remove(localId);
    if (!node)
        return true;
    if (m_page == Page_Search) {
        dropSearchResult(node);
        return true;
    }

    // The node (or the folder shown) may be destroyed below.
    TessaryFolder* current = m_model->getCurrentFolder();
    const QList<qint64> currentPath = current ? current->fullPath() : QList<qint64>();
    const QList<qint64> currentOldPath = current ? current->oldFullPath() : QList<qint64>();
    const QList<qint64> fullPath = node->fullPath();
    const QList<qint64> oldPath = node->oldFullPath();

    // Out of the folder that holds the node now. Its paths only suggest
    // where to look: the previous path is stale after an earlier move or an
    // undone delete, the full path is already the new one while a node is
    // being moved or trashed, and the old holder may have left the tree
    // (kept out of a folder the server deleted). A list page's folders
    // below its root are my drive's own objects, which keep their children.
    QList<TessaryFolder*> candidates{current, m_rootFolder};
    if (isOwnTreePage()) {
        candidates = {current,
                      getFolder(fullPath),
                      oldPath.isEmpty() ? nullptr : getFolder(oldPath),
                      qobject_cast<TessaryFolder*>(getNode(node->localParentId())),
                      pathHolder(oldPath),
                      m_rootFolder};
    }
    for (TessaryFolder* holder : std::as_const(candidates)) {
        if (!holder || holder == node || holder->getNode(localId) != node)
            continue;
        if (holder == current)
            m_model->removeNode(localId, destroy);
        else
            holder->removeNode(localId, destroy);
        break;
    }

    // A page showing the removed folder, or a folder inside it, falls back to
    // the removed folder's parent.
    if (currentPath.contains(localId)) {
        const QList<qint64> path = m_page == Page_Trash ? currentPath : currentOldPath;
        const int index = int(path.indexOf(localId));
        if (index >= 1 && m_rootFolder) {
            TessaryFolder* target = m_rootFolder;
            for (int i = 1; i <= index - 1; ++i) {
                auto* next = qobject_cast<TessaryFolder*>(target->getNode(path.at(i)));
                if (!next) {
                    target = m_rootFolder;
                    break;
                }
                target = next;
            }
            if (target != m_model->getCurrentFolder()) {
                m_model->setCurrentFolder(target);
                m_currentLocalId = target->localId();
                emit folderPathChanged();
                emit currentLocalIdChanged();
            }
        }
    }
    return true;
}

void TessaryHandler::removeNodes(const QList<TessaryNode*>& nodes, bool destroy)
{
    const bool descends = m_page == Page_Recent || m_page == Page_Starred || m_page == Page_SelectPath;
    for (TessaryNode* node : nodes) {
        if (!node)
            continue;
        auto* folder = qobject_cast<TessaryFolder*>(node);
        // Read before the node may be destroyed.
        const QList<TessaryNode*> inside = folder ? folder->getNodes() : QList<TessaryNode*>();
        if (!removeNode(node->localId(), destroy) && descends && folder)
            removeNodes(inside, destroy);
    }
}

void TessaryHandler::appendToRecentHandler(TessaryNode* node)
{
    TessaryHandler* recent = page(Page_Recent);
    // Nothing in the trash is listed as recent.
    if (!recent || !node || node->recycledTime() != 0)
        return;
    // Every file of a folder in one call: the recent page sorts once.
    QList<TessaryNode*> files;
    std::function<void(TessaryNode*)> walk = [&files, &walk](TessaryNode* inner) {
        if (inner->recycledTime() != 0)
            return;
        if (inner->nodeType() == Node_File) {
            files.append(inner);
        } else if (auto* folder = qobject_cast<TessaryFolder*>(inner); folder && inner->nodeType() == Node_Folder) {
            for (TessaryNode* child : folder->getNodes()) {
                // The picker's '..' row points back up the tree.
                if (child->localId() != folder->localParentId())
                    walk(child);
            }
        }
    };
    walk(node);
    if (!files.isEmpty())
        recent->appendNodes(files);
}

void TessaryHandler::setNodeTypes()
{
    if (m_page == Page_SelectPath) {
        m_nodeTypes.append(Node_Folder);
        return;
    }
    m_nodeTypes.append(Node_File);
    if (!listsAtOnce(m_page))
        m_nodeTypes.append(Node_Folder);
}

TessaryNode::SaveBatch TessaryHandler::actionBatch() const
{
    return TessaryNode::SaveBatch(m_manager ? m_manager->account() : nullptr);
}

void TessaryHandler::emitNodeCountChangedLater()
{
    // Tied to this page: the signal never outlives it.
    QTimer::singleShot(g_nodeCountDelayMsec, this, [this] { emit nodeCountChanged(); });
}

void TessaryHandler::setCreateBatchDelay(int msec)
{
    m_createBatchDelay = qMax(0, msec);
    // A worker gathering a request now waits as long as the new delay says.
    QMutexLocker locker(&m_threadFlags[1].mutex);
    m_createCondition.wakeAll();
}

bool TessaryHandler::workersRunning()
{
    // The update lock guards the upload worker's record too.
    {
        QMutexLocker locker(&m_threadFlags[2].mutex);
        if (m_threadFlags[0].running || m_threadFlags[2].running)
            return true;
    }
    QMutexLocker locker(&m_threadFlags[1].mutex);
    return m_threadFlags[1].running;
}

qint64 TessaryHandler::fileCountFromType(qint64 fileType)
{
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    if (!store)
        return -1;
    qint64 count = -1;
    dao->invoke([&count, store, fileType] { count = store->infosCount(TessaryDao::getRootLocalId(), fileType); },
                Qt::BlockingQueuedConnection);
    return count;
}

qint64 TessaryHandler::rootLocalId()
{
    return m_rootFolder ? m_rootFolder->localId() : 0;
}

TessaryFolder* TessaryHandler::getCurrentFolder()
{
    return m_model->getCurrentFolder();
}

TessaryNode* TessaryHandler::getNodeByIndex(int index)
{
    return m_rootFolder ? m_rootFolder->getNodebyIndex(index) : nullptr;
}

QStringList TessaryHandler::getFullPathName(const QList<qint64>& fullPath)
{
    QStringList names;
    for (qint64 id : fullPath) {
        if (const TessaryNode* node = getNode(id))
            names.append(node->name());
    }
    return names;
}

void TessaryHandler::loadBefore(int loadCount)
{
    // Every row is loaded by initHandler.
    Q_UNUSED(loadCount)
}

void TessaryHandler::loadBefore()
{
    loadBefore(100);
}

void TessaryHandler::loadAfter(int loadCount)
{
    Q_UNUSED(loadCount)
}

void TessaryHandler::loadAfter()
{
    loadAfter(100);
}
