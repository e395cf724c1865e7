/*
 * Keeps a folder's children in three records that change together: a list in display order, a hash
 * from local id to node, and the ids whose server work is pending. Adding and removing update
 * these records and then pass through one step that brings the stored size in line with the list.
 * Sorting reorders the list alone, so the hash stays valid. Copying walks down the tree and
 * rebuilds it from folders only, leaving files out. Callers keep charge of the nodes' lifetime and
 * say at removal whether a node is deleted.
 */
#include "tessaryfolder.h"

#include "tessarydefine.h"
#include "trackednew.h"

#include <algorithm>

using namespace TessaryDefine;

namespace {

using Comparator = bool (*)(const TessaryNode*, const TessaryNode*);

// Any sort type other than size and name falls back to update time. Descending order has
// comparators of its own: negating an ascending one would return true for equal nodes, which
// std::sort does not allow.
Comparator comparatorFor(int sortType, bool ascending)
{
    switch (sortType) {
    case Sort_Size:
        return ascending ? &TessaryNode::sortSizeLess : &TessaryNode::sortSizeGreater;
    case Sort_Name:
        return ascending ? &TessaryNode::sortNameLess : &TessaryNode::sortNameGreater;
    default:
        return ascending ? &TessaryNode::sortUpdateTimeLess : &TessaryNode::sortUpdateTimeGreater;
    }
}

bool isFolder(const TessaryNode* node)
{
    return node->nodeType() == Node_Folder;
}

} // namespace

TessaryFolder::TessaryFolder(AccountBase* account)
    : TessaryNode(account)
{
}

TessaryFolder::TessaryFolder(AccountBase* account, const storage::TessaryInfo& info)
    : TessaryNode(account, info)
{
}

TessaryFolder::~TessaryFolder() = default;

int TessaryFolder::getIndexByLocalId(qint64 localId) const
{
    // The pointers are compared, not the nodes read: a large folder's
    // children are all over memory.
    const TessaryNode* node = m_childrenById.value(localId, nullptr);
    // The hash lookup comes first, so an unknown id gives -1 without a scan of the list.
    return node ? int(m_children.indexOf(node)) : -1;
}

TessaryNode* TessaryFolder::getNode(qint64 localId)
{
    if (localId == this->localId())
        return this;
    return m_childrenById.value(localId, nullptr);
}

TessaryNode* TessaryFolder::getNodebyIndex(int index) const
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

void TessaryFolder::trackUploading(TessaryNode* node)
{
    // This only adds marks. They go when the node is removed, the folder is cleared or
    // setChildSyncing is called with false.
    if (node->detailedState() == DetailedState_Uploading && !m_syncingChildren.contains(node->localId())) {
        m_syncingChildren.append(node->localId());
        emit childsIsSyncingChanged();
    }
}

void TessaryFolder::syncSize(bool save)
{
    // With a matching count nothing is set or written, even when save is true.
    if (size() == m_children.size())
        return;
    setSize(m_children.size());
    if (save)
        saveToDB();
}

void TessaryFolder::appendNodes(const QList<TessaryNode*>& nodes, bool save)
{
    for (TessaryNode* node : nodes) {
        // The hash grows inside the loop, so a second node with the same id in one call is skipped
        // too. A skipped node is not deleted and stays with the caller.
        if (!node || m_childrenById.contains(node->localId()))
            continue;
        // The folder picker lists a folder's parent as its first row.
        if (node->localId() == localParentId())
            m_children.prepend(node);
        else
            m_children.append(node);
        m_childrenById.insert(node->localId(), node);
        trackUploading(node);
    }
    syncSize(save);
}

void TessaryFolder::appendNode(int index, TessaryNode* node, bool save)
{
    if (!node || m_childrenById.contains(node->localId()))
        return;
    // The index is clamped: with three children, -2 inserts at 0 and 9 inserts at 3, the end.
    m_children.insert(qBound(0, index, int(m_children.size())), node);
    m_childrenById.insert(node->localId(), node);
    trackUploading(node);
    syncSize(save);
}

void TessaryFolder::updateInfo(bool save)
{
    syncSize(save);
}

