// Retained frames: the render worker repaints only what changed, yet every
// frame and both thumbnails must show exactly what a repaint of the whole
// board from nothing shows. A seeded random session on a board of a few
// hundred items checks that after every step, and changes made while a
// frame is being composed must show in the next one.
#include "framecheck.h"
#include "graphicellipseitem.h"
#include "graphiclineitem.h"
#include "graphicmarkitem.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphicscene.h"
#include "graphictextitem.h"
#include "scenerender.h"
#include "testshape.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using framecheck::compare;
using framecheck::Difference;
using framecheck::WholeRepaint;
using whiteboard::AbstractGraphicShapeItem;
using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;
using whiteboard::SceneRender;

namespace {

constexpr int BoardItems = 300;
constexpr int Steps = 160;

QColor randomColour(QRandomGenerator& random)
{
    return QColor::fromHsv(random.bounded(360), 80 + random.bounded(176), 80 + random.bounded(176),
                           random.bounded(4) == 0 ? 90 + random.bounded(160) : 255);
}

QPointF randomPoint(QRandomGenerator& random)
{
    return QPointF(random.bounded(1080.0), random.bounded(720.0));
}

QPainterPath stroke(QRandomGenerator& random)
{
    QPointF at = randomPoint(random);
    QPainterPath path(at);
    QPointF heading(random.bounded(8.0) - 4, random.bounded(8.0) - 4);
    const int segments = 2 + random.bounded(30);
    for (int i = 0; i < segments; ++i) {
        heading += QPointF(random.bounded(3.0) - 1.5, random.bounded(3.0) - 1.5);
        at += heading;
        path.lineTo(at);
    }
    return path;
}

QRectF box(QRandomGenerator& random)
{
    const QPointF at = randomPoint(random);
    return QRectF(at, QSizeF(5 + random.bounded(160.0), 5 + random.bounded(120.0)));
}

// Geometry, hit band and boundary together, as the items keep them.
void place(AbstractGraphicShapeItem* item, const QPainterPath& geometry)
{
    item->setPath(geometry);
    item->setHitPath(geometry);
    item->setBoundary(geometry.boundingRect());
}

// One item of any kind the board holds, with the styles users pick: thin
// and thick outlines, miter corners, fills, translucency.
AbstractGraphicShapeItem* randomItem(GraphicScene* scene, QRandomGenerator& random, qint64 timestamp, bool withText)
{
    AbstractGraphicShapeItem* item = nullptr;
    QPainterPath geometry;
    switch (random.bounded(withText ? 7 : 6)) {
    case 0:
    case 1:
    case 2:
        item = new whiteboard::GraphicPenItem(scene);
        geometry = stroke(random);
        break;
    case 3: {
        item = new whiteboard::GraphicLineItem(scene);
        const QRectF r = box(random);
        geometry.moveTo(r.topLeft());
        geometry.lineTo(random.bounded(2) ? r.bottomRight() : QPointF(r.right(), r.top()));
        break;
    }
    case 4:
        item = new whiteboard::GraphicRectItem(scene);
        geometry.addRect(box(random));
        break;
    case 5:
        item = new whiteboard::GraphicEllipseItem(scene);
        geometry.addEllipse(box(random));
        break;
    default: {
        QFont font;
        font.setPixelSize(10 + random.bounded(30));
        font.setItalic(random.bounded(2));
        const QString text = QStringLiteral("Ölkännchen %1").arg(random.bounded(100));
        auto* label = new whiteboard::GraphicTextItem(text, font, scene);
        geometry.addRect(QRectF(randomPoint(random), whiteboard::GraphicTextItem::measure(font, text)));
        item = label;
        break;
    }
    }
    item->setPen(QPen(QBrush(randomColour(random)), random.bounded(3) == 0 ? 8 + random.bounded(16) : 1 + random.bounded(4),
                      Qt::SolidLine, Qt::PenCapStyle(random.bounded(3) * 0x10), Qt::PenJoinStyle(random.bounded(3) * 0x40)));
    if (item->type() != whiteboard::GraphicItem::Pen && random.bounded(2))
        item->setBrush(QBrush(randomColour(random)));
    if (random.bounded(8) == 0)
        item->setOpacity(0.3 + random.bounded(0.6));
    place(item, geometry);
    item->setTimestamp(timestamp);
    return item;
}

// The scene with its own worker on its thread, driven by a clock the test
// advances, so frames come exactly when the test asks for them.
class Session
{
public:
    Session(quint32 seed, bool withText)
        : random(seed)
        , withText(withText)
        , scene(new GraphicScene(&view))
    {
        scene->renderWorker()->setClock([] { return qint64(0); });
        view.setSize(QSizeF(540, 360));
        scene->setBackgroundColor(Qt::white);
        for (int i = 0; i < BoardItems; ++i)
            committed << scene->addItem(GraphicScene::LayerItems, newItem());
        scene->init();
    }

