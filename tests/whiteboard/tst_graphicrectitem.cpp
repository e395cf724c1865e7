/*
 * Runs rectangle and ellipse items through the same checks by passing a kind string from the data
 * rows to a small factory, so one test body covers both shapes. Pointer helpers press, move,
 * release and drag on an item, and the test then compares its path, boundary and hit path with
 * shapes built independently here. Items that need a scene get a fake one that records repaint
 * requests. Later tests cover painting into an image, copying, and the protobuf messages the items
 * write and read, including partial and broken ones.
 */
#include "fakescene.h"
#include "graphiccontroller.h"
#include "graphicellipseitem.h"
#include "graphicrectitem.h"
#include "itempointer.h"
#include "shapemessage.h"
#include "signalrecorder.h"

#include <QPainter>
#include <QtTest>

#include <google/protobuf/stubs/logging.h>

#include <memory>

using whiteboard::AbstractGraphicScene;
using whiteboard::AbstractGraphicShapeItem;
using whiteboard::GraphicEllipseItem;
using whiteboard::GraphicRectItem;
using whiteboard::ShapeMessage;
using namespace itempointer;

namespace {

// Any kind other than "ellipse" gives a rectangle, so a misspelt row name would quietly test the
// wrong shape. Callers declare the scene before the item, so the item is destroyed first and its
// scene pointer stays valid for its whole life.
std::unique_ptr<AbstractGraphicShapeItem> make(const QString& kind, AbstractGraphicScene* scene = nullptr)
{
    if (kind == QLatin1String("ellipse"))
        return std::make_unique<GraphicEllipseItem>(scene);
    return std::make_unique<GraphicRectItem>(scene);
}

// QPainterPath equality compares elements in order, so the expected path has to come from the same
// kind of addEllipse or addRect call, not merely cover the same area.
QPainterPath outline(const QString& kind, const QRectF& box)
{
    QPainterPath path;
    if (kind == QLatin1String("ellipse"))
        path.addEllipse(box);
    else
        path.addRect(box);
    return path;
}

// The stroke lies half of HitBorderWidth on either side of the path and ignores the item's pen
// width. Simplifying merges overlapping parts, which matters when two outlines are stroked
// together.
QPainterPath band(const QPainterPath& path)
{
    QPainterPathStroker stroker;
    stroker.setWidth(whiteboard::HitBorderWidth);
    return stroker.createStroke(path).simplified();
}

// The two concrete types are asked for hitBoundary separately. The fallback cast is unchecked, so
// the item must be a rectangle whenever it is not an ellipse; another kind needs its own branch
// here.
QRectF hitBoundaryOf(AbstractGraphicShapeItem& item)
{
    if (auto* ellipse = qobject_cast<GraphicEllipseItem*>(&item))
        return ellipse->hitBoundary();
    return static_cast<GraphicRectItem&>(item).hitBoundary();
}

// Paints with no offset or scale, so item coordinates are pixel coordinates and a test can probe a
// point directly. Shapes must fit into 100 by 100.
QImage render(AbstractGraphicShapeItem& item)
{
    QImage image(100, 100, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing it makes alpha 0 mean that nothing was painted
    // there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter, QRectF());
    return image;
}

} // namespace

// QtTest runs a slot once for each row of the slot with the same name plus _data. Items and scenes
// are locals of the test bodies, so no state passes from row to row.
class tst_GraphicRectItem : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void drawing_data();
    void drawing();
    void repaintFollowsFill_data();
    void repaintFollowsFill();
    void moveWithoutEditModeReshapes_data();
    void moveWithoutEditModeReshapes();
    void releaseWithEmptyGeometry_data();
    void releaseWithEmptyGeometry();
    void pressOnCommitted_data();
    void pressOnCommitted();
    void contains_data();
    void contains();
    void circleOrEllipseDistance();
    void hitBoundaryCoversBand_data();
    void hitBoundaryCoversBand();
    void paintFilledAndSelected();
    void copy_data();
    void copy();
    void roundTrip_data();
    void roundTrip();
    void readerWithoutBox();
    void serializeToActionData();
    void malformed();
};

