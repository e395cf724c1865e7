/*
 * Fits the shared scaling handles to a polyline: it chooses the item whose path gets framed and
 * leaves the drawing to the base controller.
 */
#include "graphiclinesegmentcontroller.h"

#include "graphiclinesegmentitem.h"

namespace whiteboard {

GraphicLineSegmentController::GraphicLineSegmentController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicScaleController(scene, item)
{
}

GraphicLineSegmentController::~GraphicLineSegmentController() = default;

void GraphicLineSegmentController::paint(QPainter* painter)
{
    paintPathFrame(painter, QPointF());
}

AbstractGraphicShapeItem* GraphicLineSegmentController::pathItem() const
{
    // Null when the controlled item is not a polyline.
    return qobject_cast<GraphicLineSegmentItem*>(item());
}

} // namespace whiteboard
