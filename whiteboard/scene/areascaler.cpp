#include "areascaler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace whiteboard {

namespace {

// A sliver of a source pixel at a block's edge does not make the block as
// opaque as that pixel, when keeping strokes.
constexpr double Touches = 1.0 / 16;

// The source pixels under each target pixel along one axis, flat: target
// pixel t takes the source pixels first[t] .. first[t] + count[t] - 1 with
// the weights weight[offset[t]] ..., each the share of the target pixel
// that source pixel covers; touches tells which cover enough to count for
// the most opaque one.
struct Axis
{
    std::vector<int> first, count, offset;
    std::vector<float> weight;
    std::vector<char> touches;

    Axis(int from, int to, int sourceLength, int targetLength)
    {
        const double ratio = double(sourceLength) / targetLength;
        for (int t = from; t <= to; ++t) {
            const double begin = t * ratio;
            const double end = std::min(double(sourceLength), (t + 1) * ratio);
            const int firstPixel = int(std::floor(begin));
            first.push_back(firstPixel);
            offset.push_back(int(weight.size()));
            int n = 0;
            for (int s = firstPixel; s < end; ++s, ++n) {
                const double covered = std::min(end, s + 1.0) - std::max(begin, double(s));
                weight.push_back(float(covered / ratio));
                touches.push_back(covered >= Touches);
            }
            count.push_back(n);
        }
    }
};

// Writes the target pixels within area from the source areas under them:
// their average, or, keeping strokes, their average colour as opaque as the
// most opaque pixel among them. Plain arrays throughout: the sanitizer
// build runs this unoptimised on every frame.
template <bool KeepStrokes>
void shrink(const QImage& source, QImage& target, const QRect& area)
{
    const Axis columns(area.left(), area.right(), source.width(), target.width());
    const Axis lines(area.top(), area.bottom(), source.height(), target.height());
    const int width = area.width();
    std::vector<float> sums(size_t(width) * 4);
    std::vector<int> opaque(static_cast<size_t>(width));
    const int* columnFirst = columns.first.data();
    const int* columnCount = columns.count.data();
    const int* columnOffset = columns.offset.data();
    const float* columnWeight = columns.weight.data();
    const char* columnTouches = columns.touches.data();

    for (int y = 0; y < area.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        std::fill(opaque.begin(), opaque.end(), 0);
        float* sum = sums.data();
        int* most = opaque.data();
        for (int j = 0; j < lines.count[y]; ++j) {
            const int at = lines.offset[y] + j;
            const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(lines.first[y] + j));
            const float wy = lines.weight[at];
            const bool lineTouches = lines.touches[at];
            for (int i = 0; i < width; ++i) {
                const QRgb* pixel = line + columnFirst[i];
                const float* wx = columnWeight + columnOffset[i];
                const char* touches = columnTouches + columnOffset[i];
                float a = 0, r = 0, g = 0, b = 0;
                int strongest = most[i];
                for (int k = 0; k < columnCount[i]; ++k) {
                    const QRgb p = pixel[k];
                    const int alpha = int(p >> 24);
                    a += wx[k] * float(alpha);
                    r += wx[k] * float((p >> 16) & 0xff);
                    g += wx[k] * float((p >> 8) & 0xff);
                    b += wx[k] * float(p & 0xff);
                    if (KeepStrokes && lineTouches && touches[k] && alpha > strongest)
                        strongest = alpha;
                }
                most[i] = strongest;
                float* s4 = sum + 4 * i;
                s4[0] += wy * a;
                s4[1] += wy * r;
                s4[2] += wy * g;
                s4[3] += wy * b;
            }
        }
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(area.top() + y)) + area.left();
        const auto channel = [](float v) { return std::clamp(int(v + 0.5f), 0, 255); };
        for (int i = 0; i < width; ++i) {
            const float* s4 = sum + 4 * i;
            // Premultiplied stays valid: no colour average exceeds the alpha
            // one, and raising the alpha raises the colours in proportion.
            const float gain = KeepStrokes && s4[0] > 0 ? std::max(1.0f, float(most[i]) / s4[0]) : 1.0f;
            out[i] = qRgba(channel(s4[1] * gain), channel(s4[2] * gain), channel(s4[3] * gain),
                           channel(s4[0] * gain));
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

void AreaScaler::shrinkKeepingStrokes(const QImage& source, QImage& target, const QRect& targetRect)
{
    const QRect area = targetRect & target.rect();
    if (shrinkable(source, target, area))
        shrink<true>(source, target, area);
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
