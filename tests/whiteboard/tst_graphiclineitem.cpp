/*
 * Runs the line and the arrow item through the same pointer events, hit tests and messages, with
 * rows that name the kind to build. A drawn item takes a press, moves and a release in edit mode;
 * its path starts with the two ends, and an arrow appends its head after them. Boundary, hit path
 * and message derive from that path, so most tests set it by dragging and then compare what
 * follows from it. Tests of the head and of arrow painting use the arrow class directly.
 */
#include "fakescene.h"
#include "graphicarrowlineitem.h"
#include "graphiccontroller.h"
#include "graphiclineitem.h"
#include "itempointer.h"
#include "shapemessage.h"
#include "signalrecorder.h"

#include <QPainter>
#include <QtTest>

#include <google/protobuf/stubs/logging.h>

#include <memory>

using whiteboard::AbstractGraphicScene;
using whiteboard::AbstractGraphicShapeItem;
using whiteboard::GraphicArrowLineItem;
using whiteboard::GraphicLineItem;
using whiteboard::ShapeMessage;
using namespace itempointer;

namespace {

// Builds the item a data row asks for. Any kind other than "arrow" yields a line, so a misspelt
// row would silently test the wrong class.
std::unique_ptr<AbstractGraphicShapeItem> make(const QString& kind, AbstractGraphicScene* scene)
{
    if (kind == QLatin1String("arrow"))
        return std::make_unique<GraphicArrowLineItem>(scene);
    return std::make_unique<GraphicLineItem>(scene);
}

// Lists the raw path elements in order, so a closed outline repeats its first point at the end and
// a curve would contribute its control points too.
QList<QPointF> pointsOf(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(path.elementAt(i));
    return points;
}

QPainterPath segment(const QPointF& from, const QPointF& to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

bool near(const QPointF& a, const QPointF& b)
{
    return qAbs(a.x() - b.x()) < 1e-3 && qAbs(a.y() - b.y()) < 1e-3;
}

} // namespace

class tst_GraphicLineItem : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void drawing_data();
    void drawing();
    void eventPointIsRoundedAndMapped_data();
    void eventPointIsRoundedAndMapped();
    void releaseWithoutMoveLeavesNothing_data();
    void releaseWithoutMoveLeavesNothing();
    void pressOnCommittedAndHover_data();
    void pressOnCommittedAndHover();
    void contains_data();
    void contains();
    void hitBoundaryCoversBand_data();
    void hitBoundaryCoversBand();
    void arrowHead_data();
    void arrowHead();
    void capPathIsBuiltOnce();
    void arrowPaint();
    void copy_data();
    void copy();
    void writerPresence();
    void roundTrip_data();
    void roundTrip();
    void boxAlikeWhereverTheLineCameFrom_data();
    void boxAlikeWhereverTheLineCameFrom();
    void readerEdgeCases();
    void serializeToActionData();
    void malformed();
};

// Several other tests reuse these rows to run once for each kind. They fetch only the kind column,
// which therefore has to keep its name and type.
void tst_GraphicLineItem::defaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("type");
    QTest::newRow("line") << "line" << int(whiteboard::GraphicItem::Line);
    QTest::newRow("arrow") << "arrow" << int(whiteboard::GraphicItem::ArrowLine);
}

void tst_GraphicLineItem::defaults()
{
    QFETCH(QString, kind);
    QFETCH(int, type);
    FakeScene scene;
    auto item = make(kind, &scene);
    QCOMPARE(item->type(), type);
    QCOMPARE(item->pen(), QPen(QColor(Qt::red)));
    QCOMPARE(item->pen().width(), 1);
    QCOMPARE(item->brush(), QBrush());
    QCOMPARE(item->brushHovered(), QBrush(QColor(QStringLiteral("#80ffff00"))));
    QCOMPARE(item->penHovered(), QPen(QColor(QStringLiteral("#80ff0000"))));
    QCOMPARE(item->cursorShape(), Qt::PointingHandCursor);
    QVERIFY(item->controller());
    QCOMPARE(item->controller()->parent(), item.get());
    // The head's outline is empty until a cap is first made; size and style have their defaults
    // from construction.
    if (auto* arrow = qobject_cast<GraphicArrowLineItem*>(item.get())) {
        QCOMPARE(arrow->capSize(), 8);
        QCOMPARE(arrow->capStyle(), GraphicDefine::LineCapStyleArrow);
        QVERIFY(arrow->capPath().isEmpty());
    }
}

