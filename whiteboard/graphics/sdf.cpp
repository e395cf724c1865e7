/*
 * Computes how far a point lies from a shape, without any shared state. Callers bring the point
 * into the shape's own frame with translate(), rotate() and scale(), then ask the shape's
 * function. Circle, box and segment distances follow directly; the ellipse and the curve solve a
 * polynomial for the nearest point and measure to that. The degenerate ellipse and curve are
 * answered by simpler formulas before the solver could divide by zero.
 */
#include "sdf.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>

namespace SDF {

namespace {

constexpr double OneThird = 0.3333333333333333;
constexpr double Sqrt3 = 1.7320508075688772;
// The curve distance keeps its own shorter constant.
constexpr double Sqrt3Short = 1.732050808;

double sign(double v)
{
    return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
}

double clamp01(double t)
{
    return std::min(std::max(t, 0.0), 1.0);
}

// std::pow gives NaN for a negative base with a fractional exponent, so the root is taken of the
// magnitude and the sign put back: -8 gives about -2.
double cubeRoot(double v)
{
    return sign(v) * std::pow(std::abs(v), OneThird);
}

double squaredLength(vec2 v)
{
    return graphicvector::dot(v, v);
}

} // namespace

vec2 translate(vec2 p, vec2 offset)
{
    return p - offset;
}

// Turns the point by minus angle, which has the same effect on a distance as turning the shape by
// angle from the x axis towards the y axis.
vec2 rotate(vec2 p, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {p.x * c + p.y * s, p.y * c - p.x * s};
}

// A distance found for the scaled point is in the shape's units; multiply it by factor to get back
// to the caller's.
vec2 scale(vec2 p, double factor)
{
    return factor > 0 ? p / factor : p;
}

double circle(vec2 p, double radius)
{
    return graphicvector::length(p) - radius;
}

double rectangle(vec2 p, vec2 halfSize)
{
    // d is how far the point lies beyond the sides on each axis. Outside, the positive parts give
    // the distance; inside, the larger negative one does. For half size (10, 5), the point (13, 9)
    // gives d = (3, 4) and 5, and (8, 0) gives d = (-2, -5) and -2.
    const vec2 d = graphicvector::abs(p) - halfSize;
    return graphicvector::length(graphicvector::max(d, vec2(0.0))) + std::min(std::max(d.x, d.y), 0.0);
}

double roundedRect(vec2 p, vec2 halfSize, vec4 radii)
{
    const double r1 = p.x > 0 ? radii.x : radii.z;
    const double r2 = p.x > 0 ? radii.y : radii.w;
    const double k = p.y > 0 ? r1 : r2;
    // Measures to a box shrunk by the radius k, then takes k off again. With half size (10, 5) and
    // k = 2, the sharp corner (10, 5) gives q = (2, 2) and about 0.83, so it lies outside. The
    // radius should not exceed the smaller half side.
    const vec2 q = graphicvector::abs(p) - halfSize + vec2(k, k);
    return std::min(std::max(q.x, q.y), 0.0) + graphicvector::length(graphicvector::max(q, vec2(0.0))) - k;
}

double segment(vec2 p, vec2 a, vec2 b)
{
    const vec2 pa = p - a;
    const vec2 ba = b - a;
    const double baba = graphicvector::dot(ba, ba);
    // A segment of zero length is its one point (a peer may send one).
    if (baba == 0)
        return graphicvector::length(pa);
    // The projection on the line as a fraction of the segment, held to its ends. From (0, 0) to
    // (10, 0), the point (13, 4) gives 1.3, held to 1, and the distance 5.
    const double t = clamp01(graphicvector::dot(pa, ba) / baba);
    return graphicvector::length(pa - ba * t);
}

double ellipse(vec2 p, vec2 ab)
{
    p = graphicvector::abs(p);
    // The centre's nearest points lie at the ends of the minor axis; the
    // general solution finds them but cannot tell the centre is inside.
    if (p.x == 0 && p.y == 0)
        return -std::min(std::abs(ab.x), std::abs(ab.y));
    // Swapping both point and axes mirrors the picture and keeps the distance: (4, 0) against (2,
    // 1) becomes (0, 4) against (1, 2).
    if (p.x > p.y) {
        std::swap(p.x, p.y);
        std::swap(ab.x, ab.y);
    }
    const double l = ab.y * ab.y - ab.x * ab.x;
    // Equal semi-axes make the quartic degenerate: it is a circle.
    if (l == 0)
        return graphicvector::length(p) - std::abs(ab.x);
    const double m = ab.x * p.x / l;
    const double n = ab.y * p.y / l;
    const double m2 = m * m;
    const double n2 = n * n;
    const double c = (m2 + n2 - 1.0) / 3.0;
    const double c3 = c * c * c;
    const double q = c3 + 2.0 * m2 * n2;
    const double d = c3 + m2 * n2;
    const double g = m + m * n2;

    double co;
    // Below zero the underlying cubic has three real roots and needs the cosine form. Here c3 is
    // negative and q / c3 stays within -1 and 1, as acos requires.
    if (d < 0) {
        const double h = std::acos(q / c3) / 3.0;
        const double s = std::cos(h);
        const double t = Sqrt3 * std::sin(h);
        const double rx = std::sqrt(m2 - c * (s + t + 2.0));
        const double ry = std::sqrt(m2 - c * (s - t + 2.0));
        co = (ry + sign(l) * rx + std::abs(g) / (rx * ry) - m) / 2.0;
    } else {
        const double h = 2.0 * m * n * std::sqrt(d);
        const double s = cubeRoot(q + h);
        const double u = cubeRoot(q - h);
        const double rx = -s - u - 4.0 * c + 2.0 * m2;
        const double ry = (s - u) * Sqrt3;
        const double rm = std::sqrt(rx * rx + ry * ry);
        co = (ry / std::sqrt(rm - rx) + 2.0 * g / rm - m) / 2.0;
    }
    // co is the cosine that places the nearest point r on the ellipse; rounding may push it past
    // 1, hence the max. For the swapped (0, 4) above, co is 0, r is (0, 2) and the distance 2.
    const vec2 r(ab.x * co, ab.y * std::sqrt(std::max(1.0 - co * co, 0.0)));
    const double distance = graphicvector::length(r - p);
    return p.y < r.y ? -distance : distance;
}

double bezier(vec2 pos, vec2 A, vec2 B, vec2 C)
{
    const vec2 a = B - A;
    const vec2 b = A - B * 2.0 + C;
    // A control point midway between the ends makes the curve the straight
    // segment, for which the cubic below has no solution.
    if (graphicvector::dot(b, b) == 0)
        return segment(pos, A, C);
    // The curve minus pos is d + c * t + b * t * t. Setting the derivative of its squared length
    // to zero gives a cubic in t, and shifting t by kx removes the square term, leaving p and q.
    const vec2 c = a * 2.0;
    const vec2 d = A - pos;
    const double kk = 1.0 / graphicvector::dot(b, b);
    const double kx = kk * graphicvector::dot(a, b);
    const double ky = kk * (2.0 * graphicvector::dot(a, a) + graphicvector::dot(d, b)) / 3.0;
    const double kz = kk * graphicvector::dot(d, a);
    const double p = ky - kx * kx;
    const double q = kx * (2.0 * kx * kx - 3.0 * ky) + kz;
    const double h = q * q + 4.0 * p * p * p;

    double result;
    if (h >= 0) {
        const double root = std::sqrt(h);
        const vec2 x = (vec2(root, -root) - vec2(q, q)) / 2.0;
        // One real root. For ends (0, 0) and (2, 0), control point (1, 1) and pos (1, 2), q is 0
        // and t is 0.5: the curve point (1, 0.5), 1.5 away.
        const double t = clamp01(cubeRoot(x.x) + cubeRoot(x.y) - kx);
        result = squaredLength(d + (c + b * t) * t);
    } else {
        // h below zero implies a negative p, so the root is real. Of the three solutions the
        // middle one is a local maximum of the distance, so the largest and the smallest are
        // enough.
        const double z = std::sqrt(-p);
        const double v = std::acos(q / (2.0 * p * z)) / 3.0;
        const double m = std::cos(v);
        const double n = Sqrt3Short * std::sin(v);
        const double t1 = clamp01((m + m) * z - kx);
        const double t2 = clamp01((-n - m) * z - kx);
        result = std::min(squaredLength(d + (c + b * t1) * t1), squaredLength(d + (c + b * t2) * t2));
    }
    return std::sqrt(result);
}

vec2 qPointToVector(const QPointF& point)
{
    return {point.x(), point.y()};
}

// The full size: rectangle(), roundedRect() and ellipse() take half of it.
vec2 qSizeToVector(const QSizeF& size)
{
    return {size.width(), size.height()};
}

vec4 qRectToVector(const QRectF& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

} // namespace SDF