void TessaryFolder::removeNode(int index, bool destroy)
{
    if (index >= 0 && index < m_children.size()) {
        TessaryNode* node = m_children.takeAt(index);
        // The id is read from the node here and below, so the delete has to come last.
        if (m_syncingChildren.removeAll(node->localId()) > 0)
            emit childsIsSyncingChanged();
        m_childrenById.remove(node->localId());
        if (destroy)
            delete node;
    }
    syncSize(true);
}

void TessaryFolder::removeNode(qint64 localId, bool destroy)
{
    // The int result selects the index overload; a qint64 argument would call this method again
    // without end. An unknown id arrives there as -1 and removes nothing.
    removeNode(getIndexByLocalId(localId), destroy);
}

void TessaryFolder::clearAll(bool destroy)
{
    if (m_children.isEmpty())
        return;
    // The copy lets the members be emptied before the signal and the deletes, so a slot asking for
    // children finds none rather than nodes about to be destroyed.
    const QList<TessaryNode*> former = m_children;
    m_children.clear();
    m_syncingChildren.clear();
    m_childrenById.clear();
    emit childsIsSyncingChanged();
    if (destroy)
        qDeleteAll(former);
    syncSize(true);
}

void TessaryFolder::setChildSyncing(const QList<qint64>& localIds, bool syncing)
{
    if (localIds.isEmpty())
        return;
    // Ids are not checked against the children. Each is held at most once, which is why removeOne
    // is enough to clear a mark.
    for (qint64 id : localIds) {
        if (syncing && !m_syncingChildren.contains(id))
            m_syncingChildren.append(id);
        else if (!syncing)
            m_syncingChildren.removeOne(id);
    }
    emit childsIsSyncingChanged();
}

void TessaryFolder::sortNode(int sortType, bool ascending, bool subFolders)
{
    const Comparator less = comparatorFor(sortType, ascending);
    // The parent row of the folder picker is sorted with the folders but
    // never descended into, so the recursion cannot come back here.
    auto sortInside = [&](TessaryNode* node) {
        auto* folder = qobject_cast<TessaryFolder*>(node);
        // The nested call leaves subFolders at its default of true, so sorting goes all the way
        // down or stays on this level.
        if (subFolders && folder && folder->localId() != localParentId())
            folder->sortNode(sortType, ascending);
    };
    if (m_needsFullSort) {
        QList<TessaryNode*> folders;
        QList<TessaryNode*> others;
        for (TessaryNode* node : std::as_const(m_children)) {
            if (isFolder(node)) {
                sortInside(node);
                folders.append(node);
            } else {
                others.append(node);
            }
        }
        std::sort(folders.begin(), folders.end(), less);
        std::sort(others.begin(), others.end(), less);
        m_children = folders + others;
        m_needsFullSort = false;
        return;
    }
    auto firstOther = std::find_if_not(m_children.begin(), m_children.end(), isFolder);
    for (auto it = m_children.begin(); it != firstOther; ++it)
        sortInside(*it);
    std::sort(m_children.begin(), firstOther, less);
    std::sort(firstOther, m_children.end(), less);
}

TessaryNode* TessaryFolder::createReplica()
{
    auto* replica = CORBEL_NEW(TessaryFolder, account(), info());
    // A copy must never save itself over the row it copies.
    replica->setMemoryOnly(true);
    replica->setFullPath(fullPath());
    replica->setOldFullPath(oldFullPath());
    // updateFolder calls createReplica on each sub-folder, which repeats this step one level down.
    // With five children, two of them folders, the replica ends up with two nodes and a size of 2.
    updateFolder(replica, m_children);
    return replica;
}

void TessaryFolder::updateFolder(TessaryFolder* target, const QList<TessaryNode*>& nodes)
{
    if (!target)
        return;
    QList<TessaryNode*> replicas;
    for (TessaryNode* node : nodes) {
        auto* folder = qobject_cast<TessaryFolder*>(node);
        // The cast alone is not enough, since the trash row is a TessaryFolder with another node
        // type.
        if (folder && folder->nodeType() == Node_Folder)
            replicas.append(folder->createReplica());
    }
    if (!replicas.isEmpty())
        target->appendNodes(replicas, false);
}
