#include "areascaler.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace whiteboard {

namespace {

// The source pixels under one target pixel along one axis, with the share
// of the target pixel each covers.
struct Taps
{
    int first = 0;
    QVarLengthArray<float, 16> weights;
};

Taps tapsFor(int index, int sourceLength, int targetLength)
{
    const double ratio = double(sourceLength) / targetLength;
    const double from = index * ratio;
    const double to = std::min(double(sourceLength), (index + 1) * ratio);
    Taps taps;
    taps.first = int(std::floor(from));
    for (int s = taps.first; s < to; ++s) {
        const double covered = std::min(to, s + 1.0) - std::max(from, double(s));
        taps.weights.append(float(covered / ratio));
    }
    return taps;
}

// Writes the target pixels within area from the source areas under them:
// their average, or, keeping strokes, their average colour as opaque as the
// most opaque pixel among them.
void shrink(const QImage& source, QImage& target, const QRect& area, bool keepStrokes)
{
    // A sliver of a source pixel at a block's edge does not make the block
    // as opaque as that pixel.
    constexpr float Touches = 1.0f / 16;
    QVarLengthArray<Taps, 128> columns;
    for (int x = area.left(); x <= area.right(); ++x)
        columns.append(tapsFor(x, source.width(), target.width()));

    QVarLengthArray<float, 512> row(area.width() * 4);
    QVarLengthArray<int, 128> opaque(area.width());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        std::fill(opaque.begin(), opaque.end(), 0);
        const Taps lines = tapsFor(y, source.height(), target.height());
        for (int j = 0; j < lines.weights.size(); ++j) {
            const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(lines.first + j));
            const float wy = lines.weights[j];
            const bool lineTouches = wy * source.height() >= Touches * target.height();
            for (int i = 0; i < columns.size(); ++i) {
                const Taps& taps = columns[i];
                float a = 0, r = 0, g = 0, b = 0;
                int most = opaque[i];
                for (int k = 0; k < taps.weights.size(); ++k) {
                    const QRgb pixel = line[taps.first + k];
                    const float wx = taps.weights[k];
                    a += wx * qAlpha(pixel);
                    r += wx * qRed(pixel);
                    g += wx * qGreen(pixel);
                    b += wx * qBlue(pixel);
                    if (keepStrokes && lineTouches && wx * source.width() >= Touches * target.width())
                        most = std::max(most, qAlpha(pixel));
                }
                opaque[i] = most;
                float* sum = row.data() + 4 * i;
                sum[0] += wy * a;
                sum[1] += wy * r;
                sum[2] += wy * g;
                sum[3] += wy * b;
            }
        }
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y)) + area.left();
        const auto channel = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
        for (int i = 0; i < columns.size(); ++i) {
            const float* sum = row.data() + 4 * i;
            // Premultiplied stays valid: no colour average exceeds the alpha
            // one, and raising the alpha raises the colours in proportion.
            const float gain = keepStrokes && sum[0] > 0 ? std::max(1.0f, opaque[i] / sum[0]) : 1.0f;
            out[i] = qRgba(channel(sum[1] * gain), channel(sum[2] * gain), channel(sum[3] * gain),
                           channel(sum[0] * gain));
        }
    }
}

bool shrinkable(const QImage& source, const QImage& target, const QRect& area)
{
    return !area.isEmpty() && !source.isNull() && source.format() == QImage::Format_ARGB32_Premultiplied
        && target.format() == QImage::Format_ARGB32_Premultiplied && target.width() <= source.width()
        && target.height() <= source.height();
}

} // namespace

void AreaScaler::scale(const QImage& source, QImage& target, const QRect& targetRect)
{
    const QRect area = targetRect & target.rect();
    if (shrinkable(source, target, area))
        shrink(source, target, area, false);
}

void AreaScaler::shrinkKeepingStrokes(const QImage& source, QImage& target, const QRect& targetRect)
{
    const QRect area = targetRect & target.rect();
    if (shrinkable(source, target, area))
        shrink(source, target, area, true);
}

QRect AreaScaler::targetArea(const QSize& source, const QSize& target, const QRect& sourceRect)
{
    if (source.isEmpty() || target.isEmpty() || sourceRect.isEmpty())
        return QRect();
    const double rx = double(source.width()) / target.width();
    const double ry = double(source.height()) / target.height();
    const int left = int(std::floor(sourceRect.left() / rx));
    const int top = int(std::floor(sourceRect.top() / ry));
    const int right = int(std::ceil((sourceRect.right() + 1) / rx)) - 1;
    const int bottom = int(std::ceil((sourceRect.bottom() + 1) / ry)) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom)) & QRect(QPoint(0, 0), target);
}

} // namespace whiteboard
