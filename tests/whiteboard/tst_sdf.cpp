/*
 * Checks functions that return the distance from a point to a shape: negative inside a closed
 * shape, zero on its outline, positive outside. Circles, rectangles and ellipses are centred on
 * the origin, while segments and curves take their own points and have no inside. Most tests
 * compare table rows with distances worked out by hand. Ellipses and curves are also compared over
 * a grid of points with a brute-force search along the sampled outline. The tests share no state,
 * so their order does not matter.
 */
#include "sdf.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using SDF::vec2;
using SDF::vec4;

// Table columns store their values in QVariant, so both types must be declared as metatypes, at
// global scope and before the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(vec2)
Q_DECLARE_METATYPE(vec4)

namespace {

// An absolute bound, since many expected distances are 0, where a relative comparison is of no
// use. The ellipse and curve tests use wider bounds of their own.
constexpr double Tolerance = 1e-6;

// Dense points along a parametric curve, t from 0 to 1.
std::vector<vec2> sample(const std::function<vec2(double)>& curve, int n = 20000)
{
    // n steps give n + 1 points, so both t = 0 and t = 1 are included. n must be positive, because
    // n = 0 would divide zero by zero.
    std::vector<vec2> points;
    points.reserve(n + 1);
    for (int i = 0; i <= n; ++i)
        points.push_back(curve(double(i) / n));
    return points;
}

// The nearest sampled point: a slow reference that shares no arithmetic
// with the closed-form distances.
double sampledDistance(vec2 p, const std::vector<vec2>& points)
{
    // An empty list returns this starting value. Otherwise, rounding aside, the result is never
    // below the true distance, because each sample lies on the curve; it is too large by at most
    // the gap to the nearest sample.
    double best = std::numeric_limits<double>::max();
    for (const vec2& q : points)
        best = std::min(best, graphicvector::length(q - p));
    return best;
}

} // namespace

// Each slot with a _data partner runs once per row of that table; the others run once.
class tst_SDF : public QObject
{
    Q_OBJECT

private slots:
    void transforms();
    void circle_data();
    void circle();
    void rectangle_data();
    void rectangle();
    void roundedRect_data();
    void roundedRect();
    void segment_data();
    void segment();
    void ellipse_data();
    void ellipse();
    void ellipseMatchesSampling();
    void bezier_data();
    void bezier();
    void bezierMatchesSampling();
    void converters();
};

void tst_SDF::transforms()
{
    // Translating subtracts the offset: it takes the point into the frame of a shape standing at
    // (1, 1), giving (3 - 1, 4 - 1).
    QCOMPARE(SDF::translate(vec2(3, 4), vec2(1, 1)), vec2(2, 3));

    // A quarter turn takes (1, 0) to (0, -1), the reverse of the usual rotation matrix. The cosine
    // of M_PI / 2 is not exactly zero in floating point, so x is checked with a tolerance.
    const vec2 turned = SDF::rotate(vec2(1, 0), M_PI / 2);
    QVERIFY(std::abs(turned.x) < 1e-12);
    QCOMPARE(turned.y, -1.0);
    const vec2 back = SDF::rotate(SDF::rotate(vec2(2, 5), 0.7), -0.7);
    QVERIFY(std::abs(back.x - 2) < 1e-12 && std::abs(back.y - 5) < 1e-12);

    // Scaling divides by the factor. A zero or negative factor returns the point unchanged, which
    // avoids dividing by zero or mirroring the shape.
    QCOMPARE(SDF::scale(vec2(4, -6), 2), vec2(2, -3));
    QCOMPARE(SDF::scale(vec2(4, -6), 0), vec2(4, -6));
    QCOMPARE(SDF::scale(vec2(4, -6), -2), vec2(4, -6));
}

void tst_SDF::circle_data()
{
    QTest::addColumn<vec2>("p");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("expected");

    // The distance is the point's length minus the radius: (3, 4) has length 5, so it lies on a
    // circle of radius 5.
    QTest::newRow("on") << vec2(3, 4) << 5.0 << 0.0;
    QTest::newRow("centre") << vec2(0, 0) << 5.0 << -5.0;
    QTest::newRow("just inside") << vec2(0, -4.999) << 5.0 << -0.001;
    QTest::newRow("just outside") << vec2(-5.001, 0) << 5.0 << 0.001;
    QTest::newRow("outside") << vec2(6, 8) << 5.0 << 5.0;
    // With no radius the circle is a single point, and the plain distance to it remains.
    QTest::newRow("zero radius") << vec2(3, 4) << 0.0 << 5.0;
}

