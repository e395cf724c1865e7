#pragma once

#include "graphicboxcontroller.h"
#include "whiteboard_export.h"

namespace whiteboard {

// The four corner handles of a text, inside a dashed frame; the font's
// pixel size follows the box's height. Nothing is drawn while the text is
// hidden for editing.
class WHITEBOARD_EXPORT GraphicTextController final : public GraphicBoxController
{
    Q_OBJECT

public:
    GraphicTextController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicTextController() override;

    void paint(QPainter* painter) override;

protected:
    AbstractGraphicShapeItem* boxItem() const override;
    const QPainterPathStroker& itemStroker() const override;
    void reshaped(AbstractGraphicShapeItem& item) override;
};

} // namespace whiteboard
