// Handles and the selected look on a board repainted only where it changed:
// what shows only on the frame (handles, their frames) repaints neither the
// committed items nor the thumbnails, and every frame still equals a whole
// repaint of the board, at any zoom.
#include "framecheck.h"
#include "graphicpalette.h"
#include "graphicscene.h"
#include "inputsteps.h"
#include "scenerender.h"
#include "testshape.h"

#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;

namespace {

// Counts how often the render worker paints it.
class CountedShape final : public TestShape
{
public:
    CountedShape(GraphicScene* scene, const QRectF& box, qint64 timestamp)
        : TestShape(scene, box, timestamp, Qt::darkCyan)
        , m_worker(scene->renderWorker()->thread())
    {
    }
    void paint(QPainter* painter, const QRectF& rect) override
    {
        TestShape::paint(painter, rect);
        if (QThread::currentThread() == m_worker)
            ++paints;
    }
    std::atomic<int> paints{0};

private:
    QThread* m_worker;
};

} // namespace

class TestSelectionFrames : public QObject
{
    Q_OBJECT

private slots:
    void handlesRepaintOnlyTheFrame();
    void selectionWhenZoomed_data();
    void selectionWhenZoomed();
};

void TestSelectionFrames::handlesRepaintOnlyTheFrame()
{
    Board board;
    GraphicScene* scene = board.scene;
    framecheck::Checker checker(scene, &board.view);
    auto* under = new CountedShape(scene, QRectF(300, 250, 200, 150), 1);
    under->setUserId(scene->currentAccountId());
    board.commit(under);
    board.commit(new TestShape(scene, QRectF(700, 100, 120, 90), 2));
    QSignalSpy thumbnails(scene, &GraphicScene::thumbnailChanged);
    QSignalSpy smallThumbnails(scene, &GraphicScene::smallThumbnailChanged);
    const auto composeAndCheck = [&](const QString& where) {
        const QStringList lines = checker.composeAndCheck(where);
        return lines.isEmpty() ? QString() : lines.join(u'\n');
    };
    const auto forget = [&] {
        under->paints = 0;
        thumbnails.clear();
        smallThumbnails.clear();
    };
    QCOMPARE(composeAndCheck("the board"), QString());

    // A stroke across the shape keeps the focus, and its handles, once
    // committed.
    scene->setToolType(GraphicDefine::Pen);
    inputsteps::drag(*scene, {QPointF(280, 300), QPointF(350, 320), QPointF(450, 340), QPointF(520, 360)});
    QVERIFY(scene->focusItem());
    QCOMPARE(composeAndCheck("a stroke committed"), QString());
    forget();

    // The next stroke takes the focus away as it starts: its first frame
    // drops the handles and repaints nothing under them.
    inputsteps::mouse(*scene, QEvent::MouseButtonPress, QPointF(80, 600));
    inputsteps::mouse(*scene, QEvent::MouseMove, QPointF(120, 620));
    QVERIFY(!scene->focusItem());
    QCOMPARE(composeAndCheck("the next stroke's first frame"), QString());
    QCOMPARE(under->paints.load(), 0);
    QCOMPARE(thumbnails.count(), 0);
    QCOMPARE(smallThumbnails.count(), 0);
    // Committed, it is what the thumbnails take in.
    inputsteps::mouse(*scene, QEvent::MouseMove, QPointF(200, 650));
    inputsteps::mouse(*scene, QEvent::MouseButtonRelease, QPointF(200, 650));
    QCOMPARE(composeAndCheck("the next stroke committed"), QString());
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(smallThumbnails.count(), 1);

    // Selecting the shape changes its look, everywhere it shows.
    scene->setToolType(GraphicDefine::Selector);
    const QPointF onShape(320, 390);
    inputsteps::click(*scene, onShape);
    QVERIFY(under->selected());
    forget();
    QCOMPARE(composeAndCheck("the shape selected"), QString());
    QCOMPARE(thumbnails.count(), 1);
    forget();
    // Selected again, alone or added with Ctrl, it looks the same: the
    // frame alone may change, for its handles.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
                                                  Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        inputsteps::mouse(*scene, QEvent::MouseButtonPress, onShape, Qt::LeftButton, modifiers);
        inputsteps::mouse(*scene, QEvent::MouseButtonRelease, onShape, Qt::LeftButton, modifiers);
        QVERIFY(under->selected());
        QCOMPARE(composeAndCheck(QStringLiteral("the shape selected again, modifiers %1").arg(int(modifiers))),
                 QString());
        QCOMPARE(under->paints.load(), 0);
        QCOMPARE(thumbnails.count(), 0);
        QCOMPARE(smallThumbnails.count(), 0);
    }
    // A click beside it deselects it: its look comes back everywhere.
    inputsteps::click(*scene, QPointF(80, 100));
    QVERIFY(!under->selected());
    QCOMPARE(composeAndCheck("the shape deselected"), QString());
    QVERIFY(under->paints.load() > 0);
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(smallThumbnails.count(), 1);
}

