/*
 * Drives a freehand stroke item with synthetic mouse events, painting and protobuf messages, on a
 * fake scene that supplies zoom, origin and pixel ratio and records repaints. A stroke is drawn in
 * edit mode by a press, moves that append points and a release that commits it and builds its hit
 * band; only then do hit tests, hover and focus depend on its shape. Painting goes straight from
 * the path or through a raster kept between paints. The message tests pass one item's bytes to
 * another, or feed in bytes that do not parse and must leave the item as it was.
 */
#include "fakescene.h"
#include "graphiccontroller.h"
#include "graphicpenitem.h"
#include "handledrag.h"
#include "shapemessage.h"
#include "signalrecorder.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <google/protobuf/stubs/logging.h>

#include <memory>

using whiteboard::AbstractGraphicScene;
using whiteboard::GraphicPenItem;
using whiteboard::ShapeMessage;

namespace {

// Passes one position as both the local and the global point. A release reports no button held,
// because in Qt buttons() excludes the button that caused the release.
QMouseEvent mouse(QEvent::Type type, const QPointF& position)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    return QMouseEvent(type, position, position, Qt::LeftButton, buttons, Qt::NoModifier);
}

// A new QMouseEvent starts out accepted, so false here means that the item's handler ignored it.
// The same holds for move and release.
bool press(GraphicPenItem& item, const QPointF& position)
{
    QMouseEvent event = mouse(QEvent::MouseButtonPress, position);
    item.mousePressEvent(&event);
    return event.isAccepted();
}

bool move(GraphicPenItem& item, const QPointF& position)
{
    QMouseEvent event = mouse(QEvent::MouseMove, position);
    item.mouseMoveEvent(&event);
    return event.isAccepted();
}

bool release(GraphicPenItem& item, const QPointF& position)
{
    QMouseEvent event = mouse(QEvent::MouseButtonRelease, position);
    item.mouseReleaseEvent(&event);
    return event.isAccepted();
}

// Draws a stroke through view points the way the board drives a new item.
void draw(GraphicPenItem& item, const QList<QPointF>& points)
{
    // Edit mode has to be on before the press; in a committed item the same press is a hit test
    // and the moves add no points.
    item.setIsEditMode(true);
    // first() needs a non-empty list, and a list of one point gives a press and a release with no
    // geometry.
    press(item, points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        move(item, points.at(i));
    release(item, points.last());
}

// Each element converts to its coordinates and loses its type, so tests that care about the
// opening MoveTo check elementAt(0).type themselves.
QList<QPointF> pointsOf(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(path.elementAt(i));
    return points;
}

using handledrag::polyline;

QImage canvas()
{
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

bool painted(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 0;
}

} // namespace

class tst_GraphicPenItem : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void drawing();
    void eventPointIsRoundedAndMapped();
    void pressAndReleaseLeaveNoGeometry();
    void containsWhileDrawing();
    void pressOnCommittedStroke();
    void hover();
    void copy();
    void calcGraphicSize_data();
    void calcGraphicSize();
    void oversizedStrokePaintsWithoutRaster();
    void cacheGrowsBySegments();
    void cachedPaint();
    void cacheFollowsZoom();
    void writerPresence();
    void roundTrip_data();
    void roundTrip();
    void readerKeepsRaster();
    void readerWithoutPath();
    void serializeToActionData();
    void malformed_data();
    void malformed();
    void randomBytes();
    void hugeStroke();
};

