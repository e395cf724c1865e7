// The board's viewport and zoom: the mapping between view pixels and board
// units in both directions, and the limits on panning and zooming.
#include "graphicscene.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using whiteboard::GraphicScene;

namespace {

// A view of 540 x 360 pixels; at zoom 1 it shows the middle half of the
// default 1080 x 720 board, view (0, 0) being board (270, 180).
struct Board
{
    // The view is declared before the scene, so it is already constructed when its address goes to
    // the scene's constructor. With sized false the view stays 0 x 0, which lets a test watch what
    // the scene does before it has any area to map.
    explicit Board(bool sized = true)
        : scene(new GraphicScene(&view))
    {
        // The size is set after the scene exists, so the scene takes its first viewport from this
        // resize. The tests create their signal spies after the Board, so this setup never enters
        // their counts.
        if (sized)
            view.setSize(QSizeF(540, 360));
    }
    QQuickItem view;
    GraphicScene* scene;
};

bool near(const QPointF& a, const QPointF& b)
{
    // The tolerance is absolute, so it also works where the expected coordinate is 0. A NaN makes
    // either comparison false, so a broken mapping cannot pass as near.
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

bool near(const QRectF& a, const QRectF& b)
{
    // Comparing both corners checks position and size together; an error in the width shows up at
    // the bottom right.
    return near(a.topLeft(), b.topLeft()) && near(a.bottomRight(), b.bottomRight());
}

// One board unit shows as `scale` view pixels: the viewport's size follows
// the view and the zoom.
void verifyInStep(const GraphicScene& scene, const QSizeF& view)
{
    // The viewport is stored as fractions of the board. At the start 0.5 * 1080 * 1 gives the
    // view's 540 pixels, and at zoom 2 the fraction must drop to 0.25 to give 540 again. A failing
    // QVERIFY returns from this helper only; the calling test is marked as failed but runs on.
    const QSizeF board(scene.sceneSize());
    QVERIFY(std::abs(scene.viewport().width() * board.width() * scene.scale() - view.width()) < 1e-6);
    QVERIFY(std::abs(scene.viewport().height() * board.height() * scene.scale() - view.height()) < 1e-6);
}

// How much of the board is on screen, in view pixels.
QSizeF visibleBoard(const GraphicScene& scene, const QSizeF& view)
{
    // At the start the board covers view (-270, -180) to (810, 540), so the intersection is the
    // full 540 x 360 view. A board wholly outside the view gives an empty intersection, whose zero
    // size fails the callers' checks.
    const QRectF board = scene.transformToView(QRectF(QPointF(0, 0), QSizeF(scene.sceneSize())));
    const QRectF visible = board & QRectF(QPointF(0, 0), view);
    return visible.size();
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test builds its own Board, so no zoom or pan carries over from one test or row
// to the next.
class TestSceneViewport : public QObject
{
    Q_OBJECT

private slots:
    void firstSizeCentresTheBoard();
    void mapping_data();
    void mapping();
    void roundTrip_data();
    void roundTrip();
    void zoomLimits_data();
    void zoomLimits();
    void zoomLimitWithoutView();
    void zoomRefusedWhole();
    void panLimits_data();
    void panLimits();
    void moveNothing();
    void setViewportDirectly();
    void resizeKeepsZoomAndViewportInStep();
    void sceneSize();
    void rotationAndRatio();
    void unsizedMapsToOrigin();
};

void TestSceneViewport::firstSizeCentresTheBoard()
{
    // With either side of the view at zero, the viewport stays empty. Once both are set, its width
    // is 540 / 1080 = 0.5 and its left edge (1 - 0.5) / 2 = 0.25. This first placement is not
    // announced through viewportChanged.
    Board board(false);
    QSignalSpy viewportChanged(board.scene, &GraphicScene::viewportChanged);
    QCOMPARE(board.scene->viewport(), QRectF(0, 0, 0, 0));
    board.view.setWidth(540);
    QCOMPARE(board.scene->viewport(), QRectF(0, 0, 0, 0));
    board.view.setHeight(360);
    QCOMPARE(board.scene->viewport(), QRectF(0.25, 0.25, 0.5, 0.5));
    QCOMPARE(viewportChanged.count(), 0);
    // The same rectangle in board units: 0.25 * 1080 = 270 and 0.25 * 720 = 180.
    QCOMPARE(board.scene->currentViewportGeometry(), QRectF(270, 180, 540, 360));
}

void TestSceneViewport::mapping_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<QPointF>("viewPoint");
    QTest::addColumn<QPointF>("scenePoint");
    QTest::addColumn<QRectF>("viewport");

    // Each expected board point is the viewport's corner in board units plus the view point
    // divided by the scale.
    const QRectF initial(0.25, 0.25, 0.5, 0.5);
    QTest::newRow("origin") << 1.0 << QPointF() << QPointF(0, 0) << QPointF(270, 180) << initial;
    QTest::newRow("far corner") << 1.0 << QPointF() << QPointF(540, 360) << QPointF(810, 540) << initial;
    QTest::newRow("middle") << 1.0 << QPointF() << QPointF(270, 180) << QPointF(540, 360) << initial;
    // Zooming about the view's top-left keeps the board point there.
    QTest::newRow("zoom 2 about the origin")
        << 2.0 << QPointF(0, 0) << QPointF(0, 0) << QPointF(270, 180) << QRectF(0.25, 0.25, 0.25, 0.25);
    // The corner stays at board (270, 180), and the far view corner adds (540 / 2, 360 / 2),
    // giving (540, 360).
    QTest::newRow("zoom 2, far corner")
        << 2.0 << QPointF(0, 0) << QPointF(540, 360) << QPointF(540, 360) << QRectF(0.25, 0.25, 0.25, 0.25);
    // Board (540, 360) has to stay under the view's middle, so the left edge moves to 540 - 270 /
    // 2 = 405 board units, which is 0.375 of 1080.
    QTest::newRow("zoom 2 about the middle")
        << 2.0 << QPointF(270, 180) << QPointF(270, 180) << QPointF(540, 360) << QRectF(0.375, 0.375, 0.25, 0.25);
    // Here the left edge becomes 540 - 270 / 0.5 = 0 and the visible width 540 / 0.5 = 1080, so
    // the viewport is exactly the whole board.
    QTest::newRow("zoom 0.5 about the middle")
        << 0.5 << QPointF(270, 180) << QPointF(270, 180) << QPointF(540, 360) << QRectF(0, 0, 1, 1);
}

void TestSceneViewport::mapping()
{
    QFETCH(double, scale);
    QFETCH(QPointF, center);
    QFETCH(QPointF, viewPoint);
    QFETCH(QPointF, scenePoint);
    QFETCH(QRectF, viewport);

    Board board;
    board.scene->setScale(scale, center);
    QCOMPARE(board.scene->scale(), scale);
    QVERIFY(near(board.scene->viewport(), viewport));
    QVERIFY(near(board.scene->transformToScene(viewPoint), scenePoint));
    QVERIFY(near(board.scene->transformToView(scenePoint), viewPoint));
    // A rectangle must map to the one spanned by its mapped corners, so the point and rectangle
    // overloads cannot drift apart.
    QVERIFY(near(board.scene->transformToScene(QRectF(QPointF(0, 0), viewPoint)),
                 QRectF(board.scene->transformToScene(QPointF(0, 0)), scenePoint)));
    verifyInStep(*board.scene, QSizeF(540, 360));
    // These transforms carry the zoom alone, without the viewport's offset. At zoom 1 both are the
    // identity although view (0, 0) is board (270, 180), so they convert lengths but not
    // positions.
    QCOMPARE(board.scene->viewFromScene(), QTransform::fromScale(scale, scale));
    QCOMPARE(board.scene->sceneFromView(), QTransform::fromScale(1 / scale, 1 / scale));
}

void TestSceneViewport::roundTrip_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<QPointF>("pan");

    QTest::newRow("initial") << 1.0 << QPointF() << QPointF();
    QTest::newRow("zoom in off-centre") << 1.5 << QPointF(100, 50) << QPointF();
    QTest::newRow("zoom out") << 0.4 << QPointF(500, 300) << QPointF();
    QTest::newRow("panned") << 1.0 << QPointF() << QPointF(54, -20);
    // After zooming, the board's corner lies at view (10 - 280 * 3, 10 - 190 * 3) = (-830, -560).
    // The pan brings it to (70, 140), so the viewport starts at negative fractions while 470 x 220
    // pixels of board stay visible.
    QTest::newRow("zoomed and panned past the edge") << 3.0 << QPointF(10, 10) << QPointF(-900, -700);
}

void TestSceneViewport::roundTrip()
{
    QFETCH(double, scale);
    QFETCH(QPointF, center);
    QFETCH(QPointF, pan);

    Board board;
    board.scene->setScale(scale, center);
    // The pan follows the zoom because its distance is in view pixels, whose worth in board units
    // depends on the scale.
    board.scene->move(pan);
    QCOMPARE(board.scene->scale(), scale);
    verifyInStep(*board.scene, QSizeF(540, 360));
    // The last point lies outside the view: mapping is not clamped to the visible area.
    for (const QPointF& view : {QPointF(0, 0), QPointF(123.5, 77.25), QPointF(540, 360), QPointF(-40, 400)}) {
        const QPointF onBoard = board.scene->transformToScene(view);
        QVERIFY2(near(board.scene->transformToView(onBoard), view), qPrintable(QString::number(view.x())));
        // One view pixel is 1 / scale board units.
        const QPointF step = board.scene->transformToScene(view + QPointF(1, 1)) - onBoard;
        QVERIFY(near(step, QPointF(1 / scale, 1 / scale)));
    }
    const QRectF rect(10, 20, 300, 200);
    QVERIFY(near(board.scene->transformToView(board.scene->transformToScene(rect)), rect));
}

void TestSceneViewport::zoomLimits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("accepted");

