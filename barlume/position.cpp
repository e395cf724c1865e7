/*
 * Converts zxing-cpp's integer corner points to QPoint, one by one.
 */
#include "position.h"

namespace barlume {

Position::Position(QPoint topLeft, QPoint topRight, QPoint bottomRight, QPoint bottomLeft)
    : zx::Quadrilateral<QPoint>(topLeft, topRight, bottomRight, bottomLeft)
{
}

Position Position::fromZXing(const zx::Position& position)
{
    const auto point = [](const zx::PointI& p) { return QPoint(p.x, p.y); };
    // The corners are passed in the constructor's order, clockwise from the top left; swapping two
    // would mislabel the properties.
    return Position(point(position.topLeft()), point(position.topRight()),
                    point(position.bottomRight()), point(position.bottomLeft()));
}

} // namespace barlume
