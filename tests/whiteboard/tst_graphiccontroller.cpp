/*
 * Drives the base handle controller without a real board. A BoxItem carries a plain shape and
 * either a CornerController, which logs the handle events passed to it, or the base controller.
 * The helpers press, drag and release send one mouse event in view pixels and return whether it
 * stayed accepted. What a press hits decides what follows: a handle sends the moves to the
 * subclass, the body shifts the item, and a miss leaves later events refused. FakeScene provides
 * the scale and origin and lists the requested repaints, which the drag tests clear before a step
 * and compare after it.
 */
#include "abstractgraphicshapeitem.h"
#include "fakescene.h"
#include "graphiccontroller.h"
#include "graphicdefine.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using whiteboard::AbstractGraphicScene;
using whiteboard::AbstractGraphicShapeItem;
using whiteboard::GraphicController;
using whiteboard::GraphicItem;
using ControlPoint = whiteboard::GraphicController::ControlPoint;

namespace {

// Four corner handles, like the box items have; records the handle events
// the base hands to its subclass.
class CornerController final : public GraphicController
{
public:
    // The item must have its geometry before this runs, since the handles are placed around it;
    // BoxItem therefore sets its path and boundary first.
    CornerController(AbstractGraphicScene* scene, GraphicItem* item)
        : GraphicController(scene, item)
    {
        for (int key : {GraphicDefine::GCP_SizeTopLeft, GraphicDefine::GCP_SizeTopRight,
                        GraphicDefine::GCP_SizeBottomRight, GraphicDefine::GCP_SizeBottomLeft})
            insertControlPoint(ControlPoint(key, QPointF()));
        // Comes after the loop because the handles go in at the origin and still need their real
        // positions.
        update();
    }

    // The three overrides write to the log and touch neither the item nor the event, so a handle
    // drag leaves the geometry alone and the accepted state is the base's decision.
    void controlPointPressEvent(int type, QMouseEvent*) override { calls << QStringLiteral("press %1").arg(type); }
    void controlPointMoveEvent(int type, QMouseEvent*) override { calls << QStringLiteral("move %1").arg(type); }
    void controlPointReleaseEvent(int type, QMouseEvent*) override
    {
        calls << QStringLiteral("release %1").arg(type);
    }

    // Entries such as "press 3", in the order received; the number is the key of the handle.
    QStringList calls;
};

// A filled box: hit anywhere inside its geometry.
class BoxItem final : public AbstractGraphicShapeItem
{
public:
    // The order matters: path, then boundary, then controller, because the corner controller works
    // with the item as soon as it is constructed.
    BoxItem(AbstractGraphicScene* scene, const QRectF& box, bool withHandles = true)
        : AbstractGraphicShapeItem(scene, nullptr)
    {
        QPainterPath path;
        path.addRect(box);
        setPath(path);
        setBoundary(path.boundingRect());
        if (withHandles) {
            handles = new CornerController(scene, this);
            setController(handles);
        } else {
            setController(new GraphicController(scene, this));
        }
    }

    // The selection mode is ignored. The answer comes from the current shape, so it follows when a
    // drag moves the geometry.
    bool contains(const QPointF& point, Qt::ItemSelectionMode) override { return shape().contains(point); }

    // The same object that the item has as its controller, kept under its own type so that tests
    // can read the log. It stays null for a box built without handles and must not be used there.
    CornerController* handles = nullptr;
};

// A mouse event at a view position; Qt creates it accepted.
QMouseEvent mouse(QEvent::Type type, const QPointF& position)
{
    // Follows Qt's convention: a move is caused by no button but reports the left one as held,
    // while a release names the left button and reports none as held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    return QMouseEvent(type, position, position, button, buttons, Qt::NoModifier);
}

// Since the event starts out accepted, false here means that the controller ignored it; the same
// holds for drag and release.
bool press(GraphicController* controller, const QPointF& position)
{
    QMouseEvent event = mouse(QEvent::MouseButtonPress, position);
    controller->mousePressEvent(&event);
    return event.isAccepted();
}

bool drag(GraphicController* controller, const QPointF& position)
{
    QMouseEvent event = mouse(QEvent::MouseMove, position);
    controller->mouseMoveEvent(&event);
    return event.isAccepted();
}

bool release(GraphicController* controller, const QPointF& position)
{
    QMouseEvent event = mouse(QEvent::MouseButtonRelease, position);
    controller->mouseReleaseEvent(&event);
    return event.isAccepted();
}

QRectF grown(const QRectF& rect, double by)
{
    return rect.adjusted(-by, -by, by, by);
}

// The repaint a geometry step asks for: both boxes grown by the pen width,
// in whole units.
QRectF stepRepaint(const QRectF& before, const QRectF& after, int penWidth)
{
    // With pen width 1, a box (10, 20, 100, 50) moved by (4, 2) gives (9, 19, 102, 52) and (13,
    // 21, 102, 52), together (9, 19, 106, 54). Old and new place are both covered, so no trace of
    // the item stays behind.
    return QRectF(grown(before, penWidth).united(grown(after, penWidth)).toRect());
}

} // namespace

