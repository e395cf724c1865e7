/*
 * Draws, paints, copies and sends image items against a fake scene that keeps pictures under
 * string keys. An item holds a key and a box, and the scene resolves the key to a picture when the
 * item is painted or written to a message. The tests paint onto a small transparent canvas and
 * probe single pixels, or pass serialized bytes to an item on a second scene to show that the
 * picture travels with them.
 */
#include "fakescene.h"
#include "graphiccontroller.h"
#include "graphicimage.h"
#include "itempointer.h"
#include "shapemessage.h"
#include "signalrecorder.h"

#include <QDataStream>
#include <QPainter>
#include <QtTest>

#include <google/protobuf/stubs/logging.h>

#include <memory>

using whiteboard::AbstractGraphicScene;
using whiteboard::GraphicImage;
using whiteboard::ShapeMessage;
using namespace itempointer;

namespace {

// A picture with a red left half and a blue right half.
QImage halves(int width, int height)
{
    // The two colours make stretching and cropping visible: a cropped picture would show red
    // alone. The split is at width / 2 in whole pixels, so an even width gives equal halves.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

// Puts a heap copy of the picture into the scene and returns the key an item needs to show it.
// Nothing here deletes the copy; the scene is handed the pointer.
QString cache(FakeScene& scene, const QImage& image)
{
    return scene.createImageCache(new QImage(image));
}

// Paints the item onto a transparent 100 by 100 canvas. A null image is the failure signal for a
// painter opacity that was not restored, so callers test isNull or compare the whole result.
QImage render(GraphicImage& item, qreal painterOpacity = 1.0)
{
    QImage canvas(100, 100, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setOpacity(painterOpacity);
    item.paint(&painter, QRectF());
    // The painter's own opacity is back as it was.
    if (painter.opacity() != painterOpacity)
        canvas = QImage();
    return canvas;
}

QPainterPath box(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

} // namespace

class tst_GraphicImage : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void drawing();
    void containsAnywhereInBox();
    void paintSqueezesIntoBox();
    void paintNothingWithoutPicture();
    void copySharesPicture();
    void roundTrip();
    void samePictureIsCachedOnce();
    void readerEdgeCases();
    void serializeToActionData();
};

void tst_GraphicImage::defaults()
{
    FakeScene scene;
    GraphicImage item(QStringLiteral("key"), &scene);
    QCOMPARE(item.type(), int(whiteboard::GraphicItem::Image));
    QCOMPARE(item.imageKey(), QStringLiteral("key"));
    QCOMPARE(item.pen(), QPen());
    QCOMPARE(item.brush(), QBrush());
    QCOMPARE(item.cursorShape(), Qt::PointingHandCursor);
    QCOMPARE(item.stroker().width(), 6.0);
    QVERIFY(item.controller());
    QCOMPARE(item.controller()->parent(), &item);
}

void tst_GraphicImage::drawing()
{
    FakeScene scene;
    GraphicImage item(cache(scene, halves(4, 4)), &scene);
    // Edit mode has to be on before the press, since it makes the press start a new box; without
    // it the press is a hit test, as at the end of this test.
    item.setIsEditMode(true);
    QVERIFY(press(item, QPointF(70, 60)));
    QVERIFY(move(item, QPointF(40, 40)));
    QVERIFY(move(item, QPointF(20, 10)));
    // Dragging up and to the left still gives a normalised box: from (70, 60) to (20, 10) the top
    // left is the last point and the size is 50 by 50. The step at (40, 40) leaves no trace.
    QCOMPARE(item.path(), box(QRectF(20, 10, 50, 50)));
    QCOMPARE(item.boundary(), QRectF(20, 10, 50, 50));
    QCOMPARE(scene.repaints.last().first, AbstractGraphicScene::LayerEditing);
    // Attached after the moves so that it records what the release alone emits.
    SignalRecorder recorder(&item);
    QVERIFY(release(item, QPointF(20, 10)));
    QCOMPARE(recorder.names, QStringList{"isEditModeChanged"});
    QVERIFY(!item.hitPath().isEmpty());
    QVERIFY(item.hitPath().contains(QPointF(20, 30)));

    // Committed: a press on its edge takes the focus.
    QVERIFY(!press(item, QPointF(45, 35)));
    // One unit inside the left edge at x 20. The press refused above was at the centre, 25 away
    // from each edge, so the hit path follows the outline and not the filled box.
    QVERIFY(press(item, QPointF(21, 30)));
    QVERIFY(item.activeFocus());
}

void tst_GraphicImage::containsAnywhereInBox()
{
    // Braces are needed: with parentheses this would declare a function instead of an item.
    GraphicImage item{QString()};
    item.setBoundary(QRectF(0, 0, 30, 30));
    for (Qt::ItemSelectionMode mode : {Qt::ContainsItemShape, Qt::IntersectsItemShape, Qt::ContainsItemBoundingRect,
                                       Qt::IntersectsItemBoundingRect}) {
        QVERIFY(item.contains(QPointF(15, 15), mode));
        QVERIFY(!item.contains(QPointF(31, 15), mode));
    }
    // Unlike a line, a picture is hit within its box alone, so the hit boundary gets no extra
    // margin.
    QCOMPARE(item.hitBoundary(), item.boundary());
}

void tst_GraphicImage::paintSqueezesIntoBox()
{
    FakeScene scene;
    GraphicImage item(cache(scene, halves(200, 100)), &scene);
    // The 200 by 100 picture shrinks by 4 across and by 2 down, which puts the seam at x 35. The
    // points probed below keep well away from it, so smoothing at the seam cannot affect them.
    item.setBoundary(QRectF(10, 10, 50, 50));
    const QImage shown = render(item);
    QVERIFY(!shown.isNull());
    // The whole picture, squeezed: red on the left half of the box, blue
    // on the right, nothing outside.
    QCOMPARE(shown.pixelColor(15, 50), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(55, 15), QColor(Qt::blue));
    // The box ends at 60 in both directions; these two points lie just to the right of it and just
    // below it.
    QCOMPARE(qAlpha(shown.pixel(65, 30)), 0);
    QCOMPARE(qAlpha(shown.pixel(30, 62)), 0);

    // Drawn at the item's opacity, the painter's own put back afterwards.
    item.setOpacity(0.5);
    const QImage faint = render(item, 0.8);
    QVERIFY(!faint.isNull());
    // Half of 255 rounds to 128, with one step allowed for rounding. Had the item's 0.5 been
    // multiplied by the painter's 0.8, the alpha would be about 102.
    QVERIFY(qAbs(faint.pixelColor(15, 50).alpha() - 128) <= 1);
}

void tst_GraphicImage::paintNothingWithoutPicture()
{
    FakeScene scene;
    // A file that failed to load leaves an empty key: the box exists and
    // can be hit, but nothing is drawn.
    GraphicImage empty(QString(), &scene);
    empty.setBoundary(QRectF(0, 0, 100, 100));
    QVERIFY(empty.contains(QPointF(50, 50), Qt::IntersectsItemShape));
    // The whole canvas is compared, so a stray outline anywhere would fail, and so would the null
    // image that render returns on error.
    QCOMPARE(render(empty), [] {
        QImage blank(100, 100, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }());

    // Three more ways to have no picture: a key the scene does not know, a cached picture that is
    // null, and an item without a scene to ask.
    GraphicImage unknown(QStringLiteral("no such key"), &scene);
    unknown.setBoundary(QRectF(0, 0, 100, 100));
    QCOMPARE(qAlpha(render(unknown).pixel(50, 50)), 0);
    GraphicImage nullPicture(cache(scene, QImage()), &scene);
    nullPicture.setBoundary(QRectF(0, 0, 100, 100));
    QCOMPARE(qAlpha(render(nullPicture).pixel(50, 50)), 0);
    GraphicImage sceneless(QStringLiteral("key"));
    sceneless.setBoundary(QRectF(0, 0, 100, 100));
    QCOMPARE(qAlpha(render(sceneless).pixel(50, 50)), 0);
}

void tst_GraphicImage::copySharesPicture()
{
    FakeScene scene;
    GraphicImage item(cache(scene, halves(8, 8)), &scene);
    item.setUserId(2);
    drag(item, QPointF(0, 0), QPointF(40, 40));
    // The caller owns what copy returns.
    std::unique_ptr<whiteboard::GraphicItem> copied(item.copy());
    auto* copy = qobject_cast<GraphicImage*>(copied.get());
    QVERIFY(copy);
    QCOMPARE(copy->imageKey(), item.imageKey());
    // Compares pointers, not pixels: both items must resolve to the same cached picture.
    QCOMPARE(scene.findImage(copy->imageKey()), scene.findImage(item.imageKey()));
    QCOMPARE(copy->path(), item.path());
    QCOMPARE(copy->boundary(), item.boundary());
    QCOMPARE(copy->pressPoint(), item.pressPoint());
    // A copy is a new item with its own gid and no owner yet, although the original belongs to
    // user 2.
    QVERIFY(copy->gid() != item.gid());
    QCOMPARE(copy->userId(), qint64(0));
    QVERIFY(copy->controller() && copy->controller() != item.controller());
    QCOMPARE(render(*copy), render(item));
}

void tst_GraphicImage::roundTrip()
{
    FakeScene sender;
    GraphicImage source(cache(sender, halves(30, 20)), &sender);
    source.setUserId(5);
    source.setTimestamp(1234);
    source.setOpacity(0.25);
    drag(source, QPointF(5, 5), QPointF(65, 45));

    // The picture travels as Qt's stream form: a marker 1, then PNG.
    std::unique_ptr<parlo::whiteboard::Image> message(source.pbData());
    QVERIFY(message->has_image());
    // The length is given because the literal starts with zero bytes, at which a plain C string
    // would end.
    QCOMPARE(QByteArray::fromStdString(message->image()).left(8), QByteArray("\x00\x00\x00\x01\x89PNG", 8));

    // A second scene with its own cache, so the picture can reach the received item through the
    // bytes alone.
    FakeScene receiver;
    GraphicImage received(QString(), &receiver);
    received.deserialize(source.serialize());
    QCOMPARE(received.gid(), source.gid());
    QCOMPARE(received.userId(), source.userId());
    QCOMPARE(received.timestamp(), source.timestamp());
    QCOMPARE(received.opacity(), 0.25);
    QCOMPARE(received.path(), source.path());
    QCOMPARE(received.boundary(), source.boundary());
    QCOMPARE(received.hitPath(), source.hitPath());
    QVERIFY(!received.imageKey().isEmpty());
    const QImage* picture = receiver.findImage(received.imageKey());
    QVERIFY(picture);
    // Converted first because decoding may yield another pixel format, and images of different
    // formats do not compare equal.
    QCOMPARE(picture->convertToFormat(QImage::Format_ARGB32), halves(30, 20));
}

void tst_GraphicImage::samePictureIsCachedOnce()
{
    FakeScene sender;
    GraphicImage source(cache(sender, halves(16, 16)), &sender);
    drag(source, QPointF(0, 0), QPointF(20, 20));
    const QByteArray bytes = source.serialize();

    FakeScene receiver;
    GraphicImage first(QString(), &receiver);
    GraphicImage second(QString(), &receiver);
    first.deserialize(bytes);
    // The second decoded copy is dropped (the leak checker would see it
    // otherwise) and both show the first one's picture.
    second.deserialize(bytes);
    QCOMPARE(second.imageKey(), first.imageKey());
    // Equal keys could still hide a replaced picture; equal pointers show that the first one
    // stayed in the cache.
    QCOMPARE(receiver.findImage(second.imageKey()), receiver.findImage(first.imageKey()));
}

void tst_GraphicImage::readerEdgeCases()
{
    FakeScene scene;
    // Bytes that are no picture: a null picture, cached, and nothing drawn.
    parlo::whiteboard::Image garbage;
    // Four marker bytes and nine of text make the 13; the leading zeros rule out the constructor
    // without a length.
    garbage.set_image(std::string("\x00\x00\x00\x01not a png", 13));
    garbage.set_allocated_point(ShapeMessage::point(QPointF(0, 0)));
    garbage.set_width(50);
    garbage.set_height(50);
    GraphicImage item(QStringLiteral("before"), &scene);
    // Silences Qt's log around the one call that is expected to complain, and is undone right
    // after it so that later messages show.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    item.deserialize(ShapeMessage::toBytes(garbage));
    qInstallMessageHandler(nullptr);
    // The old key must not survive, or the item would go on showing a picture that the sender has
    // replaced.
    QVERIFY(item.imageKey() != QStringLiteral("before"));
    QVERIFY(scene.findImage(item.imageKey()));
    QVERIFY(scene.findImage(item.imageKey())->isNull());
    QCOMPARE(item.boundary(), QRectF(0, 0, 50, 50));
    QCOMPARE(qAlpha(render(item).pixel(25, 25)), 0);

    // No picture and no box: identity and opacity only; the style is not
    // part of a picture's message.
    GraphicImage kept(QStringLiteral("kept"), &scene);
    kept.setBoundary(QRectF(1, 2, 3, 4));
    kept.setPen(QPen(Qt::green));
    // Fields left unset must be told apart from fields set to zero: the box and key set above have
    // to stay as they are.
    parlo::whiteboard::Image bare;
    bare.mutable_base()->set_gid("g1");
    bare.set_opacity(0.5f);
    kept.deserialize(ShapeMessage::toBytes(bare));
    QCOMPARE(kept.gid(), QStringLiteral("g1"));
    QCOMPARE(kept.opacity(), 0.5);
    QCOMPARE(kept.imageKey(), QStringLiteral("kept"));
    QCOMPARE(kept.boundary(), QRectF(1, 2, 3, 4));
    QCOMPARE(kept.pen(), QPen(Qt::green));

    // An unknown key writes no picture; the box always.
    std::unique_ptr<parlo::whiteboard::Image> written(kept.pbData());
    QVERIFY(!written->has_image());
    QVERIFY(written->has_point() && written->has_width() && written->has_height() && written->has_opacity());
    QCOMPARE(written->base().type(), int(whiteboard::GraphicItem::Image));

    const google::protobuf::LogSilencer quiet;
    // Bytes that do not parse must leave the item alone; the gid read from the message before is
    // still there.
    kept.deserialize(QByteArray("\x0a\x10\x00", 3));
    QCOMPARE(kept.gid(), QStringLiteral("g1"));
}

void tst_GraphicImage::serializeToActionData()
{
    FakeScene scene;
    GraphicImage item(cache(scene, halves(2, 2)), &scene);
    parlo::whiteboard::GraphicAction action;
    // Fills another member of the oneof first, to show that writing the picture switches the
    // action over to the image list.
    action.mutable_arrow_list()->add_arrows();
    item.serializeToActionData(&action);
    QCOMPARE(action.action_data_case(), parlo::whiteboard::GraphicAction::kImageList);
    QCOMPARE(action.image_list().images_size(), 1);
    QCOMPARE(ShapeMessage::toBytes(action.image_list().images(0)), item.serialize());
}

QTEST_MAIN(tst_GraphicImage)
#include "tst_graphicimage.moc"
