#pragma once

#include "barcode.h"
#include "barlumeglobal.h"
#include "zxingcompat.h"

#include <QImage>
#include <QList>

namespace barlume {

// zxing-cpp's defaults, looking for matrix codes only.
BARLUME_AUTOTEST_EXPORT zx::ReaderOptions matrixReaderOptions();

// Every symbol zxing-cpp finds in the image. The pixels are read in place
// when zxing-cpp knows their layout, otherwise from a Grayscale8 copy.
// Throws std::bad_alloc when memory runs out on the way.
BARLUME_AUTOTEST_EXPORT QList<Barcode> ReadBarcodes(const QImage& image, const zx::ReaderOptions& options);

// The first symbol found, looking for one only; an invalid Barcode if none.
BARLUME_AUTOTEST_EXPORT Barcode ReadBarcode(const QImage& image, const zx::ReaderOptions& options);

} // namespace barlume