// Every test makes its scene before the item or controller that points to it. Locals are destroyed
// in reverse order, so the scene outlives them; keep that order in new tests.
class tst_GraphicController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlPointDefaults_data();
    void controlPointDefaults();
    void handlePositions_data();
    void handlePositions();
    void handlesFollowBoundary();
    void hitTest_data();
    void hitTest();
    void lowerKeyWinsOverlap();
    void pressRoundsToWholePixels_data();
    void pressRoundsToWholePixels();
    void sizeAndBoundary();
    void withoutItem();
    void paintsHandlesAtViewSize();
    void pressOutsideChangesNothing();
    void bodyDrag_data();
    void bodyDrag();
    void cachedBodyDrag();
    void handleDrag();
    void moveSteps();
};

// Runs once before the other tests, so the pointer type is known to the meta-object system before
// a spy has to store it as a signal argument.
void tst_GraphicController::initTestCase()
{
    // For the spies on the handle signals.
    qRegisterMetaType<QMouseEvent*>();
}

// Opposite handles share a cursor, because dragging either of them resizes along the same line.
void tst_GraphicController::controlPointDefaults_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::CursorShape>("cursor");

    QTest::newRow("top left") << int(GraphicDefine::GCP_SizeTopLeft) << Qt::SizeFDiagCursor;
    QTest::newRow("bottom right") << int(GraphicDefine::GCP_SizeBottomRight) << Qt::SizeFDiagCursor;
    QTest::newRow("top right") << int(GraphicDefine::GCP_SizeTopRight) << Qt::SizeBDiagCursor;
    QTest::newRow("bottom left") << int(GraphicDefine::GCP_SizeBottomLeft) << Qt::SizeBDiagCursor;
    QTest::newRow("top centre") << int(GraphicDefine::GCP_SizeTopCenter) << Qt::SizeVerCursor;
    QTest::newRow("bottom centre") << int(GraphicDefine::GCP_SizeBottomCenter) << Qt::SizeVerCursor;
    QTest::newRow("left centre") << int(GraphicDefine::GCP_SizeLeftCenter) << Qt::SizeHorCursor;
    QTest::newRow("right centre") << int(GraphicDefine::GCP_SizeRightCenter) << Qt::SizeHorCursor;
    QTest::newRow("move") << int(GraphicDefine::GCP_Move) << Qt::SizeAllCursor;
    QTest::newRow("rotation") << int(GraphicDefine::GCP_Rotation) << Qt::ArrowCursor;
    // Keys past GCP_Custom belong to handles with no fixed direction, so they get the plain arrow.
    QTest::newRow("line start") << int(GraphicDefine::GCP_Custom) + 1 << Qt::ArrowCursor;
}

void tst_GraphicController::controlPointDefaults()
{
    QFETCH(int, key);
    QFETCH(Qt::CursorShape, cursor);

    const ControlPoint point(key, QPointF(3, 4));
    QCOMPARE(point.type, key);
    QCOMPARE(point.cursor, cursor);
    QCOMPARE(point.position, QPointF(3, 4));
    QCOMPARE(point.size, 6);
    QCOMPARE(point.style, int(GraphicDefine::GCP_Rectangle));
    QCOMPARE(point.pen, QPen());
    QCOMPARE(point.brush, QBrush());

    // Without arguments the size and style are the same as above, and the position is the origin.
    const ControlPoint plain;
    QCOMPARE(plain.size, 6);
    QCOMPARE(plain.style, int(GraphicDefine::GCP_Rectangle));
    QCOMPARE(plain.position, QPointF());
}

