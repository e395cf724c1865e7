/*
 * Tests how a shape item reports style changes, what a copy takes over, what it paints and where
 * it is hit. Signal tests set up the item first and attach a SignalRecorder afterwards, so that
 * its list holds just the signals of the calls under test. Painting tests read pixels of the 100
 * by 100 image from render, and hit tests use a hit path made by band. A function ending in _data
 * supplies the rows for the test of the same name, which runs once per row.
 */
#include "abstractgraphicshapeitem.h"
#include "fakescene.h"
#include "signalrecorder.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QtTest>

using whiteboard::AbstractGraphicShapeItem;

namespace {

QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// Two points enclose no area, and for a horizontal line the bounding rectangle has zero height,
// which the rectangle hit tests rely on.
QPainterPath linePath(const QPointF& from, const QPointF& to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

// Half the width lies on either side of the path: at 6, an edge at x 10 gives a band from 7 to 13.
// For a closed rectangle this is a ring with an empty middle. simplified merges the overlapping
// parts of the stroke into one outline.
QPainterPath band(const QPainterPath& path)
{
    QPainterPathStroker stroker;
    stroker.setWidth(whiteboard::HitBorderWidth);
    return stroker.createStroke(path).simplified();
}

// The item painted alone on a transparent canvas, without antialiasing so
// that pixels inside a stroke or fill carry exactly the painted colour.
QImage render(AbstractGraphicShapeItem& item, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(100, 100, format);
    // A new QImage holds undefined pixels, so without this fill the blank checks would read noise.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter, QRectF());
    return image;
}

// Looks at alpha alone, in 16 bits, so a pixel with alpha 66 of 65535 still counts as painted.
bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgba64().alpha() != 0)
                return false;
    return true;
}

} // namespace

// Qt Test runs the private slots in the order declared and finds a data function by the test's
// name plus _data, so a renamed test needs its partner renamed too.
class tst_AbstractGraphicShapeItem : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void styleNotifications_data();
    void styleNotifications();
    void setColor_data();
    void setColor();
    void strokeWidth_data();
    void strokeWidth();
    void pathAndHitPathAreSilent();
    void copyTakesStyleAndGeometry();
    void opacityThreshold_data();
    void opacityThreshold();
    void invisibleDrawsNothing();
    void opacityReplacesColourAlpha();
    void selectedOutlineIsDarker();
    void selectedFillGetsOverlay();
    void paintLeavesStyleUntouched();
    void containsPoint_data();
    void containsPoint();
    void containsRect_data();
    void containsRect();
    void containsPath_data();
    void containsPath();
};

void tst_AbstractGraphicShapeItem::defaults()
{
    FakeScene scene;
    AbstractGraphicShapeItem item(&scene, nullptr);
    QCOMPARE(item.scene(), &scene);
    QCOMPARE(item.brush(), QBrush());
    QCOMPARE(item.pen(), QPen());
    QCOMPARE(item.brushHovered(), QBrush());
    QCOMPARE(item.penHovered(), QPen());
    QVERIFY(item.path().isEmpty());
    QVERIFY(item.hitPath().isEmpty());
    QCOMPARE(item.painterOffset(), QPointF());
    // With no brush the colour is that of the pen, and a default pen is black and 1 wide.
    QCOMPARE(item.color(), QColor(Qt::black));
    QCOMPARE(item.strokeWidth(), 1.0);
    // The coordinates in the hit tests below are worked out from this width; another value would
    // move the band they probe.
    QCOMPARE(whiteboard::HitBorderWidth, 6);
}

