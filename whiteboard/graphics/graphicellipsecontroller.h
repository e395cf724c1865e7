#pragma once

#include "graphicboxcontroller.h"
#include "whiteboard_export.h"

namespace whiteboard {

// The four edge handles of an ellipse: each moves one side of its box.
class WHITEBOARD_EXPORT GraphicEllipseController final : public GraphicBoxController
{
    Q_OBJECT

public:
    GraphicEllipseController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicEllipseController() override;

protected:
    AbstractGraphicShapeItem* boxItem() const override;
    const QPainterPathStroker& itemStroker() const override;
    QPainterPath reshape(AbstractGraphicShapeItem& item, const QRectF& box) override;
};

} // namespace whiteboard
