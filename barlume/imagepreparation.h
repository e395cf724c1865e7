#pragma once

#include "barlumeglobal.h"

#include <QImage>

namespace barlume {

// Whether a width by height image at four bytes per pixel (enough for every
// format drawn or scaled here) stays within Qt's image allocation limit; any
// size does when that limit is off.
bool fitsAllocationLimit(qint64 width, qint64 height);

// The decoder's copy of an image: scaled, keeping its aspect ratio, to the
// bound of its shorter side (a square one to its height bound), -1 meaning
// that side's own length, never beyond 1000 pixels; an image that would then
// hold more than two million pixels (twice the capped square) is scaled to
// that many instead, which bounds its longer side too. Null when the bound is
// 0 or less, or when the result would be larger than Qt's image allocation
// limit. Throws std::bad_alloc when memory runs out.
BARLUME_AUTOTEST_EXPORT QImage scaledForDecoding(const QImage& image, int maxWidth, int maxHeight,
                                                 bool smoothTransformation);

// Grey copy for the second read: each pixel becomes V·(1 − S)⁴ of its HSV
// value V and saturation S, so a saturated code on a pale ground turns dark
// on light. Grayscale8, whose level equals the luminance zxing-cpp would
// compute from the equal red, green and blue of that grey. Throws
// std::bad_alloc when memory runs out.
BARLUME_AUTOTEST_EXPORT QImage greyedForRetry(const QImage& image);

} // namespace barlume
