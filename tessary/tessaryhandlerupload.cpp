// The page's upload worker, which makes a node for each file the user
// uploads and starts its transfer, and the transfer results that finish the
// work on the GUI thread.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "filetransferstate.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "trackednew.h"
#include "util.h"

#include <QPointer>

using namespace TessaryDefine;

// Runs off the page's thread and drains m_uploadQueue one batch at a time, a batch being the paths
// bound for one folder. For each path it builds a node, posts adoptUploadedNode to it, starts the
// transfer and only then moves the node to the page's thread, where lists, folders and the store
// are updated.
void TessaryHandler::uploadFile(TessaryHandler* self)
{
    TessaryManager* manager = self->m_manager;
    AccountBase* account = manager->account();
    TessaryDao* dao = manager->getTessaryDao();
    // The queue, the running flag of slot 0 and m_handingOver are all guarded here by the mutex of
    // slot 2, which adoptUploadedNode takes as well.
    QMutex& lock = self->m_threadFlags[2].mutex;
    ThreadFlag& flag = self->m_threadFlags[0];
    QThread* pageThread = self->thread();
    const QPointer<TessaryHandler> page(self);
    while (true) {
        UploadEntry entry;
        {
            QMutexLocker locker(&lock);
            if (self->m_exitFlag)
                return;
            if (self->m_uploadQueue.isEmpty()) {
                // Cleared under the same lock as the empty check, so an entry queued under that
                // lock is either seen by this loop or finds running already false.
                flag.running = false;
                return;
            }
            entry = self->m_uploadQueue.dequeue();
        }
        // One id request for the whole batch when the pool runs short.
        QStringList nodeIds = dao ? dao->getNodeIds(int(entry.paths.size())) : QStringList();
        for (const QString& path : std::as_const(entry.paths)) {
            storage::TessaryInfo row;
            row.localId = dao ? dao->getLocalId() : 0;
            // With fewer ids than paths, the later nodes start with an empty id; onUploadFinished
            // asks for one again.
            row.nodeId = nodeIds.isEmpty() ? QString() : nodeIds.takeFirst();
            row.localParentId = entry.folderLocalId;
            row.syncState = SyncState_Syncing;
            row.createTime = row.updateTime = account ? account->currentTime() : 0;
            row.nodeType = Node_File;
            row.fileState = FileState_Upload;
            auto* node = CORBEL_NEW(TessaryFile, account, row);
            node->setDetailedState(DetailedState_Uploading);
            node->setFilePath(Util::toLocalFile(path));
            // The path ends with the node's own local id: folder path {1, 5} and id 9 give {1, 5,
            // 9}. updateFolderInfo relies on this, taking the last entry as the child and walking
            // the ones between as folders.
            node->setFullPath(entry.folderPath + QList<qint64>{row.localId});
            node->setParentId(entry.folderNodeId);
            connect(node, &TessaryFile::uploadFinished, self, &TessaryHandler::onUploadFinished,
                    Qt::UniqueConnection);
            {
                QMutexLocker locker(&lock);
                self->m_handingOver.insert(node);
            }
            // The hand-over is the node's first event: the upload's results,
            // posted to the node later, follow it to the page's thread.
            QMetaObject::invokeMethod(
                node,
                [page, node, folderLocalId = entry.folderLocalId] {
                    if (page)
                        page->adoptUploadedNode(node, folderLocalId);
                    else
                        node->deleteLater();
                },
                Qt::QueuedConnection);
            if (!node->startUpload()) {
                {
                    QMutexLocker locker(&lock);
                    self->m_handingOver.remove(node);
                }
                // Deleting the node also discards the events posted to it, so the hand-over above
                // never runs and no row is saved.
                delete node;
                continue;
            }
            // From the thread it lives on, taking its posted events along.
            node->moveToThread(pageThread);
            if (self->m_exitFlag)
                return;
        }
    }
}

