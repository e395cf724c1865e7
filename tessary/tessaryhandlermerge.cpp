// The merge of the server's node lists (list replies and pushes) into the
// store and every page that shows them, on the my-drive page.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "drive.pb.h"
#include "drivefile.pb.h"
#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "trackednew.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <optional>

using namespace TessaryDefine;

namespace {

// Node contents are encrypted with the node's own key of this type.
constexpr int g_nodeKeyType = 4;

const QString g_rootNodeIdKey = QStringLiteral("rootNodeId");
const QString g_trashNodeIdKey = QStringLiteral("trashNodeId");

QString serverId(const std::string& id)
{
    return QString::fromStdString(id);
}

// Plain content that parses as the message becomes the node's content and
// facts.
template<typename Message>
bool applyContent(TessaryNode* node, const QByteArray& plain, void (TessaryNode::*apply)(const Message&),
                  bool newest)
{
    Message message;
    if (!message.ParseFromArray(plain.constData(), int(plain.size())))
        return false;
    // A name or star the user changed and the server has not confirmed
    // yet stays; the rest is the server's.
    const qint64 pending = node->pendingChanges();
    if (pending & TessaryNode::PendingContent) {
        // The server's own, for a refusal (or an answer this list
        // overtook) to go back to; one a newer list told stays.
        if (pending & TessaryNode::PendingName) {
            if (newest)
                node->setServerName(QString::fromStdString(message.name()));
            message.set_name(node->name().toStdString());
        }
        if (pending & TessaryNode::PendingStar) {
            if (newest)
                node->setServerStarred(message.starred() ? 1 : 0);
            message.set_starred(node->starred());
        }
        node->setInfoContent(QByteArray::fromStdString(message.SerializeAsString()));
    } else {
        node->setInfoContent(plain);
    }
    (node->*apply)(message);
    return true;
}

// A move or a delete into the trash the server has not confirmed yet keeps
// the node where the user put it.
bool keepsLocalPlace(const TessaryNode* node, const parlo::DriveNode& pb)
{
    return !pb.deleted() && (node->pendingChanges() & TessaryNode::PendingPlace);
}

// The server folder that holds the node, the trash for a node in it.
QString serverPlace(const parlo::DriveNode& pb, const QString& trashNodeId)
{
    if (pb.recycled_time() != 0 && !trashNodeId.isEmpty())
        return trashNodeId;
    return serverId(pb.parent_id());
}

// The order in which the merge takes a list's nodes: a list tells the
// server's tree at one moment, in whatever order it names the nodes, so a
// node whose new parent the same list places comes after that parent.
// Judged node by node on the drive's older tree, a move the server made
// legal by moving the parent first (C out of B, then B into C) would look
// like a folder put inside itself. Everything else keeps the list's order,
// as do the entries of one node among themselves.
QList<int> parentsFirst(const google::protobuf::RepeatedPtrField<parlo::DriveNode>& nodes)
{
    QSet<QString> placedByList;
    for (const parlo::DriveNode& pb : nodes) {
        if (!pb.deleted() && !pb.node_id().empty())
            placedByList.insert(serverId(pb.node_id()));
    }
    QList<int> order;
    order.reserve(nodes.size());
    QSet<QString> done;
    QList<int> waiting;
    for (int i = 0; i < nodes.size(); ++i)
        waiting.append(i);
    bool progress = true;
    while (!waiting.isEmpty() && progress) {
        progress = false;
        QList<int> later;
        // A node with an entry still waiting keeps its later entries behind it.
        QSet<QString> held;
        for (int i : std::as_const(waiting)) {
            const parlo::DriveNode& pb = nodes.Get(i);
            const QString id = serverId(pb.node_id());
            const QString parent = serverId(pb.parent_id());
            const bool parentFirst = !pb.deleted() && parent != id && placedByList.contains(parent)
                && !done.contains(parent);
            if (parentFirst || held.contains(id)) {
                held.insert(id);
                later.append(i);
                continue;
            }
            order.append(i);
            if (!pb.deleted())
                done.insert(id);
            progress = true;
        }
        waiting = later;
    }
    // Parents that name each other: the list's order, and the merge's
    // checks refuse what would make a cycle.
    order += waiting;
    return order;
}

} // namespace

