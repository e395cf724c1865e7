// The scene's handling of the messages other participants send: items
// created, changed and removed, pointer marks, and remote clears.
#include "graphicscene.h"

#include "graphicarrowlineitem.h"
#include "graphicellipseitem.h"
#include "graphicimage.h"
#include "graphiclineitem.h"
#include "graphiclinesegmentitem.h"
#include "graphicmarkitem.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphictextitem.h"
#include "shapelist.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>

#include <cmath>
#include <memory>

namespace whiteboard {

namespace {

namespace pb = parlo::whiteboard;

enum PayloadKind { GraphicActionKind = 0, UserActionKind = 1, UserOperationKind = 2 };
enum UserActionType { UserLeftAction = 1, PointerPositionAction = 2 };

// Beyond this a pointer is nowhere near any board.
constexpr double MaxPointerCoordinate = 1e6;

// A new, empty item of a kind that arrives in a shape list.
GraphicItem* newItem(int type, GraphicScene* scene)
{
    switch (type) {
    case GraphicItem::Line:
        return new GraphicLineItem(scene);
    case GraphicItem::Segment:
        return new GraphicLineSegmentItem(scene);
    case GraphicItem::Rectangle:
        return new GraphicRectItem(scene);
    case GraphicItem::Text:
        return new GraphicTextItem(QString(), QFont(), scene);
    case GraphicItem::Ellipse:
        return new GraphicEllipseItem(scene);
    case GraphicItem::Pen:
        return new GraphicPenItem(scene);
    case GraphicItem::Image:
        return new GraphicImage(QString(), scene);
    case GraphicItem::ArrowLine:
        return new GraphicArrowLineItem(scene);
    default:
        return nullptr;
    }
}

// The payload's case that goes with its kind.
bool caseMatchesKind(const pb::WhiteboardData& payload)
{
    switch (payload.kind()) {
    case GraphicActionKind:
        return payload.data_case() == pb::WhiteboardData::kGraphicAction;
    case UserActionKind:
        return payload.data_case() == pb::WhiteboardData::kUserAction;
    case UserOperationKind:
        return payload.data_case() == pb::WhiteboardData::kUserOperation;
    default:
        return false;
    }
}

} // namespace

void GraphicScene::receiveData(pb::TransferData* data)
{
    // Ours from here, whatever happens below.
    const std::unique_ptr<pb::TransferData> message(data);
    if (!message)
        return;
    // The render thread never sees an item half changed.
    QMutexLocker locker(&m_lock);
    switch (message->data_case()) {
    case pb::TransferData::kUserJoinData:
        qDebug() << "server data loaded.";
        break;
    case pb::TransferData::kMultiWhiteboardData:
        for (const pb::SingleWhiteboardData& entry : message->multi_whiteboard_data().entries())
            receiveEntry(entry);
        break;
    case pb::TransferData::DATA_NOT_SET:
        break;
    }
    // Pictures that items showed until now, or that came with items gone
    // since, are of no more use.
    m_imageCache.dropUnused();
}

void GraphicScene::receiveEntry(const pb::SingleWhiteboardData& entry)
{
    pb::WhiteboardData payload;
    if (!payload.ParseFromString(entry.data())) {
        qWarning() << "ignoring whiteboard data that does not parse," << entry.data().size() << "bytes";
        return;
    }
    // A payload whose kind names another case than it carries would read
    // as an all-zero operation, which for a clear means clearing everything.
    if (!caseMatchesKind(payload)) {
        qWarning() << "ignoring whiteboard data of kind" << payload.kind() << "carrying case" << payload.data_case();
        return;
    }
    switch (payload.kind()) {
    case UserOperationKind:
        receiveUserOperation(payload.user_operation());
        break;
    case UserActionKind:
        receiveUserAction(payload.user_action());
        break;
    case GraphicActionKind:
        receiveGraphicAction(payload.graphic_action());
        break;
    }
}

void GraphicScene::receiveUserOperation(const pb::UserOperation& operation)
{
    // Another participant's clear changes this board as their removals do:
    // the local undo stack stays the local user's own, so an undo here
    // never brings back on this board alone what everybody else cleared.
    QList<GraphicItemPtr> cleared = committedItems();
    switch (operation.type()) {
    case pb::UserOperation_Type_CLEAR_ALL:
        break;
    case pb::UserOperation_Type_CLEAR_USER: {
        const qint64 account = operation.account_id();
        cleared.removeIf([account](const GraphicItemPtr& item) { return item->userId() != account; });
        break;
    }
    default:
        qDebug() << "ignoring user operation of type" << int(operation.type());
        return;
    }
    for (const GraphicItemPtr& item : std::as_const(cleared))
        forgetItem(item);
    removeItems(LayerItems, cleared);
    repaintItems(cleared);
}

GraphicItemPtr GraphicScene::markOf(qint64 accountId) const
{
    for (const GraphicItemPtr& mark : m_markItems) {
        if (mark->userId() == accountId)
            return mark;
    }
    return GraphicItemPtr();
}

void GraphicScene::receiveUserAction(const pb::UserAction& action)
{
    if (action.account_id() == m_currentAccountId)
        return;
    const GraphicItemPtr mark = markOf(action.account_id());
    if (action.action() == UserLeftAction) {
        if (!mark)
            return;
        const QRectF area = mark->boundary();
        qDebug() << "User leave mark boundry:" << area.toRect();
        removeItem(LayerMarks, mark);
        updateLayer(LayerMarks, QRegion(area.toRect()));
        m_markItems.removeIf([&mark](const GraphicItemPtr& each) { return each.data() == mark.data(); });
        return;
    }
    if (action.action() != PointerPositionAction)
        return;

    const pb::UserMouseInfoData& info = action.mouse_info();
    const QString userName = QString::fromStdString(info.user_name());
    if (!mark) {
        // The first message shows the mark at the origin; the next moves it.
        auto* created = createMark(userName, QFont());
        created->setUserId(action.account_id());
        created->setBoundary(QRectF(0, 0, 10, 10));
        qDebug() << "MouseInfo mark boundry:" << created->boundary().toRect() << userName;
        const GraphicItemPtr added = addItem(LayerMarks, created);
        updateLayer(LayerMarks, QRegion(added->boundary().toRect()));
        m_markItems.append(added);
        return;
    }
    const double x = info.position().x();
    const double y = info.position().y();
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > MaxPointerCoordinate
        || std::abs(y) > MaxPointerCoordinate) {
        qWarning() << "ignoring a pointer position outside any board:" << x << y;
        return;
    }
    const QRectF before = mark->boundary();
    static_cast<GraphicMarkItem*>(mark.data())->setText(userName);
    mark->setBoundary(QRectF(QPointF(x, y), before.size()));
    updateItem(LayerMarks, mark);
    updateLayer(LayerMarks, QRegion(before.toRect()).united(mark->boundary().toRect()));
}

