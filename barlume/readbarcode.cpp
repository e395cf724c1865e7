/*
 * Wraps the pixels of a QImage in a zxing-cpp view, runs the reader over it and hands the results
 * back as Barcode objects. The image format decides whether the view points straight at the
 * caller's pixels or at a grey copy made for the call. The single-symbol call takes the same path
 * with the symbol limit set to one. No state is kept between calls.
 */
#include "readbarcode.h"

#include <exception>
#include <new>
#include <optional>

namespace barlume {

namespace {

std::optional<zx::ImageFormat> inPlaceFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        // A 32-bit 0xAARRGGBB word in memory order; zxing-cpp ignores the A byte.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        return zx::ImageFormat::BGRX;
#else
        return zx::ImageFormat::XRGB;
#endif
    case QImage::Format_RGB888:
        return zx::ImageFormat::RGB;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        return zx::ImageFormat::RGBX;
    case QImage::Format_Grayscale8:
        return zx::ImageFormat::Lum;
    // Premultiplied, indexed and 16-bit layouts, among others, end here and make the caller take
    // the grey copy.
    default:
        return std::nullopt;
    }
}

} // namespace

zx::ReaderOptions matrixReaderOptions()
{
    zx::ReaderOptions options;
    options.setFormats(zx::matrixCodes());
    return options;
}

QList<Barcode> ReadBarcodes(const QImage& image, const zx::ReaderOptions& options)
{
    if (image.isNull())
        return {};
    // Lives at function scope because the view only borrows pixels: the copy must last until the
    // read is over.
    QImage converted;
    const QImage* source = &image;
    std::optional<zx::ImageFormat> format = inPlaceFormat(image.format());
    if (!format) {
        converted = image.convertToFormat(QImage::Format_Grayscale8);
        if (converted.isNull())
            throw std::bad_alloc(); // the copy of an image that exists
        source = &converted;
        format = zx::ImageFormat::Lum;
    }
    // The stride goes along because QImage may pad its rows: a Grayscale8 row 5 pixels wide
    // normally takes 8 bytes.
    const zx::ImageView view(source->constBits(), source->width(), source->height(), *format,
                             static_cast<int>(source->bytesPerLine()));
    QList<Barcode> barcodes;
    try {
        zx::Barcodes results = zx::ReadBarcodes(view, options);
        barcodes.reserve(static_cast<qsizetype>(results.size()));
        for (zx::Barcode& result : results)
            barcodes.append(Barcode(std::move(result)));
    } catch (const std::bad_alloc&) {
        // Memory that ran out says nothing about the image.
        throw;
    } catch (const std::exception&) {
        // An image zxing-cpp refuses holds no symbol for the caller.
        return {};
    }
    return barcodes;
}

Barcode ReadBarcode(const QImage& image, const zx::ReaderOptions& options)
{
    // The limit goes on a copy, so the caller's options keep their own.
    zx::ReaderOptions one = options;
    one.setMaxNumberOfSymbols(1);
    QList<Barcode> barcodes = ReadBarcodes(image, one);
    return barcodes.isEmpty() ? Barcode() : barcodes.takeFirst();
}

} // namespace barlume