void TessaryHandler::updateNodeInfo(const google::protobuf::RepeatedPtrField<parlo::DriveNode>& nodes)
{
    if (m_page != Page_MyCloud) {
        if (TessaryHandler* myCloud = page(Page_MyCloud); myCloud && myCloud != this)
            myCloud->updateNodeInfo(nodes);
        return;
    }
    if (m_manager) {
        m_manager->initTessary();
        // The merge finds and places nodes in the whole tree.
        m_manager->finishLoading();
    }
    TessaryDao* dao = m_manager ? m_manager->getTessaryDao() : nullptr;
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    const QSharedPointer<storage::TessaryStorage> store = dao ? dao->storage() : nullptr;
    TessaryHandler* trash = page(Page_Trash);
    TessaryHandler* recent = page(Page_Recent);
    TessaryHandler* starred = page(Page_Starred);
    TessaryChangeLedger* ledger = m_manager ? m_manager->changeLedger() : nullptr;

    m_orphanNodes.clear();
    QString rootNodeId = dao ? dao->getInitParameters(g_rootNodeIdKey) : QString();
    QString trashNodeId = dao ? dao->getInitParameters(g_trashNodeIdKey) : QString();

    // Every row this list needs that no page holds in memory, read in one
    // trip to the store thread: a list of 500 nodes must not stop the GUI
    // thread 1000 times. The in-memory lookup comes first, so a node saved
    // a moment ago (its row not written yet) keeps its one object.
    QStringList wanted;
    // Server ids the list names deleted: what the drive has inside a
    // deleted folder and the list does not name may be elsewhere.
    QSet<QString> namedDeleted;
    for (const parlo::DriveNode& pb : nodes) {
        const QString id = serverId(pb.node_id());
        if (pb.deleted())
            namedDeleted.insert(id);
        if (!nodeByServerId(id))
            wanted.append(id);
    }
    const qsizetype listedWanted = wanted.size();
    for (const parlo::DriveNode& pb : nodes) {
        const QString parent = serverId(pb.parent_id());
        if (!parent.isEmpty() && parent != rootNodeId && parent != trashNodeId && !nodeByServerId(parent))
            wanted.append(parent);
    }
    QHash<QString, storage::TessaryInfo> rows;
    // What the stored rows of listed folders no page holds contain: such a
    // folder is built with it.
    QHash<qint64, QList<storage::TessaryInfo>> contents;
    // Local ids of rows that wait under the temporary row, directly or
    // inside a folder that does, and of what this merge sends there.
    QSet<qint64> outOfSight;
    if (store && !wanted.isEmpty()) {
        dao->invoke(
            [&rows, &contents, &outOfSight, &wanted, listedWanted, store] {
                const QString waiting = QStringLiteral("/%1/").arg(TessaryDao::getTemporaryLocalId());
                QSet<QString> asked;
                for (qsizetype i = 0; i < wanted.size(); ++i) {
                    const QString& id = wanted.at(i);
                    if (id.isEmpty() || asked.contains(id))
                        continue;
                    asked.insert(id);
                    storage::TessaryInfo row = store->infoWithNodeId(id);
                    if (row.localId == 0)
                        continue;
                    rows.insert(id, row);
                    if (row.nodeType == Node_Folder && store->path(row.localId).startsWith(waiting))
                        outOfSight.insert(row.localId);
                    if (i < listedWanted && row.nodeType == Node_Folder && !contents.contains(row.localId))
                        contents.insert(row.localId, storedRowsBelow(*store, {row.localId}));
                }
            },
            Qt::BlockingQueuedConnection);
    }

    QMap<QString, TessaryNode*> placed;
    QList<qint64> removedIds;
    QList<qint64> removedFolderIds;
    QList<TessaryNode*> made;
    QSet<TessaryNode*> madeSet;
    // Made from a stored row: that row is not this merge's to remove.
    QSet<TessaryNode*> fromRows;
    // What deleted folders held that the list did not name deleted.
    QList<TessaryNode*> kept;
    // Rows now wait under the temporary row.
    bool parked = false;
    // The list's saves (nodes and folder counts) are written together.
    std::optional<TessaryNode::SaveBatch> saves(std::in_place, account);
    // Objects this merge made, by server id: a list that names a node twice
    // gives it one object and one row, even while the first entry waits
    // for its parent.
    QHash<QString, TessaryNode*> madeById;
    // Nodes whose content did not open, told to the host at the end.
    QList<qint64> unreadable;
    // Nodes whose create awaits an answer that the server has.
    QList<qint64> created;
    // By server id, the local ids of parents known but not shown that
    // orphans wait for.
    QHash<QString, qint64> awaited;
    for (int index : parentsFirst(nodes)) {
        const parlo::DriveNode& pb = nodes.Get(index);
        const QString nodeId = serverId(pb.node_id());
        if (nodeId.isEmpty())
            continue;

        // The object: the one a page holds, else one built from the stored
        // row, else a new one.
        TessaryNode* node = nodeByServerId(nodeId);
        if (!node)
            node = madeById.value(nodeId, nullptr);
        // Deleted for good here, the delete on its way: not shown again.
        if (const auto held = rows.constFind(nodeId);
            !node && !pb.deleted() && held != rows.constEnd() && TessaryDao::isDeletedOfDbInfo(*held))
            continue;
        // Deleted for good by the server: a list sent before, or a push late
        // on its way, tells an older state.
        if (ledger && !pb.deleted() && ledger->isGoneForGood(nodeId)) {
            logRefusal(nodeId, QStringLiteral("the server deleted it for good"));
            continue;
        }
        // Changed since by a request of this drive's that the server took:
        // a list asked after it tells the node as it is.
        if (ledger && node && ledger->appliedSinceMerge(node->localId())) {
            logRefusal(nodeId, QStringLiteral("a change made since is on the server"));
            continue;
        }
        if (const QString reason = mergeRefusal(pb, node, rows, placed, rootNodeId, trashNodeId); !reason.isEmpty()) {
            logRefusal(nodeId, reason);
            continue;
        }
        if (node && madeById.value(nodeId, nullptr) == node)
            forgetOrphan(node);
        const auto row = rows.constFind(nodeId);
        const bool stored = node || row != rows.constEnd();
        if (!node && (pb.node_type() == Node_Recycled || pb.node_type() == Node_Root)) {
            node = pb.node_type() == Node_Root ? m_rootFolder : (trash ? trash->m_rootFolder : nullptr);
            // A page without its top folder has nowhere to put it.
            if (!node)
                continue;
        }
        if (!node) {
            const storage::TessaryInfo info = stored ? row.value() : storage::TessaryInfo();
            if (pb.node_type() == Node_File) {
                node = newFileNode(info);
            } else {
                auto* folder = CORBEL_NEW(TessaryFolder, account, info);
                folder->setFileType(File_Folder);
                if (stored)
                    buildStoredContents(folder, contents.value(info.localId), madeById);
                node = folder;
            }
            if (stored)
                fromRows.insert(node);
            made.append(node);
            madeSet.insert(node);
            madeById.insert(nodeId, node);
        }
        const bool keepPlace = keepsLocalPlace(node, pb);
        const QString keptParentId = node->parentId();
        const qint64 keptRecycledTime = node->recycledTime();
        node->setParentId(serverId(pb.parent_id()));
        node->setNodeId(nodeId);

        if (pb.node_type() == Node_Recycled || pb.node_type() == Node_Root) {
            const bool isTrash = pb.node_type() == Node_Recycled;
            node->setLocalId(isTrash ? TessaryDao::getTrashLocalId() : TessaryDao::getRootLocalId());
            node->setNodeType(isTrash ? Node_Recycled : Node_Root);
            node->setFileType(isTrash ? File_Recycled : File_Root);
            (isTrash ? trashNodeId : rootNodeId) = nodeId;
            if (dao)
                dao->setInitParameters(isTrash ? g_trashNodeIdKey : g_rootNodeIdKey, nodeId);
            (isTrash ? trash : this)->indexNodeId(node);
            // The copies of this top folder (the picker's, the list pages')
            // name it as their new folders' parent.
            for (TessaryHandler* other : allPages()) {
                TessaryFolder* top = other->m_rootFolder;
                if (top && top != node && top->localId() == node->localId())
                    top->setNodeId(nodeId);
            }
        } else {
            if (!stored) {
                node->setLocalId(dao ? dao->getLocalId() : 0);
                node->setFileState(FileState_Normal);
            }
            // Pending changes keep it Updating until their own answer.
            if (pb.deleted() || node->pendingChanges() == 0) {
                node->setSyncState(SyncState_Finished);
                node->setDetailedState(DetailedState_Normal);
            }
            // A node kept where the user put it keeps the place an undo
            // takes it back to.
            if (!keepPlace) {
                node->setOldFullPath(node->fullPath());
                placeUnderParent(node, pb, rootNodeId, trashNodeId, placed, rows, awaited);
            }
        }

        if (!parsePbNode(node, pb) && !pb.deleted() && !node->readError().isEmpty())
            unreadable.append(node->localId());
        if (keepPlace) {
            node->setParentId(keptParentId);
            node->setRecycledTime(keptRecycledTime);
            // Where the server has it now, to return to should the local
            // change be refused; newer than what an answer to a request sent
            // before this list would say, older than a list sent later.
            if (!ledger || ledger->learned(node->localId(), TessaryNode::PendingPlace))
                node->setServerParentId(serverPlace(pb, trashNodeId));
        }
        node->saveToDB();
        // A change of the user's queued before this list or push goes out
        // with what it told, not over it.
        if (!pb.deleted() && (node->pendingChanges() & TessaryNode::PendingContent))
            refreshQueuedUpdates(node);

        if (pb.deleted()) {
            if (ledger && node != m_rootFolder && !(trash && node == trash->m_rootFolder))
                ledger->goneForGood({nodeId});
            removedIds.append(node->localId());
            if (node == m_rootFolder || (trash && node == trash->m_rootFolder))
                continue;
            if (stored && pb.node_type() == Node_Folder)
                removedFolderIds.append(node->localId());
            if (stored && !madeSet.contains(node)) {
                node->removeFromDB();
                if (recent)
                    recent->removeNodes({node}, false);
                if (starred)
                    starred->removeNodes({node}, false);
            }
            madeById.remove(nodeId);
            if (auto* folder = qobject_cast<TessaryFolder*>(node); folder && node->nodeType() == Node_Folder) {
                rescueMovedIn(folder);
                keepUnconfirmed(folder, namedDeleted, kept);
            }
            releaseNode(node);
            continue;
        }
        placed.insert(nodeId, node);
        if (m_manager && m_manager->createLedger()->awaitingAnswer(node->localId()))
            created.append(node->localId());

        // Into the tree or the trash, with the orphans that waited for it.
        QList<TessaryNode*> list;
        if (!keepPlace && pb.node_type() != Node_Root && pb.node_type() != Node_Recycled)
            list.append(node);
        // A node still waiting for its own parent has no path to hand down:
        // its orphans wait on, and come along when it is adopted.
        if (node->nodeType() != Node_File && !node->fullPath().isEmpty() && m_orphanNodes.contains(nodeId))
            updateFullPath(node, list);
        // Grows while placed folders bring what waited inside them.
        for (qsizetype i = 0; i < list.size(); ++i) {
            TessaryNode* m = list.at(i);
            if (m->fullPath().isEmpty())
                continue;
            const bool inTrash = m->fullPath().first() == TessaryDao::getTrashLocalId();
            if (inTrash ? placeInTrash(m) : placeInTree(m)) {
                if (m->nodeType() == Node_Folder)
                    adoptShownParents(list);
                continue;
            }
            // No folder shows the place: the node stays where it is shown,
            // and a node new to the drive is not kept.
            logRefusal(m->nodeId(), QStringLiteral("no folder shows its new place"));
            if (getNode(m->localId()) == m || (trash && trash->getNode(m->localId()) == m)) {
                keepShownPlace(m);
            } else if (fromRows.contains(m)) {
                // Its row waits on, as a row no page shows.
                parkRow(m);
                collectInside(m, outOfSight);
                parked = true;
                madeById.remove(m->nodeId());
                releaseNode(m);
            } else if (madeSet.contains(m)) {
                removedIds.append(m->localId());
                madeById.remove(m->nodeId());
                releaseNode(m);
            }
        }
    }

    // Nothing placed what deleted folders held and the list did not name:
    // the server is asked where it is.
    if (parkKept(kept, outOfSight))
        parked = true;
    if (waitWithParents(awaited, outOfSight))
        parked = true;
    if (parked && dao)
        dao->askWhereParked();
    saves.reset();
    if (!removedIds.isEmpty() && store) {
        // Queued behind the saves above (invoke orders it after them).
        dao->invoke(
            [store, removedIds, removedFolderIds] {
                QList<qint64> gone = removedIds;
                for (const storage::TessaryInfo& row : storedRowsBelow(*store, removedFolderIds))
                    gone.append(row.localId);
                store->removeWithIds(gone);
            },
            Qt::QueuedConnection);
    }

    // Nodes this merge made whose parent never came: stored rows (when the
    // store knew the parent) stay for a later merge, the objects go.
    // A node a page shows stays where it is shown.
    QList<TessaryNode*> strays;
    for (const QList<TessaryNode*>& waiting : std::as_const(m_orphanNodes)) {
        for (TessaryNode* orphan : waiting) {
            const bool shown = getNode(orphan->localId()) == orphan
                || (trash && trash->getNode(orphan->localId()) == orphan);
            if (madeSet.contains(orphan) && !shown)
                strays.append(orphan);
            else if (shown)
                logRefusal(orphan->nodeId(), QStringLiteral("no folder shows its new place"));
        }
    }
    m_orphanNodes.clear();
    if (!strays.isEmpty())
        releaseNodes(strays);
    // What waited for their create's answer goes, as the answer may never
    // come; after the merge, as its requests' answers may start another.
    if (!created.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, created] {
                for (qint64 id : created)
                    createLearned(id);
            },
            Qt::QueuedConnection);
    }
    emitNodeCountChangedLater();
    // Only what the pages still show.
    unreadable.removeIf([this, trash](qint64 id) { return !getNode(id) && !(trash && trash->getNode(id)); });
    if (!unreadable.isEmpty() && m_manager)
        emit m_manager->nodesUnreadable(unreadable);
}