    // The frame the pending changes call for, composed on the worker's
    // thread. The worker's own clock stands still after the first frame,
    // so the frames the scene asks for itself never pass the throttle and
    // each step's frame is exactly this one.
    void frame() { framecheck::composeChanges(scene); }

    void step(QString* description)
    {
        QMutexLocker locker(scene->sceneLock());
        const int kind = random.bounded(100);
        if (kind < 14) {
            *description = QStringLiteral("add");
            committed << scene->addItem(GraphicScene::LayerItems, newItem());
        } else if (kind < 30 && !committed.isEmpty()) {
            const GraphicItemPtr item = committed.at(random.bounded(int(committed.size())));
            auto* shape = static_cast<AbstractGraphicShapeItem*>(item.data());
            const QPointF by(random.bounded(200.0) - 100, random.bounded(200.0) - 100);
            *description = QStringLiteral("move %1 by %2, %3").arg(item->gid()).arg(by.x()).arg(by.y());
            place(shape, shape->path().translated(by));
            scene->updateItem(GraphicScene::LayerItems, item);
        } else if (kind < 40 && !committed.isEmpty()) {
            const GraphicItemPtr item = committed.at(random.bounded(int(committed.size())));
            auto* shape = static_cast<AbstractGraphicShapeItem*>(item.data());
            const double factor = 0.5 + random.bounded(1.5);
            const QPointF centre = shape->path().boundingRect().center();
            *description = QStringLiteral("resize %1 by %2").arg(item->gid()).arg(factor);
            QTransform t;
            t.translate(centre.x(), centre.y());
            t.scale(factor, factor);
            t.translate(-centre.x(), -centre.y());
            place(shape, t.map(shape->path()));
            scene->updateItem(GraphicScene::LayerItems, item);
        } else if (kind < 50 && !committed.isEmpty()) {
            const GraphicItemPtr item = committed.takeAt(random.bounded(int(committed.size())));
            *description = QStringLiteral("remove %1").arg(item->gid());
            scene->removeItem(GraphicScene::LayerItems, item);
        } else if (kind < 62) {
            const QPointF by(random.bounded(241) - 120, random.bounded(161) - 80);
            *description = QStringLiteral("pan by %1, %2").arg(by.x()).arg(by.y());
            scene->move(by);
        } else if (kind < 68) {
            const double zoom = 0.4 + random.bounded(2.2);
            const QPointF centre(random.bounded(view.width()), random.bounded(view.height()));
            *description = QStringLiteral("zoom to %1").arg(zoom);
            scene->setScale(zoom, centre);
        } else if (kind < 73) {
            const QSizeF size(200 + random.bounded(500), 150 + random.bounded(350));
            *description = QStringLiteral("view size %1 x %2").arg(size.width()).arg(size.height());
            view.setSize(size);
        } else if (kind < 85) {
            drawing(description);
        } else if (kind < 92 && !committed.isEmpty()) {
            *description = QStringLiteral("select");
            for (const GraphicItemPtr& item : scene->selectedItems())
                item->setSelected(false);
            QList<GraphicItemPtr> selection;
            for (int i = random.bounded(4); i > 0; --i) {
                selection << committed.at(random.bounded(int(committed.size())));
                selection.last()->setSelected(true);
            }
            scene->setSelectedItems(selection);
            scene->setFocusItem(committed.at(random.bounded(int(committed.size()))));
        } else if (kind < 96) {
            *description = QStringLiteral("pointer mark");
            pointer(description);
        } else if (kind < 98) {
            const double ratio = QList<double>{1.0, 1.5, 2.0}.at(random.bounded(3));
            *description = QStringLiteral("pixel ratio %1").arg(ratio);
            scene->setDevicePixelRatio(ratio);
        } else {
            const QColor colour = random.bounded(2) ? QColor(Qt::white) : randomColour(random);
            *description = QStringLiteral("background %1").arg(colour.name(QColor::HexArgb));
            scene->setBackgroundColor(colour);
        }
    }

    AbstractGraphicShapeItem* newItem() { return randomItem(scene, random, nextTimestamp++, withText); }

