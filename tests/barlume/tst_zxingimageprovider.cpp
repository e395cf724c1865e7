/*
 * Tests what ZXingImageProvider returns for an id of the form operation/text?options: the image,
 * the reported size and the warnings. Most tests request an image, compare its size with a whole
 * number of pixels per module, and decode it through readDirectly, which uses zxing-cpp itself
 * because the correction level and the ECI flag are needed. Tests of failing requests start from a
 * size of (-7, -7), so that a size left untouched can be told from one set to (0, 0). The last
 * test compares parallel requests with sequential ones.
 */
#include "barlume.h"
#include "zxingimageprovider.h"

#include <ZXing/ReadBarcode.h>

#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QtConcurrent>
#include <QtTest>

namespace {

// The provider's image on white with a quiet zone, as a page would show it.
QImage onWhite(const QImage& code, int quiet)
{
    // An opaque format, so the transparent light modules show the white fill.
    QImage page(code.width() + 2 * quiet, code.height() + 2 * quiet, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(quiet, quiet, code);
    return page;
}

// zxing-cpp's own reading of the symbol, for what the facade does not report.
ZXing::Result readDirectly(const QImage& code)
{
    // The margin grows with the image: 10 pixels for a width of 84, 66 for a width of 531.
    const QImage page = onWhite(code, code.width() / 8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    // The view only points at the page's pixels, so the page must live until the call returns.
    // Format_RGB32 lies in memory as B, G, R and an unused byte on little-endian machines, which
    // is what BGRX names. The row stride is passed because rows may be padded.
    return ZXing::ReadBarcode({page.constBits(), page.width(), page.height(), ZXing::ImageFormat::BGRX,
                               int(page.bytesPerLine())},
                              hints);
}

} // namespace

class tst_ZXingImageProvider : public QObject
{
    Q_OBJECT

private slots:
    void registeredWithEngine();
    void encodesHello();
    void options_data();
    void options();
    void malformedIds_data();
    void malformedIds();
    void nullImages_data();
    void nullImages();
    void explicitSizeBeyondAllocationLimit();
    void eciOnlyWhereNeeded_data();
    void eciOnlyWhereNeeded();
    void plusBecomesPercent2B();
    void correctionLevels_data();
    void correctionLevels();
    void textOnlyFittingLevelL();
    void concurrentRequests();

private:
    ZXingImageProvider m_provider;
};

void tst_ZXingImageProvider::registeredWithEngine()
{
    QQmlEngine engine;
    Barlume::registerQMLImageProvider(engine);
    // The engine returns the base type, so the cast also checks that the registered object is a
    // QQuickImageProvider; it gives null otherwise.
    auto* provider = dynamic_cast<QQuickImageProvider*>(engine.imageProvider(QStringLiteral("Barlume")));
    QVERIFY(provider);
    QCOMPARE(provider->imageType(), QQmlImageProviderBase::Image);
    QCOMPARE(provider->flags(), QQmlImageProviderBase::Flags());
    QSize size;
    QCOMPARE(provider->requestImage(QStringLiteral("encode/hello"), &size, QSize(100, 100)).size(), QSize(84, 84));
}

// A requested side of 100 is rounded down to 4 pixels for each of 21 modules, hence 84. The hole
// covers pixels 36 to 47 each way; the loops look at 38 to 45 only, which leaves out its border,
// where the corner cells carry fillets of colour.
void tst_ZXingImageProvider::encodesHello()
{
    QSize size;
    const QImage image = m_provider.requestImage(QStringLiteral("encode/hello"), &size, QSize(100, 100));
    // 21 modules of 4 pixels.
    QCOMPARE(image.size(), QSize(84, 84));
    QCOMPARE(size, QSize(84, 84));
    // The 3 by 3 hole in the centre (modules 9 to 11) is clear.
    for (int y = 9 * 4 + 2; y < 12 * 4 - 2; ++y)
        for (int x = 9 * 4 + 2; x < 12 * 4 - 2; ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);
    QCOMPARE(QString::fromStdString(readDirectly(image).text()), QStringLiteral("hello"));
}

// The side column is the one expected to take effect, after any explicitSize, and not the size of
// the image. With side 100 and 21 modules the image is 84 pixels wide; with 25 modules it is 100.
void tst_ZXingImageProvider::options_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("modules");
    QTest::addColumn<QString>("text");

    // A valid explicitSize wins over the requested size: 210 is drawn at 10 pixels per module
    // although 100 was asked for.
    QTest::newRow("all options") << "encode/hello?format=qrcode&correctionLevel=H&explicitSize=210"
                                 << QSize(100, 100) << 210 << 21 << "hello";
    QTest::newRow("correctionLevel first") << "encode/hello?correctionLevel=Q&explicitSize=105"
                                           << QSize(100, 100) << 105 << 21 << "hello";
    // Not recognised: the whole rest is the text, the side the requested one.
    QTest::newRow("explicitSize alone") << "encode/hello?explicitSize=210" << QSize(100, 100) << 100 << 25
                                        << "hello?explicitSize=210";
    // An explicitSize that does not parse leaves the requested side in force, 63 here, and the
    // text is still cut at the options.
    QTest::newRow("explicitSize not a number") << "encode/hi?format=qrcode&explicitSize=big"
                                               << QSize(63, 63) << 63 << 21 << "hi";
    // The text may itself contain something that looks like an option: only the last "?format=" is
    // split off, so "a?format=b" is encoded.
    QTest::newRow("last option start counts") << "encode/a?format=b?format=qrcode" << QSize(100, 100)
                                              << 100 << 21 << "a?format=b";
    QTest::newRow("unknown level is the default") << "encode/hello?correctionLevel=X" << QSize(42, 42)
                                                  << 42 << 21 << "hello";
    QTest::newRow("no percent-decoding") << "encode/50%25 off" << QSize(100, 100) << 100 << 21
                                         << "50%25 off";
}

void tst_ZXingImageProvider::options()
{
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(int, side);
    QFETCH(int, modules);
    QFETCH(QString, text);
    QSize size;
    const QImage image = m_provider.requestImage(id, &size, requested);
    const int cell = side / modules;
    QCOMPARE(image.size(), QSize(cell * modules, cell * modules));
    QCOMPARE(size, image.size());
    QCOMPARE(QString::fromStdString(readDirectly(image).text()), text);
}

// The warnings are matched as whole strings, so their quotes and double spaces count. Operation
// and format names are case-sensitive, and an empty format is an error, unlike a missing one.
void tst_ZXingImageProvider::malformedIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("warning");

