// Moving a page between its folders, the breadcrumb names, the sort, and
// the page's selection with the shared selection model that mirrors it.
#include "tessaryhandler.h"

#include "accountbase.h"
#include "tessarydefine.h"
#include "tessarymanager.h"
#include "tessaryselectmodel.h"
#include "trackednew.h"

#include <QDateTime>

using namespace TessaryDefine;

namespace {

// Resolves a local id, a breadcrumb index or a list of ids to a folder of the page's tree, and
// hands it to showFolder, which switches the model, records the id and emits the signals. On the
// select-path page the way back up is an extra row kept in m_parentRows, added before the switch
// and released after it. Selection is held as local ids in m_selectedIds, as a flag on each node
// found and in the shared model, so selectItem and clearSelectItems change the three together. A
// changed sort setting is stored and announced before the model is sorted again.
const QString g_parentRowName = QStringLiteral("../");

} // namespace

void TessaryHandler::setCurrentLocalId(qint64 localId)
{
    settleLoad();
    clearSelectItems();
    // The selection is already gone at this point, so asking for the current folder again still
    // deselects.
    if (localId == m_currentLocalId)
        return;
    // Stored before the lookup: if no folder is found, the model keeps showing the old one, but
    // the new id stays and currentLocalIdChanged is still emitted.
    m_currentLocalId = localId;
    TessaryFolder* previous = m_model->getCurrentFolder();
    auto* folder = qobject_cast<TessaryFolder*>(m_model->getNode(localId));
    if (m_page == Page_SelectPath) {
        // A '../' row stands for a folder higher up: go to the real one.
        if (folder) {
            // The row carries the path of the folder it stands for, so this lookup finds the
            // folder that holds the real one, and the real one is then fetched from it by id.
            TessaryFolder* holder = getFolder(folder->fullPath());
            folder = holder ? qobject_cast<TessaryFolder*>(holder->getNode(localId)) : nullptr;
        }
        if (!folder) {
            emit currentLocalIdChanged();
            return;
        }
        // Must come before showFolder, while previous is still known and so that the folder is
        // shown with its row in place.
        if (folder != m_rootFolder)
            addParentRow(folder, previous);
    } else if (!folder && m_rootFolder) {
        folder = qobject_cast<TessaryFolder*>(m_rootFolder->getNode(localId));
        if (folder == m_rootFolder)
            folder = nullptr;
    }
    if (!folder) {
        emit currentLocalIdChanged();
        return;
    }
    showFolder(folder);
}

void TessaryHandler::setPathIndex(int index)
{
    settleLoad();
    clearSelectItems();
    TessaryFolder* current = m_model->getCurrentFolder();
    if (!current || !m_rootFolder)
        return;
    const QList<qint64> path = current->fullPath();
    if (index == path.size() - 1)
        return;
    // The folder holding the element after index is the one at index.
    TessaryFolder* target = index >= 1 && index < path.size() ? getFolder(path.mid(0, index + 2)) : m_rootFolder;
    // With path {1, 5, 9}, index 1 looks up {1, 5, 9} and gets folder 5. Index 0, a negative index
    // or one past the end gives the root.
    if (target && target != current)
        showFolder(target);
}

void TessaryHandler::fallbackPath()
{
    settleLoad();
    const TessaryFolder* current = m_model->getCurrentFolder();
    // One level up: a path of three ids gives index 1, the parent. At the root the index is -1,
    // which resolves to the root again and changes nothing.
    if (current)
        setPathIndex(int(current->fullPath().size()) - 2);
}

bool TessaryHandler::appendPath(const QList<qint64>& path, bool clearSelected)
{
    settleLoad();
    TessaryFolder* current = m_model->getCurrentFolder();
    if (path.isEmpty() || !m_rootFolder)
        return false;
    const QList<qint64> currentPath = current ? current->fullPath() : m_rootFolder->fullPath();
    // A path that contains the current folder's id is taken as complete, any other as relative to
    // that folder. In {1, 5}, both {9} and {1, 5, 9} lead to {1, 5, 9}.
    const bool isFull = !currentPath.isEmpty() && path.contains(currentPath.constLast());
    const QList<qint64> fullPath = isFull ? path : currentPath + path;
    TessaryFolder* holder = getFolder(fullPath);
    auto* target = holder ? qobject_cast<TessaryFolder*>(holder->getNode(path.constLast())) : nullptr;
    // The holder itself is no child of its own.
    if (!target || target == holder)
        target = m_rootFolder;
    // A path that leads nowhere shows the root and still returns true; false means an empty path
    // or no root.
    showFolder(target);
    if (clearSelected)
        clearSelectItems();
    return true;
}