void tst_GraphicController::handlePositions_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QPointF>("expected");

    // Shape bounds (10, 20, 100, 50).
    QTest::newRow("top left") << int(GraphicDefine::GCP_SizeTopLeft) << QPointF(10, 20);
    // The right edge is 10 + 100 = 110 and the bottom is 20 + 50 = 70; the centre used by the
    // middle handles is (60, 45).
    QTest::newRow("top right") << int(GraphicDefine::GCP_SizeTopRight) << QPointF(110, 20);
    QTest::newRow("bottom left") << int(GraphicDefine::GCP_SizeBottomLeft) << QPointF(10, 70);
    QTest::newRow("bottom right") << int(GraphicDefine::GCP_SizeBottomRight) << QPointF(110, 70);
    QTest::newRow("top centre") << int(GraphicDefine::GCP_SizeTopCenter) << QPointF(60, 20);
    QTest::newRow("bottom centre") << int(GraphicDefine::GCP_SizeBottomCenter) << QPointF(60, 70);
    QTest::newRow("left centre") << int(GraphicDefine::GCP_SizeLeftCenter) << QPointF(10, 45);
    QTest::newRow("right centre") << int(GraphicDefine::GCP_SizeRightCenter) << QPointF(110, 45);
    // Ten units above the middle of the top edge: 20 - 10.
    QTest::newRow("rotation") << int(GraphicDefine::GCP_Rotation) << QPointF(60, 10);
    QTest::newRow("move") << int(GraphicDefine::GCP_Move) << QPointF(60, 45);
    // The base has no rule for a custom key and answers with the origin, so a subclass with such
    // handles has to place them itself.
    QTest::newRow("custom") << int(GraphicDefine::GCP_Custom) + 2 << QPointF(0, 0);
}

void tst_GraphicController::handlePositions()
{
    QFETCH(int, key);
    QFETCH(QPointF, expected);

    FakeScene scene;
    BoxItem item(&scene, QRectF(10, 20, 100, 50));
    // The box has just the four corner handles, yet every key in the table gets an answer: the
    // position is worked out from the item's shape, not read from a stored handle.
    QCOMPARE(item.controller()->getControlPointPosition(key), expected);
}

