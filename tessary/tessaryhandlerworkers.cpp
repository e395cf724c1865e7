// The page's background workers: the create worker (command 312) and the
// update worker (command 316), with the replies that finish their work on
// the GUI thread. The upload worker has its own file.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "drive.pb.h"
#include "drivefile.pb.h"
#include "tessarycmd.h"
#include "tessarycreateledger.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessaryproto.h"
#include "tessarystorage.h"
#include "tidewellhandler.h"
#include "util.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace TessaryDefine;
using TessaryProto::fillFileInfo;
using TessaryProto::serialize;

namespace {

// The create worker's retry delay in seconds while the id pool is empty;
// one value for the whole process, reset to 1 on success.
std::atomic_int g_sleepTime{1};
// Beyond this the retry keeps its pace instead of slowing down further.
constexpr int g_maxSleepTime = 30;
// Node contents are encrypted with the node's own key of this type.
constexpr int g_nodeKeyType = 4;
// Device messages of this type carry new node keys to the other devices.
constexpr int g_nodeKeysMessageType = 7;

// Lets the pool start another thread while this one only waits.
class PoolWait
{
public:
    PoolWait() { QThreadPool::globalInstance()->releaseThread(); }
    ~PoolWait() { QThreadPool::globalInstance()->reserveThread(); }
    PoolWait(const PoolWait&) = delete;
    PoolWait& operator=(const PoolWait&) = delete;
};

} // namespace

int TessaryHandler::errorCodeOf(int code, const QString& errorMsg)
{
    if (code == 400)
        return errorMsg.contains(QLatin1String("no enough space")) ? ErrorCode_NotEnoughSpace : ErrorCode_ServerError;
    if (code == 22001)
        return ErrorCode_OutOfLevel;
    return ErrorCode_ServerError;
}

bool TessaryHandler::toProtocolNode(TessaryNode* node, parlo::DriveNode* out)
{
    if (!node || !out)
        return false;
    out->set_node_id(node->nodeId().toStdString());
    out->set_parent_id(node->parentId().toStdString());
    out->set_create_time(node->createTime());
    out->set_update_time(node->updateTime());
    out->set_deleted(node->deleted());
    out->set_node_type(node->nodeType());
    if (node->nodeType() == Node_File) {
        auto* file = qobject_cast<TessaryFile*>(node);
        if (!file)
            return false;
        parlo::DriveFile content;
        content.set_starred(file->starred());
        content.set_name(file->name().toStdString());
        if (const FileDataPtr source = file->fileData()) {
            fillFileInfo(content.mutable_source(), *source);
            out->add_file_ids(source->fileId().toStdString());
        }
        const TessaryFile::ThumbFilePtr thumb = file->thumbFilePtr();
        if (thumb && thumb->file) {
            parlo::FileThumb* pbThumb = content.mutable_thumb();
            pbThumb->set_width(thumb->width);
            pbThumb->set_height(thumb->height);
            pbThumb->set_thumb_data(thumb->bytes.constData(), size_t(thumb->bytes.size()));
            fillFileInfo(pbThumb->mutable_file(), *thumb->file);
            out->add_file_ids(thumb->file->fileId().toStdString());
        }
        out->set_content(content.SerializeAsString());
    } else {
        parlo::DriveFolder content;
        content.set_starred(node->starred());
        content.set_name(node->name().toStdString());
        out->set_content(content.SerializeAsString());
    }
    return true;
}

void TessaryHandler::startWorker(int index, void (*task)(TessaryHandler*))
{
    m_threadFlags[index].future = QtConcurrent::run(QThreadPool::globalInstance(), task, this);
}

bool TessaryHandler::waitForExit(QMutex* lock, int msec)
{
    const QDeadlineTimer deadline(msec);
    QMutexLocker locker(lock);
    PoolWait wait;
    while (!m_exitFlag && !deadline.hasExpired())
        m_createCondition.wait(lock, deadline);
    return !m_exitFlag;
}