void TessaryHandler::placeUnderParent(TessaryNode* node, const parlo::DriveNode& pb, const QString& rootNodeId,
                                      const QString& trashNodeId, const QMap<QString, TessaryNode*>& placed,
                                      const QHash<QString, storage::TessaryInfo>& rows,
                                      QHash<QString, qint64>& awaited)
{
    const QString parentId = serverId(pb.parent_id());
    const qint64 trashId = TessaryDao::getTrashLocalId();
    qint64 parentLocalId = 0;
    QList<qint64> parentPath;
    if (!parentId.isEmpty() && parentId == rootNodeId) {
        parentLocalId = TessaryDao::getRootLocalId();
        parentPath = {parentLocalId};
    } else if (!parentId.isEmpty() && parentId == trashNodeId) {
        parentLocalId = trashId;
        parentPath = {trashId};
    } else {
        // A folder shown in my drive or in the trash. A parent that is only
        // a stored row, waits for its own parent or is out of the tree (kept
        // out of a folder the server deleted) gives no place yet.
        TessaryNode* parent = placed.value(parentId, nullptr);
        if (!parent)
            parent = nodeByServerId(parentId);
        if (qobject_cast<TessaryFolder*>(parent) && parent->nodeType() != Node_File) {
            if (folderShown(parent)) {
                parentLocalId = parent->localId();
                parentPath = parent->fullPath();
            } else {
                awaited.insert(parentId, parent->localId());
            }
        } else if (const auto row = rows.constFind(parentId); !parent && row != rows.constEnd()) {
            awaited.insert(parentId, row->localId);
        }
    }
    if (parentLocalId == 0 || parentPath.isEmpty()) {
        // Waits where it is, local parent and path unchanged.
        m_orphanNodes[parentId].append(node);
        return;
    }
    // Trashed by the server: at the trash's top, wherever its parent is.
    if (pb.recycled_time() != 0 && parentPath.first() != trashId) {
        parentLocalId = trashId;
        parentPath = {trashId};
    }
    if (parentPath.first() == trashId)
        deselect(node);
    node->setLocalPid(parentLocalId);
    node->setFullPath(parentPath + QList<qint64>{node->localId()});
}

