// Deleting. The tree and list pages move nodes into the trash at once and
// keep them pending for an undo window; the window's end (or the next
// delete, a restore, or emptying the trash) commits them to the server. The
// trash deletes for good; the transfer pages only drop their entries.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "ferrel.h"
#include "filedatamgr.h"
#include "fileservicecmd.h"
#include "filetransferstate.h"
#include "tessarycmd.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessaryselectmodel.h"
#include "util.h"

using namespace TessaryDefine;

namespace {

bool uploading(const TessaryNode* node)
{
    return node->nodeType() == Node_File
        && (node->detailedState() == DetailedState_Uploading || node->detailedState() == DetailedState_Upload_Fail);
}

// stopUpload's own conditions: a file it can stop reports the stop itself.
bool canStopUpload(const TessaryFile* file)
{
    return file && file->fileData() && file->uploadFilter() && !file->uploadFilter()->fileId().isEmpty();
}

// An upload under way, or failed and waiting to be resumed, is stopped on a
// delete, never put in the trash: it would go on (or be resumed there) and
// its create would bring the file back. Whether the node has its upload
// filter or file id yet makes no difference.
TessaryFile* stoppableUpload(TessaryNode* node)
{
    return uploading(node) ? qobject_cast<TessaryFile*>(node) : nullptr;
}

} // namespace

void TessaryHandler::deselectNode(TessaryNode* node)
{
    if (!node->selected())
        return;
    node->setSelected(false);
    // The shared selection counts selected files across pages.
    if (TessarySelectModel* shared = m_manager ? m_manager->getSharedSelectedModel() : nullptr)
        shared->nodeSelectChanged(node);
}

bool TessaryHandler::deleteNode(TessaryNode* node, bool permanentlyDelete)
{
    settleLoad();
    if (!node)
        return false;
    if (m_selectedIds.removeAll(node->localId()) > 0)
        emit selectCountChanged();
    dispatchDelete({node->localId()}, permanentlyDelete);
    return true;
}

bool TessaryHandler::deleteSelectNodes()
{
    settleLoad();
    if (m_selectedIds.isEmpty())
        return false;
    // The download page keeps the local copies of a selection.
    dispatchDelete(m_selectedIds, false);
    m_selectedIds.clear();
    emit selectCountChanged();
    return true;
}

void TessaryHandler::dispatchDelete(const QList<qint64>& ids, bool deleteLocalFiles)
{
    switch (m_page) {
    case Page_Download:
        deleteDownloadNode(ids, deleteLocalFiles);
        break;
    case Page_Upload:
        deleteUploadNode(ids);
        break;
    case Page_Trash:
        deleteCompletely(m_model->getCurrentFolder(), ids);
        break;
    case Page_Search:
        deleteSearchNode(ids);
        break;
    default:
        deleteDelay(m_model->getCurrentFolder(), ids, true);
        break;
    }
}

bool TessaryHandler::deleteAll()
{
    settleLoad();
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    if (m_page == Page_Trash) {
        // What the other pages hold pending goes with the trash, in its
        // request, not in one of their own.
        if (dao)
            dao->deleteTimeout({}, true);
        clearSelectItems();
        if (m_rootFolder && m_model->getCurrentFolder() != m_rootFolder) {
            m_model->setCurrentFolder(m_rootFolder);
            m_currentLocalId = m_rootFolder->localId();
            emit folderPathChanged();
            emit currentLocalIdChanged();
        }
        deleteCompletely(m_rootFolder, m_nodes.keys());
    } else if (m_page == Page_Upload) {
        deleteUploadNode(m_nodes.keys());
    } else if (m_page == Page_Download) {
        deleteDownloadNode(m_nodes.keys(), true);
    } else {
        return true;
    }
    m_nodes.clear();
    // The page root stays the page's.
    if (m_rootFolder)
        m_nodes.insert(m_rootFolder->localId(), m_rootFolder);
    return true;
}