void tst_GraphicController::handlesFollowBoundary()
{
    FakeScene scene;
    BoxItem item(&scene, QRectF(10, 20, 100, 50));
    GraphicController* controller = item.controller();
    QCOMPARE(controller->controlPoints().value(GraphicDefine::GCP_SizeBottomRight).position, QPointF(110, 70));

    // A geometry change announced through the boundary moves every handle.
    item.shape().translate(5, 5);
    // Translating the shape in place tells nobody. Passing its new bounds on is what makes the
    // controller place the handles again, so code that changes the shape must do both.
    item.setBoundary(item.shape().boundingRect());
    // The handles are moved, not inserted anew: there are still four, and their keys come in
    // ascending order.
    QCOMPARE(controller->controlPoints().keys(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(controller->controlPoints().value(GraphicDefine::GCP_SizeTopLeft).position, QPointF(15, 25));
    QCOMPARE(controller->controlPoints().value(GraphicDefine::GCP_SizeTopRight).position, QPointF(115, 25));
    QCOMPARE(controller->controlPoints().value(GraphicDefine::GCP_SizeBottomLeft).position, QPointF(15, 75));
    QCOMPARE(controller->controlPoints().value(GraphicDefine::GCP_SizeBottomRight).position, QPointF(115, 75));
}

void tst_GraphicController::hitTest_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("size");
    QTest::addColumn<QPointF>("viewOffset");
    QTest::addColumn<bool>("hit");

    // Offsets from the handle centre in view pixels: a handle keeps its
    // pixel size at every zoom, so the same offsets hold at each scale.
    const int square = GraphicDefine::GCP_Rectangle;
    const int circle = GraphicDefine::GCP_Circle;
    const int diamond = GraphicDefine::GCP_Diamond;
    for (double scale : {0.5, 1.0, 2.0, 4.0}) {
        // Writes the scale, which is the first column, and returns the row so that the remaining
        // four values can follow in column order.
        const auto row = [scale](const char* name) -> QTestData& {
            return QTest::addRow("zoom %g, %s", scale, name) << scale;
        };
        row("square centre") << square << 6 << QPointF(0, 0) << true;
        row("square inside corner") << square << 6 << QPointF(2.95, -2.95) << true;
        // A size of 6 reaches 3 pixels to each side and the edge itself counts as a hit; 3.05 in
        // the next row is already out.
        row("square on edge") << square << 6 << QPointF(3, 1) << true;
        row("square just outside") << square << 6 << QPointF(3.05, 0) << false;
        row("square off corner") << square << 6 << QPointF(-3.05, 3.05) << false;
        row("circle just inside") << circle << 6 << QPointF(0, 2.95) << true;
        // A circle is tested by distance: (2.1, 2.1) is about 2.97 from the centre, within 3,
        // while (2.15, 2.15) is about 3.04 away. The square would take both.
        row("circle inside diagonal") << circle << 6 << QPointF(2.1, 2.1) << true;
        row("circle outside diagonal") << circle << 6 << QPointF(2.15, 2.15) << false;
        row("circle just outside") << circle << 6 << QPointF(-3.05, 0) << false;
        // A diamond is hit like the circle around it. This point lies outside the drawn diamond,
        // where the two offsets together may not exceed 3, but inside the circle.
        row("diamond as circle") << diamond << 6 << QPointF(2.1, -2.1) << true;
        row("diamond just outside") << diamond << 6 << QPointF(0, 3.05) << false;
        // The reach follows the handle's own size: 8 gives 4 pixels.
        row("large circle just inside") << circle << 8 << QPointF(3.95, 0) << true;
        row("large circle just outside") << circle << 8 << QPointF(4.05, 0) << false;
        // A style the controller does not know cannot be hit, not even in its centre.
        row("unknown style") << 7 << 6 << QPointF(0, 0) << false;
    }
}

void tst_GraphicController::hitTest()
{
    QFETCH(double, scale);
    QFETCH(int, style);
    QFETCH(int, size);
    QFETCH(QPointF, viewOffset);
    QFETCH(bool, hit);

    FakeScene scene;
    scene.setScale(scale);
    // No item is needed here: the hit test works from the scene's scale and the handles alone.
    GraphicController controller(&scene, nullptr);
    // The controller starts without handles, and asking for a key it does not have adds one. The
    // reference gives direct access to it, so the changes below take effect at once.
    ControlPoint& handle = controller.controlPoint(GraphicDefine::GCP_Move);
    handle.position = QPointF(40, 30);
    handle.style = style;
    handle.size = size;

    // Turns view pixels into scene units: an offset of 2.95 pixels is 1.475 units at zoom 2 and
    // 5.9 units at zoom 0.5.
    const QPointF point = handle.position + viewOffset / scale;
    // A miss is reported as -1, which no handle may use as its key.
    QCOMPARE(controller.hitControlPointType(point), hit ? int(GraphicDefine::GCP_Move) : -1);
}

void tst_GraphicController::lowerKeyWinsOverlap()
{
    FakeScene scene;
    GraphicController controller(&scene, nullptr);
    // Inserted in the order 7, 2, 5, so the answers below cannot come from the order of insertion.
    // With a reach of 3, handle 2 covers x 7 to 13, handle 5 covers 9 to 15 and handle 7 covers 11
    // to 17.
    const QList<QPair<int, double>> handles{{7, 14}, {2, 10}, {5, 12}};
    for (const auto& [key, x] : handles) {
        ControlPoint& handle = controller.controlPoint(key);
        handle.position = QPointF(x, 10);
        handle.style = key == 5 ? GraphicDefine::GCP_Circle : GraphicDefine::GCP_Rectangle;
    }
    // (12, 10) lies in all three handles.
    QCOMPARE(controller.hitControlPointType(QPointF(12, 10)), 2);
    // (13.5, 10) lies in 5 and 7 only.
    QCOMPARE(controller.hitControlPointType(QPointF(13.5, 10)), 5);
    // Past the circle's 15 but within 17, so the highest key gets its turn; 20 in the next check
    // is beyond all three.
    QCOMPARE(controller.hitControlPointType(QPointF(16.5, 10)), 7);
    QCOMPARE(controller.hitControlPointType(QPointF(20, 10)), -1);
}

void tst_GraphicController::pressRoundsToWholePixels_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<bool>("onHandle");

    // The top-left handle reaches 3 units from the corner.
    QTest::newRow("rounds in") << QRectF(100, 100, 50, 50) << QPointF(96.6, 100) << true;
    // 96.5 becomes 97, exactly 3 from the corner and so on the handle's edge. Without rounding it
    // would be 3.5 away and miss.
    QTest::newRow("half rounds up") << QRectF(100, 100, 50, 50) << QPointF(96.5, 100) << true;
    // 96.4 becomes 96, which is 4 away from the corner.
    QTest::newRow("rounds out") << QRectF(100, 100, 50, 50) << QPointF(96.4, 100) << false;
    // Halves go away from zero on the negative side too.
    QTest::newRow("negative rounds in") << QRectF(-50, -50, 40, 40) << QPointF(-53.4, -50) << true;
    // -53.5 becomes -54, 4 away from the corner. Rounding by adding a half and cutting down would
    // give -53 and wrongly hit.
    QTest::newRow("negative half rounds out") << QRectF(-50, -50, 40, 40) << QPointF(-53.5, -50) << false;
}

