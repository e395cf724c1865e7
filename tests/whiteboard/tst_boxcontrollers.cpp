// The handles of the box items: corner resizing of rectangles, pictures and
// texts (with the text's font following the height), edge resizing of
// ellipses, the frames, and handles given an item of another class.
#include "fakescene.h"
#include "graphicdefine.h"
#include "graphicellipsecontroller.h"
#include "graphicellipseitem.h"
#include "graphicimage.h"
#include "graphicimagecontroller.h"
#include "graphicrectcontroller.h"
#include "graphicrectitem.h"
#include "graphictextcontroller.h"
#include "graphictextitem.h"
#include "handledrag.h"

#include <QPainter>
#include <QtTest>

#include <memory>

using namespace whiteboard;
using namespace GraphicDefine;

namespace {

// The caller owns the item and must keep the scene alive longer, which is why the tests declare
// the scene first. A kind that matches none of the three names falls through to the ellipse, so a
// misspelt name gives an ellipse and not an error.
std::unique_ptr<AbstractGraphicShapeItem> makeItem(const QString& kind, AbstractGraphicScene* scene)
{
    if (kind == "rectangle")
        return std::make_unique<GraphicRectItem>(scene);
    if (kind == "picture")
        return std::make_unique<GraphicImage>(QString(), scene);
    if (kind == "text")
        return std::make_unique<GraphicTextItem>(QStringLiteral("hi"), QFont(), scene);
    return std::make_unique<GraphicEllipseItem>(scene);
}

// How many pixels of an image differ from white.
int inked(const QImage& image)
{
    // Each comparison adds 0 or 1. The canvas is RGB32, whose pixels read back as opaque, so they
    // can be compared with qRgb() directly.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != qRgb(255, 255, 255);
    return count;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test builds its own scene and items, so no state passes from one row to the
// next.
class tst_BoxControllers : public QObject
{
    Q_OBJECT

private slots:
    void handlesByItem_data();
    void handlesByItem();
    void cornerResize_data();
    void cornerResize();
    void edgeResize_data();
    void edgeResize();
    void textFontFollowsHeight_data();
    void textFontFollowsHeight();
    void otherItemClassChangesNothing();
    void frames();
};

void tst_BoxControllers::handlesByItem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("controllerClass");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("cursors");

    // Keys and cursors are matched by index, and the key list is compared in order with keys(), so
    // neither list can be reordered alone. Opposite corners share a diagonal cursor: top-left and
    // bottom-right take the first kind, the other two the second.
    const QList<int> corners{GCP_SizeTopLeft, GCP_SizeTopRight, GCP_SizeBottomLeft, GCP_SizeBottomRight};
    const QList<int> diagonal{Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
    QTest::newRow("rectangle") << "rectangle" << "whiteboard::GraphicRectController" << corners << diagonal;
    QTest::newRow("picture") << "picture" << "whiteboard::GraphicImageController" << corners << diagonal;
    QTest::newRow("text") << "text" << "whiteboard::GraphicTextController" << corners << diagonal;
    QTest::newRow("ellipse") << "ellipse" << "whiteboard::GraphicEllipseController"
                             << QList<int>{GCP_SizeTopCenter, GCP_SizeBottomCenter, GCP_SizeLeftCenter,
                                           GCP_SizeRightCenter}
                             << QList<int>{Qt::SizeVerCursor, Qt::SizeVerCursor, Qt::SizeHorCursor,
                                           Qt::SizeHorCursor};
}

void tst_BoxControllers::handlesByItem()
{
    QFETCH(QString, kind);
    QFETCH(QString, controllerClass);
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, cursors);

    FakeScene scene;
    const auto item = makeItem(kind, &scene);
    GraphicController* handles = item->controller();
    QCOMPARE(handles->metaObject()->className(), controllerClass);
    // Being a QObject child of the item, the controller is deleted along with it.
    QCOMPARE(handles->parent(), item.get());
    QCOMPARE(handles->controlPoints().keys(), keys);
    for (int i = 0; i < keys.size(); ++i) {
        // The key lists were found equal above, so value() finds a real point here and never falls
        // back to a default one.
        const GraphicController::ControlPoint& point = handles->controlPoints().value(keys[i]);
        QCOMPARE(int(point.cursor), cursors[i]);
        QCOMPARE(point.size, 6);
        QCOMPARE(point.style, int(GCP_Rectangle));
    }
    // Copies get handles of their own.
    std::unique_ptr<GraphicItem> copy(item->copy());
    QCOMPARE(copy->controller()->metaObject()->className(), controllerClass);
    // Both items are still alive, so different addresses do mean different controllers.
    QVERIFY(copy->controller() != handles);
}

// All rows start from the box cornerResize() places, x 10 to 110 and y 10 to 60. The result spans
// the last move's point and the corner opposite the dragged one: bottom-right moved to 60, 40
// against the fixed 10, 10 gives 50 by 30.
void tst_BoxControllers::cornerResize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<QPointF>>("moves");
    QTest::addColumn<QRectF>("expected");

