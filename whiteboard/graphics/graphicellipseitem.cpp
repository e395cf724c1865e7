#include "graphicellipseitem.h"

#include "abstractgraphicscene.h"
#include "graphiccontroller.h"
#include "graphicshapeedit_p.h"
#include "sdf.h"
#include "shapemessage.h"

#include <QDebug>
#include <QMouseEvent>

#include <algorithm>

namespace whiteboard {

GraphicEllipseItem::GraphicEllipseItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(Ellipse);
    setPen(QPen(Qt::red));
    setBrushHovered(QBrush(QColor(QStringLiteral("#80ffff00"))));
    setPenHovered(QPen(QColor(QStringLiteral("#80ff0000"))));
    setCursorShape(Qt::PointingHandCursor);
    m_stroker.setWidth(HitBorderWidth);
    // Seam: the edge handles derive from this controller; until they exist
    // the ellipse gets the plain handles, which move it as a whole.
    setController(new GraphicController(scene, this));
}

GraphicEllipseItem::GraphicEllipseItem(GraphicEllipseItem* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_pressPoint = other->m_pressPoint;
        m_pressed = other->m_pressed;
    }
    m_stroker.setWidth(HitBorderWidth);
    setController(new GraphicController(scene(), this));
}

GraphicEllipseItem::~GraphicEllipseItem() = default;

QByteArray GraphicEllipseItem::serialize()
{
    parlo::whiteboard::Ellipse message;
    pbData(&message);
    return ShapeMessage::toBytes(message);
}

void GraphicEllipseItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Ellipse message;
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
    geometry.addEllipse(box);
    setPath(geometry);
    setHitPath(detail::strokedBand(m_stroker, geometry));
    setBoundary(box);
}

void GraphicEllipseItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the ellipse list clears whatever list the action held.
    pbData(action->mutable_ellipse_list()->add_ellipses());
}

GraphicItem* GraphicEllipseItem::copy()
{
    return new GraphicEllipseItem(this);
}

bool GraphicEllipseItem::contains(const QPointF& point, Qt::ItemSelectionMode mode)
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
    const SDF::vec2 v = SDF::qPointToVector(point - r.center());
    const double d = r.width() == r.height() ? SDF::circle(v, r.width() / 2)
                                             : SDF::ellipse(v, SDF::qSizeToVector(r.size() / 2));
    const float t = detail::bandHalfWidth(pen());
    // Well inside, only a filled ellipse is hit.
    if (d < -t)
        return brush().style() != Qt::NoBrush;
    return d <= t;
}

void GraphicEllipseItem::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (!shape().isEmpty() && contains(p, Qt::IntersectsItemShape)) {
        event->setAccepted(true);
        m_pressed = true;
        if (focusable())
            setActiveFocus(true);
    }
    if (isEditMode()) {
        m_pressed = true;
        event->setAccepted(true);
        m_pressPoint = p;
    }
}

void GraphicEllipseItem::mouseMoveEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (m_pressed) {
        event->setAccepted(true);
        QRectF box = detail::dragBox(m_pressPoint, p);
        if (event->modifiers() & Qt::AltModifier) {
            // One and a half times the box, centred on its former top-left.
            const QSizeF size = box.size() * 1.5;
            box = QRectF(box.topLeft() - QPointF(size.width(), size.height()) * 0.5, size);
        }
        if (event->modifiers() & Qt::ShiftModifier) {
            const double side = std::min(box.width(), box.height());
            const QPointF centre = box.center();
            box = QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
        }
        QPainterPath outline;
        outline.addEllipse(box);
        detail::reshapeBox(*this, outline, m_stroker);
    } else if (contains(p, Qt::IntersectsItemShape) && hoverEnabled()) {
        event->setAccepted(true);
        setHovered(true);
    }
}

void GraphicEllipseItem::mouseReleaseEvent(QMouseEvent* event)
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

QRectF GraphicEllipseItem::hitBoundary() const
{
    const QPainterPath geometry = path();
    if (geometry.isEmpty())
        return boundary();
    return boundary().united(detail::grown(geometry.boundingRect(), detail::bandHalfWidth(pen())));
}

parlo::whiteboard::Ellipse* GraphicEllipseItem::pbData() const
{
    auto* message = new parlo::whiteboard::Ellipse;
    pbData(message);
    return message;
}

void GraphicEllipseItem::pbData(parlo::whiteboard::Ellipse* message) const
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
