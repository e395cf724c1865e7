// One full frame of a 1080 x 720 board seen whole at zoom 1, with 1,000,
// 10,000 and 50,000 committed items (mostly free-hand strokes, the rest
// lines, rectangles and ellipses): the render worker's whole frame, its two
// thumbnails alone, and, as the yardstick, the same items painted straight
// onto an image without the scene. A last variant lets the strokes paint
// from their raster caches. Run by hand from a Release build.
#include "graphicellipseitem.h"
#include "graphiclineitem.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphicscene.h"
#include "scenerender.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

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
    World(int count, bool cachedStrokes)
        : scene(new GraphicScene(&view))
        , render(scene)
    {
        view.setSize(QSizeF(Board));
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
std::map<std::pair<int, bool>, std::unique_ptr<World>>& worlds()
{
    static std::map<std::pair<int, bool>, std::unique_ptr<World>> all;
    return all;
}

World& world(int count, bool cachedStrokes = false)
{
    auto& slot = worlds()[{count, cachedStrokes}];
    if (!slot)
        slot = std::make_unique<World>(count, cachedStrokes);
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

BENCHMARK(BM_SceneFrame)->Apply(counts);
BENCHMARK(BM_SceneThumbnails)->Apply(counts);
BENCHMARK(BM_DirectPaint_ARGB32)->Apply(counts);
BENCHMARK(BM_DirectPaint_Premultiplied)->Apply(counts);
BENCHMARK(BM_SceneFrame_CachedStrokes)->Apply(counts);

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
