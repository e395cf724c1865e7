#include "areascaler.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace whiteboard {

namespace {

// Weights are whole numbers summing to this for each target pixel along an
// axis: a weighted sum of one channel then fits 16 bits, two channels share
// one 32-bit word, and an evenly painted area comes out exactly as it is.
constexpr quint32 WeightOne = 256;

// Positions along an axis are counted in 1 / (source length x target
// length): source pixel s spans [s T, (s + 1) T), target pixel t spans
// [t S, (t + 1) S). Exact integers, so which source pixels lie under which
// target pixel is decided the same way everywhere.
struct Span
{
    qint64 sourceLength, targetLength;
    // The first and last source pixel under target pixel t.
    int first(int t) const { return int(t * sourceLength / targetLength); }
    int last(int t) const { return int(((t + 1) * sourceLength - 1) / targetLength); }
    // The first and last target pixel over source pixel s.
    int firstOver(int s) const { return int(s * targetLength / sourceLength); }
    int lastOver(int s) const { return int(((s + 1) * targetLength - 1) / sourceLength); }
};

// The source pixels under each target pixel along one axis, flat: target
// pixel t takes the source pixels first[t] .. first[t] + count[t] - 1 with
// the weights weight[offset[t]] ..., each its share of the target pixel;
// mask is 0xff for those covering enough of it to count for the most
// opaque one, else 0.
struct Axis
{
    std::vector<int> first, count, offset;
    std::vector<quint32> weight, mask;

    Axis(int from, int to, int sourceLength, int targetLength)
    {
        const Span span{sourceLength, targetLength};
        const qint64 s = sourceLength, t = targetLength;
        for (int target = from; target <= to; ++target) {
            const int firstPixel = span.first(target);
            const int lastPixel = span.last(target);
            first.push_back(firstPixel);
            count.push_back(lastPixel - firstPixel + 1);
            offset.push_back(int(weight.size()));
            // Covered lengths sum to S; rounding their running sum keeps the
            // weights' total at WeightOne.
            qint64 covered = 0;
            quint32 given = 0;
            for (int pixel = firstPixel; pixel <= lastPixel; ++pixel) {
                const qint64 length = std::min((target + 1) * s, (pixel + 1) * t) - std::max(target * s, pixel * t);
                covered += length;
                const auto upTo = quint32((covered * WeightOne + s / 2) / s);
                weight.push_back(upTo - given);
                given = upTo;
                // A sliver under a sixteenth of a source pixel at a block's
                // edge does not make the block as opaque as that pixel.
                mask.push_back(16 * length >= t ? 0xff : 0);
            }
        }
    }
};

// Two 16-bit lanes of a word into two 32-bit lanes.
inline quint64 widen(quint32 lanes)
{
    return quint64(lanes & 0xffff) | (quint64(lanes >> 16) << 32);
}

// Writes the target pixels within area from the source areas under them.
// Whole-number arithmetic in plain arrays: the sanitizer build runs this
// unoptimised.
void shrink(const QImage& source, QImage& target, const QRegion& area)
{
    const QRect bounds = area.boundingRect();
    const Axis columns(bounds.left(), bounds.right(), source.width(), target.width());
    const Axis lines(bounds.top(), bounds.bottom(), source.height(), target.height());
    // Per target pixel of a line: alpha and green, red and blue, each
    // channel a 32-bit lane; and the most opaque pixel that counts.
    const auto width = static_cast<size_t>(bounds.width());
    std::vector<quint64> alphaGreen(width);
    std::vector<quint64> redBlue(width);
    std::vector<quint32> opaque(width);
    const int* columnFirst = columns.first.data();
    const int* columnCount = columns.count.data();
    const int* columnOffset = columns.offset.data();
    const quint32* columnWeight = columns.weight.data();
    const quint32* columnMask = columns.mask.data();

    for (const QRect& rect : area) {
        const int from = rect.left() - bounds.left();
        const int to = from + rect.width();
        for (int y = rect.top() - bounds.top(); y <= rect.bottom() - bounds.top(); ++y) {
            std::fill(alphaGreen.begin() + from, alphaGreen.begin() + to, 0);
            std::fill(redBlue.begin() + from, redBlue.begin() + to, 0);
            std::fill(opaque.begin() + from, opaque.begin() + to, 0);
            quint64* ag = alphaGreen.data();
            quint64* rb = redBlue.data();
            quint32* most = opaque.data();
            for (int j = 0; j < lines.count[y]; ++j) {
                const int at = lines.offset[y] + j;
                const auto* line = reinterpret_cast<const quint32*>(source.constScanLine(lines.first[y] + j));
                const quint64 wy = lines.weight[at];
                const bool lineCounts = lines.mask[at] != 0;
                for (int i = from; i < to; ++i) {
                    const quint32* pixel = line + columnFirst[i];
                    const quint32* wx = columnWeight + columnOffset[i];
                    const quint32* mask = columnMask + columnOffset[i];
                    quint32 sumAG = 0, sumRB = 0, strongest = 0;
                    for (int k = 0; k < columnCount[i]; ++k) {
                        const quint32 p = pixel[k];
                        sumAG += ((p >> 8) & 0x00ff00ff) * wx[k];
                        sumRB += (p & 0x00ff00ff) * wx[k];
                        strongest = std::max(strongest, (p >> 24) & mask[k]);
                    }
                    ag[i] += widen(sumAG) * wy;
                    rb[i] += widen(sumRB) * wy;
                    if (lineCounts)
                        most[i] = std::max(most[i], strongest);
                }
            }
            auto* out = reinterpret_cast<QRgb*>(target.scanLine(bounds.top() + y)) + bounds.left();
            constexpr quint64 One = quint64(WeightOne) * WeightOne;
            for (int i = from; i < to; ++i) {
                const quint64 a = ag[i] >> 32, g = ag[i] & 0xffffffff;
                const quint64 r = rb[i] >> 32, b = rb[i] & 0xffffffff;
                const quint64 strongest = most[i];
                if (a > 0 && strongest * One > a) {
                    // Premultiplied stays valid: no colour sum exceeds the
                    // alpha one, and raising the alpha raises the colours in
                    // proportion.
                    const auto raised = [&](quint64 c) { return int((c * strongest + a / 2) / a); };
                    out[i] = qRgba(raised(r), raised(g), raised(b), int(strongest));
                } else {
                    const auto rounded = [](quint64 c) { return int((c + One / 2) / One); };
                    out[i] = qRgba(rounded(r), rounded(g), rounded(b), rounded(a));
                }
            }
        }
    }
}

bool shrinkable(const QImage& source, const QImage& target, const QRegion& area)
{
    return !area.isEmpty() && !source.isNull() && source.format() == QImage::Format_ARGB32_Premultiplied
        && target.format() == QImage::Format_ARGB32_Premultiplied && target.width() <= source.width()
        && target.height() <= source.height();
}

} // namespace

