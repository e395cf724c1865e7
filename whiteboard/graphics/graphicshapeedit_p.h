#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainterPathStroker;
class QPen;

namespace whiteboard {

class AbstractGraphicShapeItem;
class GraphicItem;

// Steps the drawn items share: where a pointer event lands on the board,
// the repaint rectangles around an outline, the hit band of a straight or
// box outline, and reshaping the box of the rectangle-like items.
namespace detail {

// The board point of a pointer position: rounded to whole view pixels
// (halves away from zero) unless told otherwise, mapped from the view to
// the board, then through the item's parents.
QPointF eventScenePoint(const GraphicItem& item, const QPointF& position, bool round = true);

QRectF grown(const QRectF& rect, double margin);
// As grown, but a 0 x 0 rectangle (nothing drawn yet) stays as it is.
QRectF grownUnlessEmpty(const QRectF& rect, double margin);

// The box spanned by a drag from one corner to the other, either way.
QRectF dragBox(const QPointF& from, const QPointF& to);

// Half the width of the band around an outline within which a point hits
// it: the pen plus HitBorderWidth, halved in single precision.
float bandHalfWidth(const QPen& pen);

// The outline's band for hit testing, as the item's stroker draws it.
QPainterPath strokedBand(const QPainterPathStroker& stroker, const QPainterPath& outline);

// One drag step of a box tool: the geometry becomes outline, the boundary
// follows, and both the previous and the new outline are repainted on the
// editing layer. The hit path covers both until the release rebuilds it.
void reshapeBox(AbstractGraphicShapeItem& item, const QPainterPath& outline, const QPainterPathStroker& stroker);

} // namespace detail
} // namespace whiteboard
