// The board's viewport: mapping between view and board, pans, zooms,
// rotation and the sizes of view and board.
#include "graphicscene.h"

#include "scenerender.h"

#include <QDebug>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

namespace whiteboard {

namespace {

// Zooms at or below this are refused.
constexpr double MinimumScale = 0.01;
// A pan or zoom must leave at least this many view pixels of the board on
// screen along each axis.
constexpr double MinimumVisibleBoard = 100;
// Arithmetic on the viewport's fractions is not exact; a board edge that
// should lie on the limit must not fall a hair short of it.
constexpr double VisibleBoardTolerance = 1e-6;
// A viewport narrower or lower than this share of the board would map
// every view pixel onto the same board point.
constexpr double MinimumViewportExtent = 1e-6;
// Views beyond this many pixels a side are not rendered.
constexpr double MaximumViewSide = 1 << 20;

bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

int viewPixels(double side)
{
    return int(std::round(std::clamp(side, 0.0, MaximumViewSide)));
}

} // namespace

bool GraphicScene::viewSized() const
{
    return m_viewSize.width() > 0 && m_viewSize.height() > 0;
}

bool GraphicScene::sceneSized() const
{
    return m_sceneSize.width() > 0 && m_sceneSize.height() > 0;
}

QPointF GraphicScene::transformToScene(const QPointF& point, double factor) const
{
    if (!viewSized())
        return QPointF(0, 0);
    QPointF topLeft = m_viewport.topLeft();
    QSizeF size = m_viewport.size();
    if (!qFuzzyCompare(factor, 1.0)) {
        topLeft *= factor;
        size *= factor;
    }
    return QPointF(m_sceneSize.width() * (point.x() / m_viewSize.width() * size.width() + topLeft.x()),
                   m_sceneSize.height() * (point.y() / m_viewSize.height() * size.height() + topLeft.y()));
}

QRectF GraphicScene::transformToScene(const QRectF& rect) const
{
    // Without a view size both corners map to (0, 0).
    return QRectF(transformToScene(rect.topLeft()), transformToScene(rect.bottomRight()));
}

QPointF GraphicScene::transformToView(const QPointF& point) const
{
    // An unset viewport shows nothing yet; dividing by its size would not.
    if (!sceneSized() || m_viewport.width() <= 0 || m_viewport.height() <= 0)
        return QPointF(0, 0);
    return QPointF((point.x() / m_sceneSize.width() - m_viewport.x()) / m_viewport.width() * m_viewSize.width(),
                   (point.y() / m_sceneSize.height() - m_viewport.y()) / m_viewport.height() * m_viewSize.height());
}

QRectF GraphicScene::transformToView(const QRectF& rect) const
{
    // Without a board size both corners map to (0, 0).
    return QRectF(transformToView(rect.topLeft()), transformToView(rect.bottomRight()));
}

QRectF GraphicScene::currentViewportGeometry() const
{
    return QRectF(m_viewport.x() * m_sceneSize.width(), m_viewport.y() * m_sceneSize.height(),
                  m_viewport.width() * m_sceneSize.width(), m_viewport.height() * m_sceneSize.height());
}

bool GraphicScene::showsEnoughBoard(const QRectF& r, double scale) const
{
    if (!viewSized() || r.width() <= 0 || r.height() <= 0)
        return false;
    const QRectF visible = boardInView(r, scale) & QRectF(QPointF(0, 0), m_viewSize);
    return visible.width() >= MinimumVisibleBoard - VisibleBoardTolerance
        && visible.height() >= MinimumVisibleBoard - VisibleBoardTolerance;
}

bool GraphicScene::leavesBoard(const QRectF& viewport)
{
    return viewport.x() < 0 || viewport.y() < 0 || viewport.x() + viewport.width() > 1
        || viewport.y() + viewport.height() > 1;
}

QRectF GraphicScene::boardInView(const QRectF& viewport, double scale) const
{
    const QPointF topLeft(-viewport.x() / viewport.width() * m_viewSize.width(),
                          -viewport.y() / viewport.height() * m_viewSize.height());
    // Whole pixels, as the view draws the board.
    const QSizeF size(std::round(scale * m_sceneSize.width()), std::round(scale * m_sceneSize.height()));
    return QRectF(topLeft, size);
}

QRectF GraphicScene::keepBoardInView(const QRectF& r, double scale) const
{
    if (!viewSized() || !sceneSized() || r.width() <= 0 || r.height() <= 0)
        return r;
    if (!leavesBoard(r) || showsEnoughBoard(r, scale))
        return r;

    // Along each axis: where the board's near edge may lie in the view.
    const auto place = [](double edge, double board, double view) {
        if (board < MinimumVisibleBoard || view < MinimumVisibleBoard)
            return (view - board) / 2;
        return std::clamp(edge, MinimumVisibleBoard - board, view - MinimumVisibleBoard);
    };
    const QRectF board = boardInView(r, scale);
    const double left = place(board.x(), board.width(), m_viewSize.width());
    const double top = place(board.y(), board.height(), m_viewSize.height());
    return QRectF(-left / m_viewSize.width() * r.width(), -top / m_viewSize.height() * r.height(), r.width(),
                  r.height());
}

QRectF GraphicScene::viewportAround(const QPointF& center, double scale) const
{
    const QPointF anchor = transformToScene(center);
    const QPointF topLeft = anchor - center / scale;
    const QSizeF size = m_viewSize / scale;
    return QRectF(topLeft.x() / m_sceneSize.width(), topLeft.y() / m_sceneSize.height(),
                  size.width() / m_sceneSize.width(), size.height() / m_sceneSize.height());
}

void GraphicScene::storeViewport(const QRectF& viewport)
{
    {
        QMutexLocker locker(&m_lock);
        m_viewport = viewport;
    }
    emit viewportChanged();
    refreshFrame();
}

void GraphicScene::setViewport(const QRectF& viewport)
{
    if (!isFinite(viewport) || viewport == m_viewport)
        return;
    if (viewport.width() < MinimumViewportExtent || viewport.height() < MinimumViewportExtent)
        return;
    // The viewport may run past the board's edges as long as enough of the
    // board stays on screen.
    if (leavesBoard(viewport) && !showsEnoughBoard(viewport, m_scale))
        return;
    storeViewport(viewport);
}

void GraphicScene::move(double dx, double dy)
{
    move(QPointF(dx, dy));
}

void GraphicScene::move(QPointF point)
{
    if (point.x() == 0 && point.y() == 0)
        return;
    if (!viewSized())
        return;
    QMutexLocker locker(&m_lock);
    const QPointF step(m_viewport.width() * point.x() / m_viewSize.width(),
                       m_viewport.height() * point.y() / m_viewSize.height());
    setViewport(QRectF(m_viewport.topLeft() + step, m_viewport.size()));
}

void GraphicScene::moveTo(double, double)
{
    QMutexLocker locker(&m_lock);
}

void GraphicScene::moveTo(QPointF)
{
    QMutexLocker locker(&m_lock);
}

void GraphicScene::updateViewport(QPointF center)
{
    if (!viewSized() || !sceneSized())
        return;
    QMutexLocker locker(&m_lock);
    if (m_viewport.width() == 0 && m_viewport.height() == 0) {
        // First sight of the view: the board centred, without a signal.
        const QSizeF size(m_viewSize.width() / m_sceneSize.width() / m_scale,
                          m_viewSize.height() / m_sceneSize.height() / m_scale);
        m_viewport = QRectF(QPointF(0.5 - size.width() / 2, 0.5 - size.height() / 2), size);
    }
    // The size always follows the view and the zoom, so view pixels and
    // board units never disagree; a board pushed too far out of view is
    // brought back just enough.
    const QRectF viewport = keepBoardInView(viewportAround(center, m_scale), m_scale);
    if (!isFinite(viewport) || viewport == m_viewport)
        return;
    storeViewport(viewport);
}

void GraphicScene::setScale(double value, const QPointF& center)
{
    if (!std::isfinite(value) || value <= MinimumScale || qFuzzyCompare(value, m_scale))
        return;
    QMutexLocker locker(&m_lock);
    const bool placed = m_viewport.width() != 0 || m_viewport.height() != 0;
    if (placed && viewSized() && sceneSized()) {
        const QRectF viewport = viewportAround(center, value);
        if (viewport != m_viewport && leavesBoard(viewport) && !showsEnoughBoard(viewport, value))
            return;
    }
    m_scale = value;
    m_sceneFromView = QTransform::fromScale(1 / value, 1 / value);
    m_viewFromScene = QTransform::fromScale(value, value);
    emit scaleChanged();
    updateViewport(center);
}

void GraphicScene::setRotation(double rotation)
{
    if (qFuzzyCompare(rotation, m_rotation))
        return;
    {
        QMutexLocker locker(&m_lock);
        m_rotation = rotation;
    }
    emit rotationChanged();
    refreshFrame();
}

void GraphicScene::setSceneSize(const QSize& size)
{
    if (size.width() == 0 && size.height() == 0) {
        qDebug() << "scene size cant be 0, please check.";
        return;
    }
    if (size == m_sceneSize)
        return;
    QMutexLocker locker(&m_lock);
    m_sceneSize = size;
    emit sceneSizeChanged();
    if (sceneSized()) {
        QMutexLocker frameLocker(&m_frameLock);
        updateRenderSize();
    }
    updateViewport(QPointF(m_viewSize.width() / 2, m_viewSize.height() / 2));
    refreshFrame();
}

void GraphicScene::setDevicePixelRatio(double ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0 || qFuzzyCompare(ratio, m_devicePixelRatio))
        return;
    {
        QMutexLocker locker(&m_lock);
        m_devicePixelRatio = ratio;
    }
    emit devicePixelRatioChanged();
    if (sceneSized()) {
        QMutexLocker frameLocker(&m_frameLock);
        updateRenderSize();
    }
    refreshFrame();
}

void GraphicScene::setItemsBoundingRect(const QRectF& rect)
{
    if (rect == m_itemsBoundingRect)
        return;
    m_itemsBoundingRect = rect;
    emit itemsBoundingRectChanged();
}

void GraphicScene::updateRenderSize()
{
    if (m_render)
        m_render->updateRenderSize(QSize(viewPixels(m_viewSize.width()), viewPixels(m_viewSize.height())),
                                   m_devicePixelRatio);
}

void GraphicScene::followViewSize()
{
    if (!m_view)
        return;
    QMutexLocker locker(&m_lock);
    m_viewSize = QSizeF(m_view->width(), m_view->height());
    updateRenderSize();
    updateViewport(QPointF(m_viewSize.width() / 2, m_viewSize.height() / 2));
    // The first size may come after the worker is ready, and a new render
    // size starts from a stretched old frame: either way a frame is due.
    if (viewSized())
        refreshFrame();
}

void GraphicScene::onViewWidthChanged()
{
    followViewSize();
}

void GraphicScene::onViewHeightChanged()
{
    followViewSize();
}

} // namespace whiteboard