void tst_GraphicLineItem::drawing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<QRectF>("boundary");
    // The boundary widened by the full pen width on each side: with a pen of 2 the flat box of 100
    // by 0 becomes 104 by 4, starting at (-2, -2).
    QTest::addColumn<QRectF>("repaint");

    // The box of the two ends: a straight line's has no height (or width);
    // the repaint covers the pen.
    QTest::newRow("line horizontal") << "line" << QPointF(0, 0) << QPointF(100, 0) << 2 << QRectF(0, 0, 100, 0)
                                     << QRectF(-2, -2, 104, 4);
    QTest::newRow("line vertical") << "line" << QPointF(10, 10) << QPointF(10, 60) << 1 << QRectF(10, 10, 0, 50)
                                   << QRectF(9, 9, 2, 52);
    // Drawn towards the upper left, the box is still normalised: its corner is the end point and
    // its size 40 by 30.
    QTest::newRow("line backwards") << "line" << QPointF(50, 50) << QPointF(10, 20) << 1 << QRectF(10, 20, 40, 30)
                                    << QRectF(9, 19, 42, 32);
    // The head reaches 8 beyond the end and 4 to either side.
    QTest::newRow("arrow down") << "arrow" << QPointF(0, 0) << QPointF(0, 50) << 1 << QRectF(-4, 0, 8, 58)
                                << QRectF(-5, -1, 10, 60);
}

void tst_GraphicLineItem::drawing()
{
    QFETCH(QString, kind);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, penWidth);
    QFETCH(QRectF, boundary);
    QFETCH(QRectF, repaint);

    FakeScene scene;
    auto item = make(kind, &scene);
    item->setPen(QPen(Qt::black, penWidth));
    item->setIsEditMode(true);
    QVERIFY(press(*item, from));
    // The press only records the start. With no extent yet there is nothing to repaint, so the
    // count below comes from the two moves.
    QVERIFY(scene.repaints.isEmpty());
    // A step on the way gives the last repaint an earlier extent to cover; without that union,
    // remains of the previous position would stay on screen.
    QVERIFY(move(*item, (from + to) / 2));
    QVERIFY(move(*item, to));

    QCOMPARE(item->path().elementAt(0), from);
    QCOMPARE(item->path().elementAt(1), to);
    // Two elements for the shaft and, for an arrow, four for the head: tip, two base corners and
    // the tip again.
    QCOMPARE(item->path().elementCount(), kind == QLatin1String("arrow") ? 6 : 2);
    QCOMPARE(item->boundary(), boundary);
    QCOMPARE(scene.repaints.size(), 2);
    QCOMPARE(scene.repaints.last().first, AbstractGraphicScene::LayerEditing);
    // The new extent, united with the extent of the step before.
    QVERIFY(scene.repaints.last().second.contains(repaint));
    QVERIFY(scene.repaints.first().second.intersects(scene.repaints.last().second));
    // A line keeps its hit path up to date during the moves, while an arrow gets one on release.
    // After the release both must have the same kind of band.
    if (kind == QLatin1String("line"))
        QCOMPARE(item->hitPath(), ShapeMessage::hitBand(item->path()).simplified());
    else
        QVERIFY(item->hitPath().isEmpty());

    SignalRecorder recorder(item.get());
    QVERIFY(release(*item, to));
    QCOMPARE(recorder.names, QStringList{"isEditModeChanged"});
    QVERIFY(!item->isEditMode());
    QCOMPARE(item->hitPath(), ShapeMessage::hitBand(item->path()).simplified());
    // No longer drawn: moves leave the geometry.
    const QPainterPath drawn = item->path();
    // Refused because the release has ended edit mode; the far away point would show at once if it
    // still reached the path.
    QVERIFY(!move(*item, QPointF(300, 300)));
    QCOMPARE(item->path(), drawn);
}

void tst_GraphicLineItem::eventPointIsRoundedAndMapped_data()
{
    defaults_data();
}

void tst_GraphicLineItem::eventPointIsRoundedAndMapped()
{
    QFETCH(QString, kind);
    FakeScene scene;
    scene.setScale(2);
    scene.setOrigin(QPointF(100, 50));
    GraphicLineItem parent(&scene);
    // The corner of this box serves as the parent's position (5, 7); its size does not matter
    // here.
    parent.setBoundary(QRectF(5, 7, 1, 1));
    auto item = make(kind, &scene);
    item->setParentItem(&parent);
    item->setIsEditMode(true);
    // Traced: (20.4, 20.6) rounds to (20, 21), becomes (10, 10.5) at scale 2, (110, 60.5) with the
    // origin and (115, 67.5) with the parent. The move goes from (-3.5, 41.49) by (-4, 41), (-2,
    // 20.5) and (98, 70.5) to (103, 77.5).
    press(*item, QPointF(20.4, 20.6));
    move(*item, QPointF(-3.5, 41.49));
    // Rounded halves away from zero, halved by the zoom, shifted by the
    // pan and by the parent's position.
    QCOMPARE(item->path().elementAt(0), QPointF(115, 67.5));
    QCOMPARE(item->path().elementAt(1), QPointF(103, 77.5));
}

