#pragma once

#include "graphicitem.h"
#include "whiteboard_export.h"

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPen>

namespace parlo {
namespace whiteboard {
class FillStyle;
class GraphicBaseInfo;
class StrokeStyle;
class Transforms;
}
} // namespace parlo

namespace whiteboard {

// Width of the band around an outline within which a point hits it.
constexpr int HitBorderWidth = 6;

// The base of every concrete item: outline pen and fill brush, the geometry
// path, the hit band built from it and the offset of a cached item being
// dragged; paints a path with selection and opacity and hit-tests it.
class WHITEBOARD_EXPORT AbstractGraphicShapeItem : public GraphicItem
{
    Q_OBJECT
    Q_PROPERTY(QBrush brush READ brush WRITE setBrush NOTIFY brushChanged)
    Q_PROPERTY(QPen pen READ pen WRITE setPen NOTIFY penChanged)
    Q_PROPERTY(QBrush brushHovered READ brushHovered WRITE setBrushHovered NOTIFY brushHoveredChanged)
    Q_PROPERTY(QPen penHovered READ penHovered WRITE setPenHovered NOTIFY penHoveredChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)

public:
    explicit AbstractGraphicShapeItem(AbstractGraphicScene* scene = nullptr, GraphicItem* parentItem = nullptr);
    // The item copy (new identity) plus style, geometry, hit band and offset.
    explicit AbstractGraphicShapeItem(AbstractGraphicShapeItem* other);
    ~AbstractGraphicShapeItem() override;

    void paint(QPainter* painter, const QRectF& rect) override;
    bool contains(const QPointF& point, Qt::ItemSelectionMode mode) override;
    bool contains(const QRectF& rect, Qt::ItemSelectionMode mode) override;
    bool contains(const QPainterPath& path, Qt::ItemSelectionMode mode) override;
    // The boundary with the hit band and the geometry: where contains() can hit.
    QRectF hitBoundary() const override;
    // The geometry itself: handles edit it in place.
    QPainterPath& shape() override;

    QBrush brush() const { return m_brush; }
    void setBrush(const QBrush& brush);
    QPen pen() const { return m_pen; }
    void setPen(const QPen& pen);
    // Kept for QML; painting does not use the hover style.
    QBrush brushHovered() const { return m_brushHovered; }
    void setBrushHovered(const QBrush& brush);
    QPen penHovered() const { return m_penHovered; }
    void setPenHovered(const QPen& pen);

    // The fill colour of a filled item, else the outline colour.
    QColor color() const;
    void setColor(QColor color);
    // 1 for an item without outline.
    double strokeWidth() const;
    void setStrokeWidth(double width);

    // Geometry without a signal; callers rebuild the hit band when they need it.
    QPainterPath path() const { return m_geometry; }
    void setPath(const QPainterPath& path);
    QPainterPath hitPath() const { return m_hitPath; }
    void setHitPath(const QPainterPath& path);
    QPointF painterOffset() const { return m_painterOffset; }
    void setPainterOffset(const QPointF& offset);

    // Wire forms of the style: null for the no-pen, the no-brush, and for
    // the transforms, which are never sent. The caller owns the result.
    parlo::whiteboard::StrokeStyle* pbStrokeStyle() const;
    parlo::whiteboard::FillStyle* pbFillStyle() const;
    parlo::whiteboard::Transforms* pbTransforms() const;
    // Readers of a received identity, outline and fill.
    void deserializeBaseInfo(const parlo::whiteboard::GraphicBaseInfo& info);
    void deserializeStrokeInfo(const parlo::whiteboard::StrokeStyle& style);
    void deserializeBrushInfo(const parlo::whiteboard::FillStyle& style);

    // The outline and fill that mean "none": compared with ==, so a NoPen of
    // another width or colour does not count.
    static QPen noPen() { return QPen(Qt::NoPen); }
    static QBrush noBrush() { return QBrush(Qt::NoBrush); }

signals:
    void brushChanged();
    void penChanged();
    void brushHoveredChanged();
    void penHoveredChanged();
    void colorChanged();
    void strokeWidthChanged();

private:
    QBrush m_brush;
    QPen m_pen;
    QBrush m_brushHovered;
    QPen m_penHovered;
    QPainterPath m_geometry;
    QPainterPath m_hitPath;
    QPointF m_painterOffset;
};

} // namespace whiteboard