bool TessaryHandler::placeInTree(TessaryNode* m)
{
    if (!getFolder(m->fullPath()))
        return false;
    const qint64 id = m->localId();
    TessaryHandler* trash = page(Page_Trash);
    if (trash && trash != this && trash->getNode(id) == m)
        trash->leavePage(m);
    const bool arrives = getNode(id) != m || m->fullPath() != m->oldFullPath();
    if (!showAtPath(m))
        return false;
    if (TessaryHandler* starred = page(Page_Starred)) {
        // Starred on another device, or no longer.
        if (m->starred())
            starred->appendNodes({m});
        else
            starred->removeNodes({m}, false);
    }
    // Out of the trash with it, what lies inside (the starred among it
    // listed again).
    shareTrashState(m);
    if (arrives)
        appendToRecentHandler(m);
    if (m->nodeType() == Node_Folder)
        syncPickerCopy(qobject_cast<TessaryFolder*>(m));
    return true;
}

bool TessaryHandler::placeInTrash(TessaryNode* m)
{
    TessaryHandler* trash = page(Page_Trash);
    if (!trash || trash == this || !trash->getFolder(m->fullPath()))
        return false;
    if (getNode(m->localId()) == m)
        leavePage(m);
    if (!trash->showAtPath(m))
        return false;
    // Inside a trashed folder: in the trash since that folder is (the
    // server gives only the folder its time).
    TessaryFolder* holder = trash->getFolder(m->fullPath());
    if (m->recycledTime() == 0 && holder && holder != trash->m_rootFolder && holder->recycledTime() != 0) {
        m->setRecycledTime(holder->recycledTime());
        m->saveToDB();
    }
    shareTrashState(m);
    if (TessaryHandler* starred = page(Page_Starred))
        starred->removeNodes({m}, false);
    if (TessaryHandler* recent = page(Page_Recent))
        recent->removeNodes({m}, false);
    TessaryHandler* picker = page(Page_SelectPath);
    if (picker && m->nodeType() == Node_Folder) {
        TessaryNode* copy = picker->heldNode(m->localId(), m->oldFullPath());
        if (copy && copy != m)
            picker->releaseNode(copy);
    }
    return true;
}

