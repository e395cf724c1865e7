#include "zxingimageprovider.h"

#include "imagepreparation.h"
#include "qr.h"
#include "zxingcompat.h"

#include <QDebug>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <exception>
#include <optional>

namespace zx = barlume::zx;

namespace {

// zxing-cpp's writer scale runs from 0 to 8; up to 2 it gives level L.
constexpr int DefaultEccLevel = 1;
constexpr int HighestEccLevelL = 2;
constexpr int EccLevelM = 4;

int eccLevelFor(const QString& correctionLevel)
{
    if (correctionLevel == QLatin1String("H"))
        return 8;
    if (correctionLevel == QLatin1String("Q"))
        return 6;
    if (correctionLevel == QLatin1String("M"))
        return 4;
    if (correctionLevel == QLatin1String("L"))
        return 2;
    return DefaultEccLevel;
}

// Plain ASCII reads the same in every reader's default encoding, so it goes
// without an ECI segment: a smaller symbol, and no marker for readers that do
// not know ECI. Anything else is UTF-8 and says so.
zx::CharacterSet encodingFor(const std::string& utf8)
{
    const bool ascii = std::all_of(utf8.cbegin(), utf8.cend(), [](char c) { return uchar(c) < 0x80; });
    return ascii ? zx::CharacterSet::Unknown : zx::CharacterSet::UTF8;
}

std::optional<Qr::Data> encodeQr(const std::string& utf8, int eccLevel, int holeLevel)
{
    try {
        const zx::BitMatrix matrix = zx::MultiFormatWriter(zx::BarcodeFormat::QRCode)
                                         .setMargin(0)
                                         .setEccLevel(eccLevel)
                                         .setEncoding(encodingFor(utf8))
                                         .encode(utf8, 0, 0);
        Qr::Data data;
        data.size = matrix.width();
        data.level = holeLevel;
        data.bits.resize(size_t(data.size) * size_t(data.size));
        for (int y = 0; y < data.size; ++y) {
            for (int x = 0; x < data.size; ++x)
                data.bits[size_t(y) * size_t(data.size) + size_t(x)] = matrix.get(x, y);
        }
        return data;
    } catch (const std::exception&) {
        // Mostly text too long for any QR symbol at this level.
        return std::nullopt;
    }
}

// The centre hole erases modules; at level L a code has too little error
// correction to restore them, so a hole is cut only at level M or above. A
// text that fits at level L only is drawn at L without the hole.
std::optional<Qr::Data> encodeReadableQr(const std::string& utf8, int eccLevel)
{
    if (eccLevel > HighestEccLevelL)
        return encodeQr(utf8, eccLevel, 0);
    if (auto data = encodeQr(utf8, EccLevelM, 0))
        return data;
    return encodeQr(utf8, eccLevel, Qr::Data::NoHole);
}

} // namespace

ZXingImageProvider::ZXingImageProvider()
    : QQuickImageProvider(QQmlImageProviderBase::Image)
{
}

QImage ZXingImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype slash = id.indexOf(u'/');
    if (slash < 0) {
        qWarning() << "Can't parse url" << id << ". Usage is encode?<format>/<data>";
        return {};
    }
    const QString operation = id.left(slash);
    if (operation != QLatin1String("encode")) {
        qWarning() << "Operation not supported: " << operation;
        return {};
    }

    int eccLevel = DefaultEccLevel;
    int side = requestedSize.width();
    QString data;
    const QRegularExpression optionsStart(QStringLiteral("\\?(correctionLevel|format)="));
    const qsizetype optionsAt = id.lastIndexOf(optionsStart);
    if (optionsAt < 0) {
        data = id.mid(slash + 1);
    } else {
        data = id.mid(slash + 1, optionsAt - slash - 1);
        // The dummy pair makes the first real option an ordinary pair.
        const QUrlQuery options(QUrl(QStringLiteral("options?dummy=&") + id.mid(optionsAt + 1)));
        const QString formatKey = QStringLiteral("format");
        if (options.hasQueryItem(formatKey)) {
            const QString format = options.queryItemValue(formatKey);
            if (format != QLatin1String("qrcode")) {
                qWarning() << "Format not supported: " << format;
                return {};
            }
        }
        eccLevel = eccLevelFor(options.queryItemValue(QStringLiteral("correctionLevel")));
        const QString sizeKey = QStringLiteral("explicitSize");
        if (options.hasQueryItem(sizeKey)) {
            bool ok = false;
            const int explicitSize = options.queryItemValue(sizeKey).toInt(&ok, 10);
            if (ok)
                side = explicitSize;
        }
    }
    if (data.isEmpty())
        return {};
    // Callers put web links in these codes and rely on "+" surviving scanners
    // that read it as a blank.
    data.replace(u'+', QStringLiteral("%2B"));

    const std::optional<Qr::Data> matrix = encodeReadableQr(data.toStdString(), eccLevel);
    if (!matrix)
        return {};
    const int cellSize = side / std::max(matrix->size, 1);
    if (cellSize < 1) {
        if (size)
            *size = QSize(0, 0);
        return {};
    }
    const qint64 imageSide = qint64(cellSize) * matrix->size;
    if (!barlume::fitsAllocationLimit(imageSide, imageSide)) {
        qWarning() << "Image too large:" << imageSide << "pixels square, over the image allocation limit of"
                   << QImageReader::allocationLimit() << "MB";
        if (size)
            *size = QSize(0, 0);
        return {};
    }
    QImage image = Qr::Generate(*matrix, cellSize, Qt::black);
    // A null image (no memory for it) reports 0 by 0 like the refusals above.
    if (size)
        *size = image.size();
    return image;
}
