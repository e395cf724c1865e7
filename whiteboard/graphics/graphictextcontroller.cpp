/*
 * Adapts the corner-handle box controller to a text: it supplies the text item and its stroker,
 * draws the frame before the base controller paints, and turns the height of a reshaped box into a
 * font size.
 */
#include "graphictextcontroller.h"

#include "graphictextitem.h"

#include <QPainter>

namespace whiteboard {

GraphicTextController::GraphicTextController(AbstractGraphicScene* scene, GraphicItem* item)
    : GraphicBoxController(scene, item, Handles::Corners)
{
}

GraphicTextController::~GraphicTextController() = default;

AbstractGraphicShapeItem* GraphicTextController::boxItem() const
{
    return qobject_cast<GraphicTextItem*>(item());
}

const QPainterPathStroker& GraphicTextController::itemStroker() const
{
    return static_cast<GraphicTextItem*>(item())->stroker();
}

void GraphicTextController::paint(QPainter* painter)
{
    if (!painter || !item() || !item()->visible())
        return;
    paintFrame(painter, item()->shape().boundingRect());
    GraphicController::paint(painter);
}

void GraphicTextController::reshaped(AbstractGraphicShapeItem& item)
{
    auto& text = static_cast<GraphicTextItem&>(item);
    // QFont refuses sizes below 1; the font then keeps the size it had.
    const int pixelSize = int(text.height() * 0.8);
    if (pixelSize < 1)
        return;
    // Goes through setFont() with a changed copy, so that fontChanged() is emitted when the size
    // differs. A height of 30 gives 24 pixels; a height of 1 gives 0 and has already returned.
    QFont font = text.font();
    font.setPixelSize(pixelSize);
    text.setFont(font);
}

} // namespace whiteboard
