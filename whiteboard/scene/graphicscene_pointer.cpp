// The pointer half of the board's input: what a press, move, release and
// hover do with each tool; the item being drawn, selection by click and
// rubber band, handle and body drags, the eraser and panning, and the undo
// steps they leave.
#include "graphicscene.h"

#include "addgraphiccommand.h"
#include "batchremovegraphiccommand.h"
#include "graphicarrowlineitem.h"
#include "graphiccontroller.h"
#include "graphicellipseitem.h"
#include "graphicimage.h"
#include "graphiclineitem.h"
#include "graphiclinesegmentitem.h"
#include "graphicpalette.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphicscene_input_p.h"
#include "graphictextitem.h"
#include "movegraphiccommand.h"
#include "removegraphiccommand.h"
#include "resizegraphiccommand.h"

#include <QCursor>
#include <QDebug>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScopeGuard>

#include <cmath>

namespace whiteboard {

namespace {

constexpr int NoKey = 0x1ffffff;

QPoint roundedPoint(const QPointF& p)
{
    // Halves away from zero, as the items round.
    return QPoint(int(std::round(p.x())), int(std::round(p.y())));
}

// The move that reached the scene as the press of the item it starts.
QMouseEvent pressAt(const QMouseEvent* move)
{
    return QMouseEvent(QEvent::MouseButtonPress, move->position(), move->scenePosition(), move->globalPosition(),
                       Qt::LeftButton, move->buttons() | Qt::LeftButton, move->modifiers(), move->pointingDevice());
}

bool samePoint(const QPointF& a, const QPointF& b)
{
    return qFuzzyCompare(1.0 + a.x(), 1.0 + b.x()) && qFuzzyCompare(1.0 + a.y(), 1.0 + b.y());
}

QPen toolPen()
{
    const GraphicPalette* palette = GraphicPalette::instance();
    return QPen(QBrush(palette->strokeColor()), palette->strokeWidth(), Qt::SolidLine, Qt::SquareCap,
                Qt::BevelJoin);
}

} // namespace

// Ownership and styling ------------------------------------------------

bool GraphicScene::viewIsOwner() const
{
    return m_view && m_view->property("isOwner").toBool();
}

bool GraphicScene::canOperate(const GraphicItemPtr& item) const
{
    if (!item)
        return false;
    return viewIsOwner() || item->userId() == m_currentAccountId;
}

void GraphicScene::updateItemColor(GraphicItem* item, GraphicDefine::ToolType tool)
{
    auto* shape = qobject_cast<AbstractGraphicShapeItem*>(item);
    if (!shape)
        return;
    if (m_fillShape && (tool == GraphicDefine::Rectangle || tool == GraphicDefine::Ellipse)) {
        shape->setPen(QPen(Qt::NoPen));
        shape->setBrush(GraphicPalette::instance()->fillStyle());
        return;
    }
    shape->setPen(toolPen());
    shape->setBrush(QBrush(Qt::NoBrush));
}

void GraphicScene::setViewCursor(Qt::CursorShape shape)
{
    // A hover sets it on every event; an unchanged cursor is left alone.
    if (m_view && m_view->cursor().shape() != shape)
        m_view->setCursor(QCursor(shape));
}

void GraphicScene::clearSelectionRepainting()
{
    const QList<GraphicItemPtr> deselected = m_selectedItems;
    for (const GraphicItemPtr& item : deselected)
        item->setSelected(false);
    m_selectedItems.clear();
    repaintItems(deselected);
}

void GraphicScene::updateFocusItem()
{
    InputSection section(*this);
    if (!m_focusItem)
        return;
    repaintItem(m_focusItem);
    send(pbGraphicActionTransferData(parlo::whiteboard::GRAPHIC_ACTION_UPDATE, m_focusItem));
}

// Handles ---------------------------------------------------------------

bool GraphicScene::mouseOnControlPoint(QPoint viewPoint)
{
    GraphicController* controller = nullptr;
    int type = -1;
    m_pressOnHandle = mouseOnControlPoint(controller, type, viewPoint);
    return m_pressOnHandle;
}

bool GraphicScene::mouseOnControlPoint(GraphicController*& controller, int& type, QPoint viewPoint)
{
    QMutexLocker locker(&m_lock);
    controller = m_focusItem ? m_focusItem->controller() : nullptr;
    type = -1;
    if (!controller)
        return false;
    type = controller->hitControlPointType(transformToScene(QPointF(viewPoint)));
    if (type < 0)
        return false;
    setViewCursor(controller->controlPoints().value(type).cursor);
    return true;
}

// Press -------------------------------------------------------------------

void GraphicScene::mousePressEvent(QMouseEvent* event)
{
    if (!event)
        return;
    InputSection section(*this);
    // A press on the board ends a text still being typed, wherever the
    // host keeps its input.
    endTextEntry();
    m_pressed = true;
    m_moved = false;
    m_dragStarted = false;
    m_dragOnHandle = false;
    m_pressOnHandle = false;
    m_pressButton = event->button();
    m_focusItemPressed = false;
    const QPoint position = roundedPoint(event->position());
    m_lastPointerPosition = position;

    if (m_heldKey == Qt::Key_Space && !(m_editItem && m_editItem->type() == GraphicItem::Text)) {
        m_panning = true;
        setViewCursor(Qt::ClosedHandCursor);
        return;
    }
    // A polyline takes its next click; a text waiting for its input ignores it.
    if (m_editItem) {
        m_editItem->mousePressEvent(event);
        return;
    }
    if (m_toolType == GraphicDefine::Segment) {
        startPolyline(event);
        return;
    }

    GraphicItemPtr hit = itemAt(QPointF(position));
    // The focus item's handles are drawn above every item, and the hover
    // shows their cursor there: a press on one is theirs, not the item's
    // beneath it.
    GraphicController* handles = nullptr;
    int handle = -1;
    if (hit && hit != m_focusItem && m_toolType != GraphicDefine::Eraser
        && mouseOnControlPoint(handles, handle, position))
        hit = m_focusItem;
    switch (m_toolType) {
    case GraphicDefine::Selector:
        selectAt(event, hit);
        break;
    case GraphicDefine::Eraser:
        if (!hit)
            releaseEraserItems();
        else if (canOperate(hit))
            addUndoCommand(new RemoveGraphicCommand(hit, this));
        break;
    default:
        // Handles work with every tool.
        if (mouseOnControlPoint(position))
            selectAt(event, hit);
        break;
    }
}

void GraphicScene::startPolyline(QMouseEvent* event)
{
    auto* line = new GraphicLineSegmentItem(this);
    line->setTimestamp(qint64(serverTimestamp()));
    line->setBoundary(currentViewportGeometry());
    line->setUserId(m_currentAccountId);
    line->setOpacity(GraphicPalette::instance()->opacity());
    updateItemColor(line, GraphicDefine::Segment);
    m_editItem = addItem(LayerEditing, line);
    m_editIsRubberBand = false;
    m_editItem->setIsEditMode(true);
    m_editItem->mousePressEvent(event);
}

void GraphicScene::selectAt(QMouseEvent* event, const GraphicItemPtr& hit)
{
    // The items whose look changes; the focus item's handles repaint
    // themselves when it changes.
    QList<GraphicItemPtr> changed;
    const bool hitWasSelected = hit && hit->selected();
    if (event->modifiers() != Qt::ControlModifier) {
        for (const GraphicItemPtr& item : std::as_const(m_selectedItems))
            item->setSelected(false);
        changed = m_selectedItems;
        m_selectedItems.clear();
    }

    GraphicItemPtr target = m_focusItem;
    if (hit) {
        if (!canOperate(hit)) {
            qDebug() << "this item cant be operate by you.";
            repaintItems(changed);
            return;
        }
        if (hit->selectable()) {
            hit->setSelected(true);
            // Once in the list: a nudge or copy must not take it twice.
            if (!m_selectedItems.contains(hit))
                m_selectedItems.append(hit);
            changed.append(hit);
        }
        // Selected again, it looks as it did: only which handles show may
        // have changed.
        if (hit->selected() == hitWasSelected) {
            changed.removeIf([&hit](const GraphicItemPtr& item) { return item.data() == hit.data(); });
            markHandles(*hit);
        }
        if (hit != m_focusItem && hit->focusable())
            setFocusItem(hit);
        target = hit;
    }

    if (target) {
        event->setAccepted(true);
        if (GraphicController* controller = target->controller()) {
            const QPointF scenePoint = target->mapToScene(transformToScene(QPointF(roundedPoint(event->position()))));
            m_dragOnHandle = controller->hitControlPointType(scenePoint) >= 0;
            controller->mousePressEvent(event);
        }
        if (!event->isAccepted() && m_focusItem) {
            event->setAccepted(true);
            m_focusItem->mousePressEvent(event);
        }
        if (!event->isAccepted())
            setFocusItem(GraphicItemPtr());
        m_focusItemPressed = m_focusItem && m_focusItem == target;
    }
    repaintItems(changed);
}

// Move --------------------------------------------------------------------

void GraphicScene::mouseMoveEvent(QMouseEvent* event)
{
    // The view forwards moves of a pressed pointer only; a stray one must
    // not start an item that no release would ever finish.
    if (!event || !m_pressed)
        return;
    InputSection section(*this);
    const QPoint position = roundedPoint(event->position());

    if (m_panning) {
        // The board follows the pointer.
        if (!m_disableDrag) {
            const QPoint step = m_lastPointerPosition - position;
            m_lastPointerPosition = position;
            move(QPointF(step));
        }
        return;
    }
    m_lastPointerPosition = position;

    if (m_toolType != GraphicDefine::Selector && !m_pressOnHandle) {
        if (m_toolType == GraphicDefine::Eraser) {
            m_moved = true;
            eraseOver(position);
        } else if (m_moved) {
            if (m_editItem)
                m_editItem->mouseMoveEvent(event);
        } else {
            m_moved = true;
            if (!m_editItem)
                startDrawing(event);
        }
        return;
    }

    if (m_disableEdit)
        return;
    // A press refused or taken by an edit item leaves the focus item alone,
    // whatever its handles last saw.
    if (m_focusItem) {
        if (m_focusItemPressed)
            dragFocusItem(event);
    } else {
        dragRubberBand(event);
    }
}

void GraphicScene::eraseOver(const QPoint& viewPoint)
{
    const GraphicItemPtr hit = itemAt(QPointF(viewPoint));
    if (!hit || m_eraserItems.contains(hit) || !canOperate(hit))
        return;
    // Half faded until the release takes it away.
    fadeForEraser(hit);
    requestFrame();
}

GraphicItem* GraphicScene::createToolItem(GraphicDefine::ToolType tool)
{
    GraphicItem* item = nullptr;
    switch (tool) {
    case GraphicDefine::Pen:
        item = new GraphicPenItem(this);
        break;
    case GraphicDefine::Line:
        item = new GraphicLineItem(this);
        break;
    case GraphicDefine::ArrowLine: {
        auto* arrow = new GraphicArrowLineItem(this);
        arrow->setCapStyle(GraphicDefine::LineCapStyleArrow);
        item = arrow;
        break;
    }
    case GraphicDefine::Segment:
        item = new GraphicLineSegmentItem(this);
        break;
    case GraphicDefine::Rectangle:
        item = new GraphicRectItem(this);
        break;
    case GraphicDefine::Ellipse:
        item = new GraphicEllipseItem(this);
        break;
    case GraphicDefine::Image:
        item = createImage(m_imagePath);
        break;
    default:
        // A text is placed by its click at the release, never dragged out:
        // one made here would never be committed. Stickers draw nothing.
        break;
    }
    if (item)
        item->setTimestamp(qint64(serverTimestamp()));
    return item;
}

void GraphicScene::startDrawing(QMouseEvent* event)
{
    GraphicItem* item = createToolItem(m_toolType);
    if (!item)
        return;
    item->setUserId(m_currentAccountId);
    item->setOpacity(GraphicPalette::instance()->opacity());
    updateItemColor(item, m_toolType);
    if (m_focusItem)
        setFocusItem(GraphicItemPtr());
    clearSelectionRepainting();
    m_editItem = addItem(LayerEditing, item);
    m_editIsRubberBand = false;
    m_editItem->setIsEditMode(true);
    // The drawing starts where the pointer left the start-drag distance.
    QMouseEvent press = pressAt(event);
    m_editItem->mousePressEvent(&press);
}

void GraphicScene::dragFocusItem(QMouseEvent* event)
{
    const GraphicItemPtr focus = m_focusItem;
    GraphicController* controller = focus->controller();
    QPointF start;
    QPainterPath before;
    if (!m_dragStarted && controller) {
        start = controller->lastPosition();
        if (auto* shape = qobject_cast<AbstractGraphicShapeItem*>(focus.data()))
            before = shape->path();
    }

    event->setAccepted(true);
    bool handled = false;
    if (controller) {
        controller->mouseMoveEvent(event);
        handled = event->isAccepted();
    }
    if (!handled) {
        event->setAccepted(true);
        focus->mouseMoveEvent(event);
        if (!event->isAccepted())
            return;
    }
    if (handled && !m_dragStarted) {
        m_dragStarted = true;
        m_dragStart = start;
        m_geometryBeforeResize = before;
    }
    m_moved = true;
    // Re-placed at every step: a frame must find the item where it now is.
    updateItem(LayerItems, focus);
}

void GraphicScene::dragRubberBand(QMouseEvent* event)
{
    m_moved = true;
    if (!m_editItem) {
        auto* band = new GraphicRectItem(this);
        band->setTimestamp(qint64(serverTimestamp()));
        band->setPen(QPen(QBrush(QColor(QStringLiteral("#CCCCCC"))), 1, Qt::DashLine));
        band->setBrush(QBrush(Qt::NoBrush));
        m_editItem = addItem(LayerEditing, band);
        m_editIsRubberBand = true;
        m_editItem->setIsEditMode(true);
        QMouseEvent press = pressAt(event);
        m_editItem->mousePressEvent(&press);
        return;
    }
    if (!m_editIsRubberBand)
        return;
    m_editItem->mouseMoveEvent(event);

    QList<GraphicItemPtr> found = findItems(LayerItems, transformToView(m_editItem->boundary()), Qt::DescendingOrder);
    const bool owner = viewIsOwner();
    found.removeIf([this, owner](const GraphicItemPtr& item) {
        return !item->selectable() || (!owner && item->userId() != m_currentAccountId);
    });
    QList<GraphicItemPtr> changed;
    for (const GraphicItemPtr& item : std::as_const(m_selectedItems)) {
        if (!found.contains(item)) {
            item->setSelected(false);
            changed.append(item);
        }
    }
    // Selected only: the focus stays with at most one item.
    for (const GraphicItemPtr& item : std::as_const(found)) {
        if (!item->selected()) {
            item->setSelected(true);
            changed.append(item);
        }
    }
    m_selectedItems = found;
    repaintItems(changed);
}

// Release -----------------------------------------------------------------

void GraphicScene::resetGesture()
{
    m_pressed = false;
    m_moved = false;
    m_panning = false;
    m_pressOnHandle = false;
    m_focusItemPressed = false;
    m_dragStarted = false;
    m_dragOnHandle = false;
    m_dragStart = QPointF();
    m_geometryBeforeResize = QPainterPath();
}

void GraphicScene::mouseReleaseEvent(QMouseEvent* event)
{
    // A gesture already ended (its grab was taken, or the board lost its
    // focus while panning) has nothing left to release.
    if (!event || !m_pressed)
        return;
    InputSection section(*this);
    const auto end = qScopeGuard([this] { resetGesture(); });

    if (m_panning) {
        setViewCursor(m_heldKey == Qt::Key_Space ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return;
    }
    // Handles work with every tool: a press on one ends as a handle drag,
    // never as a text click or a drawing.
    if (m_pressOnHandle) {
        if (m_focusItem)
            endFocusDrag(event);
        return;
    }
    if (m_toolType == GraphicDefine::Text && (!m_moved || event->button() == Qt::LeftButton))
        textClick(event);
    // A plain click; the right button still ends a polyline.
    if (!m_moved && m_toolType != GraphicDefine::Text && event->button() != Qt::RightButton)
        return;
    if (m_toolType == GraphicDefine::Eraser) {
        finishErasing();
        return;
    }
    if (m_editItem) {
        if (m_editIsRubberBand) {
            dropRubberBand();
        } else {
            commitEditItem(event);
            updateItems(LayerItems, m_selectedItems);
        }
        return;
    }
    if (m_focusItem)
        endFocusDrag(event);
}

void GraphicScene::mouseUngrabEvent()
{
    if (!m_pressed)
        return;
    // Whoever took the grab keeps the rest of the gesture: it ends here, as
    // its release would have ended it.
    const QPointF at(m_lastPointerPosition);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, at, m_pressButton, Qt::NoButton, Qt::NoModifier);
    mouseReleaseEvent(&release);
}

void GraphicScene::focusOutEvent(QFocusEvent*)
{
    InputSection section(*this);
    // No release reaches a board without the focus: a key held now would
    // stay held for good.
    const bool spaceHeld = m_heldKey == Qt::Key_Space;
    m_heldKey = NoKey;
    if (m_panning) {
        resetGesture();
        setViewCursor(Qt::ArrowCursor);
    } else if (spaceHeld && !m_pressed) {
        setViewCursor(Qt::ArrowCursor);
    }
}

void GraphicScene::finishErasing()
{
    if (m_eraserItems.isEmpty())
        return;
    const QList<GraphicItemPtr> erased = releaseEraserItems();
    addUndoCommand(new BatchRemoveGraphicCommand(erased, this, true));
}

void GraphicScene::dropRubberBand()
{
    const GraphicItemPtr band = m_editItem;
    // The band was never on the committed layer: the items it selected
    // marked their own change of look.
    repaintItem(band, LayerEditing);
    removeItem(LayerEditing, band);
    m_editItem.reset();
    m_editIsRubberBand = false;
}

void GraphicScene::commitEditItem(QMouseEvent* release)
{
    const GraphicItemPtr item = m_editItem;
    if (release)
        item->mouseReleaseEvent(release);
    if (item->isEditMode())
        return;
    removeItem(LayerEditing, item);
    const QRect box = item->boundary().toRect();
    const bool sized = box.width() > 0 || box.height() > 0;
    if (sized && item->type() == GraphicItem::Text) {
        // Committed once its text is typed; it stays the edit item till then.
        startTextCommit(item);
        return;
    }
    if (sized) {
        addUndoCommand(new AddGraphicCommand(item, this));
        // A dropped item never takes the focus: it is on no layer.
        if (item->focusable())
            setFocusItem(item);
    }
    // The add command repainted the committed layer; a dropped item never
    // was on it.
    repaintItem(item, LayerEditing);
    m_editItem.reset();
}

void GraphicScene::endFocusDrag(QMouseEvent* event)
{
    const GraphicItemPtr focus = m_focusItem;
    event->setAccepted(true);
    if (GraphicController* controller = focus->controller()) {
        controller->mouseReleaseEvent(event);
        // Only a drag that the handles took leaves an undo step: a click,
        // or a right button without a move, changes nothing.
        if (m_dragStarted && m_dragOnHandle) {
            auto* shape = qobject_cast<AbstractGraphicShapeItem*>(focus.data());
            const QPainterPath after = shape ? shape->path() : QPainterPath();
            if (m_geometryBeforeResize.elementCount() > 0 && after.elementCount() > 0)
                addUndoCommand(new ResizeGraphicCommand(m_geometryBeforeResize, after, focus, this));
        } else if (m_dragStarted) {
            const QPointF to = controller->lastPosition();
            if (!samePoint(m_dragStart, to))
                addUndoCommand(new MoveGraphicCommand(m_dragStart, to, focus, this));
        }
    } else {
        event->setAccepted(false);
    }
    if (!event->isAccepted())
        focus->mouseReleaseEvent(event);
    updateItem(LayerItems, focus);
}

void GraphicScene::finishPolyline()
{
    InputSection section(*this);
    if (!m_editItem || m_editItem->type() != GraphicItem::Segment || !m_editItem->isEditMode())
        return;
    QMouseEvent end(QEvent::MouseButtonRelease, QPointF(m_lastPointerPosition), QPointF(m_lastPointerPosition),
                    QPointF(m_lastPointerPosition), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // The right button ends a polyline.
    m_editItem->mousePressEvent(&end);
    m_editItem->setIsEditMode(false);
    // Straight to the commit: the release path would read the new tool.
    commitEditItem(&end);
    updateItems(LayerItems, m_selectedItems);
    resetGesture();
}

// Hover -------------------------------------------------------------------

void GraphicScene::hoverMoveEvent(QHoverEvent* event)
{
    if (!event)
        return;
    InputSection section(*this);
    if (m_toolType == GraphicDefine::Segment && m_editItem)
        m_editItem->hoverMoveEvent(event);
    else if (!chooseHoverCursor(event))
        return;
    updateUserMouseInfoData(transformToScene(event->position()));
}

bool GraphicScene::chooseHoverCursor(QHoverEvent* event)
{
    if (m_toolType != GraphicDefine::Eraser) {
        GraphicController* controller = nullptr;
        int type = -1;
        // Over a handle: its cursor, and no pointer message.
        if (mouseOnControlPoint(controller, type, roundedPoint(event->position())))
            return false;
    }
    // A held key (Space shows the open hand) keeps its cursor.
    if (m_heldKey != NoKey)
        return true;
    if (m_toolType == GraphicDefine::Eraser || m_toolType == GraphicDefine::Selector) {
        const GraphicItemPtr item = itemAt(event->position(), Qt::DescendingOrder);
        if (!item)
            setViewCursor(Qt::ArrowCursor);
        else
            setViewCursor(m_toolType == GraphicDefine::Eraser ? Qt::PointingHandCursor : item->cursorShape());
    } else {
        setViewCursor(Qt::ArrowCursor);
    }
    return true;
}

void GraphicScene::hoverLeaveEvent(QHoverEvent*)
{
    setViewCursor(Qt::ArrowCursor);
}

} // namespace whiteboard
