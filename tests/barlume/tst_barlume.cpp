/*
 * Checks the decoder at two levels: the Barlume object, which returns text, and the functions in
 * the barlume namespace that it can be compared with, for reading, greying and scaling. Most
 * inputs are fixture images with known texts, and an empty string stands for nothing found.
 * Methods ending in _data supply rows to the test of the same name, which fetches the columns by
 * name, so the two must change together. The tests share no members; the one that changes a
 * process-wide setting puts it back before it ends.
 */
#include "barlume.h"
#include "imagepreparation.h"
#include "readbarcode.h"

#include <QImageReader>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

namespace {

// BARLUME_FIXTURES must be defined by the build as a string literal, because it is joined to the
// slash at compile time. The path is not checked here.
QString fixture(const char* name)
{
    return QStringLiteral(BARLUME_FIXTURES "/") + QLatin1String(name);
}

// Ends the whole run if the image cannot be loaded. QVERIFY would not do here: on failure it
// returns without a value, which a function returning an image cannot do.
QImage fixtureImage(const char* name)
{
    QImage image(fixture(name));
    if (image.isNull())
        qFatal("missing fixture %s", name);
    return image;
}

} // namespace

class tst_Barlume : public QObject
{
    Q_OBJECT

private slots:
    void fixtures_data();
    void fixtures();
    void greyRetryFindsPaleColour();
    void indexedImageIsNotGreyed();
    void greyRule_data();
    void greyRule();
    void scaling_data();
    void scaling();
    void scalingWithinAllocationLimit();
    void boundsSeenThroughDecoding_data();
    void boundsSeenThroughDecoding();
    void nothingToRead();
    void fromFile_data();
    void fromFile();
    void barcodeValue();
    void formatSet();
    void callableFromQml();
    void concurrentDecoding();
};

// A row passes if the decoded text is any one of its accepted texts, since either of two codes may
// be read first. A row that expects nothing must list an empty string; an empty list would accept
// no result at all.
void tst_Barlume::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("accepted");

    QTest::newRow("rotated 30 degrees") << "qr-rotated.png" << QStringList{"Barlume rotated fixture"};
    QTest::newRow("light on dark") << "qr-inverted.png" << QStringList{"Barlume inverted fixture"};
    QTest::newRow("pale colour on white") << "qr-pale-yellow.png" << QStringList{"Barlume colour fixture"};
    QTest::newRow("one pixel per module") << "qr-tiny.png" << QStringList{"tiny"};
    QTest::newRow("two codes") << "two-qr.png" << QStringList{"first of two", "second of two"};
    QTest::newRow("Data Matrix") << "datamatrix.png" << QStringList{"Barlume Data Matrix"};
    QTest::newRow("Aztec") << "aztec.png" << QStringList{"Barlume Aztec"};
    QTest::newRow("PDF417") << "pdf417.png" << QStringList{"Barlume PDF417"};
    // Linear codes are not looked for.
    QTest::newRow("Code 128 only") << "code128.png" << QStringList{QString()};
    QTest::newRow("no code") << "no-code.png" << QStringList{QString()};
}

void tst_Barlume::fixtures()
{
    QFETCH(QString, file);
    QFETCH(QStringList, accepted);
    Barlume barlume;
    const QString text = barlume.decodeImageFromFile(fixture(qPrintable(file)));
    QVERIFY2(accepted.contains(text), qPrintable(text));
    // Loading the image here and decoding it must give the same text as decoding by path. With two
    // codes, this also requires both routes to pick the same one.
    QCOMPARE(barlume.decodeImage(QImage(fixture(qPrintable(file)))), text);
}

// Reads the same pixels with and without the grey retry, so that a pass shows the retry at work
// and not a first read that has become good enough by itself.
void tst_Barlume::greyRetryFindsPaleColour()
{
    const QImage pale = fixtureImage("qr-pale-yellow.png");
    // The first read alone, inverted retry included, misses it.
    QVERIFY(!barlume::ReadBarcode(pale, barlume::matrixReaderOptions()).isValid());
    QCOMPARE(Barlume().decodeImage(pale), QStringLiteral("Barlume colour fixture"));
}

