// The render worker: when frames are composed, what a frame and the two
// thumbnails show, and that the board stops promptly in the middle of one.
#include "areascaler.h"
#include "graphicellipseitem.h"
#include "graphiclineitem.h"
#include "graphicscene.h"
#include "scenerender.h"
#include "testshape.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QQuickItem>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <utility>

using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;
using whiteboard::SceneRender;

namespace {

// A board exactly as large as its view: view pixels are board units.
struct SmallBoard
{
    // The view and the scene get the same size, so a test can use one set of coordinates for
    // items, dirty areas and frame pixels.
    SmallBoard()
        : scene(new GraphicScene(&view))
    {
        view.setSize(QSizeF(108, 72));
        scene->setSceneSize(QSize(108, 72));
        scene->setBackgroundColor(Qt::white);
    }
    // The timestamp sets the stacking: an item with a higher one is painted over those with lower
    // ones. Callers pass distinct values where items overlap.
    GraphicItemPtr add(const QRectF& box, qint64 timestamp, const QColor& fill)
    {
        return scene->addItem(GraphicScene::LayerItems, new TestShape(scene, box, timestamp, fill));
    }
    // Declared before the scene because the constructor hands its address to the scene; members
    // are initialised in this order.
    QQuickItem view;
    GraphicScene* scene;
};

// A worker of its own on the test's thread, so frames are composed
// synchronously by the calls the test makes.
struct DirectRender
{
    // The two flags leave out one half of the setup, for the rows that expect no frame before the
    // worker is initialised or before it knows its size.
    explicit DirectRender(bool initialise = true, bool sized = true)
        : render(board.scene)
    {
        if (initialise)
            render.onInitScene();
        if (sized)
            render.updateRenderSize(QSize(108, 72), 1.0);
    }
    // Has to stay ahead of render, which is built from board.scene. Destruction runs the other way
    // round, so the worker goes while its scene still exists.
    SmallBoard board;
    SceneRender render;
};

// The view's current picture, as its paint would draw it.
QImage viewPicture(GraphicScene* scene, const QSize& size)
{
    // A new QImage has undefined contents, so it is cleared first. Whatever the scene does not
    // paint then reads as alpha 0.
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    scene->render(&painter);
    return picture;
}

QRgb viewPixel(GraphicScene* scene, const QSize& size, const QPoint& at)
{
    return viewPicture(scene, size).pixel(at);
}

// Counts the calls and then paints as its base does, so the picture stays the same. The counter is
// atomic, so it can be read while another thread paints.
class CountingShape final : public TestShape
{
public:
    using TestShape::TestShape;
    void paint(QPainter* painter, const QRectF& rect) override
    {
        ++paints;
        TestShape::paint(painter, rect);
    }
    std::atomic<int> paints{0};
};

// Raises the worker's quit flag from inside its own painting.
class QuittingShape final : public TestShape
{
public:
    // The timestamp of 2 places it before the counting shape with 3 in the quit test, so that the
    // flag is up by the time that shape's turn comes.
    QuittingShape(GraphicScene* scene, SceneRender* render)
        : TestShape(scene, QRectF(10, 10, 10, 10), 2)
        , m_render(render)
    {
    }
    void paint(QPainter*, const QRectF&) override { m_render->requestQuit(); }

private:
    // Not owned; it must still be alive whenever the shape is painted.
    SceneRender* m_render;
};

} // namespace

class TestSceneRender : public QObject
{
    Q_OBJECT

private slots:
    void throttledWithTrailingFrame();
    void dirtyAreasDecide_data();
    void dirtyAreasDecide();
    void repeatedItemsPaintedOnce_data();
    void repeatedItemsPaintedOnce();
    void quitFlagAbandonsTheFrame();
    void framePixelsAndThumbnails();
    void thumbnailsFollowCommittedItems();
    void smallThumbnailKeepsThinStrokes();
    void veilBeyondTheBoard();
    void handlesOfSelectionOrFocus();
    void burstOfDirtyMarks();
    void sizeAfterReadyGivesAFrame();
    void resizeKeepsTheOldFrame();
    void destroyDuringBusyFrame();
};