    // A free-hand stroke on the drawing layer grows a few segments, and is
    // committed now and then, as the pointer input does.
    void drawing(QString* description)
    {
        if (!pen) {
            *description = QStringLiteral("start a stroke");
            auto* item = new whiteboard::GraphicPenItem(scene);
            item->setPen(QPen(QBrush(randomColour(random)), 2 + random.bounded(10), Qt::SolidLine, Qt::RoundCap,
                              Qt::RoundJoin));
            item->setTimestamp(nextTimestamp++);
            QPainterPath start(randomPoint(random));
            start.lineTo(start.currentPosition() + QPointF(3, 2));
            place(item, start);
            pen = scene->addItem(GraphicScene::LayerEditing, item);
            scene->updateLayer(GraphicScene::LayerEditing, start);
            return;
        }
        auto* shape = static_cast<AbstractGraphicShapeItem*>(pen.data());
        if (random.bounded(4) == 0) {
            *description = QStringLiteral("commit the stroke");
            scene->removeItem(GraphicScene::LayerEditing, pen);
            scene->addItem(GraphicScene::LayerItems, pen);
            committed << pen;
            pen.reset();
            return;
        }
        *description = QStringLiteral("grow the stroke");
        QPainterPath geometry = shape->path();
        for (int i = 0; i < 3; ++i)
            geometry.lineTo(geometry.currentPosition() + QPointF(random.bounded(40.0) - 20, random.bounded(40.0) - 20));
        place(shape, geometry);
        scene->updateLayer(GraphicScene::LayerEditing, geometry);
    }

    void pointer(QString*)
    {
        if (!mark) {
            auto* item = scene->createMark(QStringLiteral("Ada"), QFont());
            item->setUserId(7);
            item->setBoundary(QRectF(randomPoint(random), QSizeF(1, 1)));
            mark = scene->addItem(GraphicScene::LayerMarks, item);
        } else {
            mark->setBoundary(QRectF(randomPoint(random), mark->boundary().size()));
        }
        scene->updateLayer(GraphicScene::LayerMarks, QRegion(0, 0, 10, 10));
    }

    QRandomGenerator random;
    bool withText;
    QQuickItem view;
    GraphicScene* scene;
    QList<GraphicItemPtr> committed;
    GraphicItemPtr pen;
    GraphicItemPtr mark;
    qint64 nextTimestamp = 1000;
};

// Holds the worker at its first painting into an image of some width until
// the GUI thread waits for the scene lock, which the worker then hands over
// to it before the next item.
class GateShape final : public TestShape
{
public:
    GateShape(GraphicScene* scene, const QRectF& box, int deviceWidth)
        : TestShape(scene, box, 1, Qt::darkCyan)
        , m_scene(scene)
        , m_deviceWidth(deviceWidth)
    {
    }
    void paint(QPainter* painter, const QRectF& rect) override
    {
        TestShape::paint(painter, rect);
        const bool worker = QThread::currentThread() != thread();
        if (!worker || painter->device()->width() != m_deviceWidth || !armed.exchange(false))
            return;
        reached.release();
        const QDeadlineTimer patience(10000);
        while (m_scene->sceneLock()->waiting() == 0 && !patience.hasExpired())
            QThread::yieldCurrentThread();
    }
    std::atomic<bool> armed{false};
    QSemaphore reached;

private:
    GraphicScene* m_scene;
    int m_deviceWidth;
};

} // namespace

class TestRetainedFrames : public QObject
{
    Q_OBJECT

private slots:
    void framesEqualWholeRepaints_data();
    void framesEqualWholeRepaints();
    void changesDuringAFrame_data();
    void changesDuringAFrame();
};

void TestRetainedFrames::framesEqualWholeRepaints_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("withText");
    QTest::addColumn<int>("tolerance");

    // Shapes of every kind must come out exactly as a whole repaint.
    QTest::newRow("shapes, seed 1") << 1u << false << 0;
    QTest::newRow("shapes, seed 2024") << 2024u << false << 0;
    // Qt does not draw a glyph the same way every time: the first drawing at
    // a size differs from later ones along the glyph's edges, and two whole
    // repaints of one board in a row were measured up to 27 of 255 apart.
    // A retained text and a fresh one may differ as much; a missed repaint
    // differs by far more, and the shapes above hold without tolerance.
    QTest::newRow("shapes and text, seed 7") << 7u << true << 32;
}

