// The render worker's frames: the retained committed layers, the overlay of
// the moving parts, and the two thumbnails.
#include "areascaler.h"
#include "graphiccontroller.h"
#include "graphicscene.h"
#include "paintbounds.h"
#include "renderpixels_p.h"
#include "scenerender.h"

#include <QMutexLocker>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace whiteboard {

namespace {

// Beyond this many rectangles a dirty area is taken as its bounding
// rectangle.
constexpr int MaximumAreaRects = 32;
// Beyond this many rectangles all the dirty areas of a frame are taken as
// their bounding rectangle.
constexpr int MaximumDirtyRects = 256;
// Beyond this many rectangles a repaint area is looked up as its bounding
// rectangle. A query costs little; painting every item of a wide bounding
// rectangle costs much.
constexpr int MaximumQueryRects = 512;
// A tall area is looked up in bands of this many pixels, handing the lock
// over between them.
constexpr int QueryBand = 128;

// A region stored from a rounded QRectF may have lost up to half a unit on
// each side.
constexpr double RoundingSlack = 1.0;

// The drawing and pointer layers hold a few items, all drawn for every
// frame wherever they lie: what does not show is clipped away.
const QRectF Everywhere(-1e12, -1e12, 2e12, 2e12);

QList<QRectF> areaRects(const SceneRender::DirtyArea& area)
{
    if (area.kind == SceneRender::DirtyArea::Path)
        return {area.path.boundingRect()};
    if (area.region.rectCount() > MaximumAreaRects)
        return {QRectF(area.region.boundingRect())};
    QList<QRectF> rects;
    for (const QRect& rect : area.region)
        rects << QRectF(rect);
    return rects;
}

QList<QRect> queryRects(const QRegion& area)
{
    const QList<QRect> rects = area.rectCount() > MaximumQueryRects ? QList<QRect>{area.boundingRect()}
                                                                    : QList<QRect>(area.begin(), area.end());
    QList<QRect> bands;
    for (const QRect& rect : rects) {
        for (int top = rect.top(); top <= rect.bottom(); top += QueryBand)
            bands << QRect(rect.left(), top, rect.width(), std::min(QueryBand, rect.bottom() + 1 - top));
    }
    return bands;
}

QRegion grownRects(const QRegion& region, int grow)
{
    QRegion result;
    for (const QRect& rect : region)
        result += rect.adjusted(-grow, -grow, grow, grow);
    return result;
}

QTransform thumbnailTransform(const QSize& thumbnail, const QSize& board)
{
    // Each axis on its own: the whole board fills the thumbnail.
    return QTransform::fromScale(double(thumbnail.width()) / board.width(),
                                 double(thumbnail.height()) / board.height());
}

} // namespace

bool SceneRender::Raster::sameRasterAs(const Raster& other) const
{
    return ratio == other.ratio && scale == other.scale && rotation == other.rotation
        && sceneSize == other.sceneSize && background == other.background;
}

double SceneRender::margin() const
{
    return std::max(m_scene->paintMargin(), m_seenMargin);
}

SceneRender::Raster SceneRender::currentRaster() const
{
    Raster raster;
    raster.ratio = m_devicePixelRatio;
    raster.pixels = render::pixelSize(m_renderSize, raster.ratio);
    raster.scale = m_scene->scale();
    raster.rotation = m_scene->rotation();
    raster.sceneSize = m_scene->sceneSize();
    raster.viewport = m_scene->viewport();
    raster.background = m_scene->backgroundColor();
    const QRect border = m_borderRegion.boundingRect();
    if (!border.isEmpty()) {
        const auto px = [&](int logical) { return int(std::round(logical * raster.ratio)); };
        raster.border = QRect(QPoint(px(border.left()), px(border.top())),
                              QPoint(px(border.right() + 1) - 1, px(border.bottom() + 1) - 1));
    }
    raster.toDevice.scale(raster.ratio, raster.ratio);
    raster.toDevice.scale(raster.scale, raster.scale);
    raster.toDevice.translate(-raster.sceneSize.width() * raster.viewport.x(),
                              -raster.sceneSize.height() * raster.viewport.y());
    raster.toDevice.rotate(raster.rotation);
    return raster;
}

