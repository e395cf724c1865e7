/*
 * Turns mouse events on an item into a handle drag or a move of its body. A press tests the
 * handles first, then the body, and the moves and release that follow act on what it found. Handle
 * events go to the virtual controlPoint hooks and then out as signals; body moves go through
 * moveStep(), which shifts the geometry or, for a cached item, only its painter offset until the
 * release. When the item emits boundaryChanged, update() puts the handles back on the geometry's
 * bounds.
 */
#include "graphiccontroller.h"

#include "abstractgraphicshapeitem.h"
#include "graphicdefine.h"
#include "graphicitem.h"
#include "graphicshapeedit_p.h"
#include "sdf.h"
#include "shapemessage.h"

#include <QJSEngine>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace whiteboard {

namespace {

// Opposite handles share a cursor because they resize along the same axis: top-left and
// bottom-right lie on the falling diagonal, the other two corners on the rising one.
Qt::CursorShape cursorForKey(int type, Qt::CursorShape fallback)
{
    switch (type) {
    case GraphicDefine::GCP_SizeTopLeft:
    case GraphicDefine::GCP_SizeBottomRight:
        return Qt::SizeFDiagCursor;
    case GraphicDefine::GCP_SizeTopRight:
    case GraphicDefine::GCP_SizeBottomLeft:
        return Qt::SizeBDiagCursor;
    case GraphicDefine::GCP_SizeTopCenter:
    case GraphicDefine::GCP_SizeBottomCenter:
        return Qt::SizeVerCursor;
    case GraphicDefine::GCP_SizeLeftCenter:
    case GraphicDefine::GCP_SizeRightCenter:
        return Qt::SizeHorCursor;
    case GraphicDefine::GCP_Move:
        return Qt::SizeAllCursor;
    default:
        // Rotation and custom keys: the subclass chooses.
        return fallback;
    }
}

} // namespace

GraphicController::ControlPoint::ControlPoint(int type_, const QPointF& position_)
    : type(type_)
    , cursor(cursorForKey(type_, Qt::ArrowCursor))
    , position(position_)
{
}

GraphicController::GraphicController(AbstractGraphicScene* scene, GraphicItem* item)
    : QObject(item)
    , m_scene(scene)
    , m_item(item)
{
    // The item is the QObject parent and deletes the controller, so the QML engine must not
    // collect it.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    // update() reads the item's shape, not its boundary, so the geometry has to be changed before
    // this signal is emitted.
    if (m_item)
        connect(m_item, &GraphicItem::boundaryChanged, this, &GraphicController::update);
}

GraphicController::~GraphicController() = default;

void GraphicController::paint(QPainter* painter)
{
    AbstractGraphicShapeItem* shape = shapeItem();
    if (!shape || !painter)
        return;
    const double s = sceneScale();
    // Handles keep their size in view pixels at any zoom.
    painter->setPen(QPen(QBrush(QColor(QStringLiteral("#CCCCCC"))), 1.0 / s));
    painter->setBrush(QBrush(Qt::white));
    // While a cached item is dragged its geometry stays put, so the handles need the same offset
    // to follow the drawing.
    const QPointF offset = shape->painterOffset();
    for (const ControlPoint& point : std::as_const(m_controlPoints)) {
        const double d = point.size / s;
        const double h = d / 2;
        const QPointF c = offset + point.position;
        const QRectF square(c - QPointF(h, h), QSizeF(d, d));
        switch (point.style) {
        case GraphicDefine::GCP_Rectangle:
            painter->drawRects(&square, 1);
            break;
        case GraphicDefine::GCP_Circle:
            painter->drawEllipse(square);
            break;
        case GraphicDefine::GCP_Diamond: {
            // The fifth point repeats the first to close the outline. A polyline is not filled, so
            // the white brush does not apply here.
            const QPointF outline[] = {{c.x(), c.y() - h}, {c.x() + h, c.y()}, {c.x(), c.y() + h},
                                       {c.x() - h, c.y()}, {c.x(), c.y() - h}};
            painter->drawPolyline(outline, 5);
            break;
        }
        default:
            break;
        }
    }
}

// Sizes are divided by the scale to compare in board units: a handle of size 6 at scale 2 has a
// half size of 1.5. Where handles overlap, the lowest key wins, since the map iterates in key
// order.
int GraphicController::hitControlPointType(const QPointF& point)
{
    const double s = sceneScale();
    for (const ControlPoint& handle : std::as_const(m_controlPoints)) {
        const double h = handle.size * 0.5 / s;
        const SDF::vec2 v = SDF::qPointToVector(point - handle.position);
        double d;
        switch (handle.style) {
        case GraphicDefine::GCP_Rectangle:
            d = SDF::rectangle(v, SDF::vec2(h, h));
            break;
        case GraphicDefine::GCP_Circle:
        // A diamond is hit within the circle through its tips, so points just outside its slanted
        // sides count too.
        case GraphicDefine::GCP_Diamond:
            d = SDF::circle(v, h);
            break;
        default:
            continue;
        }
        // The distance is signed: zero on the edge, negative inside, so the edge itself hits.
        if (d <= 0)
            return handle.type;
    }
    return -1;
}