    // The lower limit is exclusive, so 0.01 itself is refused.
    QTest::newRow("limit") << 0.01 << false;
    QTest::newRow("zero") << 0.0 << false;
    QTest::newRow("negative") << -2.0 << false;
    // A NaN compares false with every number, so a check of the form value <= limit would let it
    // through.
    QTest::newRow("not a number") << std::nan("") << false;
    QTest::newRow("infinite") << HUGE_VAL << false;
    // Above the limit but the whole board would be a few pixels wide.
    QTest::newRow("board 12 pixels wide") << 0.011 << false;
    QTest::newRow("board 54 pixels wide") << 0.05 << false;
    // At 0.2 the board is 216 x 144 pixels, above 100 in both directions; at 0.05 it is only 54 x
    // 36.
    QTest::newRow("board 216 pixels wide") << 0.2 << true;
    QTest::newRow("no upper limit") << 50.0 << true;
}

void TestSceneViewport::zoomLimits()
{
    QFETCH(double, value);
    QFETCH(bool, accepted);

    Board board;
    QSignalSpy scaleChanged(board.scene, &GraphicScene::scaleChanged);
    QSignalSpy viewportChanged(board.scene, &GraphicScene::viewportChanged);
    const QRectF before = board.scene->viewport();
    // An accepted zoom emits each signal once and keeps the board point under the given centre. A
    // refused one must leave scale, viewport and both signal counts untouched.
    board.scene->setScale(value, QPointF(270, 180));
    if (accepted) {
        QCOMPARE(board.scene->scale(), value);
        QCOMPARE(scaleChanged.count(), 1);
        QCOMPARE(viewportChanged.count(), 1);
        QVERIFY(near(board.scene->transformToScene(QPointF(270, 180)), QPointF(540, 360)));
    } else {
        QCOMPARE(board.scene->scale(), 1.0);
        QCOMPARE(board.scene->viewport(), before);
        QCOMPARE(scaleChanged.count(), 0);
        QCOMPARE(viewportChanged.count(), 0);
    }
    verifyInStep(*board.scene, QSizeF(540, 360));
}

