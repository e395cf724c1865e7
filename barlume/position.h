#pragma once

#include "barlumeglobal.h"
#include "zxingcompat.h"

#include <QMetaType>
#include <QPoint>

namespace barlume {

/**
 * The four corners of a found symbol in image pixels, in the order
 * top-left, top-right, bottom-right, bottom-left.
 */
class BARLUME_AUTOTEST_EXPORT Position : public zx::Quadrilateral<QPoint>
{
    Q_GADGET
    Q_PROPERTY(QPoint topLeft READ topLeft)
    Q_PROPERTY(QPoint topRight READ topRight)
    Q_PROPERTY(QPoint bottomRight READ bottomRight)
    Q_PROPERTY(QPoint bottomLeft READ bottomLeft)

public:
    Position() = default;
    Position(QPoint topLeft, QPoint topRight, QPoint bottomRight, QPoint bottomLeft);

    // From zxing-cpp's own quadrilateral of integer points.
    static Position fromZXing(const zx::Position& position);
};

} // namespace barlume

Q_DECLARE_METATYPE(barlume::Position)
