#include "graphicarrowlineitem.h"

#include "abstractgraphicscene.h"
#include "graphiccontroller.h"
#include "graphicshapeedit_p.h"
#include "sdf.h"
#include "shapemessage.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <QtMath>

#include <cmath>

namespace whiteboard {

namespace {

constexpr double MinimumPaintOpacity = 0.001;

} // namespace

GraphicArrowLineItem::GraphicArrowLineItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(ArrowLine);
    setPen(QPen(Qt::red));
    setBrushHovered(QBrush(QColor(QStringLiteral("#80ffff00"))));
    setPenHovered(QPen(QColor(QStringLiteral("#80ff0000"))));
    setCursorShape(Qt::PointingHandCursor);
    // Seam: the end-point handles derive from this controller; until they
    // exist the arrow gets the plain handles, which move it as a whole.
    setController(new GraphicController(scene, this));
}

GraphicArrowLineItem::GraphicArrowLineItem(GraphicArrowLineItem* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_startPoint = other->m_startPoint;
        m_capPath = other->m_capPath;
        m_pressed = other->m_pressed;
        m_capSize = other->m_capSize;
        m_capStyle = other->m_capStyle;
    }
    setController(new GraphicController(scene(), this));
}

GraphicArrowLineItem::~GraphicArrowLineItem() = default;

void GraphicArrowLineItem::paint(QPainter* painter, const QRectF&)
{
    if (!visible() || opacity() < MinimumPaintOpacity)
        return;

    QColor color = pen().color();
    if (selected())
        color = color.darker(110);
    color.setAlphaF(opacity());
    // The head is filled in the stroke colour.
    QPen outline = pen();
    outline.setColor(color);
    outline.setJoinStyle(Qt::MiterJoin);
    painter->setPen(outline);
    painter->setBrush(QBrush(color));
    painter->drawPath(shape());

    if (selected() && brush().style() != Qt::NoBrush) {
        const QColor overlay(QStringLiteral("#30000000"));
        painter->setPen(QPen(QBrush(overlay), pen().width(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(QBrush(overlay));
        painter->drawPath(shape());
    }
}

QByteArray GraphicArrowLineItem::serialize()
{
    parlo::whiteboard::Arrow message;
    pbData(&message);
    return ShapeMessage::toBytes(message);
}

void GraphicArrowLineItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Arrow message;
    if (!ShapeMessage::parse(message, data)) {
        qDebug() << "parse from data failed.";
        return;
    }
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    if (!message.has_start() && !message.has_end())
        return;

    // The head is always the arrow form, whatever capStyle holds.
    const QPainterPath geometry =
        arrowPath(ShapeMessage::toPointF(message.start()), ShapeMessage::toPointF(message.end()));
    setPath(geometry);
    // Rebuilt so that a moved arrow is not found where it was.
    setHitPath(ShapeMessage::hitBand(geometry).simplified());
    setBoundary(geometry.boundingRect());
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
    if (geometry.elementCount() < 2)
        return geometry.boundingRect().contains(point);
    const double d = SDF::segment(SDF::qPointToVector(point), SDF::qPointToVector(geometry.elementAt(0)),
                                  SDF::qPointToVector(geometry.elementAt(1)));
    const float t = detail::bandHalfWidth(pen());
    return -t <= d && d <= t;
}

void GraphicArrowLineItem::mousePressEvent(QMouseEvent* event)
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
        m_startPoint = p;
    }
}

void GraphicArrowLineItem::mouseMoveEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (m_pressed && isEditMode()) {
        event->setAccepted(true);
        const int w = pen().width();
        const QRectF old = detail::grownUnlessEmpty(shape().boundingRect(), w);
        const QPainterPath geometry = arrowPath(m_startPoint, p);
        setPath(geometry);
        // The hit band waits for the release: the arrow is hit by distance.
        setBoundary(geometry.boundingRect());
        if (AbstractGraphicScene* board = scene())
            board->updateLayer(AbstractGraphicScene::LayerEditing,
                               QRegion(detail::grown(geometry.boundingRect(), w).united(old).toRect()));
    } else if (!m_pressed && contains(p, Qt::IntersectsItemShape) && hoverEnabled()) {
        event->setAccepted(true);
        setHovered(true);
    }
}

void GraphicArrowLineItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    if (m_pressed) {
        event->setAccepted(true);
        if (!shape().isEmpty())
            setHitPath(ShapeMessage::hitBand(shape()).simplified());
        if (isEditMode())
            setIsEditMode(false);
    }
    m_pressed = false;
}

QRectF GraphicArrowLineItem::hitBoundary() const
{
    const QPainterPath geometry = path();
    if (geometry.elementCount() < 2)
        return boundary().united(geometry.boundingRect());
    const QRectF line = QRectF(QPointF(geometry.elementAt(0)), QPointF(geometry.elementAt(1))).normalized();
    return boundary().united(detail::grown(line, detail::bandHalfWidth(pen())));
}

QPainterPath GraphicArrowLineItem::makeLineCap(const QPointF& start, const QPointF& end,
                                               GraphicDefine::LineCapStyle style)
{
    const double s = m_capSize;
    if (m_capPath.isEmpty()) {
        if (style == GraphicDefine::LineCapStyleCircle) {
            m_capPath.addEllipse(QRectF(-s / 2, -s / 2, s, s));
        } else if (style == GraphicDefine::LineCapStyleArrow) {
            // Tip at the origin pointing along +x; the base s behind it.
            m_capPath.moveTo(0, 0);
            m_capPath.lineTo(-s, s / 2);
            m_capPath.lineTo(-s, -s / 2);
            m_capPath.closeSubpath();
        }
    }

    const double dx = end.x() - start.x();
    double dy = end.y() - start.y();
    if (dy == 0)
        dy = 1;
    const double length = std::sqrt(dx * dx + dy * dy);
    QTransform transform;
    transform.translate(end.x() + dx * s / length, end.y() + dy * s / length);
    if (style == GraphicDefine::LineCapStyleArrow)
        transform.rotate(qRadiansToDegrees(std::atan2(dy, dx)));
    return transform.map(m_capPath);
}

parlo::whiteboard::Arrow* GraphicArrowLineItem::pbData() const
{
    auto* message = new parlo::whiteboard::Arrow;
    pbData(message);
    return message;
}

void GraphicArrowLineItem::pbData(parlo::whiteboard::Arrow* message) const
{
    ShapeMessage::writeBaseAndStroke(*this, message);
    const QPainterPath geometry = path();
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
    QPainterPath geometry;
    geometry.moveTo(start);
    geometry.lineTo(end);
    geometry.addPath(makeLineCap(start, end, GraphicDefine::LineCapStyleArrow));
    return geometry;
}

} // namespace whiteboard