bool TessaryHandler::deleteDelay(TessaryFolder* folder, const QList<qint64>& ids, bool settlePending)
{
    const TessaryNode::SaveBatch saves = actionBatch();
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    if (settlePending && dao)
        dao->deleteTimeout({}, false);
    if (!folder)
        return true;
    QList<TessaryNode*> nodes;
    QList<TessaryFile*> uploads;
    for (qint64 id : ids) {
        // The picker's '..' row, nodes the folder does not hold, the root.
        TessaryNode* node = id == folder->localParentId() ? nullptr : folder->getNode(id);
        if (!node || node == m_rootFolder)
            continue;
        if (TessaryFile* file = stoppableUpload(node))
            uploads.append(file);
        else
            nodes.append(node);
    }
    trashNodes(folder, nodes, folder == m_model->getCurrentFolder());
    stopUploads(uploads);
    reportDelayDelete(this);
    return true;
}

void TessaryHandler::trashNodes(TessaryFolder* folder, const QList<TessaryNode*>& nodes, bool topLevel)
{
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    TessaryHandler* picker = page(Page_SelectPath);
    for (TessaryNode* node : nodes) {
        const qint64 id = node->localId();
        deselectNode(node);
        const qint64 now = account ? account->currentTime() : 0;
        node->setUpdateTime(now);
        node->setRecycledTime(now);
        node->setOldFullPath(node->fullPath());
        if (topLevel || !folder) {
            node->setLocalPid(TessaryDao::getTrashLocalId());
            node->setFullPath({TessaryDao::getTrashLocalId(), id});
        } else {
            node->setLocalPid(folder->localId());
            node->setFullPath(folder->fullPath() + QList<qint64>{id});
        }
        markUpdating(node);
        // The server takes what lies inside along with the node.
        if (topLevel)
            notePending(node, TessaryNode::PendingTrash);
        node->saveToDB();
        auto* inner = qobject_cast<TessaryFolder*>(node);
        if (inner && inner->childCount() > 0) {
            QList<TessaryNode*> children;
            QList<TessaryFile*> uploads;
            for (TessaryNode* child : inner->getNodes()) {
                if (child->localId() == inner->localParentId())
                    continue;
                if (TessaryFile* file = stoppableUpload(child))
                    uploads.append(file);
                else
                    children.append(child);
            }
            trashNodes(inner, children, false);
            stopUploads(uploads);
        }
        if (!topLevel) {
            m_nodes.remove(id);
            continue;
        }
        if (inner && picker && picker != this)
            picker->removeNodes({node}, true);
        // Out of the folder it was in (the list, when shown) and the map.
        removeNode(id, false);
        m_delayDeleteNodes.append(node);
    }
}

void TessaryHandler::reportDelayDelete(TessaryHandler* reporter)
{
    if (m_delayDeleteNodes.isEmpty())
        return;
    emit reporter->deleteNodesSucess(m_delayDeleteNodes.size(), m_delayDeleteNodes.first()->name());
    if (TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr)
        dao->deletedNodes(m_delayDeleteNodes, m_page);
    if (TessaryHandler* trash = page(Page_Trash); trash && m_page != Page_Trash) {
        for (TessaryNode* node : std::as_const(m_delayDeleteNodes))
            trash->holdDescendants(node, true);
    }
    m_deleteTimer.setSingleShot(true);
    m_deleteTimer.start(m_deleteWindow);
}

void TessaryHandler::holdDescendants(TessaryNode* node, bool hold)
{
    auto* folder = qobject_cast<TessaryFolder*>(node);
    // Copies belong to the picker alone.
    if (!folder || (node->memoryOnly() && m_page != Page_SelectPath))
        return;
    for (TessaryNode* child : folder->getNodes()) {
        if (child->localId() == folder->localParentId())
            continue;
        if (hold)
            insertNode(child);
        else if (m_nodes.value(child->localId()) == child)
            m_nodes.remove(child->localId());
        holdDescendants(child, hold);
    }
}

void TessaryHandler::setDeleteWindow(int msec)
{
    m_deleteWindow = qMax(0, msec);
}

void TessaryHandler::onDeleteTimeout()
{
    deleteTimeout({}, false);
}

