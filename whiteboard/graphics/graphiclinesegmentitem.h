#pragma once

#include "abstractgraphicshapeitem.h"
#include "whiteboard_export.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointF>

namespace parlo {
namespace whiteboard {
class Polyline;
}
} // namespace parlo

namespace whiteboard {

// A polyline drawn click by click: each left press fixes a vertex, a rubber
// segment follows the pointer from the last one, and a right press ends the
// drawing. It stays in edit mode across several presses and releases; each
// segment is its own subpath, so segments meet without a join.
class WHITEBOARD_EXPORT GraphicLineSegmentItem final : public AbstractGraphicShapeItem
{
    Q_OBJECT

public:
    explicit GraphicLineSegmentItem(AbstractGraphicScene* scene = nullptr, GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus the rubber segment and its anchor.
    explicit GraphicLineSegmentItem(GraphicLineSegmentItem* other);
    ~GraphicLineSegmentItem() override;

    void paint(QPainter* painter, const QRectF& rect) override;
    QByteArray serialize() override;
    void deserialize(QByteArray data) override;
    void serializeToActionData(parlo::whiteboard::GraphicAction* action) override;
    GraphicItem* copy() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Does nothing: the polyline stays in edit mode between clicks.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;

    // The rectangle outside which no point hits: the boundary, the geometry
    // and its hit band.
    QRectF hitBoundary() const override;

    // The message of this polyline, new (caller owns it) or into message.
    parlo::whiteboard::Polyline* pbData() const;
    void pbData(parlo::whiteboard::Polyline* message) const;

    QPainterPath rubberPath() const { return m_rubberPath; }
    QPointF anchorPoint() const { return m_anchorPoint; }

private:
    // Ends the drawing: the pending rubber segment is dropped, and the
    // boundary and hit band cover what was committed.
    void finish();

    QPainterPath m_rubberPath;
    QPointF m_anchorPoint;
    QPainterPathStroker m_stroker;
};

} // namespace whiteboard
