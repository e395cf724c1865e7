/*
 * Decodes in up to two passes: the image is scaled and read as it is, and if that gives no text, a
 * grey copy of the same scaled image is read with the same options. The file variant loads the
 * image and then takes the same path.
 */
#include "barlume.h"

#include "imagepreparation.h"
#include "readbarcode.h"
#include "zxingimageprovider.h"

#include <QImageReader>
#include <QQmlEngine>

Barlume::Barlume(QObject* parent)
    : QObject(parent)
{
}

Barlume::~Barlume() = default;

QString Barlume::decodeImage(const QImage& image, int maxWidth, int maxHeight, bool smoothTransformation)
{
    if (image.isNull())
        return {};
    const QImage scaled = barlume::scaledForDecoding(image, maxWidth, maxHeight, smoothTransformation);
    // Null, for example, for a landscape image with maxHeight 0, as the height is then the bound
    // that counts.
    if (scaled.isNull())
        return {};
    const barlume::zx::ReaderOptions options = barlume::matrixReaderOptions();
    QString text = barlume::ReadBarcode(scaled, options).text();
    // Indexed images keep their palette through scaling and are not greyed.
    if (text.isEmpty() && scaled.colorCount() == 0)
        text = barlume::ReadBarcode(barlume::greyedForRetry(scaled), options).text();
    return text;
}

QString Barlume::decodeImageFromFile(const QString& imageFilePath, int maxWidth, int maxHeight,
                                     bool smoothTransformation)
{
    if (imageFilePath.isEmpty())
        return {};
    QImageReader reader(imageFilePath);
    // A PNG named .jpg still loads this way; a failed read gives a null image, which decodeImage
    // answers with an empty string.
    reader.setDecideFormatFromContent(true);
    return decodeImage(reader.read(), maxWidth, maxHeight, smoothTransformation);
}

void Barlume::registerQMLImageProvider(QQmlEngine& engine)
{
    engine.addImageProvider(QStringLiteral("Barlume"), new ZXingImageProvider);
}
