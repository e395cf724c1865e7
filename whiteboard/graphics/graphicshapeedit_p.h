#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointF>
#include <QRectF>

#include <functional>

class QMouseEvent;
class QPainter;
class QPen;

namespace whiteboard {

class AbstractGraphicShapeItem;
class GraphicItem;

// Steps the drawn items share: where a pointer event lands on the board,
// the repaint rectangles around an outline, the hit band of a straight or
// box outline, point queries by distance, painting a selection, and the
// press-drag-release of the tools drawn with one drag.
namespace detail {

// Below this an item is invisible anyway; skipping it saves the stroke.
constexpr double MinimumPaintOpacity = 0.001;

// The style a drawing tool starts with: a red outline, the hover colours
// kept for QML, and the pointing hand.
void applyToolStyle(AbstractGraphicShapeItem& item);

// The board point of a pointer position: rounded to whole view pixels
// (halves away from zero) unless told otherwise, mapped from the view to
// the board, then through the item's parents.
QPointF eventScenePoint(const GraphicItem& item, const QPointF& position, bool round = true);

QRectF grown(const QRectF& rect, double margin);
// As grown, but a 0 x 0 rectangle (nothing drawn yet) stays as it is.
QRectF grownUnlessEmpty(const QRectF& rect, double margin);

// Repaints area on the editing layer of the item's board, if it has one.
void repaintEditing(const GraphicItem& item, const QRectF& area);

// The outline a box tool draws into a dragged box, given the keys held;
// the rectangle's ignores them.
using BoxOutline = QPainterPath (*)(const QRectF& box, Qt::KeyboardModifiers modifiers);
QPainterPath rectOutline(const QRectF& box, Qt::KeyboardModifiers modifiers = {});

// Half the width of the band around an outline within which a point hits
// it: the pen plus HitBorderWidth, halved in single precision.
float bandHalfWidth(const QPen& pen);

// The outline's band for hit testing, as the item's stroker draws it.
QPainterPath strokedBand(const QPainterPathStroker& stroker, const QPainterPath& outline);

// The item's boundary and the band around its geometry's bounds; the
// boundary alone while nothing is drawn.
QRectF bandBoundary(const AbstractGraphicShapeItem& item);

// A point query: the bounding-rectangle modes ask box, the shape modes
// shapeHit(); an unknown mode hits nothing.
template <typename ShapeHit>
bool pointQuery(const QRectF& box, const QPointF& point, Qt::ItemSelectionMode mode, ShapeHit shapeHit)
{
    switch (mode) {
    case Qt::ContainsItemBoundingRect:
    case Qt::IntersectsItemBoundingRect:
        return box.contains(point);
    case Qt::ContainsItemShape:
    case Qt::IntersectsItemShape:
        return shapeHit();
    }
    return false;
}

// Whether a point at signed distance d from the item's outline (negative
// inside) hits it: within bandHalfWidth of the outline, or well inside a
// filled item.
bool withinBand(const AbstractGraphicShapeItem& item, double d);

// A move to start and a line to end, both kept as the geometry's first two
// elements even when they are the same point: QPainterPath drops a line to
// where it already is, and the line's and the arrow's readers, writers and
// handles take elements 0 and 1 as the two ends.
QPainterPath straightPath(const QPointF& start, const QPointF& end);

// Whether a straight geometry's two ends are the same point.
bool endsMeet(const QPainterPath& geometry);

// The point query of a straight line (the line, the arrow's shaft): the
// band around the segment from the geometry's first element to its second.
// Without that segment the geometry's box stands in for the shape.
bool segmentContains(const AbstractGraphicShapeItem& item, const QPointF& point, Qt::ItemSelectionMode mode,
                     bool hasSegment);

// A colour as a drawn item paints it: darker when selected, and the item's
// opacity in place of the colour's own alpha.
QColor paintColor(QColor color, bool selected, double opacity);

// The translucent veil over a selected filled item's geometry.
void paintSelectionOverlay(QPainter& painter, const AbstractGraphicShapeItem& item,
                           const QPainterPath& geometry);

// How a press tells whether it landed on an item already drawn.
enum class PressHit {
    HitPath, // inside the hit path as last built
    Shape, // the item's own contains() in the IntersectsItemShape mode
};

// The pointer state of an item drawn with one drag (the box tools, the line
// and the arrow): where the drag started, whether it is under way, and the
// stroker that builds the hit band. One implementation of the press, move
// and release, so that every such tool answers the pointer alike.
class ShapeDrag
{
public:
    // A fresh state, or a copy of other's; every stroker is the same one,
    // HitBorderWidth wide.
    explicit ShapeDrag(const ShapeDrag* other = nullptr);
    ShapeDrag(const ShapeDrag&) = delete;
    ShapeDrag& operator=(const ShapeDrag&) = delete;

    QPointF pressPoint() const { return m_pressPoint; }
    bool pressed() const { return m_pressed; }
    const QPainterPathStroker& stroker() const { return m_stroker; }

    // A press at the board point: one that lands on the item already drawn
    // (as hit tells) is accepted and focuses the item; in edit mode every
    // press is accepted and starts the drawing at point, and only then
    // does this return true.
    bool press(AbstractGraphicShapeItem& item, QMouseEvent* event, const QPointF& point, PressHit hit);

    // A move of a box tool: while pressed, the outline of the box from the
    // press point to the pointer replaces the geometry, and the old and the
    // new outline are repainted; the hit path covers both until the release.
    // Otherwise a move over the item hovers it.
    void moveBox(AbstractGraphicShapeItem& item, QMouseEvent* event, BoxOutline outline);

    // A move of a straight tool, which returns its board point: while
    // pressed in edit mode, draw(start, point) gives the item its geometry
    // and returns the boundary, and the editing layer repaints the old and
    // the new extent. Otherwise a move over the unpressed item hovers it.
    using StraightStep = std::function<QRectF(const QPointF& start, const QPointF& end)>;
    QPointF moveStraight(AbstractGraphicShapeItem& item, QMouseEvent* event, const StraightStep& draw);

    // The release ends a drag: the hit band is rebuilt around what was
    // drawn (unless the tool kept it current), then the item leaves edit
    // mode.
    void release(AbstractGraphicShapeItem& item, QMouseEvent* event, bool rebuildBand = true);

    // The release of a straight tool: a drawing whose ends meet is wiped (and
    // its preview repainted away), so that the board drops it as it drops a
    // box without width or height: a line of no length shows nothing, and an
    // arrow of no length points nowhere.
    void releaseStraight(AbstractGraphicShapeItem& item, QMouseEvent* event, bool rebuildBand);

    // A box read from a message: outline becomes the geometry with its hit
    // band, and box the boundary.
    void placeBox(AbstractGraphicShapeItem& item, const QPainterPath& outline, const QRectF& box) const;

private:
    QPainterPathStroker m_stroker;
    QPointF m_pressPoint;
    bool m_pressed = false;
};

} // namespace detail
} // namespace whiteboard