bool TessaryHandler::showAtPath(TessaryNode* m)
{
    TessaryFolder* folder = getFolder(m->fullPath());
    if (!folder || folder == m)
        return false;
    const qint64 id = m->localId();
    const TessaryNode* present = folder->getNode(id);
    if (present == m)
        return true;
    if (present && present != folder)
        return false;
    TessaryFolder* current = m_model->getCurrentFolder();
    if (getNode(id) != m) {
        appendNodes({m});
        holdDescendants(m, true);
    } else {
        // A move within the page: out of the old folder without destroying.
        for (TessaryFolder* old : {current, getFolder(m->oldFullPath()), pathHolder(m->oldFullPath())}) {
            if (!old || old == m || old->getNode(id) != m)
                continue;
            if (old == current)
                m_model->removeNode(id, false);
            else
                old->removeNode(id, false);
            break;
        }
        if (folder == current)
            m_model->appendNode(m);
        else
            folder->appendNodes({m}, true);
    }
    if (auto* moved = qobject_cast<TessaryFolder*>(m))
        refreshDescendantPaths(moved);
    return true;
}

void TessaryHandler::shareTrashState(TessaryNode* node)
{
    auto* folder = qobject_cast<TessaryFolder*>(node);
    if (!folder || node->nodeType() != Node_Folder)
        return;
    const qint64 recycled = node->recycledTime();
    TessaryHandler* starred = page(Page_Starred);
    TessaryHandler* recent = page(Page_Recent);
    for (TessaryNode* child : folder->getNodes()) {
        // The picker's '..' row points back up the tree.
        if (child->localId() == folder->localParentId())
            continue;
        if (child->recycledTime() != recycled) {
            child->setRecycledTime(recycled);
            child->saveToDB();
        }
        if (recycled != 0) {
            if (starred)
                starred->removeNodes({child}, false);
            if (recent)
                recent->removeNodes({child}, false);
        } else if (starred && child->starred()) {
            starred->appendNodes({child});
        }
        shareTrashState(child);
    }
}

