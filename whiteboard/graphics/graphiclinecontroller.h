#pragma once

#include "graphiccontroller.h"
#include "whiteboard_export.h"

namespace whiteboard {

// The two end-point handles of a straight line; dragging one moves that
// end and leaves the other where it is.
class WHITEBOARD_EXPORT GraphicLineController final : public GraphicController
{
    Q_OBJECT

public:
    // Keys of the start and end handles.
    enum { StartPoint = 257, EndPoint = 258 };

    GraphicLineController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicLineController() override;

    QPointF getControlPointPosition(int type) override;
    void controlPointPressEvent(int type, QMouseEvent* event) override;
    void controlPointMoveEvent(int type, QMouseEvent* event) override;
    void controlPointReleaseEvent(int type, QMouseEvent* event) override;
};

} // namespace whiteboard
