/*
 * Exercises the process-wide palette of stroke, fill and opacity settings through its setters, its
 * Qt properties and its three fill shortcuts. Since every test works on the same object, init puts
 * the starting values back before each test function and each data row. The tests then attach a
 * recorder, change a value and compare the recorded signal names: a real change has to be
 * announced once, and a repeated value has to stay silent.
 */
#include "graphicpalette.h"
#include "signalrecorder.h"

#include <QImage>
#include <QJSEngine>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using whiteboard::GraphicPalette;

class tst_GraphicPalette : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init by name, also between the rows of a data-driven test, so each row in
    // propertyNotifications_data can count on the values from reset.
    void init();
    void oneProcessWidePalette();
    void defaults();
    void propertyNotifications_data();
    void propertyNotifications();
    void fillStyleByStringColor_data();
    void fillStyleByStringColor();
    void fillStyleByColor();
    void fillStyleByImage();

private:
    void reset();
};

void tst_GraphicPalette::reset()
{
    // The palette outlives every test; each starts from the defaults.
    GraphicPalette* palette = GraphicPalette::instance();
    // The "same" rows of propertyNotifications_data repeat these values, so a change here must be
    // made there too.
    palette->setStrokeColor(Qt::black);
    palette->setStrokeWidth(1);
    palette->setStrokeStyle(Qt::SolidLine);
    palette->setStrokeCapStyle(Qt::FlatCap);
    palette->setFillStyle(QBrush(Qt::NoBrush));
    palette->setOpacity(1.0);
}

void tst_GraphicPalette::init()
{
    reset();
}

void tst_GraphicPalette::oneProcessWidePalette()
{
    GraphicPalette* palette = GraphicPalette::instance();
    QVERIFY(palette);
    QCOMPARE(GraphicPalette::instance(), palette);
    // Without a parent, no other QObject deletes the palette during its own destruction.
    QCOMPARE(palette->parent(), nullptr);
    // A QML engine handing out the singleton must never delete it.
    QCOMPARE(QJSEngine::objectOwnership(palette), QJSEngine::CppOwnership);
}

void tst_GraphicPalette::defaults()
{
    // Checked through the setters' suppression: setting each default again
    // must be silent, which also proves the stored values are the defaults.
    GraphicPalette* palette = GraphicPalette::instance();
    // init has already stored these values, and the recorder is attached only afterwards, so the
    // list holds nothing but what the second reset emits.
    SignalRecorder recorder(palette);
    reset();
    QCOMPARE(recorder.names, QStringList());
    QCOMPARE(palette->strokeColor(), QColor(Qt::black));
    QCOMPARE(palette->strokeWidth(), 1);
    QCOMPARE(palette->strokeStyle(), Qt::SolidLine);
    QCOMPARE(palette->strokeCapStyle(), Qt::FlatCap);
    QCOMPARE(palette->fillStyle(), QBrush(Qt::NoBrush));
    QCOMPARE(palette->opacity(), 1.0);
}

void tst_GraphicPalette::propertyNotifications_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    QTest::newRow("strokeColor") << QByteArray("strokeColor") << QVariant(QColor(Qt::red))
                                 << QStringList{"strokeColorChanged"};
    QTest::newRow("strokeColor same") << QByteArray("strokeColor") << QVariant(QColor(Qt::black)) << none;
    QTest::newRow("strokeWidth") << QByteArray("strokeWidth") << QVariant(4) << QStringList{"strokeWidthChanged"};
    QTest::newRow("strokeWidth same") << QByteArray("strokeWidth") << QVariant(1) << none;
    QTest::newRow("strokeStyle") << QByteArray("strokeStyle") << QVariant::fromValue(Qt::DashLine)
                                 << QStringList{"strokeStyleChanged"};
    QTest::newRow("strokeStyle same") << QByteArray("strokeStyle") << QVariant::fromValue(Qt::SolidLine) << none;
    QTest::newRow("strokeCapStyle") << QByteArray("strokeCapStyle") << QVariant::fromValue(Qt::RoundCap)
                                    << QStringList{"strokeCapStyleChanged"};
    QTest::newRow("fillStyle") << QByteArray("fillStyle") << QVariant(QBrush(Qt::blue))
                               << QStringList{"fillStyleChanged"};
    QTest::newRow("fillStyle same") << QByteArray("fillStyle") << QVariant(QBrush(Qt::NoBrush)) << none;
    QTest::newRow("opacity") << QByteArray("opacity") << QVariant(0.5) << QStringList{"opacityChanged"};
    // 1e-13 lies within the one part in 10^12 that qFuzzyCompare allows for doubles, so the setter
    // has to keep 1.0 and stay silent.
    QTest::newRow("opacity fuzzy equal") << QByteArray("opacity") << QVariant(1.0 + 1e-13) << none;
}