    for (const QString kind : {"rectangle", "picture", "text"}) {
        // The explicit reference return type makes the values streamed in below land in the row
        // addRow() registered, since a QTestData cannot be copied.
        const auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s: %s", qPrintable(kind), name); };
        row("bottom-right in") << kind << int(GCP_SizeBottomRight) << QList<QPointF>{{60, 40}}
                               << QRectF(10, 10, 50, 30);
        // Past the fixed corner the box flips instead of turning negative.
        row("bottom-right past top-left") << kind << int(GCP_SizeBottomRight) << QList<QPointF>{{60, 40}, {0, 0}}
                                          << QRectF(0, 0, 10, 10);
        // The fixed corner is now 110, 60, so 20, 20 leaves 90 by 40.
        row("top-left") << kind << int(GCP_SizeTopLeft) << QList<QPointF>{{20, 20}} << QRectF(20, 20, 90, 40);
        row("top-right") << kind << int(GCP_SizeTopRight) << QList<QPointF>{{120, 0}} << QRectF(10, 0, 110, 60);
        // Here the top-right corner, 110, 10, stays fixed: x runs from 0 to 110 and y from 10 to
        // 70.
        row("bottom-left") << kind << int(GCP_SizeBottomLeft) << QList<QPointF>{{0, 70}} << QRectF(0, 10, 110, 60);
        // Every step starts from the box at the press, not the last step's.
        row("steps") << kind << int(GCP_SizeBottomRight) << QList<QPointF>{{200, 200}, {30, 30}, {50, 20}}
                     << QRectF(10, 10, 40, 10);
    }
}

void tst_BoxControllers::cornerResize()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(QList<QPointF>, moves);
    QFETCH(QRectF, expected);

    FakeScene scene;
    const auto item = makeItem(kind, &scene);
    handledrag::place(*item, handledrag::boxPath(QRectF(10, 10, 100, 50)));
    // The cast gives null for a controller that is not a box controller, and the check below ends
    // the test before it is used.
    auto* handles = qobject_cast<GraphicBoxController*>(item->controller());
    QVERIFY(handles);
    // Repaints caused by placing the item are dropped, so the count below is the drag's alone.
    scene.repaints.clear();

    handledrag::drag(*handles, key, moves);
    // Still the box at the press, even after several moves.
    QCOMPARE(handles->pressRect(), QRectF(10, 10, 100, 50));
    QCOMPARE(item->path(), handledrag::boxPath(expected));
    QCOMPARE(item->boundary(), expected);
    // The hit band and the handles follow; the old and new outlines repaint.
    QVERIFY(item->contains(expected.bottomRight(), Qt::IntersectsItemShape));
    // In the flipped row this is 10, 10, the corner that had been fixed, and not the pointer's 0,
    // 0: handles are laid out from the resulting box.
    QCOMPARE(handles->controlPoint(GCP_SizeBottomRight).position, expected.bottomRight());
    QCOMPARE(scene.repaints.size(), moves.size());
    QCOMPARE(scene.repaints.last().first, AbstractGraphicScene::LayerItems);
    QVERIFY(scene.repaints.last().second.contains(expected.adjusted(-2, -2, 2, 2)));
}

void tst_BoxControllers::edgeResize_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("expected");

    // Each handle moves its own side only, whatever the other coordinate.
    QTest::newRow("top") << int(GCP_SizeTopCenter) << QPointF(500, 20) << QRectF(10, 20, 100, 40);
    // The top stays at 10, so a bottom at 80 makes the height 70; the x of -50 is ignored.
    QTest::newRow("bottom") << int(GCP_SizeBottomCenter) << QPointF(-50, 80) << QRectF(10, 10, 100, 70);
    QTest::newRow("left") << int(GCP_SizeLeftCenter) << QPointF(30, 999) << QRectF(30, 10, 80, 50);
    // The left side stays at 10 and the right goes to 0, so the box flips to span x 0 to 10.
    QTest::newRow("right past left") << int(GCP_SizeRightCenter) << QPointF(0, 0) << QRectF(0, 10, 10, 50);
}

void tst_BoxControllers::edgeResize()
{
    QFETCH(int, key);
    QFETCH(QPointF, to);
    QFETCH(QRectF, expected);

    FakeScene scene;
    GraphicEllipseItem item(&scene);
    handledrag::place(item, handledrag::boxPath(QRectF(10, 10, 100, 50), true));
    scene.repaints.clear();

    handledrag::drag(*item.controller(), key, {to});
    QCOMPARE(item.path(), handledrag::boxPath(expected, true));
    QCOMPARE(item.boundary(), expected);
    // An ellipse does not reach its box's corners, so the hit test uses the middle of the top
    // edge, where the outline touches the box.
    QVERIFY(item.contains(QPointF(expected.center().x(), expected.top()), Qt::IntersectsItemShape));
    QCOMPARE(scene.repaints.size(), 1);
    // The old box must be covered too, or traces of the larger ellipse would stay on screen.
    QVERIFY(scene.repaints.last().second.contains(QRectF(10, 10, 100, 50)));
}

