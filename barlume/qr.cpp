/*
 * Paints a module matrix as an image with rounded shapes. Generate walks the cells, joins dark
 * ones to their dark neighbours, rounds the inner corners of light ones, and draws the three
 * finder patterns last, over areas the walk skips. Two tiles from GenerateSingle serve all cells.
 * Painting uses source mode, so a transparent fill erases what is below instead of leaving it
 * unchanged.
 */
#include "qr.h"

#include <QPainter>

#include <limits>
#include <utility>

namespace {

constexpr int FinderSide = 7;

// The bottom right corner has no finder pattern and is drawn as ordinary cells. For n = 21 the
// areas span indices 0 to 6 and 14 to 20.
bool inFinderArea(int row, int column, int n)
{
    const bool nearTop = row < FinderSide;
    const bool nearLeft = column < FinderSide;
    return (nearTop && nearLeft) || (nearTop && column >= n - FinderSide)
        || (row >= n - FinderSide && nearLeft);
}

// Readers size the symbol from its finder patterns' outlines. Rounded
// outlines skew that estimate enough to misjudge codes above version 30
// (zxing-cpp then finds nothing), and one-pixel cells have no room for the
// rounding at all; those codes get square finder patterns.
constexpr int LargestRoundedFinderCode = 137;

// A code's side is 17 + 4 × version, so 137 is version 30.
bool roundedFinders(int n, int c)
{
    return c >= 2 && n <= LargestRoundedFinderCode;
}

// Three nested squares of 7, 5 and 3 cells; the middle one cuts the ring out and needs the painter
// in source mode.
void drawSquareFinder(QPainter& painter, int x, int y, int c, const QColor& colour)
{
    painter.fillRect(x, y, 7 * c, 7 * c, colour);
    painter.fillRect(x + c, y + c, 5 * c, 5 * c, Qt::transparent);
    painter.fillRect(x + 2 * c, y + 2 * c, 3 * c, 3 * c, colour);
}

void drawFinder(QPainter& painter, int x, int y, int c, const QColor& colour)
{
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(x, y, 7 * c, 7 * c), 2.0 * c, 2.0 * c, Qt::AbsoluteSize);
    painter.setBrush(QColor(Qt::transparent));
    painter.drawRoundedRect(QRectF(x + c, y + c, 5 * c, 5 * c), 1.5 * c, 1.5 * c, Qt::AbsoluteSize);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(x + 2 * c, y + 2 * c, 3 * c, 3 * c), c, c, Qt::AbsoluteSize);
}

} // namespace

bool Qr::Data::bit(int row, int column) const
{
    // Outside counts as light, so callers may ask for the neighbours of edge cells without
    // checking.
    if (row < 0 || row >= size || column < 0 || column >= size)
        return false;
    const size_t index = size_t(row) * size_t(size) + size_t(column);
    return index < bits.size() && bits[index];
}

// Gives the hole's first index and the one past its last, for rows and columns alike. An odd n − s
// cannot be centred, so level 2 widens the hole by one and the other levels narrow it. For n = 25,
// level 2 has s = 8 and gives {8, 17}, nine cells; level 1 has s = 6 and gives {10, 15}, five
// cells. {0, 0} means no hole.
std::pair<int, int> Qr::centreHole(const Data& data)
{
    const int n = data.size;
    if (data.level < 0 || data.level > 3 || n <= 0)
        return {0, 0};
    const int s = n / (5 - data.level);
    const int d = n - s;
    const int r = d % 2;
    const int start = data.level == 2 ? (d - r) / 2 : (d + r) / 2;
    return {start, n - start};
}

QImage Qr::GenerateSingle(int side, const QColor& background, const QColor& foreground)
{
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull())
        return tile;
    tile.fill(background);
    QPainter painter(&tile);
    // Lets a transparent foreground cut the rounded shape out of a coloured background, which the
    // inverse tile relies on.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(foreground);
    painter.drawRoundedRect(QRectF(0, 0, side, side), side / 3.0, side / 3.0, Qt::AbsoluteSize);
    return tile;
}