void tst_GraphicPenItem::defaults()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    QCOMPARE(item.type(), int(whiteboard::GraphicItem::Pen));
    QCOMPARE(item.pen(), QPen(QBrush(Qt::red), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QCOMPARE(item.brush(), QBrush());
    QCOMPARE(item.brushHovered(), QBrush(QColor(QStringLiteral("#80ffff00"))));
    QCOMPARE(item.penHovered(), QPen(QColor(QStringLiteral("#80ff0000"))));
    QCOMPARE(item.cursorShape(), Qt::PointingHandCursor);
    QVERIFY(item.controller());
    // The item is the controller's QObject parent, so destroying the item destroys the controller;
    // the copy test checks that a copied item gets its own.
    QCOMPARE(item.controller()->parent(), &item);
    QCOMPARE(item.pressPoint(), QPointF());
    QCOMPARE(item.lastPoint(), QPointF());
    QVERIFY(!item.started());
    QVERIFY(!item.pressed());
    QVERIFY(item.cacheImage().isNull());
}

void tst_GraphicPenItem::drawing()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setPen(QPen(Qt::black, 2));
    item.setIsEditMode(true);

    QVERIFY(press(item, QPointF(10, 10)));
    QVERIFY(item.pressed());
    // A press only remembers its point. The first move writes both that point and its own, which
    // is why a click without movement leaves the path empty.
    QVERIFY(item.path().isEmpty());
    QVERIFY(move(item, QPointF(20, 10)));
    QVERIFY(item.started());
    QCOMPARE(pointsOf(item.path()), (QList<QPointF>{{10, 10}, {20, 10}}));
    QCOMPARE(item.path().elementAt(0).type, QPainterPath::MoveToElement);
    QCOMPARE(item.boundary(), QRectF(10, 10, 10, 0));
    // The new segment with the pen width and a pixel around it, on the
    // layer of the item being drawn.
    QCOMPARE(scene.repaints.size(), 1);
    QCOMPARE(scene.repaints.last().first, AbstractGraphicScene::LayerEditing);
    // The segment runs from x 10 to 20 at y 10. Pen width 2 plus 1 makes a margin of 3 on each
    // side, so the corner is at 10 - 3 = 7, the width is 10 + 6 = 16 and the height 0 + 6 = 6.
    QCOMPARE(scene.repaints.last().second, QRectF(7, 7, 16, 6));

    QVERIFY(move(item, QPointF(20, 30)));
    QCOMPARE(pointsOf(item.path()), (QList<QPointF>{{10, 10}, {20, 10}, {20, 30}}));
    // Only the segment from (20, 10) to (20, 30) is repainted, not the whole stroke: 6 wide and 20
    // + 6 = 26 high.
    QCOMPARE(scene.repaints.last().second, QRectF(17, 7, 6, 26));
    QCOMPARE(item.lastPoint(), QPointF(20, 30));
    // The hit band stays empty during drawing and is built at the release.
    QVERIFY(item.hitPath().isEmpty());

    SignalRecorder recorder(&item);
    QVERIFY(release(item, QPointF(20, 30)));
    QVERIFY(!item.isEditMode());
    QVERIFY(!item.pressed());
    QCOMPARE(recorder.names, QStringList{"isEditModeChanged"});
    QCOMPARE(item.hitPath(), ShapeMessage::hitBand(item.path()));
    // Later pointer events no longer draw.
    QVERIFY(!move(item, QPointF(50, 50)));
    QCOMPARE(item.path().elementCount(), 3);
}

void tst_GraphicPenItem::eventPointIsRoundedAndMapped()
{
    FakeScene scene;
    scene.setScale(2);
    scene.setOrigin(QPointF(100, 50));
    GraphicPenItem item(&scene, nullptr);
    item.setIsEditMode(true);
    press(item, QPointF(20.4, 20.6));
    // (20.4, 20.6) rounds to (20, 21), the scale of 2 halves it to (10, 10.5), and adding the
    // origin gives (110, 60.5). Rounding after the mapping instead would give 60 for y.
    QCOMPARE(item.pressPoint(), QPointF(110, 60.5));
    move(item, QPointF(-3.5, 41.49));
    // A negative half rounds away from zero: -3.5 becomes -4, then -2 after scaling, then 98.
    QCOMPARE(item.lastPoint(), QPointF(98, 70.5));

    // A child item also adds its parent's position.
    GraphicPenItem parent(&scene, nullptr);
    // The top left of the parent's boundary serves as its position, so the child's press lands at
    // 20 / 2 + 100 + 5 = 115 and 20 / 2 + 50 + 7 = 67.
    parent.setBoundary(QRectF(5, 7, 1, 1));
    GraphicPenItem child(&scene, &parent);
    child.setIsEditMode(true);
    press(child, QPointF(20, 20));
    QCOMPARE(child.pressPoint(), QPointF(115, 67));
}

