// What the merge refuses to apply: server nodes that would break the tree.
//
// The root and trash branches of the merge rename objects and rows after
// the node they are given, and a node placed below itself makes every walk
// of the tree (removals, replicas, the recent page) recurse without end. So
// a server node is refused, and logged, when
//   - its type is none the drive knows, or contradicts what the drive holds
//     for its id (a file pushed as the root because its type was left out
//     and read as 0, the server's root or trash under another type), or it
//     names a second root or trash;
//   - the root or trash is reported deleted, or listed inside the tree;
//   - it would be placed under a file, under itself or under one of its own
//     descendants.
#include "tessaryhandler.h"

#include "drive.pb.h"
#include "journix.h"
#include "tessarydefine.h"
#include "tessarystorage.h"

#include <QSet>

using namespace TessaryDefine;

namespace {

QString typeName(qint64 type)
{
    switch (type) {
    case Node_Root:
        return QStringLiteral("root");
    case Node_Folder:
        return QStringLiteral("folder");
    case Node_File:
        return QStringLiteral("file");
    case Node_Recycled:
        return QStringLiteral("trash");
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

} // namespace

QString TessaryHandler::mergeRefusal(const parlo::DriveNode& pb, TessaryNode* held,
                                     const QHash<QString, storage::TessaryInfo>& rows,
                                     const QMap<QString, TessaryNode*>& placed, const QString& rootNodeId,
                                     const QString& trashNodeId) const
{
    const QString id = QString::fromStdString(pb.node_id());
    const int type = pb.node_type();

    TessaryHandler* trashPage = page(Page_Trash);
    TessaryFolder* trashTop = trashPage ? trashPage->m_rootFolder : nullptr;
    // Before the first list names them, the stored top rows may.
    const QString rootId = !rootNodeId.isEmpty() ? rootNodeId : m_rootFolder ? m_rootFolder->nodeId() : QString();
    const QString trashId = !trashNodeId.isEmpty() ? trashNodeId : trashTop ? trashTop->nodeId() : QString();
    const auto row = rows.constFind(id);
    const bool stored = row != rows.constEnd();

    if (type != Node_Root && type != Node_Folder && type != Node_File && type != Node_Recycled)
        return QStringLiteral("its %1 is not a type the drive knows").arg(typeName(type));
    const QString parentId = QString::fromStdString(pb.parent_id());
    if (!parentId.isEmpty() && parentId == id)
        return QStringLiteral("it names itself as its parent");
    TessaryNode* parent = parentId.isEmpty() ? nullptr : placed.value(parentId, nullptr);
    if (!parent && !parentId.isEmpty())
        parent = nodeByServerId(parentId);
    qint64 parentType = parent ? parent->nodeType() : -1;
    if (!parent && !parentId.isEmpty()) {
        if (const auto parentRow = rows.constFind(parentId); parentRow != rows.constEnd()) {
            parent = findNode(parentRow->localId);
            parentType = parent ? parent->nodeType() : parentRow->nodeType;
        }
    }

    if (type == Node_Root || type == Node_Recycled) {
        const bool isRoot = type == Node_Root;
        const QString& known = isRoot ? rootId : trashId;
        TessaryNode* top = isRoot ? m_rootFolder : trashTop;
        const bool theDrives = !known.isEmpty() ? id == known : !stored && (!held || held == top);
        if (!theDrives && (held || stored))
            return QStringLiteral("it comes as the %1 but the drive holds it as a %2")
                .arg(typeName(type), typeName(held ? held->nodeType() : row->nodeType));
        if (!theDrives)
            return QStringLiteral("it comes as the %1 but the drive's %1 is another node").arg(typeName(type));
        if (pb.deleted())
            return QStringLiteral("the %1 is never deleted").arg(typeName(type));
        // The top folders hold the tree; none lies inside it.
        const TessaryNode* otherTop = isRoot ? static_cast<TessaryNode*>(trashTop) : m_rootFolder;
        if (parent && parent != top && parent != otherTop)
            return QStringLiteral("the %1 is listed inside the tree").arg(typeName(type));
        return {};
    }

    if ((!rootId.isEmpty() && id == rootId) || (!trashId.isEmpty() && id == trashId))
        return QStringLiteral("it is the %1 but comes as a %2")
            .arg(typeName(id == rootId ? Node_Root : Node_Recycled), typeName(type));
    const qint64 heldType = held ? held->nodeType() : stored ? row->nodeType : type;
    if (heldType != type)
        return QStringLiteral("it comes as a %1 but the drive holds it as a %2").arg(typeName(type), typeName(heldType));

    // Only folders hold nodes.
    if (!pb.deleted() && parentType == Node_File)
        return QStringLiteral("its parent is a file");
    // A new node has nothing inside it; a deleted one is placed nowhere.
    if (held && !pb.deleted() && parent && liesInside(parent, held->localId()))
        return QStringLiteral("its parent lies inside it");
    return {};
}

bool TessaryHandler::liesInside(const TessaryNode* node, qint64 ancestorId) const
{
    if (node->localId() == ancestorId || node->fullPath().contains(ancestorId))
        return true;
    // Up the local parents as far as the pages hold them: a path can be
    // cut short where a node waits for its parent.
    QSet<qint64> seen;
    for (qint64 id = node->localParentId(); id != 0 && !seen.contains(id);) {
        if (id == ancestorId)
            return true;
        seen.insert(id);
        const TessaryNode* up = findNode(id);
        if (!up || up == m_rootFolder)
            break;
        id = up->localParentId();
    }
    return false;
}

void TessaryHandler::logRefusal(const QString& nodeId, const QString& reason)
{
    Journix::instance()->warning(QStringLiteral("Drive merge refused server node %1: %2").arg(nodeId, reason));
}

void TessaryHandler::refreshDescendantPaths(TessaryFolder* folder)
{
    for (TessaryNode* child : folder->getNodes()) {
        // The picker's '../' row leads back up.
        if (child->localId() == folder->localParentId())
            continue;
        child->setFullPath(folder->fullPath() + QList<qint64>{child->localId()});
        if (auto* sub = qobject_cast<TessaryFolder*>(child))
            refreshDescendantPaths(sub);
    }
}
