#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphicshapeedit_p.h"
#include "whiteboard_export.h"

#include <QPainterPathStroker>
#include <QPointF>

namespace parlo {
namespace whiteboard {
class Line;
}
} // namespace parlo

namespace whiteboard {

// A straight line dragged from a start point to an end point. It is hit
// within a band around the segment as wide as its pen plus the hit border.
class WHITEBOARD_EXPORT GraphicLineItem final : public AbstractGraphicShapeItem
{
    Q_OBJECT

public:
    explicit GraphicLineItem(AbstractGraphicScene* scene = nullptr, GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus the drawing state.
    explicit GraphicLineItem(GraphicLineItem* other);
    ~GraphicLineItem() override;

    QByteArray serialize() override;
    void deserialize(QByteArray data) override;
    void serializeToActionData(parlo::whiteboard::GraphicAction* action) override;
    GraphicItem* copy() override;
    using AbstractGraphicShapeItem::contains;
    bool contains(const QPointF& point, Qt::ItemSelectionMode mode) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The rectangle outside which no point hits the line: the boundary and
    // the hit band around the segment. The board's point query must look
    // this far, not only within the boundary.
    QRectF hitBoundary() const override;

    // The message of this line, new (caller owns it) or into message.
    parlo::whiteboard::Line* pbData() const;
    void pbData(parlo::whiteboard::Line* message) const;

    QPointF startPoint() const { return m_drag.pressPoint(); }
    QPointF lastPoint() const { return m_lastPoint; }
    bool pressed() const { return m_drag.pressed(); }
    // Builds the hit path; the end-point handles use it too.
    const QPainterPathStroker& stroker() const { return m_drag.stroker(); }

private:
    detail::ShapeDrag m_drag;
    QPointF m_lastPoint;
};

} // namespace whiteboard