bool TessaryHandler::createUnsent(TessaryNode* node)
{
    return node && node->syncState() == SyncState_Syncing && !node->deleted()
        && (node->detailedState() == DetailedState_Creating || node->detailedState() == DetailedState_Creat_Fail)
        && !createPending(node->localId());
}

void TessaryHandler::addCreateProcess(const QList<TessaryNode*>& nodes, bool alone)
{
    if (m_exitFlag || !m_manager)
        return;
    // The folders a node lies in whose own create is not on its way (it
    // never arrived, or an earlier session left it unanswered) go along:
    // the server takes nothing into a folder it does not have, and nothing
    // else would send them before the next resume.
    QList<TessaryNode*> ordered;
    for (TessaryNode* node : nodes) {
        QList<TessaryNode*> folders;
        for (TessaryNode* parent = findNode(node->localParentId());
             parent && parent != node && !folders.contains(parent) && !ordered.contains(parent)
             && !nodes.contains(parent) && createUnsent(parent);
             parent = findNode(parent->localParentId()))
            folders.prepend(parent);
        ordered += folders;
        if (!ordered.contains(node))
            ordered.append(node);
    }
    QList<CreateEntry> entries;
    for (TessaryNode* node : std::as_const(ordered)) {
        auto pb = std::make_shared<parlo::DriveNode>();
        // A node that does not convert is never sent.
        if (!toProtocolNode(node, pb.get()))
            continue;
        entries.append({node->localId(), node->localParentId(), pb, alone});
        m_manager->createLedger()->queued(node->localId());
    }
    if (entries.isEmpty())
        return;
    ThreadFlag& flag = m_threadFlags[1];
    bool start = false;
    {
        QMutexLocker locker(&flag.mutex);
        m_createQueue.append(entries);
        ++m_createChanges;
        m_createCondition.wakeAll();
        start = !flag.running;
        flag.running = true;
    }
    if (start)
        startWorker(1, &TessaryHandler::createProcess);
}

void TessaryHandler::kickCreateWorkers()
{
    // An answer to one page's request may let creates waiting in any page's
    // queue go.
    for (TessaryHandler* other : allPages()) {
        ThreadFlag& flag = other->m_threadFlags[1];
        bool start = false;
        {
            QMutexLocker locker(&flag.mutex);
            if (other->m_exitFlag || other->m_createQueue.isEmpty())
                continue;
            ++other->m_createChanges;
            other->m_createCondition.wakeAll();
            start = !flag.running;
            flag.running = true;
        }
        if (start)
            other->startWorker(1, &TessaryHandler::createProcess);
    }
}

bool TessaryHandler::nextReadyCreate(bool first, const QHash<qint64, QString>& batchIds,
                                     const QSharedPointer<storage::TessaryStorage>& store, CreateEntry* next,
                                     QString* parentId, QList<qint64>* orphans, quint64* seen)
{
    TessaryCreateLedger* ledger = m_manager->createLedger();
    // Stored rows of the folders no create here knows of, each read once per
    // look and outside the queue's lock: the queue is walked in place, since
    // a copy of a long queue for every node taken costs more than the rest
    // of the worker's work.
    struct StoredParent
    {
        bool exists = false;
        bool creating = false;
        QString nodeId;
    };
    QHash<qint64, StoredParent> storedParents;
    for (;;) {
        qint64 unread = 0;
        {
            QMutexLocker locker(&m_threadFlags[1].mutex);
            *seen = m_createChanges;
            for (const CreateEntry& entry : std::as_const(m_createQueue)) {
                // A create to be answered alone starts a request of its own.
                if ((entry.alone && !first) || orphans->contains(entry.localId))
                    continue;
                // The parent's server id the node was queued with (empty
                // while the parent had none).
                QString parent = QString::fromStdString(entry.node->parent_id());
                if (batchIds.contains(entry.localParentId)) {
                    // Earlier in this request.
                    parent = batchIds.value(entry.localParentId);
                } else {
                    QString known;
                    const TessaryCreateLedger::Parent state = ledger->parent(entry.localParentId, &known);
                    // Waits in the queue until the parent's answer, which looks again.
                    if (state == TessaryCreateLedger::Parent::Pending)
                        continue;
                    if (state == TessaryCreateLedger::Parent::Ready && !known.isEmpty())
                        parent = known;
                    if (state == TessaryCreateLedger::Parent::Unknown) {
                        const auto row = storedParents.constFind(entry.localParentId);
                        if (row == storedParents.constEnd()) {
                            unread = entry.localParentId;
                            break;
                        }
                        if (!row->exists && parent.isEmpty()) {
                            orphans->append(entry.localId);
                            continue;
                        }
                        // An earlier session's create the resume has not sent yet.
                        if (row->creating)
                            continue;
                        if (parent.isEmpty())
                            parent = row->nodeId;
                    }
                }
                if (parent.isEmpty())
                    continue;
                *next = entry;
                *parentId = parent;
                return true;
            }
        }
        if (unread == 0)
            return false;
        const storage::TessaryInfo row = store ? store->info(unread) : storage::TessaryInfo();
        StoredParent& known = storedParents[unread];
        known.exists = row.localId != 0;
        const int detail = known.exists ? TessaryDao::getDetailedStateOfDbInfo(row) : DetailedState_Normal;
        known.creating = row.syncState == SyncState_Syncing
            && (detail == DetailedState_Creating || detail == DetailedState_Creat_Fail);
        known.nodeId = row.nodeId;
    }
}

