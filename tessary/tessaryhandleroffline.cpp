// The offline resume: work an earlier session (or the time offline) left
// unfinished, found in the store as rows still syncing, is restarted,
// finished or dropped.
#include "tessaryhandler.h"

#include "drive.pb.h"
#include "tessarycmd.h"
#include "tessarycreateledger.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "util.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

using namespace TessaryDefine;

namespace {

bool hasSourceFileId(TessaryNode* node)
{
    auto* file = qobject_cast<TessaryFile*>(node);
    return file && node->nodeType() == Node_File && file->fileData() && !file->fileData()->fileId().isEmpty();
}

} // namespace

void TessaryHandler::startOfflineProcess()
{
    if (m_page != Page_MyCloud && m_page != Page_Trash)
        return;
    // Requests out now are left to their answers by this run.
    if (m_manager) {
        m_manager->changeLedger()->resumeAsked();
        m_manager->createLedger()->resumeAsked();
    }
    // A run in progress (reading, or its work not done yet on this thread)
    // is neither restarted nor queued. Its pool task may still be
    // returning after its work was posted here: that is the end of a run,
    // so the flag, not the task's future, tells.
    ThreadFlag& flag = m_threadFlags[3];
    if (m_resumeRunning || m_exitFlag)
        return;
    // Rows are resumed through the page's objects: a page not loaded yet
    // (or a drive still building its tree) runs once it is.
    TessaryHandler* myCloud = page(Page_MyCloud);
    if (!m_rootFolder || (myCloud && myCloud->isLoading()))
        return;
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    if (!store)
        return;
    m_resumeRunning = true;
    const qint64 base = m_page == Page_Trash ? TessaryDao::getTrashLocalId() : TessaryDao::getRootLocalId();
    flag.future = QtConcurrent::run(QThreadPool::globalInstance(), [this, dao, store, base] {
        if (m_exitFlag)
            return;
        // On the store thread, behind the saves queued so far: a change made
        // a moment ago is read as it was made.
        QList<storage::TessaryInfo> rows;
        dao->invoke([&rows, store, base] { rows = store->infosWithState(base, SyncState_Syncing); },
                    Qt::BlockingQueuedConnection);
        if (m_exitFlag)
            return;
        // Node objects, pages and queues belong to the page's thread.
        QMetaObject::invokeMethod(
            this,
            [this, rows = std::move(rows)] {
                if (m_resumeHeld)
                    m_heldResumeRows = rows;
                else
                    resumeRows(rows);
            },
            Qt::QueuedConnection);
    });
}

void TessaryHandler::setResumeHeld(bool held)
{
    m_resumeHeld = held;
    if (held || !m_heldResumeRows)
        return;
    const QList<storage::TessaryInfo> rows = *std::exchange(m_heldResumeRows, std::nullopt);
    resumeRows(rows);
}

