/*
 * Drives a polyline item with mouse events through a fake scene and checks its geometry, hit area,
 * repaints, painting and serialized form. A first press sets the anchor, a hover or move stretches
 * a rubber segment from it, and the next press commits that segment to the path and moves the
 * anchor on. A right press ends edit mode and drops the pending segment. The helpers replay that
 * order, so tests about a finished polyline can start from one. Tests share no state: each builds
 * its own items.
 */
#include "fakescene.h"
#include "graphiccontroller.h"
#include "graphiclinesegmentitem.h"
#include "itempointer.h"
#include "shapemessage.h"
#include "signalrecorder.h"

#include <QPainter>
#include <QtTest>

#include <google/protobuf/stubs/logging.h>

#include <memory>

using whiteboard::AbstractGraphicScene;
using whiteboard::GraphicLineSegmentItem;
using whiteboard::ShapeMessage;
using namespace itempointer;

namespace {

// Drops the element types, so a move and a line to the same spot look alike here; kindsOf() gives
// the other half.
QList<QPointF> pointsOf(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(path.elementAt(i));
    return points;
}

// Types are stored as int so that a test can count one kind with QList::count().
QList<int> kindsOf(const QPainterPath& path)
{
    QList<int> kinds;
    for (int i = 0; i < path.elementCount(); ++i)
        kinds.append(path.elementAt(i).type);
    return kinds;
}

// Rebuilds the expected hit area independently of the item: a stroke of HitBorderWidth around the
// path, so it reaches half that width to each side. The steps must match the item's own, because
// QPainterPath comparison is made element by element and not by covered area.
QPainterPath band(const QPainterPath& path)
{
    QPainterPathStroker stroker;
    stroker.setWidth(whiteboard::HitBorderWidth);
    return stroker.createStroke(path).simplified();
}

// A polyline as the board starts one: the viewport as its boundary, in
// edit mode, given the first click.
void start(GraphicLineSegmentItem& item, const QPointF& at)
{
    item.setBoundary(QRectF(0, 0, 1080, 720));
    item.setIsEditMode(true);
    press(item, at);
}

// Leaves the item committed, out of edit mode. Each vertex after the first is hovered before it is
// pressed, as a real pointer would do, and the final right press falls on the last vertex. The
// list must not be empty, since first() and last() need an element.
void drawThrough(GraphicLineSegmentItem& item, const QList<QPointF>& vertices)
{
    start(item, vertices.first());
    for (qsizetype i = 1; i < vertices.size(); ++i) {
        release(item, vertices.at(i - 1));
        hover(item, vertices.at(i));
        press(item, vertices.at(i));
    }
    press(item, vertices.last(), Qt::RightButton);
    release(item, vertices.last(), Qt::RightButton);
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its rows by the _data suffix, so
// the two names must be changed together.
class tst_GraphicLineSegmentItem : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void drawing_data();
    void drawing();
    void emptyPolylineIsDropped();
    void otherButtonsDoNotEndIt_data();
    void otherButtonsDoNotEndIt();
    void dragMoveStretchesRubber();
    void hoverOutsideEditMode();
    void pressOnCommitted();
    void hitBoundary();
    void paintSelected();
    void copy();
    void roundTrip_data();
    void roundTrip();
    void readerWithoutPoints();
    void serializeToActionData();
    void malformed();
};

void tst_GraphicLineSegmentItem::defaults()
{
    // Declared before the item, which is handed its address, so that it is destroyed after the
    // item.
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    QCOMPARE(item.type(), int(whiteboard::GraphicItem::Segment));
    QCOMPARE(item.pen(), QPen(QColor(Qt::red)));
    QCOMPARE(item.brushHovered(), QBrush(QColor(QStringLiteral("#80ffff00"))));
    QCOMPARE(item.penHovered(), QPen(QColor(QStringLiteral("#80ff0000"))));
    QCOMPARE(item.cursorShape(), Qt::PointingHandCursor);
    QVERIFY(item.controller());
    QVERIFY(item.rubberPath().isEmpty());
    QCOMPARE(item.anchorPoint(), QPointF());
}

void tst_GraphicLineSegmentItem::drawing_data()
{
    // The column names are looked up as strings by QFETCH, so they must equal the variable names
    // used there.
    QTest::addColumn<QList<QPointF>>("vertices");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QRectF>("boundary");

    // Every segment is its own subpath: inner vertices come twice.
    QTest::newRow("two segments") << QList<QPointF>{{10, 10}, {50, 10}, {50, 40}}
                                  << QList<QPointF>{{10, 10}, {50, 10}, {50, 10}, {50, 40}} << QRectF(10, 10, 40, 30);
    // The line runs towards smaller y, so the boundary must come out normalized: from (5, 80) and
    // (95, 20) the top is 20 and the height 60.
    QTest::newRow("one segment") << QList<QPointF>{{5, 80}, {95, 20}} << QList<QPointF>{{5, 80}, {95, 20}}
                                 << QRectF(5, 20, 90, 60);
    // Flat: the boundary has no height, but its width keeps it.
    QTest::newRow("flat") << QList<QPointF>{{0, 30}, {60, 30}, {90, 30}}
                          << QList<QPointF>{{0, 30}, {60, 30}, {60, 30}, {90, 30}} << QRectF(0, 30, 90, 0);
}

void tst_GraphicLineSegmentItem::drawing()
{
    QFETCH(QList<QPointF>, vertices);
    QFETCH(QList<QPointF>, points);
    QFETCH(QRectF, boundary);

    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    start(item, vertices.first());
    // The first press only places the anchor; there is no geometry until a second press.
    QCOMPARE(item.anchorPoint(), vertices.first());
    QVERIFY(item.path().isEmpty());
    for (qsizetype i = 1; i < vertices.size(); ++i) {
        // Releases change nothing: the drawing goes on.
        release(item, vertices.at(i - 1));
        // Both the release and the hover must leave the item in edit mode with the anchor at the
        // previous vertex, as the rubber segment is measured from there.
        QVERIFY(item.isEditMode());
        QVERIFY(hover(item, vertices.at(i)));
        QCOMPARE(pointsOf(item.rubberPath()), (QList<QPointF>{vertices.at(i - 1), vertices.at(i)}));
        // The band follows the rubber segment while drawing.
        QCOMPARE(item.hitPath(), band(item.rubberPath()));
        QCOMPARE(scene.repaints.last().first, AbstractGraphicScene::LayerEditing);
        // The press draws the segment a second time, as geometry under the
        // rubber segment: its edges darken, so it is repainted.
        scene.repaints.clear();
        // Pressing where the pointer already hovers changes no outline, so a repaint here can come
        // only from the commit itself.
        QVERIFY(press(item, vertices.at(i)));
        QCOMPARE(item.anchorPoint(), vertices.at(i));
        QCOMPARE(scene.repaints.size(), 1);
        QCOMPARE(scene.repaints.last().first, AbstractGraphicScene::LayerEditing);
        QVERIFY(scene.repaints.last().second.contains(vertices.at(i - 1)));
        QVERIFY(scene.repaints.last().second.contains(vertices.at(i)));
    }
    // While drawing, the boundary stays the viewport set by start(); it shrinks to the geometry
    // only at the end.
    QCOMPARE(item.boundary(), QRectF(0, 0, 1080, 720));

    // A click elsewhere leaves a pending rubber segment, which the end drops.
    hover(item, QPointF(200, 200));
    // Attached after the hover, so the first recorded name belongs to the ending press: edit mode
    // must be reported before the rest.
    SignalRecorder recorder(&item);
    QVERIFY(press(item, QPointF(200, 200), Qt::RightButton));
    QVERIFY(!item.isEditMode());
    QCOMPARE(recorder.names.first(), QStringLiteral("isEditModeChanged"));
    QVERIFY(recorder.names.contains(QStringLiteral("boundaryChanged")));
    QVERIFY(item.rubberPath().isEmpty());
    QCOMPARE(pointsOf(item.path()), points);
    // Element 2 opens the second segment and has to be a move. A one-segment path has only
    // elements 0 and 1, hence the guard.
    if (points.size() > 2)
        QCOMPARE(item.path().elementAt(2).type, QPainterPath::MoveToElement);
    QCOMPARE(item.boundary(), boundary);
    QCOMPARE(item.hitPath(), band(item.path()));
    // The dropped rubber segment is repainted away.
    QVERIFY(scene.repaints.last().second.contains(QPointF(190, 190)));

    // pbData() hands over a message that the caller must delete.
    std::unique_ptr<parlo::whiteboard::Polyline> message(item.pbData());
    QList<QPointF> sent;
    for (const auto& point : message->points())
        sent.append(ShapeMessage::toPointF(point));
    // The message carries the doubled inner vertices too: three vertices give four points.
    QCOMPARE(sent, points);
}

// Ends the drawing after a single click, when there is a rubber segment but no committed one. The
// hit area exists up to then, as it follows the rubber segment, and must vanish with it.
void tst_GraphicLineSegmentItem::emptyPolylineIsDropped()
{
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    start(item, QPointF(30, 40));
    hover(item, QPointF(70, 90));
    QVERIFY(!item.hitPath().isEmpty());
    QVERIFY(press(item, QPointF(70, 90), Qt::RightButton));
    QVERIFY(!item.isEditMode());
    QVERIFY(item.path().isEmpty());
    QVERIFY(item.rubberPath().isEmpty());
    QVERIFY(item.hitPath().isEmpty());
    // No extent: the board drops it rather than committing the viewport.
    QCOMPARE(item.boundary().toRect().size(), QSize(0, 0));
    // The probe lies about 3 units from the dropped segment between (30, 40) and (70, 90), so a
    // leftover band could still catch it.
    QVERIFY(!item.contains(QPointF(50, 60), Qt::IntersectsItemShape));
}

void tst_GraphicLineSegmentItem::otherButtonsDoNotEndIt_data()
{
    // The buttons travel as int and are cast back to Qt::MouseButton in the test.
    QTest::addColumn<int>("button");
    QTest::newRow("middle") << int(Qt::MiddleButton);
    QTest::newRow("back") << int(Qt::BackButton);
    QTest::newRow("forward") << int(Qt::ForwardButton);
}

void tst_GraphicLineSegmentItem::otherButtonsDoNotEndIt()
{
    QFETCH(int, button);
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    start(item, QPointF(10, 10));
    hover(item, QPointF(40, 10));

    // Ignored while drawing: the board goes on drawing, and its release
    // (which commits only for the right button) finds nothing to commit.
    SignalRecorder recorder(&item);
    // A false result means the press was not handled. Signals, anchor and path are then checked to
    // show that nothing changed on the way.
    QVERIFY(!press(item, QPointF(40, 10), Qt::MouseButton(button)));
    QVERIFY(item.isEditMode());
    QVERIFY(recorder.names.isEmpty());
    QCOMPARE(item.anchorPoint(), QPointF(10, 10));
    QVERIFY(item.path().isEmpty());

    // The pending segment survives the ignored button, so an ordinary press still commits it from
    // the old anchor.
    QVERIFY(press(item, QPointF(40, 10)));
    QVERIFY(press(item, QPointF(40, 10), Qt::RightButton));
    QCOMPARE(pointsOf(item.path()), (QList<QPointF>{{10, 10}, {40, 10}}));
    // Outside edit mode no button does anything.
    QVERIFY(!press(item, QPointF(20, 10), Qt::RightButton));
    QVERIFY(!press(item, QPointF(20, 10), Qt::MouseButton(button)));
}

// Covers move(), which in edit mode stretches the rubber segment just as hover() does.
void tst_GraphicLineSegmentItem::dragMoveStretchesRubber()
{
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    item.setPen(QPen(Qt::black, 2));
    start(item, QPointF(10, 10));

    // A move onto the anchor itself changes nothing.
    QVERIFY(move(item, QPointF(10, 10)));
    // The move is accepted, yet a segment of zero length is neither kept nor repainted.
    QVERIFY(item.rubberPath().isEmpty());
    QVERIFY(scene.repaints.isEmpty());

    QVERIFY(move(item, QPointF(40, 30)));
    QCOMPARE(pointsOf(item.rubberPath()), (QList<QPointF>{{10, 10}, {40, 30}}));
    QCOMPARE(item.hitPath(), band(item.rubberPath()));
    // The segment spans (10, 10) to (40, 30). Growing that by 2 on each side, the pen width, gives
    // (8, 8) to (42, 32), which is 34 by 24.
    QCOMPARE(scene.repaints.last().second, QRectF(8, 8, 34, 24));

    // With a segment committed the band stays on the geometry.
    press(item, QPointF(40, 30));
    // Taken after the commit, so the comparison below shows that a new rubber segment no longer
    // moves the hit area.
    const QPainterPath committed = item.hitPath();
    move(item, QPointF(80, 30));
    QCOMPARE(item.hitPath(), committed);
}

void tst_GraphicLineSegmentItem::hoverOutsideEditMode()
{
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    QVERIFY(!hover(item, QPointF(5, 5)));
    QVERIFY(item.rubberPath().isEmpty());

    // The hover position is mapped but not rounded.
    scene.setScale(2);
    // The scale is set first because positions are mapped when the event arrives. At scale 2 the
    // hover at (31, 40.6) becomes (15.5, 20.3); rounding would lose the fractions.
    start(item, QPointF(20, 20));
    hover(item, QPointF(31, 40.6));
    QCOMPARE(item.rubberPath().elementAt(1), QPointF(15.5, 20.3));
}

void tst_GraphicLineSegmentItem::pressOnCommitted()
{
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    drawThrough(item, {{10, 10}, {90, 10}});
    // The line lies at y = 10. A press 20 units away misses the band and is refused without taking
    // focus; one 2 units away hits it and takes focus, but does not reopen the drawing.
    QVERIFY(!press(item, QPointF(50, 30)));
    QVERIFY(!item.activeFocus());
    QVERIFY(press(item, QPointF(50, 12)));
    QVERIFY(item.activeFocus());
    QVERIFY(!item.isEditMode());

    // The same position is refused until hovering is enabled, so the refusal comes from the
    // setting and not from a missed hit.
    QVERIFY(!move(item, QPointF(50, 12)));
    item.setHoverEnabled(true);
    QVERIFY(move(item, QPointF(50, 12)));
    QVERIFY(item.hovered());
}

void tst_GraphicLineSegmentItem::hitBoundary()
{
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    drawThrough(item, {{0, 30}, {60, 30}, {90, 30}});
    // A flat polyline's boundary has no height; its band has.
    QVERIFY(item.contains(QPointF(45, 32), Qt::IntersectsItemShape));
    // QRectF::contains() is false for any point when the height is zero, so hit tests on a flat
    // line need hitBoundary(), which must enclose the whole band.
    QVERIFY(!item.boundary().contains(QPointF(45, 32)));
    QVERIFY(item.hitBoundary().contains(QPointF(45, 32)));
    QVERIFY(item.hitBoundary().contains(item.hitPath().boundingRect()));
}

void tst_GraphicLineSegmentItem::paintSelected()
{
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    // A dotted, flat-capped pen is chosen because selection must override both traits, and each
    // leaves a visible trace in the pixels.
    item.setPen(QPen(QBrush(QColor(0, 0, 200)), 3, Qt::DotLine, Qt::FlatCap, Qt::RoundJoin));
    drawThrough(item, {{10, 50}, {90, 50}});
    item.setSelected(true);
    item.setOpacity(0.5);

    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        item.paint(&painter, QRectF());
    }
    // Solid whatever the pen's own style, darker, at half alpha.
    for (int x : {20, 21, 22, 23, 24, 25}) {
        // With width 3 a dotted pen draws 3 and skips 6, so starting at x = 10 it would leave
        // pixels 22 to 25 empty. Opacity 0.5 of 255 rounds to 128. The blue, 200 darkened to about
        // 181, gets a tolerance of 2 for rounding during blending.
        const QColor shown = image.pixelColor(x, 50);
        QCOMPARE(shown.alpha(), 128);
        QVERIFY(qAbs(shown.blue() - QColor(0, 0, 200).darker(110).blue()) <= 2);
    }
    // Square caps reach beyond the end points.
    QVERIFY(qAlpha(image.pixel(90, 50)) > 0);