    QTest::newRow("no slash") << "hello" << "Can't parse url \"hello\" . Usage is encode?<format>/<data>";
    QTest::newRow("capital E") << "Encode/hello" << "Operation not supported:  \"Encode\"";
    QTest::newRow("other operation") << "decode/hello" << "Operation not supported:  \"decode\"";
    QTest::newRow("empty operation") << "/hello" << "Operation not supported:  \"\"";
    QTest::newRow("format in capitals") << "encode/hello?format=QRCODE"
                                        << "Format not supported:  \"QRCODE\"";
    QTest::newRow("other format") << "encode/hello?correctionLevel=H&format=datamatrix"
                                  << "Format not supported:  \"datamatrix\"";
    QTest::newRow("empty format") << "encode/hello?format=" << "Format not supported:  \"\"";
}

void tst_ZXingImageProvider::malformedIds()
{
    QFETCH(QString, id);
    QFETCH(QString, warning);
    // Has to come before the request. The test also fails if the announced warning never arrives.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QSize size(-7, -7);
    QVERIFY(m_provider.requestImage(id, &size, QSize(100, 100)).isNull());
    QCOMPARE(size, QSize(-7, -7));
}

// The reported size separates two kinds of failure. When there is no text, or no symbol can hold
// it, the size stays untouched. When the symbol exists but the side gives less than one pixel per
// module, as 20 / 21 = 0 does, it becomes (0, 0).
void tst_ZXingImageProvider::nullImages_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("reportedSize");

    const QSize untouched(-7, -7);
    QTest::newRow("empty data") << "encode/" << QSize(100, 100) << untouched;
    QTest::newRow("empty data before options") << "encode/?format=qrcode" << QSize(100, 100) << untouched;
    QTest::newRow("smaller than the modules") << "encode/hello" << QSize(20, 20) << QSize(0, 0);
    QTest::newRow("no source size") << "encode/hello" << QSize(-1, -1) << QSize(0, 0);
    // An explicit 0 counts as given: it does not fall back to the requested 100.
    QTest::newRow("zero explicit size") << "encode/hello?format=qrcode&explicitSize=0" << QSize(100, 100)
                                        << QSize(0, 0);
    QTest::newRow("negative explicit size") << "encode/hello?format=qrcode&explicitSize=-300"
                                            << QSize(100, 100) << QSize(0, 0);
    // A version-40 symbol at level L holds 2953 bytes at most, so 3000 fit nowhere.
    QTest::newRow("too long for any symbol") << "encode/" + QString(3000, u'x') << QSize(1000, 1000)
                                             << untouched;
}

