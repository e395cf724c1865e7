// The handles of the path items: the end points of lines and arrows, and
// the uniform scaling of polylines and free-hand strokes.
#include "fakescene.h"
#include "graphicarrowlinecontroller.h"
#include "graphicarrowlineitem.h"
#include "graphicdefine.h"
#include "graphiclinecontroller.h"
#include "graphiclineitem.h"
#include "graphiclinesegmentcontroller.h"
#include "graphiclinesegmentitem.h"
#include "graphicpencontroller.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "handledrag.h"

#include <QtTest>

#include <memory>

using namespace whiteboard;
using namespace GraphicDefine;
using handledrag::polyline;

namespace {

// Drops the element types, which is fine for straight segments; a curve would add its control
// points to the list.
QList<QPointF> pointsOf(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points << QPointF(path.elementAt(i));
    return points;
}

// Whatever is not "polyline" becomes a free-hand stroke, so a misspelt kind does not fail here.
std::unique_ptr<AbstractGraphicShapeItem> makePathItem(const QString& kind, AbstractGraphicScene* scene)
{
    if (kind == "polyline")
        return std::make_unique<GraphicLineSegmentItem>(scene);
    return std::make_unique<GraphicPenItem>(scene);
}

} // namespace

class tst_PathControllers : public QObject
{
    Q_OBJECT

private slots:
    void handlesByItem_data();
    void handlesByItem();
    void lineEndDrag_data();
    void lineEndDrag();
    void lineWithoutTwoPointsIgnoresDrags();
    void arrowEndDrag();
    void uniformScale_data();
    void uniformScale();
    void hitBandTiming();
    void handleDragsLeaveLastPosition();
    void otherItemClassChangesNothing();
};

// The sizes, styles and cursors run parallel to the keys, and the keys must be listed in the order
// in which controlPoints().keys() returns them.
void tst_PathControllers::handlesByItem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("controllerClass");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("styles");
    QTest::addColumn<QList<int>>("cursors");

    // Key 257 is the handle at the start of the line and 258 the one at its end.
    QTest::newRow("line") << "line" << "whiteboard::GraphicLineController" << QList<int>{257, 258}
                          << QList<int>{6, 6} << QList<int>{GCP_Rectangle, GCP_Rectangle}
                          << QList<int>{Qt::SizeAllCursor, Qt::SizeAllCursor};
    QTest::newRow("arrow") << "arrow" << "whiteboard::GraphicArrowLineController" << QList<int>{257, 258}
                           << QList<int>{8, 8} << QList<int>{GCP_Diamond, GCP_Circle}
                           << QList<int>{Qt::SizeAllCursor, Qt::SizeAllCursor};
    const QList<int> corners{GCP_SizeTopLeft, GCP_SizeTopRight, GCP_SizeBottomLeft, GCP_SizeBottomRight};
    // Opposite corners share a cursor: top-left and bottom-right resize along one diagonal, the
    // other two along the other.
    const QList<int> diagonal{Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
    QTest::newRow("polyline") << "polyline" << "whiteboard::GraphicLineSegmentController" << corners
                              << QList<int>{6, 6, 6, 6} << QList<int>{0, 0, 0, 0} << diagonal;
    QTest::newRow("stroke") << "stroke" << "whiteboard::GraphicPenController" << corners << QList<int>{6, 6, 6, 6}
                            << QList<int>{0, 0, 0, 0} << diagonal;
}

void tst_PathControllers::handlesByItem()
{
    QFETCH(QString, kind);
    QFETCH(QString, controllerClass);
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, styles);
    QFETCH(QList<int>, cursors);

    FakeScene scene;
    std::unique_ptr<GraphicItem> item;
    if (kind == "line")
        item = std::make_unique<GraphicLineItem>(&scene);
    else if (kind == "arrow")
        item = std::make_unique<GraphicArrowLineItem>(&scene);
    else
        item = makePathItem(kind, &scene);
    GraphicController* handles = item->controller();
    QCOMPARE(handles->metaObject()->className(), controllerClass);
    // A mismatch returns from the test here, so the loop below only looks up handles that exist.
    QCOMPARE(handles->controlPoints().keys(), keys);
    for (int i = 0; i < keys.size(); ++i) {
        const GraphicController::ControlPoint& point = handles->controlPoints().value(keys[i]);
        QCOMPARE(point.size, sizes[i]);
        QCOMPARE(point.style, styles[i]);
        QCOMPARE(int(point.cursor), cursors[i]);
    }
}