void tst_BoxControllers::textFontFollowsHeight_data()
{
    // This is a coordinate, not a height: the box's top is at 10, so 35 means a height of 25, and
    // 25 x 0.8 gives 20.
    QTest::addColumn<double>("bottom");
    QTest::addColumn<int>("pixelSize");

    QTest::newRow("height 25") << 35.0 << 20;
    QTest::newRow("height 31") << 41.0 << 24; // 24.8 truncated
    // 1 x 0.8 gives 0, which a font refuses: the size stays.
    QTest::newRow("height 1") << 11.0 << 13;
}

void tst_BoxControllers::textFontFollowsHeight()
{
    QFETCH(double, bottom);
    QFETCH(int, pixelSize);

    FakeScene scene;
    QFont font;
    // The starting size is fixed so the row where the size stays can expect 13 whatever the
    // default font is.
    font.setPixelSize(13);
    GraphicTextItem text(QStringLiteral("hello"), font, &scene);
    handledrag::place(text, handledrag::boxPath(QRectF(10, 10, 100, 50)));
    // Created after placing, so only signals from the drag are counted.
    QSignalSpy fontChanged(&text, &GraphicTextItem::fontChanged);

    handledrag::drag(*text.controller(), GCP_SizeBottomRight, {{60, bottom}});
    QCOMPARE(text.font().pixelSize(), pixelSize);
    // An expected 13 means the font did not change, and then no signal may come; otherwise the
    // single move gives one.
    QCOMPARE(fontChanged.count(), pixelSize == 13 ? 0 : 1);
}

void tst_BoxControllers::otherItemClassChangesNothing()
{
    FakeScene scene;
    GraphicEllipseItem ellipse(&scene);
    const QPainterPath outline = handledrag::boxPath(QRectF(10, 10, 100, 50), true);
    handledrag::place(ellipse, outline);
    // Rectangle handles on an ellipse: the drag lands on a handle but the
    // handles do not resize what they do not know.
    auto* handles = new GraphicRectController(&scene, &ellipse);
    // The ellipse was placed before these handles existed, so they need an update to take
    // positions on its box.
    handles->update();
    scene.repaints.clear();

    handledrag::drag(*handles, GCP_SizeBottomRight, {{60, 40}});
    // A null box shows that the press recorded no starting box for this item.
    QCOMPARE(handles->pressRect(), QRectF());
    QCOMPARE(ellipse.path(), outline);
    QCOMPARE(ellipse.boundary(), QRectF(10, 10, 100, 50));
    QVERIFY(scene.repaints.isEmpty());
}

void tst_BoxControllers::frames()
{
    FakeScene scene;
    QImage canvas(200, 120, QImage::Format_RGB32);
    // The canvas is wiped on each call, so every count belongs to one paint. The painter ends with
    // the lambda, before the pixels are read.
    const auto paintHandles = [&](GraphicItem& item) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        item.controller()->paint(&painter);
    };

    // The picture's frame runs along its box between the handles.
    GraphicImage picture(QString(), &scene);
    handledrag::place(picture, handledrag::boxPath(QRectF(20, 20, 150, 80)));
    paintHandles(picture);
    int frame = 0;
    for (int x = 40; x < 150; ++x)
        frame += canvas.pixel(x, 20) != qRgb(255, 255, 255);
    QVERIFY2(frame > 20 && frame < 110, qPrintable(QString::number(frame))); // dashed

    // A rectangle has handles only.
    GraphicRectItem rect(&scene);
    handledrag::place(rect, handledrag::boxPath(QRectF(20, 20, 150, 80)));
    paintHandles(rect);
    // On the top edge, 70 from the left corner and 80 from the right, far from any handle.
    QCOMPARE(canvas.pixel(90, 20), qRgb(255, 255, 255));
    QVERIFY(inked(canvas) > 0);

    // A text being edited is hidden, and so are its handles.
    GraphicTextItem text(QStringLiteral("hi"), QFont(), &scene);
    handledrag::place(text, handledrag::boxPath(QRectF(20, 20, 150, 80)));
    paintHandles(text);
    // Ink here first shows that the zero below comes from hiding the text and not from handles
    // that never paint.
    QVERIFY(inked(canvas) > 0);
    text.setVisible(false);
    paintHandles(text);
    QCOMPARE(inked(canvas), 0);
}

// The texts use fonts, which need a GUI application object, so the guiless main would not do.
QTEST_MAIN(tst_BoxControllers)
#include "tst_boxcontrollers.moc"
