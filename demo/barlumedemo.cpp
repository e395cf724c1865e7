// The barcode service in the demo host: draw a text as a rounded QR code
// through the QML image provider, and read matrix codes from image files.
#include "barlume.h"
#include "democommand.h"
#include "imagesave.h"
#include "signalcleanup.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QTextStream>

#include <new>

namespace {

// What an Image element with source "image://Barlume/<id>" and the given
// source size would receive.
QImage requestFromProvider(const QString& id, int side, QSize* size)
{
    QQmlEngine engine;
    Barlume::registerQMLImageProvider(engine);
    auto* provider = static_cast<QQuickImageProvider*>(engine.imageProvider(QStringLiteral("Barlume")));
    return provider->requestImage(id, size, QSize(side, side));
}

// Modules per side of the largest QR code (version 40).
constexpr int MostModules = 177;

// The provider reports 0 by 0 when it had a symbol but no image for it, and
// leaves the size alone when the text fit no symbol. side: the pixels asked
// for.
QString whyNotDrawn(const QSize& reported, int side)
{
    if (reported != QSize(0, 0))
        return QStringLiteral("the text is too long for a QR code at this level");
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // A side up to INT_MAX squares to under 2^62: the bytes of four per
    // pixel would not fit, the pixels do.
    if (limitBytes > 0 && qint64(side) * side > limitBytes / 4)
        return QStringLiteral("a %1 pixel square image is over the image allocation limit of %2 MB")
            .arg(side)
            .arg(QImageReader::allocationLimit());
    // Every code has a pixel per module at this size: the image itself
    // could not be had.
    if (side >= MostModules)
        return QStringLiteral("not enough memory for a %1 pixel square image").arg(side);
    return QStringLiteral("the size leaves less than one pixel per module");
}

// What the command asks the provider for without --size.
constexpr int DefaultSide = 300;

const QStringList Levels = {QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("Q"), QStringLiteral("H")};

// The image provider writes "+" as "%2B", its rule for data that is a URL.
QString asProviderEncodes(QString text)
{
    return text.replace(u'+', QStringLiteral("%2B"));
}

// Writes the code and sets what it holds, read back from the page.
int encodeToFile(const QString& text, const QString& path, const QString& level, int explicitSize, QString* holds)
{
    QString id = QStringLiteral("encode/") + text + QStringLiteral("?format=qrcode");
    if (!level.isEmpty())
        id += QStringLiteral("&correctionLevel=") + level;
    if (explicitSize > 0)
        id += QStringLiteral("&explicitSize=") + QString::number(explicitSize);
    QTextStream out(stdout);
    out << "image://Barlume/" << id << '\n';
    out.flush();

    QSize reported(-1, -1);
    const QImage code = requestFromProvider(id, DefaultSide, &reported);
    if (code.isNull()) {
        QTextStream(stderr) << "nothing drawn: " << whyNotDrawn(reported, explicitSize > 0 ? explicitSize : DefaultSide)
                            << '\n';
        return 1;
    }
    // The provider draws on transparency; a page shows it on white with room
    // around it, which scanners need.
    const int quiet = code.width() / 8;
    QImage page(code.width() + 2 * quiet, code.height() + 2 * quiet, QImage::Format_RGB32);
    if (page.isNull()) {
        QTextStream(stderr) << "nothing drawn: not enough memory for a " << code.width() + 2 * quiet
                            << " pixel page\n";
        return 1;
    }
    page.fill(Qt::white);
    QPainter(&page).drawImage(quiet, quiet, code);
    if (const QString why = saveImage(page, path, "PNG"); !why.isEmpty()) {
        QTextStream(stderr) << "cannot write " << path << ": " << why << '\n';
        return 1;
    }
    out << path << ": " << code.width() << " x " << code.height() << " pixel code on a " << page.width()
        << " pixel page\n";
    bool memoryRanOut = false;
    try {
        *holds = Barlume().decodeImage(page);
    } catch (const std::bad_alloc&) {
        memoryRanOut = true;
    }
    if (memoryRanOut) {
        out << "the code could not be read back here for want of memory, so what it holds is not known\n";
    } else if (holds->isEmpty()) {
        out << "the code does not read back here, so what it holds is not known\n";
    } else if (*holds != text) {
        out << "the code holds \"" << *holds << "\", not the text given";
        if (*holds == asProviderEncodes(text))
            out << ": the image provider writes \"+\" as \"%2B\", its rule for URL data";
        out << '\n';
    }
    return 0;
}

// Why path is no file to hand the reader; empty when it is one. Opening a
// pipe would wait for a writer.
QString notAFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return info.isSymLink() ? QStringLiteral("a link to nothing") : QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("a folder");
    return info.isFile() ? QString() : QStringLiteral("not a regular file");
}

