#pragma once

#include "graphiccontroller.h"
#include "whiteboard_export.h"

#include <QPainterPath>
#include <QRectF>

class QPainterPathStroker;

namespace whiteboard {

class AbstractGraphicShapeItem;

// The handles of an item whose geometry is a box (rectangle, ellipse,
// picture, text): a handle drag rebuilds the box from the one the item had
// at the press and the pointer, so the handle opposite the dragged one
// stays put, and a drag past it flips the box instead of inverting it.
class WHITEBOARD_EXPORT GraphicBoxController : public GraphicController
{
    Q_OBJECT

public:
    ~GraphicBoxController() override;

    void controlPointPressEvent(int type, QMouseEvent* event) override;
    void controlPointMoveEvent(int type, QMouseEvent* event) override;
    void controlPointReleaseEvent(int type, QMouseEvent* event) override;

    // The box of the item's geometry when the handle was pressed.
    QRectF pressRect() const { return m_pressRect; }

    // The box a drag of a corner handle (or of an edge handle) from
    // pressRect to point gives, not yet normalized; other keys keep it.
    static QRectF cornerResized(int type, const QRectF& pressRect, const QPointF& point);
    static QRectF edgeResized(int type, const QRectF& pressRect, const QPointF& point);

protected:
    enum class Handles { Corners, Edges };

    GraphicBoxController(AbstractGraphicScene* scene, GraphicItem* item, Handles handles);

    // The item when it is of the class these handles resize, else null.
    virtual AbstractGraphicShapeItem* boxItem() const = 0;
    // The stroker the item builds its hit band with.
    virtual const QPainterPathStroker& itemStroker() const = 0;
    // Gives the item the (normalized) box as its geometry and returns the
    // area to repaint: what the item covered before and covers now.
    virtual QPainterPath reshape(AbstractGraphicShapeItem& item, const QRectF& box);
    // Called after the reshape, before the repaint.
    virtual void reshaped(AbstractGraphicShapeItem& item);

private:
    Handles m_handles;
    QRectF m_pressRect;
};

} // namespace whiteboard