void TessaryHandler::rescueMovedIn(TessaryFolder* folder)
{
    // The server ids of the folder and everything inside it: all gone on
    // the server (its delete names each).
    QSet<QString> gone;
    QList<TessaryNode*> inside;
    std::function<void(TessaryFolder*)> walk = [&](TessaryFolder* holder) {
        gone.insert(holder->nodeId());
        for (TessaryNode* child : holder->getNodes()) {
            // The picker's '..' row points back up the tree.
            if (child->localId() == holder->localParentId())
                continue;
            inside.append(child);
            if (auto* sub = qobject_cast<TessaryFolder*>(child); sub && child->nodeType() == Node_Folder)
                walk(sub);
        }
    };
    walk(folder);
    // Outermost first: what a rescued folder holds goes along with it.
    for (TessaryNode* node : std::as_const(inside)) {
        const QString home = node->serverParentId();
        if (!(node->pendingChanges() & TessaryNode::PendingPlace) || home.isEmpty() || gone.contains(home))
            continue;
        // The move into the folder can no longer be made: the node stays
        // where the server has it.
        dropChanges(node, TessaryNode::PendingTrash);
        settleAtServerPlace(node, home);
    }
}

void TessaryHandler::leavePage(TessaryNode* m)
{
    // Showing a folder inside the node: back to where the node was, while
    // the paths inside it still name this page's folders.
    TessaryFolder* current = m_model->getCurrentFolder();
    if (current && current != m && current->fullPath().contains(m->localId())) {
        TessaryFolder* back = getFolder(m->oldFullPath());
        showFolder(back && back != m ? back : m_rootFolder);
    }
    removeNodes({m}, false);
    holdDescendants(m, false);
}