bool SceneRender::compose(const DirtyLists& dirty, bool whole)
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    if (quitRequested())
        return false;

    // The thumbnails do not depend on the view: what changed is kept for
    // them until a frame can be made.
    const QSize thumbnailSize = m_scene->thumbnailSize();
    const QSize sceneSize = m_scene->sceneSize();
    if (whole || m_thumbnail.size() != thumbnailSize || m_thumbnailSceneSize != sceneSize)
        m_thumbnailPending = QRegion(QRect(QPoint(0, 0), thumbnailSize));
    else if (sceneSize.width() > 0 && sceneSize.height() > 0)
        m_thumbnailPending += toPixels(dirty, thumbnailTransform(thumbnailSize, sceneSize),
                                       QRect(QPoint(0, 0), thumbnailSize));

    if (m_renderSize.isEmpty())
        return false;
    // The viewport and the view's size may have changed since the last
    // signal about them; the veil must match what is painted now.
    computeBorderRegion();
    const Raster now = currentRaster();
    const QRect frameRect(QPoint(0, 0), now.pixels);
    const double marginBefore = margin();

    QRegion boardArea = reuseBoard(now, whole);
    if (!whole)
        boardArea += toPixels(dirty, now.toDevice, frameRect);
    m_boardValid = false;
    if (!paintBoard(boardArea & frameRect, now))
        return false;
    m_boardRaster = now;
    m_boardValid = true;

    QImage frame = m_board.copy();
    if (!paintOverlay(frame, now))
        return false;
    frame.setDevicePixelRatio(now.ratio);

    if (!m_thumbnailPending.isEmpty()) {
        if (!paintThumbnails(m_thumbnailPending))
            return false;
        m_thumbnailPending = QRegion();
    }
    m_frameImage = frame;
    emit finished(frame);

    if (margin() > marginBefore) {
        // An item reached further past its boundary than any known before:
        // areas repainted for this frame may have left part of it out.
        m_boardValid = false;
        m_thumbnailPending = QRegion(QRect(QPoint(0, 0), thumbnailSize));
        if (m_throttle && !m_throttle->isActive())
            m_throttle->start();
    }
    return true;
}

QRegion SceneRender::reuseBoard(const Raster& now, bool whole)
{
    const QRect frameRect(QPoint(0, 0), now.pixels);
    const bool reusable = !whole && m_boardValid && !m_board.isNull() && now.sameRasterAs(m_boardRaster);
    const QPointF shift = now.toDevice.map(QPointF(0, 0)) - m_boardRaster.toDevice.map(QPointF(0, 0));
    if (!reusable || !render::isWholeShift(shift)) {
        if (m_board.size() != now.pixels)
            m_board = QImage(now.pixels, render::FrameFormat);
        return QRegion(frameRect);
    }

    const QPoint offset(int(std::round(shift.x())), int(std::round(shift.y())));
    const QRect oldClip = (m_boardRaster.border & m_board.rect()).translated(offset);
    const QRect kept = m_board.rect().translated(offset) & frameRect;
    if (m_board.size() == now.pixels) {
        render::scrollImage(m_board, offset);
    } else {
        QImage moved(now.pixels, render::FrameFormat);
        QPainter painter(&moved);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(offset, m_board);
        painter.end();
        m_board = moved;
    }
    QRegion stale = QRegion(frameRect) - QRegion(kept);
    const QRect newClip = now.border & frameRect;
    if (oldClip != newClip) {
        // The board's edge moved across the view: the veiled background and
        // the clipped items on either side of it swap places.
        stale += grownRects(QRegion(oldClip).xored(QRegion(newClip)), 1);
        // An edge that only slid along itself cuts every item as before.
        const ClipSides moved{oldClip.left() != newClip.left(), oldClip.right() != newClip.right(),
                              oldClip.top() != newClip.top(), oldClip.bottom() != newClip.bottom()};
        stale += itemsCutAt(oldClip & frameRect, moved, now);
        stale += itemsCutAt(newClip, moved, now);
    }
    return stale & frameRect;
}