bool TessaryHandler::takeQueuedCreate(qint64 localId)
{
    QMutexLocker locker(&m_threadFlags[1].mutex);
    return m_createQueue.removeIf([localId](const CreateEntry& entry) { return entry.localId == localId; }) > 0;
}

void TessaryHandler::createProcess(TessaryHandler* self)
{
    if (self->m_exitFlag)
        return;
    TessaryManager* manager = self->m_manager;
    AccountBase* account = manager->account();
    TessaryDao* dao = manager->getTessaryDao();
    TessaryCmd* cmd = manager->getTessaryCmd();
    TessaryCreateLedger* ledger = manager->createLedger();
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    ThreadFlag& flag = self->m_threadFlags[1];
    // The queue's changes when the worker last looked at it: one since (a
    // node queued, an answer that lets a waiting child go) means another
    // look before the worker waits or ends.
    quint64 seen = 0;

    while (!self->m_exitFlag) {
        parlo::file::CreateDriveNodeReq request;
        parlo::SecureKeys keys;
        QList<qint64> batch;
        // Server ids of this request's nodes: a parent earlier in the
        // request is there for its children.
        QHash<qint64, QString> batchIds;
        bool waited = false;

        while (!self->m_exitFlag) {
            CreateEntry head;
            QString parentId;
            QList<qint64> orphans;
            const bool found =
                self->nextReadyCreate(batch.isEmpty(), batchIds, store, &head, &parentId, &orphans, &seen);
            for (qint64 id : std::as_const(orphans)) {
                // Its folder is gone (deleted for good before it left).
                if (self->takeQueuedCreate(id))
                    QMetaObject::invokeMethod(
                        self, [self, id] { self->failCreates({id}, 400, QStringLiteral("parent not found")); },
                        Qt::QueuedConnection);
            }
            if (!found) {
                // Nothing else may go now: more nodes may still come for a
                // moment, then the request leaves.
                if (batch.isEmpty() || waited)
                    break;
                waited = true;
                QMutexLocker locker(&flag.mutex);
                if (self->m_createChanges == seen && !self->m_exitFlag) {
                    PoolWait wait;
                    self->m_createCondition.wait(&flag.mutex, QDeadlineTimer(self->m_createBatchDelay.load()));
                }
                continue;
            }

            parlo::DriveNode pb;
            {
                QMutexLocker locker(&flag.mutex);
                pb = *head.node;
            }
            QString nodeId = QString::fromStdString(pb.node_id());
            if (nodeId.isEmpty()) {
                nodeId = dao ? dao->getNodeId() : QString();
                if (nodeId.isEmpty()) {
                    const int seconds = qMin(g_sleepTime.load() + 1, g_maxSleepTime);
                    g_sleepTime = seconds;
                    self->waitForExit(&flag.mutex, seconds * 1000);
                    continue;
                }
                g_sleepTime = 1;
                pb.set_node_id(nodeId.toStdString());
                {
                    QMutexLocker locker(&flag.mutex);
                    head.node->set_node_id(pb.node_id());
                }
                // Out of the stored pool before a row holds it.
                dao->flushIdPool();
                if (store)
                    store->updateNoteId(head.localId, nodeId, pb.update_time());
                // The node itself must know its id before anything saves it
                // again, or the next save erases the stored one.
                QMetaObject::invokeMethod(
                    self, [self, localId = head.localId, nodeId] { self->applyCreatedNodeId(localId, nodeId); },
                    Qt::QueuedConnection);
            }
            // Known to its children from now on.
            ledger->assigned(head.localId, nodeId);
            // A child made while its folder had no id learns it here.
            pb.set_parent_id(parentId.toStdString());
            // Gone meanwhile (deleted for good before it left).
            if (!self->takeQueuedCreate(head.localId))
                continue;
            waited = false;

            QByteArray cipher;
            const QByteArray plain = QByteArray::fromStdString(pb.content());
            const QByteArray key = account ? account->encrypt(cipher, plain, nodeId, g_nodeKeyType) : QByteArray();
            // Without a key the node is not sent: its content never leaves
            // in plain. It stays Creating for the offline resume.
            if (key.isEmpty()) {
                ledger->answered(head.localId, false);
                continue;
            }
            pb.set_content(cipher.constData(), size_t(cipher.size()));
            *request.add_drive_nodes() = pb;
            parlo::SecureKey* secureKey = keys.add_keys();
            secureKey->set_key_id(pb.node_id());
            secureKey->set_key_type(g_nodeKeyType);
            secureKey->set_key(key.constData(), size_t(key.size()));
            batch.append(head.localId);
            batchIds.insert(head.localId, nodeId);
            if (head.alone)
                break;
        }
        if (self->m_exitFlag)
            return;

        if (!batch.isEmpty()) {
            QByteArray keyBytes;
            TidewellHandler* devices = account ? account->deviceMsgHandler() : nullptr;
            QByteArray bytes;
            if (!serialize(keys, &keyBytes) || !devices
                || !devices->createAccountDeviceMsgs(request.mutable_device_messages(), keyBytes,
                                                     g_nodeKeysMessageType, false, QString())) {
                // Left in the store as Creating, for the offline resume.
                for (qint64 id : std::as_const(batch))
                    ledger->answered(id, false);
            } else if (!serialize(request, &bytes)) {
                qDebug() << "=====Serialize proto buffer failed";
                for (qint64 id : std::as_const(batch))
                    ledger->answered(id, false);
            } else {
                // The ids it carries are out of the stored pool before the
                // server has them: a restart never hands them out again.
                if (dao)
                    dao->flushIdPool();
                const QString cmdId = Util::uuid();
                {
                    QMutexLocker locker(&flag.mutex);
                    self->m_createBatches.insert(cmdId, batch);
                }
                if (!cmd || !cmd->createDriveNode(cmdId, bytes)) {
                    QMutexLocker locker(&flag.mutex);
                    self->m_createBatches.remove(cmdId);
                    for (qint64 id : std::as_const(batch))
                        ledger->answered(id, false);
                }
            }
            continue;
        }

        // What is left waits for a parent; its answer looks again.
        QMutexLocker locker(&flag.mutex);
        if (self->m_createChanges == seen) {
            flag.running = false;
            return;
        }
    }
}

