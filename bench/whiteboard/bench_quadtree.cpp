// The layer index against a plain scan of the same items: point and area
// queries, and the insert, update and remove that editing costs, with
// 1,000, 10,000 and 100,000 items. Three layouts: a mix of strokes and
// shapes on the default 1080 x 720 board, the same mix over the tree's
// whole 5000 x 5000 extent, and strokes alone over that extent.
// Run by hand from a Release build.
#include "graphicitem.h"
#include "scene/quadtree.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using whiteboard::GraphicItem;
using whiteboard::GraphicItemPtr;
using Tree = QuadTree<GraphicItem>;

enum Layout { Board = 0, Extent = 1, Strokes = 2 };

QSizeF area(Layout layout)
{
    return layout == Board ? QSizeF(1080, 720) : QSizeF(5000, 5000);
}

// Mostly strokes of a few units to 40, then shapes up to a few hundred;
// the stroke layout keeps only the first kind.
QRectF randomBox(QRandomGenerator& random, Layout layout)
{
    const QSizeF within = area(layout);
    const int kind = layout == Strokes ? 0 : random.bounded(20);
    const double side = kind < 14 ? 2 + random.bounded(38.0) : kind < 19 ? 40 + random.bounded(160.0) : 200 + random.bounded(300.0);
    const double w = side * (0.25 + random.bounded(1.0));
    const double h = side * (0.25 + random.bounded(1.0));
    return QRectF(random.bounded(std::max(1.0, within.width() - w)), random.bounded(std::max(1.0, within.height() - h)), w, h);
}

struct World
{
    Tree tree;
    QList<GraphicItemPtr> list;
    std::vector<QRectF> points;
    std::vector<QRectF> areas;
    std::vector<QRectF> boxes;
};

World& world(int count, Layout layout)
{
    static std::map<std::pair<int, int>, std::unique_ptr<World>> worlds;
    auto& slot = worlds[{count, layout}];
    if (slot)
        return *slot;
    slot = std::make_unique<World>();
    World& w = *slot;
    QRandomGenerator random(quint32(count * 7 + layout));
    const QSizeF within = area(layout);
    w.list.reserve(count);
    for (int i = 0; i < count; ++i) {
        GraphicItemPtr item(new GraphicItem);
        item->setBoundary(randomBox(random, layout));
        w.list.append(item);
        w.tree.insertObject(item);
    }
    for (int i = 0; i < 4096; ++i) {
        const QPointF at(random.bounded(within.width()), random.bounded(within.height()));
        // The scene's hit test asks for the 1 x 1 rectangle at the pointer.
        w.points.emplace_back(at, QSizeF(1, 1));
        // A typical repaint: a stroke's dirty area.
        w.areas.emplace_back(at, QSizeF(100, 100));
        w.boxes.push_back(randomBox(random, layout));
    }
    return w;
}

void scan(const QList<GraphicItemPtr>& list, const QRectF& rect, QList<GraphicItemPtr>& out)
{
    for (const GraphicItemPtr& item : list) {
        if (rect.intersects(item->boundary()))
            out.append(item);
    }
}

template<bool UseTree>
void query(benchmark::State& state, bool points)
{
    World& w = world(int(state.range(0)), Layout(state.range(1)));
    const std::vector<QRectF>& rects = points ? w.points : w.areas;
    size_t i = 0;
    qint64 found = 0;
    for (auto _ : state) {
        const QRectF& rect = rects[i++ % rects.size()];
        if constexpr (UseTree) {
            const QList<GraphicItemPtr> result = w.tree.objectsAt(rect);
            found += result.size();
            benchmark::DoNotOptimize(result.data());
        } else {
            QList<GraphicItemPtr> result;
            scan(w.list, rect, result);
            found += result.size();
            benchmark::DoNotOptimize(result.data());
        }
    }
    state.counters["found"] = benchmark::Counter(double(found) / double(state.iterations()));
}

void BM_PointQuery_Tree(benchmark::State& state) { query<true>(state, true); }
void BM_PointQuery_Scan(benchmark::State& state) { query<false>(state, true); }
void BM_AreaQuery_Tree(benchmark::State& state) { query<true>(state, false); }
void BM_AreaQuery_Scan(benchmark::State& state) { query<false>(state, false); }

// A new item placed and taken out again (the tree's removal searches the
// whole tree; the list's removal searches the list).
void BM_InsertRemove_Tree(benchmark::State& state)
{
    World& w = world(int(state.range(0)), Layout(state.range(1)));
    GraphicItemPtr item(new GraphicItem);
    size_t i = 0;
    for (auto _ : state) {
        item->setBoundary(w.boxes[i++ % w.boxes.size()]);
        w.tree.insertObject(item);
        w.tree.removeObject(item);
    }
}

void BM_InsertRemove_Scan(benchmark::State& state)
{
    World& w = world(int(state.range(0)), Layout(state.range(1)));
    GraphicItemPtr item(new GraphicItem);
    GraphicItem* const raw = item.data();
    size_t i = 0;
    for (auto _ : state) {
        item->setBoundary(w.boxes[i++ % w.boxes.size()]);
        // New items are the newest: appended, and searched from the front
        // when removed, as a plain list would be.
        w.list.append(item);
        const auto at = std::find_if(w.list.begin(), w.list.end(),
                                     [raw](const GraphicItemPtr& p) { return p.data() == raw; });
        w.list.erase(at);
    }
}

// An existing item moved and re-placed, as an inbound update or the end of
// a drag does.
void BM_Update_Tree(benchmark::State& state)
{
    World& w = world(int(state.range(0)), Layout(state.range(1)));
    size_t i = 0;
    for (auto _ : state) {
        const GraphicItemPtr& item = w.list[qsizetype((i * 7919) % size_t(w.list.size()))];
        const QRectF old = item->boundary();
        item->setBoundary(w.boxes[i++ % w.boxes.size()]);
        w.tree.updateObject(item);
        item->setBoundary(old);
        w.tree.updateObject(item);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void args(benchmark::internal::Benchmark* b)
{
    for (int layout : {Board, Extent, Strokes}) {
        for (int count : {1000, 10000, 100000})
            b->Args({count, layout});
    }
    b->ArgNames({"items", "layout"});
}

} // namespace

BENCHMARK(BM_PointQuery_Tree)->Apply(args);
BENCHMARK(BM_PointQuery_Scan)->Apply(args);
BENCHMARK(BM_AreaQuery_Tree)->Apply(args);
BENCHMARK(BM_AreaQuery_Scan)->Apply(args);
BENCHMARK(BM_InsertRemove_Tree)->Apply(args);
BENCHMARK(BM_InsertRemove_Scan)->Apply(args);
BENCHMARK(BM_Update_Tree)->Apply(args);

BENCHMARK_MAIN();
