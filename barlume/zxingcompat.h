#pragma once

// The library is written against zxing-cpp 2.x; Debian 12 ships 1.4. This
// thin layer gives the 2.x names used here on top of the 1.4 interface and
// makes up for the behaviour that differs:
// - results carry UTF-8 text only with ZX_USE_UTF8 (set for the whole target);
// - 1.4 never reads light-on-dark symbols, 2.x retries inverted by default;
// - the 1.4 writer throws on text outside Latin-1 unless told it is UTF-8,
//   which it then marks with an ECI segment;
// - 1.4 has no rMQR reader, so rMQRCode is missing from the format set.
// One difference stays visible: 1.4 gives GS1 content as raw text, not in
// 2.x's human-readable "(01)…" form.

#ifndef ZX_USE_UTF8
#error "zxing-cpp must be used with ZX_USE_UTF8"
#endif

#include "barlumeglobal.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/Quadrilateral.h>
#include <ZXing/Result.h>

#include <string>

namespace barlume::zx {

using ZXing::BarcodeFormat;
using ZXing::BarcodeFormats;
using ZXing::BitMatrix;
using ZXing::CharacterSet;
using ZXing::ContentType;
using ZXing::ImageFormat;
using ZXing::ImageView;
using ZXing::PointI;
using ZXing::Position;
using ZXing::Quadrilateral;
using ZXing::ToString;

// 2.x calls a decoded symbol a Barcode; 1.4 calls it a Result.
using Barcode = ZXing::Result;
using Barcodes = ZXing::Results;

// 2.x's "Matrix-Codes" less rMQRCode, which 1.4 cannot read.
inline BarcodeFormats matrixCodes()
{
    return BarcodeFormat::MatrixCodes;
}

// 2.x's ReaderOptions: 1.4's DecodeHints (same defaults: try harder, rotate,
// downscale at 500 by 3, 255 symbols) and the inverted retry of 2.x.
class BARLUME_AUTOTEST_EXPORT ReaderOptions : public ZXing::DecodeHints
{
public:
    bool tryInvert() const noexcept { return m_tryInvert; }
    ReaderOptions& setTryInvert(bool tryInvert) noexcept
    {
        m_tryInvert = tryInvert;
        return *this;
    }

private:
    bool m_tryInvert = true;
};

// Reads the symbols in the view; when nothing is found and tryInvert is on,
// reads once more from an inverted copy. An empty view gives no symbols.
// zxing-cpp's own exceptions pass through.
BARLUME_AUTOTEST_EXPORT Barcodes ReadBarcodes(const ImageView& image, const ReaderOptions& options);

// 2.x's writer for UTF-8 text. ECC levels 0 to 8 as in 2.x; for QR codes
// 0 to 2 give L, 3 and 4 M, 5 and 6 Q, 7 and 8 H. The encoding defaults to
// the symbology's own, without an ECI segment.
class BARLUME_AUTOTEST_EXPORT MultiFormatWriter
{
public:
    explicit MultiFormatWriter(BarcodeFormat format);

    MultiFormatWriter& setMargin(int margin);
    MultiFormatWriter& setEccLevel(int level);
    // Any encoding other than Unknown is announced by an ECI segment.
    MultiFormatWriter& setEncoding(CharacterSet encoding);

    // Throws std::invalid_argument when the text does not fit the format.
    BitMatrix encode(const std::string& utf8, int width, int height) const;

private:
    ZXing::MultiFormatWriter m_writer;
};

} // namespace barlume::zx