void tst_GraphicPenItem::pressAndReleaseLeaveNoGeometry()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setIsEditMode(true);
    QVERIFY(press(item, QPointF(10, 10)));
    QVERIFY(release(item, QPointF(10, 10)));
    QVERIFY(item.path().isEmpty());
    QVERIFY(item.hitPath().isEmpty());
    QVERIFY(!item.started());
    QVERIFY(!item.isEditMode());
    QVERIFY(scene.repaints.isEmpty());
}

void tst_GraphicPenItem::containsWhileDrawing()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setIsEditMode(true);
    // While in edit mode the item claims a distant point, a distant rectangle and even an empty
    // path, so its shape plays no part yet.
    QVERIFY(item.contains(QPointF(-500, 900), Qt::IntersectsItemShape));
    QVERIFY(item.contains(QRectF(1000, 1000, 1, 1), Qt::ContainsItemShape));
    QVERIFY(item.contains(QPainterPath(), Qt::IntersectsItemShape));

    draw(item, {{10, 10}, {50, 10}});
    // The committed line lies at y 10: a point 2 units off is still inside the hit band, one 10
    // units off is not.
    QVERIFY(item.contains(QPointF(30, 12), Qt::IntersectsItemShape));
    QVERIFY(!item.contains(QPointF(30, 20), Qt::IntersectsItemShape));
    QVERIFY(item.contains(QRectF(0, 0, 100, 100), Qt::ContainsItemShape));
    QVERIFY(!item.contains(QRectF(1000, 1000, 1, 1), Qt::IntersectsItemShape));
    QPainterPath far;
    far.addRect(200, 200, 10, 10);
    QVERIFY(!item.contains(far, Qt::IntersectsItemShape));
}

void tst_GraphicPenItem::pressOnCommittedStroke()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    draw(item, {{10, 10}, {50, 10}});
    QVERIFY(!item.activeFocus());

    // A press 30 units below the line is ignored; one 1 unit below it is taken and also gives the
    // item focus.
    QVERIFY(!press(item, QPointF(30, 40)));
    QVERIFY(!item.pressed());

    QVERIFY(press(item, QPointF(30, 11)));
    QVERIFY(item.pressed());
    QVERIFY(item.activeFocus());
    // Not being drawn: moves are taken but add nothing.
    QVERIFY(move(item, QPointF(40, 40)));
    QCOMPARE(item.path().elementCount(), 2);
    QVERIFY(release(item, QPointF(40, 40)));

    GraphicPenItem unfocusable(&scene, nullptr);
    draw(unfocusable, {{10, 10}, {50, 10}});
    unfocusable.setFocusable(false);
    QVERIFY(press(unfocusable, QPointF(30, 11)));
    QVERIFY(!unfocusable.activeFocus());
}

void tst_GraphicPenItem::hover()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    draw(item, {{10, 10}, {50, 10}});
    // No press precedes these moves. With hover off the item ignores them even over the stroke;
    // with hover on it accepts the one inside the hit band and ignores the one outside.
    QVERIFY(!move(item, QPointF(30, 11)));
    QVERIFY(!item.hovered());
    item.setHoverEnabled(true);
    QVERIFY(!move(item, QPointF(30, 40)));
    QVERIFY(move(item, QPointF(30, 11)));
    QVERIFY(item.hovered());
}

void tst_GraphicPenItem::copy()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setPen(QPen(Qt::blue, 4));
    item.setUserId(9);
    item.setCache(true);
    item.setIsEditMode(true);
    // The stroke is left unfinished so that started and pressed are true and, with caching on, a
    // raster exists; the copy has to carry over this half-drawn state.
    press(item, QPointF(10, 10));
    move(item, QPointF(40, 30));

    std::unique_ptr<whiteboard::GraphicItem> copied(item.copy());
    auto* copy = qobject_cast<GraphicPenItem*>(copied.get());
    QVERIFY(copy);
    // Identity is not carried over: the copy has its own gid and a user id of 0, while the pen and
    // geometry are equal.
    QVERIFY(copy->gid() != item.gid());
    QCOMPARE(copy->userId(), qint64(0));
    QCOMPARE(copy->scene(), &scene);
    QCOMPARE(copy->pen(), item.pen());
    QCOMPARE(copy->path(), item.path());
    QCOMPARE(copy->hitPath(), item.hitPath());
    QCOMPARE(copy->pressPoint(), item.pressPoint());
    QCOMPARE(copy->lastPoint(), item.lastPoint());
    QCOMPARE(copy->started(), item.started());
    QCOMPARE(copy->pressed(), item.pressed());
    QVERIFY(!item.cacheImage().isNull());
    // Equal cache keys show that both items share the same pixel data; QImage detaches when one of
    // them is drawn into.
    QCOMPARE(copy->cacheImage().cacheKey(), item.cacheImage().cacheKey());
    QVERIFY(copy->controller());
    QVERIFY(copy->controller() != item.controller());
    QCOMPARE(copy->controller()->parent(), copy);
}