void TessaryHandler::adoptUploadedNode(TessaryFile* node, qint64 folderLocalId)
{
    {
        QMutexLocker locker(&m_threadFlags[2].mutex);
        m_handingOver.remove(node);
    }
    insertNode(node);
    // The folder is looked up again by id because it may have gone since the batch was queued; the
    // node is then still indexed and listed on the upload page.
    if (auto* folder = qobject_cast<TessaryFolder*>(findNode(folderLocalId)))
        placeInFolder(node, folder);
    if (TessaryHandler* upload = page(Page_Upload))
        upload->appendNodes({node});
    node->setInfoContent();
    node->saveToDB();
}

// A ret of 0 keeps the node Uploading and saves it; a ret of 1 ends the upload, and code then
// decides: 1 removes the node, 0 passes it on to the create worker, anything else marks it failed.
// Other ret values change nothing.
void TessaryHandler::onUploadFinished(qint64 localId, int ret, int code)
{
    auto* node = qobject_cast<TessaryFile*>(sender());
    if (!node)
        return;
    TessaryHandler* upload = page(Page_Upload);
    if (ret == 0) {
        node->setDetailedState(DetailedState_Uploading);
        node->setInfoContent();
        node->saveToDB();
        return;
    }
    if (ret != 1)
        return;
    if (code == 1) {
        if (upload)
            upload->removeNodes({node}, false);
        removeStoredRow(localId);
        // The node is still emitting this signal: the release deletes later.
        releaseNode(node);
        return;
    }
    if (code == 0) {
        if (upload)
            upload->removeNodes({node}, false);
        if (node->nodeId().isEmpty()) {
            // If this yields no id either, the create worker fetches one before sending.
            if (TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr)
                node->setNodeId(dao->getNodeId());
            indexNodeId(node);
        }
        node->setUpdateTime(node->createTime());
        // Saved as Creating before it is queued, so the stored row already tells a later session
        // that the create is unanswered.
        node->setDetailedState(DetailedState_Creating);
        node->saveToDB();
        bool queued = false;
        {
            QMutexLocker locker(&m_threadFlags[1].mutex);
            for (const CreateEntry& entry : std::as_const(m_createQueue))
                queued = queued || entry.localId == localId;
        }
        // Called after the lock is released, since addCreateProcess takes the same non-recursive
        // mutex.
        if (!queued)
            addCreateProcess({node});
        return;
    }
    if (const FileDataPtr source = node->fileData())
        source->setFileState(FileTransferState::UploadFailed);
    // The folder stops counting this child as syncing, though the node itself stays Syncing with
    // Upload_Fail as its detail.
    updateFolderInfo(node->fullPath(), false);
    node->setSyncState(SyncState_Syncing);
    node->setDetailedState(DetailedState_Upload_Fail);
    node->saveToDB();
}

void TessaryHandler::onFileNodeFileStateChanged(int fileState)
{
    auto* node = qobject_cast<TessaryFile*>(sender());
    if (!node)
        return;
    TessaryHandler* download = page(Page_Download);
    // Compared by pointer, so another object with the same local id does not count; a failed
    // download matters only for a node already listed.
    const bool listed = download && download->getNode(node->localId()) == node;
    // Transfer states of the host's file records: downloading, downloaded,
    // paused, failed, and stored remotely without a local copy.
    if (fileState == FileTransferState::Downloading || fileState == FileTransferState::Downloaded
        || fileState == FileTransferState::DownloadPaused || (fileState == FileTransferState::DownloadFailed && listed)) {
        node->setFileState(FileState_Download);
        node->setDetailedState(DetailedState_Normal);
        if (AccountBase* account = m_manager ? m_manager->account() : nullptr)
            node->setUpdateTime(account->currentTime());
        node->saveToDB();
        appendToRecentHandler(node);
        if (download)
            download->appendNodes({node});
    } else if (fileState == FileTransferState::Remote) {
        node->setFileState(FileState_Normal);
        node->setDetailedState(DetailedState_Normal);
        node->saveToDB();
        // Only the download listing is dropped; the node and its row stay.
        if (download)
            download->removeNodes({node}, false);
    }
}
