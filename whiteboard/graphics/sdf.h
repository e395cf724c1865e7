#pragma once

#include "graphicvector.h"
#include "whiteboard_export.h"

class QPointF;
class QRectF;
class QSizeF;

// Two-dimensional distance functions for hit testing: a point hits a shape
// when its distance to it is within a tolerance. Every shape is centred at
// the origin, so callers pass the point relative to the shape's centre.
// Closed shapes return negative distances inside; the segment and the curve
// distances are unsigned.
namespace SDF {

using vec2 = graphicvector::vec2<double>;
using vec4 = graphicvector::vec4<double>;

WHITEBOARD_EXPORT vec2 translate(vec2 p, vec2 offset);
// Turns p by angle radians; (1, 0) by pi / 2 gives (0, -1).
WHITEBOARD_EXPORT vec2 rotate(vec2 p, double angle);
// p / factor; a factor of 0 or below leaves p as it is.
WHITEBOARD_EXPORT vec2 scale(vec2 p, double factor);

WHITEBOARD_EXPORT double circle(vec2 p, double radius);
WHITEBOARD_EXPORT double rectangle(vec2 p, vec2 halfSize);
// Corner radii by quadrant: x where p.x > 0 and p.y > 0, y where p.x > 0
// and p.y <= 0, z and w likewise where p.x <= 0.
WHITEBOARD_EXPORT double roundedRect(vec2 p, vec2 halfSize, vec4 radii);
WHITEBOARD_EXPORT double segment(vec2 p, vec2 a, vec2 b);
// Exact distance to the axis-aligned ellipse with the given semi-axes.
WHITEBOARD_EXPORT double ellipse(vec2 p, vec2 semiAxes);
// Exact distance to the quadratic curve from A to C with control point B.
WHITEBOARD_EXPORT double bezier(vec2 p, vec2 A, vec2 B, vec2 C);

WHITEBOARD_EXPORT vec2 qPointToVector(const QPointF& point);
WHITEBOARD_EXPORT vec2 qSizeToVector(const QSizeF& size);
// (x, y, width, height).
WHITEBOARD_EXPORT vec4 qRectToVector(const QRectF& rect);

} // namespace SDF
