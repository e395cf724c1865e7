#include "graphiclineitem.h"

#include "abstractgraphicscene.h"
#include "graphiccontroller.h"
#include "graphicshapeedit_p.h"
#include "sdf.h"
#include "shapemessage.h"

#include <QDebug>
#include <QMouseEvent>
#include <QRegion>

namespace whiteboard {

GraphicLineItem::GraphicLineItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(Line);
    setPen(QPen(Qt::red));
    setBrushHovered(QBrush(QColor(QStringLiteral("#80ffff00"))));
    setPenHovered(QPen(QColor(QStringLiteral("#80ff0000"))));
    setCursorShape(Qt::PointingHandCursor);
    m_stroker.setWidth(HitBorderWidth);
    // Seam: the end-point handles derive from this controller; until they
    // exist the line gets the plain handles, which move it as a whole.
    setController(new GraphicController(scene, this));
}

GraphicLineItem::GraphicLineItem(GraphicLineItem* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_startPoint = other->m_startPoint;
        m_lastPoint = other->m_lastPoint;
        m_pressed = other->m_pressed;
    }
    m_stroker.setWidth(HitBorderWidth);
    setController(new GraphicController(scene(), this));
}

GraphicLineItem::~GraphicLineItem() = default;

QByteArray GraphicLineItem::serialize()
{
    parlo::whiteboard::Line message;
    pbData(&message);
    return ShapeMessage::toBytes(message);
}

void GraphicLineItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Line message;
    if (!ShapeMessage::parse(message, data)) {
        qDebug() << "parse from data failed.";
        return;
    }
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    if (!message.has_start() && !message.has_end())
        return;

    QPainterPath geometry;
    geometry.moveTo(ShapeMessage::toPointF(message.start()));
    geometry.lineTo(ShapeMessage::toPointF(message.end()));
    setPath(geometry);
    setHitPath(detail::strokedBand(m_stroker, geometry));
    setBoundary(geometry.boundingRect());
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
    const QPainterPath& geometry = shape();
    switch (mode) {
    case Qt::ContainsItemBoundingRect:
    case Qt::IntersectsItemBoundingRect:
        return geometry.boundingRect().contains(point);
    case Qt::ContainsItemShape:
    case Qt::IntersectsItemShape:
        break;
    default:
        return false;
    }
    if (geometry.elementCount() != 2)
        return geometry.boundingRect().contains(point);
    const double d = SDF::segment(SDF::qPointToVector(point), SDF::qPointToVector(geometry.elementAt(0)),
                                  SDF::qPointToVector(geometry.elementAt(1)));
    const float t = detail::bandHalfWidth(pen());
    return -t <= d && d <= t;
}

void GraphicLineItem::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    m_lastPoint = p;
    if (!shape().isEmpty() && contains(p, Qt::IntersectsItemShape)) {
        event->setAccepted(true);
        m_pressed = true;
        if (focusable())
            setActiveFocus(true);
    }
    if (isEditMode()) {
        m_pressed = true;
        event->setAccepted(true);
        m_startPoint = p;
    }
}

void GraphicLineItem::mouseMoveEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (m_pressed && isEditMode()) {
        event->setAccepted(true);
        const int w = pen().width();
        const QRectF old = detail::grownUnlessEmpty(shape().boundingRect(), w);

        QPainterPath geometry;
        geometry.moveTo(m_startPoint);
        geometry.lineTo(p);
        setPath(geometry);
        // A straight horizontal or vertical line still gets the pen's
        // thickness, so the board's index sees an area.
        QRectF bounds = geometry.boundingRect();
        if (bounds.height() == 0)
            bounds.setHeight(w);
        if (bounds.width() == 0)
            bounds.setWidth(w);
        setHitPath(detail::strokedBand(m_stroker, geometry));
        setBoundary(bounds);
        if (AbstractGraphicScene* board = scene())
            board->updateLayer(AbstractGraphicScene::LayerEditing,
                               QRegion(detail::grown(bounds, w).united(old).toRect()));
    } else if (!m_pressed && contains(p, Qt::IntersectsItemShape) && hoverEnabled()) {
        event->setAccepted(true);
        setHovered(true);
    }
    m_lastPoint = p;
}

void GraphicLineItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    if (m_pressed) {
        event->setAccepted(true);
        if (isEditMode())
            setIsEditMode(false);
    }
    m_pressed = false;
}

QRectF GraphicLineItem::hitBoundary() const
{
    const QPainterPath geometry = path();
    if (geometry.isEmpty())
        return boundary();
    return boundary().united(detail::grown(geometry.boundingRect(), detail::bandHalfWidth(pen())));
}

parlo::whiteboard::Line* GraphicLineItem::pbData() const
{
    auto* message = new parlo::whiteboard::Line;
    pbData(message);
    return message;
}

void GraphicLineItem::pbData(parlo::whiteboard::Line* message) const
{
    ShapeMessage::writeBaseAndStroke(*this, message);
    const QPainterPath geometry = path();
    if (geometry.elementCount() == 2) {
        message->set_allocated_start(ShapeMessage::point(geometry.elementAt(0)));
        message->set_allocated_end(ShapeMessage::point(geometry.elementAt(1)));
    }
    ShapeMessage::writeOpacity(*this, message);
}

} // namespace whiteboard