// Several other data slots call this one for its two rows. Their tests fetch the kind and leave
// the type column unused, so a column added here reaches them too.
void tst_GraphicRectItem::defaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("type");
    QTest::newRow("rectangle") << "rectangle" << int(whiteboard::GraphicItem::Rectangle);
    QTest::newRow("ellipse") << "ellipse" << int(whiteboard::GraphicItem::Ellipse);
}

void tst_GraphicRectItem::defaults()
{
    QFETCH(QString, kind);
    QFETCH(int, type);
    FakeScene scene;
    auto item = make(kind, &scene);
    QCOMPARE(item->type(), type);
    QCOMPARE(item->pen(), QPen(QColor(Qt::red)));
    // A default QBrush paints nothing, so a new item is an outline until a brush is set. The hit
    // tests further down depend on that.
    QCOMPARE(item->brush(), QBrush());
    // Qt reads eight hex digits as alpha first: 80 is an alpha of 128, about half transparent,
    // followed by yellow.
    QCOMPARE(item->brushHovered(), QBrush(QColor(QStringLiteral("#80ffff00"))));
    QCOMPARE(item->penHovered(), QPen(QColor(QStringLiteral("#80ff0000"))));
    QCOMPARE(item->cursorShape(), Qt::PointingHandCursor);
    QVERIFY(item->controller());
    // As a QObject child the controller is deleted together with its item.
    QCOMPARE(item->controller()->parent(), item.get());
}

void tst_GraphicRectItem::drawing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    // The modifiers travel as a plain int and are turned back into Qt::KeyboardModifiers in the
    // test.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QRectF>("box");

    // Dragging up and to the left must still give a box of positive size: from (50, 50) to (10,
    // 20) the corner is (10, 20) and the size 40 by 30.
    QTest::newRow("rectangle backwards") << "rectangle" << QPointF(50, 50) << QPointF(10, 20) << 0
                                         << QRectF(10, 20, 40, 30);
    QTest::newRow("rectangle ignores modifiers") << "rectangle" << QPointF(0, 0) << QPointF(40, 20)
                                                 << int(Qt::AltModifier | Qt::ShiftModifier) << QRectF(0, 0, 40, 20);
    QTest::newRow("ellipse") << "ellipse" << QPointF(50, 50) << QPointF(10, 20) << 0 << QRectF(10, 20, 40, 30);
    // Alt: one and a half times the box, centred on its former top-left.
    QTest::newRow("ellipse alt") << "ellipse" << QPointF(0, 0) << QPointF(40, 20) << int(Qt::AltModifier)
                                 << QRectF(-30, -15, 60, 30);
    // Shift: the square on the shorter side, about the box's centre.
    QTest::newRow("ellipse shift") << "ellipse" << QPointF(0, 0) << QPointF(40, 20) << int(Qt::ShiftModifier)
                                   << QRectF(10, 0, 20, 20);
    // Alt is applied before Shift. Alt turns (0, 0, 40, 20) into (-30, -15, 60, 30), centred on
    // the origin, and Shift then takes the square of side 30 about that centre. The other order
    // would give (-5, -15, 30, 30).
    QTest::newRow("ellipse alt shift") << "ellipse" << QPointF(0, 0) << QPointF(40, 20)
                                       << int(Qt::AltModifier | Qt::ShiftModifier) << QRectF(-15, -15, 30, 30);
}

// Draws in two moves, because the hit path during drawing depends on the outline before the last
// move as well as on the new one.
void tst_GraphicRectItem::drawing()
{
    QFETCH(QString, kind);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, modifiers);
    QFETCH(QRectF, box);

    FakeScene scene;
    auto item = make(kind, &scene);
    item->setIsEditMode(true);
    QVERIFY(press(*item, from));
    // The first move stops halfway, for example at (20, 10) on the way to (40, 20), so the
    // previous outline differs from the final one.
    QVERIFY(move(*item, (from + to) / 2, Qt::KeyboardModifiers(modifiers)));
    // The path has to be saved between the moves; the next move replaces it.
    const QPainterPath previous = item->path();
    QVERIFY(move(*item, to, Qt::KeyboardModifiers(modifiers)));
    QCOMPARE(item->path(), outline(kind, box));
    QCOMPARE(item->boundary(), box);
    // While drawn, the band covers both the previous and the new outline.
    QPainterPath both = previous;
    both.addPath(item->path());
    QCOMPARE(item->hitPath(), band(both));
    QCOMPARE(scene.repaints.last().first, AbstractGraphicScene::LayerEditing);

    // The recorder is attached after the moves, so the list holds just what the release emits: a
    // single change of edit mode.
    SignalRecorder recorder(item.get());
    QVERIFY(release(*item, to));
    QCOMPARE(recorder.names, QStringList{"isEditModeChanged"});
    QVERIFY(!item->isEditMode());
    // On release the band shrinks to the final outline; the previous one no longer counts.
    QCOMPARE(item->hitPath(), band(item->path()));
}