void tst_GraphicLineItem::releaseWithoutMoveLeavesNothing_data()
{
    defaults_data();
}

void tst_GraphicLineItem::releaseWithoutMoveLeavesNothing()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    item->setIsEditMode(true);
    // A plain click in edit mode: it must end editing like a full drag, yet leave no path that
    // could be painted, hit or sent.
    QVERIFY(press(*item, QPointF(10, 10)));
    QVERIFY(release(*item, QPointF(10, 10)));
    QVERIFY(!item->isEditMode());
    QVERIFY(item->path().isEmpty());
    QVERIFY(item->hitPath().isEmpty());
    // The board drops an item whose rounded boundary is 0 by 0.
    QCOMPARE(item->boundary().toRect().size(), QSize(0, 0));
    QVERIFY(scene.repaints.isEmpty());
}

void tst_GraphicLineItem::pressOnCommittedAndHover_data()
{
    defaults_data();
}

void tst_GraphicLineItem::pressOnCommittedAndHover()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    drag(*item, QPointF(10, 10), QPointF(90, 10));

    // The committed line lies at y 10 with a pen of 1, so its band reaches 3.5 to either side. A
    // press at y 40 misses it, one at y 12 hits it and takes the focus.
    QVERIFY(!press(*item, QPointF(50, 40)));
    QVERIFY(!item->activeFocus());
    QVERIFY(press(*item, QPointF(50, 12)));
    QVERIFY(item->activeFocus());
    // Pressed but not drawn: a move is not taken and changes nothing.
    QVERIFY(!move(*item, QPointF(50, 30)));
    QCOMPARE(item->path().elementAt(1), QPointF(90, 10));
    // The release is taken because the press was, even though the pointer has left the band. It
    // also ends the press, so a second release finds nothing to finish.
    QVERIFY(release(*item, QPointF(50, 30)));
    QVERIFY(!release(*item, QPointF(50, 30)));

    // Right on the line, but hovering is off by default; the same move counts once it is enabled.
    QVERIFY(!move(*item, QPointF(50, 12)));
    QVERIFY(!item->hovered());
    item->setHoverEnabled(true);
    QVERIFY(!move(*item, QPointF(50, 40)));
    QVERIFY(move(*item, QPointF(50, 12)));
    QVERIFY(item->hovered());
}

void tst_GraphicLineItem::contains_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("hit");

    // The line runs from (0, 0) to (100, 0); the arrow's head lies beyond.
    for (const char* kind : {"line", "arrow"}) {
        const QString k = QString::fromLatin1(kind);
        // The band is (pen + 6) / 2 either side: 3.5 for a pen of 1.
        QTest::addRow("%s band edge", kind) << k << 1 << QPointF(50, 3.5) << int(Qt::IntersectsItemShape) << true;
        QTest::addRow("%s just outside", kind) << k << 1 << QPointF(50, -3.9) << int(Qt::ContainsItemShape) << false;
        // A pen of 4 gives (4 + 6) / 2 = 5, so this point lies exactly on the edge and still
        // counts as a hit.
        QTest::addRow("%s wide pen", kind) << k << 4 << QPointF(50, -5) << int(Qt::IntersectsItemShape) << true;
        // The band goes on around the start by the same 3.5, so 3 units before the first point is
        // a hit; a band cut off flat at the end would miss it.
        QTest::addRow("%s round end", kind) << k << 1 << QPointF(-3, 0) << int(Qt::IntersectsItemShape) << true;
    }
    // The bounding-rectangle modes test the geometry's bounds.
    QTest::newRow("line bounds") << "line" << 1 << QPointF(50, 0) << int(Qt::IntersectsItemBoundingRect) << false;
    // The head stretches the bounds to about x 108 and 4 to each side, which takes in this point.
    // The line in the row above fails even for a point on it, because its box has no height. By
    // shape, the arrow's hits stop at x 103.5.
    QTest::newRow("arrow bounds") << "arrow" << 1 << QPointF(104, 0.5) << int(Qt::ContainsItemBoundingRect)
                                  << true;
    // The head adds nothing beyond the band around the line.
    QTest::newRow("arrow head tip") << "arrow" << 1 << QPointF(107, 0) << int(Qt::IntersectsItemShape) << false;
}

void tst_GraphicLineItem::contains()
{
    QFETCH(QString, kind);
    QFETCH(int, penWidth);
    QFETCH(QPointF, point);
    QFETCH(int, mode);
    QFETCH(bool, hit);

    FakeScene scene;
    auto item = make(kind, &scene);
    item->setPen(QPen(Qt::black, penWidth));
    drag(*item, QPointF(0, 0), QPointF(100, 0));
    QCOMPARE(item->contains(point, Qt::ItemSelectionMode(mode)), hit);
}

