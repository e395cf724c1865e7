#pragma once

#include "graphiccontroller.h"
#include "whiteboard_export.h"

#include <QPointF>

namespace whiteboard {

// The end-point handles of an arrow, a diamond at its start and a circle
// at its tip; dragging one rebuilds the line and its head from the other
// end as it was at the press.
class WHITEBOARD_EXPORT GraphicArrowLineController final : public GraphicController
{
    Q_OBJECT

public:
    enum { StartPoint = 257, EndPoint = 258 };

    GraphicArrowLineController(AbstractGraphicScene* scene, GraphicItem* item);
    ~GraphicArrowLineController() override;

    QPointF getControlPointPosition(int type) override;
    void controlPointPressEvent(int type, QMouseEvent* event) override;
    void controlPointMoveEvent(int type, QMouseEvent* event) override;
    void controlPointReleaseEvent(int type, QMouseEvent* event) override;

    QPointF pressStart() const { return m_pressStart; }
    QPointF pressEnd() const { return m_pressEnd; }

private:
    QPointF m_pressStart;
    QPointF m_pressEnd;
};

} // namespace whiteboard