QImage Qr::Generate(const Data& data, int cellSize, const QColor& colour)
{
    const int n = data.size;
    const int c = cellSize;
    // The product is taken in 64 bits so that it cannot overflow; the limit also keeps a row's
    // bytes, four per pixel, within int.
    if (n <= 0 || c <= 0 || qint64(c) * n > std::numeric_limits<int>::max() / 4)
        return {};
    QImage canvas(c * n, c * n, QImage::Format_ARGB32);
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::transparent);

    const QImage dot = GenerateSingle(c, Qt::transparent, colour);
    const QImage inverse = GenerateSingle(c, colour, Qt::transparent);
    // Plain copies: C++17 lambdas may not capture structured bindings.
    const std::pair<int, int> hole = centreHole(data);
    const int holeStart = hole.first;
    const int holeEnd = hole.second;
    const auto inHole = [&](int a, int b) {
        return a >= holeStart && a < holeEnd && b >= holeStart && b < holeEnd;
    };
    const auto dark = [&](int a, int b) {
        return !inHole(a, b) && data.bit(a, b);
    };

    const QColor clear(Qt::transparent);
    // For odd c the halves leave a middle line: c = 5 gives h = 2 and k = 3, so a strip starting
    // at k ends exactly at the cell's edge.
    const int h = c / 2;
    const int k = c - h;

    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (inFinderArea(i, j, n))
                continue;
            const int x = c * j;
            const int y = c * i;
            const bool up = dark(i - 1, j);
            const bool down = dark(i + 1, j);
            const bool left = dark(i, j - 1);
            const bool right = dark(i, j + 1);
            if (dark(i, j)) {
                // Dark neighbours on opposite sides leave no corner to round. Past this test at
                // most one of up and down, and one of left and right, is set, so the else branches
                // below miss nothing.
                if ((up && down) || (left && right)) {
                    painter.fillRect(x, y, c, c, colour);
                    continue;
                }
                // Each dark neighbour squares off the half facing it: with up and left set, only
                // the bottom right corner stays round.
                painter.drawImage(x, y, dot);
                if (up)
                    painter.fillRect(x, y, c, h, colour);
                else if (down)
                    painter.fillRect(x, y + k, c, h, colour);
                if (left)
                    painter.fillRect(x, y, h, c, colour);
                else if (right)
                    painter.fillRect(x + k, y, h, c, colour);
                continue;
            }
            // A light cell's corner is filled only when both adjoining sides and the diagonal cell
            // are dark.
            const bool topLeft = up && left && dark(i - 1, j - 1);
            const bool topRight = up && right && dark(i - 1, j + 1);
            const bool bottomLeft = down && left && dark(i + 1, j - 1);
            const bool bottomRight = down && right && dark(i + 1, j + 1);
            // The canvas is already transparent here: nothing else paints this cell.
            if (!topLeft && !topRight && !bottomLeft && !bottomRight)
                continue;
            // The tile colours all four corners, so the unwanted ones are erased afterwards.
            painter.drawImage(x, y, inverse);
            if (!topLeft && !topRight)
                painter.fillRect(x, y, c, h, clear);
            if (!bottomLeft && !bottomRight)
                painter.fillRect(x, y + k, c, h, clear);
            if (!topLeft && !bottomLeft)
                painter.fillRect(x, y, h, c, clear);
            if (!topRight && !bottomRight)
                painter.fillRect(x + k, y, h, c, clear);
            // The strips above go only when both their corners are unwanted. With just topLeft and
            // bottomRight wanted no strip is cleared, and these single wipes do the work.
            if (!topLeft)
                painter.fillRect(x, y, h, h, clear);
            if (!topRight)
                painter.fillRect(x + k, y, h, h, clear);
            if (!bottomRight)
                painter.fillRect(x + k, y + k, h, h, clear);
            if (!bottomLeft)
                painter.fillRect(x, y + k, h, h, clear);
        }
    }

    // Needed only from here on, as the cells were drawn from whole-pixel rectangles and finished
    // tiles.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    const auto finder = roundedFinders(n, c) ? drawFinder : drawSquareFinder;
    finder(painter, 0, 0, c, colour);
    finder(painter, c * (n - FinderSide), 0, c, colour);
    finder(painter, 0, c * (n - FinderSide), c, colour);
    // Ends painting while canvas is still here, before the image is handed to the caller.
    painter.end();
    return canvas;
}