void tst_PathControllers::lineEndDrag_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QList<QPointF>>("expected");

    // Either row moves one end to the pointer and expects the other end to stay where it was
    // placed.
    QTest::newRow("end") << 258 << QPointF(20, 5) << QList<QPointF>{{0, 0}, {20, 5}};
    QTest::newRow("start") << 257 << QPointF(-5, 30) << QList<QPointF>{{-5, 30}, {10, 0}};
}

void tst_PathControllers::lineEndDrag()
{
    QFETCH(int, key);
    QFETCH(QPointF, to);
    QFETCH(QList<QPointF>, expected);

    FakeScene scene;
    GraphicLineItem line(&scene);
    handledrag::place(line, polyline({{0, 0}, {10, 0}}));
    QCOMPARE(line.controller()->controlPoint(257).position, QPointF(0, 0));
    QCOMPARE(line.controller()->controlPoint(258).position, QPointF(10, 0));
    // Drops the repaints caused by placing the line, so that the count below covers the drag
    // alone.
    scene.repaints.clear();

    handledrag::drag(*line.controller(), key, {to});
    QCOMPARE(pointsOf(line.path()), expected);
    // The start row runs from (-5, 30) to (10, 0), a height of -30 before normalizing; the
    // boundary must come out as (-5, 0) with size 15 by 30.
    QCOMPARE(line.boundary(), QRectF(expected[0], expected[1]).normalized());
    QCOMPARE(line.controller()->controlPoint(key).position, to);
    QVERIFY(line.contains(to, Qt::IntersectsItemShape));
    // The hit band has to be rebuilt along with the path, or the moved end could not be grabbed
    // again.
    QVERIFY(line.hitPath().contains(to));
    // One move, one repaint: neither the press nor the release may ask for another.
    QCOMPARE(scene.repaints.size(), 1);
    QVERIFY(scene.repaints.last().second.contains(QRectF(expected[0], expected[1]).normalized()));
}

void tst_PathControllers::lineWithoutTwoPointsIgnoresDrags()
{
    FakeScene scene;
    GraphicLineItem line(&scene);
    // A third point leaves it open which ones are the ends, so the controller neither places its
    // handles nor changes the geometry.
    const QPainterPath three = polyline({{10, 10}, {20, 10}, {30, 30}});
    handledrag::place(line, three);
    GraphicController& handles = *line.controller();
    QCOMPARE(handles.controlPoint(257).position, QPointF(0, 0));
    QCOMPARE(handles.controlPoint(258).position, QPointF(0, 0));

    // The handle still sits at (0, 0). Were the drag applied, the path would gain a point at (50,
    // 50) and the boundary would grow beyond 20 by 20.
    handledrag::drag(handles, 258, {{50, 50}});
    QCOMPARE(line.path(), three);
    QCOMPARE(line.boundary(), QRectF(10, 10, 20, 20));
}

void tst_PathControllers::arrowEndDrag()
{
    FakeScene scene;
    GraphicArrowLineItem arrow(&scene);
    // Elements 0 and 1 are the shaft and the head follows from element 2. The controller relies on
    // this order to find the shaft's ends.
    QPainterPath geometry = polyline({{0, 0}, {20, 0}});
    geometry.addPath(arrow.makeLineCap(QPointF(0, 0), QPointF(20, 0), LineCapStyleArrow));
    handledrag::place(arrow, geometry);
    auto* handles = qobject_cast<GraphicArrowLineController*>(arrow.controller());
    QVERIFY(handles);
    // The tip handle sits on the head's tip, beyond the line's end.
    QCOMPARE(handles->controlPoint(257).position, QPointF(0, 0));
    QCOMPARE(handles->controlPoint(258).position, QPointF(geometry.elementAt(2)));

    // Two moves in one drag. The second replaces the first, and the remembered ends stay as they
    // were at the press, so errors cannot add up from step to step.
    handledrag::drag(*handles, 258, {{60, 30}, {40, 30}});
    QCOMPARE(handles->pressStart(), QPointF(0, 0));
    QCOMPARE(handles->pressEnd(), QPointF(20, 0));
    QCOMPARE(QPointF(arrow.path().elementAt(0)), QPointF(0, 0));
    QCOMPARE(QPointF(arrow.path().elementAt(1)), QPointF(40, 30));
    // The head is computed afresh for the new direction; moving the old one along would leave it
    // pointing to the right.
    const QPainterPath head = arrow.makeLineCap(QPointF(0, 0), QPointF(40, 30), LineCapStyleArrow);
    QCOMPARE(arrow.boundary(), arrow.path().boundingRect());
    QVERIFY(arrow.boundary().contains(head.boundingRect()));
    // The middle of the shaft from (0, 0) to (40, 30).
    QVERIFY(arrow.hitPath().contains(QPointF(20, 15)));

    // The start handle: from the end as it stood at this press.
    handledrag::drag(*handles, 257, {{10, 50}});
    QCOMPARE(QPointF(arrow.path().elementAt(0)), QPointF(10, 50));
    QCOMPARE(QPointF(arrow.path().elementAt(1)), QPointF(40, 30));
}

