#include "imagepreparation.h"

#include <QColor>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace barlume {

namespace {

// Camera-sized images cost far more to search than they gain in detail.
constexpr int MaxDecodeSide = 1000;
// A decode costs about its pixel count. Twice the capped square holds every
// photo and screenshot shape at the cap, while a sliver whose short side is
// stretched to the cap would otherwise run to tens of millions of pixels.
constexpr double MaxDecodePixels = 2.0 * MaxDecodeSide * MaxDecodeSide;

// V·(1 − S)⁴ depends only on the largest and smallest of red, green and blue;
// the table holds it for every pair, computed once through QColor's own HSV.
const std::array<uchar, 256 * 256>& greyTable()
{
    static const std::array<uchar, 256 * 256> table = [] {
        std::array<uchar, 256 * 256> grey{};
        for (int max = 0; max < 256; ++max) {
            for (int min = 0; min <= max; ++min) {
                const QColor hsv = QColor(max, min, min).toHsv();
                const double keep = 1.0 - double(hsv.hsvSaturationF());
                grey[max * 256 + min] = static_cast<uchar>(hsv.value() * keep * keep * keep * keep);
            }
        }
        return grey;
    }();
    return table;
}

} // namespace

bool fitsAllocationLimit(qint64 width, qint64 height)
{
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // Divides rather than multiplies: width · height · 4 may overflow.
    return limitBytes <= 0 || height <= limitBytes / 4 / std::max<qint64>(width, 1);
}

QImage scaledForDecoding(const QImage& image, int maxWidth, int maxHeight, bool smoothTransformation)
{
    if (image.isNull())
        return {};
    const bool portrait = image.width() < image.height();
    const int side = portrait ? image.width() : image.height();
    const int otherSide = portrait ? image.height() : image.width();
    int bound = portrait ? maxWidth : maxHeight;
    if (bound == -1)
        bound = side;
    bound = std::min(bound, MaxDecodeSide);
    if (bound <= 0)
        return {};
    qint64 scaledSide = bound;
    qint64 scaledOther = std::llround(double(otherSide) * bound / side);
    if (double(scaledSide) * double(scaledOther) > MaxDecodePixels) {
        const double fit = std::sqrt(MaxDecodePixels / (double(side) * otherSide));
        scaledSide = std::max<qint64>(1, qint64(side * fit));
        scaledOther = std::max<qint64>(1, qint64(otherSide * fit));
    }
    if (scaledSide == side && scaledOther == otherSide)
        return image;
    if (scaledOther < 1 || !fitsAllocationLimit(scaledSide, scaledOther))
        return {};
    const Qt::TransformationMode mode =
        smoothTransformation ? Qt::SmoothTransformation : Qt::FastTransformation;
    const QSize size(int(portrait ? scaledSide : scaledOther), int(portrait ? scaledOther : scaledSide));
    QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, mode);
    // Within the limit, only memory denies it.
    if (scaled.isNull())
        throw std::bad_alloc();
    return scaled;
}

QImage greyedForRetry(const QImage& image)
{
    if (image.isNull())
        return {};
    // Straight (not premultiplied) colours, as the pixels' QColor would give.
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    QImage grey(source.size(), QImage::Format_Grayscale8);
    if (source.isNull() || grey.isNull())
        throw std::bad_alloc();
    const std::array<uchar, 256 * 256>& table = greyTable();
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const int r = qRed(in[x]);
            const int g = qGreen(in[x]);
            const int b = qBlue(in[x]);
            out[x] = table[std::max({r, g, b}) * 256 + std::min({r, g, b})];
        }
    }
    return grey;
}

} // namespace barlume