    // The image is cleared first, or the line from the earlier pass would still be there.
    item.setVisible(false);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        item.paint(&painter, QRectF());
    }
    QCOMPARE(qAlpha(image.pixel(50, 50)), 0);
}

// Copies in the middle of a drawing, with one segment committed and another pending, so that all
// the drawing state is non-trivial. That state is carried over, while the gid, the user id and the
// controller are not: the copy is a new item with its own controller.
void tst_GraphicLineSegmentItem::copy()
{
    FakeScene scene;
    GraphicLineSegmentItem item(&scene);
    start(item, QPointF(10, 10));
    hover(item, QPointF(40, 40));
    press(item, QPointF(40, 40));
    hover(item, QPointF(60, 10));
    item.setUserId(4);

    std::unique_ptr<whiteboard::GraphicItem> copied(item.copy());
    auto* copy = qobject_cast<GraphicLineSegmentItem*>(copied.get());
    QVERIFY(copy);
    QVERIFY(copy->gid() != item.gid());
    QCOMPARE(copy->userId(), qint64(0));
    QCOMPARE(copy->path(), item.path());
    QCOMPARE(copy->hitPath(), item.hitPath());
    QCOMPARE(copy->rubberPath(), item.rubberPath());
    QCOMPARE(copy->anchorPoint(), item.anchorPoint());
    QCOMPARE(copy->boundary(), item.boundary());
    QCOMPARE(copy->isEditMode(), item.isEditMode());
    QVERIFY(copy->controller() && copy->controller() != item.controller());
}

