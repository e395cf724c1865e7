#pragma once

#include "barlumeglobal.h"

#include <QColor>
#include <QImage>

#include <utility>
#include <vector>

/**
 * Draws a QR module matrix in a liquid style: dark modules are rounded
 * squares that merge with their dark neighbours, light modules get concave
 * fillets where dark regions meet diagonally, the finder patterns are nested
 * rounded squares, and a square hole in the centre stays transparent.
 * Stateless; safe to call from any thread.
 */
class BARLUME_AUTOTEST_EXPORT Qr final
{
public:
    struct Data
    {
        // Any level outside 0 to 3 leaves no centre hole.
        static constexpr int NoHole = -1;

        int size = 0;           // modules per side, n
        int level = 0;          // 0 to 3: centre hole of n/5, n/4, n/3 or n/2
        std::vector<bool> bits; // row by row; true is dark

        bool bit(int row, int column) const;
    };

    // The hole's first and one-past-last row (and column); equal when none.
    static std::pair<int, int> centreHole(const Data& data);

    // A c·n pixels square image, transparent where nothing is drawn.
    static QImage Generate(const Data& data, int cellSize, const QColor& colour);

    // An m by m tile: a rounded square of the foreground on the background.
    static QImage GenerateSingle(int side, const QColor& background, const QColor& foreground);

    Qr() = delete;
};
