/*
 * Draws an arrow as one path, a line followed by a triangular head, and keeps that path in step
 * with drags and messages. arrowPath builds it from two points for both routes, and the code that
 * needs the ends reads them back from the path's first two elements. Only those ends are sent; the
 * receiving side builds the head again. Point hits are tested against the line itself, so the hit
 * band may lag behind during a drag.
 */
#include "graphicarrowlineitem.h"

#include "graphicarrowlinecontroller.h"
#include "shapemessage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <QtMath>

#include <cmath>

namespace whiteboard {

GraphicArrowLineItem::GraphicArrowLineItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(ArrowLine);
    detail::applyToolStyle(*this);
    setController(new GraphicArrowLineController(scene, this));
}

GraphicArrowLineItem::GraphicArrowLineItem(GraphicArrowLineItem* other)
    : AbstractGraphicShapeItem(other)
    , m_drag(other ? &other->m_drag : nullptr)
{
    if (other) {
        m_capPath = other->m_capPath;
        m_capSize = other->m_capSize;
        m_capStyle = other->m_capStyle;
    }
    // A controller works on the item it was built with, so the copy gets its own instead of
    // sharing the one of other.
    setController(new GraphicArrowLineController(scene(), this));
}

GraphicArrowLineItem::~GraphicArrowLineItem() = default;

void GraphicArrowLineItem::paint(QPainter* painter, const QRectF&)
{
    if (!visible() || opacity() < detail::MinimumPaintOpacity)
        return;

    const QColor color = detail::paintColor(pen().color(), selected(), opacity());
    // The head is filled in the stroke colour.
    QPen outline = pen();
    outline.setColor(color);
    outline.setJoinStyle(Qt::MiterJoin);
    painter->setPen(outline);
    painter->setBrush(QBrush(color));
    painter->drawPath(shape());
    detail::paintSelectionOverlay(*painter, *this, shape());
}

QByteArray GraphicArrowLineItem::serialize()
{
    return ShapeMessage::serializeTo<parlo::whiteboard::Arrow>(*this);
}

void GraphicArrowLineItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Arrow message;
    if (!ShapeMessage::parseOrWarn(message, data))
        return;
    // Style is read first and applies even when the message has no ends; the arrow then keeps its
    // present geometry. With just one end present, the other is read from the message's default
    // point.
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    if (!message.has_start() && !message.has_end())
        return;

    // The head is always the arrow form, whatever capStyle holds.
    const QPainterPath geometry =
        arrowPath(ShapeMessage::toPointF(message.start()), ShapeMessage::toPointF(message.end()));
    // The hit band is rebuilt so that a moved arrow is not found where it was.
    m_drag.placeBox(*this, geometry, geometry.boundingRect());
}

void GraphicArrowLineItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the arrow list clears whatever list the action held.
    pbData(action->mutable_arrow_list()->add_arrows());
}

GraphicItem* GraphicArrowLineItem::copy()
{
    return new GraphicArrowLineItem(this);
}

bool GraphicArrowLineItem::contains(const QPointF& point, Qt::ItemSelectionMode mode)
{
    return detail::segmentContains(*this, point, mode, shape().elementCount() >= 2);
}

void GraphicArrowLineItem::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(*this, event, detail::eventScenePoint(*this, event->position()), detail::PressHit::Shape);
}

void GraphicArrowLineItem::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.moveStraight(*this, event, [this](const QPointF& start, const QPointF& end) {
        const QPainterPath geometry = arrowPath(start, end);
        setPath(geometry);
        // The hit band waits for the release: the arrow is hit by distance.
        return geometry.boundingRect();
    });
}

void GraphicArrowLineItem::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.releaseStraight(*this, event, true);
}

