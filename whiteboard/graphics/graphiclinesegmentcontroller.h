#pragma once

#include "graphicscalecontroller.h"
#include "whiteboard_export.h"

namespace whiteboard {

// The scaling corner handles of a polyline: its hit band follows every step.
class WHITEBOARD_EXPORT GraphicLineSegmentController final : public GraphicScaleController
{
    Q_OBJECT

public:
    GraphicLineSegmentController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicLineSegmentController() override;

    void paint(QPainter* painter) override;

protected:
    AbstractGraphicShapeItem* pathItem() const override;
    bool bandFollowsDrag() const override { return true; }
};

} // namespace whiteboard