void tst_SDF::circle()
{
    QFETCH(vec2, p);
    QFETCH(double, radius);
    QFETCH(double, expected);
    QVERIFY2(std::abs(SDF::circle(p, radius) - expected) < Tolerance, qPrintable(QString::number(SDF::circle(p, radius))));
}

void tst_SDF::rectangle_data()
{
    QTest::addColumn<vec2>("p");
    QTest::addColumn<vec2>("halfSize");
    QTest::addColumn<double>("expected");

    QTest::newRow("beside") << vec2(2, 0) << vec2(1, 1) << 1.0;
    QTest::newRow("centre") << vec2(0, 0) << vec2(1, 1) << -1.0;
    // Past a corner both axes count: the point is (1, 1) away from the corner, hence the root of
    // 2.
    QTest::newRow("off corner") << vec2(2, 2) << vec2(1, 1) << std::sqrt(2.0);
    QTest::newRow("on edge") << vec2(1, 0.5) << vec2(1, 1) << 0.0;
    QTest::newRow("on corner") << vec2(-1, -1) << vec2(1, 1) << 0.0;
    QTest::newRow("inside near edge") << vec2(0.5, 0) << vec2(1, 1) << -0.5;
    // Inside, the nearest side decides: the point is 0.75 from the side at y = 1 but 3 from those
    // at x = 3 and -3.
    QTest::newRow("inside wide") << vec2(0, 0.25) << vec2(3, 1) << -0.75;
    QTest::newRow("below") << vec2(0, -4) << vec2(3, 1) << 3.0;
}

void tst_SDF::rectangle()
{
    QFETCH(vec2, p);
    QFETCH(vec2, halfSize);
    QFETCH(double, expected);
    QVERIFY(std::abs(SDF::rectangle(p, halfSize) - expected) < Tolerance);
}

void tst_SDF::roundedRect_data()
{
    QTest::addColumn<vec2>("p");
    QTest::addColumn<vec2>("halfSize");
    QTest::addColumn<vec4>("radii");
    QTest::addColumn<double>("expected");

    const vec4 even(0.5, 0.5, 0.5, 0.5);
    QTest::newRow("centre") << vec2(0, 0) << vec2(2, 1) << even << -1.0;
    QTest::newRow("beside") << vec2(3, 0) << vec2(2, 1) << even << 1.0;
    // The corner's arc is centred at (2 - 0.5, 1 - 0.5) = (1.5, 0.5). The square corner is the
    // root of 0.5 away from there, and subtracting the radius leaves about 0.207.
    QTest::newRow("off rounded corner") << vec2(2, 1) << vec2(2, 1) << even << std::sqrt(0.5) - 0.5;
    // Offsets of sqrt(0.125) on both axes make a length of sqrt(0.25) = 0.5, exactly the radius.
    QTest::newRow("on rounded corner") << vec2(1.5 + std::sqrt(0.125), 0.5 + std::sqrt(0.125)) << vec2(2, 1)
                                       << even << 0.0;
    // Each quadrant takes its own radius: x right-below, y right-above,
    // z left-below, w left-above (y grows downwards).
    const vec4 one(1, 0, 0, 0);
    // With radius 1 the arc is centred at (1, 0), so the square corner (2, 1) lies sqrt(2) - 1
    // outside. The next row uses the same radii on a corner whose radius is 0, where the corner
    // itself is on the outline.
    QTest::newRow("quadrant x") << vec2(2, 1) << vec2(2, 1) << one << std::sqrt(2.0) - 1;
    QTest::newRow("quadrant y") << vec2(2, -1) << vec2(2, 1) << one << 0.0;
    QTest::newRow("quadrant z") << vec2(-2, 1) << vec2(2, 1) << vec4(0, 0, 1, 0) << std::sqrt(2.0) - 1;
    QTest::newRow("quadrant w") << vec2(-2, -1) << vec2(2, 1) << vec4(0, 0, 0, 1) << std::sqrt(2.0) - 1;
}

void tst_SDF::roundedRect()
{
    QFETCH(vec2, p);
    QFETCH(vec2, halfSize);
    QFETCH(vec4, radii);
    QFETCH(double, expected);
    QVERIFY(std::abs(SDF::roundedRect(p, halfSize, radii) - expected) < Tolerance);
}

