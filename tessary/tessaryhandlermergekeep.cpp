// What a delete for good from the server leaves of the drive's own belief.
//
// The server names what it deleted: the folder and everything it held. What
// the drive still has inside the folder and the server did not name is not
// known to be gone: another device may have moved it out first, its push
// lost. So it leaves the folder before the folder goes; when a later entry
// of the same list places it, it is shown there. Otherwise its stored rows
// wait under the temporary row (local id 3, outside every page) until a list
// tells where the server has it: the node is then built from its row, with
// everything its rows hold. A node a list or push puts into a folder held out
// of sight goes with that folder: its row waits under the folder's, and it
// is shown where the server has it once the folder is placed, never at a
// place the server no longer has.
#include "tessaryhandler.h"

#include "tessarydao.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessarystorage.h"
#include "trackednew.h"

#include <QSet>

#include <functional>

using namespace TessaryDefine;

QList<storage::TessaryInfo> TessaryHandler::storedRowsBelow(storage::TessaryStorage& store,
                                                            const QList<qint64>& folders)
{
    static const QList<qint64> types{Node_Root, Node_Folder, Node_File, Node_Recycled};
    QList<storage::TessaryInfo> found;
    QSet<qint64> seen(folders.cbegin(), folders.cend());
    QList<qint64> queue = folders;
    while (!queue.isEmpty()) {
        const qint64 parent = queue.takeFirst();
        storage::TessaryResultInfo paging;
        for (;;) {
            const QList<storage::TessaryInfo> rows = store.infosWithParentIdAfter(parent, types, paging);
            for (const storage::TessaryInfo& row : rows) {
                if (seen.contains(row.localId))
                    continue;
                seen.insert(row.localId);
                found.append(row);
                queue.append(row.localId);
            }
            if (rows.size() < paging.limit)
                break;
            paging.moveCursorTo(rows.last());
        }
    }
    return found;
}

void TessaryHandler::buildStoredContents(TessaryFolder* folder, const QList<storage::TessaryInfo>& rows,
                                         const QHash<QString, TessaryNode*>& skip)
{
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    QHash<qint64, TessaryFolder*> built{{folder->localId(), folder}};
    // Rows come breadth first: a parent before what it holds.
    for (const storage::TessaryInfo& row : rows) {
        TessaryFolder* parent = built.value(row.localParentId, nullptr);
        // Deleted for good here, or shown by a page already (with what it
        // holds).
        if (!parent || TessaryDao::isDeletedOfDbInfo(row) || findNode(row.localId)
            || (!row.nodeId.isEmpty() && skip.contains(row.nodeId)))
            continue;
        TessaryNode* node = nullptr;
        if (row.nodeType == Node_File) {
            node = newFileNode(row);
        } else if (row.nodeType == Node_Folder) {
            auto* inner = CORBEL_NEW(TessaryFolder, account, row);
            built.insert(row.localId, inner);
            node = inner;
        } else {
            continue;
        }
        node->setFullPath(parent->fullPath() + QList<qint64>{row.localId});
        parent->appendNodes({node}, false);
    }
}

void TessaryHandler::keepUnconfirmed(TessaryFolder* folder, const QSet<QString>& namedDeleted,
                                     QList<TessaryNode*>& kept)
{
    TessaryHandler* trash = page(Page_Trash);
    const QList<TessaryNode*> children = folder->getNodes();
    for (TessaryNode* child : children) {
        // The picker's '..' row points back up the tree.
        if (child->localId() == folder->localParentId())
            continue;
        auto* inner = qobject_cast<TessaryFolder*>(child);
        const bool onServer = !child->nodeId().isEmpty() && !namedDeleted.contains(child->nodeId())
            && !createPending(child->localId()) && child->detailedState() != DetailedState_Creating
            && child->detailedState() != DetailedState_Creat_Fail
            && child->detailedState() != DetailedState_Uploading
            && child->detailedState() != DetailedState_Upload_Fail
            && child->detailedState() != DetailedState_Duplicate;
        if (!onServer) {
            // Gone with the folder; what it holds may still be elsewhere.
            if (inner && child->nodeType() == Node_Folder)
                keepUnconfirmed(inner, namedDeleted, kept);
            continue;
        }
        // Out of the folder (and the list that shows it), still on the
        // pages' lists until it is placed or parked.
        bool shown = false;
        for (TessaryHandler* holder : {this, trash}) {
            if (holder && holder->m_model->getCurrentFolder() == folder) {
                holder->m_model->removeNode(child->localId(), false);
                shown = true;
                break;
            }
        }
        if (!shown)
            folder->removeNode(child->localId(), false);
        kept.append(child);
    }
}

