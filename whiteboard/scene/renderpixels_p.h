#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QTransform>

// Pixel arithmetic shared by the render worker's files.
namespace whiteboard::render {

constexpr QPainter::RenderHints FrameHints =
    QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;

// The raster engine's native format: painting into the plain ARGB32 format
// converts every span on the way and costs several times as much. Every
// reader draws the images with a painter, which takes either.
constexpr QImage::Format FrameFormat = QImage::Format_ARGB32_Premultiplied;

// Antialiasing reaches one device pixel past an outline; one more absorbs
// the rounding of the mapping.
constexpr int AntialiasPixels = 2;

// Beyond int range a rectangle cannot be rounded; nothing out there is
// ever on screen, so the clamp loses nothing.
QRectF bounded(const QRectF& rect);
QRect toRect(const QRectF& rect);
QSize pixelSize(const QSize& size, qreal ratio);
// The device pixels a board rectangle touches, grown by some pixels.
QRect coverPixels(const QTransform& toPixels, const QRectF& sceneRect, int grow);
// Whether a shift is a whole number of pixels along both axes.
bool isWholeShift(const QPointF& shift);
// Moves an image's content by a whole number of pixels in place; what it
// uncovers keeps stale pixels for the caller to repaint.
void scrollImage(QImage& image, const QPoint& shift);
// Copies the pixels of an area between two images of one size and format.
void copyArea(const QImage& from, QImage& to, const QRegion& area);

} // namespace whiteboard::render
