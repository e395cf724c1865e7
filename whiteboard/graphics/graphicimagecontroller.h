#pragma once

#include "graphicboxcontroller.h"
#include "whiteboard_export.h"

namespace whiteboard {

// The four corner handles of a picture, inside a dashed frame.
class WHITEBOARD_EXPORT GraphicImageController final : public GraphicBoxController
{
    Q_OBJECT

public:
    GraphicImageController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicImageController() override;

    void paint(QPainter* painter) override;

protected:
    AbstractGraphicShapeItem* boxItem() const override;
    const QPainterPathStroker& itemStroker() const override;
};

} // namespace whiteboard
