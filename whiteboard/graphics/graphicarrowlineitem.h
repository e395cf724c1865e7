#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphicdefine.h"
#include "graphicshapeedit_p.h"
#include "whiteboard_export.h"

#include <QPainterPath>
#include <QPointF>

namespace parlo {
namespace whiteboard {
class Arrow;
}
} // namespace parlo

namespace whiteboard {

// A line with an arrow head beyond its end point, filled in the stroke
// colour. The geometry's first two elements are always the line's ends;
// the head's outline follows them.
class WHITEBOARD_EXPORT GraphicArrowLineItem final : public AbstractGraphicShapeItem
{
    Q_OBJECT
    Q_PROPERTY(int capSize READ capSize WRITE setCapSize NOTIFY capSizeChanged)
    Q_PROPERTY(GraphicDefine::LineCapStyle capStyle READ capStyle WRITE setCapStyle NOTIFY capStyleChanged)

public:
    explicit GraphicArrowLineItem(AbstractGraphicScene* scene = nullptr, GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus the drawing state and the head.
    explicit GraphicArrowLineItem(GraphicArrowLineItem* other);
    ~GraphicArrowLineItem() override;

    void paint(QPainter* painter, const QRectF& rect) override;
    QByteArray serialize() override;
    void deserialize(QByteArray data) override;
    void serializeToActionData(parlo::whiteboard::GraphicAction* action) override;
    GraphicItem* copy() override;
    using AbstractGraphicShapeItem::contains;
    // Only the band around the line itself hits; the head adds nothing.
    bool contains(const QPointF& point, Qt::ItemSelectionMode mode) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The rectangle outside which no point hits the arrow: the boundary and
    // the hit band around the line.
    QRectF hitBoundary() const override;

    // The head for a line from start to end: the cap outline, built once
    // at the first call and kept, turned along the line (for the arrow
    // form) and placed capSize beyond the end. An exactly horizontal line
    // counts as rising by 1, so its head tilts slightly.
    QPainterPath makeLineCap(const QPointF& start, const QPointF& end, GraphicDefine::LineCapStyle style);
    // The line from start to end with the head beyond end; its first two
    // elements are the two ends, also when they meet.
    QPainterPath arrowPath(const QPointF& start, const QPointF& end);

    // The message of this arrow, new (caller owns it) or into message.
    parlo::whiteboard::Arrow* pbData() const;
    void pbData(parlo::whiteboard::Arrow* message) const;

    int capSize() const { return m_capSize; }
    // Neither setter rebuilds the head already made.
    void setCapSize(int size);
    GraphicDefine::LineCapStyle capStyle() const { return m_capStyle; }
    void setCapStyle(GraphicDefine::LineCapStyle style);

    QPointF startPoint() const { return m_drag.pressPoint(); }
    bool pressed() const { return m_drag.pressed(); }
    QPainterPath capPath() const { return m_capPath; }

signals:
    void capSizeChanged();
    void capStyleChanged();

private:

    detail::ShapeDrag m_drag;
    QPainterPath m_capPath;
    int m_capSize = 8;
    GraphicDefine::LineCapStyle m_capStyle = GraphicDefine::LineCapStyleArrow;
};

} // namespace whiteboard