QRegion SceneRender::itemsCutAt(const QRect& clip, const ClipSides& sides, const Raster& raster) const
{
    if (clip.isEmpty())
        return QRegion();
    QRegion edges;
    if (sides.left)
        edges += QRect(clip.left(), clip.top(), 1, clip.height());
    if (sides.right)
        edges += QRect(clip.right(), clip.top(), 1, clip.height());
    if (sides.top)
        edges += QRect(clip.left(), clip.top(), clip.width(), 1);
    if (sides.bottom)
        edges += QRect(clip.left(), clip.bottom(), clip.width(), 1);
    if (edges.isEmpty())
        return QRegion();
    QRegion cut;
    for (int layer = AbstractGraphicScene::LayerBackground; layer <= AbstractGraphicScene::LayerItems; ++layer) {
        for (const GraphicItemPtr& item : itemsReaching(SceneLayer(layer), edges, raster.toDevice)) {
            if (item)
                cut += render::coverPixels(raster.toDevice, PaintBounds::of(*item), render::AntialiasPixels);
        }
    }
    return cut;
}

QRegion SceneRender::toPixels(const DirtyLists& dirty, const QTransform& toPixels, const QRect& bounds) const
{
    const double grow = margin() + RoundingSlack;
    QList<QRectF> rects;
    for (int layer = AbstractGraphicScene::LayerBackground; layer <= AbstractGraphicScene::LayerItems; ++layer) {
        for (const DirtyArea& area : dirty[layer])
            rects += areaRects(area);
    }
    // A board loaded or cleared at once marks thousands of areas; a region
    // of them all would cost more than repainting their bounds.
    if (rects.size() > MaximumDirtyRects) {
        QRectF all;
        for (const QRectF& rect : std::as_const(rects))
            all |= rect;
        rects = {all};
    }
    QRegion pixels;
    for (const QRectF& rect : std::as_const(rects)) {
        const QRectF reach = rect.adjusted(-grow, -grow, grow, grow);
        pixels += render::coverPixels(toPixels, reach, render::AntialiasPixels) & bounds;
    }
    return pixels;
}

QList<GraphicItemPtr> SceneRender::itemsReaching(SceneLayer layer, const QRegion& area,
                                                 const QTransform& toPixels) const
{
    const QTransform toScene = toPixels.inverted();
    const double grow = margin();
    const int pixels = render::AntialiasPixels;
    const QList<QRect> rects = queryRects(area);
    QList<GraphicItemPtr> items;
    QSet<const GraphicItem*> seen;
    for (const QRect& rect : rects) {
        const QRectF reach = toScene.mapRect(QRectF(rect.adjusted(-pixels, -pixels, pixels, pixels)));
        const QList<GraphicItemPtr> found =
            m_scene->itemsInSceneRect(layer, reach.adjusted(-grow, -grow, grow, grow), Qt::DescendingOrder);
        if (rects.size() == 1)
            return found;
        for (const GraphicItemPtr& item : found) {
            if (!seen.contains(item.data())) {
                seen.insert(item.data());
                items.append(item);
            }
        }
        // Looking a crowded board up takes a while too.
        m_scene->sceneLock()->handOver();
    }
    GraphicScene::sortGraphicItems(items, Qt::DescendingOrder);
    return items;
}

bool SceneRender::paintBoard(const QRegion& area, const Raster& raster)
{
    if (area.isEmpty())
        return !quitRequested();
    const QRegion inside = area & raster.border;
    QList<GraphicItemPtr> items;
    if (!inside.isEmpty()) {
        items = itemsReaching(AbstractGraphicScene::LayerBackground, inside, raster.toDevice);
        items += itemsReaching(AbstractGraphicScene::LayerItems, inside, raster.toDevice);
    }
    const QColor fill = raster.background.isValid() ? raster.background : QColor(Qt::transparent);
    return repaint(m_board, m_boardScratch, area, raster.border, fill, raster.toDevice, items);
}

