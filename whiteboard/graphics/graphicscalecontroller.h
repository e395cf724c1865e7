#pragma once

#include "graphiccontroller.h"
#include "whiteboard_export.h"

#include <QPainterPath>

namespace whiteboard {

class AbstractGraphicShapeItem;

// The corner handles of an item drawn as a free path (polyline, stroke):
// a drag scales the whole path by one factor in both directions about the
// corner opposite the dragged one, so the drawing keeps its proportions.
// Handle drags leave the body-drag position alone: the board records them
// as a change of geometry, not as a move.
class WHITEBOARD_EXPORT GraphicScaleController : public GraphicController
{
    Q_OBJECT

public:
    ~GraphicScaleController() override;

    void controlPointPressEvent(int type, QMouseEvent* event) override;
    void controlPointMoveEvent(int type, QMouseEvent* event) override;
    void controlPointReleaseEvent(int type, QMouseEvent* event) override;

    // Scales geometry about the corner opposite the dragged one so that the
    // dragged corner follows the pointer along x; along y instead when the
    // path has no width. Never mirrors, never shrinks below one unit, and a
    // path without width or height stays as it is. Returns whether it changed.
    static bool scaleUniformly(QPainterPath& geometry, int type, const QPointF& point);

protected:
    GraphicScaleController(AbstractGraphicScene* scene, GraphicItem* item);

    // The item when it is of the class these handles scale, else null.
    virtual AbstractGraphicShapeItem* pathItem() const = 0;
    // Whether the hit band follows every step, or waits for the release.
    virtual bool bandFollowsDrag() const = 0;
    // The frame around the path, grown by half the pen and shifted by offset.
    void paintPathFrame(QPainter* painter, const QPointF& offset);
};

} // namespace whiteboard