void TessaryHandler::applyCreatedNodeId(qint64 localId, const QString& nodeId)
{
    TessaryNode* node = findNode(localId);
    if (node && node->nodeId().isEmpty()) {
        node->setNodeId(nodeId);
        for (TessaryHandler* holder : {page(Page_MyCloud), page(Page_Trash)}) {
            if (holder && holder->getNode(localId) == node)
                holder->indexNodeId(node);
        }
        node->saveToDB();
        // Children made while the folder had no id learn their parent's.
        if (auto* folder = qobject_cast<TessaryFolder*>(node)) {
            for (TessaryNode* child : folder->getNodes()) {
                if (child->parentId().isEmpty() && child->localParentId() == localId) {
                    child->setParentId(nodeId);
                    child->saveToDB();
                }
            }
        }
    }
    if (TessaryHandler* picker = page(Page_SelectPath)) {
        TessaryNode* copy = picker->getNode(localId);
        if (copy && copy != node && copy->nodeId().isEmpty())
            copy->setNodeId(nodeId);
    }
}

void TessaryHandler::failCreates(const QList<qint64>& localIds, int code, const QString& errorMsg)
{
    QList<TessaryNode*> nodes;
    for (qint64 id : localIds) {
        if (TessaryNode* node = findNode(id)) {
            nodes.append(node);
            continue;
        }
        // No page holds the node any more; its row goes all the same.
        if (m_manager)
            m_manager->createLedger()->answered(id, false);
        removeStoredRow(id);
    }
    // QML hears of the failure even when no page holds the nodes any more.
    createNodeFailed(nodes, code, errorMsg);
}

