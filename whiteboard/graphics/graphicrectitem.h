#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphicshapeedit_p.h"
#include "whiteboard_export.h"

#include <QPainterPathStroker>
#include <QPointF>

namespace parlo {
namespace whiteboard {
class Rect;
}
} // namespace parlo

namespace whiteboard {

// An axis-aligned rectangle dragged from one corner to the other. An
// outline is hit within a band around its edges, a filled one also inside.
// The board's selection rubber band is one too.
class WHITEBOARD_EXPORT GraphicRectItem final : public AbstractGraphicShapeItem
{
    Q_OBJECT

public:
    explicit GraphicRectItem(AbstractGraphicScene* scene = nullptr, GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus the drawing state.
    explicit GraphicRectItem(GraphicRectItem* other);
    ~GraphicRectItem() override;

    QByteArray serialize() override;
    void deserialize(QByteArray data) override;
    void serializeToActionData(parlo::whiteboard::GraphicAction* action) override;
    GraphicItem* copy() override;
    using AbstractGraphicShapeItem::contains;
    bool contains(const QPointF& point, Qt::ItemSelectionMode mode) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The rectangle outside which no point hits: the box grown by the band.
    QRectF hitBoundary() const override;

    // The message of this rectangle, new (caller owns it) or into message.
    parlo::whiteboard::Rect* pbData() const;
    void pbData(parlo::whiteboard::Rect* message) const;

    QPointF pressPoint() const { return m_drag.pressPoint(); }
    bool pressed() const { return m_drag.pressed(); }
    // Builds the hit path; the corner handles use it too.
    const QPainterPathStroker& stroker() const { return m_drag.stroker(); }

private:
    detail::ShapeDrag m_drag;
};

} // namespace whiteboard