void TestSceneRender::throttledWithTrailingFrame()
{
    DirectRender direct;
    // The throttle reads this clock; the trailing frame still comes from a
    // real timer, which finds the window closed only once the test says so.
    qint64 now = 1000;
    // The lambda holds now by reference, so each change to the variable below moves the worker's
    // time at once.
    direct.render.setClock([&now] { return now; });
    QSignalSpy finished(&direct.render, &SceneRender::finished);

    direct.render.makeDirty(QRectF(0, 0, 10, 10));
    direct.render.paint();
    // The first request after a quiet time is composed inside paint() itself, with no wait. It
    // opens the window at 1000.
    QCOMPARE(finished.count(), 1);

    // Two requests 10 ms apart inside the window: no frame for either...
    now += 10;
    direct.render.makeDirty(QRectF(0, 0, 10, 10));
    direct.render.paint();
    now += 10;
    // A region on one layer is used this time, so both ways of marking an area go through the
    // throttle.
    direct.render.makeDirtyRegion(QRegion(5, 5, 10, 10), GraphicScene::LayerItems);
    direct.render.paint();
    // ...nor for a timer that runs before the window closes.
    now = 1000 + SceneRender::FrameInterval - 1;
    direct.render.paint();
    QCOMPARE(finished.count(), 1);

    // Once it has closed, the timer gives one trailing frame with both areas.
    now = 1000 + SceneRender::FrameInterval;
    // Waiting runs the event loop, which the worker's timer needs in order to fire.
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 2);
    // Far beyond the window, but with nothing marked since the trailing frame. Time alone must not
    // cause a frame: paint() also needs a dirty area.
    now += 10 * SceneRender::FrameInterval;
    direct.render.paint();
    QCOMPARE(finished.count(), 2);
}

// The kind picks the function that marks the area, the layer is a plain number cast to SceneLayer
// later, and the last column tells whether paint() should give a frame.
void TestSceneRender::dirtyAreasDecide_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<int>("layer");
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<bool>("sized");
    QTest::addColumn<bool>("frame");

    // The numbers are written out again in dirtyAreasDecide(), where 0 is a rectangle, 1 a path
    // and anything else a region. Keep the order in step with it.
    enum { Rect, Path, Region };
    QTest::newRow("rectangle") << int(Rect) << QRectF(1, 1, 5, 5) << 1 << true << true << true;
    QTest::newRow("rectangle without width") << int(Rect) << QRectF(1, 1, 0, 5) << 1 << true << true << false;
    QTest::newRow("all layers") << int(Rect) << QRectF(1, 1, 5, 5) << 4 << true << true << true;
    // 7 names no layer, in contrast to 4 in the row above, which stands for all of them. The mark
    // is ignored although its area is fine.
    QTest::newRow("no such layer") << int(Rect) << QRectF(1, 1, 5, 5) << 7 << true << true << false;
    QTest::newRow("diagonal stroke") << int(Path) << QRectF(1, 1, 5, 5) << 2 << true << true << true;
    // The path's bounds are 5 wide and 0 high, so they count as empty, just like the rectangle
    // without width. The diagonal stroke has bounds of 5 x 5 and passes.
    QTest::newRow("horizontal stroke") << int(Path) << QRectF(1, 1, 5, 0) << 2 << true << true << false;
    QTest::newRow("vertical stroke") << int(Path) << QRectF(1, 1, 0, 5) << 3 << true << true << false;
    QTest::newRow("region") << int(Region) << QRectF(1, 1, 5, 5) << 0 << true << true << true;
    QTest::newRow("empty region") << int(Region) << QRectF() << 0 << true << true << false;
    // These two rows repeat the plain rectangle with one half of the setup missing, so the missing
    // half alone explains the absent frame.
    QTest::newRow("before initialisation") << int(Rect) << QRectF(1, 1, 5, 5) << 1 << false << true << false;
    QTest::newRow("before a render size") << int(Rect) << QRectF(1, 1, 5, 5) << 1 << true << false << false;
}