void tst_GraphicLineItem::hitBoundaryCoversBand_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("penWidth");
    QTest::newRow("line flat") << "line" << QPointF(100, 0) << 1;
    QTest::newRow("line steep thick") << "line" << QPointF(20, 90) << 12;
    QTest::newRow("arrow flat") << "arrow" << QPointF(100, 0) << 1;
    QTest::newRow("arrow up thick") << "arrow" << QPointF(0, -80) << 9;
}

void tst_GraphicLineItem::hitBoundaryCoversBand()
{
    QFETCH(QString, kind);
    QFETCH(QPointF, to);
    QFETCH(int, penWidth);
    FakeScene scene;
    auto item = make(kind, &scene);
    item->setPen(QPen(Qt::black, penWidth));
    drag(*item, QPointF(0, 0), to);
    // The casts hold because make chose the class from the same kind.
    const QRectF hitBounds = kind == QLatin1String("arrow")
        ? static_cast<GraphicArrowLineItem*>(item.get())->hitBoundary()
        : static_cast<GraphicLineItem*>(item.get())->hitBoundary();
    // A flat line's box has no height, which QRectF::contains refuses.
    QCOMPARE(hitBounds.united(item->boundary()), hitBounds);

    // Every point that hits lies within the hit boundary, also those the
    // boundary alone misses.
    int outsideBoundary = 0;
    // A margin of 20 is wider than any band in the table: the pen of 12 reaches (12 + 6) / 2 = 9.
    // The step of 0.5 is exact in binary, so the loops do not drift.
    const QRectF area = item->boundary().adjusted(-20, -20, 20, 20);
    for (double y = area.top(); y <= area.bottom(); y += 0.5) {
        for (double x = area.left(); x <= area.right(); x += 0.5) {
            if (!item->contains(QPointF(x, y), Qt::IntersectsItemShape))
                continue;
            QVERIFY2(hitBounds.contains(QPointF(x, y)), qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
            if (!item->boundary().contains(QPointF(x, y)))
                ++outsideBoundary;
        }
    }
    // Keeps the scan from passing for nothing: some hits must lie outside the plain boundary, or
    // the separate hit boundary would not have been put to the test.
    QVERIFY(outsideBoundary > 0);
}

void tst_GraphicLineItem::arrowHead_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QPointF>("tip");
    QTest::addColumn<QPointF>("baseLeft");
    QTest::addColumn<QPointF>("baseRight");

    // Exactly horizontal counts as rising by 1: the head tilts a little.
    QTest::newRow("horizontal") << QPointF(0, 0) << QPointF(100, 0) << QPointF(107.9996, 0.07999)
                                << QPointF(100.04, -3.9996) << QPointF(99.96, 3.9996);
    QTest::newRow("down") << QPointF(0, 0) << QPointF(0, 50) << QPointF(0, 58) << QPointF(-4, 50) << QPointF(4, 50);
    // The direction is (30, 40) / 50 = (0.6, 0.8). Eight along it from the end gives the tip
    // (34.8, 46.4), and four across it gives the base corners (33.2, 37.6) and (26.8, 42.4).
    QTest::newRow("diagonal") << QPointF(0, 0) << QPointF(30, 40) << QPointF(34.8, 46.4) << QPointF(33.2, 37.6)
                              << QPointF(26.8, 42.4);
}

void tst_GraphicLineItem::arrowHead()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QPointF, tip);
    QFETCH(QPointF, baseLeft);
    QFETCH(QPointF, baseRight);

    GraphicArrowLineItem arrow;
    const QPainterPath head = arrow.makeLineCap(start, end, GraphicDefine::LineCapStyleArrow);
    const QList<QPointF> points = pointsOf(head);
    // A closed triangle has four elements, because closing it returns to the tip.
    QCOMPARE(points.size(), 4);
    QVERIFY2(near(points.at(0), tip), qPrintable(QStringLiteral("%1 %2").arg(points.at(0).x()).arg(points.at(0).y())));
    QVERIFY(near(points.at(3), tip));
    // The base's two corners, either way round.
    QVERIFY((near(points.at(1), baseLeft) && near(points.at(2), baseRight))
            || (near(points.at(1), baseRight) && near(points.at(2), baseLeft)));
}

