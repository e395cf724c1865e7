// The one way a node object leaves the drive, and the server-id index of the
// my-drive and trash pages.
//
// Node objects are shared: the list pages (recent, starred, download,
// upload, the three search pages) hold the my-drive page's objects, the
// shared selection model lists selected files, pending deletes, the merge's
// orphans and the workers' queues name them, and the folder picker holds
// copies of folders. Deleting an object anywhere else than here leaves some
// of those pointing at freed memory. releaseNode(s), callable on any page for
// nodes of any page:
//   - gathers the objects (a folder brings everything inside it, a real
//     folder also its picker copies),
//   - moves every page that shows one of them, or a folder inside one, to
//     the nearest folder that stays,
//   - takes them out of every page's node map, folders and model, the
//     selection (page and shared model), pending deletes, chat imports,
//     orphans, the create and update queues and the create batches,
//   - then deletes them with deleteLater, so a node that is emitting a signal
//     or is on the stack of the caller stays valid until control returns to
//     the event loop. Stored rows are not touched: removing them is the
//     caller's (removeFromDB, or the store's bulk removal).
// The page roots are never released. Other code must not delete node
// objects itself; removeNode(s) with destroy true comes here too.
#include "tessaryhandler.h"

#include "drive.pb.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessaryselectmodel.h"

using namespace TessaryDefine;

namespace {

void insertUnique(QList<TessaryNode*>& list, QSet<TessaryNode*>& seen, TessaryNode* node)
{
    if (node && !seen.contains(node)) {
        seen.insert(node);
        list.append(node);
    }
}

} // namespace

void TessaryHandler::releaseNode(TessaryNode* node)
{
    releaseNodes({node});
}

void TessaryHandler::releaseNodes(const QList<TessaryNode*>& nodes)
{
    const QList<TessaryHandler*> pages = allPages();
    QSet<TessaryNode*> roots;
    for (TessaryHandler* page : pages) {
        if (page->m_rootFolder)
            roots.insert(page->m_rootFolder);
    }
    if (TessarySelectModel* shared = m_manager ? m_manager->getSharedSelectedModel() : nullptr) {
        if (TessaryFolder* container = shared->getCurrentFolder())
            roots.insert(container);
    }

    // Everything that goes, in the order found: a folder's contents after it.
    QList<TessaryNode*> gone;
    QSet<TessaryNode*> goneSet;
    for (TessaryNode* node : nodes) {
        if (node && !roots.contains(node))
            insertUnique(gone, goneSet, node);
    }
    TessaryHandler* picker = page(Page_SelectPath);
    for (int i = 0; i < gone.size(); ++i) {
        TessaryNode* node = gone.at(i);
        if (auto* folder = qobject_cast<TessaryFolder*>(node)) {
            for (TessaryNode* child : folder->getNodes()) {
                // The picker's ".." row is the folder's parent, which stays.
                if (child->localId() != folder->localParentId() && !roots.contains(child))
                    insertUnique(gone, goneSet, child);
            }
        }
        // A real folder takes its picker copy along (the copy may sit in a
        // copied folder without being in the picker's map).
        if (picker && !node->memoryOnly() && node->nodeType() == Node_Folder) {
            TessaryNode* copy = picker->heldNode(node->localId(), node->fullPath());
            if (copy && copy != node && !roots.contains(copy))
                insertUnique(gone, goneSet, copy);
        }
    }
    if (gone.isEmpty())
        return;

    for (TessaryHandler* page : pages)
        page->forgetNodes(goneSet);
    if (TessarySelectModel* shared = m_manager ? m_manager->getSharedSelectedModel() : nullptr) {
        for (TessaryNode* node : std::as_const(gone))
            shared->dropNode(node);
    }
    if (m_manager)
        m_manager->deleteNodesLater(gone);
    else
        for (TessaryNode* node : std::as_const(gone))
            node->deleteLater();
}

TessaryNode* TessaryHandler::heldNode(qint64 localId, const QList<qint64>& path)
{
    if (TessaryNode* node = m_nodes.value(localId, nullptr))
        return node;
    if (TessaryFolder* folder = getFolder(path)) {
        TessaryNode* node = folder->getNode(localId);
        return node != folder ? node : nullptr;
    }
    return nullptr;
}

