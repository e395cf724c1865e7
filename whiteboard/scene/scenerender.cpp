#include "scenerender.h"

#include "graphiccontroller.h"
#include "graphicscene.h"

#include <QDebug>
#include <QMutexLocker>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace whiteboard {

namespace {

constexpr QPainter::RenderHints FrameHints =
    QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;

// The raster engine's native format: painting into the plain ARGB32 format
// converts every span on the way and costs several times as much. Every
// reader draws the images with a painter, which takes either.
constexpr QImage::Format FrameFormat = QImage::Format_ARGB32_Premultiplied;

// The raster engine draws nothing beyond this many pixels a side.
constexpr int MaximumImageSide = 32767;

// Beyond int range a rectangle cannot be rounded; nothing out there is
// ever on screen, so the clamp loses nothing.
QRect toRect(const QRectF& rect)
{
    constexpr double Limit = 1 << 30;
    const QRectF bounded = rect & QRectF(-Limit, -Limit, 2 * Limit, 2 * Limit);
    return bounded.toRect();
}

bool showsSomething(const SceneRender::DirtyArea& area)
{
    if (area.kind == SceneRender::DirtyArea::Path) {
        const QRectF bounds = area.path.boundingRect();
        return bounds.width() > 0 && bounds.height() > 0;
    }
    const QRect bounds = area.region.boundingRect();
    return bounds.width() > 0 && bounds.height() > 0;
}

QSize pixelSize(const QSize& size, qreal ratio)
{
    return QSize(int(std::round(size.width() * ratio)), int(std::round(size.height() * ratio)));
}

} // namespace

SceneRender::SceneRender(GraphicScene* scene, QObject* parent)
    : QObject(parent)
    , m_scene(scene)
{
}

SceneRender::~SceneRender()
{
    if (m_throttle)
        m_throttle->stop();
}

void SceneRender::onInitScene()
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    m_initialised = true;
    emit ready();
}

void SceneRender::updateRenderSize(const QSize& size, qreal devicePixelRatio)
{
    QMutexLocker locker(&m_lock);
    QMutexLocker sceneLocker(m_scene->sceneLock());
    if (size.width() <= 0 || size.height() <= 0 || !std::isfinite(devicePixelRatio) || devicePixelRatio <= 0)
        return;
    if (size.width() * devicePixelRatio > MaximumImageSide || size.height() * devicePixelRatio > MaximumImageSide) {
        qWarning() << "render size too large, ignored:" << size << devicePixelRatio;
        return;
    }
    const QSize pixels = pixelSize(size, devicePixelRatio);
    if (qFuzzyCompare(devicePixelRatio, m_devicePixelRatio) && m_frameImage.size() == pixels)
        return;

    qDebug() << "update render size" << size << devicePixelRatio;
    m_devicePixelRatio = devicePixelRatio;
    m_baseImage = QImage(pixels, FrameFormat);
    m_baseImage.setDevicePixelRatio(devicePixelRatio);
    m_baseImage.fill(Qt::transparent);
    m_frameImage = resizeImage(&m_frameImage, size, devicePixelRatio, QBrush(Qt::NoBrush));
    computeBorderRegion();
}

QImage SceneRender::resizeImage(const QImage* old, const QSize& size, qreal ratio, const QBrush& background)
{
    const QSize pixels = pixelSize(size, ratio);
    QImage image(pixels, FrameFormat);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    if (image.isNull())
        return image;
    if (background.style() != Qt::NoBrush) {
        QPainter painter(&image);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixels) / ratio), background);
    }
    if (old && !old->isNull()) {
        const QRect common = QRect(QPoint(0, 0), pixels) & old->rect();
        QPainter painter(&image);
        painter.drawImage(QRectF(0, 0, std::round(common.width() / ratio), std::round(common.height() / ratio)), *old,
                          QRectF(common));
    }
    return image;
}

void SceneRender::addDirtyArea(const DirtyArea& area, SceneLayer layer)
{
    if (layer == AbstractGraphicScene::LayerAll) {
        for (QList<DirtyArea>& areas : m_dirty)
            areas.append(area);
    } else if (layer >= AbstractGraphicScene::LayerBackground && layer <= AbstractGraphicScene::LayerMarks) {
        m_dirty[layer].append(area);
    }
}