void TessaryHandler::parkRow(TessaryNode* node)
{
    // The rows it holds follow it in the store.
    node->setLocalPid(TessaryDao::getTemporaryLocalId());
    node->setFullPath({TessaryDao::getTemporaryLocalId(), node->localId()});
    node->saveToDB();
}

bool TessaryHandler::parkKept(const QList<TessaryNode*>& kept, QSet<qint64>& outOfSight)
{
    TessaryHandler* trash = page(Page_Trash);
    QList<TessaryNode*> parked;
    for (TessaryNode* node : kept) {
        const qint64 id = node->localId();
        bool held = false;
        bool placed = false;
        for (TessaryHandler* holder : {this, trash}) {
            if (!holder || holder->getNode(id) != node)
                continue;
            held = true;
            TessaryFolder* folder = holder->getFolder(node->fullPath());
            placed = placed || (folder && folder != node && folder->getNode(id) == node);
        }
        // Deleted by a later entry, or placed by one.
        if (!held || placed)
            continue;
        parkRow(node);
        parked.append(node);
        collectInside(node, outOfSight);
    }
    if (parked.isEmpty())
        return false;
    releaseNodes(parked);
    return true;
}

void TessaryHandler::collectInside(TessaryNode* node, QSet<qint64>& ids)
{
    ids.insert(node->localId());
    auto* folder = qobject_cast<TessaryFolder*>(node);
    if (!folder || node->nodeType() != Node_Folder)
        return;
    for (TessaryNode* child : folder->getNodes()) {
        // The picker's '..' row points back up the tree.
        if (child->localId() != folder->localParentId())
            collectInside(child, ids);
    }
}

bool TessaryHandler::showsNode(TessaryNode* node)
{
    if (!m_rootFolder || !node)
        return false;
    if (node == m_rootFolder)
        return true;
    const QList<qint64> path = node->fullPath();
    if (path.size() < 2 || path.first() != m_rootFolder->localId() || path.last() != node->localId())
        return false;
    TessaryFolder* folder = m_rootFolder;
    for (qsizetype i = 1; i < path.size(); ++i) {
        TessaryNode* next = folder->getNode(path.at(i));
        if (!next || next == folder)
            return false;
        if (i == path.size() - 1)
            return next == node;
        folder = qobject_cast<TessaryFolder*>(next);
        if (!folder)
            return false;
    }
    return false;
}

bool TessaryHandler::folderShown(TessaryNode* folder)
{
    TessaryHandler* trash = page(Page_Trash);
    return showsNode(folder) || (trash && trash != this && trash->showsNode(folder));
}

void TessaryHandler::adoptShownParents(QList<TessaryNode*>& list)
{
    if (m_orphanNodes.isEmpty())
        return;
    const QStringList parents = m_orphanNodes.keys();
    for (const QString& parentId : parents) {
        TessaryNode* parent = nodeByServerId(parentId);
        if (parent && parent->nodeType() == Node_Folder && m_orphanNodes.contains(parentId) && folderShown(parent))
            updateFullPath(parent, list);
    }
}

bool TessaryHandler::waitWithParents(const QHash<QString, qint64>& awaited, QSet<qint64>& outOfSight)
{
    if (outOfSight.isEmpty())
        return false;
    TessaryHandler* trash = page(Page_Trash);
    QList<TessaryNode*> leaving;
    QSet<TessaryNode*> waiting;
    // A node that goes makes its own orphans wait with it in turn.
    for (bool more = true; more;) {
        more = false;
        for (auto it = m_orphanNodes.cbegin(); it != m_orphanNodes.cend(); ++it) {
            const qint64 parentLocalId = awaited.value(it.key(), 0);
            if (parentLocalId == 0 || !outOfSight.contains(parentLocalId))
                continue;
            for (TessaryNode* node : it.value()) {
                if (waiting.contains(node))
                    continue;
                waiting.insert(node);
                more = true;
                node->setLocalPid(parentLocalId);
                node->saveToDB();
                collectInside(node, outOfSight);
                // Shown where the server no longer has it: it leaves.
                if (getNode(node->localId()) == node || (trash && trash->getNode(node->localId()) == node))
                    leaving.append(node);
            }
        }
    }
    if (!leaving.isEmpty())
        releaseNodes(leaving);
    return !waiting.isEmpty();
}