void tst_GraphicPenItem::calcGraphicSize_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("expected");

    // With the pen the extent is 103.4 by 53.6. The expected size agrees with rounding at each
    // stage: 103 by 54, times 1.5 gives 154.5 by 81 and so 155 by 81, times 2 gives 310 by 162. A
    // single rounding at the end would give 161 for the height.
    QTest::newRow("zoom and ratio") << QList<QPointF>{{0, 0}, {100.4, 50.6}} << 3 << 1.5 << 2.0 << QSize(310, 162);
    QTest::newRow("plain") << QList<QPointF>{{5, 5}, {15, 25}} << 1 << 1.0 << 1.0 << QSize(11, 21);
    // The pen width keeps a flat stroke from yielding an empty size: 10 + 2 by 0 + 2.
    QTest::newRow("flat stroke") << QList<QPointF>{{5, 5}, {15, 5}} << 2 << 1.0 << 1.0 << QSize(12, 2);
    QTest::newRow("empty") << QList<QPointF>{} << 1 << 2.0 << 1.0 << QSize(2, 2);
    // A peer's absurd stroke asks for no more than a drawable raster.
    QTest::newRow("absurd") << QList<QPointF>{{-3e38, 0}, {3e38, 1e30}} << 2'000'000'000 << 10.0 << 2.0
                            << QSize(32767, 32767);
}

void tst_GraphicPenItem::calcGraphicSize()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(int, penWidth);
    QFETCH(double, zoom);
    QFETCH(double, ratio);
    QFETCH(QSize, expected);

    FakeScene scene;
    scene.setScale(zoom);
    scene.setDevicePixelRatio(ratio);
    GraphicPenItem item(&scene, nullptr);
    item.setPen(QPen(Qt::black, penWidth));
    item.setPath(polyline(points));
    QCOMPARE(item.calcGraphicSize(), expected);
}

void tst_GraphicPenItem::oversizedStrokePaintsWithoutRaster()
{
    // A stroke 40,000 units across would need a raster of gigabytes: it is
    // drawn from its path instead, and keeps no raster.
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setCache(true);
    item.setPen(QPen(Qt::black, 4));
    // With the pen each side is 39990 + 4 = 39994 pixels, and that many squared, at four bytes
    // each, come to about 6.4 GB.
    item.setPath(polyline({{10, 10}, {40000, 10}, {40000, 40000}}));
    QVERIFY(!item.cacheFits());
    QImage canvas(100, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        item.paint(&painter, QRectF(0, 0, 100, 40));
    }
    QVERIFY(item.cacheImage().isNull());
    QCOMPARE(QColor(canvas.pixel(50, 10)), QColor(Qt::black));
    // A direct request to draw a segment into the raster must respect the same bound and not
    // create one.
    item.paintCacheImage(QPointF(10, 10), QPointF(40000, 10));
    QVERIFY(item.cacheImage().isNull());

    // Back within bounds, the raster returns.
    item.setPath(polyline({{10, 10}, {400, 10}}));
    QVERIFY(item.cacheFits());
    QPainter painter(&canvas);
    item.paint(&painter, QRectF(0, 0, 100, 40));
    QCOMPARE(item.cacheImage().size(), item.calcGraphicSize());
}

