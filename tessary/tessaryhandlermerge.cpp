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
bool applyContent(TessaryNode* node, const QByteArray& plain, void (TessaryNode::*apply)(const Message&))
{
    Message message;
    if (!message.ParseFromArray(plain.constData(), int(plain.size())))
        return false;
    // A name or star the user changed and the server has not confirmed
    // yet stays; the rest is the server's.
    const qint64 pending = node->pendingChanges();
    if (pending & TessaryNode::PendingContent) {
        if (pending & TessaryNode::PendingName)
            message.set_name(node->name().toStdString());
        if (pending & TessaryNode::PendingStar)
            message.set_starred(node->starred());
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
    TessaryHandler* picker = page(Page_SelectPath);

    m_orphanNodes.clear();
    QString rootNodeId = dao ? dao->getInitParameters(g_rootNodeIdKey) : QString();
    QString trashNodeId = dao ? dao->getInitParameters(g_trashNodeIdKey) : QString();

    // Every row this list needs that no page holds in memory, read in one
    // trip to the store thread: a list of 500 nodes must not stop the GUI
    // thread 1000 times. The in-memory lookup comes first, so a node saved
    // a moment ago (its row not written yet) keeps its one object.
    QSet<QString> listed;
    QStringList wanted;
    for (const parlo::DriveNode& pb : nodes) {
        const QString id = serverId(pb.node_id());
        listed.insert(id);
        if (!nodeByServerId(id))
            wanted.append(id);
    }
    for (const parlo::DriveNode& pb : nodes) {
        const QString parent = serverId(pb.parent_id());
        if (!parent.isEmpty() && parent != rootNodeId && parent != trashNodeId && !nodeByServerId(parent))
            wanted.append(parent);
    }
    QHash<QString, storage::TessaryInfo> rows;
    if (store && !wanted.isEmpty()) {
        wanted.removeDuplicates();
        dao->invoke(
            [&rows, &wanted, store] {
                for (const QString& id : std::as_const(wanted)) {
                    if (id.isEmpty())
                        continue;
                    storage::TessaryInfo row = store->infoWithNodeId(id);
                    if (row.localId != 0)
                        rows.insert(id, row);
                }
            },
            Qt::BlockingQueuedConnection);
    }

    QMap<QString, TessaryNode*> placed;
    QList<qint64> removedIds;
    QList<TessaryNode*> made;
    QSet<TessaryNode*> madeSet;
    // The list's saves (nodes and folder counts) are written together.
    std::optional<TessaryNode::SaveBatch> saves(std::in_place, account);
    for (const parlo::DriveNode& pb : nodes) {
        const QString nodeId = serverId(pb.node_id());
        if (nodeId.isEmpty())
            continue;

        // The object: the one a page holds, else one built from the stored
        // row, else a new one.
        TessaryNode* node = nodeByServerId(nodeId);
        if (const QString reason = mergeRefusal(pb, node, rows, placed, rootNodeId, trashNodeId); !reason.isEmpty()) {
            logRefusal(nodeId, reason);
            continue;
        }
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
                node = CORBEL_NEW(TessaryFolder, account, info);
                node->setFileType(File_Folder);
            }
            made.append(node);
            madeSet.insert(node);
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
            node->setOldFullPath(node->fullPath());
            if (!keepPlace)
                placeUnderParent(node, serverId(pb.parent_id()), rootNodeId, trashNodeId, placed, rows);
        }

        parsePbNode(node, pb);
        if (keepPlace) {
            node->setParentId(keptParentId);
            node->setRecycledTime(keptRecycledTime);
            // Where the server has it now, to return to should the local
            // change be refused.
            node->setServerParentId(serverPlace(pb, trashNodeId));
        }
        node->saveToDB();
        // A change of the user's queued before this list or push goes out
        // with what it told, not over it.
        if (!pb.deleted() && (node->pendingChanges() & TessaryNode::PendingContent))
            refreshQueuedUpdates(node);

        if (pb.deleted()) {
            removedIds.append(node->localId());
            if (node == m_rootFolder || (trash && node == trash->m_rootFolder))
                continue;
            if (stored && !madeSet.contains(node)) {
                node->removeFromDB();
                if (recent)
                    recent->removeNodes({node}, false);
                if (starred)
                    starred->removeNodes({node}, false);
            }
            releaseNode(node);
            continue;
        }
        placed.insert(nodeId, node);

        // Into the trash.
        if (!keepPlace && pb.node_type() != Node_Recycled
            && (node->localParentId() == TessaryDao::getTrashLocalId() || node->recycledTime() != 0)) {
            if (trash)
                trash->appendNodes({node});
            if (starred)
                starred->removeNodes({node}, false);
            if (recent)
                recent->removeNodes({node}, false);
            if (picker && node->nodeType() == Node_Folder) {
                TessaryNode* copy = picker->heldNode(node->localId(), node->oldFullPath());
                if (copy && copy != node)
                    picker->releaseNode(copy);
            }
            removeNodes({node}, false);
            continue;
        }

        // Into the tree, with the orphans that waited for it.
        QList<TessaryNode*> list;
        if (!keepPlace && pb.node_type() != Node_Root && pb.node_type() != Node_Recycled)
            list.append(node);
        // A node still waiting for its own parent has no path to hand down:
        // its orphans wait on, and come along when it is adopted.
        if (node->nodeType() != Node_File && !node->fullPath().isEmpty() && m_orphanNodes.contains(nodeId))
            updateFullPath(node, list);
        for (TessaryNode* m : std::as_const(list))
            placeInTree(m);
    }

    saves.reset();
    if (!removedIds.isEmpty() && store) {
        // Queued behind the saves above (invoke orders it after them).
        dao->invoke([store, removedIds] { store->removeWithIds(removedIds); }, Qt::QueuedConnection);
    }

    // Nodes this merge made whose parent never came: stored rows (when the
    // store knew the parent) stay for a later merge, the objects go.
    QList<TessaryNode*> strays;
    for (const QList<TessaryNode*>& waiting : std::as_const(m_orphanNodes)) {
        for (TessaryNode* orphan : waiting) {
            if (madeSet.contains(orphan) && getNode(orphan->localId()) != orphan
                && !(trash && trash->getNode(orphan->localId()) == orphan))
                strays.append(orphan);
        }
    }
    m_orphanNodes.clear();
    if (!strays.isEmpty())
        releaseNodes(strays);
    emitNodeCountChangedLater();
}