void tst_Barlume::indexedImageIsNotGreyed()
{
    const QImage indexed = fixtureImage("qr-pale-yellow.png").convertToFormat(QImage::Format_Indexed8);
    // Makes sure that the conversion produced a palette; without one the next check would not be
    // about indexed images.
    QVERIFY(indexed.colorCount() > 0);
    QCOMPARE(Barlume().decodeImage(indexed), QString());
    // The same pixels without a palette are greyed and found.
    QCOMPARE(Barlume().decodeImage(indexed.convertToFormat(QImage::Format_RGB32)),
             QStringLiteral("Barlume colour fixture"));
}

// The expected grey is V · (1 − S)⁴, where V is the largest channel and S is the spread of the
// channels divided by V. Pale yellow has S = 204 / 255 = 0.8, which gives 255 · 0.2⁴ = 0.41 and so
// 0, while greys have S = 0 and keep their value. The fractions in these rows are below one half,
// so they do not tell rounding from truncation.
void tst_Barlume::greyRule_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("grey");

    QTest::newRow("white") << QColor(255, 255, 255) << 255;
    QTest::newRow("black") << QColor(0, 0, 0) << 0;
    QTest::newRow("mid grey") << QColor(128, 128, 128) << 128;
    QTest::newRow("pure red") << QColor(255, 0, 0) << 0;
    QTest::newRow("pale yellow") << QColor(255, 255, 51) << 0;
    // V 200, S 0.25: 200 · 0.75⁴ = 63.28
    QTest::newRow("dusty pink") << QColor(200, 150, 150) << 63;
    // V 250, S 0.04: 250 · 0.96⁴ = 212.34
    QTest::newRow("off-white") << QColor(250, 245, 240) << 212;
    // ARGB32 stores colour apart from alpha, so the 100 is still there to be read at alpha 0.
    QTest::newRow("transparent alpha ignored") << QColor(100, 100, 100, 0) << 100;
}

void tst_Barlume::greyRule()
{
    QFETCH(QColor, colour);
    QFETCH(int, grey);
    // Three pixels a row do not fill a multiple of four bytes in the grey result, so its lines are
    // padded. Reading pixel (2, 1), the last of the second line, catches a mistake in the line
    // stride.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(colour);
    const QImage greyed = barlume::greyedForRetry(image);
    QCOMPARE(greyed.size(), image.size());
    QCOMPARE(greyed.format(), QImage::Format_Grayscale8);
    QCOMPARE(qGray(greyed.pixel(2, 1)), grey);
    // Other layouts give the same greys.
    if (colour.alpha() == 255) {
        // RGB888 has three bytes a pixel and no alpha, hence the opaque colours only.
        const QImage packed = image.convertToFormat(QImage::Format_RGB888);
        QCOMPARE(qGray(barlume::greyedForRetry(packed).pixel(0, 0)), grey);
    }
}