void TessaryHandler::onCreateDriveNodeReulst(const QString& cmdId, int code, const QString& receiveData)
{
    // A request of many nodes settles them, and their folders, in one write.
    const TessaryNode::SaveBatch saves = actionBatch();
    QList<qint64> batch;
    {
        QMutexLocker locker(&m_threadFlags[1].mutex);
        const auto it = m_createBatches.constFind(cmdId);
        if (it == m_createBatches.constEnd())
            return;
        batch = it.value();
        m_createBatches.erase(it);
    }
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    TessaryCreateLedger* ledger = m_manager ? m_manager->createLedger() : nullptr;
    // The server has a node with the id: a create of it reached the server
    // before (its answer lost, or the program ended first), since a server
    // id is given out once. One node alone is created; a request of several
    // is refused whole, so each goes again alone to learn which.
    const bool exists = code != 0 && receiveData.contains(QLatin1String("node id exists"));
    if (exists && batch.size() > 1) {
        QList<TessaryNode*> again;
        // Queued again, what is held for them waits on.
        for (qint64 id : std::as_const(batch)) {
            if (TessaryNode* node = findNode(id))
                again.append(node);
            else if (ledger)
                ledger->answered(id, false);
        }
        addCreateProcess(again, true);
        return;
    }
    if (code < 0) {
        // Never reached the server: still Creating, the offline resume
        // sends it again. A resume that ran while it was out left it alone;
        // it goes again now, once.
        QList<TessaryNode*> again;
        for (qint64 id : std::as_const(batch)) {
            if (ledger && ledger->undelivered(id)) {
                if (TessaryNode* node = findNode(id); node && createUnsent(node))
                    again.append(node);
            }
        }
        if (!again.isEmpty())
            addCreateProcess(again);
        return;
    }
    if (code != 0 && !exists) {
        if (!batch.isEmpty())
            failCreates(batch, code, receiveData);
        kickCreateWorkers();
        emit nodeCountChanged();
        return;
    }
    bool imported = false;
    for (qint64 id : std::as_const(batch)) {
        TessaryCreateLedger::Held held = ledger ? ledger->answered(id, true) : TessaryCreateLedger::Held();
        TessaryNode* node = findNode(id);
        // The server holds the node as an earlier request carried it: what
        // changed since goes now, whether or not it was held then (an
        // earlier session's holds are gone).
        if (exists && node)
            held.changes |= heldChangesOf(node);
        sendHeldChanges(id, node, held);
        if (!node)
            continue;
        node->setDetailedState(DetailedState_Normal);
        node->setSyncState(SyncState_Finished);
        // Changes made after the create left are on their way now.
        if (node->pendingChanges() != 0)
            markUpdating(node);
        node->setFileState(FileState_Normal);
        // An upload an earlier session finished (its create resumed) is no
        // longer one.
        if (TessaryHandler* upload = page(Page_Upload); upload && upload->getNode(id) == node)
            upload->removeNodes({node}, false);
        if (account)
            node->setUpdateTime(account->currentTime());
        if (TessaryFolder* folder = getFolder(node->fullPath())) {
            folder->setChildSyncing({id}, false);
            folder->saveToDB();
        }
        node->saveToDB();
        imported = m_chatImportIds.removeAll(id) > 0 || imported;
        appendToRecentHandler(node);
        // The picker's copy of a new folder follows it.
        TessaryHandler* picker = page(Page_SelectPath);
        TessaryNode* copy = picker ? picker->getNode(id) : nullptr;
        if (copy && copy != node) {
            copy->setNodeId(node->nodeId());
            copy->setDetailedState(DetailedState_Normal);
            copy->setSyncState(SyncState_Finished);
        }
    }
    if (imported)
        emit fileItemUploadToCloudFinished(ErrorCode_NoError, QString());
    // Their children may go now.
    kickCreateWorkers();
    emit nodeCountChanged();
}

