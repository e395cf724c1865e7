/*
 * Adapts the shared corner scaling to a GraphicPenItem: pathItem() gives null for an item of
 * another class, and paint() shifts the frame by the item's painter offset, or by nothing without
 * a shape item.
 */
#include "graphicpencontroller.h"

#include "graphicpenitem.h"

namespace whiteboard {

GraphicPenController::GraphicPenController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicScaleController(scene, item)
{
}

GraphicPenController::~GraphicPenController() = default;

void GraphicPenController::paint(QPainter* painter)
{
    const auto* stroke = qobject_cast<AbstractGraphicShapeItem*>(item());
    paintPathFrame(painter, stroke ? stroke->painterOffset() : QPointF());
}

AbstractGraphicShapeItem* GraphicPenController::pathItem() const
{
    return qobject_cast<GraphicPenItem*>(item());
}

} // namespace whiteboard