void GraphicScene::receiveGraphicAction(const pb::GraphicAction& action)
{
    switch (action.type()) {
    case pb::GRAPHIC_ACTION_ADD:
        createReceivedItems(action);
        break;
    case pb::GRAPHIC_ACTION_UPDATE:
    case pb::GRAPHIC_ACTION_MODIFY:
        updateReceivedItem(action);
        break;
    case pb::GRAPHIC_ACTION_REMOVE:
        removeReceivedItem(action);
        break;
    default:
        qDebug() << "ignoring graphic action of type" << int(action.type());
        break;
    }
}

void GraphicScene::createReceivedItems(const pb::GraphicAction& action)
{
    const ShapeList list = ShapeList::forNewItems(action);
    if (!list.isKnown()) {
        qWarning() << "unknown graphic action data";
        return;
    }
    QList<GraphicItemPtr> created;
    QSet<QString> gids;
    for (const QByteArray& element : list.elements()) {
        std::unique_ptr<GraphicItem> item(newItem(list.itemType(), this));
        if (!item)
            break;
        item->deserialize(element);
        // The same drawing twice (an echo, a resend) stays one item.
        if (gids.contains(item->gid()) || itemByGid(item->gid())) {
            qWarning() << "ignoring a new item whose gid is already on the board:" << item->gid();
            continue;
        }
        gids.insert(item->gid());
        created.append(GraphicItemPtr(item.release()));
    }
    if (created.isEmpty())
        return;
    addItems(LayerItems, created);
    repaintItems(created);
}

void GraphicScene::updateReceivedItem(const pb::GraphicAction& action)
{
    const GraphicItemPtr item = itemByGid(QString::fromStdString(action.gid()));
    if (!item)
        return;
    const ShapeList list = ShapeList::forUpdate(action, item->gid());
    if (!list.isKnown()) {
        qWarning() << "unknown graphic action data";
    } else if (list.itemType() >= 0 && list.itemType() != item->type()) {
        // Another kind's message would be read as garbage geometry.
        qWarning() << "ignoring an update of kind" << list.itemType() << "for item" << item->gid() << "of kind"
                   << item->type();
        return;
    } else {
        // A change of colour or pen alone moves nothing in the index.
        markItem(*item);
        for (const QByteArray& element : list.elements()) {
            item->deserialize(element);
            updateItem(LayerItems, item);
        }
    }
    repaintItem(item);
}

void GraphicScene::removeReceivedItem(const pb::GraphicAction& action)
{
    const GraphicItemPtr item = itemByGid(QString::fromStdString(action.gid()));
    if (!item)
        return;
    // Handles, selection and eraser must not keep an item someone else
    // removed: a later Delete would otherwise send it again.
    forgetItem(item);
    removeItem(LayerItems, item);
    repaintItem(item);
}

} // namespace whiteboard
