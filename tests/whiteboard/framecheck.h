#pragma once

#include "graphicscene.h"
#include "graphictextitem.h"
#include "paintbounds.h"
#include "scenerender.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QRegion>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

// The render worker repaints only what was marked as changed, yet its frame
// and both thumbnails must show exactly what a repaint of the whole board
// from nothing shows. This composes a board's pending changes on its
// worker's thread and compares the result with a second worker's whole
// repaint of the same board.
namespace framecheck {

// Qt does not draw a glyph the same way every time: the first drawing at a
// size differs from later ones along the glyph's edges, measured up to 27 of
// 255 apart in two whole repaints of one board in a row. Pixels where a text
// paints may differ by this much; everywhere else a difference is a missed
// repaint.
constexpr int GlyphTolerance = 32;

// The pixels that differ beyond what is allowed; a size apart counts as 256.
struct Difference
{
    int largest = 0;
    int pixels = 0;
    QPoint first{-1, -1};
    bool none() const { return pixels == 0 && largest == 0; }
};

// Pixels within lenient may differ by tolerance on any channel.
inline Difference compare(const QImage& a, const QImage& b, const QRegion& lenient = QRegion(), int tolerance = 0)
{
    Difference difference;
    if (a.size() != b.size()) {
        difference.largest = 256;
        return difference;
    }
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const size_t rowBytes = size_t(x.width()) * 4;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        if (std::memcmp(p, q, rowBytes) == 0)
            continue;
        for (int col = 0; col < x.width(); ++col) {
            if (p[col] == q[col])
                continue;
            const int d = std::max({qAbs(qAlpha(p[col]) - qAlpha(q[col])), qAbs(qRed(p[col]) - qRed(q[col])),
                                    qAbs(qGreen(p[col]) - qGreen(q[col])), qAbs(qBlue(p[col]) - qBlue(q[col]))});
            if (d <= tolerance && lenient.contains(QPoint(col, row)))
                continue;
            if (difference.pixels++ == 0)
                difference.first = QPoint(col, row);
            difference.largest = std::max(difference.largest, d);
        }
    }
    return difference;
}

inline QString report(const QString& where, const char* what, const Difference& d)
{
    return QStringLiteral("%1: %2 differs in %3 pixels by up to %4, first at %5, %6")
        .arg(where, QLatin1String(what))
        .arg(d.pixels)
        .arg(d.largest)
        .arg(d.first.x())
        .arg(d.first.y());
}

// The whole repaint to compare with: a second worker on the test's thread
// painting the same board from nothing.
struct WholeRepaint
{
    explicit WholeRepaint(whiteboard::GraphicScene* scene)
        : render(scene)
    {
        QObject::connect(&render, &whiteboard::SceneRender::thumbnailFinished,
                         [this](const QImage& image) { lastThumbnail = image; });
        QObject::connect(&render, &whiteboard::SceneRender::smallThumbnailFinished,
                         [this](const QImage& image) { lastSmallThumbnail = image; });
        render.onInitScene();
    }
    // False when there was nothing to paint into.
    bool paint(const QQuickItem& view, double ratio)
    {
        render.updateRenderSize(QSize(qRound(view.width()), qRound(view.height())), ratio);
        return render.composeFrame();
    }
    QImage frame() const { return render.frameImage(); }
    QImage thumbnail() const { return lastThumbnail; }
    QImage smallThumbnail() const { return lastSmallThumbnail; }

    whiteboard::SceneRender render;
    // The last thumbnails the worker handed over; null before the first.
    QImage lastThumbnail;
    QImage lastSmallThumbnail;
};

// The frame the pending changes call for, composed on the worker's thread
// whatever its throttle says, and handed to the scene.
inline void composeChanges(whiteboard::GraphicScene* scene)
{
    whiteboard::SceneRender* worker = scene->renderWorker();
    QMetaObject::invokeMethod(
        worker, [worker] { worker->composeChanges(); }, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents();
}

// Where the texts of a board paint, through a mapping of board units to
// device pixels.
inline QRegion textPixels(whiteboard::GraphicScene* scene, const QTransform& toPixels)
{
    QRegion pixels;
    for (whiteboard::AbstractGraphicScene::SceneLayer layer :
         {whiteboard::AbstractGraphicScene::LayerItems, whiteboard::AbstractGraphicScene::LayerEditing}) {
        const QList<whiteboard::GraphicItemPtr> items =
            scene->itemsInSceneRect(layer, QRectF(-1e9, -1e9, 2e9, 2e9), Qt::DescendingOrder);
        for (const whiteboard::GraphicItemPtr& item : items) {
            if (item && item->type() == whiteboard::GraphicItem::Text)
                pixels += toPixels.mapRect(whiteboard::PaintBounds::of(*item)).toAlignedRect().adjusted(-2, -2, 2, 2);
        }
    }
    return pixels;
}

// Compares a board's retained frame and thumbnails, as its worker left
// them, with a whole repaint; one line per image that differs.
class Checker
{
public:
    explicit Checker(whiteboard::GraphicScene* scene, QQuickItem* view)
        : m_scene(scene)
        , m_view(view)
        , m_whole(scene)
    {
    }

    QStringList check(const QString& where)
    {
        WholeRepaint& whole = m_whole;
        if (!whole.paint(*m_view, m_scene->devicePixelRatio()))
            return {QStringLiteral("%1: no whole repaint").arg(where)};
        const QImage frame = m_scene->renderWorker()->frameImage();
        QStringList lines;
        const double ratio = m_scene->devicePixelRatio();
        const QSize board = m_scene->sceneSize();
        const QRectF viewport = m_scene->viewport();
        QTransform toFrame;
        toFrame.scale(ratio * m_scene->scale(), ratio * m_scene->scale());
        toFrame.translate(-board.width() * viewport.x(), -board.height() * viewport.y());
        toFrame.rotate(m_scene->rotation());
        const auto differs = [&](const char* what, const QImage& retained, const QImage& fresh,
                                 const QTransform& toPixels) {
            const Difference d = compare(retained, fresh, textPixels(m_scene, toPixels), GlyphTolerance);
            if (!d.none())
                lines << report(where, what, d);
        };
        differs("frame", frame, whole.frame(), toFrame);
        // Held here, the whole repaint's thumbnails would be copied by its
        // next frame before it paints them.
        const QImage wholeThumbnail = std::exchange(whole.lastThumbnail, QImage());
        const QImage wholeSmallThumbnail = std::exchange(whole.lastSmallThumbnail, QImage());
        if (!wholeThumbnail.isNull() && board.width() > 0 && board.height() > 0) {
            const QImage large = *m_scene->thumbnailImage(false);
            const QImage small = *m_scene->thumbnailImage(true);
            differs("thumbnail", large, wholeThumbnail,
                    QTransform::fromScale(double(large.width()) / board.width(),
                                          double(large.height()) / board.height()));
            differs("small thumbnail", small, wholeSmallThumbnail,
                    QTransform::fromScale(double(small.width()) / board.width(),
                                          double(small.height()) / board.height()));
        }
        return lines;
    }

    // Composes what is pending, then checks.
    QStringList composeAndCheck(const QString& where)
    {
        composeChanges(m_scene);
        return check(where);
    }

private:
    whiteboard::GraphicScene* m_scene;
    QQuickItem* m_view;
    // Painting from nothing every time, into the same images.
    WholeRepaint m_whole;
};

} // namespace framecheck