void AreaScaler::shrinkKeepingStrokes(const QImage& source, QImage& target, const QRegion& area)
{
    const QRegion inside = area & target.rect();
    if (shrinkable(source, target, inside))
        shrink(source, target, inside);
}

QRect AreaScaler::targetArea(const QSize& source, const QSize& target, const QRect& sourceRect)
{
    if (source.isEmpty() || target.isEmpty() || sourceRect.isEmpty())
        return QRect();
    const QRect inside = sourceRect & QRect(QPoint(0, 0), source);
    if (inside.isEmpty())
        return QRect();
    const Span columns{source.width(), target.width()};
    const Span lines{source.height(), target.height()};
    return QRect(QPoint(columns.firstOver(inside.left()), lines.firstOver(inside.top())),
                 QPoint(columns.lastOver(inside.right()), lines.lastOver(inside.bottom())));
}

QRegion AreaScaler::changedArea(const QImage& before, const QImage& after, const QSize& target)
{
    const QRect whole(QPoint(0, 0), target);
    if (target.isEmpty() || after.isNull())
        return QRegion();
    if (before.size() != after.size() || before.format() != after.format() || after.depth() != 32)
        return QRegion(whole);
    if (before.cacheKey() == after.cacheKey())
        return QRegion();

    // The source columns that changed under each target line, from first to
    // last; a line with none has last < first.
    const Span lines{after.height(), target.height()};
    std::vector<int> first(static_cast<size_t>(target.height()), INT_MAX);
    std::vector<int> last(static_cast<size_t>(target.height()), -1);
    const int width = after.width();
    for (int y = 0; y < after.height(); ++y) {
        const auto* was = reinterpret_cast<const quint32*>(before.constScanLine(y));
        const auto* is = reinterpret_cast<const quint32*>(after.constScanLine(y));
        if (std::memcmp(was, is, size_t(width) * 4) == 0)
            continue;
        int left = 0;
        while (was[left] == is[left])
            ++left;
        int right = width - 1;
        while (was[right] == is[right])
            --right;
        for (int t = lines.firstOver(y); t <= lines.lastOver(y); ++t) {
            first[size_t(t)] = std::min(first[size_t(t)], left);
            last[size_t(t)] = std::max(last[size_t(t)], right);
        }
    }

    // One rectangle per run of target lines with the same columns: sorted,
    // apart and banded, as a region is made of.
    const Span columns{width, target.width()};
    std::vector<QRect> rects;
    for (int t = 0; t < target.height(); ++t) {
        if (last[size_t(t)] < 0)
            continue;
        const int left = columns.firstOver(first[size_t(t)]);
        const int right = columns.lastOver(last[size_t(t)]);
        if (!rects.empty() && rects.back().bottom() == t - 1 && rects.back().left() == left
            && rects.back().right() == right) {
            rects.back().setBottom(t);
        } else {
            rects.emplace_back(QPoint(left, t), QPoint(right, t));
        }
    }
    QRegion changed;
    changed.setRects(rects.data(), int(rects.size()));
    return changed;
}

} // namespace whiteboard
