/*
 * Gathers dirty areas per layer and turns them into frames, at most one per FrameInterval when
 * driven through paint(). The makeDirty functions append under m_lock, and composeChanges() takes
 * the lists and passes them to compose(). The frame image, its ratio and the border region are
 * guarded by the scene's lock instead. Where both locks are needed, m_lock is taken before the
 * scene's lock. paint() does nothing until onInitScene() has run.
 */
#include "scenerender.h"

#include "graphicscene.h"
#include "renderpixels_p.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace whiteboard {

namespace {

// The raster engine draws nothing beyond this many pixels a side.
constexpr int MaximumImageSide = 32767;

// An area can be listed and still cover nothing: a rectangle from 10.0 to 10.3 passes the size
// test in makeDirty() but rounds to an empty region.
bool showsSomething(const SceneRender::DirtyArea& area)
{
    if (area.kind == SceneRender::DirtyArea::Path) {
        const QRectF bounds = area.path.boundingRect();
        return bounds.width() > 0 && bounds.height() > 0;
    }
    const QRect bounds = area.region.boundingRect();
    return bounds.width() > 0 && bounds.height() > 0;
}

SceneRender::Clock monotonicClock()
{
    // Copies of the returned function share this one timer, so they all count from the same start.
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    return [since] { return since->elapsed(); };
}

} // namespace

SceneRender::SceneRender(GraphicScene* scene, QObject* parent)
    : QObject(parent)
    , m_scene(scene)
    , m_clock(monotonicClock())
{
}

SceneRender::~SceneRender()
{
    if (m_throttle)
        m_throttle->stop();
}

void SceneRender::setClock(Clock clock)
{
    // An empty function brings back the default, since paint() calls m_clock without testing it.
    m_clock = clock ? std::move(clock) : monotonicClock();
}

void SceneRender::onInitScene()
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    m_initialised = true;
    // Emitted with the scene's lock held, so directly connected slots run under it.
    emit ready();
}

void SceneRender::updateRenderSize(const QSize& size, qreal devicePixelRatio)
{
    QMutexLocker locker(&m_lock);
    QMutexLocker sceneLocker(m_scene->sceneLock());
    if (size.width() <= 0 || size.height() <= 0 || !std::isfinite(devicePixelRatio) || devicePixelRatio <= 0)
        return;
    // The limit applies to device pixels: a width of 20000 at ratio 2 gives 40000 and is refused,
    // leaving the previous size and image in place.
    if (size.width() * devicePixelRatio > MaximumImageSide || size.height() * devicePixelRatio > MaximumImageSide) {
        qWarning() << "render size too large, ignored:" << size << devicePixelRatio;
        return;
    }
    // The image's own size is compared too, so a matching size and ratio still lead to a new image
    // if the current one does not fit them.
    if (qFuzzyCompare(devicePixelRatio, m_devicePixelRatio) && size == m_renderSize
        && m_frameImage.size() == render::pixelSize(size, devicePixelRatio))
        return;

    qDebug() << "update render size" << size << devicePixelRatio;
    m_devicePixelRatio = devicePixelRatio;
    m_renderSize = size;
    // The retained pictures are the worker's; its next frame takes the new
    // size from here.
    m_frameImage = resizeImage(&m_frameImage, size, devicePixelRatio, QBrush(Qt::NoBrush));
    computeBorderRegion();
}

QImage SceneRender::resizeImage(const QImage* old, const QSize& size, qreal ratio, const QBrush& background)
{
    const QSize pixels = render::pixelSize(size, ratio);
    QImage image(pixels, render::FrameFormat);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // A null image, from an empty size or a failed allocation, cannot be painted on.
    if (image.isNull())
        return image;
    if (background.style() != Qt::NoBrush) {
        QPainter painter(&image);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixels) / ratio), background);
    }
    if (old && !old->isNull()) {
        // Only the overlap from the top-left corner is kept. The target is in logical units and
        // the source in pixels: at ratio 2, a common area of 800 by 600 pixels is drawn to 400 by
        // 300.
        const QRect common = QRect(QPoint(0, 0), pixels) & old->rect();
        QPainter painter(&image);
        painter.drawImage(QRectF(0, 0, std::round(common.width() / ratio), std::round(common.height() / ratio)), *old,
                          QRectF(common));
    }
    return image;
}