void TessaryHandler::resumeRows(const QList<storage::TessaryInfo>& rows)
{
    TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr;
    QList<qint64> removedIds;
    auto drop = [this, &removedIds](TessaryNode* node, bool removeRow) {
        if (removeRow)
            removedIds.append(node->localId());
        removeNodes({node}, true);
    };
    QList<qint64> forGoodIds;
    QStringList forGoodServerIds;
    for (const storage::TessaryInfo& row : createsFirst(rows)) {
        if (m_exitFlag) {
            m_resumeRunning = false;
            return;
        }
        // Deleted for good here, not confirmed by the server yet: no page
        // holds the node any more, its row carries the delete.
        if (row.localId != 0 && TessaryDao::isDeletedOfDbInfo(row) && !findNode(row.localId)) {
            if (row.nodeId.isEmpty()) {
                removedIds.append(row.localId);
            } else {
                forGoodIds.append(row.localId);
                forGoodServerIds.append(row.nodeId);
            }
            continue;
        }
        TessaryNode* node = row.localId != 0 ? getNode(row.localId) : nullptr;
        // The row only names the node: what became of it since the read
        // (an answer that settled it, a change made meanwhile) decides.
        if (!node || node == m_rootFolder || node->syncState() != SyncState_Syncing)
            continue;
        const bool deleted = node->deleted();
        switch (node->detailedState()) {
        case DetailedState_Uploading:
        case DetailedState_Upload_Fail: {
            if (deleted || !hasSourceFileId(node)) {
                drop(node, true);
                break;
            }
            auto* file = static_cast<TessaryFile*>(node);
            connect(file, &TessaryFile::uploadFinished, this, &TessaryHandler::onUploadFinished,
                    Qt::UniqueConnection);
            file->setDetailedState(DetailedState_Uploading);
            if (file->startUpload())
                file->setInfoContent();
            file->saveToDB();
            break;
        }
        case DetailedState_Creating:
        case DetailedState_Creat_Fail: {
            if (deleted) {
                drop(node, true);
                break;
            }
            // After a quick reconnect the first create may still be queued
            // or unanswered: a second one would fail and drop a node the
            // server has.
            parlo::DriveNode pb;
            if (!createPending(node->localId()) && toProtocolNode(node, &pb))
                addCreateProcess({node});
            break;
        }
        case DetailedState_Updating:
        case DetailedState_Update_Fail:
            if (node->pendingChanges() != 0) {
                resumeChanges(node);
                break;
            }
            if (!deleted && node->localParentId() != TessaryDao::getTrashLocalId()) {
                if (!updateQueued(node->nodeId()))
                    updateNode(node);
                break;
            }
            if (!node->nodeId().isEmpty()) {
                if (cmd)
                    cmd->deleteDriveNodes(Util::uuid(), {node->nodeId()}, deleted);
                drop(node, false);
            } else {
                drop(node, true);
            }
            break;
        case DetailedState_Duplicate:
            if (deleted || !hasSourceFileId(node)) {
                drop(node, true);
                break;
            }
            connect(static_cast<TessaryFile*>(node), &TessaryFile::duplicateFilesFinished, this,
                    &TessaryHandler::onDuplicateFilesFinished, Qt::UniqueConnection);
            static_cast<TessaryFile*>(node)->duplicateFile();
            break;
        default:
            break;
        }
    }
    // A node the server's news or the user took between my drive and the
    // trash after the rows were read is in neither page's rows: its
    // changes go from wherever it lies now. What a request carries already
    // is not sent again, so both pages' runs may look.
    resumeAllChanges();
    sendForGood(forGoodIds, forGoodServerIds);
    // Creates that waited for a folder this run sent, or one the server's
    // news has settled since, look again.
    kickCreateWorkers();
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    if (const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
        store && !removedIds.isEmpty())
        dao->invoke([store, removedIds] { store->removeWithIds(removedIds); }, Qt::QueuedConnection);
    m_resumeRunning = false;
}

QList<storage::TessaryInfo> TessaryHandler::createsFirst(const QList<storage::TessaryInfo>& rows) const
{
    // A change that waits for a folder's create (a move into it) finds that
    // create queued.
    QList<storage::TessaryInfo> ordered = rows;
    std::stable_partition(ordered.begin(), ordered.end(), [this](const storage::TessaryInfo& row) {
        const TessaryNode* node = getNode(row.localId);
        return node
            && (node->detailedState() == DetailedState_Creating || node->detailedState() == DetailedState_Creat_Fail);
    });
    return ordered;
}

bool TessaryHandler::createPending(qint64 localId)
{
    // Creates are queued on whichever page made the node.
    if (m_manager && m_manager->createLedger()->pending(localId))
        return true;
    for (TessaryHandler* other : allPages()) {
        QMutexLocker locker(&other->m_threadFlags[1].mutex);
        for (const CreateEntry& entry : std::as_const(other->m_createQueue)) {
            if (entry.localId == localId)
                return true;
        }
        for (const QList<qint64>& batch : std::as_const(other->m_createBatches)) {
            if (batch.contains(localId))
                return true;
        }
    }
    return false;
}

bool TessaryHandler::updateQueued(const QString& nodeId)
{
    if (nodeId.isEmpty())
        return false;
    const std::string id = nodeId.toStdString();
    for (TessaryHandler* other : allPages()) {
        QMutexLocker locker(&other->m_threadFlags[2].mutex);
        for (const UpdateEntry& entry : std::as_const(other->m_updateQueue)) {
            if (entry.node->node_id() == id)
                return true;
        }
    }
    return false;
}

void TessaryHandler::refreshQueuedUpdates(TessaryNode* node)
{
    parlo::DriveNode current;
    if (!node || node->nodeId().isEmpty() || !toProtocolNode(node, &current))
        return;
    for (TessaryHandler* other : allPages()) {
        QMutexLocker locker(&other->m_threadFlags[2].mutex);
        for (UpdateEntry& entry : other->m_updateQueue) {
            // The worker reads an entry only once it took it off the queue.
            if (entry.node->node_id() == current.node_id())
                entry.node->set_content(current.content());
        }
    }
}