// The shape decides which bound counts: the width for portrait, the height for landscape and
// square. A bound of -1 stands for the image's own size, and the bounded side is capped at 1000,
// so 3000 by 2000 becomes 1500 by 1000. Zero, or a negative bound other than -1, gives an empty
// image.
void tst_Barlume::scaling_data()
{
    QTest::addColumn<QSize>("original");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<QSize>("scaled");

    QTest::newRow("own size") << QSize(600, 800) << -1 << -1 << QSize(600, 800);
    QTest::newRow("camera size") << QSize(3000, 2000) << -1 << -1 << QSize(1500, 1000);
    QTest::newRow("up to the cap") << QSize(500, 900) << 2000 << -1 << QSize(1000, 1800);
    QTest::newRow("portrait ignores height") << QSize(500, 900) << -1 << 10 << QSize(500, 900);
    QTest::newRow("portrait by width") << QSize(500, 900) << 250 << 10 << QSize(250, 450);
    QTest::newRow("landscape by height") << QSize(900, 500) << 10 << 250 << QSize(450, 250);
    QTest::newRow("square by height") << QSize(400, 400) << 10 << 200 << QSize(200, 200);
    QTest::newRow("square ignores width") << QSize(400, 400) << 10 << -1 << QSize(400, 400);
    QTest::newRow("zero bound") << QSize(400, 400) << -1 << 0 << QSize(0, 0);
    QTest::newRow("negative bound") << QSize(300, 400) << -2 << -1 << QSize(0, 0);
    // At most two million pixels: a sliver is not stretched to the cap.
    QTest::newRow("sliver up to the pixel budget") << QSize(1, 32) << 1000 << -1 << QSize(250, 8000);
    // The budget sets the height to √(2000000 / 30000) = 8.16 and the width to 30000 times that,
    // 244948.97. Both are cut to whole pixels only at the end; taking the width from the cut
    // height would give 240000.
    QTest::newRow("landscape sliver") << QSize(60000, 2) << -1 << 1000 << QSize(244948, 8);
    // The budget holds without any bound too: √(2000000 / 5) = 632.46 wide and five times that,
    // 3162.28, high.
    QTest::newRow("own size beyond the budget") << QSize(1000, 5000) << -1 << -1 << QSize(632, 3162);
    // 1000 · 2000 is exactly two million, which is still allowed.
    QTest::newRow("just within the budget") << QSize(500, 1000) << 1000 << -1 << QSize(1000, 2000);
}

void tst_Barlume::scaling()
{
    QFETCH(QSize, original);
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    QFETCH(QSize, scaled);
    QImage image(original, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Smoothing may change the pixels but not the size.
    for (bool smooth : {false, true})
        QCOMPARE(barlume::scaledForDecoding(image, maxWidth, maxHeight, smooth).size(), scaled);
}

void tst_Barlume::scalingWithinAllocationLimit()
{
    const int limit = QImageReader::allocationLimit();
    // The limit belongs to the process, not to this test. The guard restores it even when a failed
    // check returns early, so later tests do not run under 1 MB.
    const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QImageReader::setAllocationLimit(1);
    // 1000 by 1000 at four bytes a pixel is beyond 1 MB; 500 by 500 is not.
    QVERIFY(barlume::scaledForDecoding(image, -1, 1000, false).isNull());
    // 500 · 500 · 4 = 1000000 bytes is just under 1048576, so the limit is applied to the bytes of
    // the scaled image.
    QCOMPARE(barlume::scaledForDecoding(image, -1, 500, false).size(), QSize(500, 500));
}

// The portrait image is 500 by 900 and the landscape one 900 by 500, both with 8 pixels per
// module. A bound of 300 by 200 makes them 300 by 540 and 360 by 200, leaving 4.8 and 3.2 pixels
// per module. A width of 10 leaves the portrait 0.16, too little to read.
void tst_Barlume::boundsSeenThroughDecoding_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<QString>("text");

    const QString portrait = QStringLiteral("Barlume portrait");
    const QString landscape = QStringLiteral("Barlume landscape");
    QTest::newRow("portrait, 300 by 200") << "qr-portrait.png" << 300 << 200 << portrait;
    QTest::newRow("portrait, height bound unused") << "qr-portrait.png" << -1 << 10 << portrait;
    QTest::newRow("portrait, width bound too small") << "qr-portrait.png" << 10 << 2000 << QString();
    QTest::newRow("landscape, 300 by 200") << "qr-landscape.png" << 300 << 200 << landscape;
    QTest::newRow("landscape, width bound unused") << "qr-landscape.png" << 10 << -1 << landscape;
    QTest::newRow("landscape, zero height bound") << "qr-landscape.png" << -1 << 0 << QString();
    QTest::newRow("portrait, smooth") << "qr-portrait.png" << 320 << -1 << portrait;
}

void tst_Barlume::boundsSeenThroughDecoding()
{
    QFETCH(QString, file);
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    QFETCH(QString, text);
    Barlume barlume;
    // The row's name switches smoothing on, so renaming a row can change what it tests.
    const bool smooth = QByteArray(QTest::currentDataTag()).contains("smooth");
    QCOMPARE(barlume.decodeImageFromFile(fixture(qPrintable(file)), maxWidth, maxHeight, smooth), text);
}