void tst_GraphicController::pressRoundsToWholePixels()
{
    QFETCH(QRectF, box);
    QFETCH(QPointF, position);
    QFETCH(bool, onHandle);

    FakeScene scene;
    BoxItem item(&scene, box);
    // The positions lie outside the box, so a press that misses the handle finds no body to take
    // it either and comes back unaccepted.
    QCOMPARE(press(item.controller(), position), onHandle);
    QCOMPARE(item.handles->calls, onHandle ? QStringList{"press 0"} : QStringList());
}

void tst_GraphicController::sizeAndBoundary()
{
    FakeScene scene;
    BoxItem plain(&scene, QRectF(10, 20, 100, 50), false);
    // The base controller brings no handles of its own, so there is nothing to grow by and its
    // boundary is the item's.
    QCOMPARE(plain.controller()->maxPointSize(), 0.0);
    QCOMPARE(plain.controller()->boundary(), QRectF(10, 20, 100, 50));

    BoxItem item(&scene, QRectF(10, 20, 100, 50));
    item.handles->controlPoint(GraphicDefine::GCP_SizeTopRight).size = 9;
    QCOMPARE(item.controller()->maxPointSize(), 9.0);
    // The item's box grows on every side by the full size of the largest handle, not by half of
    // it: (10 - 9, 20 - 9, 100 + 18, 50 + 18). One large handle widens all four sides.
    QCOMPARE(item.controller()->boundary(), QRectF(1, 11, 118, 68));
    // The property read by name has to agree with the getter.
    QCOMPARE(item.controller()->property("boundary").toRectF(), QRectF(1, 11, 118, 68));
}

// A controller may exist without an item. Every call has to cope with that: nothing is hit, no
// position is recorded and no repaint is requested.
void tst_GraphicController::withoutItem()
{
    FakeScene scene;
    GraphicController controller(&scene, nullptr);
    QCOMPARE(controller.boundary(), QRectF(0, 0, 0, 0));
    QVERIFY(!controller.contains(QPointF(0, 0)));
    QCOMPARE(controller.getControlPointPosition(GraphicDefine::GCP_Move), QPointF());
    QVERIFY(!press(&controller, QPointF(0, 0)));
    controller.move(QPointF(5, 5));
    QCOMPARE(controller.lastPosition(), QPointF());
    QVERIFY(scene.repaints.isEmpty());
}