void tst_GraphicPenItem::cacheGrowsBySegments()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setCache(true);
    item.setPen(QPen(Qt::black, 2));
    item.setIsEditMode(true);
    press(item, QPointF(10, 10));
    move(item, QPointF(40, 30));
    // This shallow copy serves as a snapshot: when the item later draws into its raster, QImage
    // detaches and first keeps the old pixels.
    const QImage first = item.cacheImage();
    QCOMPARE(first.size(), item.calcGraphicSize());
    QCOMPARE(first.format(), QImage::Format_ARGB32);

    // A move to the same point draws nothing into the raster.
    move(item, QPointF(40, 30));
    QCOMPARE(item.cacheImage().cacheKey(), first.cacheKey());
    QCOMPARE(item.cacheImage(), first);

    // Within the same extent only the new segment is drawn into the raster.
    move(item, QPointF(10, 30));
    QCOMPARE(item.cacheImage().size(), first.size());
    QVERIFY(item.cacheImage() != first);
    // Beyond it the raster is made anew for the whole stroke.
    move(item, QPointF(80, 30));
    // The stroke now runs from x 10 to 80, so its extent grows from 30 to 70 and the old raster is
    // too narrow.
    QCOMPARE(item.cacheImage().size(), item.calcGraphicSize());
    QVERIFY(item.cacheImage().size() != first.size());
}

void tst_GraphicPenItem::cachedPaint()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setPen(QPen(Qt::black, 4));
    draw(item, {{10, 50}, {90, 50}});

    QImage direct = canvas();
    {
        QPainter painter(&direct);
        item.paint(&painter, QRectF());
    }
    QVERIFY(painted(direct, 50, 50));
    QVERIFY(item.cacheImage().isNull());

    item.setCache(true);
    QImage cached = canvas();
    {
        QPainter painter(&cached);
        item.paint(&painter, QRectF());
    }
    QCOMPARE(item.cacheImage().size(), item.calcGraphicSize());
    QVERIFY(painted(cached, 50, 50));
    // The pen of width 4 covers about y 48 to 52, so colour at 60 would mean that the raster was
    // drawn at the wrong place.
    QVERIFY(!painted(cached, 50, 60));

    // A stroke being dragged is drawn at its offset.
    item.setPainterOffset(QPointF(0, 20));
    QImage dragged = canvas();
    {
        QPainter painter(&dragged);
        item.paint(&painter, QRectF());
    }
    // The offset moves the line from y 50 to 70, and the blank pixel at 50 shows that it is not
    // drawn at both places.
    QVERIFY(painted(dragged, 50, 70));
    QVERIFY(!painted(dragged, 50, 50));
}

void tst_GraphicPenItem::cacheFollowsZoom()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setCache(true);
    draw(item, {{10, 10}, {30, 20}});
    QImage target = canvas();
    QPainter painter(&target);
    item.paint(&painter, QRectF());
    const QSize before = item.cacheImage().size();

    scene.setScale(2);
    scene.setDevicePixelRatio(1.5);
    item.paint(&painter, QRectF());
    QCOMPARE(item.cacheImage().size(), item.calcGraphicSize());
    // The stroke is 20 by 10 and the default pen 1 wide, so the raster starts at 21 by 11; zoom 2
    // times ratio 1.5 makes it 63 by 33.
    QCOMPARE(item.cacheImage().size(), QSize(qRound(before.width() * 3.0), qRound(before.height() * 3.0)));
    QCOMPARE(item.cacheImage().devicePixelRatio(), 1.5);
}

void tst_GraphicPenItem::writerPresence()
{
    GraphicPenItem item;
    // pbData hands over a new message that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<parlo::whiteboard::Path> empty(item.pbData());
    // Presence carries meaning: an empty path and an absent brush are left out of the message
    // instead of being sent as empty values, and a reader that finds no path keeps its geometry.
    QVERIFY(!empty->has_path());
    QVERIFY(empty->has_base());
    QVERIFY(empty->has_stroke());
    QVERIFY(!empty->has_fill());
    QVERIFY(!empty->has_transforms());
    QVERIFY(empty->has_opacity());
    QCOMPARE(empty->base().type(), int(whiteboard::GraphicItem::Pen));

    item.setPen(whiteboard::AbstractGraphicShapeItem::noPen());
    item.setBrush(QBrush(Qt::red));
    item.setPath(polyline({{10, 20}, {15.5, 22.25}, {30, 40}}));
    std::unique_ptr<parlo::whiteboard::Path> filled(item.pbData());
    QVERIFY(!filled->has_stroke());
    QVERIFY(filled->has_fill());
    QCOMPARE(QString::fromStdString(filled->path()), QStringLiteral("M 10 20 L 15.5 22.25 L 30 40 z"));

    // serialize gives the bytes of the same message.
    QCOMPARE(item.serialize(), ShapeMessage::toBytes(*filled));
}