void TessaryHandler::keepShownPlace(TessaryNode* m)
{
    const QList<qint64> shown = m->oldFullPath();
    if (shown.size() < 2)
        return;
    m->setFullPath(shown);
    m->setLocalPid(shown.at(shown.size() - 2));
    m->saveToDB();
}

void TessaryHandler::syncPickerCopy(TessaryFolder* folder)
{
    TessaryHandler* picker = page(Page_SelectPath);
    if (!picker || !folder || picker == this)
        return;
    const qint64 id = folder->localId();
    TessaryNode* copy = picker->heldNode(id, folder->oldFullPath());
    if (!copy)
        copy = picker->heldNode(id, folder->fullPath());
    if (copy == folder)
        return;
    if (copy && copy->fullPath() != folder->fullPath()) {
        // Moved: the copy goes with its sub-folders' copies, a fresh one
        // takes the new place.
        picker->releaseNode(copy);
        copy = nullptr;
    }
    if (copy) {
        *copy = *folder;
        return;
    }
    TessaryFolder* parent = getFolder(folder->fullPath());
    if (parent && folder->parentId() == parent->nodeId() && picker->getFolder(folder->fullPath()))
        picker->appendNodes({folder->createReplica()});
}

void TessaryHandler::forgetOrphan(TessaryNode* node)
{
    for (auto it = m_orphanNodes.begin(); it != m_orphanNodes.end();) {
        it->removeAll(node);
        it = it->isEmpty() ? m_orphanNodes.erase(it) : std::next(it);
    }
}