void tst_GraphicLineItem::capPathIsBuiltOnce()
{
    GraphicArrowLineItem arrow;
    // The first call builds the head's outline and stores it; later calls on the same item only
    // turn and place the stored one.
    arrow.makeLineCap(QPointF(0, 0), QPointF(0, 50), GraphicDefine::LineCapStyleArrow);
    const QPainterPath first = arrow.capPath();

    // A larger size keeps the head's size but places it further out.
    arrow.setCapSize(16);
    const QList<QPointF> moved = pointsOf(arrow.makeLineCap(QPointF(0, 0), QPointF(0, 50),
                                                            GraphicDefine::LineCapStyleArrow));
    QCOMPARE(arrow.capPath(), first);
    // The cap size now sets the distance alone: the tip is at 50 + 16 = 66, while the base lies 8
    // behind it at y 58 and is still 4 to each side.
    QVERIFY(near(moved.at(0), QPointF(0, 66)));
    QVERIFY(near(moved.at(1), QPointF(-4, 58)));

    // The circle form of a fresh item is centred capSize beyond the end,
    // and not turned.
    GraphicArrowLineItem round;
    const QRectF circle =
        round.makeLineCap(QPointF(0, 0), QPointF(30, 40), GraphicDefine::LineCapStyleCircle).boundingRect();
    // With the default size of 8 and the direction (0.6, 0.8) the centre is (30 + 4.8, 40 + 6.4),
    // the place where an arrow's tip would be.
    QVERIFY(near(circle.center(), QPointF(34.8, 46.4)));
    QCOMPARE(circle.size(), QSizeF(8, 8));

    // Start and end at one point: no division by zero.
    GraphicArrowLineItem dot;
    // The direction has length zero here. A division by it would put NaN or infinity into the path
    // and from there into boundary and repaints.
    const QPainterPath still = dot.makeLineCap(QPointF(5, 5), QPointF(5, 5), GraphicDefine::LineCapStyleArrow);
    for (const QPointF& point : pointsOf(still))
        QVERIFY(qIsFinite(point.x()) && qIsFinite(point.y()));
}

void tst_GraphicLineItem::arrowPaint()
{
    FakeScene scene;
    GraphicArrowLineItem arrow(&scene);
    arrow.setPen(QPen(Qt::blue, 1));
    drag(arrow, QPointF(10, 10), QPointF(10, 60));

    QImage image(80, 80, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter has a block of its own so that it is done with the image before pixels are
        // read or the image is filled again.
        QPainter painter(&image);
        arrow.paint(&painter, QRectF());
    }
    // The head, between its base at y 60 and its tip at y 68, is filled
    // in the stroke colour; beside the head nothing is drawn.
    QCOMPARE(image.pixelColor(10, 63), QColor(Qt::blue));
    // One unit off the axis near the base, where a bare shaft of width 1 would not reach: this
    // shows that the head is filled.
    QCOMPARE(image.pixelColor(11, 61), QColor(Qt::blue));
    // A line of width 1 centred on x 10 straddles pixel columns 9 and 10, so either may carry the
    // colour.
    QVERIFY(image.pixelColor(10, 30) == QColor(Qt::blue) || image.pixelColor(9, 30) == QColor(Qt::blue));
    QCOMPARE(qAlpha(image.pixel(20, 63)), 0);
    // Beyond the tip at y 68, where the head must have ended.
    QCOMPARE(qAlpha(image.pixel(10, 72)), 0);

    // Selected and half transparent: darker, at half alpha.
    arrow.setSelected(true);
    arrow.setOpacity(0.5);
    // Cleared between paintings, as the opaque blue from before would show through the half
    // transparent arrow.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        arrow.paint(&painter, QRectF());
    }
    const QColor shown = image.pixelColor(10, 63);
    QCOMPARE(shown.alpha(), 128);
    // Darkening by 110 divides the brightness by 1.1, which turns 255 into about 232. The
    // tolerance of 2 allows for rounding of a half transparent colour.
    QVERIFY(qAbs(shown.blue() - QColor(Qt::blue).darker(110).blue()) <= 2);
    // The darker shade is for display only. Were it written back to the pen, each painting would
    // darken the arrow further and the wrong colour would be sent.
    QCOMPARE(arrow.pen().color(), QColor(Qt::blue));

    // Below the opacity threshold nothing is drawn.
    arrow.setOpacity(0.0009);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        arrow.paint(&painter, QRectF());
    }
    QCOMPARE(qAlpha(image.pixel(10, 63)), 0);
}

void tst_GraphicLineItem::copy_data()
{
    defaults_data();
}

