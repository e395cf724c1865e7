// Frames of a 1080 x 720 board with 1,000, 10,000 and 50,000 committed
// items (mostly free-hand strokes, the rest lines, rectangles and
// ellipses), seen whole at zoom 1:
// - one whole frame with both thumbnails, the thumbnails alone and, as the
//   yardstick, the same items painted straight onto an image;
// - the frames a user waits for while working: a stroke being drawn grows
//   by a segment, a stroke is committed, the board is panned (at zoom 2),
//   and the thumbnails' update after a commit;
// - the longest waits of the GUI thread for the scene lock while the render
//   thread composes heavy frames back to back.
// Frames go through the worker's throttle as in use, one window apart; the
// per-frame counters give the median, 95th percentile and worst frame.
// The file builds against earlier versions of the worker too, to measure
// them side by side. Run by hand from a Release build.
#include "graphicellipseitem.h"
#include "graphiclineitem.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphicscene.h"
#include "scenerender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPainter>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

// Retained frames came with these; without them the worker repaints whole.
#if __has_include("areascaler.h")
#define RETAINED_FRAMES 1
#endif

namespace {

using whiteboard::AbstractGraphicShapeItem;
using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;
using whiteboard::SceneRender;

constexpr QSize Board(1080, 720);

QColor randomColour(QRandomGenerator& random)
{
    return QColor::fromHsv(random.bounded(360), 160 + random.bounded(96), 120 + random.bounded(120));
}

// A hand-drawn stroke: 8 to 40 short segments wandering from a start point.
QPainterPath stroke(QRandomGenerator& random)
{
    QPointF at(random.bounded(double(Board.width())), random.bounded(double(Board.height())));
    QPainterPath path(at);
    const int segments = 8 + random.bounded(33);
    QPointF heading(random.bounded(6.0) - 3, random.bounded(6.0) - 3);
    for (int i = 0; i < segments; ++i) {
        heading += QPointF(random.bounded(2.0) - 1, random.bounded(2.0) - 1);
        at += heading;
        path.lineTo(at);
    }
    return path;
}

QRectF box(QRandomGenerator& random)
{
    const double w = 10 + random.bounded(150.0);
    const double h = 10 + random.bounded(120.0);
    return QRectF(random.bounded(Board.width() - w), random.bounded(Board.height() - h), w, h);
}

AbstractGraphicShapeItem* makeItem(GraphicScene* scene, QRandomGenerator& random)
{
    const int kind = random.bounded(10);
    AbstractGraphicShapeItem* item = nullptr;
    QPainterPath geometry;
    QBrush fill(Qt::NoBrush);
    if (kind < 7) {
        item = new whiteboard::GraphicPenItem(scene);
        geometry = stroke(random);
    } else if (kind == 7) {
        item = new whiteboard::GraphicLineItem(scene);
        const QRectF r = box(random);
        geometry.moveTo(r.topLeft());
        geometry.lineTo(r.bottomRight());
    } else if (kind == 8) {
        item = new whiteboard::GraphicRectItem(scene);
        geometry.addRect(box(random));
        if (random.bounded(2))
            fill = QBrush(randomColour(random));
    } else {
        item = new whiteboard::GraphicEllipseItem(scene);
        geometry.addEllipse(box(random));
        if (random.bounded(2))
            fill = QBrush(randomColour(random));
    }
    item->setPen(QPen(QBrush(randomColour(random)), 1 + random.bounded(4), Qt::SolidLine, Qt::SquareCap,
                      Qt::BevelJoin));
    item->setBrush(fill);
    item->setPath(geometry);
    item->setBoundary(geometry.boundingRect());
    return item;
}

struct World
{
    World(int count, bool cachedStrokes, double zoom = 1.0)
        : scene(new GraphicScene(&view))
        , render(scene)
    {
        view.setSize(QSizeF(Board));
        if (zoom != 1.0)
            scene->setScale(zoom, QPointF(Board.width() / 2.0, Board.height() / 2.0));
        QRandomGenerator random{quint32(count)};
        for (int i = 0; i < count; ++i) {
            AbstractGraphicShapeItem* item = makeItem(scene, random);
            item->setTimestamp(1000 + i);
            if (item->type() == whiteboard::GraphicItem::Pen)
                item->setCache(cachedStrokes);
            scene->addItem(GraphicScene::LayerItems, item);
        }
        scene->setBackgroundColor(Qt::white);
        render.onInitScene();
        render.updateRenderSize(Board, 1.0);
        items = scene->allItems(GraphicScene::LayerItems, Qt::DescendingOrder);
    }
    QQuickItem view;
    GraphicScene* scene;
    SceneRender render;
    QList<GraphicItemPtr> items;
};

// Emptied before the application object goes.
std::map<std::tuple<int, bool, double>, std::unique_ptr<World>>& worlds()
{
    static std::map<std::tuple<int, bool, double>, std::unique_ptr<World>> all;
    return all;
}

World& world(int count, bool cachedStrokes = false, double zoom = 1.0)
{
    auto& slot = worlds()[{count, cachedStrokes, zoom}];
    if (!slot)
        slot = std::make_unique<World>(count, cachedStrokes, zoom);
    return *slot;
}

void BM_SceneFrame(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    for (auto _ : state) {
        if (!w.render.composeFrame())
            state.SkipWithError("frame abandoned");
    }
    state.counters["items"] = double(w.items.size());
}

// Each stroke blits its raster; the first frame, outside the timing, makes them.
void BM_SceneFrame_CachedStrokes(benchmark::State& state)
{
    World& w = world(int(state.range(0)), true);
    w.render.composeFrame();
    for (auto _ : state)
        w.render.composeFrame();
}

void BM_SceneThumbnails(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    for (auto _ : state)
        w.render.composeThumbnails();
}

// The yardstick: the same items, oldest first, straight onto a board-sized
// image with the frame's render hints.
void direct(benchmark::State& state, QImage::Format format)
{
    World& w = world(int(state.range(0)));
    QImage image(Board, format);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        for (const GraphicItemPtr& item : std::as_const(w.items))
            item->paint(&painter, QRectF());
    }
}