void TessaryHandler::updateFullPath(TessaryNode* parent, QList<TessaryNode*>& list)
{
    const QList<TessaryNode*> waiting = m_orphanNodes.take(parent->nodeId());
    for (TessaryNode* node : waiting) {
        if (liesInside(parent, node->localId())) {
            logRefusal(node->nodeId(), QStringLiteral("its parent lies inside it"));
            // Still waiting: a node this merge made is released at its end.
            m_orphanNodes[parent->nodeId()].append(node);
            continue;
        }
        node->setLocalPid(parent->localId());
        node->setFullPath(parent->fullPath() + QList<qint64>{node->localId()});
        node->saveToDB();
        list.append(node);
        if (node->nodeType() != Node_File && m_orphanNodes.contains(node->nodeId()))
            updateFullPath(node, list);
    }
}

bool TessaryHandler::parsePbNode(TessaryNode* node, const parlo::DriveNode& pbNode)
{
    if (!node)
        return false;
    node->updateofPbInfo(pbNode);
    if (pbNode.node_type() != Node_Folder && pbNode.node_type() != Node_File)
        return true;
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    QByteArray plain;
    const QByteArray cipher = QByteArray::fromStdString(pbNode.content());
    // A node that does not decrypt keeps its name, star and file records,
    // and says why it shows no more than that.
    if (!account || !account->decrypt(plain, cipher, node->nodeId(), g_nodeKeyType)) {
        node->setReadError(account && !account->containsSecureKey(node->nodeId(), g_nodeKeyType)
                               ? QStringLiteral("its key is missing")
                               : QStringLiteral("its content does not open with its key"));
        return false;
    }
    // What a list tells of a name or star the user changed: the newest the
    // drive has heard, unless a list sent later told it already.
    TessaryChangeLedger* ledger = m_manager ? m_manager->changeLedger() : nullptr;
    const bool newest = !(node->pendingChanges() & TessaryNode::PendingContent) || !ledger
        || ledger->learned(node->localId(), TessaryNode::PendingContent);
    const bool read = pbNode.node_type() == Node_Folder
        ? applyContent<parlo::DriveFolder>(node, plain, &TessaryNode::updateOfFolderInfo, newest)
        : applyContent<parlo::DriveFile>(node, plain, &TessaryNode::updateOfFileInfo, newest);
    node->setReadError(read ? QString() : QStringLiteral("its content is damaged"));
    return read;
}

void TessaryHandler::deselect(TessaryNode* node)
{
    deselectNode(node);
    // Whichever page selected it.
    for (TessaryHandler* other : allPages()) {
        if (other->m_selectedIds.removeAll(node->localId()) > 0)
            emit other->selectCountChanged();
    }
}