void SceneRender::makeDirty(const QRectF& rect, SceneLayer layer)
{
    if (!(rect.width() > 0 && rect.height() > 0))
        return;
    DirtyArea area;
    area.region = QRegion(toRect(rect));
    QMutexLocker locker(&m_lock);
    addDirtyArea(area, layer);
}

void SceneRender::makeDirtyPath(const QPainterPath& path, SceneLayer layer)
{
    if (path.isEmpty())
        return;
    DirtyArea area;
    area.kind = DirtyArea::Path;
    area.path = path;
    QMutexLocker locker(&m_lock);
    addDirtyArea(area, layer);
}

void SceneRender::makeDirtyRegion(const QRegion& region, SceneLayer layer)
{
    if (region.isEmpty())
        return;
    DirtyArea area;
    area.region = region;
    QMutexLocker locker(&m_lock);
    addDirtyArea(area, layer);
}

void SceneRender::paint()
{
    if (!m_initialised)
        return;
    if (!m_throttle) {
        m_throttle = new QTimer(this);
        m_throttle->setSingleShot(true);
        m_throttle->setTimerType(Qt::PreciseTimer);
        m_throttle->setInterval(FrameInterval);
        connect(m_throttle, &QTimer::timeout, this, &SceneRender::paint);
    }
    if (m_sinceLastPaint.isValid()) {
        const qint64 elapsed = m_sinceLastPaint.elapsed();
        if (elapsed < FrameInterval) {
            // The trailing frame comes when the window closes, with whatever
            // has been marked by then.
            if (!m_throttle->isActive())
                m_throttle->start(int(FrameInterval - elapsed));
            return;
        }
    }
    m_sinceLastPaint.start();

    std::array<QList<DirtyArea>, 4> taken;
    {
        QMutexLocker locker(&m_lock);
        taken.swap(m_dirty);
    }
    std::array<bool, 4> visible;
    std::transform(taken.cbegin(), taken.cend(), visible.begin(), [](const QList<DirtyArea>& areas) {
        return std::any_of(areas.cbegin(), areas.cend(), showsSomething);
    });
    // The thumbnails show only the committed items: a frame for the item
    // being drawn or for the pointer marks leaves them as they are.
    if (visible[AbstractGraphicScene::LayerBackground] || visible[AbstractGraphicScene::LayerItems])
        m_thumbnailsStale = true;
    if (std::none_of(visible.cbegin(), visible.cend(), [](bool shows) { return shows; }))
        return;
    compose(m_thumbnailsStale);
    // The window runs again from the end of the frame: however long a frame
    // of a crowded board takes, the GUI thread gets the scene lock between
    // two of them.
    m_sinceLastPaint.start();
}

bool SceneRender::composeFrame()
{
    return compose(true);
}

bool SceneRender::compose(bool withThumbnails)
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    if (quitRequested())
        return false;
    m_frameImage = m_baseImage;
    if (m_frameImage.isNull())
        return false;
    // The viewport and the view's size may have changed since the last
    // signal about them; the veil must match what is painted now.
    computeBorderRegion();
    const QColor background = m_scene->backgroundColor();
    if (background.isValid())
        m_frameImage.fill(background);

    const QRectF viewRect(QPointF(0, 0), m_scene->viewSize());
    {
        QPainter painter(&m_frameImage);
        painter.save();
        // Clipping costs on every span; a board that covers the whole view
        // needs none.
        if (m_borderRegion != QRegion(toRect(viewRect)))
            painter.setClipRegion(m_borderRegion);
        painter.setRenderHints(FrameHints);
        const double scale = m_scene->scale();
        const QSize sceneSize = m_scene->sceneSize();
        const QRectF viewport = m_scene->viewport();
        painter.scale(scale, scale);
        painter.translate(-sceneSize.width() * viewport.x(), -sceneSize.height() * viewport.y());
        painter.rotate(m_scene->rotation());
        const bool painted = paintItems(&painter, viewRect) && paintHandles(&painter);
        painter.restore();
        if (!painted || !paintVeil(&painter, viewRect))
            return false;
    }
    if (withThumbnails && !composeThumbnails())
        return false;
    emit finished(m_frameImage);
    return true;
}

