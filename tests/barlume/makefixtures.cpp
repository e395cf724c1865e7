// Writes the decoding fixtures of tst_barlume into the directory given as the
// first argument. Built with the tests, never run by them: the images are
// kept with the sources so that decoding is tested against fixed pixels.
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <cstdio>

namespace {

// The symbol drawn with square modules of `module` pixels and a quiet zone
// of `quiet` modules, dark on light.
QImage symbol(ZXing::BarcodeFormat format, const char* text, int module, int quiet,
              QColor dark = Qt::black, QColor light = Qt::white, int width = 0, int height = 0)
{
    // With a margin of 0 the writer adds no border, so the quiet zone comes from the offsets below
    // alone. A width and height of 0 ask for the smallest symbol; Code 128 asks for 300 by 100 and
    // is drawn at one pixel per bit.
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, width, height);
    // The quiet zone counts on both sides: "tiny" has 21 modules, so with one pixel per module and
    // a quiet zone of 2 the image is 21 + 2 · 2 = 25 pixels a side.
    QImage image((bits.width() + 2 * quiet) * module, (bits.height() + 2 * quiet) * module,
                 QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the loop paints dark modules only, so this fill
    // supplies the light modules and the quiet zone.
    image.fill(light);
    QPainter painter(&image);
    for (int y = 0; y < bits.height(); ++y) {
        for (int x = 0; x < bits.width(); ++x) {
            if (bits.get(x, y))
                painter.fillRect((x + quiet) * module, (y + quiet) * module, module, module, dark);
        }
    }
    return image;
}

QImage qr(const char* text, int module, int quiet = 4, QColor dark = Qt::black, QColor light = Qt::white)
{
    return symbol(ZXing::BarcodeFormat::QRCode, text, module, quiet, dark, light);
}

// A ground that is light but not uniform: the gradient runs from corner to corner and covers every
// pixel of the uninitialised image.
QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(236, 236, 230));
    gradient.setColorAt(1, QColor(250, 250, 252));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Painting on the copy detaches it, so the ground passed in stays as it was. Nothing is scaled:
// the 300 by 100 Code 128 lands at (30, 30) on its 360 by 160 canvas, and an item larger than the
// ground would be cropped.
QImage centred(const QImage& on, const QImage& item)
{
    QImage image = on;
    QPainter painter(&image);
    painter.drawImage((on.width() - item.width()) / 2, (on.height() - item.height()) / 2, item);
    return image;
}

QImage rotated(const QImage& item, qreal degrees)
{
    // The alpha channel keeps the corners uncovered by the turn transparent, so that the canvas
    // shows through them.
    QImage turned = item.convertToFormat(QImage::Format_ARGB32)
                        .transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
    // The canvas is sized after the turn, which enlarges the bounding box; 40 extra pixels leave
    // 20 on each side.
    return centred(canvas(turned.width() + 40, turned.height() + 40), turned);
}

QImage noCode()
{
    QImage image = canvas(320, 240);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor colours[] = {QColor(40, 90, 160), QColor(200, 80, 60), QColor(30, 30, 30)};
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(colours[i % 3]);
        // The remainders scatter the ellipses without randomness, so the picture is the same on
        // every run. For i = 7 the centre is (195, 60 + 259 % 120 = 79) and the radii are 10 + 3 ·
        // 4 = 22 and 10 + 2 · 3 = 16.
        painter.drawEllipse(QPointF(20 + i * 25, 60 + (i * 37) % 120), 10 + i % 4 * 4, 10 + i % 5 * 3);
    }
    painter.fillRect(40, 200, 240, 8, QColor(30, 30, 30));
    return image;
}

QImage twoCodes()
{
    QImage image = canvas(600, 300);
    QPainter painter(&image);
    const QImage first = qr("first of two", 8);
    const QImage second = qr("second of two", 8);
    // A code of 21 modules is (21 + 8) · 8 = 232 pixels wide: the first would end at 252 and the
    // second begin at 348, clear of each other.
    painter.drawImage(20, (300 - first.height()) / 2, first);
    painter.drawImage(600 - 20 - second.width(), (300 - second.height()) / 2, second);
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <fixture directory>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const struct
    {
        const char* name;
        QImage image;
    } fixtures[] = {
        {"qr-rotated.png", rotated(qr("Barlume rotated fixture", 7), 30)},
        {"qr-inverted.png", qr("Barlume inverted fixture", 6, 4, QColor(245, 245, 245), QColor(24, 24, 28))},
        // A saturated colour almost as light as the ground: too little
        // contrast for the first read, dark once greyed by saturation.
        {"qr-pale-yellow.png", qr("Barlume colour fixture", 6, 4, QColor(255, 255, 51), Qt::white)},
        {"qr-tiny.png", qr("tiny", 1, 2)},
        {"qr-portrait.png", centred(canvas(500, 900), qr("Barlume portrait", 8))},
        {"qr-landscape.png", centred(canvas(900, 500), qr("Barlume landscape", 8))},
        {"two-qr.png", twoCodes()},
        {"datamatrix.png", symbol(ZXing::BarcodeFormat::DataMatrix, "Barlume Data Matrix", 6, 2)},
        {"aztec.png", symbol(ZXing::BarcodeFormat::Aztec, "Barlume Aztec", 6, 2)},
        {"pdf417.png", symbol(ZXing::BarcodeFormat::PDF417, "Barlume PDF417", 3, 4)},
        {"code128.png", centred(canvas(360, 160), symbol(ZXing::BarcodeFormat::Code128, "BARLUME-128", 1, 0,
                                                         Qt::black, Qt::white, 300, 100))},
        {"no-code.png", noCode()},
    };
    int status = 0;
    // A failed write does not stop the others, but leaves the exit status at 1. The directory must
    // exist, since saving does not create it.
    for (const auto& fixture : fixtures) {
        const QString path = dir.filePath(QString::fromLatin1(fixture.name));
        if (!fixture.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            status = 1;
        }
    }
    return status;
}