void TestSceneRender::dirtyAreasDecide()
{
    QFETCH(int, kind);
    QFETCH(QRectF, area);
    QFETCH(int, layer);
    QFETCH(bool, initialised);
    QFETCH(bool, sized);
    QFETCH(bool, frame);

    DirectRender direct(initialised, sized);
    QSignalSpy finished(&direct.render, &SceneRender::finished);
    const auto target = GraphicScene::SceneLayer(layer);
    if (kind == 0) {
        direct.render.makeDirty(area, target);
    } else if (kind == 1) {
        // For a QRectF the bottom right is the true corner, so (1, 1, 5, 5) gives a line from (1,
        // 1) to (6, 6), and a side of 0 gives a straight horizontal or vertical one.
        QPainterPath stroke(area.topLeft());
        stroke.lineTo(area.bottomRight());
        direct.render.makeDirtyPath(stroke, target);
    } else {
        direct.render.makeDirtyRegion(QRegion(area.toRect()), target);
    }
    // Each row has a fresh worker and a single call, so the throttle cannot be what holds a frame
    // back.
    direct.render.paint();
    QCOMPARE(finished.count(), frame ? 1 : 0);
}

// An item that stands on two layers is skipped when it directly follows itself. With another item
// in between it is painted twice in the view, which with the thumbnail makes 3. The small
// thumbnail is shrunk from the large one and adds no painting.
void TestSceneRender::repeatedItemsPaintedOnce_data()
{
    QTest::addColumn<bool>("otherBetween");
    QTest::addColumn<int>("paints");

    // Once in the view, once in the thumbnail.
    QTest::newRow("twice in a row") << false << 2;
    QTest::newRow("another item between") << true << 3;
}

void TestSceneRender::repeatedItemsPaintedOnce()
{
    QFETCH(bool, otherBetween);
    QFETCH(int, paints);

    DirectRender direct;
    GraphicScene* scene = direct.board.scene;
    auto* shape = new CountingShape(scene, QRectF(10, 10, 10, 10), 5);
    const GraphicItemPtr item = scene->addItem(GraphicScene::LayerItems, shape);
    // Layer 1 ends with the item, layer 2 begins with it unless an older
    // item comes first.
    scene->addItem(GraphicScene::LayerEditing, item);
    // Timestamp 1 is lower than the item's 5, so this shape comes first on the editing layer and
    // separates the two appearances.
    if (otherBetween)
        scene->addItem(GraphicScene::LayerEditing, new TestShape(scene, QRectF(30, 30, 5, 5), 1));
    // Composes directly, without a dirty mark or the throttle, so exactly one frame is counted.
    QVERIFY(direct.render.composeFrame());
    QCOMPARE(shape->paints.load(), paints);
}

void TestSceneRender::quitFlagAbandonsTheFrame()
{
    DirectRender direct;
    GraphicScene* scene = direct.board.scene;
    auto* after = new CountingShape(scene, QRectF(30, 30, 10, 10), 3);
    // Adding it first is not what puts it ahead; its lower timestamp does.
    scene->addItem(GraphicScene::LayerItems, new QuittingShape(scene, &direct.render));
    scene->addItem(GraphicScene::LayerItems, after);
    QSignalSpy finished(&direct.render, &SceneRender::finished);
    QSignalSpy thumbnail(&direct.render, &SceneRender::thumbnailFinished);
    QSignalSpy smallThumbnail(&direct.render, &SceneRender::smallThumbnailFinished);

    direct.render.makeDirty(QRectF(0, 0, 10, 10));
    direct.render.paint();
    QCOMPARE(after->paints.load(), 0);
    // An abandoned frame must announce nothing at all, or the scene would be handed a half-painted
    // picture.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(thumbnail.count(), 0);
    QCOMPARE(smallThumbnail.count(), 0);
    // The flag stays raised after the abandoned frame, so even a direct call reports failure.
    QVERIFY(!direct.render.composeFrame());
}

