/*
 * Supplies the box controller with a picture item and its stroker, and asks it for corner handles
 * only.
 */
#include "graphicimagecontroller.h"

#include "graphicimage.h"

#include <QPainter>

namespace whiteboard {

GraphicImageController::GraphicImageController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicBoxController(scene, item, Handles::Corners)
{
}

GraphicImageController::~GraphicImageController() = default;

AbstractGraphicShapeItem* GraphicImageController::boxItem() const
{
    return qobject_cast<GraphicImage*>(item());
}

// The cast is unchecked, unlike the one in boxItem(): the item must exist and be a GraphicImage.
const QPainterPathStroker& GraphicImageController::itemStroker() const
{
    return static_cast<GraphicImage*>(item())->stroker();
}

void GraphicImageController::paint(QPainter* painter)
{
    if (!painter || !item())
        return;
    // Drawn first, so that what the base class paints lies over the frame.
    paintFrame(painter, item()->shape().boundingRect());
    GraphicController::paint(painter);
}

} // namespace whiteboard