bool SceneRender::composeThumbnails()
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    // Declared after the locker: the render thread lets go of these
    // handles before the GUI thread may drop the others.
    const QList<GraphicItemPtr> committed =
        m_scene->allItems(AbstractGraphicScene::LayerItems, Qt::DescendingOrder);
    QImage thumbnail;
    if (!paintThumbnail(thumbnail, m_scene->thumbnailSize(), committed))
        return false;
    emit thumbnailFinished(thumbnail);
    // The small one is the large one scaled down: painting every item a
    // second time would cost as much again, and averaging the large one
    // keeps thin strokes visible where painting them at a ninth of their
    // width would all but lose them.
    const QImage smallThumbnail =
        thumbnail.scaled(m_scene->smallThumbnailSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(FrameFormat);
    if (quitRequested())
        return false;
    emit smallThumbnailFinished(smallThumbnail);
    m_thumbnailsStale = false;
    return true;
}

bool SceneRender::paintThumbnail(QImage& image, const QSize& size, const QList<GraphicItemPtr>& items)
{
    image = QImage(size, FrameFormat);
    image.fill(Qt::transparent);
    const QSize sceneSize = m_scene->sceneSize();
    if (image.isNull() || sceneSize.width() <= 0 || sceneSize.height() <= 0)
        return !quitRequested();
    QPainter painter(&image);
    // Each axis on its own: the whole board fills the thumbnail.
    painter.scale(double(size.width()) / sceneSize.width(), double(size.height()) / sceneSize.height());
    painter.setRenderHints(FrameHints);
    return paintItems(&painter, items);
}

bool SceneRender::paintItems(QPainter* painter, const QRectF& viewRect)
{
    QList<GraphicItemPtr> items;
    for (int layer = AbstractGraphicScene::LayerBackground; layer <= AbstractGraphicScene::LayerMarks; ++layer)
        items += m_scene->findItems(SceneLayer(layer), viewRect, Qt::DescendingOrder);
    return paintItems(painter, items);
}

bool SceneRender::paintItems(QPainter* painter, const QList<GraphicItemPtr>& items)
{
    const GraphicItem* previous = nullptr;
    for (const GraphicItemPtr& item : items) {
        if (quitRequested())
            return false;
        if (!item)
            continue;
        // One item met twice in a row (a layer holding it twice) is drawn once.
        const bool repeated = previous && (previous == item.data() || previous->gid() == item->gid());
        previous = item.data();
        if (!repeated)
            item->paint(painter, QRectF());
    }
    return !quitRequested();
}

bool SceneRender::paintHandles(QPainter* painter)
{
    if (quitRequested())
        return false;
    const QList<GraphicItemPtr> selection = m_scene->selectedItems();
    if (selection.isEmpty()) {
        const GraphicItem* focus = m_scene->focusItem();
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

bool SceneRender::paintVeil(QPainter* painter, const QRectF& viewRect)
{
    const QColor veilColor(QStringLiteral("#90000000"));
    const QRegion veil = QRegion(toRect(viewRect)) - m_borderRegion;
    for (const QRect& rect : veil) {
        painter->fillRect(rect, veilColor);
        if (quitRequested())
            return false;
    }
    return true;
}

void SceneRender::updateBorderRegion()
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    computeBorderRegion();
}

void SceneRender::computeBorderRegion()
{
    const QRectF viewport = m_scene->viewport();
    if (!GraphicScene::leavesBoard(viewport) || viewport.width() <= 0 || viewport.height() <= 0) {
        m_borderRegion = QRegion(toRect(QRectF(QPointF(0, 0), m_scene->viewSize())));
        return;
    }
    m_borderRegion = QRegion(toRect(m_scene->boardInView(viewport, m_scene->scale())));
}

QRegion SceneRender::borderRegion() const
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    return m_borderRegion;
}

QImage SceneRender::frameImage() const
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    return m_frameImage;
}

qreal SceneRender::renderRatio() const
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    return m_devicePixelRatio;
}

void SceneRender::quit()
{
    if (m_throttle)
        m_throttle->stop();
    deleteLater();
}

} // namespace whiteboard