void TestSelectionFrames::selectionWhenZoomed_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("tool");

    // At zoom 0.5 a view pixel is two board units, at zoom 2 half a unit.
    // A horizontal line has a box without height.
    for (const double zoom : {0.5, 2.0}) {
        QTest::addRow("a rectangle at zoom %g", zoom) << zoom << int(GraphicDefine::Rectangle);
        QTest::addRow("a horizontal line at zoom %g", zoom) << zoom << int(GraphicDefine::Line);
    }
}

void TestSelectionFrames::selectionWhenZoomed()
{
    QFETCH(double, zoom);
    QFETCH(int, tool);

    whiteboard::GraphicPalette* palette = whiteboard::GraphicPalette::instance();
    const int width = palette->strokeWidth();
    const auto restore = qScopeGuard([palette, width] { palette->setStrokeWidth(width); });
    palette->setStrokeWidth(6);
    Board board;
    GraphicScene* scene = board.scene;
    framecheck::Checker checker(scene, &board.view);
    board.commit(new TestShape(scene, QRectF(460, 320, 60, 60), 1, Qt::darkGreen));
    board.commit(new TestShape(scene, QRectF(560, 340, 50, 40), 2, Qt::darkMagenta, TestShape::Round));
    scene->setScale(zoom, QPointF(540, 360));
    QCOMPARE(scene->scale(), zoom);
    const auto inView = [scene](const QPointF& boardPoint) { return scene->transformToView(boardPoint); };
    const auto check = [&](const QString& where) { return checker.composeAndCheck(where).join(u'\n'); };
    QCOMPARE(check(QStringLiteral("zoomed")), QString());

    // Drawn from (480, 360) to (600, 360), or to (600, 400) for the box;
    // the item starts at the first move.
    scene->setToolType(GraphicDefine::ToolType(tool));
    const QPointF start = inView(QPointF(480, 360));
    const QPointF end = inView(tool == GraphicDefine::Line ? QPointF(600, 360) : QPointF(600, 400));
    inputsteps::drag(*scene, {start, start, inView(QPointF(540, 370)), end});
    const GraphicItemPtr drawn = scene->focusItemPtr();
    QVERIFY(drawn);
    QCOMPARE(check(QStringLiteral("drawn with its handles")), QString());

    scene->setToolType(GraphicDefine::Selector);
    const QPointF beside = inView(QPointF(420, 230));
    const QPointF on = inView(QPointF(540, 360));
    inputsteps::click(*scene, beside);
    QVERIFY(!scene->focusItem());
    QCOMPARE(check(QStringLiteral("its handles gone")), QString());
    inputsteps::click(*scene, on);
    QVERIFY(drawn->selected());
    QCOMPARE(check(QStringLiteral("selected")), QString());
    inputsteps::click(*scene, beside);
    QVERIFY(!drawn->selected());
    QCOMPARE(check(QStringLiteral("deselected")), QString());

    // Moved in two steps, over and off the other shapes.
    inputsteps::mouse(*scene, QEvent::MouseButtonPress, on);
    inputsteps::mouse(*scene, QEvent::MouseMove, inView(QPointF(520, 380)));
    QCOMPARE(check(QStringLiteral("dragged")), QString());
    inputsteps::mouse(*scene, QEvent::MouseMove, inView(QPointF(500, 300)));
    inputsteps::mouse(*scene, QEvent::MouseButtonRelease, inView(QPointF(500, 300)));
    QVERIFY(drawn->boundary().center().y() < 340);
    QCOMPARE(check(QStringLiteral("moved")), QString());
    inputsteps::click(*scene, beside);
    QCOMPARE(check(QStringLiteral("deselected after the move")), QString());
}

QTEST_MAIN(TestSelectionFrames)
#include "tst_selectionframes.moc"
