/*
 * Rounds fractional rectangles to device pixels, and moves or copies blocks of raw image bytes,
 * keeping no state between calls. toRect() and coverPixels() go through bounded() first, so their
 * conversion to int cannot overflow. The image functions take byte offsets from the image depth,
 * so they need whole bytes per pixel.
 */
#include "renderpixels_p.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace whiteboard::render {

QRectF bounded(const QRectF& rect)
{
    constexpr double Limit = 1 << 30;
    return rect.normalized() & QRectF(-Limit, -Limit, 2 * Limit, 2 * Limit);
}

QRect toRect(const QRectF& rect)
{
    return bounded(rect).toRect();
}

QSize pixelSize(const QSize& size, qreal ratio)
{
    return QSize(int(std::round(size.width() * ratio)), int(std::round(size.height() * ratio)));
}

QRect coverPixels(const QTransform& toPixels, const QRectF& sceneRect, int grow)
{
    const QRectF mapped = bounded(toPixels.mapRect(sceneRect));
    if (mapped.isNull())
        return QRect();
    // Alignment rounds outward before growing: 10.2 to 20.7 covers pixels 10 to 20, and a grow of
    // 2 makes that 8 to 22.
    return mapped.toAlignedRect().adjusted(-grow, -grow, grow, grow);
}

bool isWholeShift(const QPointF& shift)
{
    // The viewport's fractions carry rounding noise far below this.
    constexpr double Tolerance = 1e-6;
    return std::abs(shift.x() - std::round(shift.x())) < Tolerance
        && std::abs(shift.y() - std::round(shift.y())) < Tolerance;
}

void scrollImage(QImage& image, const QPoint& shift)
{
    const int width = image.width();
    const int height = image.height();
    const int dx = shift.x();
    const int dy = shift.y();
    if (image.isNull() || std::abs(dx) >= width || std::abs(dy) >= height || (dx == 0 && dy == 0))
        return;
    const int pixelBytes = image.depth() / 8;
    const size_t rowBytes = size_t(width - std::abs(dx)) * pixelBytes;
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    // With dx 3 and width 100, columns 0 to 96 land on 3 to 99. When dy is 0, source and target
    // overlap within one row, which memmove allows and memcpy does not.
    const auto moveRow = [&](int from) {
        uchar* target = bits + (from + dy) * stride + std::max(dx, 0) * pixelBytes;
        const uchar* source = bits + from * stride + std::max(-dx, 0) * pixelBytes;
        std::memmove(target, source, rowBytes);
    };
    // Rows are taken before they are overwritten.
    if (dy > 0) {
        for (int y = height - 1 - dy; y >= 0; --y)
            moveRow(y);
    } else {
        for (int y = -dy; y < height; ++y)
            moveRow(y);
    }
}

void copyArea(const QImage& from, QImage& to, const QRegion& area)
{
    // A mismatch copies nothing, because the offsets below are shared by both images.
    if (from.size() != to.size() || from.format() != to.format())
        return;
    const int pixelBytes = from.depth() / 8;
    for (const QRect& rect : area & to.rect()) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memcpy(to.scanLine(y) + rect.left() * pixelBytes, from.constScanLine(y) + rect.left() * pixelBytes,
                        size_t(rect.width()) * pixelBytes);
    }
}

} // namespace whiteboard::render