void tst_GraphicRectItem::repaintFollowsFill_data()
{
    defaults_data();
}

// The repainted area depends on the brush: without one it follows the outline's band, with one it
// covers whole boxes.
void tst_GraphicRectItem::repaintFollowsFill()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    item->setPen(QPen(Qt::black, 3));
    item->setIsEditMode(true);
    press(*item, QPointF(10, 10));
    // This move supplies the previous outline that the next one has to repaint as well.
    move(*item, QPointF(30, 30));
    move(*item, QPointF(60, 50));
    // An outline repaints along its band: the band's extent.
    QCOMPARE(scene.repaints.last().second, item->hitPath().boundingRect());

    // A filled box repaints both boxes grown by the pen.
    item->setBrush(QBrush(Qt::green));
    move(*item, QPointF(40, 70));
    // The boxes are (10, 10, 50, 40) before and (10, 10, 30, 60) after the move, together (10, 10,
    // 50, 60). Growing that by the pen width 3 on each side gives (7, 7, 56, 66).
    QCOMPARE(scene.repaints.last().second, QRectF(7, 7, 56, 66));
}

void tst_GraphicRectItem::moveWithoutEditModeReshapes_data()
{
    defaults_data();
}

// A finished item can be taken by its outline and reshaped while edit mode stays off.
void tst_GraphicRectItem::moveWithoutEditModeReshapes()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    // Leaves a box of (10, 10, 40, 30) for the second press to act on.
    drag(*item, QPointF(10, 10), QPointF(50, 40));
    // A press on the outline outside edit mode: moves reshape the box from
    // the press point of the drawing.
    QVERIFY(press(*item, kind == QLatin1String("ellipse") ? QPointF(30, 10) : QPointF(10, 25)));
    QVERIFY(item->activeFocus());
    QVERIFY(move(*item, QPointF(70, 80)));
    // The fixed corner is still (10, 10) from the drawing, not the point of the second press. To
    // (70, 80) that makes 60 by 70.
    QCOMPARE(item->boundary(), QRectF(10, 10, 60, 70));
    QVERIFY(release(*item, QPointF(70, 80)));
    QVERIFY(!item->isEditMode());
}

void tst_GraphicRectItem::releaseWithEmptyGeometry_data()
{
    defaults_data();
}

// A press and release without a move leaves no shape. The release must still be accepted and end
// edit mode, but must not replace the hit path.
void tst_GraphicRectItem::releaseWithEmptyGeometry()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    QPainterPath stale;
    // An arbitrary path that no rebuild from the point (5, 5) could produce, so finding it
    // afterwards shows that the hit path was left alone.
    stale.addRect(1, 2, 3, 4);
    item->setHitPath(stale);
    item->setIsEditMode(true);
    QVERIFY(press(*item, QPointF(5, 5)));
    QVERIFY(release(*item, QPointF(5, 5)));
    QCOMPARE(item->hitPath(), stale);
    QVERIFY(!item->isEditMode());
    // Compares the size rounded to whole units and leaves the position of the empty box open.
    QCOMPARE(item->boundary().toRect().size(), QSize(0, 0));
}

void tst_GraphicRectItem::pressOnCommitted_data()
{
    defaults_data();
}