bool GraphicController::contains(const QPointF& point)
{
    return m_item && m_item->contains(point, Qt::IntersectsItemShape);
}

QRectF GraphicController::boundary()
{
    if (!m_item)
        return QRectF(0, 0, 0, 0);
    const double margin = maxPointSize();
    return detail::grown(m_item->shape().boundingRect(), margin);
}

void GraphicController::mousePressEvent(QMouseEvent* event)
{
    m_pressed = false;
    const QPointF p = scenePosition(event);
    // Handles come before the body, so one lying over the shape can still be grabbed. A miss
    // stores -1, which also clears the key of an earlier press.
    m_pressedType = hitControlPointType(p);
    if (m_pressedType >= 0) {
        controlPointPressEvent(m_pressedType, event);
        emit controlPointPress(m_pressedType, event);
    } else if (contains(p)) {
        m_pressed = true;
        // Both start equal. A move without a cache advances lastPos with each step, while startPos
        // keeps the press point for the release.
        m_startPos = p;
        m_lastPos = p;
    } else {
        event->setAccepted(false);
    }
}

void GraphicController::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressedType >= 0) {
        controlPointMoveEvent(m_pressedType, event);
        emit controlPointMove(m_pressedType, event);
        return;
    }
    if (!m_pressed) {
        event->setAccepted(false);
        return;
    }
    if (!shapeItem())
        return;
    // Set only once a move arrives, so a plain click leaves the geometry alone on release.
    m_moved = true;
    moveStep(scenePosition(event));
}

void GraphicController::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    if (m_moved) {
        m_moved = false;
        // A cached item was only drawn offset while dragged and moves once
        // now; any other item has already moved with every step.
        AbstractGraphicShapeItem* shape = shapeItem();
        if (shape && shape->cache()) {
            // The offset must go before the geometry takes over the same distance, or the item
            // would be drawn shifted twice.
            shape->setPainterOffset(QPointF());
            const QPointF p = scenePosition(event);
            const QRectF before = paddedBounds(true);
            translateGeometry(p - m_startPos);
            repaint(before, paddedBounds(false));
        }
    }
    if (m_pressedType < 0) {
        event->setAccepted(false);
        return;
    }
    controlPointReleaseEvent(m_pressedType, event);
    emit controlPointRelease(m_pressedType, event);
    // Cleared last, because the hook and the signal above still need the key.
    m_pressedType = -1;
}

void GraphicController::hoverEnterEvent(QHoverEvent*) {}
void GraphicController::hoverMoveEvent(QHoverEvent*) {}
void GraphicController::hoverLeaveEvent(QHoverEvent*) {}

// Derives the position from the geometry's bounds. For bounds at (10,20) sized 40x30, the
// right-centre handle sits at (50,35) and the rotation handle at (30,10), a fixed 10 board units
// above the top. Other keys give the origin, so a subclass with custom keys has to override this
// for update() to place them.
QPointF GraphicController::getControlPointPosition(int type)
{
    if (!m_item)
        return QPointF();
    const QRectF r = m_item->shape().boundingRect();
    const double x = r.x();
    const double y = r.y();
    const double w = r.width();
    const double h = r.height();
    switch (type) {
    case GraphicDefine::GCP_SizeTopLeft:
        return QPointF(x, y);
    case GraphicDefine::GCP_SizeTopRight:
        return QPointF(x + w, y);
    case GraphicDefine::GCP_SizeBottomLeft:
        return QPointF(x, y + h);
    case GraphicDefine::GCP_SizeBottomRight:
        return QPointF(x + w, y + h);
    case GraphicDefine::GCP_SizeTopCenter:
        return QPointF(x + w / 2, y);
    case GraphicDefine::GCP_SizeBottomCenter:
        return QPointF(x + w / 2, y + h);
    case GraphicDefine::GCP_SizeLeftCenter:
        return QPointF(x, y + h / 2);
    case GraphicDefine::GCP_SizeRightCenter:
        return QPointF(x + w, y + h / 2);
    case GraphicDefine::GCP_Rotation:
        return QPointF(x + w / 2, y - 10);
    case GraphicDefine::GCP_Move:
        return QPointF(x + w / 2, y + h / 2);
    default:
        return QPointF();
    }
}

void GraphicController::controlPointPressEvent(int, QMouseEvent*) {}
void GraphicController::controlPointMoveEvent(int, QMouseEvent*) {}
void GraphicController::controlPointReleaseEvent(int, QMouseEvent*) {}