void TessaryHandler::deleteTimeout(const QList<qint64>& keepIds, bool discard)
{
    const TessaryNode::SaveBatch saves = actionBatch();
    if (m_delayDeleteNodes.isEmpty())
        return;
    // Taken first: the unstar below reaches other pages.
    const QList<TessaryNode*> pending = std::exchange(m_delayDeleteNodes, {});
    if (discard)
        return;
    TessaryCreateLedger* ledger = m_manager ? m_manager->createLedger() : nullptr;
    QList<TessaryNode*> outgoing;
    for (TessaryNode* node : pending) {
        setStarred(node, false);
        const qint64 id = node->localId();
        bool settled = true;
        if (!keepIds.contains(id)) {
            // Pending until the server answers. A node the server does not
            // have yet waits longer: its delete follows its create, or the
            // offline resume sends it.
            settled = false;
            if (!(ledger && ledger->hold(id, TessaryCreateLedger::Delete, node->nodeId())) && !node->nodeId().isEmpty())
                outgoing.append(node);
        }
        if (settled && node->pendingChanges() == 0) {
            node->setSyncState(SyncState_Finished);
            node->setDetailedState(DetailedState_Normal);
        }
        node->saveToDB();
        if (auto* folder = qobject_cast<TessaryFolder*>(node))
            updateNodeByDelete(folder->getNodes());
    }
    if (!outgoing.isEmpty())
        sendTrash(outgoing);
}

void TessaryHandler::updateNodeByDelete(const QList<TessaryNode*>& nodes)
{
    for (TessaryNode* node : nodes) {
        if (m_nodes.contains(node->localId())) {
            node->setStarred(false);
            node->setRecent(false);
        }
        // The server takes the descendants along with their folder.
        settleUpdating(node);
        node->saveToDB();
        if (auto* folder = qobject_cast<TessaryFolder*>(node))
            updateNodeByDelete(folder->getNodes());
        m_nodes.remove(node->localId());
    }
}

void TessaryHandler::removeDelayDeleteNode(const QList<TessaryNode*>& nodes)
{
    for (TessaryNode* node : nodes)
        m_delayDeleteNodes.removeOne(node);
}

void TessaryHandler::undoDelete()
{
    const TessaryNode::SaveBatch saves = actionBatch();
    settleLoad();
    if (m_delayDeleteNodes.isEmpty()) {
        // A search page's delete is pending on the my-drive page.
        TessaryHandler* myCloud = page(Page_MyCloud);
        if (m_page == Page_Search && myCloud)
            myCloud->undoDelete();
        return;
    }
    const QList<TessaryNode*> pending = std::exchange(m_delayDeleteNodes, {});
    TessaryHandler* trash = page(Page_Trash);
    if (trash)
        trash->removeNodes(pending, false);
    QList<TessaryNode*> starred;
    QList<TessaryNode*> recent;
    QList<TessaryNode*> replicas;
    for (TessaryNode* node : pending) {
        // Taken back before it left.
        dropChanges(node, TessaryNode::PendingTrash);
        updateNodeByUndo(node, starred, recent);
        if (auto* folder = qobject_cast<TessaryFolder*>(node); folder && node->nodeType() == Node_Folder) {
            if (auto* replica = qobject_cast<TessaryFolder*>(folder->createReplica()))
                replicas.append(replica);
        }
    }
    if (TessaryHandler* other = page(Page_Starred); other && !starred.isEmpty())
        other->appendNodes(starred);
    if (TessaryHandler* other = page(Page_Recent); other && !recent.isEmpty())
        other->appendNodes(recent);
    if (TessaryHandler* other = page(Page_SelectPath); other && !replicas.isEmpty())
        other->appendNodes(replicas);
    if (TessaryHandler* other = page(Page_MyCloud)) {
        other->appendNodes(pending);
        for (TessaryNode* node : pending) {
            other->holdDescendants(node, true);
            if (trash)
                trash->holdDescendants(node, false);
        }
    }
    emitNodeCountChangedLater();
}

