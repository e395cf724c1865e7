// The large thumbnail (the whole 1080 x 720 board) shown in a thumbnail
// element a fifth to a sixth of its size, as the board window shows it:
// - the reference: one smoothly transformed (bilinear) draw of the whole
//   picture into the element, which skips most of the source pixels;
// - the stroke-keeping shrink of the whole picture, every source pixel
//   taken in, then drawn pixel for pixel;
// - the element's paint when a peer commits a stroke (the new picture
//   differs from the last by that stroke), when a whole new picture comes
//   (another board), and when the picture has not changed since its last
//   paint.
// And the render worker's small thumbnail (120 x 90), shrunk from the large
// one: whole, and over the area of one committed stroke.
// The render thread hands a new thumbnail over at most every 40 ms. The
// board picture: a few hundred thin outlines, lines and strokes. Run by hand
// from a Release build.
#include "areascaler.h"
#include "thumbnailimage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr QSize Board(1080, 720);

QImage boardPicture(quint32 seed)
{
    QImage picture(Board, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(seed);
    for (int i = 0; i < 300; ++i) {
        painter.setPen(QPen(QColor::fromHsv(random.bounded(360), 200, 200), 1 + random.bounded(3)));
        const QRectF box(random.bounded(1000.0), random.bounded(650.0), 10 + random.bounded(150.0),
                         10 + random.bounded(120.0));
        switch (i % 3) {
        case 0:
            painter.drawRect(box);
            break;
        case 1:
            painter.drawEllipse(box);
            break;
        default: {
            QPainterPath stroke(box.topLeft());
            for (int j = 0; j < 20; ++j)
                stroke.lineTo(box.left() + random.bounded(box.width()), box.top() + random.bounded(box.height()));
            painter.drawPath(stroke);
            break;
        }
        }
    }
    return picture;
}

const QImage& picture()
{
    static const QImage image = boardPicture(46);
    return image;
}

// A hand-drawn stroke of a pen 2 wide, about as large as one is drawn.
QPainterPath stroke(QRandomGenerator& random)
{
    QPointF at(100 + random.bounded(880.0), 100 + random.bounded(520.0));
    QPainterPath path(at);
    QPointF heading(random.bounded(6.0) - 3, random.bounded(6.0) - 3);
    for (int i = 0; i < 30; ++i) {
        heading += QPointF(random.bounded(2.0) - 1, random.bounded(2.0) - 1);
        at += heading;
        path.lineTo(at);
    }
    return path;
}

// The board picture with one more stroke each, and the strokes' areas.
struct Commits
{
    Commits()
    {
        QRandomGenerator random(7);
        for (int i = 0; i < 16; ++i) {
            const QPainterPath path = stroke(random);
            QImage after = picture().copy();
            QPainter painter(&after);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(30, 40, 60), 2));
            painter.drawPath(path);
            pictures.push_back(after);
            areas.push_back(path.boundingRect().toAlignedRect().adjusted(-3, -3, 3, 3));
        }
    }
    std::vector<QImage> pictures;
    std::vector<QRect> areas;
};

const Commits& commits()
{
    static const Commits all;
    return all;
}

QSize elementSize(const benchmark::State& state)
{
    return QSize(int(state.range(0)), int(state.range(0)) * 2 / 3);
}

void BM_BilinearDraw(benchmark::State& state)
{
    const QSize size = elementSize(state);
    QImage element(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        element.fill(Qt::white);
        QPainter painter(&element);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), picture(), QRectF(picture().rect()));
        painter.end();
        benchmark::DoNotOptimize(element.constBits());
    }
}

void BM_StrokeKeepingShrink(benchmark::State& state)
{
    const QSize size = elementSize(state);
    QImage element(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QImage shrunk(size, QImage::Format_ARGB32_Premultiplied);
        whiteboard::AreaScaler::shrinkKeepingStrokes(picture(), shrunk, shrunk.rect());
        element.fill(Qt::white);
        QPainter painter(&element);
        painter.drawImage(QPointF(0, 0), shrunk);
        painter.end();
        benchmark::DoNotOptimize(element.constBits());
    }
}

void paintElement(ThumbnailImage& item, QImage& element)
{
    element.fill(Qt::white);
    QPainter painter(&element);
    item.paint(&painter);
    painter.end();
    benchmark::DoNotOptimize(element.constBits());
}

// Each paint meets the board with one more stroke than the last or one
// fewer, as when peers commit all the time.
void BM_ElementPaintStrokeCommit(benchmark::State& state)
{
    const QSize size = elementSize(state);
    ThumbnailImage item;
    item.setSize(QSizeF(size));
    QImage board = picture();
    std::vector<QImage> pictures = commits().pictures;
    QImage element(size, QImage::Format_ARGB32_Premultiplied);
    item.updateImage(&board);
    paintElement(item, element);
    size_t turn = 0;
    for (auto _ : state) {
        item.updateImage(turn % 2 ? &board : &pictures[turn / 2 % pictures.size()]);
        ++turn;
        paintElement(item, element);
    }
}

// A whole new picture for every paint: two boards taken in turn.
void BM_ElementPaintNewPicture(benchmark::State& state)
{
    const QSize size = elementSize(state);
    ThumbnailImage item;
    item.setSize(QSizeF(size));
    QImage pictures[2] = {picture(), boardPicture(47)};
    int turn = 0;
    QImage element(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        item.updateImage(&pictures[turn]);
        turn = 1 - turn;
        paintElement(item, element);
    }
}

void BM_ElementPaintSamePicture(benchmark::State& state)
{
    const QSize size = elementSize(state);
    ThumbnailImage item;
    item.setSize(QSizeF(size));
    QImage same = picture();
    item.updateImage(&same);
    QImage element(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        paintElement(item, element);
}

constexpr QSize Small(120, 90);

// The render worker's shrink of the large thumbnail into the small one, in
// bands of 8 lines as it hands the scene lock over between them.
void shrinkToSmall(const QImage& large, QImage& small, const QRect& rect)
{
    for (int top = rect.top(); top <= rect.bottom(); top += 8) {
        whiteboard::AreaScaler::shrinkKeepingStrokes(
            large, small, QRect(rect.left(), top, rect.width(), std::min(8, rect.bottom() + 1 - top)));
    }
}

void BM_SmallThumbnailWhole(benchmark::State& state)
{
    QImage small(Small, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        shrinkToSmall(picture(), small, small.rect());
        benchmark::DoNotOptimize(small.constBits());
    }
}

void BM_SmallThumbnailStrokeCommit(benchmark::State& state)
{
    QImage small(Small, QImage::Format_ARGB32_Premultiplied);
    size_t turn = 0;
    for (auto _ : state) {
        const size_t at = turn++ % commits().pictures.size();
        shrinkToSmall(commits().pictures[at], small,
                      whiteboard::AreaScaler::targetArea(Board, Small, commits().areas[at]));
        benchmark::DoNotOptimize(small.constBits());
    }
}

} // namespace

BENCHMARK(BM_BilinearDraw)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeKeepingShrink)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElementPaintStrokeCommit)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElementPaintNewPicture)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElementPaintSamePicture)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallThumbnailWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallThumbnailStrokeCommit)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