void TestRetainedFrames::framesEqualWholeRepaints()
{
    QFETCH(quint32, seed);
    QFETCH(bool, withText);
    QFETCH(int, tolerance);

    Session session(seed, withText);
    QSignalSpy frames(session.scene, &GraphicScene::afterSynchronizing);
    QVERIFY(frames.wait(10000));
    WholeRepaint whole(session.scene);

    for (int step = 0; step < Steps; ++step) {
        QString description;
        session.step(&description);
        session.frame();
        QVERIFY(whole.paint(session.view, session.scene->devicePixelRatio()));

        const QString where = QStringLiteral("step %1 (%2)").arg(step).arg(description);
        const Difference frame = compare(session.scene->renderWorker()->frameImage(), whole.frame());
        const Difference thumbnail = compare(*session.scene->thumbnailImage(false), whole.thumbnail());
        const Difference small = compare(*session.scene->thumbnailImage(true), whole.smallThumbnail());
        QVERIFY2(frame.largest <= tolerance, qPrintable(framecheck::report(where, "frame", frame)));
        QVERIFY2(thumbnail.largest <= tolerance, qPrintable(framecheck::report(where, "thumbnail", thumbnail)));
        QVERIFY2(small.largest <= tolerance, qPrintable(framecheck::report(where, "small thumbnail", small)));
    }
}

void TestRetainedFrames::changesDuringAFrame_data()
{
    QTest::addColumn<int>("deviceWidth");
    QTest::addColumn<bool>("zoom");

    // The view is 540 pixels wide, the full thumbnail 1080.
    QTest::newRow("items received and a zoom while the board is repainted") << 540 << true;
    QTest::newRow("items received and a zoom while the thumbnails are repainted") << 1080 << true;
    QTest::newRow("items received and a new view size while the board is repainted") << 540 << false;
    QTest::newRow("items received and a new view size while the thumbnails are repainted") << 1080 << false;
}

void TestRetainedFrames::changesDuringAFrame()
{
    QFETCH(int, deviceWidth);
    QFETCH(bool, zoom);

    // Outlives the board, whose end waits for the worker.
    QSemaphore composed;
    Session session(11, false);
    GraphicScene* scene = session.scene;
    QSignalSpy frames(scene, &GraphicScene::afterSynchronizing);
    QVERIFY(frames.wait(10000));
    auto* gate = new GateShape(scene, QRectF(500, 330, 80, 60), deviceWidth);
    scene->addItem(GraphicScene::LayerItems, gate);
    // A frame that repaints the whole board and both thumbnails.
    scene->update(QRectF(QPointF(0, 0), QSizeF(scene->sceneSize())));
    gate->armed = true;
    SceneRender* worker = scene->renderWorker();
    QMetaObject::invokeMethod(worker, [worker, &composed] {
        worker->composeChanges();
        composed.release();
    });
    QVERIFY(gate->reached.tryAcquire(1, 10000));
    {
        // In by the worker's hand-over, in the middle of its frame.
        QMutexLocker locker(scene->sceneLock());
        QList<GraphicItemPtr> sent;
        for (int i = 0; i < 4; ++i)
            sent << GraphicItemPtr(session.newItem());
        scene->receiveData(scene->pbBatchOperationGraphicData(parlo::whiteboard::GRAPHIC_ACTION_ADD, sent));
        // On the board, in its layer's tree.
        QCOMPARE(scene->itemCount(GraphicScene::LayerItems), BoardItems + 1 + int(sent.size()));
        if (zoom)
            scene->setScale(1.7, QPointF(200, 150));
        else
            session.view.setSize(QSizeF(480, 400));
    }
    QVERIFY(composed.tryAcquire(1, 10000));
    QCoreApplication::sendPostedEvents();

    session.frame();
    WholeRepaint whole(scene);
    QVERIFY(whole.paint(session.view, scene->devicePixelRatio()));
    const Difference frame = compare(worker->frameImage(), whole.frame());
    const Difference thumbnail = compare(*scene->thumbnailImage(false), whole.thumbnail());
    const Difference small = compare(*scene->thumbnailImage(true), whole.smallThumbnail());
    const QString where = QStringLiteral("the frame after");
    QVERIFY2(frame.largest == 0, qPrintable(framecheck::report(where, "frame", frame)));
    QVERIFY2(thumbnail.largest == 0, qPrintable(framecheck::report(where, "thumbnail", thumbnail)));
    QVERIFY2(small.largest == 0, qPrintable(framecheck::report(where, "small thumbnail", small)));
}

QTEST_MAIN(TestRetainedFrames)
#include "tst_retainedframes.moc"