void tst_Barlume::nothingToRead()
{
    Barlume barlume;
    QCOMPARE(barlume.decodeImage(QImage()), QString());
    // The pixel is left undefined on purpose of the check: either value must give no text.
    QCOMPARE(barlume.decodeImage(QImage(1, 1, QImage::Format_Mono)), QString());
    QImage blank(1, 1, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QCOMPARE(barlume.decodeImage(blank), QString());
    // The bound is cut to the cap, so this one pixel is enlarged to 1000 by 1000 before it is
    // read.
    QCOMPARE(barlume.decodeImage(blank, 5000, 5000), QString());
    // At a width of 1000 this would be three million pixels high; the pixel budget brings it down
    // to 25 by 77459.
    QImage sliver(1, 3000, QImage::Format_ARGB32_Premultiplied);
    sliver.fill(Qt::red);
    QCOMPARE(barlume.decodeImage(sliver, 1000), QString());
    QVERIFY(!barlume::ReadBarcode(QImage(), barlume::matrixReaderOptions()).isValid());
}

// A row without content gets no file, so "missing" names a path where nothing exists.
void tst_Barlume::fromFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("missing") << "missing.png" << QByteArray();
    QTest::newRow("empty path") << QString() << QByteArray();
    QTest::newRow("text file") << "notes.png" << QByteArray("not an image\n");
    // The length is given because the bytes include zeros, at which a plain C string would end.
    // The file stops after the name of its first chunk, before any image size.
    QTest::newRow("truncated PNG") << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}

void tst_Barlume::fromFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    if (!name.isEmpty()) {
        path = dir.filePath(name);
        if (!content.isEmpty()) {
            // The file is closed at the end of this block, so its content is on disk before it is
            // decoded.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
    }
    QCOMPARE(Barlume().decodeImageFromFile(path), QString());

    // The format comes from the content, not from the name.
    const QString misnamed = dir.filePath(QStringLiteral("code.jpg"));
    QVERIFY(QFile::copy(fixture("qr-rotated.png"), misnamed));
    QCOMPARE(Barlume().decodeImageFromFile(misnamed), QStringLiteral("Barlume rotated fixture"));
}

// Follows one value through its accessors: default-built, read from a known image, read as a
// property, and read with another format to show that the name goes with the format.
void tst_Barlume::barcodeValue()
{
    const barlume::Barcode none;
    QVERIFY(!none.isValid());
    QVERIFY(none.text().isEmpty());
    QVERIFY(none.bytes().isEmpty());

    const QImage image = fixtureImage("qr-inverted.png");
    const barlume::Barcode code = barlume::ReadBarcode(image, barlume::matrixReaderOptions());
    QVERIFY(code.isValid());
    QCOMPARE(code.format(), barlume::BarcodeFormat::QRCode);
    QCOMPARE(code.formatName(), QStringLiteral("QRCode"));
    QCOMPARE(code.text(), QStringLiteral("Barlume inverted fixture"));
    QCOMPARE(code.bytes(), QByteArray("Barlume inverted fixture"));
    QCOMPARE(code.contentType(), barlume::ContentType::Text);
    QCOMPARE(code.contentTypeName(), QStringLiteral("Text"));
    // Corners in order, in image pixels: 6 pixels per module, 4 modules of quiet zone.
    const barlume::Position corners = code.position();
    QVERIFY(qAbs(corners.topLeft().x() - 24) <= 3 && qAbs(corners.topLeft().y() - 24) <= 3);
    // The right edge of the code is expected at the width less 24, the quiet zone; 30 allows one
    // more module of 6 pixels.
    QVERIFY(corners.topRight().x() > image.width() - 30);
    QVERIFY(corners.bottomLeft().y() > image.height() - 30);
    QVERIFY(corners.bottomRight().x() > image.width() - 30 && corners.bottomRight().y() > image.height() - 30);

    // The same through the gadgets' properties.
    const QVariant value = QVariant::fromValue(code);
    // The variant holds its own copy of the value, and the property is read from that copy by
    // name, as a script would ask for it.
    QCOMPARE(code.staticMetaObject.property(code.staticMetaObject.indexOfProperty("formatName"))
                 .readOnGadget(value.constData()).toString(),
             QStringLiteral("QRCode"));

    // The plural function returns both codes of the image, where the singular one returns a single
    // value.
    const QList<barlume::Barcode> both =
        barlume::ReadBarcodes(fixtureImage("two-qr.png"), barlume::matrixReaderOptions());
    QCOMPARE(both.size(), 2);

    const barlume::Barcode matrix = barlume::ReadBarcode(fixtureImage("datamatrix.png"), barlume::matrixReaderOptions());
    QCOMPARE(matrix.format(), barlume::BarcodeFormat::DataMatrix);
    QCOMPARE(matrix.formatName(), QStringLiteral("DataMatrix"));
}

