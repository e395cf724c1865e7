#pragma once

#include "barlumeglobal.h"

#include <QObject>

namespace barlume {
Q_NAMESPACE_EXPORT(BARLUME_AUTOTEST_EXPORT)

// zxing-cpp's format flags, readable from QML and QVariant.
enum class BarcodeFormat {
    None = 0,
    Aztec = 1 << 0,
    Codabar = 1 << 1,
    Code39 = 1 << 2,
    Code93 = 1 << 3,
    Code128 = 1 << 4,
    DataBar = 1 << 5,
    DataBarExpanded = 1 << 6,
    DataMatrix = 1 << 7,
    EAN8 = 1 << 8,
    EAN13 = 1 << 9,
    ITF = 1 << 10,
    MaxiCode = 1 << 11,
    PDF417 = 1 << 12,
    QRCode = 1 << 13,
    UPCA = 1 << 14,
    UPCE = 1 << 15,
    MicroQRCode = 1 << 16,
};
Q_ENUM_NS(BarcodeFormat)

// zxing-cpp's hint about what a symbol carries.
enum class ContentType { Text, Binary, Mixed, GS1, ISO15434, UnknownECI };
Q_ENUM_NS(ContentType)

} // namespace barlume
