// What the largest messages a peer may send cost a board. Pictures: one
// picture item updated 20 times, each time with another 3000 x 3000
// picture (some 45 KB of PNG): the time per update and the peak resident
// size of the process while they arrive (counter peak_MiB, and growth_MiB
// over what it held before); and the same item moved 20 times, each update
// carrying its unchanged picture again. Texts: text items updated with the
// longest text a peer may send (ShapeList::MaxTextLength characters from
// many scripts) at the largest font it may name (4096 pixels), one and four
// in one message. Run by hand from a Release build.
#include "benchboard.h"
#include "graphicscene.h"
#include "shapelist.h"
#include "shapemessage.h"

#include <QFile>
#include <QPainter>
#include <QQuickItem>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using whiteboard::GraphicScene;
using whiteboard::ShapeList;
using whiteboard::ShapeMessage;
namespace pb = parlo::whiteboard;

constexpr int Pictures = 20;
constexpr int PictureSide = 3000;

// A value of /proc/self/status in MiB, 0 when it cannot be read.
double statusMiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Starts the peak resident size afresh from the current one (Linux 4.0 on).
void resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// The i-th sheet: a colour of its own with one stroke across, as a nearly
// blank page exported from another program would be.
QImage sheet(int i)
{
    QImage picture(PictureSide, PictureSide, QImage::Format_ARGB32);
    picture.fill(QColor::fromHsv((i * 37) % 360, 30, 250));
    QPainter painter(&picture);
    painter.setPen(QPen(QColor::fromHsv((i * 37 + 180) % 360, 200, 180), 6));
    painter.drawLine(QPointF(0, 100 * i), QPointF(PictureSide, PictureSide - 100 * i));
    return picture;
}

pb::WhiteboardData pictureAction(pb::GraphicActionType type, const std::string& bytes, double x = 100)
{
    pb::WhiteboardData payload;
    payload.set_kind(0);
    pb::GraphicAction* action = payload.mutable_graphic_action();
    action->set_type(type);
    action->set_gid("picture");
    pb::Image* image = action->mutable_image_list()->add_images();
    image->mutable_base()->set_gid("picture");
    image->mutable_base()->set_user_id(42);
    image->set_image(bytes);
    image->set_allocated_point(ShapeMessage::point(QPointF(x, 100)));
    image->set_width(600);
    image->set_height(600);
    return payload;
}

std::string transfer(const std::vector<pb::WhiteboardData>& payloads)
{
    pb::TransferData data;
    for (const pb::WhiteboardData& payload : payloads)
        payload.SerializeToString(data.mutable_multi_whiteboard_data()->add_entries()->mutable_data());
    return data.SerializeAsString();
}

void receive(GraphicScene* scene, const std::string& bytes)
{
    auto* data = new pb::TransferData;
    data->ParseFromString(bytes);
    scene->receiveData(data);
}

void BM_ReceiveDistinctPictures(benchmark::State& state)
{
    // The messages as the network delivers them, made beforehand.
    std::vector<std::string> messages;
    double pngKiB = 0;
    for (int i = 0; i <= Pictures; ++i) {
        const std::string bytes = ShapeMessage::imageBytes(sheet(i));
        pngKiB += double(bytes.size()) / 1024;
        messages.push_back(
            transfer({pictureAction(i == 0 ? pb::GRAPHIC_ACTION_ADD : pb::GRAPHIC_ACTION_UPDATE, bytes)}));
    }
    double before = 0;
    double peak = 0;
    double after = 0;
    for (auto _ : state) {
        QQuickItem view;
        view.setSize(QSizeF(1080, 720));
        auto* scene = new GraphicScene(&view);
        receive(scene, messages.front());
        before = statusMiB("VmRSS");
        resetPeak();
        for (int i = 1; i <= Pictures; ++i)
            receive(scene, messages[size_t(i)]);
        peak = statusMiB("VmHWM");
        after = statusMiB("VmRSS");
    }
    state.SetItemsProcessed(state.iterations() * Pictures);
    state.counters["png_KiB"] = pngKiB / (Pictures + 1);
    state.counters["peak_MiB"] = peak;
    state.counters["growth_MiB"] = peak - before;
    state.counters["after_MiB"] = after;
}

// The same picture item moved 20 times by its owner: each update carries
// the picture again, unchanged.
void BM_ReceiveMovedPicture(benchmark::State& state)
{
    const std::string picture = ShapeMessage::imageBytes(sheet(0));
    std::vector<std::string> moves;
    for (int i = 1; i <= Pictures; ++i)
        moves.push_back(transfer({pictureAction(pb::GRAPHIC_ACTION_UPDATE, picture, 100 + 10 * i)}));
    QQuickItem view;
    view.setSize(QSizeF(1080, 720));
    auto* scene = new GraphicScene(&view);
    receive(scene, transfer({pictureAction(pb::GRAPHIC_ACTION_ADD, picture)}));
    for (auto _ : state) {
        for (const std::string& move : moves)
            receive(scene, move);
    }
    state.SetItemsProcessed(state.iterations() * Pictures);
}

// count text items, each updated with a text of the longest length from
// many scripts at the largest font.
void BM_ReceiveLongestText(benchmark::State& state)
{
    const int count = int(state.range(0));
    QRandomGenerator random(7);
    QString text;
    while (text.size() < ShapeList::MaxTextLength) {
        const QChar c(char16_t(0x21 + random.bounded(0xd7ff - 0x21)));
        if (c.isPrint() && !c.isSpace())
            text.append(c);
    }
    std::vector<pb::WhiteboardData> adds;
    std::vector<pb::WhiteboardData> resets;
    std::vector<pb::WhiteboardData> updates;
    for (int i = 0; i < count; ++i) {
        pb::WhiteboardData payload;
        payload.set_kind(0);
        pb::GraphicAction* action = payload.mutable_graphic_action();
        action->set_type(pb::GRAPHIC_ACTION_ADD);
        action->set_gid("text" + std::to_string(i));
        pb::Text* words = action->mutable_text_list()->add_texts();
        words->mutable_base()->set_gid(action->gid());
        words->set_allocated_point(ShapeMessage::point(QPointF(10, 10 + 100 * i)));
        words->mutable_font()->set_pixel_size(4096);
        words->set_text("a");
        adds.push_back(payload);
        action->set_type(pb::GRAPHIC_ACTION_UPDATE);
        resets.push_back(payload);
        words->set_text(text.toStdString());
        updates.push_back(payload);
    }
    QQuickItem view;
    view.setSize(QSizeF(1080, 720));
    auto* scene = new GraphicScene(&view);
    receive(scene, transfer(adds));
    const std::string reset = transfer(resets);
    const std::string updated = transfer(updates);
    for (auto _ : state) {
        receive(scene, updated);
        state.PauseTiming();
        receive(scene, reset); // back to one character, so that every update measures anew
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ReceiveDistinctPictures)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveMovedPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveLongestText)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchboard::run(argc, argv);
}