bool TessaryHandler::appendPath(const QList<qint64>& path)
{
    return appendPath(path, true);
}

void TessaryHandler::showFolder(TessaryFolder* folder)
{
    // The model has to switch first, because releaseParentRows measures the rows against the
    // model's current folder.
    if (folder != m_model->getCurrentFolder())
        m_model->setCurrentFolder(folder);
    m_currentLocalId = folder ? folder->localId() : 0;
    if (m_page == Page_SelectPath)
        releaseParentRows(false);
    emit folderPathChanged();
    emit currentLocalIdChanged();
}

void TessaryHandler::addParentRow(TessaryFolder* folder, TessaryFolder* previous)
{
    // Leaving a folder for one of its sub-folders only: going up, the
    // folder left is a child of the folder shown and needs no row.
    if (!previous || folder->getNode(previous->localId()) || m_parentRows.contains(folder->localId()))
        return;
    // A row of its own, without the sub-folders of the folder it leads to:
    // it is never entered, only followed back.
    auto* row = CORBEL_NEW(TessaryFolder, folder->account(), previous->info());
    row->setMemoryOnly(true);
    row->setFullPath(previous->fullPath());
    row->setNodeType(Node_Folder);
    row->setName(g_parentRowName);
    folder->appendNodes({row}, false);
    // Keyed by the folder that shows the row, so a folder has at most one.
    m_parentRows.insert(folder->localId(), {folder, row});
}

void TessaryHandler::releaseParentRows(bool everything)
{
    const TessaryFolder* current = m_model->getCurrentFolder();
    const QList<qint64> path = current ? current->fullPath() : QList<qint64>();
    for (auto it = m_parentRows.begin(); it != m_parentRows.end();) {
        // A row stays while its folder is on the current path. Going from {1, 5, 9} up to {1, 5}
        // releases the row in 9 and keeps the one in 5.
        if (!everything && path.contains(it.key()) && it->folder && it->row) {
            ++it;
            continue;
        }
        if (it->folder && it->row) {
            // The folder on display loses its row through the model, others directly. Either way
            // the row is taken out before it is deleted below.
            if (it->folder == current)
                m_model->removeNode(it->row->localId(), false);
            else
                it->folder->removeNode(it->row->localId(), false);
        }
        delete it->row.data();
        it = m_parentRows.erase(it);
    }
}

QStringList TessaryHandler::folderPath() const
{
    TessaryFolder* current = m_model->getCurrentFolder();
    if (!current || !m_rootFolder)
        return {};
    const QList<qint64> path = current->fullPath();
    QStringList names;
    TessaryFolder* folder = nullptr;
    for (int i = 0; i < path.size(); ++i) {
        // Each id is looked up in the folder found just before it, starting from the root. A
        // missing step gives an empty list, not a partial breadcrumb.
        TessaryNode* node = i == 0 ? m_rootFolder : (folder ? folder->getNode(path.at(i)) : nullptr);
        if (!node)
            return {};
        names.append(node->name().isEmpty() ? QStringLiteral("/") : node->name());
        if (auto* inner = qobject_cast<TessaryFolder*>(node))
            folder = inner;
    }
    return names;
}

void TessaryHandler::showInFolder(qint64 localId)
{
    settleLoad();
    TessaryNode* node = getNode(localId);
    if (!node)
        return;
    AccountBase* account = m_manager ? m_manager->account() : nullptr;
    // The account's clock is preferred; the local one only stands in when there is no account.
    node->setUpdateTime(account ? account->currentTime() : QDateTime::currentMSecsSinceEpoch());
    node->saveToDB();
    appendToRecentHandler(node);
}

void TessaryHandler::setSortType(int type)
{
    settleLoad();
    if (m_sortType == type)
        return;
    m_sortType = type;
    emit sortTypeChanged();
    sortList();
}

