/*
 * Keeps a straight line as a path of two points, element 0 the start and element 1 the end, and
 * moves it between mouse, message and copy. While dragging, the path, hit band and boundary are
 * all made from the same two points. The end handles edit that same path, so hit tests and
 * outgoing messages pick up their changes too.
 */
#include "graphiclineitem.h"

#include "graphiclinecontroller.h"
#include "shapemessage.h"

#include <QMouseEvent>

namespace whiteboard {

GraphicLineItem::GraphicLineItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(Line);
    // Only a newly made line asks for the tool's style; the copy constructor does not.
    detail::applyToolStyle(*this);
    setController(new GraphicLineController(scene, this));
}

GraphicLineItem::GraphicLineItem(GraphicLineItem* other)
    : AbstractGraphicShapeItem(other)
    , m_drag(other ? &other->m_drag : nullptr)
{
    if (other)
        m_lastPoint = other->m_lastPoint;
    setController(new GraphicLineController(scene(), this));
}

GraphicLineItem::~GraphicLineItem() = default;

QByteArray GraphicLineItem::serialize()
{
    return ShapeMessage::serializeTo<parlo::whiteboard::Line>(*this);
}

void GraphicLineItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Line message;
    if (!ShapeMessage::parseOrWarn(message, data))
        return;
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    // Without either end the message changes identity, style and opacity but leaves the geometry.
    // If just one end is present, the other is read from protobuf's default Point.
    if (!message.has_start() && !message.has_end())
        return;

    const QPainterPath geometry =
        detail::straightPath(ShapeMessage::toPointF(message.start()), ShapeMessage::toPointF(message.end()));
    // The box loses the direction of the line, which only the path keeps: from (10, 40) to (30,
    // 20) it is x 10, y 20, width 20, height 20.
    m_drag.placeBox(*this, geometry, geometry.boundingRect());
}

void GraphicLineItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the line list clears whatever list the action held.
    pbData(action->mutable_line_list()->add_lines());
}

GraphicItem* GraphicLineItem::copy()
{
    return new GraphicLineItem(this);
}

bool GraphicLineItem::contains(const QPointF& point, Qt::ItemSelectionMode mode)
{
    // The last argument is false until the path has both ends.
    return detail::segmentContains(*this, point, mode, shape().elementCount() == 2);
}

void GraphicLineItem::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = detail::eventScenePoint(*this, event->position());
    m_lastPoint = p;
    m_drag.press(*this, event, p, detail::PressHit::Shape);
}

void GraphicLineItem::mouseMoveEvent(QMouseEvent* event)
{
    // The helper passes in the two ends and gets the new boundary back; its own result is kept as
    // the last point.
    m_lastPoint = m_drag.moveStraight(*this, event, [this](const QPointF& start, const QPointF& end) {
        const QPainterPath geometry = detail::straightPath(start, end);
        setPath(geometry);
        setHitPath(detail::strokedBand(m_drag.stroker(), geometry));
        // The box of the two ends, as a peer reads it from the message and
        // as moves and undo leave it: a horizontal line's has no height.
        // The index and the repaints take the pen from the hit band.
        return geometry.boundingRect();
    });
}

void GraphicLineItem::mouseReleaseEvent(QMouseEvent* event)
{
    // The band already follows every move.
    m_drag.releaseStraight(*this, event, false);
}

QRectF GraphicLineItem::hitBoundary() const
{
    return detail::bandBoundary(*this);
}

parlo::whiteboard::Line* GraphicLineItem::pbData() const
{
    return ShapeMessage::newMessage<parlo::whiteboard::Line>(*this);
}

void GraphicLineItem::pbData(parlo::whiteboard::Line* message) const
{
    ShapeMessage::writeBaseAndStroke(*this, message);
    const QPainterPath geometry = path();
    // A line without two points sends no ends, which deserialize() takes as leaving the geometry
    // unchanged.
    if (geometry.elementCount() == 2) {
        message->set_allocated_start(ShapeMessage::point(geometry.elementAt(0)));
        message->set_allocated_end(ShapeMessage::point(geometry.elementAt(1)));
    }
    ShapeMessage::writeOpacity(*this, message);
}

} // namespace whiteboard
