// The large thumbnail (the whole 1080 x 720 board) shown in a thumbnail
// element a fifth to a sixth of its size, as the board window shows it:
// - before: one smoothly transformed (bilinear) draw of the whole picture
//   into the element, which skips most of the source pixels;
// - now: the picture shrunk once with every source pixel taken in, keeping
//   thin strokes, then drawn pixel for pixel; and the element's paint when
//   the picture has not changed since its last paint (the shrunk copy is
//   kept).
// Each new thumbnail is shrunk once; the render thread hands one over at
// most every 40 ms. The board picture: a few hundred thin outlines, lines
// and strokes. Run by hand from a Release build.
#include "areascaler.h"
#include "thumbnailimage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

constexpr QSize Board(1080, 720);

QImage boardPicture()
{
    QImage picture(Board, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(46);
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
    static const QImage image = boardPicture();
    return image;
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

// A new picture for every paint, as on a board that changes all the time.
void BM_ElementPaintNewPicture(benchmark::State& state)
{
    const QSize size = elementSize(state);
    ThumbnailImage item;
    item.setSize(QSizeF(size));
    // Two pictures taken in turn: each paint meets another than the last.
    QImage pictures[2] = {picture().copy(), picture().copy()};
    int turn = 0;
    QImage element(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        item.updateImage(&pictures[turn]);
        turn = 1 - turn;
        element.fill(Qt::white);
        QPainter painter(&element);
        item.paint(&painter);
        painter.end();
        benchmark::DoNotOptimize(element.constBits());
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
    for (auto _ : state) {
        element.fill(Qt::white);
        QPainter painter(&element);
        item.paint(&painter);
        painter.end();
        benchmark::DoNotOptimize(element.constBits());
    }
}

} // namespace

BENCHMARK(BM_BilinearDraw)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeKeepingShrink)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElementPaintNewPicture)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElementPaintSamePicture)->Arg(180)->Arg(240)->Unit(benchmark::kMicrosecond);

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