// The centre of an unfilled 80 by 80 shape is far from its outline, so the press is refused, and
// the move and release after it are refused too. A refused event is reported by a false result.
void tst_GraphicRectItem::pressOnCommitted()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    drag(*item, QPointF(0, 0), QPointF(80, 80));
    QVERIFY(!press(*item, QPointF(40, 40)));
    QVERIFY(!move(*item, QPointF(45, 45)));
    QVERIFY(!release(*item, QPointF(45, 45)));

    item->setHoverEnabled(true);
    // With hover enabled a move close to the outline is accepted without a press. The points lie
    // one unit inside the top of the ellipse and the left edge of the rectangle.
    QVERIFY(move(*item, kind == QLatin1String("ellipse") ? QPointF(40, 1) : QPointF(1, 40)));
    QVERIFY(item->hovered());
}

void tst_GraphicRectItem::contains_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QPointF>("point");
    // Holds a Qt::ItemSelectionMode. The shape modes test the outline or fill, the bounding
    // rectangle modes just the box.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("hit");

    // The box is (0, 0, 100, 60), the pen 2 wide: the band is 4 either side.
    QTest::newRow("rect 4 outside") << "rectangle" << false << QPointF(-4, 30) << int(Qt::IntersectsItemShape) << true;
    // Exactly 4 units from the top edge still counts, so the limit is inclusive; the row with
    // 104.5 is 4.5 beyond the right edge and misses.
    QTest::newRow("rect 4 inside") << "rectangle" << false << QPointF(50, 4) << int(Qt::ContainsItemShape) << true;
    QTest::newRow("rect beyond band") << "rectangle" << false << QPointF(104.5, 30) << int(Qt::IntersectsItemShape)
                                      << false;
    QTest::newRow("rect centre outline") << "rectangle" << false << QPointF(50, 30) << int(Qt::IntersectsItemShape)
                                         << false;
    QTest::newRow("rect centre filled") << "rectangle" << true << QPointF(50, 30) << int(Qt::IntersectsItemShape)
                                        << true;
    // The same centre point misses in the unfilled shape row above, but the box contains it.
    QTest::newRow("rect bounds") << "rectangle" << false << QPointF(50, 30) << int(Qt::ContainsItemBoundingRect)
                                 << true;
    QTest::newRow("ellipse on outline") << "ellipse" << false << QPointF(50, -3.5) << int(Qt::IntersectsItemShape)
                                        << true;
    // Inside the box but outside the curve: (48/50)² + (28/30)² is about 1.79, well over 1. The
    // next row asks for the same point by box and hits.
    QTest::newRow("ellipse corner") << "ellipse" << false << QPointF(2, 2) << int(Qt::IntersectsItemShape) << false;
    QTest::newRow("ellipse corner bounds") << "ellipse" << false << QPointF(2, 2)
                                           << int(Qt::IntersectsItemBoundingRect) << true;
    QTest::newRow("ellipse centre filled") << "ellipse" << true << QPointF(50, 30) << int(Qt::ContainsItemShape)
                                           << true;
    QTest::newRow("ellipse centre outline") << "ellipse" << false << QPointF(50, 30) << int(Qt::ContainsItemShape)
                                            << false;
}

void tst_GraphicRectItem::contains()
{
    QFETCH(QString, kind);
    QFETCH(bool, filled);
    QFETCH(QPointF, point);
    QFETCH(int, mode);
    QFETCH(bool, hit);

    // Made without a scene, so hit testing has to work with a null scene pointer.
    auto item = make(kind);
    item->setPen(QPen(Qt::black, 2));
    if (filled)
        item->setBrush(QBrush(Qt::red));
    // The path is set directly instead of being drawn, so the result depends on path, pen and
    // brush and not on pointer handling.
    item->setPath(outline(kind, QRectF(0, 0, 100, 60)));
    QCOMPARE(item->contains(point, Qt::ItemSelectionMode(mode)), hit);
}