void TessaryHandler::setSortOrder(bool order)
{
    settleLoad();
    if (m_sortOrder == order)
        return;
    m_sortOrder = order;
    emit sortOrderChanged();
    sortList();
}

void TessaryHandler::sortList()
{
    // The folders a search lists belong to my drive, which keeps its own
    // order inside them.
    m_model->sortNode(m_sortType, !m_sortOrder, m_page != Page_Search);
}

void TessaryHandler::selectItem(qint64 localId, bool isSelected)
{
    settleLoad();
    TessarySelectModel* shared = m_manager ? m_manager->getSharedSelectedModel() : nullptr;
    TessaryNode* node = getNode(localId);
    if (!node) {
        // The node is gone, so its id can only be dropped, whatever isSelected says. An id that
        // was not selected ends here without a signal.
        if (m_selectedIds.removeAll(localId) == 0)
            return;
        if (shared) {
            shared->removeNode(localId, false);
            shared->setSelectedCount(shared->rowCount());
        }
        emit selectCountChanged();
        return;
    }
    node->setSelected(isSelected);
    if (!isSelected)
        m_selectedIds.removeAll(localId);
    else if (!m_selectedIds.contains(localId))
        m_selectedIds.append(localId);
    if (shared)
        shared->nodeSelectChanged(node);
    emit selectCountChanged();
}

void TessaryHandler::rangeSelection(qint64 firstLocalId, qint64 lastLocalId)
{
    settleLoad();
    const int first = m_model->getIndexByLocalId(firstLocalId);
    const int last = m_model->getIndexByLocalId(lastLocalId);
    if (first < 0 || last < 0)
        return;
    // Collected first: selecting changes nothing in the rows, but the ids
    // must be those of the rows as they stand now.
    QList<qint64> ids;
    // The ends may come in either order: rows 7 and 3 select 3 to 7. Rows uploading or with a
    // failed upload are left out, and what was selected before stays selected.
    for (int row = qMin(first, last); row <= qMax(first, last); ++row) {
        const TessaryNode* node = m_model->getNodeByIndex(row);
        if (node && node->detailedState() != DetailedState_Uploading
            && node->detailedState() != DetailedState_Upload_Fail)
            ids.append(node->localId());
    }
    for (qint64 id : std::as_const(ids))
        selectItem(id, true);
}

void TessaryHandler::clearSelectItems()
{
    // This page's own selection goes first; only if it is empty is the first of the listed pages
    // with a selection cleared instead. One call clears one page.
    TessaryHandler* owner = m_selectedIds.isEmpty() ? nullptr : this;
    for (short other : {Page_MyCloud, Page_Recent, Page_Starred, Page_Download}) {
        if (owner)
            break;
        TessaryHandler* candidate = page(other);
        if (candidate && !candidate->m_selectedIds.isEmpty())
            owner = candidate;
    }
    if (!owner)
        return;
    for (qint64 id : std::as_const(owner->m_selectedIds)) {
        if (TessaryNode* node = owner->getNode(id))
            node->setSelected(false);
    }
    owner->m_selectedIds.clear();
    if (TessarySelectModel* shared = m_manager ? m_manager->getSharedSelectedModel() : nullptr)
        shared->clearSelection();
    // Emitted by the page that lost its selection, which may not be the one called.
    emit owner->selectCountChanged();
}

QList<qint64> TessaryHandler::allSelectedIds()
{
    return m_selectedIds;
}

bool TessaryHandler::selectNodeHasTrash()
{
    for (qint64 id : std::as_const(m_selectedIds)) {
        const TessaryNode* node = getNode(id);
        // A non-zero recycled time marks a node as recycled; moving a node sets it back to 0. Ids
        // whose node is not found don't count.
        if (node && node->recycledTime() != 0)
            return true;
    }
    return false;
}

bool TessaryHandler::selectNodeHasHybrid()
{
    bool inTrash = false;
    bool outside = false;
    for (qint64 id : std::as_const(m_selectedIds)) {
        if (const TessaryNode* node = getNode(id))
            (node->recycledTime() != 0 ? inTrash : outside) = true;
    }
    return inTrash && outside;
}