// Why the library found nothing: the file gives no image, or the image
// holds no code (empty). memoryRanOut: set when the image is there but the
// memory for its pixels is not.
QString unreadableImage(const QString& path, bool* memoryRanOut)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    QImageReader reader(&file);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (!reader.read().isNull())
        return QString();
    // The reader does not tell pixels it had no memory for from broken ones.
    *memoryRanOut =
        size.isValid() && QImage(size, format == QImage::Format_Invalid ? QImage::Format_ARGB32 : format).isNull();
    return reader.errorString();
}

// Said, the demo ends at once: going on, Qt's teardown would want memory
// too (it loads the whole font configuration), and fail noisily.
[[noreturn]] void endForWantOfMemory(const QString& path)
{
    const QByteArray why = QFile::encodeName(path) + ": cannot read the image: not enough memory\n";
    SignalCleanup::endAtOnce(1, why.constData());
}

int scanFile(const QString& path, int maxWidth, int maxHeight)
{
    QString reason = notAFile(path);
    QString text;
    try {
        if (reason.isEmpty())
            text = Barlume().decodeImageFromFile(path, maxWidth, maxHeight);
    } catch (const std::bad_alloc&) {
        endForWantOfMemory(path);
    }
    if (text.isEmpty()) {
        if (reason.isEmpty()) {
            bool memoryRanOut = false;
            reason = unreadableImage(path, &memoryRanOut);
            if (memoryRanOut)
                endForWantOfMemory(path);
        }
        QTextStream(stderr) << path << ": "
                            << (reason.isEmpty() ? QStringLiteral("no matrix code in the image")
                                                 : QStringLiteral("cannot read the image: ") + reason)
                            << '\n';
        return 1;
    }
    QTextStream(stdout) << text << '\n';
    return 0;
}

int encodeTour()
{
    const SignalCleanup::TemporaryDir tmp;
    if (!tmp.isValid()) {
        QTextStream(stderr) << tmp.errorString() << '\n';
        return 1;
    }
    const QString path = tmp.filePath(QStringLiteral("invite.png"));
    const QString text = QStringLiteral("https://parlo.example/join?room=design+review&lang=日本語");
    QString holds;
    if (encodeToFile(text, path, QStringLiteral("Q"), 330, &holds) != 0)
        return 1;
    QTextStream out(stdout);
    out << "scanning it back: ";
    out.flush();
    if (scanFile(path, -1, -1) != 0)
        return 1;
    const bool same = Barlume().decodeImageFromFile(path) == asProviderEncodes(text);
    out << (same ? "round trip ok: the scan matches the text as the image provider encodes it"
                 : "round trip FAILED: the scan differs from the text as the image provider encodes it")
        << '\n';
    return same ? 0 : 1;
}

const DemoCommand::Registrar encodeCommand({
    QStringLiteral("qr-encode"),
    QStringLiteral("<text> <out.png> [--level L|M|Q|H] [--size pixels]"),
    QStringLiteral("draw a text as a rounded QR code through the image provider \"Barlume\""),
    [](const QStringList& args) {
        const auto usage = [] {
            QTextStream(stderr)
                << "usage: parlo-demo qr-encode <text> <out.png> [--level L|M|Q|H] [--size pixels]\n";
            return 2;
        };
        QString level;
        int size = 0;
        QStringList positional;
        for (int i = 0; i < args.size(); ++i) {
            const bool hasValue = i + 1 < args.size();
            if (args[i] == QLatin1String("--level") && hasValue) {
                level = args[++i];
                if (!Levels.contains(level)) {
                    QTextStream(stderr) << "unknown level \"" << level << "\": use one of "
                                        << Levels.join(QStringLiteral(", ")) << '\n';
                    return 2;
                }
            } else if (args[i] == QLatin1String("--size") && hasValue) {
                bool ok = false;
                size = args[++i].toInt(&ok);
                if (!ok || size <= 0)
                    return usage();
            } else {
                positional << args[i];
            }
        }
        if (positional.size() != 2 || positional.first().isEmpty())
            return usage();
        QString holds;
        return encodeToFile(positional[0], positional[1], level, size, &holds);
    },
    encodeTour,
});

const DemoCommand::Registrar scanCommand({
    QStringLiteral("qr-scan"),
    QStringLiteral("<image> [maxWidth [maxHeight]]"),
    QStringLiteral("print the text of the first matrix code in an image file"),
    [](const QStringList& args) {
        bool ok = true;
        const int maxWidth = args.size() > 1 ? args[1].toInt(&ok) : -1;
        bool okHeight = true;
        const int maxHeight = args.size() > 2 ? args[2].toInt(&okHeight) : -1;
        // A bound of 0 or below scales the image to nothing; -1 is no bound.
        const auto isBound = [](int bound) { return bound == -1 || bound > 0; };
        if (args.isEmpty() || args.size() > 3 || !ok || !okHeight || !isBound(maxWidth) || !isBound(maxHeight)) {
            QTextStream(stderr) << "usage: parlo-demo qr-scan <image> [maxWidth [maxHeight]]\n"
                                   "  the bounds are pixels above 0, or -1 for none\n";
            return 2;
        }
        return scanFile(args[0], maxWidth, maxHeight);
    },
    {},
});

} // namespace
