// Free-hand strokes drawn on a live board of 10,000, 1,000 and no items, as
// a user draws them: a press, 150 pointer moves 4 ms apart, a release, and
// a pause of 300 ms at least, until the render worker has settled, before
// the next stroke. The worker runs on its own thread with its own throttle.
// Over the strokes after the first (each meets the focus that the stroke
// before it left) it reports:
// - the render thread's CPU time for the first frame of a stroke (the
//   first one that holds the stroke's item) against the frames in
//   mid-stroke (p50 and p95) and the frames after the release, which commit
//   the stroke;
// - the wall time from the press to the end of that first frame;
// - how many full-size thumbnails the worker made.
// Only what the scene offers its view is used, so the file builds against
// earlier versions of the board too, to measure them side by side. Run by
// hand from a Release build.
#include "benchboard.h"
#include "graphicscene.h"
#include "scenerender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

using whiteboard::GraphicScene;
using whiteboard::SceneRender;
using Clock = std::chrono::steady_clock;

constexpr QSizeF BoardSize(1080, 720);
constexpr int Strokes = 9;
constexpr int MovesPerStroke = 150;
// A fast mouse reports every 4 ms.
constexpr qint64 MoveIntervalNs = 4'000'000;
// Between two strokes the hand moves on.
constexpr qint64 PauseNs = 300'000'000;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Where the user is in a stroke when a frame ends.
enum Phase { Between, Pressed, Drawing, Released };

struct FrameRecord
{
    int stroke = 0;
    Phase phase = Between;
    double cpuMs = 0;
    bool ink = false;
    Clock::time_point done;
};

// Watches the render thread: at the end of each frame, its CPU time since
// the end of the one before (a thread that only composes frames does next
// to nothing between them), where the user was in the stroke and whether
// the frame showed the stroke being drawn. It must outlive the board, whose
// end stops the render thread.
class RenderProbe
{
public:
    void attach(GraphicScene* scene, SceneRender* worker)
    {
        m_scene = scene;
        QMetaObject::invokeMethod(
            worker, [this] { m_lastCpu = threadCpuMs(); }, Qt::BlockingQueuedConnection);
        // Emitted on the render thread with the scene lock held.
        QObject::connect(
            worker, &SceneRender::finished, worker,
            [this] {
                const double cpu = threadCpuMs();
                FrameRecord record{stroke.load(), Phase(phase.load()), cpu - m_lastCpu,
                                   m_scene->itemCount(GraphicScene::LayerEditing) > 0, Clock::now()};
                m_lastCpu = cpu;
                std::lock_guard<std::mutex> locker(m_lock);
                m_frames.push_back(record);
                ++frameCount;
            },
            Qt::DirectConnection);
        QObject::connect(
            worker, &SceneRender::thumbnailFinished, worker, [this] { ++thumbnails; }, Qt::DirectConnection);
    }

    std::vector<FrameRecord> frames()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_frames;
    }

    std::atomic<int> phase{Between};
    std::atomic<int> stroke{0};
    std::atomic<int> thumbnails{0};
    std::atomic<int> frameCount{0};

private:
    GraphicScene* m_scene = nullptr;
    // The render thread's own.
    double m_lastCpu = 0;

    std::mutex m_lock;
    std::vector<FrameRecord> m_frames;
};

