// Pointer input on a live board. While a free-hand stroke is drawn, the
// time of each mouseMoveEvent (p50 and p99) on boards of 10, 1,000 and
// 10,000 items, with the render worker composing frames all along and the
// pointer moving at 250 Hz; and, for hovering, the pointer messages sent per
// hover event with the time of each. Run by hand from a Release build.
#include "benchboard.h"
#include "graphicscene.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;

constexpr QSizeF BoardSize(1080, 720);
// A fast mouse reports every 4 ms.
constexpr qint64 MoveIntervalNs = 4'000'000;
constexpr int MovesPerStroke = 200;

// A board of count items in a view that shows it whole, its render worker
// started.
struct Board
{
    explicit Board(int count)
        : scene(new GraphicScene(&view))
    {
        view.setSize(BoardSize);
        benchboard::fill(scene, count);
        scene->setCurrentAccountId(7);
        scene->setBackgroundColor(Qt::white);
        QObject::connect(scene, &GraphicScene::sendData, scene, [this](parlo::whiteboard::TransferData* data) {
            ++messages;
            delete data;
        });
        QObject::connect(scene, &GraphicScene::afterSynchronizing, scene, [this] { ++frames; });
        scene->init();
        QElapsedTimer waited;
        waited.start();
        while (frames == 0 && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QQuickItem view;
    GraphicScene* scene;
    int messages = 0;
    int frames = 0;
};

void mouse(GraphicScene& scene, QEvent::Type type, const QPointF& at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, at, at, button, buttons, Qt::NoModifier);
    if (type == QEvent::MouseButtonPress)
        scene.mousePressEvent(&event);
    else if (type == QEvent::MouseMove)
        scene.mouseMoveEvent(&event);
    else
        scene.mouseReleaseEvent(&event);
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + qsizetype(at), values.end());
    return values[at];
}

void reportPercentiles(benchmark::State& state, const std::vector<double>& millis)
{
    state.counters["p50_ms"] = percentile(millis, 0.50);
    state.counters["p99_ms"] = percentile(millis, 0.99);
    state.counters["max_ms"] = *std::max_element(millis.begin(), millis.end());
}

// Lets the GUI thread take finished frames and ask for new ones until the
// next pointer event is due.
void idleUntil(const QElapsedTimer& clock, qint64 dueNs)
{
    while (clock.nsecsElapsed() < dueNs)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_DrawingMove(benchmark::State& state)
{
    Board board(int(state.range(0)));
    board.scene->setToolType(GraphicDefine::Pen);
    QRandomGenerator random(7);
    std::vector<double> millis;
    QElapsedTimer clock;
    clock.start();
    int move = 0;
    QPointF at;
    const int framesBefore = board.frames;
    for (auto _ : state) {
        if (move % MovesPerStroke == 0) {
            if (move > 0) {
                mouse(*board.scene, QEvent::MouseButtonRelease, at);
                // The board keeps its size.
                board.scene->undo();
            }
            at = QPointF(100 + random.bounded(800.0), 100 + random.bounded(500.0));
            mouse(*board.scene, QEvent::MouseButtonPress, at);
        }
        ++move;
        at += QPointF(random.bounded(7.0) - 3, random.bounded(7.0) - 3);
        at = QPointF(std::clamp(at.x(), 0.0, BoardSize.width()), std::clamp(at.y(), 0.0, BoardSize.height()));
        const auto start = std::chrono::steady_clock::now();
        mouse(*board.scene, QEvent::MouseMove, at);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        millis.push_back(spent.count() * 1000);
        // Moves that came in while this one waited are merged into the next,
        // as the window system does.
        idleUntil(clock, clock.nsecsElapsed() - qint64(spent.count() * 1e9) + MoveIntervalNs);
    }
    mouse(*board.scene, QEvent::MouseButtonRelease, at);
    reportPercentiles(state, millis);
    state.counters["frames"] = board.frames - framesBefore;
}

void BM_Hover(benchmark::State& state)
{
    Board board(int(state.range(0)));
    QRandomGenerator random(11);
    std::vector<double> millis;
    const int messagesBefore = board.messages;
    int hovers = 0;
    for (auto _ : state) {
        const QPointF at(random.bounded(BoardSize.width()), random.bounded(BoardSize.height()));
        QHoverEvent event(QEvent::HoverMove, at, at, at);
        const auto start = std::chrono::steady_clock::now();
        board.scene->hoverMoveEvent(&event);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        millis.push_back(spent.count() * 1000);
        ++hovers;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    reportPercentiles(state, millis);
    state.counters["messages_per_hover"] = double(board.messages - messagesBefore) / std::max(hovers, 1);
}

BENCHMARK(BM_DrawingMove)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(2000)->UseManualTime()->Unit(
    benchmark::kMicrosecond);
BENCHMARK(BM_Hover)->Arg(10)->Arg(10000)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return benchboard::run(argc, argv);
}