void TessaryHandler::forgetNodes(const QSet<TessaryNode*>& gone)
{
    // A page showing a folder that goes (or one inside it) moves up to the
    // nearest folder that stays, before any row is removed.
    TessaryFolder* current = m_model->getCurrentFolder();
    if (current && current != m_rootFolder && m_rootFolder) {
        const QList<qint64> path = current->fullPath();
        TessaryFolder* keep = m_rootFolder;
        bool cut = gone.contains(current);
        for (int i = 1; i < path.size() - 1 && !cut; ++i) {
            auto* next = qobject_cast<TessaryFolder*>(keep->getNode(path.at(i)));
            if (!next)
                break;
            if (gone.contains(next))
                cut = true;
            else
                keep = next;
        }
        if (cut) {
            m_model->setCurrentFolder(keep);
            if (m_currentLocalId != keep->localId()) {
                m_currentLocalId = keep->localId();
                emit currentLocalIdChanged();
            }
            emit folderPathChanged();
        }
    }

    current = m_model->getCurrentFolder();
    bool dropped = false;
    for (TessaryNode* node : gone) {
        const qint64 id = node->localId();
        const auto it = m_nodes.find(id);
        if (it != m_nodes.end() && it.value() == node) {
            m_nodes.erase(it);
            dropped = true;
        }
        // Out of the folder that lists it, unless that folder goes as well.
        // A list page's results sit in its root even while it shows a
        // folder elsewhere.
        // Its paths only suggest where to look; its local parent is where a
        // node moved without its own path lies.
        for (TessaryFolder* holder :
             {current, m_rootFolder, getFolder(node->fullPath()), getFolder(node->oldFullPath()),
              qobject_cast<TessaryFolder*>(getNode(node->localParentId()))}) {
            if (!holder || holder == node || gone.contains(holder) || holder->getNode(id) != node)
                continue;
            if (holder == current)
                m_model->removeNode(id, false);
            else
                holder->removeNode(id, false);
            dropped = true;
        }
    }

    QList<qint64> ids;
    ids.reserve(gone.size());
    for (TessaryNode* node : gone)
        ids.append(node->localId());
    // Ids name the same row on every page, but a page may hold another
    // object under one (the picker's copies): only this page's own object
    // counts.
    auto isGone = [this, &gone](qint64 id) {
        TessaryNode* held = getNode(id);
        return !held || gone.contains(held);
    };
    bool deselected = false;
    for (qint64 id : std::as_const(ids)) {
        if (isGone(id)) {
            deselected = m_selectedIds.removeAll(id) > 0 || deselected;
            m_chatImportIds.removeAll(id);
        }
    }
    if (deselected)
        emit selectCountChanged();
    m_delayDeleteNodes.removeIf([&gone](TessaryNode* node) { return gone.contains(node); });
    for (auto it = m_orphanNodes.begin(); it != m_orphanNodes.end();) {
        it->removeIf([&gone](TessaryNode* node) { return gone.contains(node); });
        it = it->isEmpty() ? m_orphanNodes.erase(it) : std::next(it);
    }

    // Work not sent yet for a node that goes is dropped (every page has
    // workers); a request already on its way keeps the node's id, so its
    // answer still settles what the ledger holds for it (a permanent delete
    // of a node the server is only now creating), though for no object.
    {
        QSet<qint64> goneIds;
        QSet<std::string> goneServerIds;
        for (TessaryNode* node : gone) {
            if (node->memoryOnly())
                continue;
            goneIds.insert(node->localId());
            if (!node->nodeId().isEmpty())
                goneServerIds.insert(node->nodeId().toStdString());
        }
        {
            QMutexLocker locker(&m_threadFlags[1].mutex);
            m_createQueue.removeIf([&goneIds](const CreateEntry& entry) { return goneIds.contains(entry.localId); });
        }
        QList<TessaryChangeLedger::Ticket> unsentUpdates;
        {
            QMutexLocker locker(&m_threadFlags[2].mutex);
            m_updateQueue.removeIf([&goneServerIds, &unsentUpdates](const UpdateEntry& entry) {
                if (!goneServerIds.contains(entry.node->node_id()))
                    return false;
                unsentUpdates.append(entry.ticket);
                return true;
            });
        }
        if (m_manager)
            m_manager->changeLedger()->dropped(unsentUpdates);
    }
    if (dropped && m_page == Page_MyCloud)
        emit nodeCountChanged();
}

void TessaryHandler::insertNode(TessaryNode* node)
{
    m_nodes.insert(node->localId(), node);
    indexNodeId(node);
}

void TessaryHandler::indexNodeId(TessaryNode* node)
{
    if (!node || node->nodeId().isEmpty() || (m_page != Page_MyCloud && m_page != Page_Trash))
        return;
    m_serverIndex.insert(node->nodeId(), node->localId());
}

TessaryNode* TessaryHandler::nodeByServerId(const QString& nodeId) const
{
    if (nodeId.isEmpty())
        return nullptr;
    for (short pageType : {Page_MyCloud, Page_Trash}) {
        const TessaryHandler* handler = page(pageType);
        if (!handler)
            continue;
        // The node map decides: an entry for a node that left the page, or
        // whose id changed since, finds nothing.
        const auto found = handler->m_serverIndex.constFind(nodeId);
        if (found == handler->m_serverIndex.constEnd())
            continue;
        TessaryNode* node = handler->m_nodes.value(found.value(), nullptr);
        if (node && node->nodeId() == nodeId)
            return node;
    }
    return nullptr;
}