int TessaryHandler::heldChangesOf(const TessaryNode* node)
{
    const qint64 pending = node->pendingChanges();
    int changes = 0;
    if (pending & TessaryNode::PendingContent)
        changes |= TessaryCreateLedger::Update;
    if (pending & TessaryNode::PendingMove)
        changes |= TessaryCreateLedger::Move;
    return changes;
}

void TessaryHandler::sendHeldChanges(qint64 localId, TessaryNode* node, const TessaryCreateLedger::Held& held)
{
    Q_UNUSED(localId)
    int changes = held.changes;
    if (node) {
        // The create carried the node as it was when queued; what changed
        // after was held and goes now. A delete into the trash goes too when
        // the create came from the resume, which could not hold it.
        if ((node->pendingChanges() & TessaryNode::PendingTrash) && node->recycledTime() != 0)
            changes |= TessaryCreateLedger::Delete;
        int still = 0;
        if (changes & TessaryCreateLedger::Update)
            still |= TessaryNode::PendingContent;
        if (changes & TessaryCreateLedger::Move)
            still |= TessaryNode::PendingMove;
        if (changes & TessaryCreateLedger::Delete)
            still |= TessaryNode::PendingTrash;
        dropChanges(node, ~still);
    }
    TessaryCmd* cmd = m_manager ? m_manager->getTessaryCmd() : nullptr;
    if ((!changes && held.movedIn.isEmpty()) || !cmd)
        return;
    const QString nodeId = node && !node->nodeId().isEmpty() ? node->nodeId() : held.nodeId;
    if (nodeId.isEmpty())
        return;
    if (changes & TessaryCreateLedger::PermanentDelete) {
        cmd->deleteDriveNodes(Util::uuid(), {nodeId}, true);
        return;
    }
    if (!node)
        return;
    if (!held.movedIn.isEmpty())
        sendMovesInto(node, held.movedIn);
    if ((changes & TessaryCreateLedger::Move) && !node->parentId().isEmpty()) {
        // Into a folder that is itself still being created, it waits on.
        TessaryNode* parent = findNode(node->localParentId());
        if (!parent || !m_manager->createLedger()->holdMovesInto(parent->localId(), {node->localId()}))
            sendMoves({node}, node->parentId());
    }
    if (changes & TessaryCreateLedger::Update) {
        auto pb = std::make_shared<parlo::DriveNode>();
        if (toProtocolNode(node, pb.get())) {
            pb->set_node_id(nodeId.toStdString());
            const int content = int(node->pendingChanges()) & TessaryNode::PendingContent;
            queueUpdate(pb, m_manager->changeLedger()->carry(node->localId(), content));
        }
    }
    // Restored meanwhile: the trash no longer wants it.
    if ((changes & TessaryCreateLedger::Delete) && node->recycledTime() != 0)
        sendTrash({node});
}

