/*
 * Runs the 1.4 reader on the view as given and, if that finds nothing and the options allow it, a
 * second time on a grey negative built in memory. The writer half forwards each setting to the
 * wrapped 1.4 writer and returns the wrapper itself, so that calls chain.
 */
#include "zxingcompat.h"

#include <ZXing/ReadBarcode.h>

#include <vector>

namespace barlume::zx {

namespace {

// Luminance copy with dark and light swapped, so that 1.4's dark-on-light
// detectors see a light-on-dark symbol the right way round.
std::vector<uint8_t> invertedLuminance(const ImageView& image)
{
    const int width = image.width();
    const int height = image.height();
    // The output is packed, one byte per pixel with no row padding, whatever strides the source
    // has.
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    const ImageFormat format = image.format();
    const int pixStride = image.pixStride();
    uint8_t* dst = out.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = image.data(0, y);
        if (format == ImageFormat::Lum) {
            for (int x = 0; x < width; ++x, src += pixStride)
                *dst++ = static_cast<uint8_t>(255 - *src);
        } else {
            // Channel positions depend on the layout: red is byte 2 of a BGRX pixel but byte 0 of
            // an RGBX one.
            const int r = ZXing::RedIndex(format);
            const int g = ZXing::GreenIndex(format);
            const int b = ZXing::BlueIndex(format);
            for (int x = 0; x < width; ++x, src += pixStride)
                *dst++ = static_cast<uint8_t>(255 - ZXing::RGBToLum(src[r], src[g], src[b]));
        }
    }
    return out;
}

} // namespace

Barcodes ReadBarcodes(const ImageView& image, const ReaderOptions& options)
{
    if (image.width() <= 0 || image.height() <= 0 || !image.data(0, 0))
        return {};
    Barcodes found = ZXing::ReadBarcodes(image, options);
    // A single find ends the search, so light-on-dark symbols beside a dark-on-light one are not
    // looked for.
    if (!found.empty() || !options.tryInvert())
        return found;
    // Owns the bytes that the second view points at, so it must outlive that read.
    const std::vector<uint8_t> inverted = invertedLuminance(image);
    return ZXing::ReadBarcodes(ImageView(inverted.data(), image.width(), image.height(), ImageFormat::Lum),
                               options);
}

MultiFormatWriter::MultiFormatWriter(BarcodeFormat format)
    : m_writer(format)
{
}

MultiFormatWriter& MultiFormatWriter::setMargin(int margin)
{
    m_writer.setMargin(margin);
    return *this;
}

MultiFormatWriter& MultiFormatWriter::setEccLevel(int level)
{
    m_writer.setEccLevel(level);
    return *this;
}

MultiFormatWriter& MultiFormatWriter::setEncoding(CharacterSet encoding)
{
    m_writer.setEncoding(encoding);
    return *this;
}

BitMatrix MultiFormatWriter::encode(const std::string& utf8, int width, int height) const
{
    return m_writer.encode(utf8, width, height);
}

} // namespace barlume::zx