void tst_GraphicLineItem::copy()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    item->setPen(QPen(Qt::green, 3));
    item->setUserId(12);
    item->setOpacity(0.4);
    drag(*item, QPointF(5, 6), QPointF(70, 80));
    if (auto* arrow = qobject_cast<GraphicArrowLineItem*>(item.get())) {
        // Values other than the defaults of 8 and arrow, so a copy that merely kept what its
        // constructor set would fail below.
        arrow->setCapSize(11);
        arrow->setCapStyle(GraphicDefine::LineCapStyleCircle);
    }

    std::unique_ptr<whiteboard::GraphicItem> copied(item->copy());
    // Compares the exact class, not just a common base, which is also what makes the cast below
    // valid.
    QCOMPARE(copied->metaObject(), item->metaObject());
    auto* copy = static_cast<AbstractGraphicShapeItem*>(copied.get());
    QVERIFY(copy->gid() != item->gid());
    QCOMPARE(copy->userId(), qint64(0));
    QCOMPARE(copy->scene(), &scene);
    QCOMPARE(copy->pen(), item->pen());
    QCOMPARE(copy->opacity(), item->opacity());
    QCOMPARE(copy->path(), item->path());
    QCOMPARE(copy->hitPath(), item->hitPath());
    QCOMPARE(copy->boundary(), item->boundary());
    // A QObject parent deletes its children, so a controller shared with the original would vanish
    // with it. The copy needs one of its own, parented to itself.
    QVERIFY(copy->controller() && copy->controller() != item->controller());
    QCOMPARE(copy->controller()->parent(), copy);
    if (auto* line = qobject_cast<GraphicLineItem*>(item.get())) {
        auto* lineCopy = qobject_cast<GraphicLineItem*>(copy);
        QCOMPARE(lineCopy->startPoint(), line->startPoint());
        QCOMPARE(lineCopy->lastPoint(), line->lastPoint());
        QCOMPARE(lineCopy->stroker().width(), 6.0);
    } else {
        auto* arrow = qobject_cast<GraphicArrowLineItem*>(item.get());
        auto* arrowCopy = qobject_cast<GraphicArrowLineItem*>(copy);
        QCOMPARE(arrowCopy->startPoint(), arrow->startPoint());
        QCOMPARE(arrowCopy->capPath(), arrow->capPath());
        QCOMPARE(arrowCopy->capSize(), 11);
        QCOMPARE(arrowCopy->capStyle(), GraphicDefine::LineCapStyleCircle);
    }
}

void tst_GraphicLineItem::writerPresence()
{
    // With an empty path there are no ends to write, but base, stroke and opacity are sent all the
    // same.
    GraphicLineItem line;
    std::unique_ptr<parlo::whiteboard::Line> empty(line.pbData());
    QVERIFY(empty->has_base());
    QCOMPARE(empty->base().type(), int(whiteboard::GraphicItem::Line));
    QVERIFY(!empty->has_start() && !empty->has_end());
    QVERIFY(empty->has_stroke());
    QVERIFY(!empty->has_fill());
    QVERIFY(empty->has_opacity());

    // Three elements: neither end is written.
    QPainterPath three = segment(QPointF(1, 1), QPointF(2, 2));
    three.lineTo(3, 3);
    line.setPath(three);
    line.setBrush(QBrush(Qt::red));
    std::unique_ptr<parlo::whiteboard::Line> odd(line.pbData());
    QVERIFY(!odd->has_start() && !odd->has_end());
    // The brush is set, yet a line's message carries no fill; a reader can rely on has_fill
    // staying false.
    QVERIFY(!odd->has_fill());

    // The arrow writes its ends from its first two elements, and a fill.
    GraphicArrowLineItem arrow;
    // A pen of this kind means no outline, and the message says so by leaving the stroke out.
    arrow.setPen(AbstractGraphicShapeItem::noPen());
    arrow.setBrush(QBrush(Qt::red));
    arrow.setPath(three);
    std::unique_ptr<parlo::whiteboard::Arrow> message(arrow.pbData());
    QVERIFY(message->has_start() && message->has_end());
    // The end is the second element and not the last one, (3, 3): in a drawn arrow the elements
    // after the first two belong to the head.
    QCOMPARE(ShapeMessage::toPointF(message->end()), QPointF(2, 2));
    QVERIFY(!message->has_stroke());
    QVERIFY(message->has_fill());
    QCOMPARE(message->base().type(), int(whiteboard::GraphicItem::ArrowLine));
    QCOMPARE(arrow.serialize(), ShapeMessage::toBytes(*message));
}

void tst_GraphicLineItem::roundTrip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<QBrush>("brush");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QPen>("expectedPen");
    QTest::addColumn<QBrush>("expectedBrush");

    // Cap and join are spelled out because pens compare by them too, and the received pen must
    // have them round.
    const QPen pen(QBrush(QColor(QStringLiteral("#336699"))), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const char* kind : {"line", "arrow"}) {
        const QString k = QString::fromLatin1(kind);
        QTest::addRow("%s stroke", kind) << k << pen << QBrush() << 0.5 << pen << QBrush();
        // Zero is a valid opacity and must arrive as zero, not be mistaken for a field that was
        // left out.
        QTest::addRow("%s opacity zero", kind) << k << pen << QBrush() << 0.0 << pen << QBrush();
    }
    // Only the arrow sends a fill, and a fill wins over the outline.
    QTest::newRow("line fill not sent") << "line" << pen << QBrush(Qt::blue) << 1.0 << pen << QBrush();
    QTest::newRow("arrow fill") << "arrow" << pen << QBrush(Qt::blue) << 1.0 << AbstractGraphicShapeItem::noPen()
                                << QBrush(Qt::blue);
}

