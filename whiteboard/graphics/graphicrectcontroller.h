/*
 * Connects the general box handles to a rectangle item, lending them the item's own stroker so
 * that handle drags and body drags widen the hit path alike.
 */
#pragma once

#include "graphicboxcontroller.h"
#include "whiteboard_export.h"

namespace whiteboard {

// The four corner handles of a rectangle.
class WHITEBOARD_EXPORT GraphicRectController final : public GraphicBoxController
{
    Q_OBJECT

public:
    GraphicRectController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicRectController() override;

protected:
    AbstractGraphicShapeItem* boxItem() const override;
    const QPainterPathStroker& itemStroker() const override;
};

} // namespace whiteboard