void TessaryHandler::sendMovesInto(TessaryNode* folder, const QList<qint64>& localIds)
{
    TessaryCreateLedger* ledger = m_manager ? m_manager->createLedger() : nullptr;
    if (!folder || !ledger || folder->nodeId().isEmpty())
        return;
    QList<TessaryNode*> nodes;
    for (qint64 id : localIds) {
        TessaryNode* node = findNode(id);
        // Moved on or gone meanwhile; or not created itself, when its own
        // answer sends the move.
        if (!node || node->localParentId() != folder->localId() || node->nodeId().isEmpty()
            || ledger->hold(id, TessaryCreateLedger::Move, node->nodeId()))
            continue;
        nodes.append(node);
    }
    if (!nodes.isEmpty())
        sendMoves(nodes, folder->nodeId());
}

bool TessaryHandler::dropQueuedCreate(qint64 localId)
{
    bool dropped = false;
    for (TessaryHandler* other : allPages()) {
        QMutexLocker locker(&other->m_threadFlags[1].mutex);
        dropped = other->m_createQueue.removeIf([localId](const CreateEntry& entry) {
            return entry.localId == localId;
        }) > 0 || dropped;
    }
    return dropped;
}

void TessaryHandler::returnMovedIn(TessaryFolder* folder)
{
    for (TessaryNode* child : folder->getNodes()) {
        if (child->localId() == folder->localParentId())
            continue;
        // A node the server has went in with a move that waited for the
        // folder's create: it goes back where the server has it.
        if (!child->nodeId().isEmpty() && (child->pendingChanges() & TessaryNode::PendingMove)
            && !createPending(child->localId()))
            takeBackChanges(child, TessaryNode::PendingMove);
        else if (auto* sub = qobject_cast<TessaryFolder*>(child))
            returnMovedIn(sub);
    }
}

void TessaryHandler::createNodeFailed(const QList<TessaryNode*>& nodes, int code, const QString& errorMsg)
{
    bool imported = false;
    for (TessaryNode* node : nodes) {
        if (!node)
            continue;
        const qint64 id = node->localId();
        // First, as it saves the folder's count again.
        if (auto* folder = qobject_cast<TessaryFolder*>(node))
            returnMovedIn(folder);
        removeStoredRow(id);
        updateFolderInfo(node->fullPath(), false);
        if (m_manager)
            m_manager->createLedger()->answered(id, false);
        imported = m_chatImportIds.removeAll(id) > 0 || imported;
        // The picker's copy of a folder goes with it.
        releaseNode(node);
    }
    const int error = errorCodeOf(code, errorMsg);
    if (imported)
        emit fileItemUploadToCloudFinished(error, QString());
    else
        emit operationError(error);
}

void TessaryHandler::removeStoredRow(qint64 localId)
{
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    if (const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr)
        dao->invoke([store, localId] { store->remove(localId); }, Qt::QueuedConnection);
}

void TessaryHandler::updateNode(TessaryNode* node)
{
    if (m_exitFlag || !node || !m_manager)
        return;
    deselect(node);
    if (AccountBase* account = m_manager->account())
        node->setUpdateTime(account->currentTime());
    markUpdating(node);
    // Called without a named change (the resume, a row from before changes
    // were named): the whole content is the user's.
    if (!(node->pendingChanges() & TessaryNode::PendingContent))
        notePending(node, TessaryNode::PendingContent);
    node->saveToDB();
    // Nothing in the trash is listed as recent, also what lies inside a
    // folder the server put there (its own recycled time stays 0).
    const TessaryHandler* trash = page(Page_Trash);
    if (m_page != Page_Recent && node->recycledTime() == 0 && !(trash && trash->getNode(node->localId()) == node)) {
        if (TessaryHandler* recent = page(Page_Recent))
            recent->appendNodes({node});
    }

    auto pb = std::make_shared<parlo::DriveNode>();
    if (!toProtocolNode(node, pb.get()))
        return;
    // A create still waiting in a queue goes out with the change.
    for (TessaryHandler* other : allPages()) {
        QMutexLocker locker(&other->m_threadFlags[1].mutex);
        for (CreateEntry& entry : other->m_createQueue) {
            if (entry.localId == node->localId()) {
                entry.node->set_content(pb->content());
                entry.node->set_update_time(pb->update_time());
                entry.node->mutable_file_ids()->CopyFrom(pb->file_ids());
            }
        }
    }
    // The server cannot take a change of a node it does not have yet: it
    // follows the create's answer.
    if (m_manager->createLedger()->hold(node->localId(), TessaryCreateLedger::Update, node->nodeId()))
        return;
    const int content = int(node->pendingChanges()) & TessaryNode::PendingContent;
    queueUpdate(pb, m_manager->changeLedger()->carry(node->localId(), content));
}

