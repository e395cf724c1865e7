/*
 * Checks that the QR images drawn by ZXingImageProvider decode back to the text in the request id,
 * over a grid of texts, correction levels and image sides. The data function calls moduleCount to
 * learn the symbol's size for an id, then adds one row per chosen side. The test function requests
 * the image again, checks its pixel size against that count, draws it on a white page and compares
 * what Barlume reads from it.
 */
#include "barlume.h"
#include "zxingimageprovider.h"

#include <QPainter>
#include <QtTest>

// Every image the provider draws must read back as its text: rendered, put on
// white with a quiet zone as a page shows it, and decoded with the facade.
class tst_QrRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();

private:
    // The side of a one-pixel-per-module image: the smallest side that the
    // provider draws at all; 0 when the text fits no symbol at that level.
    int moduleCount(const QString& id);

    ZXingImageProvider m_provider;
};

int tst_QrRoundTrip::moduleCount(const QString& id)
{
    if (m_provider.requestImage(id, nullptr, QSize(177, 177)).isNull())
        return 0;
    int low = 1;
    int high = 177;
    // Binary search, valid because every side from the module count up draws something. For 21
    // modules the range narrows from 1..177 to 1..89, 1..45, 1..23, 13..23, 19..23, 19..21 and
    // ends at 21.
    while (low < high) {
        const int side = (low + high) / 2;
        if (m_provider.requestImage(id, nullptr, QSize(side, side)).isNull())
            low = side + 1;
        else
            high = side;
    }
    return low;
}

void tst_QrRoundTrip::roundTrip_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("side");

    // Version 40 at level H, and at level M (too long for Q and H).
    QString longText;
    while (longText.size() < 2300)
        longText += QStringLiteral("rounded modules merge with their neighbours %1; ").arg(longText.size());
    // Must be copied before the truncation below, which shortens longText itself.
    const QString longerText = longText.left(2300);
    longText.truncate(1250);

    const QList<std::pair<const char*, QString>> texts = {
        {"ascii", QStringLiteral("hello")},
        {"query-like text", QStringLiteral("hello?explicitSize=210")},
        {"cjk and emoji", QStringLiteral("二维码 테스트 ✓ 😀🎉 ありがとう")},
        {"web link with plus", QStringLiteral("https://example.com/search?q=rounded+qr+codes&lang=en")},
        {"digits", QStringLiteral("31415926535897932384626433832795028841971")},
        {"upper case", QStringLiteral("HTTPS://PARLO.EXAMPLE/INVITE/AB12CD")},
        {"near the version limit", longText},
        {"near the limit of level M", longerText},
    };
    const QList<std::pair<const char*, QString>> levels = {
        {"default", QString()},
        {"L", QStringLiteral("?correctionLevel=L")},
        {"M", QStringLiteral("?format=qrcode&correctionLevel=M")},
        {"Q", QStringLiteral("?correctionLevel=Q")},
        {"H", QStringLiteral("?correctionLevel=H&format=qrcode")},
    };
    for (const auto& [textName, text] : texts) {
        QString expected = text;
        expected.replace(u'+', QStringLiteral("%2B"));
        for (const auto& [levelName, options] : levels) {
            const QString id = QStringLiteral("encode/") + text + options;
            const int n = moduleCount(id);
            // Only the 2300-character text may be skipped, and only at Q or H; the match is
            // case-sensitive, so the q in "qrcode" does not count. Any other count of 0 fails the
            // check below.
            if (n == 0 && text.size() > 2000 && (options.contains(u'Q') || options.contains(u'H')))
                continue;
            QVERIFY2(n > 20, qPrintable(id));
            // For 21 modules these are 21, 43, 62, 333 and 1000: cells of 1, 2, 2, 15 and 47
            // pixels, mostly with pixels left over.
            QList<int> sides = {n, 2 * n + 1, 3 * n - 1, 333, 1000};
            std::sort(sides.begin(), sides.end());
            sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
            for (int side : sides) {
                QTest::addRow("%s, %s, %d", textName, levelName, side) << id << expected << n << side;
            }
        }
    }
}

void tst_QrRoundTrip::roundTrip()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QFETCH(int, modules);
    QFETCH(int, side);

    QSize size;
    const QImage code = m_provider.requestImage(id, &size, QSize(side, side));
    QVERIFY(!code.isNull());
    // Whole pixels per module: side 62 with 21 modules gives cells of 2 and an image of 42, not
    // 62.
    const int cell = side / modules;
    QCOMPARE(size, QSize(cell * modules, cell * modules));

    const int quiet = 4 * cell;
    QImage page(code.width() + 2 * quiet, code.height() + 2 * quiet, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(quiet, quiet, code);

    // Applies to the next comparison only, so it must stay directly before it. An unexpected match
    // there is reported as a failure too.
    if (modules == 177 && cell == 2)
        QEXPECT_FAIL("", "zxing-cpp 1.4 misjudges a version-40 symbol at 2 pixels per module, "
                         "even one drawn with plain square modules", Continue);
    QCOMPARE(Barlume().decodeImage(page), expected);
}

QTEST_MAIN(tst_QrRoundTrip)
#include "tst_qrroundtrip.moc"