bool SceneRender::repaint(QImage& target, QImage& scratch, const QRegion& area, const QRect& clip, const QColor& fill,
                          const QTransform& toPixels, const QList<GraphicItemPtr>& items)
{
    // Items are drawn whole, clipped only where a whole repaint clips them:
    // the raster engine cuts a path to the clip rectangle before it fills
    // it, and cut elsewhere its pixels come out a little different, for a
    // straight stroke along its whole length. Short of everything, they go
    // into a scratch image from which only the area is taken.
    const bool everything = area.rectCount() == 1 && area.boundingRect() == target.rect();
    if (!everything && scratch.size() != target.size())
        scratch = QImage(target.size(), render::FrameFormat);
    QImage& canvas = everything ? target : scratch;
    {
        QPainter painter(&canvas);
        painter.setClipRegion(area);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area.boundingRect(), fill);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!clip.isEmpty() && !items.isEmpty()) {
            painter.setClipRect(clip);
            painter.setRenderHints(render::FrameHints);
            painter.setTransform(toPixels);
            if (!paintItems(&painter, items))
                return false;
        }
    }
    if (!everything)
        render::copyArea(scratch, target, area);
    return !quitRequested();
}

bool SceneRender::paintOverlay(QImage& frame, const Raster& raster)
{
    QList<GraphicItemPtr> items = m_scene->itemsInSceneRect(AbstractGraphicScene::LayerEditing, Everywhere);
    items += m_scene->itemsInSceneRect(AbstractGraphicScene::LayerMarks, Everywhere);
    // An item on the committed layer and this one, painted last there, is
    // not painted again over itself.
    if (!items.isEmpty() && items.first() && m_scene->itemByGid(items.first()->gid())) {
        const QList<GraphicItemPtr> visible = m_scene->findItems(
            AbstractGraphicScene::LayerItems, QRectF(QPointF(0, 0), m_scene->viewSize()), Qt::DescendingOrder);
        if (!visible.isEmpty() && visible.last()->gid() == items.first()->gid())
            items.removeFirst();
    }

    QPainter painter(&frame);
    if (!raster.border.isEmpty()) {
        painter.save();
        painter.setClipRect(raster.border);
        painter.setRenderHints(render::FrameHints);
        painter.setTransform(raster.toDevice);
        const bool painted = paintItems(&painter, items, false) && paintHandles(&painter);
        painter.restore();
        if (!painted)
            return false;
    }
    return paintVeil(&painter, QRect(QPoint(0, 0), raster.pixels), raster.border);
}

bool SceneRender::composeThumbnails()
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    const QSize size = m_scene->thumbnailSize();
    const bool done = paintThumbnails(QRegion(QRect(QPoint(0, 0), size)));
    if (done)
        m_thumbnailPending = QRegion();
    return done;
}

bool SceneRender::updateThumbnails(const QRectF& sceneArea)
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    const QSize size = m_scene->thumbnailSize();
    const QSize sceneSize = m_scene->sceneSize();
    if (sceneSize.width() <= 0 || sceneSize.height() <= 0)
        return paintThumbnails(QRegion(QRect(QPoint(0, 0), size)));
    DirtyLists dirty;
    DirtyArea area;
    area.kind = DirtyArea::Path;
    area.path.addRect(sceneArea);
    dirty[AbstractGraphicScene::LayerItems].append(area);
    return paintThumbnails(toPixels(dirty, thumbnailTransform(size, sceneSize), QRect(QPoint(0, 0), size)));
}