void TessaryHandler::updateNodeByUndo(TessaryNode* node, QList<TessaryNode*>& starred, QList<TessaryNode*>& recent)
{
    // Only what the delete itself marked goes back to rest; a create or an
    // upload still running keeps its state.
    settleUpdating(node);
    const QList<qint64> trashPath = node->fullPath();
    const QList<qint64> restored = node->oldFullPath();
    node->setFullPath(restored);
    node->setOldFullPath(trashPath);
    if (restored.size() >= 2)
        node->setLocalPid(restored.at(restored.size() - 2));
    node->setRecycledTime(0);
    if (node->starred())
        starred.append(node);
    if (node->recent())
        recent.append(node);
    node->saveToDB();
    if (auto* folder = qobject_cast<TessaryFolder*>(node)) {
        for (qint64 id : folder->getChildNodes()) {
            TessaryNode* child = folder->getNode(id);
            if (!child || child == folder)
                continue;
            // What lies inside comes back inside the folder, also a node
            // the server moved in while the delete was pending.
            child->setOldFullPath(restored + QList<qint64>{id});
            updateNodeByUndo(child, starred, recent);
        }
    }
}

bool TessaryHandler::deleteCompletely(TessaryFolder* folder, const QList<qint64>& ids)
{
    const TessaryNode::SaveBatch saves = actionBatch();
    QList<TessaryNode*> gone;
    const bool sent = deleteCompletely(folder, ids, gone);
    // Once for the whole tree: every page forgets them in one pass.
    releaseNodes(gone);
    return sent;
}

bool TessaryHandler::deleteCompletely(TessaryFolder* folder, const QList<qint64>& ids, QList<TessaryNode*>& gone)
{
    if (!folder || !m_manager)
        return false;
    TessaryDao* dao = m_manager->getTessaryDao();
    TessaryCreateLedger* ledger = m_manager->createLedger();
    TessaryHandler* download = page(Page_Download);
    const bool shown = folder == m_model->getCurrentFolder();
    QStringList serverIds;
    QList<qint64> localIds;
    for (qint64 id : ids) {
        TessaryNode* node = folder->getNode(id);
        if (!node || node == m_rootFolder || node == folder)
            continue;
        auto* inner = qobject_cast<TessaryFolder*>(node);
        if (inner && inner->childCount() > 0)
            deleteCompletely(inner, inner->getChildNodes(), gone);
        if (node->nodeType() == Node_File && download && download != this)
            download->deleteDownloadNode({id}, true);
        if (dao)
            dao->deletedNodes({node}, m_page);
        node->setDeleted(true);
        node->setSelected(false);
        const QString nodeId = node->nodeId();
        if (dropQueuedCreate(id)) {
            // It never reaches the server.
            ledger->answered(id, false);
            node->removeFromDB();
        } else if (!ledger->hold(id, TessaryCreateLedger::PermanentDelete, nodeId) && !nodeId.isEmpty()) {
            // The row, marked deleted, stays until the server confirms: an
            // undelivered delete goes again with the offline resume.
            node->setSyncState(SyncState_Syncing);
            node->setDetailedState(DetailedState_Updating);
            node->saveToDB();
            serverIds.append(nodeId);
            localIds.append(id);
        } else {
            node->removeFromDB();
        }
        if (shown)
            m_model->removeNode(id, false);
        else
            folder->removeNode(id, false);
        m_nodes.remove(id);
        gone.append(node);
    }
    return sendForGood(localIds, serverIds);
}