// Rows start from a new item, so a default brush or pen is the value already set and must bring no
// signal.
void tst_AbstractGraphicShapeItem::styleNotifications_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    QTest::newRow("brush") << QByteArray("brush") << QVariant(QBrush(Qt::red)) << QStringList{"brushChanged"};
    QTest::newRow("brush same") << QByteArray("brush") << QVariant(QBrush()) << none;
    QTest::newRow("pen") << QByteArray("pen") << QVariant(QPen(Qt::red)) << QStringList{"penChanged"};
    QTest::newRow("pen same") << QByteArray("pen") << QVariant(QPen()) << none;
    // The default pen is black too, so the width alone makes this one different.
    QTest::newRow("pen other width") << QByteArray("pen") << QVariant(QPen(Qt::black, 2))
                                     << QStringList{"penChanged"};
    QTest::newRow("brushHovered") << QByteArray("brushHovered") << QVariant(QBrush(QColor("#80ffff00")))
                                  << QStringList{"brushHoveredChanged"};
    QTest::newRow("penHovered") << QByteArray("penHovered") << QVariant(QPen(QColor("#80ff0000")))
                                << QStringList{"penHoveredChanged"};
    QTest::newRow("penHovered same") << QByteArray("penHovered") << QVariant(QPen()) << none;
}

void tst_AbstractGraphicShapeItem::styleNotifications()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QStringList, expected);

    AbstractGraphicShapeItem item;
    SignalRecorder recorder(&item);
    // setProperty returns false for a name the class does not declare, so a mistyped property
    // fails here.
    QVERIFY(item.setProperty(property, value));
    QCOMPARE(recorder.names, expected);
    QCOMPARE(item.property(property), value);
}

// A brush with a style takes the colour; without one the pen does. The other of the two keeps its
// colour, black in these rows. The brush or pen signal comes before colorChanged.
void tst_AbstractGraphicShapeItem::setColor_data()
{
    QTest::addColumn<QBrush>("brush");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QColor>("penColor");
    QTest::addColumn<QColor>("brushColor");

    const QColor green(0, 200, 0);
    QTest::newRow("outline only") << QBrush() << green << QStringList{"penChanged", "colorChanged"} << green
                                  << QColor(Qt::black);
    QTest::newRow("outline only, same colour")
        << QBrush() << QColor(Qt::black) << QStringList() << QColor(Qt::black) << QColor(Qt::black);
    QTest::newRow("filled") << QBrush(Qt::blue) << green << QStringList{"brushChanged", "colorChanged"}
                            << QColor(Qt::black) << green;
    // The fill decides: the pen already having that colour does not stop it.
    QTest::newRow("filled, pen has the colour") << QBrush(Qt::blue) << QColor(Qt::black)
                                                << QStringList{"brushChanged", "colorChanged"}
                                                << QColor(Qt::black) << QColor(Qt::black);
    // The brush is blue already, so nothing changes, though the pen is black.
    QTest::newRow("filled, same colour")
        << QBrush(Qt::blue) << QColor(Qt::blue) << QStringList() << QColor(Qt::black) << QColor(Qt::blue);
}

void tst_AbstractGraphicShapeItem::setColor()
{
    QFETCH(QBrush, brush);
    QFETCH(QColor, color);
    QFETCH(QStringList, expected);
    QFETCH(QColor, penColor);
    QFETCH(QColor, brushColor);

    AbstractGraphicShapeItem item;
    // Set before the recorder exists, so its own brushChanged stays out of the list.
    item.setBrush(brush);
    SignalRecorder recorder(&item);
    item.setColor(color);
    QCOMPARE(recorder.names, expected);
    QCOMPARE(item.pen().color(), penColor);
    QCOMPARE(item.brush().color(), brushColor);
    QCOMPARE(item.color(), color);
    // Colouring must not fill an item that had no brush.
    QCOMPARE(item.brush().style(), brush.style());
}

// The before column is the width read once the pen is set, the after column the one read once the
// new width was applied; a refused or equal width leaves both the same.
void tst_AbstractGraphicShapeItem::strokeWidth_data()
{
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<double>("width");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");

    const QStringList changed{"penChanged", "strokeWidthChanged"};
    QTest::newRow("plain pen") << QPen(Qt::red, 2) << 3.5 << changed << 2.0 << 3.5;
    QTest::newRow("same width") << QPen(Qt::red, 2) << 2.0 << QStringList() << 2.0 << 2.0;
    // The relative gap of 5e-14 is below the 1e-12 of Qt's fuzzy comparison.
    QTest::newRow("fuzzy same width") << QPen(Qt::red, 2) << 2.0 + 1e-13 << QStringList() << 2.0 << 2.0;
    // QPen(Qt::NoPen) still reports a width of 1, and the item keeps it and stays silent.
    QTest::newRow("fill-only item") << QPen(Qt::NoPen) << 5.0 << QStringList() << 1.0 << 1.0;
    // Only the exact no-pen counts as "no outline".
    QTest::newRow("NoPen style, other width") << QPen(QBrush(Qt::black), 3, Qt::NoPen) << 5.0 << changed << 3.0
                                              << 5.0;
    // QPen warns about a negative width and keeps the old one, so there is nothing to announce.
    QTest::newRow("negative width refused") << QPen(Qt::red, 2) << -1.0 << QStringList() << 2.0 << 2.0;
}