void tst_ZXingImageProvider::nullImages()
{
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QSize, reportedSize);
    QSize size(-7, -7);
    QVERIFY(m_provider.requestImage(id, &size, requested).isNull());
    QCOMPARE(size, reportedSize);
    // A null size pointer is allowed.
    QVERIFY(m_provider.requestImage(id, nullptr, requested).isNull());
}

void tst_ZXingImageProvider::explicitSizeBeyondAllocationLimit()
{
    // 21 modules of 2000000000 / 21 pixels.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Image too large: 1999999995 pixels square, over "
                                                          "the image allocation limit of \\d+ MB$"));
    // Any warning other than the one expected above fails the test, for instance one from QImage
    // if the allocation were tried after all.
    QTest::failOnWarning(QRegularExpression(".*"));
    QSize size(-7, -7);
    QVERIFY(m_provider.requestImage("encode/hello?format=qrcode&explicitSize=2000000000", &size, QSize(100, 100))
                .isNull());
    QCOMPARE(size, QSize(0, 0));
}

// The side column is the module count of the smallest version that should hold the text at level
// M, so a needless ECI segment shows up as a larger symbol.
void tst_ZXingImageProvider::eciOnlyWhereNeeded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("eci");

    // 14 bytes fill version 1 at level M; an ECI segment would push them to version 2.
    QTest::newRow("14 ASCII characters") << "Parlo QR codes" << 21 << false;
    QTest::newRow("digits") << "31415926535897932384" << 21 << false;
    // 26 bytes once "+" is "%2B": version 2's whole capacity at level M.
    QTest::newRow("link with plus") << "parlo.example/join?r=a+b" << 25 << false;
    QTest::newRow("Latin-1 letter") << "café" << 21 << true;
    // Also 14 bytes in UTF-8, like the first row. Mode, length and data take 124 of version 1's
    // 128 bits at level M; the 12 bits of the ECI header no longer fit, so this needs version 2.
    QTest::newRow("CJK and emoji") << "二维码 😀" << 25 << true;
}

void tst_ZXingImageProvider::eciOnlyWhereNeeded()
{
    QFETCH(QString, text);
    QFETCH(int, side);
    QFETCH(bool, eci);
    QSize size;
    // One pixel per module at the expected version: a larger symbol draws nothing.
    QVERIFY(!m_provider.requestImage("encode/" + text + "?correctionLevel=M", &size, QSize(side, side)).isNull());
    // Catches a symbol smaller than expected: 21 modules asked for at side 25 would still be
    // drawn, but report 21.
    QCOMPARE(size, QSize(side, side));
    // Drawn again with larger modules for the reader: 14 pixels each at 21 modules, 12 at 25.
    const QImage image = m_provider.requestImage("encode/" + text + "?correctionLevel=M", nullptr, QSize(300, 300));
    const ZXing::Result result = readDirectly(image);
    QString expected = text;
    expected.replace(u'+', QStringLiteral("%2B"));
    QCOMPARE(QString::fromStdString(result.text()), expected);
    QCOMPARE(result.hasECI(), eci);
}