void tst_GraphicController::paintsHandlesAtViewSize()
{
    FakeScene scene;
    // Must equal the painter's scale in render(): the controller sizes its handles by the scene's
    // scale, and the painter then enlarges them to 6 pixels again.
    scene.setScale(2);
    BoxItem item(&scene, QRectF(10, 10, 20, 20));
    GraphicController* controller = item.controller();
    // Square at (10, 10), circle at (30, 10), diamond at (10, 30), nothing
    // for an unknown style at (30, 30).
    item.handles->controlPoint(GraphicDefine::GCP_SizeTopRight).style = GraphicDefine::GCP_Circle;
    item.handles->controlPoint(GraphicDefine::GCP_SizeBottomLeft).style = GraphicDefine::GCP_Diamond;
    item.handles->controlPoint(GraphicDefine::GCP_SizeBottomRight).style = 7;

    // Painted through the zoom, as the board paints: 6 view pixels across.
    const auto render = [&]() {
        // A new QImage holds undefined pixels, so it is filled before painting; a clear pixel
        // afterwards means that nothing was drawn there.
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(2, 2);
        controller->paint(&painter);
        return image;
    };
    const auto isClear = [](const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) == 0; };
    const QRgb white = qRgb(255, 255, 255);
    const QRgb outline = QColor(QStringLiteral("#CCCCCC")).rgb();

    QImage image = render();
    // Scene point (10, 10) is image pixel (20, 20) at scale 2; the other handle centres lie 40
    // pixels further right or down.
    QCOMPARE(image.pixel(20, 20), white); // square, filled
    QCOMPARE(image.pixel(60, 20), white); // circle, filled
    QVERIFY(isClear(image, 20, 60));      // diamond, an outline only
    QVERIFY(isClear(image, 60, 60));      // unknown style
    // These lie 6 pixels to either side of the centres at 20 and 60. A handle that grew with the
    // zoom would be 12 pixels across and reach them.
    for (int x : {14, 26, 54, 66})
        QVERIFY2(isClear(image, x, 20), qPrintable(QString::number(x)));
    // The square's outline is the light grey, one pixel within its 6.
    int grey = 0;
    for (int x = 15; x <= 25; ++x) {
        if (image.pixel(x, 20) == outline)
            ++grey;
    }
    // Row 20 runs through the middle of the square, so it crosses the outline twice, once on the
    // left and once on the right.
    QCOMPARE(grey, 2);
    bool diamondDrawn = false;
    // For the diamond one outline pixel in the row is enough, since where its slanted edges meet
    // depends on how they are rasterised.
    for (int x = 15; x <= 25; ++x)
        diamondDrawn = diamondDrawn || image.pixel(x, 60) == outline;
    QVERIFY(diamondDrawn);

    // A cached item's handles follow its paint offset.
    item.setPainterOffset(QPointF(10, 0));
    image = render();
    // The offset of 10 units is 20 pixels here: the square leaves x 20 and appears at x 40.
    QVERIFY(isClear(image, 20, 20));
    QCOMPARE(image.pixel(40, 20), white);

    // Items that are not shapes get no handles drawn.
    GraphicItem bare(&scene);
    GraphicController bareController(&scene, &bare);
    bareController.controlPoint(GraphicDefine::GCP_Move).position = QPointF(10, 10);
    QImage untouched(40, 40, QImage::Format_ARGB32);
    untouched.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&untouched);
        bareController.paint(&painter);
    }
    QVERIFY(isClear(untouched, 10, 10));
}

void tst_GraphicController::pressOutsideChangesNothing()
{
    FakeScene scene;
    BoxItem item(&scene, QRectF(10, 20, 100, 50));
    GraphicController* controller = item.controller();
    QSignalSpy pressSpy(controller, &GraphicController::controlPointPress);

    // The missed press starts nothing, so the move and the release after it are refused as well.
    // The last position stays at its initial origin, the log and the spy stay empty, and the item
    // is not repainted.
    QVERIFY(!press(controller, QPointF(300, 300)));
    QVERIFY(!drag(controller, QPointF(310, 320)));
    QVERIFY(!release(controller, QPointF(310, 320)));
    QCOMPARE(item.path().boundingRect(), QRectF(10, 20, 100, 50));
    QCOMPARE(item.boundary(), QRectF(10, 20, 100, 50));
    QCOMPARE(controller->lastPosition(), QPointF());
    QVERIFY(scene.repaints.isEmpty());
    QVERIFY(item.handles->calls.isEmpty());
    QCOMPARE(pressSpy.count(), 0);
}

void tst_GraphicController::bodyDrag_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("origin");

    QTest::newRow("zoom 1") << 1.0 << QPointF();
    QTest::newRow("zoom 2, panned") << 2.0 << QPointF(-40, 10);
    // Pan chosen so that every point of the drag is a whole view pixel.
    QTest::newRow("zoom 0.5") << 0.5 << QPointF(4, 6);
}

