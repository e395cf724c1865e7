#pragma once

#include "abstractgraphicshapeitem.h"
#include "whiteboard_export.h"

#include <QImage>
#include <QPointF>
#include <QRecursiveMutex>
#include <QSize>
#include <QSizeF>

namespace parlo {
namespace whiteboard {
class Path;
}
} // namespace parlo

namespace whiteboard {

// A free-hand stroke: one straight segment per pointer move while it is
// drawn, sent as a path text. With the cache flag set it paints from a
// raster of itself, drawing each new segment into it while the raster keeps
// its size, so a long stroke costs one blit per frame.
class WHITEBOARD_EXPORT GraphicPenItem final : public AbstractGraphicShapeItem
{
    Q_OBJECT

public:
    explicit GraphicPenItem(AbstractGraphicScene* scene = nullptr, GraphicItem* parentItem = nullptr);
    // The shape copy (new identity) plus the drawing state and the raster,
    // which both share until either changes it.
    explicit GraphicPenItem(GraphicPenItem* other);
    ~GraphicPenItem() override;

    void paint(QPainter* painter, const QRectF& rect) override;
    QByteArray serialize() override;
    void deserialize(QByteArray data) override;
    void serializeToActionData(parlo::whiteboard::GraphicAction* action) override;
    GraphicItem* copy() override;
    // While drawn the stroke takes every point; afterwards only its hit band.
    bool contains(const QPointF& point, Qt::ItemSelectionMode mode) override;
    bool contains(const QRectF& rect, Qt::ItemSelectionMode mode) override;
    bool contains(const QPainterPath& path, Qt::ItemSelectionMode mode) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The message of this stroke, new (caller owns it) or into message.
    parlo::whiteboard::Path* pbData() const;
    void pbData(parlo::whiteboard::Path* message) const;

    // Pixel size the raster needs at the scene's zoom and pixel ratio.
    QSize calcGraphicSize() const;
    // Whether that raster is small enough to keep; a stroke whose raster
    // is not is painted from its path even with the cache flag set.
    bool cacheFits() const;
    // Draws the segment from -> to into the raster, or the whole stroke
    // when the raster had to be made anew at another size.
    void paintCacheImage(const QPointF& from, const QPointF& to);

    // The raster as it stands (a copy sharing its data).
    QImage cacheImage() const;
    QPointF pressPoint() const { return m_pressPoint; }
    QPointF lastPoint() const { return m_lastPoint; }
    bool started() const { return m_started; }
    bool pressed() const { return m_pressed; }

private:
    // The raster's size in pixels before it is cut to whole sides.
    QSizeF rasterExtent() const;

    // Guards m_cacheImage; paint holds it while re-rendering through
    // paintCacheImage, which takes it again.
    mutable QRecursiveMutex m_cacheLock;
    QPointF m_pressPoint;
    QPointF m_lastPoint;
    bool m_started = false;
    bool m_pressed = false;
    QImage m_cacheImage;
};

} // namespace whiteboard