void tst_Barlume::formatSet()
{
    const barlume::zx::ReaderOptions options = barlume::matrixReaderOptions();
    int formats = 0;
    // Each format is a single bit, so combining them makes the comparison independent of their
    // order, while one format more or less changes the number.
    for (barlume::zx::BarcodeFormat format : options.formats())
        formats |= int(format);
    QCOMPARE(formats, 0x13881); // 2.x's Matrix-Codes less rMQRCode
    QVERIFY(options.tryHarder());
    QVERIFY(options.tryRotate());
    QVERIFY(options.tryDownscale());
    QVERIFY(options.tryInvert());
    QCOMPARE(int(options.maxNumberOfSymbols()), 255);
}

void tst_Barlume::callableFromQml()
{
    QJSEngine engine;
    Barlume barlume;
    // newQObject gives an object without a parent to the engine's ownership. Being declared after
    // the engine, barlume is destroyed first, so the engine has nothing left to delete.
    engine.globalObject().setProperty(QStringLiteral("barlume"), engine.newQObject(&barlume));
    engine.globalObject().setProperty(QStringLiteral("path"), fixture("qr-portrait.png"));
    const QString expected = QStringLiteral("Barlume portrait");
    QCOMPARE(engine.evaluate(QStringLiteral("barlume.decodeImageFromFile(path)")).toString(), expected);
    // These calls leave out trailing arguments in turn, so the defaults must be visible to scripts
    // as well. A script error would turn into its message here and fail the comparison, even where
    // an empty string is expected.
    QCOMPARE(engine.evaluate(QStringLiteral("barlume.decodeImageFromFile(path, 300)")).toString(), expected);
    QCOMPARE(engine.evaluate(QStringLiteral("barlume.decodeImageFromFile(path, 300, 10)")).toString(), expected);
    QCOMPARE(engine.evaluate(QStringLiteral("barlume.decodeImageFromFile(path, 10, 10, true)")).toString(),
             QString());
}

void tst_Barlume::concurrentDecoding()
{
    const QStringList files = {"qr-rotated.png", "qr-inverted.png", "qr-pale-yellow.png", "datamatrix.png",
                               "qr-rotated.png", "qr-inverted.png", "qr-pale-yellow.png", "datamatrix.png"};
    // The results come back in the order of the files, whichever thread finishes first. Every call
    // has its own Barlume, so what is tried here is state shared behind the objects; each image
    // appears twice, and the pale one also takes the grey retry.
    const QStringList texts = QtConcurrent::blockingMapped(files, [](const QString& file) {
        return Barlume().decodeImageFromFile(fixture(qPrintable(file)));
    });
    QCOMPARE(texts, (QStringList{"Barlume rotated fixture", "Barlume inverted fixture", "Barlume colour fixture",
                                 "Barlume Data Matrix", "Barlume rotated fixture", "Barlume inverted fixture",
                                 "Barlume colour fixture", "Barlume Data Matrix"}));
}

QTEST_MAIN(tst_Barlume)
#include "tst_barlume.moc"