void tst_GraphicPenItem::roundTrip_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<QBrush>("brush");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QList<QPointF>>("expectedPoints");
    QTest::addColumn<QPen>("expectedPen");
    QTest::addColumn<QBrush>("expectedBrush");
    QTest::addColumn<QString>("dash");

    const QPen red(QBrush(Qt::red), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QList<QPointF> stroke{{10, 20}, {15.5, 22.25}, {30, 40}};
    QTest::newRow("stroke") << stroke << red << QBrush() << 0.5 << stroke << red << QBrush() << "";
    // An opacity of 0 has to arrive as 0 rather than be taken for an unset field.
    QTest::newRow("opacity zero") << stroke << red << QBrush() << 0.0 << stroke << red << QBrush() << "";
    QTest::newRow("fill only") << stroke << whiteboard::AbstractGraphicShapeItem::noPen() << QBrush(Qt::blue) << 1.0
                               << stroke << whiteboard::AbstractGraphicShapeItem::noPen() << QBrush(Qt::blue) << "";
    // The fill wins; the outline goes.
    QTest::newRow("stroke and fill") << stroke << red << QBrush(Qt::blue) << 1.0 << stroke
                                     << whiteboard::AbstractGraphicShapeItem::noPen() << QBrush(Qt::blue) << "";
    // Dashes travel as text and are not applied on arrival.
    QPen dashed = red;
    dashed.setStyle(Qt::DashDotLine);
    // Qt's DashDotLine is dash 4, gap 2, dot 1, gap 2, measured in pen widths; the pen expected on
    // arrival is the solid one.
    QTest::newRow("dashed") << stroke << dashed << QBrush() << 1.0 << stroke << red << QBrush() << "4,2,1,2";
    QTest::newRow("width rounded") << stroke << QPen(QBrush(Qt::green), 2.6) << QBrush() << 1.0 << stroke
                                   << QPen(QBrush(Qt::green), 3) << QBrush() << "";
    // Six significant digits, then float precision.
    const QList<QPointF> extreme{{-1e6, 1e6}, {0.00001, -0.5}, {1234567.0, 123.4567}, {-32768, 32767}};
    // 1234567 is written with six digits as 1.23457e+06 and so arrives as 1234570; 123.4567
    // becomes 123.457, which is then held as the nearest float.
    const QList<QPointF> received{
        {-1e6, 1e6}, {double(1e-05f), -0.5}, {1234570, double(123.457f)}, {-32768, 32767}};
    QTest::newRow("extreme coordinates") << extreme << red << QBrush() << 1.0 << received << red << QBrush() << "";
    QTest::newRow("single point") << QList<QPointF>{{3, 4}} << red << QBrush() << 1.0 << QList<QPointF>{{3, 4}}
                                  << red << QBrush() << "";
}

