/*
 * Lets the two ends of an arrow be dragged. The press records both line ends, each move rebuilds
 * the whole path from the pointer and the recorded opposite end, and the release has nothing left
 * to do. A move therefore relies on the press that came before it.
 */
#include "graphicarrowlinecontroller.h"

#include "graphicarrowlineitem.h"
#include "graphicdefine.h"
#include "shapemessage.h"

namespace whiteboard {

GraphicArrowLineController::GraphicArrowLineController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicController(scene, item)
{
    for (int key : {StartPoint, EndPoint}) {
        ControlPoint point(key, QPointF());
        point.size = 8;
        point.style = key == StartPoint ? GraphicDefine::GCP_Diamond : GraphicDefine::GCP_Circle;
        point.cursor = Qt::SizeAllCursor;
        insertControlPoint(point);
    }
}

GraphicArrowLineController::~GraphicArrowLineController() = default;

QPointF GraphicArrowLineController::getControlPointPosition(int type)
{
    if (!item())
        return QPointF();
    const QPainterPath& geometry = item()->shape();
    // The tip handle sits on the head's first point, beyond the line's end.
    if (type == StartPoint && geometry.elementCount() > 1)
        return geometry.elementAt(0);
    // arrowPath puts the line's ends in elements 0 and 1, so element 2 opens the head. A path
    // without a head falls through to (0, 0).
    if (type == EndPoint && geometry.elementCount() > 2)
        return geometry.elementAt(2);
    return QPointF();
}

void GraphicArrowLineController::controlPointPressEvent(int, QMouseEvent*)
{
    auto* arrow = qobject_cast<GraphicArrowLineItem*>(item());
    if (!arrow || arrow->shape().elementCount() <= 1)
        return;
    m_pressStart = arrow->shape().elementAt(0);
    m_pressEnd = arrow->shape().elementAt(1);
}

void GraphicArrowLineController::controlPointMoveEvent(int type, QMouseEvent* event)
{
    auto* arrow = qobject_cast<GraphicArrowLineItem*>(item());
    if (!arrow || arrow->shape().elementCount() < 2)
        return;
    // Taken before the path is replaced, so that the area the old arrow covered is repainted as
    // well.
    const QRectF before = paddedBounds(true);
    const QPointF p = scenePosition(event);
    const QPointF start = type == StartPoint ? p : m_pressStart;
    const QPointF end = type == StartPoint ? m_pressEnd : p;
    QPainterPath& geometry = arrow->shape();
    geometry = arrow->arrowPath(start, end);
    // Assigning through the shape() reference updates nothing else, so the hit band and the
    // boundary are brought in line here.
    arrow->setHitPath(ShapeMessage::hitBand(geometry));
    arrow->setBoundary(geometry.boundingRect());
    repaint(before, paddedBounds(false));
}

void GraphicArrowLineController::controlPointReleaseEvent(int, QMouseEvent*) {}

} // namespace whiteboard
