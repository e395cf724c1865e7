/*
 * Gives a straight line two handles that read and write the line's own two-element path. No end
 * point is stored here: a position is read from the path on request, and a drag edits the path in
 * place, then derives the boundary and hit band from it.
 */
#include "graphiclinecontroller.h"

#include "graphiclineitem.h"
#include "graphicshapeedit_p.h"

namespace whiteboard {

GraphicLineController::GraphicLineController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicController(scene, item)
{
    for (int key : {StartPoint, EndPoint}) {
        ControlPoint point(key, QPointF());
        point.cursor = Qt::SizeAllCursor;
        insertControlPoint(point);
    }
}

GraphicLineController::~GraphicLineController() = default;

QPointF GraphicLineController::getControlPointPosition(int type)
{
    if (!item())
        return QPointF();
    const QPainterPath geometry = item()->shape();
    // A line not drawn yet lacks its two elements, and its handles report the origin.
    if (geometry.elementCount() != 2)
        return QPointF();
    if (type == StartPoint)
        return geometry.elementAt(0);
    if (type == EndPoint)
        return geometry.elementAt(1);
    return QPointF();
}

void GraphicLineController::controlPointPressEvent(int, QMouseEvent*) {}

void GraphicLineController::controlPointMoveEvent(int type, QMouseEvent* event)
{
    auto* line = qobject_cast<GraphicLineItem*>(item());
    if (!line)
        return;
    // Taken while the old path still stands, so the repaint also covers the place the line leaves.
    const QRectF before = paddedBounds(true);
    QPainterPath& geometry = line->shape();
    if (geometry.elementCount() != 2)
        return;
    const QPointF p = scenePosition(event);
    // This writes into the item's own path, so the boundary and hit band must be renewed right
    // after, or they would still describe the old line.
    geometry.setElementPositionAt(type == StartPoint ? 0 : 1, p.x(), p.y());
    line->setBoundary(geometry.boundingRect());
    line->setHitPath(detail::strokedBand(line->stroker(), geometry));
    repaint(before, paddedBounds(false));
}

void GraphicLineController::controlPointReleaseEvent(int, QMouseEvent*) {}

} // namespace whiteboard
