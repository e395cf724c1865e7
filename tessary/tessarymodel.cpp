/*
 * Feeds one folder's children to QML as a flat list, reading them from the folder on each call.
 * Row changes go through the model to the folder, wrapped in the begin and end calls that views
 * rely on to keep their indexes right. countChanged follows the changes that can alter the number
 * of rows. The stored sort type and direction steer where appendNode inserts, which works only
 * while the folder's rows are already in that order.
 */
#include "tessarymodel.h"

#include "tessarydefine.h"
#include "tessaryfolder.h"

#include <QDateTime>
#include <QJSEngine>
#include <QSet>

using namespace TessaryDefine;

TessaryModel::TessaryModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_sortType(Sort_Name)
    , m_roleNames{{NodeDataRole, QByteArrayLiteral("nodeData")}, {SectionTypeRole, QByteArrayLiteral("sectionType")}}
{
    // Without this the QML engine may take a parentless object returned by a method for its own
    // and garbage-collect it.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

TessaryModel::~TessaryModel() = default;

int TessaryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children. The folder pointer
    // also turns null by itself once the folder is destroyed.
    if (parent.isValid() || !m_folder)
        return 0;
    return m_folder->childCount();
}

int TessaryModel::count() const
{
    return rowCount();
}

QVariant TessaryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    TessaryNode* node = m_folder->getNodebyIndex(index.row());
    if (!node)
        return {};
    switch (role) {
    case NodeDataRole:
        return QVariant::fromValue(node);
    case SectionTypeRole:
        return sectionType(node->updateTime(), QDate::currentDate());
    default:
        return {};
    }
}

QHash<int, QByteArray> TessaryModel::roleNames() const
{
    return m_roleNames;
}

int TessaryModel::sectionType(qint64 updateTime, const QDate& today)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(updateTime).date();
    if (date == today)
        return SectionType_Today;
    // Anything before the first of today's month is earlier, even yesterday: on 1 March, 29
    // February gives SectionType_Earlier, while on 15 March, 1 March gives SectionType_This_Month.
    if (date < QDate(today.year(), today.month(), 1))
        return SectionType_Earlier;
    // Later dates than today fall here as well.
    return SectionType_This_Month;
}

void TessaryModel::setCurrentFolder(TessaryFolder* folder)
{
    beginResetModel();
    // The former folder must be let go first: still connected, its later destruction would run
    // onFolderDestroyed and empty the list while another folder is shown.
    disconnect(m_folderDestroyed);
    m_folder = folder;
    if (folder)
        m_folderDestroyed = connect(folder, &QObject::destroyed, this, &TessaryModel::onFolderDestroyed);
    endResetModel();
    emit countChanged();
}

void TessaryModel::onFolderDestroyed()
{
    // A folder that goes while shown must not leave the view reading it.
    beginResetModel();
    m_folder = nullptr;
    endResetModel();
    emit countChanged();
}

TessaryFolder* TessaryModel::getCurrentFolder() const
{
    return m_folder;
}

void TessaryModel::setSortType(int sortType, bool ascending)
{
    m_sortType = sortType;
    m_ascending = ascending;
}

void TessaryModel::sortNode(int sortType, bool ascending, bool subFolders)
{
    // Stored even with no folder shown, so that later inserts follow it.
    setSortType(sortType, ascending);
    if (!m_folder)
        return;
    // Sorting can move every row at once, so views are made to read all of them again. The number
    // of rows stays, hence no countChanged.
    beginResetModel();
    m_folder->sortNode(sortType, ascending, subFolders);
    endResetModel();
}