QRectF GraphicArrowLineItem::hitBoundary() const
{
    const QPainterPath geometry = path();
    if (geometry.elementCount() < 2)
        return boundary().united(geometry.boundingRect());
    // An arrow drawn leftwards or upwards gives a rectangle of negative size: (100, 50) to (20,
    // 10) is -80 by -40, normalized to 80 by 40 at (20, 10). It is then grown by the band's half
    // width, because a point beside the line can hit too. The hit path is left out, as a drag does
    // not refresh it.
    const QRectF line = QRectF(QPointF(geometry.elementAt(0)), QPointF(geometry.elementAt(1))).normalized();
    return boundary().united(detail::grown(line, detail::bandHalfWidth(pen())));
}

QPainterPath GraphicArrowLineItem::makeLineCap(const QPointF& start, const QPointF& end,
                                               GraphicDefine::LineCapStyle style)
{
    const double s = m_capSize;
    // The cap is drawn around the origin while m_capPath is empty and reused afterwards; later
    // calls only turn and move it.
    if (m_capPath.isEmpty()) {
        if (style == GraphicDefine::LineCapStyleCircle) {
            m_capPath.addEllipse(QRectF(-s / 2, -s / 2, s, s));
        } else if (style == GraphicDefine::LineCapStyleArrow) {
            // Tip at the origin pointing along +x; the base s behind it.
            m_capPath.moveTo(0, 0);
            // With s = 10 the base corners are (-10, 5) and (-10, -5), so the head is as long as
            // it is wide.
            m_capPath.lineTo(-s, s / 2);
            m_capPath.lineTo(-s, -s / 2);
            m_capPath.closeSubpath();
        }
    }

    const double dx = end.x() - start.x();
    double dy = end.y() - start.y();
    // Keeps the length above zero when start and end coincide; the head then points along +y. A
    // horizontal line is treated as falling by one unit: for dx = 100 the head turns by about 0.6
    // degrees.
    if (dy == 0)
        dy = 1;
    const double length = std::sqrt(dx * dx + dy * dy);
    QTransform transform;
    // Puts the cap's origin s beyond the end, in the line's direction. From (0, 0) to (30, 40)
    // with s = 10 the length is 50 and the tip lands on (36, 48), which leaves the middle of the
    // head's base exactly on the line's end. The rotation is added after the translation but acts
    // on the cap first, so the head turns about its own tip.
    transform.translate(end.x() + dx * s / length, end.y() + dy * s / length);
    if (style == GraphicDefine::LineCapStyleArrow)
        transform.rotate(qRadiansToDegrees(std::atan2(dy, dx)));
    return transform.map(m_capPath);
}

parlo::whiteboard::Arrow* GraphicArrowLineItem::pbData() const
{
    return ShapeMessage::newMessage<parlo::whiteboard::Arrow>(*this);
}

void GraphicArrowLineItem::pbData(parlo::whiteboard::Arrow* message) const
{
    ShapeMessage::writeBaseAndStroke(*this, message);
    const QPainterPath geometry = path();
    // Without a line both ends stay unset, which deserialize takes as a message that carries no
    // geometry. The set_allocated calls hand the new points over to the message, which frees them.
    if (geometry.elementCount() >= 2) {
        message->set_allocated_start(ShapeMessage::point(geometry.elementAt(0)));
        message->set_allocated_end(ShapeMessage::point(geometry.elementAt(1)));
    }
    ShapeMessage::writeFill(*this, message);
    ShapeMessage::writeOpacity(*this, message);
}

void GraphicArrowLineItem::setCapSize(int size)
{
    if (m_capSize == size)
        return;
    m_capSize = size;
    emit capSizeChanged();
}

void GraphicArrowLineItem::setCapStyle(GraphicDefine::LineCapStyle style)
{
    if (m_capStyle == style)
        return;
    m_capStyle = style;
    emit capStyleChanged();
}

QPainterPath GraphicArrowLineItem::arrowPath(const QPointF& start, const QPointF& end)
{
    // The order is a contract: for distinct ends, elements 0 and 1 are the line and element 2 is
    // the head's tip. pbData, hitBoundary and the controller's handles index the path this way, so
    // the line has to come before the head.
    QPainterPath geometry = detail::straightPath(start, end);
    geometry.addPath(makeLineCap(start, end, GraphicDefine::LineCapStyleArrow));
    return geometry;
}

} // namespace whiteboard