// Each accepted move shifts the item by the distance from the last position, then makes the new
// pointer place the last position. The loop checks geometry, hit area, handles and repaint after
// every step.
void tst_GraphicController::bodyDrag()
{
    QFETCH(double, scale);
    QFETCH(QPointF, origin);

    FakeScene scene;
    scene.setScale(scale);
    scene.setOrigin(origin);
    BoxItem item(&scene, QRectF(10, 20, 100, 50));
    GraphicController* controller = item.controller();
    // Events carry view pixels, while geometry and last position are in scene units, so each point
    // is mapped forward here and the controller has to map it back.
    const auto toView = [&](const QPointF& scenePoint) { return scene.transformToView(scenePoint); };

    const QPointF start(60, 40);
    QVERIFY(press(controller, toView(start)));
    QCOMPARE(controller->lastPosition(), start);
    // The press notes where the drag begins; nothing has moved yet, so nothing is repainted.
    QVERIFY(scene.repaints.isEmpty());

    QRectF box(10, 20, 100, 50);
    QPointF total;
    QPointF last = start;
    // The steps change direction on both axes, and the sum (12, 12) differs from each single step,
    // so a drag measured wrongly cannot end in the right place.
    for (const QPointF& step : {QPointF(4, 2), QPointF(10, -6), QPointF(-2, 16)}) {
        const QPointF next = last + step;
        // Cleared for every step, so exactly one repaint request per move can be demanded.
        scene.repaints.clear();
        QVERIFY(drag(controller, toView(next)));
        total += step;
        const QRectF moved = box.translated(step);
        QCOMPARE(item.path().boundingRect(), moved);
        QCOMPARE(item.boundary(), moved);
        QCOMPARE(controller->lastPosition(), next);
        QCOMPARE(scene.repaints.size(), 1);
        QCOMPARE(scene.repaints.first().first, AbstractGraphicScene::LayerItems);
        QCOMPARE(scene.repaints.first().second, stepRepaint(box, moved, item.pen().width()));
        // The hit band and the handles moved with the geometry.
        QVERIFY(item.hitPath().contains(moved.topLeft()));
        QCOMPARE(controller->controlPoints().value(GraphicDefine::GCP_SizeTopLeft).position, moved.topLeft());
        box = moved;
        last = next;
    }
    QCOMPARE(total, QPointF(12, 12));
    QCOMPARE(item.boundary(), QRectF(22, 32, 100, 50));

    // The release ends the drag without moving the item a second time and,
    // with no handle pressed, leaves the event to the item.
    scene.repaints.clear();
    QVERIFY(!release(controller, toView(last)));
    QCOMPARE(item.boundary(), QRectF(22, 32, 100, 50));
    QVERIFY(scene.repaints.isEmpty());
    QCOMPARE(item.painterOffset(), QPointF());
    // The release has ended the drag, so a later move is refused and the box stays.
    QVERIFY(!drag(controller, toView(last + QPointF(5, 5))));
    QCOMPARE(item.boundary(), QRectF(22, 32, 100, 50));
}

// A cached item is dragged as a picture: moves change its paint offset, and the release turns the
// whole distance into geometry and resets the offset.
void tst_GraphicController::cachedBodyDrag()
{
    FakeScene scene;
    BoxItem item(&scene, QRectF(10, 20, 100, 50));
    item.setCache(true);
    GraphicController* controller = item.controller();

    QVERIFY(press(controller, QPointF(60, 40)));
    const QRectF box(10, 20, 100, 50);
    QPointF offset;
    for (const QPointF& to : {QPointF(64, 42), QPointF(70, 50), QPointF(75, 44)}) {
        scene.repaints.clear();
        QVERIFY(drag(controller, to));
        // Only the paint offset follows the pointer; the geometry waits.
        QCOMPARE(item.painterOffset(), to - QPointF(60, 40));
        QCOMPARE(item.path().boundingRect(), box);
        QCOMPARE(item.boundary(), box);
        QCOMPARE(controller->lastPosition(), QPointF(60, 40));
        // The stroke's picture moved from where it was drawn to where it is.
        QCOMPARE(scene.repaints.size(), 1);
        // The boundary does not change during the drag, so the repaint has to be worked out from
        // the box shifted by the old offset and by the new one.
        QCOMPARE(scene.repaints.first().second,
                 stepRepaint(box.translated(offset), box.translated(item.painterOffset()), item.pen().width()));
        offset = item.painterOffset();
    }

    scene.repaints.clear();
    // Released at a point no move reported. The distance is taken from the press to here, (20, 5),
    // and not from the last offset (15, 4), so the box lands at (30, 25).
    QVERIFY(!release(controller, QPointF(80, 45)));
    // Has to return to zero: with the geometry moved, a remaining offset would draw the item
    // displaced a second time.
    QCOMPARE(item.painterOffset(), QPointF());
    const QRectF moved(30, 25, 100, 50);
    QCOMPARE(item.path().boundingRect(), moved);
    QCOMPARE(item.boundary(), moved);
    QVERIFY(item.hitPath().contains(moved.bottomRight()));
    QCOMPARE(scene.repaints.size(), 1);
    QCOMPARE(scene.repaints.first().second, stepRepaint(QRectF(10, 20, 100, 50), moved, 1));
    // The press point stays the last position: the board records the drag
    // of a cached item as a change of geometry.
    QCOMPARE(controller->lastPosition(), QPointF(60, 40));
}

