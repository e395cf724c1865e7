#include "paintbounds.h"

#include "abstractgraphicshapeitem.h"
#include "graphictextitem.h"

#include <QFontMetricsF>

#include <algorithm>

namespace whiteboard {

namespace {

// A miter join may stick out from the path by the miter limit in pen
// widths; round, bevel and square ends stay within one pen width.
double strokeReach(const QPen& pen)
{
    if (pen.style() == Qt::NoPen)
        return 0;
    return pen.widthF() * std::max(1.0, pen.miterLimit());
}

QRectF grown(const QRectF& rect, double margin)
{
    return rect.adjusted(-margin, -margin, margin, margin);
}

} // namespace

QRectF PaintBounds::of(const GraphicItem& item)
{
    QRectF bounds = item.hitBoundary().normalized();
    const auto* shape = dynamic_cast<const AbstractGraphicShapeItem*>(&item);
    if (!shape)
        return bounds;
    const QPointF offset = shape->painterOffset();
    if (!offset.isNull())
        bounds |= bounds.translated(offset);
    double reach = strokeReach(shape->pen());
    // Italic and accented glyphs leave the measured box.
    if (const auto* text = dynamic_cast<const GraphicTextItem*>(shape))
        reach = std::max(reach, QFontMetricsF(text->font()).height() / 2);
    return grown(bounds, reach);
}

double PaintBounds::margin(const GraphicItem& item)
{
    const QRectF hit = item.hitBoundary().normalized();
    const QRectF painted = of(item);
    return std::max({0.0, hit.left() - painted.left(), painted.right() - hit.right(), hit.top() - painted.top(),
                     painted.bottom() - hit.bottom()});
}

} // namespace whiteboard