void TestSceneViewport::zoomLimitWithoutView()
{
    // Without a view size there are no visible pixels to count, so only the fixed lower limit
    // applies: 0.011 is accepted here although a sized view refuses it. The last step sets the
    // scale through the property system instead of the setter.
    Board board(false);
    board.scene->setScale(0.01);
    QCOMPARE(board.scene->scale(), 1.0);
    board.scene->setScale(0.011);
    QCOMPARE(board.scene->scale(), 0.011);
    board.scene->setProperty("scale", 0.5);
    QCOMPARE(board.scene->scale(), 0.5);
}

void TestSceneViewport::zoomRefusedWhole()
{
    Board board;
    // Only the board's last 100 pixels remain, at the view's left.
    board.scene->move(710, 0);
    QVERIFY(near(board.scene->transformToView(QPointF(1080, 0)), QPointF(100, -180)));
    const QRectF panned = board.scene->viewport();

    // Zooming out about the view's top-left would leave 50 pixels.
    board.scene->setScale(0.5, QPointF(0, 0));
    QCOMPARE(board.scene->scale(), 1.0);
    QCOMPARE(board.scene->viewport(), panned);
    verifyInStep(*board.scene, QSizeF(540, 360));

    // About the view's right edge the same zoom keeps the board in view.
    board.scene->setScale(0.5, QPointF(540, 180));
    QCOMPARE(board.scene->scale(), 0.5);
    verifyInStep(*board.scene, QSizeF(540, 360));
}

