#include "graphicrectitem.h"

#include "abstractgraphicscene.h"
#include "graphiccontroller.h"
#include "graphicshapeedit_p.h"
#include "sdf.h"
#include "shapemessage.h"

#include <QDebug>
#include <QMouseEvent>

namespace whiteboard {

GraphicRectItem::GraphicRectItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(Rectangle);
    setPen(QPen(Qt::red));
    setBrushHovered(QBrush(QColor(QStringLiteral("#80ffff00"))));
    setPenHovered(QPen(QColor(QStringLiteral("#80ff0000"))));
    setCursorShape(Qt::PointingHandCursor);
    m_stroker.setWidth(HitBorderWidth);
    // Seam: the corner handles derive from this controller; until they
    // exist the rectangle gets the plain handles, which move it as a whole.
    setController(new GraphicController(scene, this));
}

GraphicRectItem::GraphicRectItem(GraphicRectItem* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_pressPoint = other->m_pressPoint;
        m_pressed = other->m_pressed;
    }
    m_stroker.setWidth(HitBorderWidth);
    setController(new GraphicController(scene(), this));
}

GraphicRectItem::~GraphicRectItem() = default;

QByteArray GraphicRectItem::serialize()
{
    parlo::whiteboard::Rect message;
    pbData(&message);
    return ShapeMessage::toBytes(message);
}

void GraphicRectItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Rect message;
    if (!ShapeMessage::parse(message, data)) {
        qDebug() << "parse from data failed.";
        return;
    }
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    if (!message.has_point() && !message.has_width() && !message.has_height())
        return;

    const QPointF topLeft = ShapeMessage::toPointF(message.point());
    const QRectF box(topLeft.x(), topLeft.y(), message.width(), message.height());
    QPainterPath geometry;
    geometry.addRect(box);
    setPath(geometry);
    setHitPath(detail::strokedBand(m_stroker, geometry));
    setBoundary(box);
}

void GraphicRectItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the rectangle list clears whatever list the action held.
    pbData(action->mutable_rect_list()->add_rects());
}

GraphicItem* GraphicRectItem::copy()
{
    return new GraphicRectItem(this);
}

bool GraphicRectItem::contains(const QPointF& point, Qt::ItemSelectionMode mode)
{
    const QRectF r = shape().boundingRect();
    switch (mode) {
    case Qt::ContainsItemBoundingRect:
    case Qt::IntersectsItemBoundingRect:
        return r.contains(point);
    case Qt::ContainsItemShape:
    case Qt::IntersectsItemShape:
        break;
    default:
        return false;
    }
    const double d = SDF::rectangle(SDF::qPointToVector(point - r.center()), SDF::qSizeToVector(r.size() / 2));
    const float t = detail::bandHalfWidth(pen());
    // Well inside, only a filled rectangle is hit.
    if (d < -t)
        return brush().style() != Qt::NoBrush;
    return d <= t;
}

void GraphicRectItem::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (!shape().isEmpty() && hitPath().contains(p)) {
        event->setAccepted(true);
        m_pressed = true;
        if (focusable())
            setActiveFocus(true);
    }
    if (isEditMode()) {
        m_pressed = true;
        event->setAccepted(true);
        m_pressPoint = p;
        qDebug() << "press:" << p << event->position().toPoint();
    }
}

void GraphicRectItem::mouseMoveEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (m_pressed) {
        event->setAccepted(true);
        QPainterPath outline;
        outline.addRect(detail::dragBox(m_pressPoint, p));
        detail::reshapeBox(*this, outline, m_stroker);
    } else if (contains(p, Qt::IntersectsItemShape) && hoverEnabled()) {
        event->setAccepted(true);
        setHovered(true);
    }
}

void GraphicRectItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    if (m_pressed) {
        event->setAccepted(true);
        if (!shape().isEmpty())
            setHitPath(detail::strokedBand(m_stroker, shape()));
        if (isEditMode())
            setIsEditMode(false);
    }
    m_pressed = false;
}

QRectF GraphicRectItem::hitBoundary() const
{
    const QPainterPath geometry = path();
    if (geometry.isEmpty())
        return boundary();
    return boundary().united(detail::grown(geometry.boundingRect(), detail::bandHalfWidth(pen())));
}

parlo::whiteboard::Rect* GraphicRectItem::pbData() const
{
    auto* message = new parlo::whiteboard::Rect;
    pbData(message);
    return message;
}

void GraphicRectItem::pbData(parlo::whiteboard::Rect* message) const
{
    ShapeMessage::writeBaseAndStroke(*this, message);
    ShapeMessage::writeFill(*this, message);
    const QRectF box = boundary();
    message->set_allocated_point(ShapeMessage::point(box.topLeft()));
    message->set_width(float(box.width()));
    message->set_height(float(box.height()));
    ShapeMessage::writeOpacity(*this, message);
}

} // namespace whiteboard
