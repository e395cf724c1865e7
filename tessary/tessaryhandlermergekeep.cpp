// What a delete for good from the server leaves of the drive's own belief.
//
// The server names what it deleted: the folder and everything it held. What
// the drive still has inside the folder and the server did not name is not
// known to be gone: another device may have moved it out first, its push
// lost. So it leaves the folder before the folder goes; when a later entry
// of the same list places it, it is shown there. Otherwise its stored rows
// wait under the temporary row (local id 3, outside every page) until a list
// tells where the server has it: the node is then built from its row, with
// everything its rows hold.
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

void TessaryHandler::buildStoredContents(TessaryFolder* folder, const QList<storage::TessaryInfo>& rows)
{
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    QHash<qint64, TessaryFolder*> built{{folder->localId(), folder}};
    // Rows come breadth first: a parent before what it holds.
    for (const storage::TessaryInfo& row : rows) {
        TessaryFolder* parent = built.value(row.localParentId, nullptr);
        // Deleted for good here, or shown by a page already (with what it
        // holds).
        if (!parent || TessaryDao::isDeletedOfDbInfo(row) || findNode(row.localId))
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

bool TessaryHandler::parkKept(const QList<TessaryNode*>& kept)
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
    }
    if (parked.isEmpty())
        return false;
    releaseNodes(parked);
    return true;
}