void TestSceneViewport::panLimits_data()
{
    QTest::addColumn<QPointF>("distance");
    QTest::addColumn<bool>("accepted");

    // The directions name where the viewport goes, so the board slides the other way. Moving right
    // by 710 takes the board's right edge from 810 to 100; moving down by 440 takes its bottom
    // edge from 540 to 100. Exactly 100 visible pixels are still allowed.
    QTest::newRow("right, 100 pixels left") << QPointF(710, 0) << true;
    QTest::newRow("right, 99 pixels left") << QPointF(711, 0) << false;
    QTest::newRow("left, 100 pixels left") << QPointF(-710, 0) << true;
    QTest::newRow("left, 99 pixels left") << QPointF(-711, 0) << false;
    QTest::newRow("down, 100 pixels left") << QPointF(0, 440) << true;
    QTest::newRow("down, 99 pixels left") << QPointF(0, 441) << false;
    QTest::newRow("up, 100 pixels left") << QPointF(0, -440) << true;
    QTest::newRow("up, 99 pixels left") << QPointF(0, -441) << false;
    QTest::newRow("within the board") << QPointF(54, 0) << true;
}

void TestSceneViewport::panLimits()
{
    QFETCH(QPointF, distance);
    QFETCH(bool, accepted);

    Board board;
    QSignalSpy viewportChanged(board.scene, &GraphicScene::viewportChanged);
    const QRectF before = board.scene->viewport();
    board.scene->move(distance);
    // A pan that goes too far is dropped, not shortened to the limit: 711 leaves the viewport
    // where it was instead of moving it by 710.
    if (!accepted) {
        QCOMPARE(board.scene->viewport(), before);
        QCOMPARE(viewportChanged.count(), 0);
        return;
    }
    QCOMPARE(viewportChanged.count(), 1);
    // A pixel distance becomes a board fraction through its share of the view: 54 / 540 * 0.5 =
    // 0.05.
    const QPointF expected = before.topLeft() + QPointF(distance.x() / 540 * 0.5, distance.y() / 360 * 0.5);
    QVERIFY(near(board.scene->viewport().topLeft(), expected));
    QCOMPARE(board.scene->viewport().size(), before.size());
    const QSizeF visible = visibleBoard(*board.scene, QSizeF(540, 360));
    // The limit rows leave exactly 100 pixels, so the bound sits slightly lower to absorb
    // rounding.
    QVERIFY(visible.width() > 99.999 && visible.height() > 99.999);
}