void tst_GraphicLineSegmentItem::roundTrip_data()
{
    QTest::addColumn<QList<QPointF>>("vertices");
    QTest::addColumn<double>("opacity");
    // Opacities 0.5 and 1.0 are exact in a float, so they can be compared for equality after the
    // trip.
    QTest::newRow("two segments") << QList<QPointF>{{10, 10}, {50, 10}, {50, 40}} << 0.5;
    QTest::newRow("one segment") << QList<QPointF>{{-20, 7}, {300, 150}} << 1.0;
}

void tst_GraphicLineSegmentItem::roundTrip()
{
    QFETCH(QList<QPointF>, vertices);
    QFETCH(double, opacity);

    FakeScene scene;
    GraphicLineSegmentItem source(&scene);
    source.setPen(QPen(QBrush(QColor(QStringLiteral("#0a0b0c"))), 4, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    source.setOpacity(opacity);
    source.setUserId(31);
    source.setTimestamp(42);
    drawThrough(source, vertices);
    // Gives the source a fill, so that the empty brush on the receiving side proves something.
    source.setBrush(QBrush(Qt::red));

    GraphicLineSegmentItem received(&scene);
    received.deserialize(source.serialize());
    QCOMPARE(received.gid(), source.gid());
    QCOMPARE(received.userId(), source.userId());
    QCOMPARE(received.timestamp(), source.timestamp());
    QCOMPARE(received.opacity(), opacity);
    QCOMPARE(received.pen(), source.pen());
    // No fill travels with a polyline.
    QCOMPARE(received.brush(), QBrush());
    // The same points, read back as one connected line: a doubled inner
    // vertex adds no length and is not kept twice.
    QList<QPointF> connected;
    // Builds the expected points by skipping a point equal to its predecessor: (10, 10), (50, 10),
    // (50, 10), (50, 40) becomes three points. The received path then has one move at the start,
    // where the source has one per segment.
    for (const QPointF& point : pointsOf(source.path())) {
        if (connected.isEmpty() || connected.last() != point)
            connected.append(point);
    }
    QCOMPARE(pointsOf(received.path()), connected);
    QCOMPARE(kindsOf(received.path()).count(int(QPainterPath::MoveToElement)), 1);
    QCOMPARE(received.boundary(), source.boundary());
    // The two paths differ in structure but must hit alike. For the two-segment row the first two
    // probes lie 2 units from a segment and the third far from both.
    for (const QPointF& probe : {QPointF(30, 12), QPointF(48, 25), QPointF(100, 100)})
        QCOMPARE(received.contains(probe, Qt::IntersectsItemShape),
                 source.contains(probe, Qt::IntersectsItemShape));
}

void tst_GraphicLineSegmentItem::readerWithoutPoints()
{
    GraphicLineSegmentItem item;
    item.setPath(QPainterPath(QPointF(1, 1)));
    // shape() gives write access to the item's own path, so this line segment shows up in path()
    // below.
    item.shape().lineTo(5, 5);
    item.setBoundary(QRectF(1, 1, 4, 4));
    // A message without points must still update gid, opacity and stroke, but leave the existing
    // path and boundary alone rather than clear them.
    parlo::whiteboard::Polyline message;
    message.mutable_base()->set_gid("peer");
    message.set_opacity(0.5f);
    message.mutable_stroke()->set_color("#00ff00");
    item.deserialize(ShapeMessage::toBytes(message));
    QCOMPARE(item.gid(), QStringLiteral("peer"));
    QCOMPARE(item.opacity(), 0.5);
    QCOMPARE(item.pen().color(), QColor(Qt::green));
    QCOMPARE(pointsOf(item.path()), (QList<QPointF>{{1, 1}, {5, 5}}));
    QCOMPARE(item.boundary(), QRectF(1, 1, 4, 4));
}

void tst_GraphicLineSegmentItem::serializeToActionData()
{
    GraphicLineSegmentItem item;
    parlo::whiteboard::GraphicAction action;
    // Puts another kind of payload in the action first. The payloads share a protobuf oneof, so
    // writing the polyline list must replace the texts.
    action.mutable_text_list()->add_texts();
    item.serializeToActionData(&action);
    QCOMPARE(action.action_data_case(), parlo::whiteboard::GraphicAction::kPolyLineList);
    QCOMPARE(action.poly_line_list().polylines_size(), 1);
    // The list entry must hold the same bytes as serialize(), so both routes describe the item
    // identically.
    QCOMPARE(ShapeMessage::toBytes(action.poly_line_list().polylines(0)), item.serialize());
    std::unique_ptr<parlo::whiteboard::Polyline> message(item.pbData());
    // Presence is tested, not values: base, stroke and opacity are written even for a default
    // item, while fill and transforms stay unset.
    QVERIFY(message->has_base() && message->has_stroke() && message->has_opacity());
    QVERIFY(!message->has_fill() && !message->has_transforms());
    QCOMPARE(message->base().type(), int(whiteboard::GraphicItem::Segment));
}

void tst_GraphicLineSegmentItem::malformed()
{
    GraphicLineSegmentItem item;
    const QString gid = item.gid();
    // Mutes protobuf's log for the rest of the scope, as the parse failure below is expected.
    const google::protobuf::LogSilencer quiet;
    // The length is given because the data ends in a zero byte, which a plain C string would lose.
    // Input that fails to parse must leave the item as it was, gid included.
    item.deserialize(QByteArray("\x0a\x08\x0d\x00", 4));
    QCOMPARE(item.gid(), gid);
    QVERIFY(item.path().isEmpty());
}

// Supplies main(). The moc output is included after it because the Q_OBJECT class is defined in a
// .cpp and not in a header.
QTEST_MAIN(tst_GraphicLineSegmentItem)
#include "tst_graphiclinesegmentitem.moc"