// A handle added here has default size and style and stays at the origin until the next update().
GraphicController::ControlPoint& GraphicController::controlPoint(int type)
{
    auto it = m_controlPoints.find(type);
    if (it == m_controlPoints.end())
        it = m_controlPoints.insert(type, ControlPoint(type, QPointF()));
    return *it;
}

// Scanned once and then kept, so handle sizes should be set before the first call, which
// boundary() also makes.
double GraphicController::maxPointSize()
{
    if (m_maxSize < 1 && !m_controlPoints.isEmpty()) {
        for (const ControlPoint& point : std::as_const(m_controlPoints))
            m_maxSize = std::max(m_maxSize, double(point.size));
    }
    return m_maxSize;
}

// Measures the step from lastPos as the previous press or step left it. It also marks a move as
// under way, so for a cached item the geometry follows only at the next mouse release.
void GraphicController::move(QPointF to)
{
    if (!shapeItem())
        return;
    m_moved = true;
    moveStep(to);
}

void GraphicController::translate(const QPointF& delta)
{
    if (!shapeItem())
        return;
    const QRectF before = paddedBounds(true);
    translateGeometry(delta);
    repaint(before, paddedBounds(false));
}

void GraphicController::update()
{
    for (auto it = m_controlPoints.begin(); it != m_controlPoints.end(); ++it)
        it->position = getControlPointPosition(it->type);
}

// An existing handle with the same key is replaced.
void GraphicController::insertControlPoint(const ControlPoint& point)
{
    m_controlPoints.insert(point.type, point);
}

// Null both without an item and when the item is not a shape, so callers check this one result.
AbstractGraphicShapeItem* GraphicController::shapeItem() const
{
    return qobject_cast<AbstractGraphicShapeItem*>(m_item);
}

QPointF GraphicController::scenePosition(const QMouseEvent* event) const
{
    // Rounding happens in view pixels, before the scene transform; the item's own mapping comes
    // last.
    const QPointF position = event->position();
    // std::round: halves away from zero, like the view's pixel rounding.
    const QPointF rounded(std::round(position.x()), std::round(position.y()));
    const QPointF p = m_scene ? m_scene->transformToScene(rounded, 1.0) : rounded;
    return m_item ? m_item->mapToScene(p) : p;
}

double GraphicController::sceneScale() const
{
    return m_scene ? m_scene->scale() : 1.0;
}

QRectF GraphicController::paddedBounds(bool keepEmpty) const
{
    AbstractGraphicShapeItem* shape = shapeItem();
    if (!shape)
        return QRectF();
    const QRectF bounds = shape->shape().boundingRect();
    const int pw = shape->pen().width();
    return keepEmpty ? detail::grownUnlessEmpty(bounds, pw) : detail::grown(bounds, pw);
}

// Repaints one rectangle enclosing both areas, including the space between them: x 0 to 10 and x
// 40 to 50 give x 0 to 50.
void GraphicController::repaint(const QRectF& before, const QRectF& after)
{
    if (m_scene)
        m_scene->updateLayer(AbstractGraphicScene::LayerItems, QRegion(before.united(after).toRect()));
}

void GraphicController::paintFrame(QPainter* painter, const QRectF& rect) const
{
    painter->setPen(QPen(QBrush(Qt::gray), 1.0 / sceneScale(), Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRects(&rect, 1);
}

// Callers must have checked shapeItem(). For a press at x 10 and moves to 15 and 30, a cached item
// gets offsets 5 and then 20, and the release shifts its geometry by 20. An uncached item is
// shifted by 5 and then 15, which adds up to the same 20.
void GraphicController::moveStep(const QPointF& to)
{
    AbstractGraphicShapeItem* shape = shapeItem();
    if (shape->cache()) {
        // The press point stays in lastPos: the offset is the whole drag.
        // The stroke is drawn at its offset, so that is where it leaves and
        // where it arrives.
        const QRectF bounds = paddedBounds(false);
        const QRectF before = bounds.translated(shape->painterOffset());
        shape->setPainterOffset(to - m_lastPos);
        repaint(before, bounds.translated(shape->painterOffset()));
        return;
    }
    const QRectF before = paddedBounds(true);
    translateGeometry(to - m_lastPos);
    repaint(before, paddedBounds(false));
    // Without this the next step would repeat the distance already moved.
    m_lastPos = to;
}

void GraphicController::translateGeometry(const QPointF& delta)
{
    AbstractGraphicShapeItem* shape = shapeItem();
    // A reference to the item's own path, so it is changed in place; hit path and boundary are
    // derived from it and must be renewed after the shift.
    QPainterPath& geometry = shape->shape();
    geometry.translate(delta);
    shape->setHitPath(ShapeMessage::hitBand(geometry));
    shape->setBoundary(geometry.boundingRect());
}

} // namespace whiteboard