void tst_PathControllers::uniformScale_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("key");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("expected");

    // Twice as wide as high, so a uniform scale must keep the height at half the width.
    const QList<QPointF> box{{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    // Has no width, so a scale based on x would divide by zero.
    const QList<QPointF> vertical{{10, 0}, {10, 100}};
    for (const QString kind : {"polyline", "stroke"}) {
        // Puts the kind in front of the row name, because both kinds run through the same cases
        // and would otherwise produce duplicate names.
        const auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s: %s", qPrintable(kind), name); };
        // Only x counts; the corner opposite the dragged one stays.
        row("bottom-right") << kind << box << int(GCP_SizeBottomRight) << QPointF(50, 999) << QRectF(0, 0, 50, 25);
        // The bottom-right corner (100, 50) stays. The new width is 100 - 50 = 50, a factor of
        // 0.5, so the height becomes 25 and the top left lands on (50, 25).
        row("top-left") << kind << box << int(GCP_SizeTopLeft) << QPointF(50, -999) << QRectF(50, 25, 50, 25);
        // A factor of 200 / 100 = 2 around the fixed corner (0, 50): the height grows to 100,
        // which puts the top at 50 - 100 = -50.
        row("top-right") << kind << box << int(GCP_SizeTopRight) << QPointF(200, 0) << QRectF(0, -50, 200, 100);
        row("bottom-left") << kind << box << int(GCP_SizeBottomLeft) << QPointF(50, 0) << QRectF(50, 0, 50, 25);
        // Never mirrored: at worst one unit wide.
        row("past the anchor") << kind << box << int(GCP_SizeBottomRight) << QPointF(-40, 10)
                               << QRectF(0, 0, 1, 0.5);
        // Without width the height and the pointer's y take over.
        row("no width, bottom") << kind << vertical << int(GCP_SizeBottomRight) << QPointF(999, 50)
                                << QRectF(10, 0, 0, 50);
        // The bottom at y = 100 stays, so the height becomes 100 - 60 = 40 and the pointer's x is
        // ignored.
        row("no width, top") << kind << vertical << int(GCP_SizeTopLeft) << QPointF(-999, 60)
                             << QRectF(10, 60, 0, 40);
        // The pointer is 30 above the fixed top, which would make the height -30; it is held at 1
        // instead.
        row("no width, past the anchor") << kind << vertical << int(GCP_SizeBottomLeft) << QPointF(0, -30)
                                         << QRectF(10, 0, 0, 1);
        // With neither width nor height there is nothing to derive a factor from, so the points
        // must stay put.
        row("no extent") << kind << QList<QPointF>{{5, 5}, {5, 5}} << int(GCP_SizeBottomRight) << QPointF(80, 80)
                         << QRectF(5, 5, 0, 0);
    }
}

void tst_PathControllers::uniformScale()
{
    QFETCH(QString, kind);
    QFETCH(QList<QPointF>, points);
    QFETCH(int, key);
    QFETCH(QPointF, to);
    QFETCH(QRectF, expected);

    FakeScene scene;
    const auto item = makePathItem(kind, &scene);
    handledrag::place(*item, polyline(points));
    // Press on the handle itself, then one move.
    handledrag::drag(*item->controller(), key, {to});
    // Taken from the path and not from boundary(), so that the two can be checked against each
    // other below.
    const QRectF bounds = item->path().boundingRect();
    // The tolerance is absolute because several expected values are 0, where a relative comparison
    // is of no use.
    QVERIFY2(qAbs(bounds.x() - expected.x()) < 1e-9 && qAbs(bounds.y() - expected.y()) < 1e-9
                 && qAbs(bounds.width() - expected.width()) < 1e-9
                 && qAbs(bounds.height() - expected.height()) < 1e-9,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(
                 bounds.height())));
    QCOMPARE(item->boundary(), bounds);
    // Scaling moves points but must not add or drop any, not even when the shape shrinks to almost
    // nothing.
    QCOMPARE(item->path().elementCount(), polyline(points).elementCount());
}

