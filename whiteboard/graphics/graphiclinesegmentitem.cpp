#include "graphiclinesegmentitem.h"

#include "graphiclinesegmentcontroller.h"
#include "graphicshapeedit_p.h"
#include "shapemessage.h"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>

namespace whiteboard {

GraphicLineSegmentItem::GraphicLineSegmentItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(Segment);
    detail::applyToolStyle(*this);
    m_stroker.setWidth(HitBorderWidth);
    setController(new GraphicLineSegmentController(scene, this));
}

GraphicLineSegmentItem::GraphicLineSegmentItem(GraphicLineSegmentItem* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_rubberPath = other->m_rubberPath;
        m_anchorPoint = other->m_anchorPoint;
    }
    m_stroker.setWidth(HitBorderWidth);
    setController(new GraphicLineSegmentController(scene(), this));
}

GraphicLineSegmentItem::~GraphicLineSegmentItem() = default;

void GraphicLineSegmentItem::paint(QPainter* painter, const QRectF&)
{
    if (!visible() || opacity() < detail::MinimumPaintOpacity)
        return;

    const QColor color = detail::paintColor(pen().color(), selected(), opacity());
    QPen outline = pen();
    if (selected())
        outline = QPen(QBrush(color), pen().width(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    else
        outline.setColor(color);
    painter->setPen(outline);
    painter->setBrush(brush());
    painter->drawPath(shape());
    painter->drawPath(m_rubberPath);
    detail::paintSelectionOverlay(*painter, *this, shape());
}

QByteArray GraphicLineSegmentItem::serialize()
{
    return ShapeMessage::serializeTo<parlo::whiteboard::Polyline>(*this);
}

void GraphicLineSegmentItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Polyline message;
    if (!ShapeMessage::parseOrWarn(message, data))
        return;
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    if (message.points_size() == 0)
        return;

    // One connected line through every point; the doubled inner vertices
    // of the drawn segments collapse into one.
    QPainterPath geometry;
    geometry.moveTo(ShapeMessage::toPointF(message.points(0)));
    for (int i = 1; i < message.points_size(); ++i)
        geometry.lineTo(ShapeMessage::toPointF(message.points(i)));
    setPath(geometry);
    // Unsimplified: it covers the same points, and simplifying a long
    // line from a peer would stall the board.
    setHitPath(ShapeMessage::hitBand(geometry));
    setBoundary(geometry.boundingRect());
}

void GraphicLineSegmentItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the polyline list clears whatever list the action held.
    pbData(action->mutable_poly_line_list()->add_polylines());
}

GraphicItem* GraphicLineSegmentItem::copy()
{
    return new GraphicLineSegmentItem(this);
}

void GraphicLineSegmentItem::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    if (event->button() == Qt::LeftButton) {
        const QPointF p = detail::eventScenePoint(*this, event->position());
        if (isEditMode()) {
            event->setAccepted(true);
            m_anchorPoint = p;
            // The segment as it stood at the last hover or move. It is drawn
            // twice now, as geometry and as the rubber segment still showing,
            // which darkens its edges: that changes the picture too.
            if (!m_rubberPath.isEmpty()) {
                shape().addPath(m_rubberPath);
                detail::repaintEditing(*this, detail::grown(m_rubberPath.boundingRect(), pen().width()));
            }
        } else if (!shape().isEmpty() && hitPath().contains(p)) {
            event->setAccepted(true);
            if (focusable())
                setActiveFocus(true);
        }
    } else if (event->button() == Qt::RightButton && isEditMode()) {
        // Only the right button ends the drawing: the board commits the
        // polyline at the release that follows, which it does for the right
        // button alone. Other buttons are left alone while drawing.
        event->setAccepted(true);
        setIsEditMode(false);
        finish();
    }
}

void GraphicLineSegmentItem::mouseMoveEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (isEditMode()) {
        event->setAccepted(true);
        if (p == m_anchorPoint)
            return;
        const int w = pen().width();
        const QRectF old = detail::grownUnlessEmpty(shape().boundingRect(), w);
        m_rubberPath = QPainterPath(m_anchorPoint);
        m_rubberPath.lineTo(p);
        if (shape().isEmpty())
            setHitPath(detail::strokedBand(m_stroker, m_rubberPath));
        detail::repaintEditing(*this, detail::grown(m_rubberPath.boundingRect(), w).united(old));
    } else if (contains(p, Qt::IntersectsItemShape) && hoverEnabled()) {
        event->setAccepted(true);
        setHovered(true);
    }
}

void GraphicLineSegmentItem::mouseReleaseEvent(QMouseEvent*) {}

void GraphicLineSegmentItem::hoverMoveEvent(QHoverEvent* event)
{
    if (!isEditMode())
        return;
    event->setAccepted(true);
    const QPointF p = detail::eventScenePoint(*this, event->position(), false);
    const int w = pen().width();
    const QRectF old = detail::grownUnlessEmpty(m_rubberPath.boundingRect(), w);
    m_rubberPath = QPainterPath(m_anchorPoint);
    m_rubberPath.lineTo(p);
    setHitPath(detail::strokedBand(m_stroker, m_rubberPath));
    detail::repaintEditing(*this, detail::grown(m_rubberPath.boundingRect(), w).united(old));
}

QRectF GraphicLineSegmentItem::hitBoundary() const
{
    return boundary().united(path().boundingRect()).united(hitPath().boundingRect());
}

parlo::whiteboard::Polyline* GraphicLineSegmentItem::pbData() const
{
    return ShapeMessage::newMessage<parlo::whiteboard::Polyline>(*this);
}

void GraphicLineSegmentItem::pbData(parlo::whiteboard::Polyline* message) const
{
    const QPainterPath geometry = path();
    for (int i = 0; i < geometry.elementCount(); ++i)
        message->mutable_points()->AddAllocated(ShapeMessage::point(geometry.elementAt(i)));
    ShapeMessage::writeBaseAndStroke(*this, message);
    ShapeMessage::writeOpacity(*this, message);
}

void GraphicLineSegmentItem::finish()
{
    const QPainterPath& geometry = shape();
    if (!m_rubberPath.isEmpty()) {
        const QRectF rubber = detail::grown(m_rubberPath.boundingRect(), pen().width());
        detail::repaintEditing(*this, rubber.united(geometry.boundingRect()));
        m_rubberPath = QPainterPath();
    }
    if (!geometry.isEmpty()) {
        setHitPath(detail::strokedBand(m_stroker, geometry));
        setBoundary(geometry.boundingRect());
    } else {
        // Nothing was drawn: a boundary without extent, so the board drops
        // the polyline instead of committing the viewport it was given.
        setHitPath(QPainterPath());
        setBoundary(QRectF(m_anchorPoint, QSizeF(0, 0)));
    }
}

} // namespace whiteboard