void tst_SDF::segment_data()
{
    QTest::addColumn<vec2>("p");
    QTest::addColumn<vec2>("a");
    QTest::addColumn<vec2>("b");
    QTest::addColumn<double>("expected");

    QTest::newRow("on") << vec2(4, 0) << vec2(0, 0) << vec2(10, 0) << 0.0;
    QTest::newRow("above middle") << vec2(5, 3) << vec2(0, 0) << vec2(10, 0) << 3.0;
    QTest::newRow("beyond b") << vec2(15, 0) << vec2(0, 0) << vec2(10, 0) << 5.0;
    // The nearest point is clamped to the ends: the endless line is 4 away, but the end a is 3 and
    // 4 away along the axes, giving 5.
    QTest::newRow("before a") << vec2(-3, -4) << vec2(0, 0) << vec2(10, 0) << 5.0;
    QTest::newRow("diagonal") << vec2(0, 2) << vec2(0, 0) << vec2(2, 2) << std::sqrt(2.0);
    // A peer can send a line whose ends coincide: it is the point.
    QTest::newRow("zero length") << vec2(3, 4) << vec2(0, 0) << vec2(0, 0) << 5.0;
    // Projecting onto a segment divides by its squared length, which is 0 here; even a point lying
    // on it must give 0 and not NaN.
    QTest::newRow("zero length on") << vec2(7, 7) << vec2(7, 7) << vec2(7, 7) << 0.0;
}

void tst_SDF::segment()
{
    QFETCH(vec2, p);
    QFETCH(vec2, a);
    QFETCH(vec2, b);
    QFETCH(double, expected);
    const double d = SDF::segment(p, a, b);
    // A NaN would fail the next check as well; testing it first makes the cause plain in the
    // output.
    QVERIFY(!std::isnan(d));
    QVERIFY(std::abs(d - expected) < Tolerance);
}

void tst_SDF::ellipse_data()
{
    QTest::addColumn<vec2>("p");
    QTest::addColumn<vec2>("semiAxes");
    QTest::addColumn<double>("expected");

    const vec2 tall(2, 3);
    QTest::newRow("on top") << vec2(0, 3) << tall << 0.0;
    QTest::newRow("on side") << vec2(-2, 0) << tall << 0.0;
    // The nearest point is not the top, 2 units away. For (2 cos t, 3 sin t) the squared distance
    // is 5s² - 6s + 5 with s = sin t; it is smallest at s = 0.6, where it is 3.2.
    QTest::newRow("inside on major axis") << vec2(0, 1) << tall << -std::sqrt(3.2);
    QTest::newRow("inside on minor axis") << vec2(1, 0) << tall << -1.0;
    QTest::newRow("outside on minor axis") << vec2(4, 0) << tall << 2.0;
    QTest::newRow("outside on major axis") << vec2(0, -5) << tall << 2.0;
    QTest::newRow("just inside") << vec2(0, 2.999) << tall << -0.001;
    QTest::newRow("just outside") << vec2(0, 3.001) << tall << 0.001;
    QTest::newRow("wide inside") << vec2(0, 1) << vec2(3, 2) << -1.0;
    // The centre is inside by the minor semi-axis, so a large filled
    // ellipse is hit at its centre.
    QTest::newRow("centre") << vec2(0, 0) << tall << -2.0;
    QTest::newRow("centre wide") << vec2(0, 0) << vec2(50, 20) << -20.0;
    // Equal semi-axes: the circle's distance, not a failed division.
    QTest::newRow("circle on") << vec2(3, 4) << vec2(5, 5) << 0.0;
    QTest::newRow("circle centre") << vec2(0, 0) << vec2(5, 5) << -5.0;
    QTest::newRow("circle outside") << vec2(6, 8) << vec2(5, 5) << 5.0;
}

void tst_SDF::ellipse()
{
    QFETCH(vec2, p);
    QFETCH(vec2, semiAxes);
    QFETCH(double, expected);
    const double d = SDF::ellipse(p, semiAxes);
    QVERIFY2(std::abs(d - expected) < 1e-5, qPrintable(QString::number(d, 'g', 12)));
}

