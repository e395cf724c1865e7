#pragma once

#include "graphicscalecontroller.h"
#include "whiteboard_export.h"

namespace whiteboard {

// The scaling corner handles of a free-hand stroke: its hit band is rebuilt at the
// release, and the frame follows a cached stroke being dragged.
class WHITEBOARD_EXPORT GraphicPenController final : public GraphicScaleController
{
    Q_OBJECT

public:
    GraphicPenController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicPenController() override;

    void paint(QPainter* painter) override;

protected:
    AbstractGraphicShapeItem* pathItem() const override;
    bool bandFollowsDrag() const override { return false; }
};

} // namespace whiteboard
