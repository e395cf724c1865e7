/*
 * Turns a drag on a corner handle into a uniform scaling of the item's whole path. Each move
 * scales the shape in place, then updates the boundary and repaints the old and new areas; the hit
 * band is rebuilt on each move or once at the release, as bandFollowsDrag() says. Subclasses
 * supply the item through pathItem(), and a null there makes the drag do nothing.
 */
#include "graphicscalecontroller.h"

#include "abstractgraphicshapeitem.h"
#include "graphicdefine.h"
#include "shapemessage.h"

#include <QTransform>

#include <algorithm>

namespace whiteboard {

namespace {

// The corner of rect on the side of the handle opposite the dragged one.
QPointF anchorOf(int type, const QRectF& rect)
{
    switch (type) {
    case GraphicDefine::GCP_SizeTopLeft:
        return rect.bottomRight();
    case GraphicDefine::GCP_SizeTopRight:
        return rect.bottomLeft();
    case GraphicDefine::GCP_SizeBottomLeft:
        return rect.topRight();
    // Reached for the bottom right handle, since scaleUniformly() has already turned away types
    // outside its range.
    default:
        return rect.topLeft();
    }
}

bool draggedOnLeft(int type)
{
    return type == GraphicDefine::GCP_SizeTopLeft || type == GraphicDefine::GCP_SizeBottomLeft;
}

bool draggedOnTop(int type)
{
    return type == GraphicDefine::GCP_SizeTopLeft || type == GraphicDefine::GCP_SizeTopRight;
}

} // namespace

GraphicScaleController::GraphicScaleController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicController(scene, item)
{
    using namespace GraphicDefine;
    for (int key : {GCP_SizeTopLeft, GCP_SizeTopRight, GCP_SizeBottomRight, GCP_SizeBottomLeft})
        insertControlPoint(ControlPoint(key, QPointF()));
}

GraphicScaleController::~GraphicScaleController() = default;

// Dragging the bottom right corner of a 100 by 50 path at the origin to x = 150 gives the factor
// 1.5 and a size of 150 by 75. Dragging its top left corner to x = 20 gives 100 - 20 = 80, so 0.8,
// with (100, 50) staying in place.
bool GraphicScaleController::scaleUniformly(QPainterPath& geometry, int type, const QPointF& p)
{
    if (type < GraphicDefine::GCP_SizeTopLeft || type > GraphicDefine::GCP_SizeBottomRight)
        return false;
    const QRectF r = geometry.boundingRect();
    // A path without width (a vertical stroke) scales by its height instead;
    // dividing by a width of nearly nothing would blow it up.
    double factor;
    if (r.width() >= 1) {
        const double w = draggedOnLeft(type) ? r.width() - (p.x() - r.x()) : p.x() - r.x();
        // The lower limit of 1 keeps the factor positive when the pointer passes the anchor, so
        // the path cannot flip or collapse to nothing.
        factor = std::max(w, 1.0) / r.width();
    } else if (r.height() >= 1) {
        const double h = draggedOnTop(type) ? r.height() - (p.y() - r.y()) : p.y() - r.y();
        factor = std::max(h, 1.0) / r.height();
    } else {
        return false;
    }
    const QPointF anchor = anchorOf(type, r);
    geometry = QTransform::fromScale(factor, factor).map(geometry);
    // Scaling works about the origin and so moves the path; this puts the anchor corner back,
    // measured on the scaled bounds.
    geometry.translate(anchor - anchorOf(type, geometry.boundingRect()));
    return true;
}

void GraphicScaleController::controlPointPressEvent(int, QMouseEvent*) {}

void GraphicScaleController::controlPointMoveEvent(int type, QMouseEvent* event)
{
    AbstractGraphicShapeItem* item = pathItem();
    if (!item)
        return;
    // Must be taken before the shape is scaled, or the area the old path covered would not be
    // repainted.
    const QRectF before = paddedBounds(true);
    if (!scaleUniformly(item->shape(), type, scenePosition(event)))
        return;
    if (bandFollowsDrag())
        item->setHitPath(ShapeMessage::hitBand(item->shape()));
    item->setBoundary(item->shape().boundingRect());
    repaint(before, paddedBounds(false));
}

void GraphicScaleController::controlPointReleaseEvent(int, QMouseEvent*)
{
    AbstractGraphicShapeItem* item = pathItem();
    // Makes up for the moves that left the hit band alone; an empty shape has nothing to build one
    // from.
    if (item && !bandFollowsDrag() && !item->shape().isEmpty())
        item->setHitPath(ShapeMessage::hitBand(item->shape()));
}

void GraphicScaleController::paintPathFrame(QPainter* painter, const QPointF& offset)
{
    // The this-> is needed because the local variable hides the item() function.
    AbstractGraphicShapeItem* item = qobject_cast<AbstractGraphicShapeItem*>(this->item());
    if (!painter || !item)
        return;
    const double half = item->pen().width() / 2.0;
    paintFrame(painter, item->shape().boundingRect().adjusted(-half, -half, half, half).translated(offset));
    GraphicController::paint(painter);
}

} // namespace whiteboard
