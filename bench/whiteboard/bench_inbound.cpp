// Messages from other participants applied to a board: 1,000 updates (each
// moving one rectangle or free-hand stroke) as one transfer, on boards of
// 1,000 and 10,000 committed items, where the cost should follow the number
// of updates rather than the size of the board; and clearing a board of
// 10,000 items (the clear is one undo step, undone between runs). Run by
// hand from a Release build.
#include "benchboard.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphicscene.h"
#include "shapemessage.h"

#include <QQuickItem>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using whiteboard::AbstractGraphicScene;
using whiteboard::AbstractGraphicShapeItem;
using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;
using whiteboard::ShapeMessage;
namespace pb = parlo::whiteboard;

constexpr QSizeF BoardSize(1080, 720);
constexpr int Updates = 1000;

// A board of count items, three strokes to each rectangle, all owned by a
// peer, in a view that shows it whole.
struct Board
{
    explicit Board(int count)
        : scene(new GraphicScene(&view))
    {
        view.setSize(BoardSize);
        items = benchboard::fill(scene, count);
    }

    // One transfer moving Updates items spread over the board by (15, 10).
    std::string updates() const
    {
        pb::TransferData transfer;
        const int step = int(items.size()) / Updates;
        for (int i = 0; i < Updates; ++i) {
            auto* item = static_cast<AbstractGraphicShapeItem*>(items.at(i * step).data());
            pb::WhiteboardData payload;
            payload.set_kind(0);
            pb::GraphicAction* action = payload.mutable_graphic_action();
            action->set_type(pb::GRAPHIC_ACTION_UPDATE);
            action->set_gid(item->gid().toStdString());
            item->serializeToActionData(action);
            QPainterPath moved = item->path().translated(15, 10);
            if (action->has_path_list()) {
                action->mutable_path_list()->mutable_paths(0)->set_path(ShapeMessage::pathText(moved));
            } else {
                pb::Rect* rect = action->mutable_rect_list()->mutable_rects(0);
                rect->set_allocated_point(ShapeMessage::point(moved.boundingRect().topLeft()));
            }
            payload.SerializeToString(transfer.mutable_multi_whiteboard_data()->add_entries()->mutable_data());
        }
        return transfer.SerializeAsString();
    }

    QQuickItem view;
    GraphicScene* scene;
    QList<GraphicItemPtr> items;
};

void BM_ReceiveUpdates(benchmark::State& state)
{
    Board board(int(state.range(0)));
    const std::string bytes = board.updates();
    for (auto _ : state) {
        state.PauseTiming();
        auto* data = new pb::TransferData;
        data->ParseFromString(bytes);
        state.ResumeTiming();
        board.scene->receiveData(data);
    }
    state.SetItemsProcessed(state.iterations() * Updates);
}

void BM_ClearAll(benchmark::State& state)
{
    Board board(int(state.range(0)));
    for (auto _ : state) {
        board.scene->clearAll(false);
        state.PauseTiming();
        board.scene->undo();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ReceiveUpdates)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearAll)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchboard::run(argc, argv);
}