void BM_DirectPaint_ARGB32(benchmark::State& state)
{
    direct(state, QImage::Format_ARGB32);
}

void BM_DirectPaint_Premultiplied(benchmark::State& state)
{
    direct(state, QImage::Format_ARGB32_Premultiplied);
}

void counts(benchmark::internal::Benchmark* bench)
{
    bench->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
}

// Each frame alone, in milliseconds, for the percentiles.
class FrameTimes
{
public:
    template<typename Work>
    void time(Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        m_times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    void report(benchmark::State& state)
    {
        if (m_times.empty())
            return;
        std::sort(m_times.begin(), m_times.end());
        const auto at = [this](double share) { return m_times[size_t(share * double(m_times.size() - 1))]; };
        state.counters["p50_ms"] = at(0.5);
        state.counters["p95_ms"] = at(0.95);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = m_times.back();
    }

private:
    std::vector<double> m_times;
};

void place(AbstractGraphicShapeItem* item, const QPainterPath& geometry)
{
    item->setPath(geometry);
    item->setHitPath(geometry);
    item->setBoundary(geometry.boundingRect());
}

// The stroke on the drawing layer grows by one short segment per frame, as
// the pen item marks it.
void BM_FrameAfterStrokeSegment(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    w.render.composeFrame();
    auto* pen = new whiteboard::GraphicPenItem(w.scene);
    pen->setPen(QPen(QBrush(Qt::darkBlue), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    pen->setTimestamp(100000000);
    QPainterPath path(QPointF(300, 300));
    place(pen, path);
    const GraphicItemPtr stroke = w.scene->addItem(GraphicScene::LayerEditing, pen);
    QRandomGenerator random(11);
    QPointF heading(4, 1);
    FrameTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(SceneRender::FrameInterval + 1);
        const QPointF from = path.currentPosition();
        heading += QPointF(random.bounded(2.0) - 1, random.bounded(2.0) - 1);
        QPointF to = from + heading;
        if (!QRectF(50, 50, 980, 620).contains(to)) {
            heading = -heading;
            to = from + heading;
        }
        path.lineTo(to);
        place(pen, path);
        w.render.makeDirtyRegion(QRegion(QRectF(from, to).normalized().adjusted(-3, -3, 3, 3).toAlignedRect()),
                                 GraphicScene::LayerEditing);
        state.ResumeTiming();
        times.time([&] { w.render.paint(); });
    }
    w.scene->removeItem(GraphicScene::LayerEditing, stroke);
    times.report(state);
}

// A new free-hand stroke on the committed layer, as the pen tool leaves it.
GraphicItemPtr commitStroke(World& w, QRandomGenerator& random, qint64 timestamp)
{
    auto* pen = new whiteboard::GraphicPenItem(w.scene);
    pen->setPen(QPen(QBrush(randomColour(random)), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    pen->setTimestamp(timestamp);
    place(pen, stroke(random));
    return w.scene->addItem(GraphicScene::LayerItems, pen);
}

// A finished stroke is committed: the frame shows it on the committed
// layer and both thumbnails take it in.
void BM_FrameAfterStrokeCommit(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    w.render.composeFrame();
    QRandomGenerator random(13);
    FrameTimes times;
    qint64 timestamp = 200000000;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(SceneRender::FrameInterval + 1);
        const GraphicItemPtr committed = commitStroke(w, random, timestamp++);
        const QRectF area = committed->boundary().adjusted(-3, -3, 3, 3);
        w.render.makeDirty(area, GraphicScene::LayerItems);
        state.ResumeTiming();
        times.time([&] { w.render.paint(); });
        state.PauseTiming();
        // Taken away again, so every commit meets a board of the same size.
        w.scene->removeItem(GraphicScene::LayerItems, committed);
        w.render.makeDirty(area, GraphicScene::LayerItems);
        QThread::msleep(SceneRender::FrameInterval + 1);
        w.render.paint();
        state.ResumeTiming();
    }
    times.report(state);
}

// The board at zoom 2, panned 24 view pixels right and back, as dragging
// it does; the scene marks what its own worker needs for a pan.
void BM_FrameAfterPan(benchmark::State& state)
{
    World& w = world(int(state.range(0)), false, 2.0);
    w.render.composeFrame();
    FrameTimes times;
    double step = 24;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(SceneRender::FrameInterval + 1);
        w.scene->move(step, 0);
        step = -step;
#ifdef RETAINED_FRAMES
        w.render.makeDirty(w.scene->currentViewportGeometry(), GraphicScene::LayerEditing);
#else
        w.render.makeDirty(w.scene->currentViewportGeometry(), GraphicScene::LayerAll);
#endif
        state.ResumeTiming();
        times.time([&] { w.render.paint(); });
    }
    times.report(state);
}

#ifdef RETAINED_FRAMES
// Only the thumbnails' part of a commit: the area of one new stroke.
void BM_ThumbnailsAfterStrokeCommit(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    w.render.composeThumbnails();
    QRandomGenerator random(17);
    FrameTimes times;
    qint64 timestamp = 300000000;
    for (auto _ : state) {
        state.PauseTiming();
        const GraphicItemPtr committed = commitStroke(w, random, timestamp++);
        const QRectF area = committed->boundary();
        state.ResumeTiming();
        times.time([&] { w.render.updateThumbnails(area); });
        state.PauseTiming();
        w.scene->removeItem(GraphicScene::LayerItems, committed);
        w.render.updateThumbnails(area);
        state.ResumeTiming();
    }
    times.report(state);
}
BENCHMARK(BM_ThumbnailsAfterStrokeCommit)->Apply(counts);
#endif

// The GUI thread takes the scene lock about every two milliseconds, as
// pointer input does, while the render thread composes a whole frame of
// the board with its thumbnails as often as the throttle lets it. The
// counters are the waits for the lock.
void BM_GuiLockWait(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    GraphicScene* scene = w.scene;
    scene->init();
    FrameTimes waits;
    int frames = 0;
    QObject::connect(scene, &GraphicScene::afterSynchronizing, scene, [&frames] { ++frames; });
    for (auto _ : state) {
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 4000) {
            waits.time([&] {
                QMutexLocker locker(scene->sceneLock());
                (void)locker;
            });
            {
                QMutexLocker locker(scene->sceneLock());
                scene->makeDirty(scene->currentViewportGeometry(), GraphicScene::LayerItems);
                scene->requestFrame();
            }
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
    waits.report(state);
    state.counters["frames"] = frames;
}

BENCHMARK(BM_SceneFrame)->Apply(counts);
BENCHMARK(BM_SceneThumbnails)->Apply(counts);
BENCHMARK(BM_DirectPaint_ARGB32)->Apply(counts);
BENCHMARK(BM_DirectPaint_Premultiplied)->Apply(counts);
BENCHMARK(BM_SceneFrame_CachedStrokes)->Apply(counts);
BENCHMARK(BM_FrameAfterStrokeSegment)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAfterStrokeCommit)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAfterPan)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiLockWait)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    worlds().clear();
    return 0;
}