void tst_GraphicRectItem::circleOrEllipseDistance()
{
    // A circle and a nearly equal ellipse give the same band of 3.5.
    GraphicEllipseItem circle;
    circle.setPath(outline("ellipse", QRectF(0, 0, 100, 100)));
    // A point 53.4 from the centre (50, 50) at 45 degrees, 3.4 outside the radius of 50. Each
    // coordinate is 50 + 53.4 / √2, about 87.76.
    const double diagonal = 50 + (50 + 3.4) / std::sqrt(2.0);
    QVERIFY(circle.contains(QPointF(diagonal, diagonal), Qt::IntersectsItemShape));
    QVERIFY(circle.contains(QPointF(100 + 3.4, 50), Qt::IntersectsItemShape));
    QVERIFY(!circle.contains(QPointF(100 + 3.6, 50), Qt::IntersectsItemShape));

    GraphicEllipseItem ellipse;
    // The height misses 100 by a thousandth, so the shape is not an exact circle, yet the same
    // points must hit and miss as above.
    ellipse.setPath(outline("ellipse", QRectF(0, 0, 100, 99.999)));
    QVERIFY(ellipse.contains(QPointF(100 + 3.4, 50), Qt::IntersectsItemShape));
    QVERIFY(!ellipse.contains(QPointF(100 + 3.6, 50), Qt::IntersectsItemShape));
    // Flat ellipse: the band follows the curve, not the box.
    GraphicEllipseItem flat;
    flat.setPath(outline("ellipse", QRectF(0, 0, 200, 20)));
    QVERIFY(flat.contains(QPointF(100, -3), Qt::IntersectsItemShape));
    // The point is 3 above the box, but at x = 5 the curve's upper side is at about y = 6.9, so
    // the distance to the curve is over 9 and the point misses.
    QVERIFY(!flat.contains(QPointF(5, -3), Qt::IntersectsItemShape));
}

void tst_GraphicRectItem::hitBoundaryCoversBand_data()
{
    defaults_data();
}

// Checks that every sampled point that hits lies within the hit boundary. The reverse is not
// required: the corners around an ellipse are inside the boundary and do not hit.
void tst_GraphicRectItem::hitBoundaryCoversBand()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    item->setPen(QPen(Qt::black, 8));
    drag(*item, QPointF(10, 10), QPointF(70, 40));
    const QRectF hitBounds = hitBoundaryOf(*item);
    int outsideBoundary = 0;
    // The half-unit grid reaches past the expected hit boundary on all four sides, so a band that
    // spread too far would be noticed.
    for (double y = -10; y <= 60; y += 0.5) {
        for (double x = -10; x <= 90; x += 0.5) {
            if (!item->contains(QPointF(x, y), Qt::IntersectsItemShape))
                continue;
            QVERIFY(hitBounds.contains(QPointF(x, y)));
            // Counting hits outside the plain boundary shows that the loop really met the widened
            // band and did not pass for lack of points.
            outsideBoundary += item->boundary().contains(QPointF(x, y)) ? 0 : 1;
        }
    }
    // Points up to (8 + 6) / 2 beyond the boundary hit the outline.
    QVERIFY(outsideBoundary > 0);
    // The box (10, 10, 60, 30) grown by 7 on each side: the hit boundary has to fit exactly, not
    // merely be large enough.
    QCOMPARE(hitBounds, QRectF(3, 3, 74, 44));
}

void tst_GraphicRectItem::paintFilledAndSelected()
{
    GraphicEllipseItem ellipse;
    // Without a pen the sampled pixels show the fill alone.
    ellipse.setPen(AbstractGraphicShapeItem::noPen());
    ellipse.setBrush(QBrush(QColor(0, 200, 0)));
    ellipse.setPath(outline("ellipse", QRectF(10, 10, 80, 60)));
    const QImage filled = render(ellipse);
    QCOMPARE(filled.pixelColor(50, 40), QColor(0, 200, 0));
    // 30 units left of the centre, where the horizontal radius is 40, so still inside the curve.
    QCOMPARE(filled.pixelColor(20, 40), QColor(0, 200, 0));
    // Outside the curve, inside the box.
    QCOMPARE(qAlpha(filled.pixel(13, 13)), 0);

    // Selected: the darker fill under the translucent overlay.
    ellipse.setSelected(true);
    const QColor shown = render(ellipse).pixelColor(50, 40);
    QColor expected = QColor(0, 200, 0).darker(110);
    const double overlay = 0x30 / 255.0;
    // Darkening takes green from 200 to about 182, and an overlay of 48/255 leaves about 148. The
    // formula holds because the overlay adds no green of its own; the tolerance of 2 allows for
    // rounding.
    QVERIFY(qAbs(shown.green() - expected.green() * (1 - overlay)) <= 2);
    QCOMPARE(shown.alpha(), 255);

    // An outline rectangle, selected: darker outline, no overlay inside.
    GraphicRectItem rect;
    rect.setPen(QPen(QColor(0, 0, 200), 2));
    rect.setPath(outline("rectangle", QRectF(10, 10, 80, 60)));
    rect.setSelected(true);
    const QImage framed = render(rect);
    QCOMPARE(qAlpha(framed.pixel(50, 40)), 0);
    // A pen of width 2 on the edge at y = 10 covers 9 to 11, so pixel row 10 is fully covered.
    // Comparing rgba values keeps to 8 bits per channel, as QColor equality also sees the finer
    // rounding left by darker().
    QCOMPARE(framed.pixelColor(50, 10).rgba(), QColor(0, 0, 200).darker(110).rgba());
}

