// The whiteboard's wire: writing and reading one free-hand stroke of 1,000
// points, a batch of 1,000 strokes as one transfer (built, serialized, then
// parsed back down to new items as a receiver does), and pointer-position
// messages, whose rate is reported per second. The hit band is measured
// apart, simplified and as kept for long strokes, on handwriting and on a
// dense scribble. Run by hand from a Release build.
#include "graphicpenitem.h"
#include "peerprotocol.h"
#include "shapelist.h"
#include "shapemessage.h"

#include <QPainterPathStroker>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using whiteboard::GraphicItemPtr;
using whiteboard::GraphicPenItem;
using whiteboard::ShapeMessage;
namespace pb = parlo::whiteboard;

// Loops drifting right, as handwriting goes; coordinates with decimals.
QPainterPath handwriting(int points, double shift = 0)
{
    // The starting point counts as one of the points, so the loop begins at 1 and a path of 1,000
    // points has one move and 999 lines.
    QPainterPath path(QPointF(shift, 100));
    for (int i = 1; i < points; ++i) {
        // t is an angle in radians, so a loop takes about 126 points and drifts about 19 units
        // right. 1,000 points make roughly eight loops.
        const double t = i * 0.05;
        path.lineTo(shift + t * 3 + 20 * std::cos(t) + 0.37, 100 + 20 * std::sin(t) + 0.61);
    }
    return path;
}

// A random walk shading a 100 x 100 square: the band crosses itself everywhere.
QPainterPath scribble(int points)
{
    // The fixed seed repeats the same walk, so the scribble's timings can be compared between
    // runs.
    QRandomGenerator random(1);
    QPointF point(50, 50);
    QPainterPath path(point);
    for (int i = 1; i < points; ++i) {
        // bounded(11) gives 0 to 10, so each axis moves by -5 to 5 whole units.
        point += QPointF(random.bounded(11) - 5, random.bounded(11) - 5);
        // Each axis is clamped on its own: from x = 98, a step of 5 lands on 100 and y still
        // moves.
        point = QPointF(qBound(0.0, point.x(), 100.0), qBound(0.0, point.y(), 100.0));
        path.lineTo(point);
    }
    return path;
}