void TessaryModel::appendNodes(const QList<TessaryNode*>& nodes)
{
    if (!m_folder || nodes.isEmpty())
        return;
    // Only the rows the folder really adds are announced: it skips nodes
    // it holds and puts its own parent row (the picker's "..") first.
    QList<TessaryNode*> atEnd;
    TessaryNode* parentRow = nullptr;
    QSet<qint64> seen;
    for (TessaryNode* node : nodes) {
        if (!node)
            continue;
        const qint64 id = node->localId();
        // A match that is the folder itself is not one of its rows, so it does not keep the node
        // out. The set catches an id that comes twice within the list.
        const TessaryNode* present = m_folder->getNode(id);
        if ((present && present != m_folder) || seen.contains(id))
            continue;
        seen.insert(id);
        if (id == m_folder->localParentId())
            parentRow = node;
        else
            atEnd.append(node);
    }
    if (parentRow) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_folder->appendNodes({parentRow}, true);
        endInsertRows();
    }
    if (!atEnd.isEmpty()) {
        // Read after the parent row went in, so that row is counted: with 3 rows now present and 2
        // nodes to add, rows 3 to 4 are announced.
        const int first = rowCount();
        beginInsertRows(QModelIndex(), first, first + int(atEnd.size()) - 1);
        m_folder->appendNodes(atEnd, true);
        endInsertRows();
    }
    if (parentRow || !atEnd.isEmpty())
        emit countChanged();
}

void TessaryModel::appendNode(TessaryNode* node)
{
    if (!m_folder || !node)
        return;
    const TessaryNode* present = m_folder->getNode(node->localId());
    if (present && present != m_folder)
        return;
    // The first row the node does not belong after; a file never goes in
    // front of a folder row. The rows are in sort order, so a binary search
    // finds it (a linear walk made a large folder's merge quadratic).
    const auto belongsAfter = [this, node](int i) {
        const TessaryNode* child = m_folder->getNodebyIndex(i);
        // A file passes every row of another type. A folder that meets a file gets false from
        // compareLessNode and so goes in front of it.
        if (node->nodeType() == Node_File && child->nodeType() != node->nodeType())
            return true;
        return compareLessNode(node, child);
    };
    // Rows below low go before the node, rows from high on go after it. With names a, c, e
    // ascending and a new c, middle 1 moves low to 2, middle 2 moves high to 2, and the node
    // becomes row 2, behind its equal.
    int low = 0;
    int high = rowCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (belongsAfter(middle))
            low = middle + 1;
        else
            high = middle;
    }
    const int row = low;
    beginInsertRows(QModelIndex(), row, row);
    m_folder->appendNode(row, node, true);
    endInsertRows();
    emit countChanged();
}

bool TessaryModel::compareLessNode(const TessaryNode* a, const TessaryNode* b) const
{
    if (a->nodeType() != b->nodeType())
        return false;
    switch (m_sortType) {
    case Sort_UpdateTime:
        // On equal values >= is true and < is false, so a new node goes behind its equals when
        // ascending and in front of them when descending.
        return m_ascending ? a->updateTime() >= b->updateTime() : a->updateTime() < b->updateTime();
    case Sort_Size:
        return m_ascending ? a->size() >= b->size() : a->size() < b->size();
    case Sort_Name:
        // Ordinal comparison of UTF-16 code units.
        return m_ascending ? a->name() >= b->name() : a->name() < b->name();
    default:
        return false;
    }
}

void TessaryModel::removeNode(qint64 localId, bool destroy)
{
    if (!m_folder)
        return;
    const int index = m_folder->getIndexByLocalId(localId);
    // An id without a row must end here, since beginRemoveRows needs a row that exists.
    if (index < 0)
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_folder->removeNode(index, destroy);
    endRemoveRows();
    emit countChanged();
}

void TessaryModel::clearAll(bool destroy)
{
    if (!m_folder || m_folder->size() <= 0)
        return;
    beginResetModel();
    m_folder->clearAll(destroy);
    endResetModel();
    emit countChanged();
}

void TessaryModel::setChildSyncing(const QList<qint64>& localIds, bool syncing)
{
    if (m_folder)
        m_folder->setChildSyncing(localIds, syncing);
}

int TessaryModel::getIndexByLocalId(qint64 localId) const
{
    return m_folder ? m_folder->getIndexByLocalId(localId) : -1;
}

TessaryNode* TessaryModel::getNode(qint64 localId) const
{
    return m_folder ? m_folder->getNode(localId) : nullptr;
}

QList<qint64> TessaryModel::getChildNodes() const
{
    return m_folder ? m_folder->getChildNodes() : QList<qint64>();
}

TessaryNode* TessaryModel::getNodeByIndex(int index) const
{
    return m_folder ? m_folder->getNodebyIndex(index) : nullptr;
}