void tst_GraphicRectItem::copy_data()
{
    defaults_data();
}

void tst_GraphicRectItem::copy()
{
    QFETCH(QString, kind);
    FakeScene scene;
    auto item = make(kind, &scene);
    item->setBrush(QBrush(Qt::yellow));
    item->setUserId(3);
    drag(*item, QPointF(10, 20), QPointF(40, 90));

    // The caller owns the returned item. It is declared after the scene and the source, so it is
    // destroyed before both.
    std::unique_ptr<whiteboard::GraphicItem> copied(item->copy());
    // Equal meta objects mean the same concrete class, which is what makes the unchecked cast on
    // the next line valid.
    QCOMPARE(copied->metaObject(), item->metaObject());
    auto* copy = static_cast<AbstractGraphicShapeItem*>(copied.get());
    // Appearance and geometry are copied, identity is not: the copy has its own gid, and the user
    // id 3 of the source becomes 0.
    QVERIFY(copy->gid() != item->gid());
    QCOMPARE(copy->userId(), qint64(0));
    QCOMPARE(copy->pen(), item->pen());
    QCOMPARE(copy->brush(), item->brush());
    QCOMPARE(copy->path(), item->path());
    QCOMPARE(copy->hitPath(), item->hitPath());
    QCOMPARE(copy->boundary(), item->boundary());
    // The copy needs a controller of its own, since a controller belongs to one item as its child.
    QVERIFY(copy->controller() && copy->controller() != item->controller());
    if (auto* rect = qobject_cast<GraphicRectItem*>(item.get())) {
        QCOMPARE(qobject_cast<GraphicRectItem*>(copy)->pressPoint(), rect->pressPoint());
        QCOMPARE(qobject_cast<GraphicRectItem*>(copy)->pressed(), rect->pressed());
    } else {
        auto* ellipse = qobject_cast<GraphicEllipseItem*>(item.get());
        QCOMPARE(qobject_cast<GraphicEllipseItem*>(copy)->pressPoint(), ellipse->pressPoint());
    }
}

void tst_GraphicRectItem::roundTrip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<QBrush>("brush");
    QTest::addColumn<double>("opacity");

    // QPen equality covers style, cap and join too, so they are spelled out. QPen's own defaults
    // are a square cap and a bevel join, which would not compare equal to what a received item
    // has.
    const QPen pen(QBrush(QColor(QStringLiteral("#123456"))), 5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    for (const char* kind : {"rectangle", "ellipse"}) {
        const QString k = QString::fromLatin1(kind);
        QTest::addRow("%s outline", kind) << k << pen << QBrush() << 0.75;
        QTest::addRow("%s fill only", kind) << k << AbstractGraphicShapeItem::noPen()
                                            << QBrush(QColor(QStringLiteral("#abcdef"))) << 1.0;
        // An opacity of 0 must come back as 0 and not be mistaken for a value that was left out.
        QTest::addRow("%s invisible", kind) << k << pen << QBrush() << 0.0;
    }
}