void TessaryHandler::markUpdating(TessaryNode* node)
{
    if (node->syncState() != SyncState_Syncing && node->detailedState() == DetailedState_Normal) {
        node->setSyncState(SyncState_Syncing);
        node->setDetailedState(DetailedState_Updating);
    }
}

void TessaryHandler::settleUpdating(TessaryNode* node)
{
    // Changes the server has not confirmed keep it Updating.
    if (node->pendingChanges() != 0)
        return;
    if (node->detailedState() == DetailedState_Updating || node->detailedState() == DetailedState_Normal) {
        node->setSyncState(SyncState_Finished);
        node->setDetailedState(DetailedState_Normal);
    }
}

void TessaryHandler::queueUpdate(const std::shared_ptr<parlo::DriveNode>& pb, const TessaryChangeLedger::Ticket& ticket)
{
    if (m_exitFlag) {
        if (m_manager)
            m_manager->changeLedger()->dropped({ticket});
        return;
    }
    ThreadFlag& flag = m_threadFlags[2];
    bool start = false;
    {
        QMutexLocker locker(&flag.mutex);
        m_updateQueue.enqueue({pb, ticket});
        start = !flag.running;
        flag.running = true;
    }
    if (start)
        startWorker(2, &TessaryHandler::updateProcess);
}

void TessaryHandler::updateProcess(TessaryHandler* self)
{
    AccountBase* account = self->m_manager->account();
    TessaryCmd* cmd = self->m_manager->getTessaryCmd();
    TessaryChangeLedger* ledger = self->m_manager->changeLedger();
    ThreadFlag& flag = self->m_threadFlags[2];
    while (true) {
        UpdateEntry entry;
        {
            QMutexLocker locker(&flag.mutex);
            if (self->m_exitFlag)
                return;
            if (self->m_updateQueue.isEmpty()) {
                flag.running = false;
                return;
            }
            entry = self->m_updateQueue.dequeue();
        }
        const parlo::DriveNode& pb = *entry.node;
        const QString nodeId = QString::fromStdString(pb.node_id());
        QByteArray cipher;
        parlo::file::UpdateDriveNodeReq request;
        QByteArray bytes;
        // A node without its key was never created here: nothing to send.
        // What is not sent stays pending for the resume.
        const bool ready = account && account->containsSecureKey(nodeId, g_nodeKeyType)
            && !account->encrypt(cipher, QByteArray::fromStdString(pb.content()), nodeId, g_nodeKeyType).isEmpty();
        if (ready) {
            request.set_node_id(pb.node_id());
            request.set_update_time(pb.update_time());
            request.set_content(cipher.constData(), size_t(cipher.size()));
            if (!serialize(request, &bytes)) {
                qDebug() << "=====Serialize proto buffer failed";
                bytes.clear();
            }
        }
        if (!ready || bytes.isEmpty() || !cmd) {
            ledger->dropped({entry.ticket});
            continue;
        }
        const QString cmdId = Util::uuid();
        ledger->sent(cmdId, {entry.ticket}, self->m_page);
        if (!cmd->updateDriveNode(cmdId, bytes))
            ledger->unsent(cmdId);
    }
}

void TessaryHandler::updateFolderInfo(const QList<qint64>& fullPath, bool syncing)
{
    if (fullPath.size() < 2 || !m_rootFolder)
        return;
    TessaryFolder* folder = m_rootFolder;
    for (int i = 1; i < fullPath.size() - 1; ++i) {
        folder = qobject_cast<TessaryFolder*>(folder->getNode(fullPath.at(i)));
        if (!folder)
            return;
    }
    folder->setChildSyncing({fullPath.last()}, syncing);
}
