/*
 * Gives the shared box controller corner handles, the rectangle to reshape and that rectangle's
 * stroker. boxItem() is null for an item of another class, while itemStroker() requires a
 * GraphicRectItem.
 */
#include "graphicrectcontroller.h"

#include "graphicrectitem.h"

namespace whiteboard {

GraphicRectController::GraphicRectController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicBoxController(scene, item, Handles::Corners)
{
}

GraphicRectController::~GraphicRectController() = default;

AbstractGraphicShapeItem* GraphicRectController::boxItem() const
{
    return qobject_cast<GraphicRectItem*>(item());
}

const QPainterPathStroker& GraphicRectController::itemStroker() const
{
    return static_cast<GraphicRectItem*>(item())->stroker();
}

} // namespace whiteboard
