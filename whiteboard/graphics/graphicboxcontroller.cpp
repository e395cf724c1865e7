/*
 * Resizes a box-shaped item by its corner or edge handles. A press stores the bounds of the item's
 * geometry, and each move computes a new box from those bounds and the pointer, normalizes it and
 * hands it to reshape(), which rebuilds geometry, boundary and hit path. Subclasses supply the
 * item and its stroker, and may replace reshape() for outlines other than a rectangle.
 */
#include "graphicboxcontroller.h"

#include "abstractgraphicshapeitem.h"
#include "graphicdefine.h"
#include "graphicshapeedit_p.h"

namespace whiteboard {

GraphicBoxController::GraphicBoxController(AbstractGraphicScene* scene, GraphicItem* item, Handles handles)
    : GraphicController(scene, item)
    , m_handles(handles)
{
    using namespace GraphicDefine;
    // The handles start at the origin; update() later puts them on the item's bounds.
    const QList<int> keys = handles == Handles::Corners
        ? QList<int>{GCP_SizeTopLeft, GCP_SizeTopRight, GCP_SizeBottomRight, GCP_SizeBottomLeft}
        : QList<int>{GCP_SizeTopCenter, GCP_SizeBottomCenter, GCP_SizeLeftCenter, GCP_SizeRightCenter};
    for (int key : keys)
        insertControlPoint(ControlPoint(key, QPointF()));
}

GraphicBoxController::~GraphicBoxController() = default;

// The corner opposite the handle stays fixed. With a box at (10,10) sized 40x30, dragging the
// top-left handle to (20,15) gives (20,15) sized 30x25, so right stays 50 and bottom 40. Dragging
// it to (60,15) gives width -10, which the caller normalizes to x 50, width 10.
QRectF GraphicBoxController::cornerResized(int type, const QRectF& r, const QPointF& p)
{
    const double x = r.x();
    const double y = r.y();
    const double w = r.width();
    const double h = r.height();
    switch (type) {
    case GraphicDefine::GCP_SizeTopLeft:
        return QRectF(p.x(), p.y(), w - (p.x() - x), h - (p.y() - y));
    case GraphicDefine::GCP_SizeTopRight:
        return QRectF(x, p.y(), p.x() - x, h - (p.y() - y));
    case GraphicDefine::GCP_SizeBottomLeft:
        return QRectF(p.x(), y, w - (p.x() - x), p.y() - y);
    case GraphicDefine::GCP_SizeBottomRight:
        return QRectF(x, y, p.x() - x, p.y() - y);
    default:
        return r;
    }
}

// Uses one pointer coordinate only, so movement along the edge changes nothing.
QRectF GraphicBoxController::edgeResized(int type, const QRectF& r, const QPointF& p)
{
    const double x = r.x();
    const double y = r.y();
    const double w = r.width();
    const double h = r.height();
    switch (type) {
    case GraphicDefine::GCP_SizeTopCenter:
        return QRectF(x, p.y(), w, h - (p.y() - y));
    case GraphicDefine::GCP_SizeBottomCenter:
        return QRectF(x, y, w, p.y() - y);
    case GraphicDefine::GCP_SizeLeftCenter:
        return QRectF(p.x(), y, w - (p.x() - x), h);
    case GraphicDefine::GCP_SizeRightCenter:
        return QRectF(x, y, p.x() - x, h);
    default:
        return r;
    }
}

void GraphicBoxController::controlPointPressEvent(int, QMouseEvent*)
{
    if (AbstractGraphicShapeItem* box = boxItem())
        m_pressRect = box->shape().boundingRect();
}

void GraphicBoxController::controlPointMoveEvent(int type, QMouseEvent* event)
{
    AbstractGraphicShapeItem* box = boxItem();
    if (!box)
        return;
    const QPointF p = scenePosition(event);
    // Starting from the press rectangle keeps steps from adding up, and the pressed key stays
    // valid after the box has flipped.
    const QRectF resized = m_handles == Handles::Corners ? cornerResized(type, m_pressRect, p)
                                                         : edgeResized(type, m_pressRect, p);
    const QPainterPath dirty = reshape(*box, resized.normalized());
    reshaped(*box);
    if (scene())
        scene()->updateLayer(AbstractGraphicScene::LayerItems, dirty);
}

void GraphicBoxController::controlPointReleaseEvent(int, QMouseEvent*) {}

QPainterPath GraphicBoxController::reshape(AbstractGraphicShapeItem& item, const QRectF& box)
{
    // Must be taken before the geometry changes, or the old area would not be repainted.
    QPainterPath dirty = item.hitPath();
    QPainterPath& geometry = item.shape();
    geometry.clear();
    geometry.addRect(box);
    item.setBoundary(geometry.boundingRect());
    item.setHitPath(detail::strokedBand(itemStroker(), geometry));
    dirty.addPath(item.hitPath());
    return dirty;
}

void GraphicBoxController::reshaped(AbstractGraphicShapeItem&) {}

} // namespace whiteboard