// The replacement is part of the symbol's own content: the reader returns "%2B" literally and does
// not turn it back into a plus.
void tst_ZXingImageProvider::plusBecomesPercent2B()
{
    const QImage image =
        m_provider.requestImage(QStringLiteral("encode/a+b?format=qrcode"), nullptr, QSize(200, 200));
    QCOMPARE(QString::fromStdString(readDirectly(image).text()), QStringLiteral("a%2Bb"));
}

void tst_ZXingImageProvider::correctionLevels_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("level");

    // The hole in the centre costs more modules than level L can restore:
    // wherever it is cut, level L becomes M.
    QTest::newRow("default") << "" << "M";
    QTest::newRow("L") << "?correctionLevel=L" << "M";
    QTest::newRow("M") << "?correctionLevel=M" << "M";
    QTest::newRow("Q") << "?correctionLevel=Q" << "Q";
    QTest::newRow("H") << "?correctionLevel=H" << "H";
}

void tst_ZXingImageProvider::correctionLevels()
{
    QFETCH(QString, option);
    QFETCH(QString, level);
    const QImage image = m_provider.requestImage("encode/hello" + option, nullptr, QSize(300, 300));
    // The level is read from the symbol itself, so the row for L shows that the provider raised it
    // to M and not merely that the text survived.
    const ZXing::Result result = readDirectly(image);
    QCOMPARE(QString::fromStdString(result.text()), QStringLiteral("hello"));
    QCOMPARE(QString::fromStdString(result.ecLevel()), level);
}

void tst_ZXingImageProvider::textOnlyFittingLevelL()
{
    // 2900 bytes fit a version-40 symbol at level L only: it is drawn at L,
    // without the hole. At M and above it fits nowhere.
    const QString text(2900, u'q');
    QSize size;
    const QImage image = m_provider.requestImage("encode/" + text, &size, QSize(531, 531));
    QCOMPARE(size, QSize(531, 531)); // 177 modules of 3 pixels
    // Modules 71 to 105 would be the hole: here they are drawn.
    bool drawn = false;
    // One opaque pixel is enough; the flag in both conditions ends both loops.
    for (int y = 71 * 3; y < 106 * 3 && !drawn; ++y)
        for (int x = 71 * 3; x < 106 * 3 && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(drawn);
    const ZXing::Result result = readDirectly(image);
    QCOMPARE(QString::fromStdString(result.text()), text);
    QCOMPARE(QString::fromStdString(result.ecLevel()), QStringLiteral("L"));
    // The fallback to L belongs to the request without a level: an explicit M is not lowered, and
    // the result is null.
    QVERIFY(m_provider.requestImage("encode/" + text + "?correctionLevel=M", nullptr, QSize(531, 531)).isNull());
}

// The 24 ids cycle through L, M, Q and H, six of each, with a different text every time. The
// sequential images are the reference, so state shared between calls on the one provider would
// show as a differing image.
void tst_ZXingImageProvider::concurrentRequests()
{
    QStringList ids;
    for (int i = 0; i < 24; ++i)
        ids << QStringLiteral("encode/request %1?correctionLevel=%2").arg(i).arg(QChar("LMQH"[i % 4]));
    QList<QImage> sequential;
    for (const QString& id : ids)
        sequential << m_provider.requestImage(id, nullptr, QSize(150, 150));
    // Blocks until every request is done, which keeps the captured object valid, and returns the
    // results in the order of the ids, so the two lists can be compared directly.
    const QList<QImage> concurrent = QtConcurrent::blockingMapped(ids, [this](const QString& id) {
        return m_provider.requestImage(id, nullptr, QSize(150, 150));
    });
    QCOMPARE(concurrent, sequential);
}

QTEST_MAIN(tst_ZXingImageProvider)
#include "tst_zxingimageprovider.moc"