void TestSceneViewport::moveNothing()
{
    Board board;
    QSignalSpy viewportChanged(board.scene, &GraphicScene::viewportChanged);
    // A zero distance changes nothing and must stay silent, and neither moveTo overload shifts the
    // viewport here. The real move afterwards starts from 0.25 and ends at 0.3, which shows that
    // the calls before it left no offset behind.
    board.scene->move(0, 0);
    board.scene->moveTo(300, 300);
    board.scene->moveTo(QPointF(-10, 5));
    QCOMPARE(board.scene->viewport(), QRectF(0.25, 0.25, 0.5, 0.5));
    QCOMPARE(viewportChanged.count(), 0);
    board.scene->move(54, 0);
    QVERIFY(near(board.scene->viewport(), QRectF(0.3, 0.25, 0.5, 0.5)));
}

void TestSceneViewport::setViewportDirectly()
{
    Board board;
    QSignalSpy viewportChanged(board.scene, &GraphicScene::viewportChanged);
    // Setting the viewport it already has emits nothing. The next call moves it to the board's
    // corner, so the refused values below are measured against a state other than the initial one.
    board.scene->setViewport(QRectF(0.25, 0.25, 0.5, 0.5));
    QCOMPARE(viewportChanged.count(), 0);
    board.scene->setViewport(QRectF(0, 0, 0.5, 0.5));
    QCOMPARE(board.scene->viewport(), QRectF(0, 0, 0.5, 0.5));
    // A NaN coordinate is refused, and so is a left edge of 1.2, which lies beyond the board's
    // right edge at 1 and would show none of it.
    board.scene->setViewport(QRectF(std::nan(""), 0, 0.5, 0.5));
    board.scene->setViewport(QRectF(1.2, 0, 0.5, 0.5));
    // Sizes inside the board that would map every view point onto one
    // board point are refused as well.
    for (const QRectF& degenerate : {QRectF(0.2, 0.2, 0, 0.5), QRectF(0.2, 0.2, 0.5, 0), QRectF(0.6, 0.6, -0.3, 0.2),
                                     QRectF(0.2, 0.2, 1e-300, 1e-300)})
        board.scene->setViewport(degenerate);
    QCOMPARE(board.scene->viewport(), QRectF(0, 0, 0.5, 0.5));
    // The single signal belongs to the one accepted change; the refused rectangles add none.
    QCOMPARE(viewportChanged.count(), 1);
    QCOMPARE(board.scene->property("viewport").toRectF(), QRectF(0, 0, 0.5, 0.5));
}

void TestSceneViewport::resizeKeepsZoomAndViewportInStep()
{
    Board board;
    board.scene->move(710, 0);
    // Narrowing the view would push the board out of sight about its
    // centre; it is kept just in view instead.
    board.view.setWidth(300);
    verifyInStep(*board.scene, QSizeF(300, 360));
    QVERIFY(near(board.scene->transformToView(QPointF(1080, 0)), QPointF(100, -180)));
    QCOMPARE(board.scene->scale(), 1.0);

    board.view.setSize(QSizeF(800, 600));
    verifyInStep(*board.scene, QSizeF(800, 600));
    const QSizeF visible = visibleBoard(*board.scene, QSizeF(800, 600));
    QVERIFY(visible.width() >= 99.999 && visible.height() >= 99.999);

    // This view is smaller than 100 pixels both ways, so the visible minimum cannot be met and
    // only the match of zoom and viewport is checked.
    board.view.setSize(QSizeF(60, 50));
    verifyInStep(*board.scene, QSizeF(60, 50));
}