bool SceneRender::paintThumbnails(const QRegion& requested)
{
    const QSize size = m_scene->thumbnailSize();
    const QSize smallSize = m_scene->smallThumbnailSize();
    const QSize sceneSize = m_scene->sceneSize();
    QRegion area = requested;
    if (m_thumbnail.size() != size || m_thumbnailSceneSize != sceneSize) {
        m_thumbnail = QImage(size, render::FrameFormat);
        area = QRegion(m_thumbnail.rect());
    }
    m_thumbnailSceneSize = sceneSize;
    area &= m_thumbnail.rect();
    if (area.isEmpty() || m_thumbnail.isNull())
        return !quitRequested();

    QList<GraphicItemPtr> committed;
    QTransform toThumbnail;
    if (sceneSize.width() > 0 && sceneSize.height() > 0) {
        toThumbnail = thumbnailTransform(size, sceneSize);
        committed = itemsReaching(AbstractGraphicScene::LayerItems, area, toThumbnail);
    }
    if (!repaint(m_thumbnail, m_thumbnailScratch, area, m_thumbnail.rect(), Qt::transparent, toThumbnail, committed))
        return false;
    if (quitRequested())
        return false;
    emit thumbnailFinished(m_thumbnail);

    // The small one is the large one shrunk: painting every item a second
    // time would cost as much again and all but lose a thin stroke drawn at
    // a ninth of its width. The shrink keeps such a stroke as strong as the
    // large one shows it, where an average would leave a pale trace.
    QRegion smallArea;
    if (m_smallThumbnail.size() != smallSize) {
        m_smallThumbnail = QImage(smallSize, render::FrameFormat);
        smallArea = QRegion(m_smallThumbnail.rect());
    } else {
        for (const QRect& rect : area)
            smallArea += AreaScaler::targetArea(size, smallSize, rect);
    }
    for (const QRect& rect : smallArea) {
        for (int top = rect.top(); top <= rect.bottom(); top += 8) {
            AreaScaler::shrinkKeepingStrokes(
                m_thumbnail, m_smallThumbnail,
                QRect(rect.left(), top, rect.width(), std::min(8, rect.bottom() + 1 - top)));
            m_scene->sceneLock()->handOver();
        }
    }
    if (quitRequested())
        return false;
    emit smallThumbnailFinished(m_smallThumbnail);
    return true;
}

bool SceneRender::paintItems(QPainter* painter, const QList<GraphicItemPtr>& items, bool committed)
{
    SceneLock* lock = m_scene->sceneLock();
    const GraphicItem* previous = nullptr;
    for (const GraphicItemPtr& item : items) {
        if (quitRequested())
            return false;
        if (!item)
            continue;
        // One item met twice in a row (a layer holding it twice) is drawn once.
        const bool repeated = previous && (previous == item.data() || previous->gid() == item->gid());
        previous = item.data();
        if (repeated)
            continue;
        item->paint(painter, QRectF());
        if (committed)
            m_seenMargin = std::max(m_seenMargin, PaintBounds::margin(*item));
        // The list holds the items alive; what changes meanwhile is marked
        // dirty for the next frame.
        lock->handOver();
    }
    return !quitRequested();
}

bool SceneRender::paintHandles(QPainter* painter)
{
    if (quitRequested())
        return false;
    const QList<GraphicItemPtr> selection = m_scene->selectedItems();
    if (selection.isEmpty()) {
        const GraphicItemPtr focus = m_scene->focusItemPtr();
        if (focus && focus->controller())
            focus->controller()->paint(painter);
        return true;
    }
    for (const GraphicItemPtr& item : selection) {
        if (quitRequested())
            return false;
        if (item && item->controller())
            item->controller()->paint(painter);
    }
    return true;
}

bool SceneRender::paintVeil(QPainter* painter, const QRect& view, const QRect& border)
{
    const QColor veilColor(QStringLiteral("#90000000"));
    const QRegion veil = QRegion(view) - QRegion(border);
    for (const QRect& rect : veil) {
        painter->fillRect(rect, veilColor);
        if (quitRequested())
            return false;
    }
    return true;
}

} // namespace whiteboard