void tst_GraphicController::handleDrag()
{
    FakeScene scene;
    BoxItem item(&scene, QRectF(10, 20, 100, 50));
    // Each handle event arrives in two ways, through the subclass's override and as a signal. Both
    // are counted here, for one press, two moves and one release.
    GraphicController* controller = item.controller();
    QSignalSpy pressSpy(controller, &GraphicController::controlPointPress);
    QSignalSpy moveSpy(controller, &GraphicController::controlPointMove);
    QSignalSpy releaseSpy(controller, &GraphicController::controlPointRelease);

    // The bottom-right corner lies inside the box too: the handle wins.
    QVERIFY(press(controller, QPointF(109, 69)));
    QVERIFY(drag(controller, QPointF(130, 80)));
    QVERIFY(drag(controller, QPointF(140, 90)));
    QVERIFY(release(controller, QPointF(140, 90)));
    // Key 3 is the bottom-right corner, and it is the same in every entry: once pressed, the
    // handle keeps the drag although the pointer moves well away from it.
    QCOMPARE(item.handles->calls, (QStringList{"press 3", "move 3", "move 3", "release 3"}));
    QCOMPARE(pressSpy.count(), 1);
    // The first signal argument is the handle's key.
    QCOMPARE(pressSpy.first().first().toInt(), 3);
    QCOMPARE(moveSpy.count(), 2);
    QCOMPARE(releaseSpy.count(), 1);
    QCOMPARE(releaseSpy.first().first().toInt(), 3);
    // The base resizes nothing, and the body drag never started.
    QCOMPARE(item.boundary(), QRectF(10, 20, 100, 50));
    // Unlike a body drag, a handle drag leaves the last position untouched.
    QCOMPARE(controller->lastPosition(), QPointF());

    // After the release no handle is pressed any more.
    QVERIFY(!drag(controller, QPointF(150, 95)));
    QVERIFY(!release(controller, QPointF(150, 95)));
    // Still the four entries from before: the late move and release did not reach the subclass.
    QCOMPARE(item.handles->calls.size(), 4);
}

void tst_GraphicController::moveSteps()
{
    FakeScene scene;
    BoxItem item(&scene, QRectF(10, 20, 100, 50));
    GraphicController* controller = item.controller();
    // A press and release without a move in between leaves the box where it is but sets the last
    // position to (50, 40), the point from which the first step below is measured.
    QVERIFY(press(controller, QPointF(50, 40)));
    QVERIFY(!release(controller, QPointF(50, 40)));

    // Replayed steps, as the move command and the arrow keys use them.
    controller->move(QPointF(60, 45));
    // From (50, 40) to (60, 45) is a step of (10, 5), which takes the corner from (10, 20) to (20,
    // 25).
    QCOMPARE(item.boundary(), QRectF(20, 25, 100, 50));
    QCOMPARE(controller->lastPosition(), QPointF(60, 45));
    // Measured from the previous target, not from the press, so this step is (10, 0).
    controller->move(QPointF(70, 45));
    QCOMPARE(item.boundary(), QRectF(30, 25, 100, 50));
    QCOMPARE(controller->lastPosition(), QPointF(70, 45));
    // One request per move call; the press and release before them asked for none.
    QCOMPARE(scene.repaints.size(), 2);
    QCOMPARE(scene.repaints.last().second, stepRepaint(QRectF(20, 25, 100, 50), QRectF(30, 25, 100, 50), 1));
    // move touches no press state: a following pointer move does nothing.
    QVERIFY(!drag(controller, QPointF(90, 90)));
    QCOMPARE(item.boundary(), QRectF(30, 25, 100, 50));
}

QTEST_MAIN(tst_GraphicController)
#include "tst_graphiccontroller.moc"