void TestSceneViewport::sceneSize()
{
    Board board;
    QSignalSpy sizeChanged(board.scene, &GraphicScene::sceneSizeChanged);
    // The expected message must be registered before the call that prints it; the test fails if it
    // never arrives.
    QTest::ignoreMessage(QtDebugMsg, "scene size cant be 0, please check.");
    board.scene->setSceneSize(QSize(0, 0));
    QCOMPARE(board.scene->sceneSize(), QSize(1080, 720));
    board.scene->setSceneSize(QSize(1080, 720));
    QCOMPARE(sizeChanged.count(), 0);

    // The zoom is kept, so on a board twice as wide the viewport's width drops to 540 / 2160 =
    // 0.25.
    board.scene->setSceneSize(QSize(2160, 1440));
    QCOMPARE(sizeChanged.count(), 1);
    verifyInStep(*board.scene, QSizeF(540, 360));
    QVERIFY(near(board.scene->transformToView(board.scene->transformToScene(QPointF(33, 44))), QPointF(33, 44)));

    // A size with just one side zero is accepted and stored. Mapping to the view then answers with
    // the origin and an empty rectangle.
    board.scene->setSceneSize(QSize(0, 500));
    QCOMPARE(board.scene->sceneSize(), QSize(0, 500));
    QCOMPARE(board.scene->transformToView(QPointF(100, 100)), QPointF(0, 0));
    QCOMPARE(board.scene->transformToView(QRectF(1, 2, 3, 4)), QRectF(0, 0, 0, 0));
}

void TestSceneViewport::rotationAndRatio()
{
    Board board;
    QSignalSpy rotationChanged(board.scene, &GraphicScene::rotationChanged);
    QSignalSpy ratioChanged(board.scene, &GraphicScene::devicePixelRatioChanged);
    // Repeating a value emits nothing, so two equal calls count as one change.
    board.scene->setRotation(30);
    board.scene->setRotation(30);
    QCOMPARE(rotationChanged.count(), 1);
    // Rotation is the painter's business; input maps as before.
    QVERIFY(near(board.scene->transformToScene(QPointF(0, 0)), QPointF(270, 180)));

    board.scene->setDevicePixelRatio(2);
    board.scene->setDevicePixelRatio(2);
    // A ratio of zero is refused: the value stays 2 and no signal is added.
    board.scene->setDevicePixelRatio(0);
    QCOMPARE(board.scene->devicePixelRatio(), 2.0);
    QCOMPARE(ratioChanged.count(), 1);
}

void TestSceneViewport::unsizedMapsToOrigin()
{
    Board board(false);
    // An unsized view has no scale to board units, so each transformToScene overload answers with
    // zeros instead of dividing by zero.
    QCOMPARE(board.scene->transformToScene(QPointF(10, 20)), QPointF(0, 0));
    QCOMPARE(board.scene->transformToScene(QPointF(10, 20), 2.0), QPointF(0, 0));
    QCOMPARE(board.scene->transformToScene(QRectF(1, 2, 3, 4)), QRectF(0, 0, 0, 0));
    // The viewport is not placed yet: nothing is in view.
    QCOMPARE(board.scene->transformToView(QPointF(10, 20)), QPointF(0, 0));
    // Panning and updating before the first size must not place the viewport, otherwise it would
    // no longer be empty when the real size arrives.
    board.scene->move(10, 10);
    board.scene->updateViewport(QPointF(5, 5));
    QCOMPARE(board.scene->viewport(), QRectF(0, 0, 0, 0));

    board.view.setSize(QSizeF(540, 360));
    // Losing the width after a valid size leads back to the same zero answer.
    board.view.setWidth(0);
    QCOMPARE(board.scene->transformToScene(QPointF(10, 20)), QPointF(0, 0));
}

// The test class is declared in a .cpp file, so the output of moc has to be included here, after
// the class.
QTEST_MAIN(TestSceneViewport)
#include "tst_sceneviewport.moc"