void tst_AbstractGraphicShapeItem::strokeWidth()
{
    QFETCH(QPen, pen);
    QFETCH(double, width);
    QFETCH(QStringList, expected);
    QFETCH(double, before);
    QFETCH(double, after);

    AbstractGraphicShapeItem item;
    item.setPen(pen);
    QCOMPARE(item.strokeWidth(), before);
    SignalRecorder recorder(&item);
    // Must come before the call that warns. It also fails the test if the warning does not arrive,
    // which shows that the value reached QPen.
    if (QTest::currentDataTag() == QByteArray("negative width refused"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QPen::setWidthF"));
    item.setStrokeWidth(width);
    QCOMPARE(recorder.names, expected);
    QCOMPARE(item.strokeWidth(), after);
}

void tst_AbstractGraphicShapeItem::pathAndHitPathAreSilent()
{
    AbstractGraphicShapeItem item;
    SignalRecorder recorder(&item);
    const QPainterPath geometry = rectPath(QRectF(1, 2, 3, 4));
    item.setPath(geometry);
    item.setHitPath(band(geometry));
    item.setPainterOffset(QPointF(5, 5));
    QCOMPARE(recorder.names, QStringList());
    QCOMPARE(item.path(), geometry);
    QCOMPARE(item.shape(), geometry);
    // shape() is the geometry itself, for the handles to edit in place.
    item.shape().translate(10, 0);
    // The left edge goes from 1 to 11; had shape returned a copy, path would still start at 1.
    QCOMPARE(item.path().boundingRect(), QRectF(11, 2, 3, 4));
    // setPath leaves the boundary to the caller.
    QCOMPARE(item.boundary(), QRectF());
}

// A copy is a new item that looks the same: style, geometry, opacity and selection carry over,
// while id, time and owner start afresh.
void tst_AbstractGraphicShapeItem::copyTakesStyleAndGeometry()
{
    FakeScene scene;
    AbstractGraphicShapeItem original(&scene, nullptr);
    const QPainterPath geometry = rectPath(QRectF(10, 10, 20, 20));
    original.setPen(QPen(Qt::red, 3));
    original.setBrush(QBrush(Qt::green));
    original.setBrushHovered(QBrush(QColor("#80ffff00")));
    original.setPenHovered(QPen(QColor("#80ff0000")));
    original.setPath(geometry);
    original.setHitPath(band(geometry));
    original.setPainterOffset(QPointF(4, 5));
    original.setBoundary(geometry.boundingRect());
    original.setOpacity(0.5);
    original.setSelected(true);
    // Owner 9 and time 1 differ from what the copy must have, 0 and at least the time taken below,
    // so copying either one fails the test.
    original.setUserId(9);
    original.setTimestamp(1);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    AbstractGraphicShapeItem copy(&original);

    QVERIFY(copy.gid() != original.gid());
    QVERIFY(copy.timestamp() >= before);
    QCOMPARE(copy.userId(), qint64(0));
    QCOMPARE(copy.scene(), &scene);
    QCOMPARE(copy.pen(), original.pen());
    QCOMPARE(copy.brush(), original.brush());
    QCOMPARE(copy.brushHovered(), original.brushHovered());
    QCOMPARE(copy.penHovered(), original.penHovered());
    QCOMPARE(copy.path(), geometry);
    QCOMPARE(copy.hitPath(), original.hitPath());
    QCOMPARE(copy.painterOffset(), QPointF(4, 5));
    QCOMPARE(copy.boundary(), geometry.boundingRect());
    QCOMPARE(copy.opacity(), 0.5);
    QCOMPARE(copy.selected(), true);

    // The two geometries are independent afterwards.
    copy.shape().translate(100, 0);
    // Moving the copy by 100 leaves the original at x 10.
    QCOMPARE(original.path(), geometry);
}

// The rows close in on the limit: 0.0009 is skipped, 0.001 itself is drawn.
void tst_AbstractGraphicShapeItem::opacityThreshold_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("drawn");

    QTest::newRow("0") << 0.0 << false;
    QTest::newRow("0.0009") << 0.0009 << false;
    QTest::newRow("0.001") << 0.001 << true;
    QTest::newRow("0.5") << 0.5 << true;
}

void tst_AbstractGraphicShapeItem::opacityThreshold()
{
    QFETCH(double, opacity);
    QFETCH(bool, drawn);

    AbstractGraphicShapeItem item;
    item.setPath(rectPath(QRectF(10, 10, 50, 50)));
    item.setBrush(QBrush(Qt::red));
    item.setOpacity(opacity);
    // Sixteen bits per channel keep an alpha of 0.001, which eight would
    // round to nothing.
    const QImage image = render(item, QImage::Format_RGBA64);
    QCOMPARE(isBlank(image), !drawn);
    // The expected value passes through QColor, which stores 16 bits: 0.001 becomes 66 of 65535,
    // about 0.001007. The pixel at 30, 30 lies in the fill, clear of the outline at 10 and 60.
    if (drawn)
        QCOMPARE(image.pixelColor(30, 30).alphaF(), float(QColor::fromRgbF(0, 0, 0, opacity).alphaF()));
}

void tst_AbstractGraphicShapeItem::invisibleDrawsNothing()
{
    AbstractGraphicShapeItem item;
    item.setPath(rectPath(QRectF(10, 10, 50, 50)));
    item.setBrush(QBrush(Qt::red));
    // The brush would fill 10 to 60, so painting despite this flag would leave visible pixels.
    item.setVisible(false);
    QVERIFY(isBlank(render(item)));
}

void tst_AbstractGraphicShapeItem::opacityReplacesColourAlpha()
{
    AbstractGraphicShapeItem item;
    item.setPath(linePath(QPointF(10, 50), QPointF(90, 50)));
    // The stroke covers y 45 to 55, so the pixel read at 50, 50 is well inside it.
    item.setPen(QPen(QColor(0, 0, 255, 128), 10));

    // The item's opacity replaces the colour's alpha rather than scaling it.
    QCOMPARE(render(item).pixel(50, 50), qRgba(0, 0, 255, 255));
    item.setOpacity(0.25);
    // Replacing gives 63.75, rounded to 64; scaling the pen's 128 would give 32.
    QCOMPARE(render(item).pixelColor(50, 50).alpha(), qRound(0.25 * 255));
}

void tst_AbstractGraphicShapeItem::selectedOutlineIsDarker()
{
    AbstractGraphicShapeItem item;
    item.setPath(rectPath(QRectF(20, 20, 60, 60)));
    item.setPen(QPen(QColor(200, 100, 50), 6));

    const QImage plain = render(item);
    item.setSelected(true);
    const QImage selected = render(item);

    // The outline is 6 wide and covers x 17 to 23, so this pixel lies in the middle of it.
    QCOMPARE(plain.pixel(20, 50), qRgb(200, 100, 50));
    // darker(110) divides the brightness by 1.1, taking red from 200 to about 182.
    QCOMPARE(selected.pixel(20, 50), QColor(200, 100, 50).darker(110).rgba());
    // No fill, so no overlay: the inside stays empty.
    QCOMPARE(selected.pixelColor(50, 50).alpha(), 0);
}

void tst_AbstractGraphicShapeItem::selectedFillGetsOverlay()
{
    AbstractGraphicShapeItem item;
    item.setPath(rectPath(QRectF(20, 20, 60, 60)));
    // Without an outline the pixel can come from the fill and the overlay alone.
    item.setPen(QPen(Qt::NoPen));
    item.setBrush(QBrush(QColor(200, 100, 50)));

    QCOMPARE(render(item).pixel(50, 50), qRgb(200, 100, 50));

    item.setSelected(true);
    QImage expected(100, 100, QImage::Format_ARGB32);
    expected.fill(Qt::transparent);
    {
        // Paints the darker fill and then black at alpha 48 over it, leaving the blending and
        // rounding to QPainter: red goes from about 182 to about 148. The block ends the painter
        // before the image is read.
        QPainter painter(&expected);
        painter.fillRect(QRectF(20, 20, 60, 60), QColor(200, 100, 50).darker(110));
        painter.fillRect(QRectF(20, 20, 60, 60), QColor(0, 0, 0, 0x30));
    }
    const QRgb shaded = render(item).pixel(50, 50);
    QCOMPARE(shaded, expected.pixel(50, 50));
    // Fails if the overlay had no visible effect in either image.
    QVERIFY(shaded != QColor(200, 100, 50).darker(110).rgba());
}

void tst_AbstractGraphicShapeItem::paintLeavesStyleUntouched()
{
    AbstractGraphicShapeItem item;
    item.setPath(rectPath(QRectF(20, 20, 60, 60)));
    // Dashes, round caps and joins and a partial alpha are not the defaults, so a paint that
    // stored a rebuilt pen without them would show.
    const QPen pen(QColor(10, 20, 30, 40), 2, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
    const QBrush brush(QColor(50, 60, 70, 80));
    item.setPen(pen);
    item.setBrush(brush);
    // Selected and half opaque, the item is painted in colours other than those it stores.
    item.setSelected(true);
    item.setOpacity(0.5);

    SignalRecorder recorder(&item);
    render(item);
    QCOMPARE(recorder.names, QStringList());
    QCOMPARE(item.pen(), pen);
    QCOMPARE(item.brush(), brush);
}

// For a point, the shape modes test the band and the bounding modes the path's bounding rectangle,
// 10 to 90 both ways.
void tst_AbstractGraphicShapeItem::containsPoint_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("hit");

    // Outline of the rectangle (10, 10, 80, 80); its band is 6 wide.
    QTest::newRow("shape, on the band") << int(Qt::IntersectsItemShape) << QPointF(11, 50) << true;
    // The band's inner edge is at 13, far from 50.
    QTest::newRow("shape, inside, off the band") << int(Qt::ContainsItemShape) << QPointF(50, 50) << false;
    QTest::newRow("bounding, inside") << int(Qt::IntersectsItemBoundingRect) << QPointF(50, 50) << true;
    QTest::newRow("bounding, contains mode") << int(Qt::ContainsItemBoundingRect) << QPointF(50, 50) << true;
    // This is 5 past the right edge at 90.
    QTest::newRow("bounding, outside") << int(Qt::IntersectsItemBoundingRect) << QPointF(95, 50) << false;
    // The right edge at 90 plus 3 of band reaches 93.
    QTest::newRow("shape, just outside, on the band") << int(Qt::IntersectsItemShape) << QPointF(92, 50) << true;
}

void tst_AbstractGraphicShapeItem::containsPoint()
{
    QFETCH(int, mode);
    QFETCH(QPointF, point);
    QFETCH(bool, hit);

    // No brush is set, so the inside of the rectangle is no hit of its own.
    AbstractGraphicShapeItem item;
    const QPainterPath geometry = rectPath(QRectF(10, 10, 80, 80));
    item.setPath(geometry);
    item.setHitPath(band(geometry));
    QCOMPARE(item.contains(point, Qt::ItemSelectionMode(mode)), hit);
}

void tst_AbstractGraphicShapeItem::containsRect_data()
{
    QTest::addColumn<bool>("withBand");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRectF>("query");
    QTest::addColumn<bool>("hit");

    // A horizontal segment from (10, 50) to (90, 50): no area of its own.
    const QRectF crossing(40, 45, 10, 10);
    // Without a hit path the segment counts as 1 wide, y 49.5 to 50.5, and crosses the query's 45
    // to 55.
    QTest::newRow("no band, intersects, widened to 1") << false << int(Qt::IntersectsItemShape) << crossing << true;
    // Contains asks whether the query holds the item, not the reverse; x 10 to 90 lies within 0 to
    // 100.
    QTest::newRow("no band, contains") << false << int(Qt::ContainsItemShape) << QRectF(0, 40, 100, 20) << true;
    // The query ends at x 50, so the rest of the segment up to 90 is outside.
    QTest::newRow("no band, contains, too short") << false << int(Qt::ContainsItemShape) << QRectF(0, 40, 50, 20)
                                                  << false;
    // Without widening the flat bounding rectangle meets nothing.
    QTest::newRow("bounding, intersects flat") << false << int(Qt::IntersectsItemBoundingRect) << crossing << false;
    // The query starts 1 below the segment, but the band reaches y 53.
    QTest::newRow("band, intersects just beside") << true << int(Qt::IntersectsItemShape) << QRectF(40, 51, 5, 5)
                                                  << true;
    // The query spans y 49 to 51 and holds the segment, but not the band from 47 to 53.
    QTest::newRow("band, contains needs the band") << true << int(Qt::ContainsItemShape) << QRectF(0, 49, 100, 2)
                                                   << false;
    // The query starts 7 past the band's edge at 53.
    QTest::newRow("band, elsewhere") << true << int(Qt::IntersectsItemShape) << QRectF(40, 60, 5, 5) << false;
}

void tst_AbstractGraphicShapeItem::containsRect()
{
    QFETCH(bool, withBand);
    QFETCH(int, mode);
    QFETCH(QRectF, query);
    QFETCH(bool, hit);

    AbstractGraphicShapeItem item;
    const QPainterPath geometry = linePath(QPointF(10, 50), QPointF(90, 50));
    item.setPath(geometry);
    // Without this the hit path stays empty and the geometry itself is tested.
    if (withBand)
        item.setHitPath(band(geometry));
    QCOMPARE(item.contains(query, Qt::ItemSelectionMode(mode)), hit);
}

// A brush changes what the shape modes test: the band for an unfilled item, the geometry with its
// inside for a filled one. The two queries from 9 to 91 show the difference.
void tst_AbstractGraphicShapeItem::containsPath_data()
{
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRectF>("query");
    QTest::addColumn<bool>("hit");

    // The rectangle (10, 10, 80, 80) with its band; a small query in its middle.
    const QRectF middle(45, 45, 10, 10);
    QTest::newRow("outline: middle misses the band") << false << int(Qt::IntersectsItemShape) << middle << false;
    QTest::newRow("filled: middle hits the fill") << true << int(Qt::IntersectsItemShape) << middle << true;
    // The query holds the band's outer edge, 7 to 93.
    QTest::newRow("outline: lasso around all") << false << int(Qt::ContainsItemShape) << QRectF(0, 0, 100, 100)
                                               << true;
    // The query holds the geometry, 10 to 90, but cuts through the band.
    QTest::newRow("outline: lasso misses the band's edge") << false << int(Qt::ContainsItemShape)
                                                           << QRectF(9, 9, 82, 82) << false;
    // The same query passes here, as a fill makes the geometry count instead of the wider band.
    QTest::newRow("filled: lasso on the geometry") << true << int(Qt::ContainsItemShape) << QRectF(9, 9, 82, 82)
                                                   << true;
    QTest::newRow("bounding, intersects") << false << int(Qt::IntersectsItemBoundingRect) << middle << true;
    // The query lies within the item's rectangle, while contains asks for the rectangle to lie
    // within the query.
    QTest::newRow("bounding, contains") << false << int(Qt::ContainsItemBoundingRect) << middle << false;
}

void tst_AbstractGraphicShapeItem::containsPath()
{
    QFETCH(bool, filled);
    QFETCH(int, mode);
    QFETCH(QRectF, query);
    QFETCH(bool, hit);

    AbstractGraphicShapeItem item;
    const QPainterPath geometry = rectPath(QRectF(10, 10, 80, 80));
    item.setPath(geometry);
    item.setHitPath(band(geometry));
    if (filled)
        item.setBrush(QBrush(Qt::yellow));
    QCOMPARE(item.contains(rectPath(query), Qt::ItemSelectionMode(mode)), hit);
}

// Supplies main with an application object. The include below brings in the meta-object code,
// needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_AbstractGraphicShapeItem)
#include "tst_abstractgraphicshapeitem.moc"