void tst_GraphicRectItem::roundTrip()
{
    QFETCH(QString, kind);
    QFETCH(QPen, pen);
    QFETCH(QBrush, brush);
    QFETCH(double, opacity);

    FakeScene scene;
    auto source = make(kind, &scene);
    source->setPen(pen);
    source->setBrush(brush);
    source->setOpacity(opacity);
    // A negative id and a time in milliseconds beyond 32 bits show that neither sign nor high bits
    // are lost on the way.
    source->setUserId(-5);
    source->setTimestamp(1'700'000'000'000);
    // Drawn from right to left, so the message has to carry the normalised box (20, 30, 100, 60).
    drag(*source, QPointF(120, 30), QPointF(20, 90));

    auto received = make(kind, &scene);
    received->deserialize(source->serialize());
    // The receiver started with a gid of its own and must take over the sender's.
    QCOMPARE(received->gid(), source->gid());
    QCOMPARE(received->userId(), source->userId());
    QCOMPARE(received->timestamp(), source->timestamp());
    QCOMPARE(received->opacity(), opacity);
    QCOMPARE(received->pen(), pen);
    QCOMPARE(received->brush(), brush);
    QCOMPARE(received->path(), source->path());
    QCOMPARE(received->boundary(), source->boundary());
    QCOMPARE(received->hitPath(), source->hitPath());
}

void tst_GraphicRectItem::readerWithoutBox()
{
    // Only the width: a box at the origin with no height.
    parlo::whiteboard::Ellipse onlyWidth;
    // One of the box fields is enough to set the box; the missing ones count as 0.
    onlyWidth.set_width(40);
    GraphicEllipseItem ellipse;
    ellipse.deserialize(ShapeMessage::toBytes(onlyWidth));
    QCOMPARE(ellipse.boundary(), QRectF(0, 0, 40, 0));

    // None of point, width and height: the box stays.
    GraphicRectItem rect;
    rect.setPath(outline("rectangle", QRectF(1, 2, 3, 4)));
    rect.setBoundary(QRectF(1, 2, 3, 4));
    parlo::whiteboard::Rect styleOnly;
    styleOnly.mutable_fill()->set_color("#ff0000");
    rect.deserialize(ShapeMessage::toBytes(styleOnly));
    QCOMPARE(rect.boundary(), QRectF(1, 2, 3, 4));
    QCOMPARE(rect.brush(), QBrush(Qt::red));
    // A message without a stroke removes the pen instead of keeping the one the item had.
    QCOMPARE(rect.pen(), AbstractGraphicShapeItem::noPen());

    // What is written: the boundary's corner and size, always.
    std::unique_ptr<parlo::whiteboard::Rect> message(rect.pbData());
    QVERIFY(message->has_point() && message->has_width() && message->has_height() && message->has_opacity());
    QVERIFY(!message->has_stroke() && message->has_fill() && !message->has_transforms());
    QCOMPARE(message->width(), 3.0f);
    QCOMPARE(message->base().type(), int(whiteboard::GraphicItem::Rectangle));
}

void tst_GraphicRectItem::serializeToActionData()
{
    GraphicRectItem rect;
    GraphicEllipseItem ellipse;
    parlo::whiteboard::GraphicAction action;
    rect.serializeToActionData(&action);
    QCOMPARE(action.action_data_case(), parlo::whiteboard::GraphicAction::kRectList);
    QCOMPARE(ShapeMessage::toBytes(action.rect_list().rects(0)), rect.serialize());
    // The same action is used again on purpose: its data is a oneof, so adding the ellipse has to
    // replace the rectangle list.
    ellipse.serializeToActionData(&action);
    QCOMPARE(action.action_data_case(), parlo::whiteboard::GraphicAction::kEllipseList);
    QCOMPARE(action.ellipse_list().ellipses_size(), 1);
    QCOMPARE(ShapeMessage::toBytes(action.ellipse_list().ellipses(0)), ellipse.serialize());
}

void tst_GraphicRectItem::malformed()
{
    GraphicRectItem rect;
    GraphicEllipseItem ellipse;
    const QString rectGid = rect.gid();
    // Keeps protobuf's parse errors out of the test log until the end of the function.
    const google::protobuf::LogSilencer quiet;
    rect.deserialize(QByteArray("\x12\x09\x0d", 3));
    // The length is passed explicitly because the data contains a zero byte, at which QByteArray
    // would otherwise stop.
    ellipse.deserialize(QByteArray("\x35\x00", 2));
    // Input that fails to parse leaves the item as it was, with its gid and an empty path.
    QCOMPARE(rect.gid(), rectGid);
    QVERIFY(rect.path().isEmpty() && ellipse.path().isEmpty());
}

QTEST_MAIN(tst_GraphicRectItem)
#include "tst_graphicrectitem.moc"