void TestSceneRender::framePixelsAndThumbnails()
{
    SmallBoard board;
    GraphicScene* scene = board.scene;
    board.add(QRectF(10, 10, 20, 20), 1, Qt::red);
    board.add(QRectF(20, 20, 20, 20), 2, Qt::blue);
    QList<QThread*> signalThreads;
    QList<QImage*> thumbnails;
    // Runs in the thread that emits, because both connections are direct. With a queued one the
    // recorded thread would be the test's own whatever the scene did.
    const auto record = [&](QImage* image) {
        signalThreads << QThread::currentThread();
        thumbnails << image;
    };
    connect(scene, &GraphicScene::thumbnailChanged, this, record, Qt::DirectConnection);
    connect(scene, &GraphicScene::smallThumbnailChanged, this, record, Qt::DirectConnection);
    // Created before init(), so the first frame cannot slip by unnoticed.
    QSignalSpy frames(scene, &GraphicScene::afterSynchronizing);
    scene->init();
    QVERIFY(frames.wait(5000));

    const QImage frame = viewPicture(scene, QSize(108, 72));
    QCOMPARE(frame.pixel(15, 15), qRgb(255, 0, 0));
    QCOMPARE(frame.pixel(35, 35), qRgb(0, 0, 255));
    QCOMPARE(frame.pixel(25, 25), qRgb(0, 0, 255)); // the newer on top
    QCOMPARE(frame.pixel(5, 5), qRgb(255, 255, 255));
    QCOMPARE(frame.pixel(100, 60), qRgb(255, 255, 255));

    // Both thumbnails come before the frame, on the GUI thread, as the
    // scene's own images.
    QCOMPARE(thumbnails.size(), 2);
    // Compares addresses, not contents: the signal must pass the very image that thumbnailImage()
    // returns, the large one first.
    QCOMPARE(thumbnails[0], scene->thumbnailImage(false));
    QCOMPARE(thumbnails[1], scene->thumbnailImage(true));
    QCOMPARE(signalThreads, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));

    // The whole board fills each thumbnail, without the background.
    const QImage full = *scene->thumbnailImage();
    // 1080 / 108 and 720 / 72 are both 10, so pixel (150, 150) shows board (15, 15), and (250,
    // 250) shows the overlap at (25, 25), where blue is on top.
    QCOMPARE(full.size(), QSize(1080, 720));
    QCOMPARE(full.pixel(150, 150), qRgb(255, 0, 0));
    QCOMPARE(full.pixel(250, 250), qRgb(0, 0, 255));
    QCOMPARE(qAlpha(full.pixel(600, 600)), 0);
    const QImage small = *scene->thumbnailImage(true);
    // The small one is stretched unevenly: a pixel covers 108 / 120 = 0.9 by 72 / 90 = 0.8 board
    // units.
    QCOMPARE(small.size(), QSize(120, 90));
    QCOMPARE(small.pixel(15, 17), qRgb(255, 0, 0)); // board (13.5, 13.6)
    QCOMPARE(small.pixel(35, 40), qRgb(0, 0, 255)); // board (31.5, 32)
    QCOMPARE(qAlpha(small.pixel(100, 80)), 0);
}

void TestSceneRender::thumbnailsFollowCommittedItems()
{
    DirectRender direct;
    QSignalSpy finished(&direct.render, &SceneRender::finished);
    QSignalSpy thumbnails(&direct.render, &SceneRender::thumbnailFinished);
    QSignalSpy smallThumbnails(&direct.render, &SceneRender::smallThumbnailFinished);
    // The thumbnail counts are running totals. Marks and editing changes leave them alone, while
    // items, background and all layers each add one.
    const struct
    {
        GraphicScene::SceneLayer layer;
        int thumbnails;
    } steps[] = {
        {GraphicScene::LayerMarks, 1}, // the first frame makes them
        {GraphicScene::LayerMarks, 1},
        {GraphicScene::LayerEditing, 1},
        {GraphicScene::LayerItems, 2},
        {GraphicScene::LayerBackground, 3},
        {GraphicScene::LayerAll, 4},
    };
    int frames = 0;
    for (const auto& step : steps) {
        direct.render.makeDirty(QRectF(0, 0, 10, 10), step.layer);
        direct.render.paint();
        ++frames;
        // Frames after the first usually fall inside the throttle's window and come later from its
        // timer, so the test has to wait. Marking the next layer before that would merge two steps
        // into one frame.
        QTRY_COMPARE(finished.count(), frames);
        QCOMPARE(thumbnails.count(), step.thumbnails);
        QCOMPARE(smallThumbnails.count(), step.thumbnails);
    }
    // A forced frame always makes them.
    QVERIFY(direct.render.composeFrame());
    QCOMPARE(thumbnails.count(), 5);
}