void tst_GraphicLineItem::roundTrip()
{
    QFETCH(QString, kind);
    QFETCH(QPen, pen);
    QFETCH(QBrush, brush);
    QFETCH(double, opacity);
    QFETCH(QPen, expectedPen);
    QFETCH(QBrush, expectedBrush);

    FakeScene scene;
    auto source = make(kind, &scene);
    source->setPen(pen);
    drag(*source, QPointF(12.5, 40), QPointF(300.25, -7.75));
    source->setBrush(brush);
    source->setOpacity(opacity);
    source->setUserId(77);
    // Too large for 32 bits, so a narrowed timestamp anywhere on the way would be noticed.
    source->setTimestamp(5'000'000'000'123);

    auto received = make(kind, &scene);
    received->deserialize(source->serialize());
    QCOMPARE(received->gid(), source->gid());
    QCOMPARE(received->userId(), source->userId());
    QCOMPARE(received->timestamp(), source->timestamp());
    // The opacity passes through single precision in the message, so the expected value takes the
    // same detour.
    QCOMPARE(received->opacity(), double(float(opacity)));
    QCOMPARE(received->pen(), expectedPen);
    QCOMPARE(received->brush(), expectedBrush);
    QCOMPARE(pointsOf(received->path()), pointsOf(source->path()));
    QCOMPARE(received->boundary(), source->boundary());
    QCOMPARE(received->hitPath(), source->hitPath());
}

void tst_GraphicLineItem::boxAlikeWhereverTheLineCameFrom_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("penWidth");
    // The palette's widths, and a peer's wider one.
    for (int width : {1, 3, 6, 10}) {
        // Both ends share y 40 with the start of the drag, so the box has no height whatever the
        // pen. A box that took in the pen on one path and not on the other would differ here.
        QTest::addRow("line horizontal, pen %d", width) << "line" << QPointF(220, 40) << width;
        QTest::addRow("line vertical, pen %d", width) << "line" << QPointF(20, 140) << width;
    }
    QTest::newRow("line diagonal, pen 6") << "line" << QPointF(220, 140) << 6;
    QTest::newRow("arrow horizontal, pen 6") << "arrow" << QPointF(220, 40) << 6;
}

// A line's box is the same on the board that drew it, on the board that
// received it, and after a move there and back: the index, the rubber band
// and the repaints all start from it.
void tst_GraphicLineItem::boxAlikeWhereverTheLineCameFrom()
{
    QFETCH(QString, kind);
    QFETCH(QPointF, to);
    QFETCH(int, penWidth);

    FakeScene scene;
    auto drawn = make(kind, &scene);
    drawn->setPen(QPen(Qt::black, penWidth));
    drag(*drawn, QPointF(20, 40), to);

    auto received = make(kind, &scene);
    received->deserialize(drawn->serialize());
    QCOMPARE(received->boundary(), drawn->boundary());
    QCOMPARE(received->hitBoundary(), drawn->hitBoundary());

    auto moved = make(kind, &scene);
    moved->deserialize(drawn->serialize());
    // Offsets count from where the item stood at first, not from the previous step: (0, 0) after
    // (35, 25) brings the line home. If they added up, it would stay displaced.
    moved->controller()->move(QPointF(35, 25));
    moved->controller()->move(QPointF(0, 0));
    QCOMPARE(moved->boundary(), drawn->boundary());
    QCOMPARE(moved->hitBoundary(), drawn->hitBoundary());
}