void TessaryHandler::stopUploads(const QList<TessaryFile*>& files)
{
    QStringList fileIds;
    TessaryHandler* upload = page(Page_Upload);
    for (TessaryFile* file : files) {
        const qint64 id = file->localId();
        deselectNode(file);
        file->setFileState(FileState_Normal);
        file->saveToDB();
        if (const FileDataPtr record = file->fileData(); record && !record->fileId().isEmpty())
            fileIds.append(record->fileId());
        removeNode(id, false);
        if (canStopUpload(file)) {
            // The stop is reported at once and its handler lets the node
            // go: nothing here touches it afterwards.
            file->stopUpload();
            continue;
        }
        // No upload of this session reports for it (not restarted yet, or
        // never started): it goes here as a stopped one does.
        if (upload)
            upload->removeNodes({file}, false);
        removeStoredRow(id);
        releaseNode(file);
    }
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    Ferrel* ferrel = account ? account->transferManager() : nullptr;
    if (!fileIds.isEmpty() && ferrel)
        ferrel->fileServiceCmd()->deleteFiles(fileIds);
}

void TessaryHandler::deleteUploadNode(const QList<qint64>& ids)
{
    TessaryFolder* shown = m_model->getCurrentFolder();
    if (!shown)
        return;
    QList<TessaryFile*> stoppable;
    for (qint64 id : ids) {
        TessaryNode* node = shown->getNode(id);
        if (!node || node == shown)
            continue;
        if (TessaryFile* file = stoppableUpload(node)) {
            stoppable.append(file);
            continue;
        }
        deselectNode(node);
        node->setFileState(FileState_Normal);
        node->saveToDB();
        m_model->removeNode(id, false);
        m_nodes.remove(id);
    }
    stopUploads(stoppable);
}

void TessaryHandler::deleteDownloadNode(const QList<qint64>& ids, bool deleteLocalFiles)
{
    TessaryFolder* shown = m_model->getCurrentFolder();
    if (!shown)
        return;
    QList<FileDataPtr> records;
    for (qint64 id : ids) {
        TessaryNode* node = shown->getNode(id);
        if (!node || node == shown)
            continue;
        deselectNode(node);
        node->setFileState(FileState_Normal);
        node->saveToDB();
        if (auto* file = qobject_cast<TessaryFile*>(node)) {
            if (const FileDataPtr record = file->fileData()) {
                const int state = record->fileState();
                if (state == FileTransferState::Downloading || state == FileTransferState::DownloadPaused)
                    file->cancelDownload();
                if (deleteLocalFiles)
                    records.append(record);
            }
        }
        m_model->removeNode(id, false);
        m_nodes.remove(id);
    }
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    Ferrel* ferrel = account ? account->transferManager() : nullptr;
    if (!records.isEmpty() && ferrel)
        ferrel->fileDataMgr()->deleteFiles(records, true);
}

void TessaryHandler::deleteSearchNode(const QList<qint64>& ids)
{
    const TessaryNode::SaveBatch saves = actionBatch();
    TessaryFolder* shown = m_model->getCurrentFolder();
    if (!shown)
        return;
    QList<qint64> trashIds;
    QList<TessaryNode*> others;
    const TessaryHandler* trash = page(Page_Trash);
    for (qint64 id : ids) {
        TessaryNode* node = shown->getNode(id);
        if (!node || node == shown)
            continue;
        // Deleted for good only from the trash: a recycled time left on a
        // node of my drive (a row an older session wrote) must not cost the
        // user the file.
        if (node->recycledTime() != 0 && trash && trash->getNode(id) == node)
            trashIds.append(id);
        else
            others.append(node);
    }
    if (!trashIds.isEmpty())
        deleteCompletely(shown, trashIds);
    TessaryHandler* myCloud = page(Page_MyCloud);
    if (others.isEmpty() || !myCloud)
        return;
    // A delete from a search is one from my drive: the node leaves every
    // page for the trash and the my-drive page holds the undo window.
    if (TessaryDao* dao = m_manager->getTessaryDao())
        dao->deleteTimeout({}, false);
    QList<TessaryFile*> uploads;
    QList<TessaryNode*> nodes;
    for (TessaryNode* node : std::as_const(others)) {
        m_model->removeNode(node->localId(), false);
        m_nodes.remove(node->localId());
        if (TessaryFile* file = stoppableUpload(node))
            uploads.append(file);
        else
            nodes.append(node);
    }
    myCloud->trashNodes(nullptr, nodes, true);
    stopUploads(uploads);
    myCloud->reportDelayDelete(this);
}