// A line and an ellipse of a pen 1 wide on the 1080 x 720 board: the
// 120 x 90 thumbnail is the large one shrunk keeping strokes, so all along
// both each shown pixel is about as opaque as the board's own pixels of the
// stroke (an average of the large one keeps a tenth of that).
void TestSceneRender::smallThumbnailKeepsThinStrokes()
{
    QQuickItem view;
    auto* scene = new GraphicScene(&view);
    // The view is half the board in each direction, but the thumbnails show the whole board
    // regardless of the view.
    view.setSize(QSizeF(540, 360));
    QPainterPath line(QPointF(100, 600));
    line.lineTo(1000, 640);
    QPainterPath ellipse;
    ellipse.addEllipse(QPointF(760, 300), 150, 150);
    // The casts give both entries the common base type; without them the braced list would mix two
    // pointer types and not compile.
    for (auto* item : {static_cast<whiteboard::AbstractGraphicShapeItem*>(new whiteboard::GraphicLineItem(scene)),
                       static_cast<whiteboard::AbstractGraphicShapeItem*>(new whiteboard::GraphicEllipseItem(scene))}) {
        const QPainterPath& geometry = item->type() == whiteboard::GraphicItem::Line ? line : ellipse;
        item->setPen(QPen(Qt::black, 1));
        item->setPath(geometry);
        item->setHitPath(geometry);
        item->setBoundary(geometry.boundingRect());
        scene->addItem(GraphicScene::LayerItems, item);
    }
    SceneRender render(scene);
    QImage large;
    QImage small;
    // The worker lives on this thread, so the handlers run during composeFrame() and both images
    // are set when it returns.
    connect(&render, &SceneRender::thumbnailFinished, this, [&](const QImage& image) { large = image; });
    connect(&render, &SceneRender::smallThumbnailFinished, this, [&](const QImage& image) { small = image; });
    render.onInitScene();
    render.updateRenderSize(QSize(540, 360), 1.0);
    QVERIFY(render.composeFrame());
    QCOMPARE(large.size(), QSize(1080, 720));
    QCOMPARE(small.size(), QSize(120, 90));

    QImage kept(small.size(), small.format());
    whiteboard::AreaScaler::shrinkKeepingStrokes(large, kept, kept.rect());
    // Pixel for pixel the same as shrinking the large image directly, so the small one is not
    // painted on its own. The loops below then check that the shrinking keeps what it should.
    QCOMPARE(small, kept);
    for (const auto& [name, stroke] : {std::pair("line", line), std::pair("ellipse", ellipse)}) {
        int weakest = 255;
        // Curves come back as short straight pieces, so the line and the ellipse can be walked in
        // the same way.
        for (const QPolygonF& outline : stroke.toSubpathPolygons()) {
            for (int i = 1; i < outline.size(); ++i) {
                const QLineF segment(outline.at(i - 1), outline.at(i));
                // Steps of about one board unit. The lower bound of 1.0 avoids dividing by zero on
                // a piece without length; such a piece is sampled at t = 0 and t = 1.
                for (double t = 0; t <= 1; t += 1.0 / std::max(1.0, segment.length())) {
                    // A stroke across the edge between two shown pixels may
                    // show in either.
                    const QPointF p = segment.pointAt(t);
                    int alpha = 0;
                    for (const QPointF& corner : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}) {
                        // A small pixel covers 1080 / 120 = 9 by 720 / 90 = 8 board units. At
                        // (100, 600) the corners reach y = 599 and 601, which fall in rows 74 and
                        // 75, so a stroke on that edge may show in either.
                        const QPoint pixel(int((p.x() + corner.x()) / 9), int((p.y() + corner.y()) / 8));
                        if (small.rect().contains(pixel))
                            alpha = std::max(alpha, qAlpha(small.pixel(pixel)));
                    }
                    // Keeps the faintest place along the whole stroke, so a single gap fails the
                    // test even if the rest is strong.
                    weakest = std::min(weakest, alpha);
                }
            }
        }
        QVERIFY2(weakest >= 110, qPrintable(QStringLiteral("alpha %1 on the %2").arg(weakest).arg(name)));
    }
}