void TessaryHandler::placeUnderParent(TessaryNode* node, const QString& parentId, const QString& rootNodeId,
                                      const QString& trashNodeId, const QMap<QString, TessaryNode*>& placed,
                                      const QHash<QString, storage::TessaryInfo>& rows)
{
    const qint64 localId = node->localId();
    QList<qint64> path;
    if (!parentId.isEmpty() && parentId == rootNodeId) {
        node->setLocalPid(TessaryDao::getRootLocalId());
        path = {TessaryDao::getRootLocalId(), localId};
    } else if (!parentId.isEmpty() && parentId == trashNodeId) {
        deselect(node);
        node->setLocalPid(TessaryDao::getTrashLocalId());
        path = {TessaryDao::getTrashLocalId(), localId};
    } else if (TessaryNode* parent = placed.value(parentId, nullptr)) {
        if (parent->nodeType() != Node_File) {
            node->setLocalPid(parent->localId());
            if (!parent->fullPath().isEmpty())
                path = parent->fullPath() + QList<qint64>{localId};
        }
    } else {
        qint64 parentLocalId = 0;
        if (TessaryNode* held = nodeByServerId(parentId))
            parentLocalId = held->localId();
        else if (const auto row = rows.constFind(parentId); row != rows.constEnd())
            parentLocalId = row->localId;
        if (parentLocalId != 0) {
            node->setLocalPid(parentLocalId);
            if (auto* folder = qobject_cast<TessaryFolder*>(getNode(parentLocalId)))
                path = folder->fullPath() + QList<qint64>{localId};
            else if (TessaryFolder* folder = node->fullPath().isEmpty() ? nullptr : getFolder(node->fullPath()))
                path = folder->fullPath() + QList<qint64>{localId};
        }
    }
    if (path.isEmpty())
        m_orphanNodes[parentId].append(node);
    node->setFullPath(path);
}

void TessaryHandler::placeInTree(TessaryNode* m)
{
    TessaryFolder* folder = getFolder(m->fullPath());
    if (!folder)
        return;
    const qint64 id = m->localId();
    TessaryHandler* picker = page(Page_SelectPath);
    const TessaryNode* present = folder->getNode(id);
    if (!present || present == folder) {
        if (getNode(id) != m) {
            appendNodes({m});
            appendToRecentHandler(m);
        } else if (m->fullPath() != m->oldFullPath()) {
            // A move: out of the old folder without destroying, into the new.
            TessaryFolder* current = m_model->getCurrentFolder();
            TessaryFolder* old = getFolder(m->oldFullPath());
            if (old && old == current)
                m_model->removeNode(id, false);
            else if (old)
                old->removeNode(id, false);
            if (folder == current)
                m_model->appendNode(m);
            else
                folder->appendNodes({m}, true);
            if (auto* moved = qobject_cast<TessaryFolder*>(m))
                refreshDescendantPaths(moved);
            appendToRecentHandler(m);
        }
    }
    if (picker && m->nodeType() == Node_Folder)
        syncPickerCopy(qobject_cast<TessaryFolder*>(m));
    if (TessaryHandler* starred = page(Page_Starred)) {
        // Starred on another device, or no longer.
        if (m->starred())
            starred->appendNodes({m});
        else
            starred->removeNodes({m}, false);
    }
    if (TessaryHandler* trash = page(Page_Trash))
        trash->removeNodes({m}, false);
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
    // A node that does not decrypt keeps its name, star and file records.
    if (!account || !account->decrypt(plain, cipher, node->nodeId(), g_nodeKeyType))
        return false;
    if (pbNode.node_type() == Node_Folder)
        return applyContent<parlo::DriveFolder>(node, plain, &TessaryNode::updateOfFolderInfo);
    return applyContent<parlo::DriveFile>(node, plain, &TessaryNode::updateOfFileInfo);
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