void tst_SDF::ellipseMatchesSampling()
{
    // The pairs cover tall, wide and strongly stretched ellipses. The last is almost a circle,
    // where terms built on the difference of the axes become small and rounding weighs more.
    const vec2 axesList[] = {vec2(2, 3), vec2(40, 10), vec2(10, 40.5), vec2(100, 99.5)};
    for (const vec2& ab : axesList) {
        const std::vector<vec2> onEllipse = sample([ab](double t) {
            return vec2(ab.x * std::cos(2 * M_PI * t), ab.y * std::sin(2 * M_PI * t));
        });
        for (int i = -6; i <= 6; ++i) {
            for (int j = -6; j <= 6; ++j) {
                // The grid reaches 1.5 semi-axes each way. The small offsets keep its points off
                // the axes and the centre, which the table rows already cover.
                const vec2 p(ab.x * i / 4.0 + 0.013, ab.y * j / 4.0 - 0.007);
                // Sampling yields an unsigned distance, so the sign comes from the ellipse
                // equation: a sum below 1 means inside.
                const bool inside = (p.x * p.x) / (ab.x * ab.x) + (p.y * p.y) / (ab.y * ab.y) < 1;
                const double expected = (inside ? -1 : 1) * sampledDistance(p, onEllipse);
                const double d = SDF::ellipse(p, ab);
                // Neighbouring samples are at most 2 * pi / 20000, about 0.0003, of the larger
                // semi-axis apart, so the bound leaves room for the sampling error and grows with
                // the ellipse.
                const double slack = 1e-3 * std::max(ab.x, ab.y);
                QVERIFY2(std::abs(d - expected) < slack,
                         qPrintable(QStringLiteral("axes (%1, %2) point (%3, %4): %5, sampled %6")
                                        .arg(ab.x).arg(ab.y).arg(p.x).arg(p.y).arg(d).arg(expected)));
            }
        }
    }
}

void tst_SDF::bezier_data()
{
    QTest::addColumn<vec2>("p");
    QTest::addColumn<vec2>("A");
    QTest::addColumn<vec2>("B");
    QTest::addColumn<vec2>("C");
    QTest::addColumn<double>("expected");

    // From (0, 0) over the apex (1, 1) to (2, 0).
    const vec2 a(0, 0), b(1, 2), c(2, 0);
    QTest::newRow("apex") << vec2(1, 1) << a << b << c << 0.0;
    QTest::newRow("above apex") << vec2(1, 3) << a << b << c << 2.0;
    QTest::newRow("below apex") << vec2(1, 0.8) << a << b << c << 0.2;
    QTest::newRow("on start") << vec2(0, 0) << a << b << c << 0.0;
    QTest::newRow("before start") << vec2(0, -1) << a << b << c << 1.0;
    // The curve stops at its ends, so this is the distance to (2, 0): 3 across and 4 down.
    QTest::newRow("past end") << vec2(5, -4) << a << b << c << 5.0;
    // A control point midway makes the straight segment.
    QTest::newRow("straight") << vec2(1, 1) << vec2(0, 0) << vec2(1, 0) << vec2(2, 0) << 1.0;
    // Here A - 2B + C is zero, so the curve's squared term vanishes and a solution that divides by
    // it would fail.
    QTest::newRow("straight past end") << vec2(5, 4) << vec2(0, 0) << vec2(1, 0) << vec2(2, 0) << 5.0;
}

void tst_SDF::bezier()
{
    QFETCH(vec2, p);
    QFETCH(vec2, A);
    QFETCH(vec2, B);
    QFETCH(vec2, C);
    QFETCH(double, expected);
    const double d = SDF::bezier(p, A, B, C);
    QVERIFY2(std::abs(d - expected) < 1e-5, qPrintable(QString::number(d, 'g', 12)));
}

void tst_SDF::bezierMatchesSampling()
{
    // The grid below runs from about (-20, -30) to (100, 80), around the curve on all sides, so
    // both the ends and the bend get to be the nearest part.
    const vec2 A(0, 0), B(30, 60), C(80, -10);
    const std::vector<vec2> onCurve =
        sample([&](double t) { return A * ((1 - t) * (1 - t)) + B * (2 * (1 - t) * t) + C * (t * t); });
    for (int i = -2; i <= 10; ++i) {
        for (int j = -3; j <= 8; ++j) {
            const vec2 p(i * 10.0 + 0.3, j * 10.0 - 0.2);
            const double expected = sampledDistance(p, onCurve);
            const double d = SDF::bezier(p, A, B, C);
            // The curve advances by at most about 172 / 20000 = 0.0086 between samples, so the
            // nearest sample is within half of that along the curve, inside the bound.
            QVERIFY2(std::abs(d - expected) < 1e-2,
                     qPrintable(QStringLiteral("(%1, %2): %3, sampled %4").arg(p.x).arg(p.y).arg(d).arg(expected)));
        }
    }
}

void tst_SDF::converters()
{
    QCOMPARE(SDF::qPointToVector(QPointF(1.5, -2)), vec2(1.5, -2));
    QCOMPARE(SDF::qSizeToVector(QSizeF(3, 4)), vec2(3, 4));
    // A rectangle becomes x, y, width and height, not two corners; its bottom right would be (4,
    // 6).
    QCOMPARE(SDF::qRectToVector(QRectF(1, 2, 3, 4)), vec4(1, 2, 3, 4));
}

// The tests do arithmetic only, so they run without an application object.
QTEST_APPLESS_MAIN(tst_SDF)
#include "tst_sdf.moc"