void TestSceneRender::veilBeyondTheBoard()
{
    QQuickItem view;
    auto* scene = new GraphicScene(&view);
    view.setSize(QSizeF(540, 360));
    scene->setBackgroundColor(Qt::white);
    scene->init();
    const QSize size(540, 360);
    // 0x90 is 144, so 255 - 144 = 111 of the white remains.
    const QRgb veiled = qRgb(111, 111, 111); // white under black at 0x90
    QTRY_COMPARE(viewPixel(scene, size, QPoint(50, 100)), qRgb(255, 255, 255));

    // Past the board's left edge: the board starts 130 pixels in.
    scene->move(-400, 0);
    // The same pixel was white before the move. A difference of 1 is allowed for rounding when the
    // veil is blended.
    QTRY_VERIFY(qAbs(qRed(viewPixel(scene, size, QPoint(50, 100))) - qRed(veiled)) <= 1);
    const QImage frame = viewPicture(scene, size);
    // The two probes lie 2 pixels either side of the edge at 130, which pins the border of the
    // veil without depending on the edge pixels themselves.
    QVERIFY(qAbs(qRed(frame.pixel(128, 300)) - qRed(veiled)) <= 1);
    QCOMPARE(frame.pixel(132, 300), qRgb(255, 255, 255));
    QCOMPARE(frame.pixel(539, 0), qRgb(255, 255, 255));
}

void TestSceneRender::handlesOfSelectionOrFocus()
{
    SmallBoard board;
    GraphicScene* scene = board.scene;
    auto* first = new HandledShape(scene, QRectF(10, 10, 10, 10), 1);
    auto* second = new HandledShape(scene, QRectF(30, 10, 10, 10), 2);
    auto* focused = new HandledShape(scene, QRectF(50, 10, 10, 10), 3);
    const GraphicItemPtr a = scene->addItem(GraphicScene::LayerItems, first);
    const GraphicItemPtr b = scene->addItem(GraphicScene::LayerItems, second);
    const GraphicItemPtr c = scene->addItem(GraphicScene::LayerItems, focused);
    // Two items are selected and a third has the focus. As long as there is a selection, its
    // handles are shown and those of the focus item are not.
    scene->setSelectedItems({a, b});
    scene->setFocusItem(c);
    QSignalSpy frames(scene, &GraphicScene::afterSynchronizing);
    scene->init();
    QVERIFY(frames.wait(5000));
    // At least one, not exactly one, because the worker may have composed more than a single frame
    // by now.
    QVERIFY(first->handles->paints.load() >= 1);
    QVERIFY(second->handles->paints.load() >= 1);
    QCOMPARE(focused->handles->paints.load(), 0);

    const int selectedPaints = first->handles->paints.load();
    scene->setSelectedItems({});
    // The test asks for a frame itself, so it does not rely on the cleared selection to cause one.
    scene->update(QRectF(0, 0, 108, 72));
    QTRY_VERIFY(focused->handles->paints.load() >= 1);
    // Unchanged since the selection was cleared, although a later frame has painted the focus
    // item's handles.
    QCOMPARE(first->handles->paints.load(), selectedPaints);
}

void TestSceneRender::burstOfDirtyMarks()
{
    SmallBoard board;
    GraphicScene* scene = board.scene;
    QSignalSpy frames(scene, &GraphicScene::afterSynchronizing);
    scene->init();
    QVERIFY(frames.wait(5000));
    // Forgets the frames from the start, so that the count below belongs to the burst alone.
    frames.clear();

    QElapsedTimer clock;
    clock.start();
    // The marks come far faster than frames may, and must be gathered into few frames.
    for (int i = 0; i < 200; ++i)
        scene->update(QRectF(i % 100, i % 60, 5, 5));
    const GraphicItemPtr last = board.add(QRectF(60, 40, 20, 20), 9, Qt::green);
    scene->updateLayer(GraphicScene::LayerItems, QRegion(60, 40, 20, 20));

    // The last change is on screen: a frame followed it.
    QTRY_COMPARE(viewPixel(scene, QSize(108, 72), QPoint(70, 50)), qRgb(0, 255, 0));
    // Read before the count, with no event handled in between, so both describe the same moment.
    const qint64 elapsed = clock.elapsed();
    QVERIFY(frames.count() >= 1);
    // The division drops the remainder. After three and a half intervals the limit is 3 + 2 = 5,
    // while frames at 0, 1, 2 and 3 intervals make 4, which leaves one to spare.
    QVERIFY2(frames.count() <= elapsed / SceneRender::FrameInterval + 2,
             qPrintable(QString("%1 frames in %2 ms").arg(frames.count()).arg(elapsed)));
}

