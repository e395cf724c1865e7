#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphicshapeedit_p.h"
#include "whiteboard_export.h"

#include <QPainterPathStroker>
#include <QPointF>

namespace parlo {
namespace whiteboard {
class Ellipse;
}
} // namespace parlo

namespace whiteboard {

// The ellipse inscribed in a box dragged from one corner to the other; Alt
// widens the box about the press point and Shift makes it a circle. An
// outline is hit within a band around it, a filled one also inside.
class WHITEBOARD_EXPORT GraphicEllipseItem final : public AbstractGraphicShapeItem
{
    Q_OBJECT

public:
    explicit GraphicEllipseItem(AbstractGraphicScene* scene = nullptr, GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus the drawing state.
    explicit GraphicEllipseItem(GraphicEllipseItem* other);
    ~GraphicEllipseItem() override;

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

    // The message of this ellipse, new (caller owns it) or into message.
    parlo::whiteboard::Ellipse* pbData() const;
    void pbData(parlo::whiteboard::Ellipse* message) const;

    QPointF pressPoint() const { return m_drag.pressPoint(); }
    bool pressed() const { return m_drag.pressed(); }
    // Builds the hit path; the edge handles use it too.
    const QPainterPathStroker& stroker() const { return m_drag.stroker(); }

private:
    detail::ShapeDrag m_drag;
};

} // namespace whiteboard