// The caller holds m_lock. A layer outside the known range is dropped, which keeps the index into
// m_dirty valid.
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
    // Written as a negation so that a NaN size is rejected along with zero and negative ones.
    if (!(rect.width() > 0 && rect.height() > 0))
        return;
    DirtyArea area;
    area.region = QRegion(render::toRect(rect));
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
    // The timer is a child of this object, so paint() must run in this object's thread.
    if (!m_throttle) {
        m_throttle = new QTimer(this);
        m_throttle->setSingleShot(true);
        m_throttle->setTimerType(Qt::PreciseTimer);
        m_throttle->setInterval(FrameInterval);
        connect(m_throttle, &QTimer::timeout, this, &SceneRender::paint);
    }
    // The first frame is never delayed. After that, if FrameInterval were 20, a call 5 ms after
    // the last frame would start the timer for 15 ms, and further calls would leave it running.
    if (m_painted) {
        const qint64 elapsed = m_clock() - m_lastPaint;
        if (elapsed < FrameInterval) {
            // The trailing frame comes when the window closes, with whatever
            // has been marked by then.
            if (!m_throttle->isActive())
                m_throttle->start(int(FrameInterval - std::max<qint64>(elapsed, 0)));
            return;
        }
    }
    m_painted = true;
    // Stamped before composing as well, so a paint() that arrives during the frame is measured
    // against this one.
    m_lastPaint = m_clock();
    composeChanges();
    // The window runs again from the end of the frame.
    m_lastPaint = m_clock();
}

bool SceneRender::composeChanges()
{
    DirtyLists taken;
    {
        QMutexLocker locker(&m_lock);
        // Swapping empties the shared lists in one step and frees m_lock before composing. Areas
        // marked meanwhile go into the fresh lists and wait for the next frame.
        taken.swap(m_dirty);
    }
    const bool due = std::any_of(taken.cbegin(), taken.cend(), [](const QList<DirtyArea>& areas) {
        return std::any_of(areas.cbegin(), areas.cend(), showsSomething);
    });
    if (!due)
        return false;
    return compose(taken, false);
}

bool SceneRender::composeFrame()
{
    // Does not take m_dirty, so areas already marked stay there for the next composeChanges().
    return compose(DirtyLists(), true);
}

void SceneRender::updateBorderRegion()
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    computeBorderRegion();
}

// The caller holds the scene's lock. The region is the whole view unless a viewport with a real
// size leaves the board; then it is just the part the board fills.
void SceneRender::computeBorderRegion()
{
    const QRectF viewport = m_scene->viewport();
    if (!GraphicScene::leavesBoard(viewport) || viewport.width() <= 0 || viewport.height() <= 0) {
        m_borderRegion = QRegion(render::toRect(QRectF(QPointF(0, 0), m_scene->viewSize())));
        return;
    }
    m_borderRegion = QRegion(render::toRect(m_scene->boardInView(viewport, m_scene->scale())));
}

QRegion SceneRender::borderRegion() const
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    return m_borderRegion;
}

QImage SceneRender::frameImage() const
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    // QImage is implicitly shared, so this copy is cheap, and later painting on m_frameImage
    // detaches it from the caller's picture.
    return m_frameImage;
}

qreal SceneRender::renderRatio() const
{
    QMutexLocker sceneLocker(m_scene->sceneLock());
    return m_devicePixelRatio;
}

void SceneRender::quit()
{
    // Deletion waits for the event loop, so the timer is stopped now to keep a pending frame from
    // firing first.
    if (m_throttle)
        m_throttle->stop();
    deleteLater();
}

} // namespace whiteboard