void tst_GraphicLineItem::readerEdgeCases()
{
    // Only the end: a line from the origin.
    parlo::whiteboard::Line onlyEnd;
    onlyEnd.set_allocated_end(ShapeMessage::point(QPointF(30, 40)));
    GraphicLineItem line;
    // Noted before reading, to compare with afterwards: a message without a base must not clear
    // it.
    const QString gid = line.gid();
    line.deserialize(ShapeMessage::toBytes(onlyEnd));
    // A start that is missing reads as (0, 0); one end is enough to replace the path.
    QCOMPARE(pointsOf(line.path()), (QList<QPointF>{{0, 0}, {30, 40}}));
    QCOMPARE(line.boundary(), QRectF(0, 0, 30, 40));
    // No base: no owner, and the line keeps its gid.
    QCOMPARE(line.gid(), gid);
    QCOMPARE(line.userId(), qint64(0));

    // No ends: the geometry stays.
    parlo::whiteboard::Line noEnds;
    noEnds.set_opacity(0.25f);
    // The opacity is applied on its own, so a message can change the look without repeating the
    // geometry.
    line.deserialize(ShapeMessage::toBytes(noEnds));
    QCOMPARE(pointsOf(line.path()), (QList<QPointF>{{0, 0}, {30, 40}}));
    QCOMPARE(line.opacity(), 0.25);

    // A peer's moved arrow is hit at its new place only.
    FakeScene scene;
    GraphicArrowLineItem arrow(&scene);
    // Drawn first so that the arrow has a hit path at the old place, which would go on taking hits
    // if reading did not rebuild it.
    drag(arrow, QPointF(0, 0), QPointF(100, 0));
    parlo::whiteboard::Arrow moved;
    moved.set_allocated_start(ShapeMessage::point(QPointF(0, 200)));
    moved.set_allocated_end(ShapeMessage::point(QPointF(100, 200)));
    arrow.deserialize(ShapeMessage::toBytes(moved));
    // The message holds the two ends alone; the four elements of the head are made anew on this
    // side.
    QCOMPARE(arrow.path().elementCount(), 6);
    QCOMPARE(arrow.hitPath(), ShapeMessage::hitBand(arrow.path()).simplified());
    // The two areas reach 10 above and below the old line at y 0 and the new one at y 200, too far
    // apart for one band to touch both.
    QVERIFY(!arrow.contains(QRectF(-10, -10, 120, 20), Qt::IntersectsItemShape));
    QVERIFY(arrow.contains(QRectF(-10, 190, 120, 20), Qt::IntersectsItemShape));
}

void tst_GraphicLineItem::serializeToActionData()
{
    GraphicLineItem line;
    line.setPath(segment(QPointF(1, 2), QPointF(3, 4)));
    GraphicArrowLineItem arrow;
    arrow.setPath(segment(QPointF(1, 2), QPointF(3, 4)));

    parlo::whiteboard::GraphicAction action;
    // Another list is already set. The lists form a oneof, so writing the line must discard this
    // one and make the line list current.
    action.mutable_rect_list()->add_rects();
    line.serializeToActionData(&action);
    QCOMPARE(action.action_data_case(), parlo::whiteboard::GraphicAction::kLineList);
    QCOMPARE(action.line_list().lines_size(), 1);
    QCOMPARE(ShapeMessage::toBytes(action.line_list().lines(0)), line.serialize());

    arrow.serializeToActionData(&action);
    QCOMPARE(action.action_data_case(), parlo::whiteboard::GraphicAction::kArrowList);
    QCOMPARE(action.arrow_list().arrows_size(), 1);
    QCOMPARE(ShapeMessage::toBytes(action.arrow_list().arrows(0)), arrow.serialize());
    // A second call with the same kind appends to the list instead of starting it over, which lets
    // one action carry several items.
    arrow.serializeToActionData(&action);
    QCOMPARE(action.arrow_list().arrows_size(), 2);
    // Without an action the call has to return quietly; the check is that the test gets past it.
    line.serializeToActionData(nullptr);
}

void tst_GraphicLineItem::malformed()
{
    GraphicLineItem line;
    line.setPath(segment(QPointF(1, 1), QPointF(2, 2)));
    GraphicArrowLineItem arrow;
    arrow.setPath(segment(QPointF(1, 1), QPointF(2, 2)));
    // Attached after the paths are set, so any name recorded comes from the malformed input.
    SignalRecorder lineSignals(&line);
    SignalRecorder arrowSignals(&arrow);
    const google::protobuf::LogSilencer quiet;
    // A message that fails to parse must be dropped as a whole, before any setter runs. Reading it
    // in part would emit signals and could leave the item half changed.
    for (const QByteArray& bytes : {QByteArray("\x0a\x05\x0a", 3), QByteArray("\x12\xff", 2)}) {
        line.deserialize(bytes);
        arrow.deserialize(bytes);
    }
    QVERIFY(lineSignals.names.isEmpty());
    QVERIFY(arrowSignals.names.isEmpty());
    QCOMPARE(pointsOf(line.path()), (QList<QPointF>{{1, 1}, {2, 2}}));

    // Coordinates that are no number are left out of the geometry.
    parlo::whiteboard::Line broken;
    broken.set_allocated_start(ShapeMessage::point(QPointF(qQNaN(), 1)));
    broken.set_allocated_end(ShapeMessage::point(QPointF(5, qInf())));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // A failing check returns from the function at once, so the handler is restored by a guard and
    // not by a last line that might be skipped.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(nullptr); });
    line.deserialize(ShapeMessage::toBytes(broken));
    for (const QPointF& point : pointsOf(line.path()))
        QVERIFY(qIsFinite(point.x()) && qIsFinite(point.y()));
    // With no finite end left there is nothing to hit, and the item must not fall back to a spot
    // at the origin.
    QVERIFY(!line.contains(QPointF(0, 0), Qt::IntersectsItemShape));
}

QTEST_MAIN(tst_GraphicLineItem)
#include "tst_graphiclineitem.moc"