void tst_PathControllers::hitBandTiming()
{
    // A polyline's band follows every step, a stroke's waits for the release.
    FakeScene scene;
    GraphicLineSegmentItem segment(&scene);
    GraphicPenItem stroke(&scene);
    for (AbstractGraphicShapeItem* item : {static_cast<AbstractGraphicShapeItem*>(&segment),
                                           static_cast<AbstractGraphicShapeItem*>(&stroke)}) {
        handledrag::place(*item, polyline({{0, 0}, {100, 50}}));
        // Presses on the bottom-right corner. The move to x = 200 doubles the shape, which puts
        // that corner at (200, 100); the pointer's y of 0 has no say.
        handledrag::send(*item->controller(), QEvent::MouseButtonPress, QPointF(100, 50));
        handledrag::send(*item->controller(), QEvent::MouseMove, QPointF(200, 0));
    }
    // Neither item has had a release yet, so this tells what happens in the middle of a drag.
    QVERIFY(segment.hitPath().contains(QPointF(200, 100)));
    QVERIFY(!stroke.hitPath().contains(QPointF(200, 100)));
    handledrag::send(*stroke.controller(), QEvent::MouseButtonRelease, QPointF(200, 0));
    QVERIFY(stroke.hitPath().contains(QPointF(200, 100)));
}

void tst_PathControllers::handleDragsLeaveLastPosition()
{
    // The board tells a resize from a move by the body-drag position: a
    // handle drag must not write the pointer into it.
    FakeScene scene;
    // A board point is the view point plus this origin. Left at (0, 0), the two would coincide and
    // a mix-up would go unnoticed.
    scene.setOrigin(QPointF(300, 200));
    for (const QString kind : {"polyline", "stroke"}) {
        const auto item = makePathItem(kind, &scene);
        handledrag::place(*item, polyline({{300, 200}, {400, 250}}));
        // Read after placing and before the drag, so that a difference can only come from the
        // drag.
        const QPointF before = item->controller()->lastPosition();
        // View (100, 50) is board (400, 250): the bottom-right handle.
        handledrag::dragFrom(*item->controller(), {100, 50}, {{50, 10}});
        // View x = 50 is board x = 350, so the width becomes 350 - 300 = 50 and the height follows
        // at 25. Using the view position directly would put the pointer left of the fixed corner.
        QCOMPARE(item->path().boundingRect(), QRectF(300, 200, 50, 25));
        QCOMPARE(item->controller()->lastPosition(), before);
    }
}

void tst_PathControllers::otherItemClassChangesNothing()
{
    FakeScene scene;
    GraphicRectItem rect(&scene);
    const QPainterPath outline = polyline({{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}});
    handledrag::place(rect, outline);
    // Each of these controllers is handed a rectangle, an item class it does not serve, and must
    // leave it alone.
    for (GraphicController* handles :
         std::initializer_list<GraphicController*>{new GraphicLineSegmentController(&scene, &rect),
                                                   new GraphicPenController(&scene, &rect),
                                                   new GraphicLineController(&scene, &rect),
                                                   new GraphicArrowLineController(&scene, &rect)}) {
        // Lets the controller look at the foreign item before any drag; the repaints are cleared
        // afterwards so that only the drags are judged.
        handles->update();
        scene.repaints.clear();
        for (int key : handles->controlPoints().keys()) {
            handledrag::drag(*handles, key, {{30, 30}});
            QCOMPARE(rect.path(), outline);
        }
        // A drag has to be turned down before it reaches the scene: even a repaint without a
        // change would count as a failure.
        QVERIFY(scene.repaints.isEmpty());
    }
}

// As Q_OBJECT is used in a .cpp file, the moc output is included after the class instead of being
// compiled separately.
QTEST_MAIN(tst_PathControllers)
#include "tst_pathcontrollers.moc"