void tst_GraphicPenItem::roundTrip()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QPen, pen);
    QFETCH(QBrush, brush);
    QFETCH(double, opacity);
    QFETCH(QList<QPointF>, expectedPoints);
    QFETCH(QPen, expectedPen);
    QFETCH(QBrush, expectedBrush);
    QFETCH(QString, dash);

    FakeScene scene;
    GraphicPenItem source(&scene, nullptr);
    source.setPath(polyline(points));
    source.setPen(pen);
    source.setBrush(brush);
    source.setOpacity(opacity);
    source.setUserId(7);
    source.setTimestamp(5'000'000'000'123);

    const QByteArray bytes = source.serialize();
    parlo::whiteboard::Path message;
    QVERIFY(ShapeMessage::parse(message, bytes));
    // Both parts are written whenever both are set; it is the reader that drops the outline in
    // favour of the fill.
    QCOMPARE(message.has_stroke(), pen != whiteboard::AbstractGraphicShapeItem::noPen());
    QCOMPARE(message.has_fill(), brush != whiteboard::AbstractGraphicShapeItem::noBrush());
    if (message.has_stroke())
        QCOMPARE(QString::fromStdString(message.stroke().dash()), dash);

    GraphicPenItem received(&scene, nullptr);
    received.deserialize(bytes);
    QCOMPARE(received.gid(), source.gid());
    QCOMPARE(received.userId(), source.userId());
    QCOMPARE(received.timestamp(), source.timestamp());
    QCOMPARE(received.opacity(), double(float(opacity)));
    QCOMPARE(received.pen(), expectedPen);
    QCOMPARE(received.brush(), expectedBrush);
    QCOMPARE(pointsOf(received.path()), expectedPoints);
    QCOMPARE(received.path().elementAt(0).type, QPainterPath::MoveToElement);
    QCOMPARE(received.hitPath(), ShapeMessage::hitBand(received.path()));
    QCOMPARE(received.boundary(), received.path().boundingRect());
}

void tst_GraphicPenItem::readerKeepsRaster()
{
    FakeScene scene;
    GraphicPenItem item(&scene, nullptr);
    item.setCache(true);
    draw(item, {{10, 10}, {40, 40}});
    QImage target = canvas();
    QPainter painter(&target);
    item.paint(&painter, QRectF());
    const qint64 raster = item.cacheImage().cacheKey();

    // Moved by a peer: same size, so the raster stays and is reused.
    GraphicPenItem moved(&scene, nullptr);
    // Both strokes are diagonals spanning 30 by 30, so the old raster still fits and only its
    // place changes.
    moved.setPath(polyline({{60, 60}, {90, 90}}));
    item.deserialize(moved.serialize());
    QCOMPARE(item.cacheImage().cacheKey(), raster);
    item.paint(&painter, QRectF());
    QCOMPARE(item.cacheImage().cacheKey(), raster);

    // Another size: the next cached paint renders it again.
    GraphicPenItem grown(&scene, nullptr);
    grown.setPath(polyline({{0, 0}, {100, 10}}));
    item.deserialize(grown.serialize());
    // Reading alone does not discard the raster; the size is checked in paint, which finds that
    // 101 by 11 is needed instead of 31 by 31.
    QCOMPARE(item.cacheImage().cacheKey(), raster);
    item.paint(&painter, QRectF());
    QCOMPARE(item.cacheImage().size(), item.calcGraphicSize());
}

void tst_GraphicPenItem::readerWithoutPath()
{
    GraphicPenItem item;
    item.setPath(polyline({{1, 1}, {5, 5}}));
    item.setHitPath(ShapeMessage::hitBand(item.path()));
    const QPainterPath hit = item.hitPath();

    parlo::whiteboard::Path message;
    message.mutable_base()->set_gid("g");
    message.set_opacity(0.25f);
    item.deserialize(ShapeMessage::toBytes(message));
    QCOMPARE(item.gid(), QStringLiteral("g"));
    QCOMPARE(item.opacity(), 0.25);
    QCOMPARE(pointsOf(item.path()), (QList<QPointF>{{1, 1}, {5, 5}}));
    QCOMPARE(item.hitPath(), hit);
}

void tst_GraphicPenItem::serializeToActionData()
{
    GraphicPenItem item;
    item.setPath(polyline({{1, 2}, {3, 4}}));
    parlo::whiteboard::GraphicAction action;
    // The action data is a oneof: starting with a line list shows that the item switches it to a
    // path list, which discards the lines.
    action.mutable_line_list()->add_lines();
    item.serializeToActionData(&action);
    QCOMPARE(action.action_data_case(), parlo::whiteboard::GraphicAction::kPathList);
    QCOMPARE(action.path_list().paths_size(), 1);
    QCOMPARE(ShapeMessage::toBytes(action.path_list().paths(0)), item.serialize());
    // A second item appends to the same list.
    GraphicPenItem other;
    other.serializeToActionData(&action);
    QCOMPARE(action.path_list().paths_size(), 2);
    item.serializeToActionData(nullptr);
}