void tst_GraphicPalette::propertyNotifications()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QStringList, expected);

    GraphicPalette* palette = GraphicPalette::instance();
    const QVariant before = palette->property(property);
    SignalRecorder recorder(palette);
    // setProperty returns false for a name the class does not declare, so a misspelt row fails
    // here rather than passing as a silent one.
    QVERIFY(palette->setProperty(property, value));
    QCOMPARE(recorder.names, expected);
    QCOMPARE(palette->property(property), expected.isEmpty() ? before : value);
}

void tst_GraphicPalette::fillStyleByStringColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");

    QTest::newRow("name") << QStringLiteral("red") << QColor(255, 0, 0);
    QTest::newRow("hex") << QStringLiteral("#336699") << QColor(0x33, 0x66, 0x99);
    // Qt reads eight hex digits as alpha first, so 80 is the alpha and ff0000 the red.
    QTest::newRow("hex with alpha") << QStringLiteral("#80ff0000") << QColor(255, 0, 0, 0x80);
    // Text that names no colour yields an invalid QColor, yet the brush still becomes solid and
    // the change from NoBrush is announced.
    QTest::newRow("unknown") << QStringLiteral("no such colour") << QColor();
}

void tst_GraphicPalette::fillStyleByStringColor()
{
    QFETCH(QString, text);
    QFETCH(QColor, color);

    GraphicPalette* palette = GraphicPalette::instance();
    SignalRecorder recorder(palette);
    palette->setFillStyleByStringColor(text);
    QCOMPARE(recorder.names, QStringList{"fillStyleChanged"});
    QCOMPARE(palette->fillStyle().style(), Qt::SolidPattern);
    QCOMPARE(palette->fillStyle().color(), color);
    QCOMPARE(palette->fillStyle().color().isValid(), color.isValid());

    // The same text again builds an equal brush: nothing to announce.
    palette->setFillStyleByStringColor(text);
    QCOMPARE(recorder.names.size(), 1);
}

void tst_GraphicPalette::fillStyleByColor()
{
    GraphicPalette* palette = GraphicPalette::instance();
    SignalRecorder recorder(palette);
    palette->setFillStyleByColor(QColor(10, 20, 30));
    palette->setFillStyleByColor(QColor(10, 20, 30));
    // 0x0a, 0x14 and 0x1e are 10, 20 and 30, so the text route builds the same brush as the two
    // calls above and the list keeps its single entry.
    palette->setFillStyleByStringColor(QStringLiteral("#0a141e"));
    QCOMPARE(recorder.names, QStringList{"fillStyleChanged"});
    QCOMPARE(palette->fillStyle(), QBrush(QColor(10, 20, 30), Qt::SolidPattern));
}

void tst_GraphicPalette::fillStyleByImage()
{
    GraphicPalette* palette = GraphicPalette::instance();
    SignalRecorder recorder(palette);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("texture.png"));
    QImage texture(4, 4, QImage::Format_ARGB32);
    // PNG is lossless and the colour is opaque, so the pixel read back below equals this one.
    texture.fill(QColor(1, 2, 3));
    QVERIFY(texture.save(file));

    palette->setFillStyleByImage(file);
    QCOMPARE(recorder.names, QStringList{"fillStyleChanged"});
    QCOMPARE(palette->fillStyle().style(), Qt::TexturePattern);
    QCOMPARE(palette->fillStyle().textureImage().size(), QSize(4, 4));
    QCOMPARE(palette->fillStyle().textureImage().pixelColor(0, 0), QColor(1, 2, 3));

    // A missing file is no error: its null texture is stored like any brush.
    recorder.clear();
    // The valid texture set above is the earlier value, so even a null one counts as a change.
    palette->setFillStyleByImage(dir.filePath(QStringLiteral("missing.png")));
    QCOMPARE(recorder.names, QStringList{"fillStyleChanged"});
    QVERIFY(palette->fillStyle().textureImage().isNull());
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file
// and not in a header.
QTEST_MAIN(tst_GraphicPalette)
#include "tst_graphicpalette.moc"