struct Board
{
    explicit Board(int count)
        : scene(new GraphicScene(&view))
    {
        view.setSize(BoardSize);
        benchboard::fill(scene, count);
        scene->setCurrentAccountId(7);
        scene->setBackgroundColor(Qt::white);
        QObject::connect(scene, &GraphicScene::sendData, scene, [](parlo::whiteboard::TransferData* data) {
            delete data;
        });
        QObject::connect(scene, &GraphicScene::afterSynchronizing, scene, [this] { ++frames; });
        scene->init();
        QElapsedTimer waited;
        waited.start();
        while (frames == 0 && waited.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QQuickItem view;
    GraphicScene* scene;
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

// Lets the GUI thread take finished frames and ask for new ones until then,
// asleep while nothing comes: a spinning GUI thread would take a core from
// the render thread on a busy machine.
void idleUntil(const QElapsedTimer& clock, qint64 dueNs)
{
    for (;;) {
        const qint64 left = dueNs - clock.nsecsElapsed();
        if (left <= 0)
            return;
        if (left < 1'000'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            continue;
        }
        QEventLoop loop;
        QTimer::singleShot(int(left / 1'000'000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Waits at least minimumNs, and then until the worker has settled: no frame
// under way, none due, none finished for 100 ms. So every stroke starts on
// a settled board, however long the frames of the last release took on a
// busy machine.
void settle(const RenderProbe& probe, SceneRender* worker, const QElapsedTimer& clock, qint64 minimumNs)
{
    idleUntil(clock, clock.nsecsElapsed() + minimumNs);
    const qint64 from = clock.nsecsElapsed();
    while (clock.nsecsElapsed() - from < 60'000'000'000) {
        const int before = probe.frameCount;
        // Returns once a frame under way is done.
        QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
        // A frame due comes within a throttle window.
        idleUntil(clock, clock.nsecsElapsed() + 100'000'000);
        QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
        if (probe.frameCount == before)
            return;
    }
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(std::lround(share * double(values.size() - 1)))];
}

void BM_StrokeFrames(benchmark::State& state)
{
    RenderProbe probe;
    Board board(int(state.range(0)));
    board.scene->setToolType(GraphicDefine::Pen);
    probe.attach(board.scene, board.scene->renderWorker());
    QRandomGenerator random(5);
    QElapsedTimer clock;
    clock.start();
    std::vector<Clock::time_point> presses(Strokes + 1);
    std::vector<int> thumbnailsAtPress(Strokes + 2);

    for (auto _ : state) {
        for (int s = 1; s <= Strokes; ++s) {
            // After the first stroke the worker may repaint the board once: it
            // may reach further past its box than the board's items.
            settle(probe, board.scene->renderWorker(), clock, PauseNs);
            probe.stroke = s;
            // A smooth wandering line of about 450 units.
            QPointF at(150 + random.bounded(780.0), 150 + random.bounded(420.0));
            double heading = random.bounded(2 * M_PI);
            thumbnailsAtPress[s] = probe.thumbnails;
            probe.phase = Pressed;
            presses[s] = Clock::now();
            mouse(*board.scene, QEvent::MouseButtonPress, at);
            qint64 due = clock.nsecsElapsed();
            for (int m = 0; m < MovesPerStroke; ++m) {
                due += MoveIntervalNs;
                idleUntil(clock, due);
                heading += random.bounded(0.4) - 0.2;
                QPointF next = at + 3 * QPointF(std::cos(heading), std::sin(heading));
                if (!QRectF(QPointF(20, 20), BoardSize - QSizeF(40, 40)).contains(next)) {
                    heading += M_PI;
                    next = at + 3 * QPointF(std::cos(heading), std::sin(heading));
                }
                at = next;
                probe.phase = Drawing;
                mouse(*board.scene, QEvent::MouseMove, at);
            }
            idleUntil(clock, due + MoveIntervalNs);
            probe.phase = Released;
            mouse(*board.scene, QEvent::MouseButtonRelease, at);
        }
        settle(probe, board.scene->renderWorker(), clock, PauseNs);
        probe.phase = Between;
        thumbnailsAtPress[Strokes + 1] = probe.thumbnails;
    }

    // The first stroke follows no other: what its predecessor leaves behind
    // is what the others meet.
    std::vector<double> first;
    std::vector<double> middle;
    std::vector<double> commit;
    std::vector<double> pressToInk;
    std::vector<bool> inked(Strokes + 1, false);
    std::vector<double> commitOf(Strokes + 1, 0);
    int preInk = 0;
    for (const FrameRecord& frame : probe.frames()) {
        if (frame.stroke < 2)
            continue;
        if (frame.phase == Pressed || frame.phase == Drawing) {
            if (!frame.ink) {
                ++preInk;
            } else if (!inked[size_t(frame.stroke)]) {
                inked[size_t(frame.stroke)] = true;
                first.push_back(frame.cpuMs);
                pressToInk.push_back(
                    std::chrono::duration<double, std::milli>(frame.done - presses[size_t(frame.stroke)]).count());
            } else {
                middle.push_back(frame.cpuMs);
            }
        } else if (frame.phase == Released) {
            // The worker may take the marks of a release in two frames.
            commitOf[size_t(frame.stroke)] += frame.cpuMs;
        }
    }
    for (int s = 2; s <= Strokes; ++s)
        commit.push_back(commitOf[size_t(s)]);
    const int measured = Strokes - 1;
    state.counters["first_p50_ms"] = percentile(first, 0.5);
    state.counters["first_max_ms"] = first.empty() ? 0 : *std::max_element(first.begin(), first.end());
    state.counters["mid_p50_ms"] = percentile(middle, 0.5);
    state.counters["mid_p95_ms"] = percentile(middle, 0.95);
    const double midP95 = std::max(percentile(middle, 0.95), 1e-3);
    state.counters["first_p50_per_mid_p95"] = percentile(first, 0.5) / midP95;
    state.counters["first_max_per_mid_p95"] = state.counters["first_max_ms"] / midP95;
    state.counters["commit_p50_ms"] = percentile(commit, 0.5);
    state.counters["ink_p50_ms"] = percentile(pressToInk, 0.5);
    state.counters["ink_max_ms"] =
        pressToInk.empty() ? 0 : *std::max_element(pressToInk.begin(), pressToInk.end());
    state.counters["thumbnails"] = thumbnailsAtPress[Strokes + 1] - thumbnailsAtPress[2];
    state.counters["strokes"] = measured;
    state.counters["frames_before_ink"] = preInk;
    state.counters["mid_frames"] = double(middle.size());
}

BENCHMARK(BM_StrokeFrames)->Arg(10000)->Arg(1000)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchboard::run(argc, argv);
}