void TestSceneRender::sizeAfterReadyGivesAFrame()
{
    QQuickItem view;
    auto* scene = new GraphicScene(&view);
    scene->setBackgroundColor(Qt::white);
    QSignalSpy requests(scene, &GraphicScene::startRender);
    QSignalSpy frames(scene, &GraphicScene::afterSynchronizing);
    scene->init();
    QVERIFY(requests.wait(5000)); // the worker is ready; nothing to paint into
    QCOMPARE(frames.count(), 0);
    // The view had no size until now. Setting one must be enough to get the first frame, with no
    // further call to the scene.
    view.setSize(QSizeF(200, 100));
    QVERIFY(frames.wait(5000));
    QCOMPARE(viewPixel(scene, QSize(200, 100), QPoint(100, 50)), qRgb(255, 255, 255));
}

void TestSceneRender::resizeKeepsTheOldFrame()
{
    QImage old(10, 10, QImage::Format_ARGB32);
    old.fill(Qt::red);
    // The size is in view units: 10 x 10 at a ratio of 2.0 makes 20 x 20 pixels. The old picture
    // keeps its pixels in the top left corner and is not stretched.
    const QImage sharper = SceneRender::resizeImage(&old, QSize(10, 10), 2.0, QBrush(Qt::NoBrush));
    QCOMPARE(sharper.size(), QSize(20, 20));
    QCOMPARE(sharper.devicePixelRatio(), 2.0);
    QCOMPARE(sharper.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(sharper.pixel(0, 0), qRgb(255, 0, 0));
    // (9, 9) is the last pixel of the old picture and (15, 15) lies past it, where an empty brush
    // leaves the image transparent.
    QCOMPARE(sharper.pixel(9, 9), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(sharper.pixel(15, 15)), 0);

    // Without an old picture the brush fills the whole image, down to the last pixel at (3, 2).
    const QImage filled = SceneRender::resizeImage(nullptr, QSize(4, 3), 1.0, QBrush(Qt::blue));
    QCOMPARE(filled.size(), QSize(4, 3));
    QCOMPARE(filled.pixel(3, 2), qRgb(0, 0, 255));

    // Through the worker: a new ratio recreates the images around the old frame.
    DirectRender direct;
    direct.board.add(QRectF(0, 0, 108, 72), 1, Qt::red);
    QVERIFY(direct.render.composeFrame());
    direct.render.updateRenderSize(QSize(108, 72), 2.0);
    // Taken before another frame is composed, so it shows what the resize itself carried over: red
    // within the old 108 x 72 pixels, and nothing at (200, 140).
    const QImage frame = direct.render.frameImage();
    QCOMPARE(frame.size(), QSize(216, 144));
    QCOMPARE(frame.pixel(100, 70), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(frame.pixel(200, 140)), 0);
    QCOMPARE(direct.render.renderRatio(), 2.0);
}

void TestSceneRender::destroyDuringBusyFrame()
{
    // Held by pointer so that the board can be destroyed at a chosen moment in the middle of the
    // test.
    auto view = std::make_unique<QQuickItem>();
    auto* scene = new GraphicScene(view.get());
    view->setSize(QSizeF(540, 360));
    QSemaphore started;
    // About four seconds of painting per frame.
    for (int i = 0; i < 400; ++i)
        scene->addItem(GraphicScene::LayerItems, new SlowShape(scene, i, &started));
    scene->init();
    // Goes on only once a shape has reported through the semaphore, so the destruction really
    // meets a frame in progress.
    QTRY_VERIFY_WITH_TIMEOUT(started.available() > 0, 10000);

    QElapsedTimer clock;
    clock.start();
    view.reset();
    // Well under the four seconds of a whole frame, so the worker must have given up between items
    // and not finished its painting first.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
}

QTEST_MAIN(TestSceneRender)
#include "tst_scenerender.moc"