// The pen item shared by the stroke benchmarks. The user id is above the signed 32-bit range and
// the timestamp above any 32-bit range, so the wire carries large values for both.
GraphicItemPtr stroke(const QPainterPath& path)
{
    auto* item = new GraphicPenItem;
    item->setPen(QPen(QBrush(QColor(20, 40, 200)), 3));
    item->setPath(path);
    item->setUserId(4'200'000'001);
    item->setTimestamp(1'718'000'000'000);
    return GraphicItemPtr(item);
}

void BM_SerializeStroke(benchmark::State& state)
{
    // Built before the loop, so only serialize() and the release of its bytes are timed.
    const GraphicItemPtr item = stroke(handwriting(1000));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = item->serialize();
        bytes += data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SerializeStroke)->Unit(benchmark::kMicrosecond);

// The message and its path text only, without the hit band.
void BM_ParseStrokeGeometry(benchmark::State& state)
{
    const QByteArray data = stroke(handwriting(1000))->serialize();
    for (auto _ : state) {
        // A fresh message for each pass, so its allocations and destruction count towards the
        // time.
        pb::Path message;
        ShapeMessage::parse(message, data);
        const QPainterPath path = ShapeMessage::parsePathText(message.path());
        benchmark::DoNotOptimize(path.elementCount());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ParseStrokeGeometry)->Unit(benchmark::kMicrosecond);

// What a receiver does with the element: the item's reader, hit band included.
void BM_DeserializeStroke(benchmark::State& state)
{
    const QByteArray data = stroke(handwriting(1000))->serialize();
    // One item serves all passes, which keeps its construction out of the time. BM_ReceiveBatch
    // includes that cost.
    GraphicPenItem item;
    for (auto _ : state)
        item.deserialize(data);
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_DeserializeStroke)->Unit(benchmark::kMicrosecond);

// Strokes start 20 units apart and wrap after 50: stroke 49 is shifted by 980, stroke 50 by 0
// again. A batch of 1,000 thus repeats 50 distinct paths.
QList<GraphicItemPtr> batch(int strokes, int points)
{
    QList<GraphicItemPtr> items;
    for (int i = 0; i < strokes; ++i)
        items.append(stroke(handwriting(points, i % 50 * 20.0)));
    return items;
}

// The argument is the points per stroke; the number of strokes stays at 1,000.
void BM_BuildBatch(benchmark::State& state)
{
    const QList<GraphicItemPtr> items = batch(1000, int(state.range(0)));
    whiteboard::PeerProtocol protocol;
    qint64 bytes = 0;
    for (auto _ : state) {
        // The caller owns the returned transfer, so it is freed in each pass and that cost is
        // timed too.
        std::unique_ptr<pb::TransferData> transfer(
            protocol.pbBatchOperationGraphicData(QStringLiteral("board"), pb::GRAPHIC_ACTION_ADD, items));
        const std::string wire = transfer->SerializeAsString();
        bytes += qint64(wire.size());
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetBytesProcessed(bytes);
    // The rate divides this total by the elapsed time: 10 passes in 2 seconds give 5,000
    // strokes/s. The 1000.0 must match the count given to batch().
    state.counters["strokes/s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildBatch)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ReceiveBatch(benchmark::State& state)
{
    const QList<GraphicItemPtr> items = batch(1000, int(state.range(0)));
    whiteboard::PeerProtocol protocol;
    std::unique_ptr<pb::TransferData> built(
        protocol.pbBatchOperationGraphicData(QStringLiteral("board"), pb::GRAPHIC_ACTION_ADD, items));
    const std::string wire = built->SerializeAsString();
    for (auto _ : state) {
        pb::TransferData transfer;
        transfer.ParseFromString(wire);
        QList<GraphicItemPtr> received;
        // Messages are nested: each entry holds a serialized WhiteboardData, which needs its own
        // parse before its action can yield the list of elements.
        for (const pb::SingleWhiteboardData& entry : transfer.multi_whiteboard_data().entries()) {
            pb::WhiteboardData data;
            data.ParseFromString(entry.data());
            const whiteboard::ShapeList list = whiteboard::ShapeList::forNewItems(data.graphic_action());
            for (const QByteArray& element : list.elements()) {
                // Every element can be read as a pen item because batch() makes nothing else. The
                // items die with the list at the end of the pass, inside the timing.
                auto* item = new GraphicPenItem;
                item->deserialize(element);
                received.append(GraphicItemPtr(item));
            }
        }
        benchmark::DoNotOptimize(received.size());
    }
    state.SetBytesProcessed(state.iterations() * qint64(wire.size()));
    state.counters["strokes/s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveBatch)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

// One hover move: build the transfer, serialize it as the host would, free it.
void BM_PointerMove(benchmark::State& state)
{
    whiteboard::PeerProtocol protocol;
    double x = 0;
    for (auto _ : state) {
        std::unique_ptr<pb::TransferData> transfer(protocol.pbUserMouseInfoData(
            QStringLiteral("board-7d1f"), 4'200'000'001, QStringLiteral("Zoë Example"), QPointF(x, 240.5)));
        const std::string wire = transfer->SerializeAsString();
        benchmark::DoNotOptimize(wire.data());
        // Moves the pointer on, so successive messages carry different positions: 0, 0.5, 1 and so
        // on.
        x += 0.5;
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PointerMove);

// Times one of two ways to make the band: stroked here and then simplified, or
// ShapeMessage::hitBand() as it stands. The stroker's width matters only to the first.
void hitBand(benchmark::State& state, const QPainterPath& path, bool simplify)
{
    QPainterPathStroker stroker;
    stroker.setWidth(whiteboard::HitBorderWidth);
    for (auto _ : state) {
        const QPainterPath band = simplify ? stroker.createStroke(path).simplified() : ShapeMessage::hitBand(path);
        benchmark::DoNotOptimize(band.elementCount());
    }
}

void BM_HitBandHandwriting(benchmark::State& state)
{
    // The path is an argument, so it is complete before hitBand() starts timing.
    hitBand(state, handwriting(int(state.range(0))), state.range(1) != 0);
}
BENCHMARK(BM_HitBandHandwriting)
    ->ArgsProduct({{1000}, {0, 1}})
    ->ArgNames({"points", "simplified"})
    ->Unit(benchmark::kMillisecond);

void BM_HitBandScribble(benchmark::State& state)
{
    hitBand(state, scribble(int(state.range(0))), state.range(1) != 0);
}
// The pass count is fixed at 3 instead of being left to the library, which bounds the run on a
// path that crosses itself so often.
BENCHMARK(BM_HitBandScribble)
    ->ArgsProduct({{1000}, {0, 1}})
    ->ArgNames({"points", "simplified"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

// Stands outside the unnamed namespace because it defines main(). The benchmarks above register
// themselves during static initialization, before it runs.
BENCHMARK_MAIN();
