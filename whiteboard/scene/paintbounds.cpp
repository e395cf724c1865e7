#include "paintbounds.h"

#include "abstractgraphicshapeitem.h"
#include "graphiccontroller.h"
#include "graphictextitem.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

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
    // A selected filled item is veiled with an outline as wide as its pen
    // claims to be, square-capped, drawn even when it has no pen.
    if (shape->brush().style() != Qt::NoBrush)
        reach = std::max(reach, double(shape->pen().width()));
    // Italic and accented glyphs leave the measured box.
    if (const auto* text = dynamic_cast<const GraphicTextItem*>(shape))
        reach = std::max(reach, QFontMetricsF(text->font()).height() / 2);
    return grown(bounds, reach);
}

QRectF PaintBounds::shown(const GraphicItem& item, double scale)
{
    QRectF area = of(item);
    const GraphicController* controller = item.controller();
    if (!controller || !std::isfinite(scale) || scale <= 0)
        return area;
    // Handles and frames keep their size in view pixels at any zoom, their
    // outlines one pixel wide.
    const double pixel = 1 / scale;
    const auto* shape = dynamic_cast<const AbstractGraphicShapeItem*>(&item);
    // A frame goes round the item's bounds, a stroke's round its pen.
    const QRectF bounds = (shape ? shape->path().boundingRect() : item.hitBoundary()).normalized();
    const QPointF offset = shape ? shape->painterOffset() : QPointF();
    const double frameReach = (shape ? shape->pen().widthF() / 2 : 0) + pixel;
    area |= grown(bounds.translated(offset), frameReach);
    // Handles are drawn for shape items only, centred on their positions.
    if (!shape)
        return area;
    for (const GraphicController::ControlPoint& point : controller->controlPoints()) {
        const double reach = point.size * pixel / 2 + pixel;
        area |= grown(QRectF(point.position + offset, QSizeF(0, 0)), reach);
    }
    return area;
}

double PaintBounds::margin(const GraphicItem& item)
{
    const QRectF hit = item.hitBoundary().normalized();
    const QRectF painted = of(item);
    return std::max({0.0, hit.left() - painted.left(), painted.right() - hit.right(), hit.top() - painted.top(),
                     painted.bottom() - hit.bottom()});
}

} // namespace whiteboard
