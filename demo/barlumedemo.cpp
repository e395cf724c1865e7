// The barcode service in the demo host: draw a text as a rounded QR code
// through the QML image provider, and read matrix codes from image files.
#include "barlume.h"
#include "democommand.h"

#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QTemporaryDir>
#include <QTextStream>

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

// The provider reports 0 by 0 when it had a symbol but no image for it, and
// leaves the size alone when the text fit no symbol.
QString whyNotDrawn(const QSize& reported, int explicitSize)
{
    if (reported != QSize(0, 0))
        return QStringLiteral("the text is too long for a QR code at this level");
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (explicitSize > 0 && limitBytes > 0 && qint64(explicitSize) * explicitSize * 4 > limitBytes)
        return QStringLiteral("a %1 pixel square image is over the image allocation limit of %2 MB")
            .arg(explicitSize)
            .arg(QImageReader::allocationLimit());
    return QStringLiteral("the size leaves less than one pixel per module");
}

const QStringList Levels = {QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("Q"), QStringLiteral("H")};

int encodeToFile(const QString& text, const QString& path, const QString& level, int explicitSize)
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
    const QImage code = requestFromProvider(id, 300, &reported);
    if (code.isNull()) {
        QTextStream(stderr) << "nothing drawn: " << whyNotDrawn(reported, explicitSize) << '\n';
        return 1;
    }
    // The provider draws on transparency; a page shows it on white with room
    // around it, which scanners need.
    const int quiet = code.width() / 8;
    QImage page(code.width() + 2 * quiet, code.height() + 2 * quiet, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(quiet, quiet, code);
    if (!page.save(path, "PNG")) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return 1;
    }
    out << path << ": " << code.width() << " x " << code.height() << " pixel code on a " << page.width()
        << " pixel page\n";
    return 0;
}

int scanFile(const QString& path, int maxWidth, int maxHeight)
{
    const QString text = Barlume().decodeImageFromFile(path, maxWidth, maxHeight);
    if (text.isEmpty()) {
        QTextStream(stderr) << path << ": no matrix code found\n";
        return 1;
    }
    QTextStream(stdout) << text << '\n';
    return 0;
}

int encodeTour()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("invite.png"));
    const QString text = QStringLiteral("https://parlo.example/join?room=design+review&lang=日本語");
    if (encodeToFile(text, path, QStringLiteral("Q"), 330) != 0)
        return 1;
    QTextStream out(stdout);
    out << "scanning it back: ";
    out.flush();
    if (scanFile(path, -1, -1) != 0)
        return 1;
    // "+" travels as "%2B", so that web links keep it.
    QString expected = text;
    expected.replace(u'+', QStringLiteral("%2B"));
    const bool same = Barlume().decodeImageFromFile(path) == expected;
    out << (same ? "round trip ok\n" : "round trip FAILED\n");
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
        return encodeToFile(positional[0], positional[1], level, size);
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
        if (args.isEmpty() || args.size() > 3 || !ok || !okHeight) {
            QTextStream(stderr) << "usage: parlo-demo qr-scan <image> [maxWidth [maxHeight]]\n";
            return 2;
        }
        return scanFile(args[0], maxWidth, maxHeight);
    },
    {},
});

} // namespace
