/*
 * Holds the editing steps and hit tests that shape items share. ShapeDrag keeps the press point
 * and pressed flag: press() sets them, moveBox() or moveStraight() reshapes the item from the
 * press point to the pointer and repaints, and release() builds the final hit band and ends edit
 * mode. The free functions convert event positions, build outlines and bands, and decide point
 * hits by distance. The band's half width comes from one function, so hitBoundary-style rectangles
 * and distance tests agree.
 */
#include "graphicshapeedit_p.h"

#include "abstractgraphicscene.h"
#include "abstractgraphicshapeitem.h"
#include "sdf.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace whiteboard {
namespace detail {

void applyToolStyle(AbstractGraphicShapeItem& item)
{
    item.setPen(QPen(Qt::red));
    item.setBrushHovered(QBrush(QColor(QStringLiteral("#80ffff00"))));
    item.setPenHovered(QPen(QColor(QStringLiteral("#80ff0000"))));
    item.setCursorShape(Qt::PointingHandCursor);
}

// Goes from view to scene coordinates through the board and then through the item's own mapping;
// without a board the view position is mapped as it stands.
QPointF eventScenePoint(const GraphicItem& item, const QPointF& position, bool round)
{
    // std::round rounds as qRound does but cannot overflow an int.
    const QPointF view = round ? QPointF(std::round(position.x()), std::round(position.y())) : position;
    const AbstractGraphicScene* board = item.scene();
    return item.mapToScene(board ? board->transformToScene(view, 1.0) : view);
}

QRectF grown(const QRectF& rect, double margin)
{
    return rect.adjusted(-margin, -margin, margin, margin);
}

QRectF grownUnlessEmpty(const QRectF& rect, double margin)
{
    // A rectangle without any size, such as the bounds of an empty path, has to stay null so that
    // united() ignores it. Grown, it would pull the area around its position into the repaint.
    if (rect.width() == 0 && rect.height() == 0)
        return rect;
    return grown(rect, margin);
}

void repaintEditing(const GraphicItem& item, const QRectF& area)
{
    if (AbstractGraphicScene* board = item.scene())
        board->updateLayer(AbstractGraphicScene::LayerEditing, QRegion(area.toRect()));
}

// The modifiers are unused here; the parameter lets moveBox() call this as its outline function.
QPainterPath rectOutline(const QRectF& box, Qt::KeyboardModifiers)
{
    QPainterPath outline;
    outline.addRect(box);
    return outline;
}

float bandHalfWidth(const QPen& pen)
{
    // Half the pen plus half of HitBorderWidth, so the band reaches HitBorderWidth / 2 beyond the
    // drawn line on either side.
    return float(pen.width() + HitBorderWidth) * 0.5f;
}

QPainterPath strokedBand(const QPainterPathStroker& stroker, const QPainterPath& outline)
{
    // simplified() removes the overlaps the stroker leaves where edges meet or cross.
    return stroker.createStroke(outline).simplified();
}

QRectF bandBoundary(const AbstractGraphicShapeItem& item)
{
    const QPainterPath geometry = item.path();
    // An empty path has bounds at the origin; growing and uniting them would stretch the result to
    // there.
    if (geometry.isEmpty())
        return item.boundary();
    return item.boundary().united(grown(geometry.boundingRect(), bandHalfWidth(item.pen())));
}

// Takes a signed distance, negative inside the shape. With a half width of 5, distances from -5 to
// 5 hit, 6 misses, and -8 hits only when the item has a brush.
bool withinBand(const AbstractGraphicShapeItem& item, double d)
{
    const float t = bandHalfWidth(item.pen());
    // Well inside, only a filled item is hit.
    if (d < -t)
        return item.brush().style() != Qt::NoBrush;
    return d <= t;
}

// Pass hasSegment as true only when the path has at least two elements, because elements 0 and 1
// are then read as the ends. Otherwise the bounding box decides.
bool segmentContains(const AbstractGraphicShapeItem& item, const QPointF& point, Qt::ItemSelectionMode mode,
                     bool hasSegment)
{
    const QPainterPath geometry = item.path();
    const QRectF box = geometry.boundingRect();
    return pointQuery(box, point, mode, [&] {
        if (!hasSegment)
            return box.contains(point);
        // A distance, never negative: the filled case of withinBand cannot arise.
        return withinBand(item, SDF::segment(SDF::qPointToVector(point), SDF::qPointToVector(geometry.elementAt(0)),
                                             SDF::qPointToVector(geometry.elementAt(1))));
    });
}

QColor paintColor(QColor color, bool selected, double opacity)
{
    if (selected)
        color = color.darker(110);
    // Replaces the alpha the colour came with; the two are not multiplied.
    color.setAlphaF(opacity);
    return color;
}

// Changes the painter's pen and brush and does not restore them, so a caller that draws afterwards
// has to set its own.
void paintSelectionOverlay(QPainter& painter, const AbstractGraphicShapeItem& item, const QPainterPath& geometry)
{
    if (!item.selected() || item.brush().style() == Qt::NoBrush)
        return;
    const QColor overlay(QStringLiteral("#30000000"));
    painter.setPen(QPen(QBrush(overlay), item.pen().width(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QBrush(overlay));
    painter.drawPath(geometry);
}

namespace {

// The box spanned by a drag from one corner to the other, either way.
QRectF dragBox(const QPointF& from, const QPointF& to)
{
    // A drag from (50, 40) to (10, 90) gives x 10, y 40, width 40 and height 50.
    return QRectF(std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::abs(to.x() - from.x()),
                  std::abs(to.y() - from.y()));
}

// One drag step of a box tool: the geometry becomes outline, the boundary
// follows, and both the previous and the new outline are repainted on the
// editing layer. The hit path covers both until the release rebuilds it.
void reshapeBox(AbstractGraphicShapeItem& item, const QPainterPath& outline, const QPainterPathStroker& stroker)
{
    // Copied before setPath() replaces the outline. The hit path made from both is also the
    // repaint area of an unfilled box below, so the old outline gets erased.
    QPainterPath both = item.path();
    item.setPath(outline);
    item.setBoundary(outline.boundingRect());
    both.addPath(outline);
    item.setHitPath(strokedBand(stroker, both));

    // An outline-only box changes only along its outlines; a filled one
    // changes everywhere inside them.
    if (item.brush().style() != Qt::NoBrush)
        repaintEditing(item, grown(both.boundingRect(), item.pen().width()));
    else if (AbstractGraphicScene* board = item.scene())
        board->updateLayer(AbstractGraphicScene::LayerEditing, item.hitPath());
}

} // namespace

// The stroker is set up even without another drag to copy from; it is not taken from the other
// one.
ShapeDrag::ShapeDrag(const ShapeDrag* other)
{
    m_stroker.setWidth(HitBorderWidth);
    if (other) {
        m_pressPoint = other->m_pressPoint;
        m_pressed = other->m_pressed;
    }
}

// A hit sets the pressed flag and may take the focus, but only edit mode records the press point
// and returns true. An item being drawn therefore starts a drag even where nothing is hit yet.
bool ShapeDrag::press(AbstractGraphicShapeItem& item, QMouseEvent* event, const QPointF& point, PressHit hit)
{
    event->setAccepted(false);
    if (!item.shape().isEmpty()
        && (hit == PressHit::HitPath ? item.hitPath().contains(point)
                                     : item.contains(point, Qt::IntersectsItemShape))) {
        event->setAccepted(true);
        m_pressed = true;
        if (item.focusable())
            item.setActiveFocus(true);
    }
    if (!item.isEditMode())
        return false;
    m_pressed = true;
    event->setAccepted(true);
    m_pressPoint = point;
    return true;
}

void ShapeDrag::moveBox(AbstractGraphicShapeItem& item, QMouseEvent* event, BoxOutline outline)
{
    event->setAccepted(false);
    const QPointF p = eventScenePoint(item, event->position());
    if (m_pressed) {
        event->setAccepted(true);
        reshapeBox(item, outline(dragBox(m_pressPoint, p), event->modifiers()), m_stroker);
    } else if (item.contains(p, Qt::IntersectsItemShape) && item.hoverEnabled()) {
        event->setAccepted(true);
        item.setHovered(true);
    }
}

// Calls draw with the press point and the pointer position and takes the returned rectangle as the
// new boundary. The scene point is returned in every case, also when nothing was drawn.
QPointF ShapeDrag::moveStraight(AbstractGraphicShapeItem& item, QMouseEvent* event, const StraightStep& draw)
{
    event->setAccepted(false);
    const QPointF p = eventScenePoint(item, event->position());
    if (m_pressed && item.isEditMode()) {
        event->setAccepted(true);
        const int w = item.pen().width();
        // Read before draw() runs, so that the line's previous place is repainted along with the
        // new one.
        const QRectF old = grownUnlessEmpty(item.path().boundingRect(), w);
        const QRectF bounds = draw(m_pressPoint, p);
        item.setBoundary(bounds);
        repaintEditing(item, grown(bounds, w).united(old));
    } else if (!m_pressed && item.contains(p, Qt::IntersectsItemShape) && item.hoverEnabled()) {
        event->setAccepted(true);
        item.setHovered(true);
    }
    return p;
}

// Edit mode ends only after a press; a stray release leaves the item ready to be drawn. With
// rebuildBand false the hit path stays as the caller left it.
void ShapeDrag::release(AbstractGraphicShapeItem& item, QMouseEvent* event, bool rebuildBand)
{
    event->setAccepted(false);
    if (m_pressed) {
        event->setAccepted(true);
        if (rebuildBand && !item.shape().isEmpty())
            item.setHitPath(strokedBand(m_stroker, item.shape()));
        if (item.isEditMode())
            item.setIsEditMode(false);
    }
    m_pressed = false;
}

// Discards a line whose ends coincide, leaving an empty path and a boundary without size at its
// start. This has to precede release(), which ends the edit mode tested here and skips the band
// for an empty shape.
void ShapeDrag::releaseStraight(AbstractGraphicShapeItem& item, QMouseEvent* event, bool rebuildBand)
{
    if (m_pressed && item.isEditMode() && endsMeet(item.path())) {
        const QPainterPath drawn = item.path();
        repaintEditing(item, grown(drawn.boundingRect(), item.pen().width()));
        item.setPath(QPainterPath());
        item.setHitPath(QPainterPath());
        item.setBoundary(QRectF(drawn.elementAt(0), QSizeF()));
    }
    release(item, event, rebuildBand);
}

// The boundary is the given box and not the outline's bounds, so the two may differ.
void ShapeDrag::placeBox(AbstractGraphicShapeItem& item, const QPainterPath& outline, const QRectF& box) const
{
    item.setPath(outline);
    item.setHitPath(strokedBand(m_stroker, outline));
    item.setBoundary(box);
}

// QPainterPath drops a lineTo() to its current position, which would leave one element. For (5, 5)
// to (5, 5) the line goes to (6, 5) first and its end is then set back, giving two elements.
QPainterPath straightPath(const QPointF& start, const QPointF& end)
{
    QPainterPath geometry;
    geometry.moveTo(start);
    geometry.lineTo(end);
    // A line to a point elsewhere stays; then it is put back at end. Ends
    // that are no numbers are dropped by QPainterPath as before.
    if (geometry.elementCount() == 1 && QPointF(geometry.elementAt(0)) == end) {
        geometry.lineTo(end + QPointF(1, 0));
        // Checked again because adding 1 to a very large coordinate may change nothing, and the
        // detour is then dropped as well.
        if (geometry.elementCount() == 2)
            geometry.setElementPositionAt(1, end.x(), end.y());
    }
    return geometry;
}

bool endsMeet(const QPainterPath& geometry)
{
    // Only the first two elements are compared, which suits the single lines made by
    // straightPath().
    return geometry.elementCount() >= 2 && QPointF(geometry.elementAt(0)) == QPointF(geometry.elementAt(1));
}

} // namespace detail
} // namespace whiteboard