void tst_GraphicPenItem::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");

    GraphicPenItem source;
    source.setPath(polyline({{10, 20}, {30, 40}, {50, 60}}));
    const QByteArray valid = source.serialize();
    // Cut inside the path text: a length-delimited field running past the end.
    QTest::newRow("truncated") << valid.left(valid.size() / 2);
    QTest::newRow("truncated varint") << QByteArray("\x30\x80", 2);
    QTest::newRow("bad wire type") << QByteArray("\x0f\x01", 2);
    QTest::newRow("path not UTF-8") << QByteArray("\x0a\x02\xff\xfe", 4);
    // A Line's bytes: its base lands on the path field as text that is not UTF-8.
    parlo::whiteboard::Line line;
    line.mutable_base()->set_gid("line");
    line.mutable_base()->set_timestamp(-1);
    QTest::newRow("another kind") << ShapeMessage::toBytes(line);
}

void tst_GraphicPenItem::malformed()
{
    QFETCH(QByteArray, bytes);

    GraphicPenItem item;
    item.setPath(polyline({{1, 1}, {2, 2}}));
    const QString gid = item.gid();
    SignalRecorder recorder(&item);
    const google::protobuf::LogSilencer quiet;
    parlo::whiteboard::Path probe;
    // Makes sure that the row really is unreadable; otherwise the checks below would prove nothing
    // about a failed parse.
    QVERIFY(!ShapeMessage::parse(probe, bytes));
    // This has to be registered before the call, and the test also fails if the message never
    // appears.
    QTest::ignoreMessage(QtDebugMsg, "parse from data failed.");
    item.deserialize(bytes);
    QCOMPARE(item.gid(), gid);
    QCOMPARE(pointsOf(item.path()), (QList<QPointF>{{1, 1}, {2, 2}}));
    QVERIFY(recorder.names.isEmpty());
}

void tst_GraphicPenItem::randomBytes()
{
    // Whatever parses is applied, whatever does not changes nothing; none of
    // it may crash or leave a point that is not finite.
    QRandomGenerator random(20240611);
    GraphicPenItem source;
    source.setPath(polyline({{10, 20}, {30, 40}, {50, 60}}));
    const QByteArray valid = source.serialize();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // QVERIFY returns from the function on failure, so the guard is what restores the handler on
    // that path too.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(nullptr); });
    const google::protobuf::LogSilencer quiet;
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        // Odd rounds send 0 to 63 random bytes. Even rounds overwrite up to three bytes of a valid
        // message, since picks may coincide, and so stay closer to what the reader expects.
        if (round % 2) {
            bytes.resize(random.bounded(64));
            for (char& byte : bytes)
                byte = char(random.bounded(256));
        } else {
            bytes = valid;
            for (int flips = 0; flips < 3; ++flips)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        }
        GraphicPenItem item;
        item.deserialize(bytes);
        for (const QPointF& point : pointsOf(item.path()))
            QVERIFY(qIsFinite(point.x()) && qIsFinite(point.y()));
    }
}

void tst_GraphicPenItem::hugeStroke()
{
    // A long straight run: what a peer may send, at a cost the band allows.
    constexpr int Points = 100'000;
    QString text = QStringLiteral("M 0 0");
    // The text begins "M 0 0 L 0.01 1 L 0.02 0": y alternates between 0 and 1, which gives the
    // height of 1, and the last x is 99999 / 100 = 999.99.
    for (int i = 1; i < Points; ++i)
        text += QStringLiteral(" L %1 %2").arg(i / 100.0).arg(i % 2);
    text += QStringLiteral(" z");
    parlo::whiteboard::Path message;
    message.set_path(text.toStdString());

    GraphicPenItem item;
    item.deserialize(ShapeMessage::toBytes(message));
    QCOMPARE(item.path().elementCount(), Points);
    QCOMPARE(item.boundary(), QRectF(0, 0, double(999.99f), 1));
}

QTEST_MAIN(tst_GraphicPenItem)
#include "tst_graphicpenitem.moc"
