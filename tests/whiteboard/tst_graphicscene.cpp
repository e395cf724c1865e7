// The board's document: layers and their sorted queries, lookups by gid,
// selection and focus, the picture cache and the item factories, and a
// board made without a view.
#include "graphicimage.h"
#include "graphiclineitem.h"
#include "graphicmarkitem.h"
#include "graphicscene.h"
#include "graphictextitem.h"
#include "testshape.h"

#include <QDateTime>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using whiteboard::GraphicItem;
using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;

namespace {

// Keeps the order of the list, so one comparison checks both which items are present and how they
// are sorted.
QStringList gids(const QList<GraphicItemPtr>& items)
{
    QStringList result;
    for (const GraphicItemPtr& item : items)
        result << item->gid();
    return result;
}

// A view of 540 x 360 pixels showing the middle half of the default board.
struct Board
{
    // The scene becomes a child of the view, which deletes it; the struct therefore keeps a plain
    // pointer and has no destructor.
    Board()
        : scene(new GraphicScene(&view))
    {
        // The board is 1080 by 720 at scale 1, so a view of this size starts at board point (270,
        // 180). The tests subtract that offset to get view points.
        view.setSize(QSizeF(540, 360));
    }
    GraphicItemPtr add(const QRectF& box, qint64 timestamp, const QString& gid,
                       TestShape::Outline outline = TestShape::Box)
    {
        auto* shape = new TestShape(scene, box, timestamp, Qt::red, outline);
        // The gid is set before the item joins the scene, so it is findable under that name from
        // the start.
        shape->setGid(gid);
        // The scene takes the raw pointer into a shared handle. Tests should hold on to the
        // returned handle rather than the pointer if the item is to outlive its removal.
        return scene->addItem(GraphicScene::LayerItems, shape);
    }
    // Must stay above the scene: members are initialised in this order, and the scene's
    // constructor gets the view's address.
    QQuickItem view;
    GraphicScene* scene;
};

} // namespace

class TestGraphicScene : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void sortedQueries_data();
    void sortedQueries();
    void findItemsMapsTheViewRectangle();
    void layersKeepItemsApart();
    void removedItemLivesWhileHeld();
    void itemAt();
    void itemAtWithoutViewSize();
    void itemAtReachesHitBand();
    void itemByGid();
    void focusAndSelection();
    void imageCacheKeysWholeContent();
    void imageCacheOwnership();
    void createImage();
    void createTextAndMark();
    void sceneWithoutView();
    void sceneFromQml();
    void outboundMessages();
};

// The starting values apply to a scene whose view has no size yet, which is why the viewport is
// empty although the board already has its size.
void TestGraphicScene::defaults()
{
    QQuickItem view;
    auto* scene = new GraphicScene(&view);
    QCOMPARE(scene->parent(), &view);
    QCOMPARE(scene->sceneSize(), QSize(1080, 720));
    QCOMPARE(scene->scale(), 1.0);
    QCOMPARE(scene->viewport(), QRectF(0, 0, 0, 0));
    QCOMPARE(scene->toolType(), GraphicDefine::Selector);
    QCOMPARE(scene->backgroundBrush(), QBrush(QColor(QStringLiteral("#b2b2b2")), Qt::CrossPattern));
    QVERIFY(!scene->backgroundColor().isValid());
    QCOMPARE(scene->thumbnailSize(), QSize(1080, 720));
    QCOMPARE(scene->smallThumbnailSize(), QSize(120, 90));
    // With C++ ownership the QML engine's garbage collector leaves the scene alone, even when
    // script code gets hold of it.
    QCOMPARE(QJSEngine::objectOwnership(scene), QJSEngine::CppOwnership);
    for (int layer = 0; layer <= 3; ++layer)
        QCOMPARE(scene->itemCount(GraphicScene::SceneLayer(layer)), 0);
    QVERIFY(scene->allItems(GraphicScene::LayerItems).isEmpty());

    // The thumbnails stay the scene's size whatever the view asks.
    scene->setThumbnailSize(QSize(10, 10));
    QCOMPARE(scene->thumbnailSize(), QSize(1080, 720));

    // Server time: local time until the join sets an offset.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The stamp is taken between two readings of the local clock, so the check needs no tolerance.
    const qint64 stamp = qint64(scene->serverTimestamp());
    QVERIFY(stamp >= before && stamp <= QDateTime::currentMSecsSinceEpoch());
}

void TestGraphicScene::sortedQueries_data()
{
    QTest::addColumn<QList<qint64>>("timestamps");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("oldestFirst");

    QTest::newRow("distinct") << QList<qint64>{5, 9, 7} << QStringList{"five", "nine", "seven"}
                              << QStringList{"five", "seven", "nine"};
    // Equal times follow the gids, so every participant stacks them alike.
    QTest::newRow("equal") << QList<qint64>{7, 7, 7} << QStringList{"c", "a", "b"} << QStringList{"a", "b", "c"};
    // Time decides first: e at 5, then the two items at 7 ordered by gid as a and b, then n at 9.
    QTest::newRow("mixed") << QList<qint64>{5, 9, 7, 7} << QStringList{"e", "n", "b", "a"}
                           << QStringList{"e", "a", "b", "n"};
}

void TestGraphicScene::sortedQueries()
{
    QFETCH(QList<qint64>, timestamps);
    QFETCH(QStringList, names);
    QFETCH(QStringList, oldestFirst);

    Board board;
    for (int i = 0; i < timestamps.size(); ++i)
        board.add(QRectF(100 + 40 * i, 100, 30, 30), timestamps[i], names[i]);

    QStringList newestFirst = oldestFirst;
    std::reverse(newestFirst.begin(), newestFirst.end());
    // The order names read the other way round from what one might expect: DescendingOrder gives
    // the oldest item first, AscendingOrder the newest.
    QCOMPARE(gids(board.scene->allItems(GraphicScene::LayerItems, Qt::DescendingOrder)), oldestFirst);
    QCOMPARE(gids(board.scene->allItems(GraphicScene::LayerItems, Qt::AscendingOrder)), newestFirst);

    QList<GraphicItemPtr> items = board.scene->allItems(GraphicScene::LayerItems);
    // Turned round first, so the static sort gets a list in a different order from the one
    // allItems returned.
    std::reverse(items.begin(), items.end());
    GraphicScene::sortGraphicItems(items, Qt::DescendingOrder);
    QCOMPARE(gids(items), oldestFirst);
}

void TestGraphicScene::findItemsMapsTheViewRectangle()
{
    Board board; // view (0, 0) is board (270, 180)
    board.add(QRectF(280, 190, 10, 10), 2, "inside");
    board.add(QRectF(100, 100, 10, 10), 1, "left of the view");
    board.add(QRectF(500, 350, 10, 10), 3, "middle");

    // The whole view maps to the board area from (270, 180) to (810, 540), which leaves out the
    // item at (100, 100). Without an order argument the oldest comes first.
    QCOMPARE(gids(board.scene->findItems(GraphicScene::LayerItems, QRectF(0, 0, 540, 360))),
             (QStringList{"inside", "middle"}));
    // This corner maps to (270, 180) up to (320, 230), too small to reach the item at (500, 350).
    QCOMPARE(gids(board.scene->findItems(GraphicScene::LayerItems, QRectF(0, 0, 50, 50))), QStringList{"inside"});
    QCOMPARE(gids(board.scene->findItems(GraphicScene::LayerItems, QRectF(0, 0, 540, 360), Qt::AscendingOrder)),
             (QStringList{"middle", "inside"}));
}

// An item belongs to the layer it was added to, and counts, removals and lookups on one layer must
// not touch another.
void TestGraphicScene::layersKeepItemsApart()
{
    Board board;
    GraphicScene* scene = board.scene;
    const GraphicItemPtr committed = board.add(QRectF(10, 10, 10, 10), 1, "committed");
    const GraphicItemPtr drawn(new TestShape(scene, QRectF(10, 10, 10, 10), 2));
    scene->addItem(GraphicScene::LayerEditing, drawn);
    scene->addItems(GraphicScene::LayerMarks, {GraphicItemPtr(new TestShape(scene, QRectF(1, 1, 5, 5), 3)),
                                               GraphicItemPtr(new TestShape(scene, QRectF(9, 9, 5, 5), 4))});

    QCOMPARE(scene->itemCount(GraphicScene::LayerBackground), 0);
    QCOMPARE(scene->itemCount(GraphicScene::LayerItems), 1);
    QCOMPARE(scene->itemCount(GraphicScene::LayerEditing), 1);
    QCOMPARE(scene->itemCount(GraphicScene::LayerMarks), 2);
    // Only committed items are found by gid and by point.
    QVERIFY(scene->itemByGid(drawn->gid()).isNull());

    // Adding the same handle twice keeps one entry; LayerAll is no layer.
    scene->addItem(GraphicScene::LayerItems, committed);
    QCOMPARE(scene->itemCount(GraphicScene::LayerItems), 1);
    // The item is dropped, not spread over the layers.
    scene->addItem(GraphicScene::LayerAll, GraphicItemPtr(new TestShape(scene, QRectF(1, 1, 1, 1), 0)));
    QCOMPARE(scene->itemCount(GraphicScene::LayerItems), 1);

    scene->removeItems(GraphicScene::LayerMarks, scene->allItems(GraphicScene::LayerMarks));
    QCOMPARE(scene->itemCount(GraphicScene::LayerMarks), 0);
    // Adding null is allowed and returns a null handle.
    QCOMPARE(scene->addItem(GraphicScene::LayerItems, nullptr), GraphicItemPtr());
}

// Removal gives up the scene's references but does not destroy an item that someone still holds.
void TestGraphicScene::removedItemLivesWhileHeld()
{
    Board board;
    GraphicItemPtr item = board.add(QRectF(10, 10, 10, 10), 1, "kept");
    // A QPointer does not keep the item alive and turns null on deletion, so it can observe the
    // moment the item goes.
    QPointer<GraphicItem> watch = item.data();
    board.scene->removeItem(GraphicScene::LayerItems, item);
    QCOMPARE(board.scene->itemCount(GraphicScene::LayerItems), 0);
    QVERIFY(board.scene->itemByGid("kept").isNull());
    QVERIFY(watch);
    item.reset();
    // The item must be gone as soon as the last handle is released, without waiting for the event
    // loop. A reference forgotten in the scene's index would also show up here.
    QVERIFY(!watch);
}

// The boxes "old" and "new" overlap between (350, 250) and (400, 300), which is where the order
// argument decides.
void TestGraphicScene::itemAt()
{
    Board board; // view point = board point - (270, 180)
    board.add(QRectF(300, 200, 100, 100), 1, "old");
    board.add(QRectF(350, 250, 100, 100), 2, "new");
    board.add(QRectF(500, 200, 100, 100), 3, "round", TestShape::Round);
    GraphicScene* scene = board.scene;

    // View point (100, 90) is board point (370, 270), in the overlap. By default the newest item
    // wins, as it is painted on top.
    QCOMPARE(scene->itemAt(QPointF(100, 90))->gid(), QString("new"));
    QCOMPARE(scene->itemAt(QPointF(100, 90), Qt::DescendingOrder)->gid(), QString("old"));
    // Board point (310, 210), covered by "old" alone.
    QCOMPARE(scene->itemAt(40, 30)->gid(), QString("old"));
    QVERIFY(scene->itemAt(QPointF(10, 10)).isNull());
    // Inside the ellipse's box, outside the ellipse.
    QCOMPARE(scene->itemAt(QPointF(280, 70))->gid(), QString("round"));
    // Board point (502, 202) is in the box of the ellipse, 2 units from its corner, but well
    // outside the curve.
    QVERIFY(scene->itemAt(QPointF(232, 22)).isNull());
    // The transform applies to the board point.
    QCOMPARE(scene->itemAt(QPointF(10, 10), Qt::AscendingOrder, Qt::IntersectsItemShape,
                           QTransform::fromTranslate(40, 30))
                 ->gid(),
             QString("old"));
}

void TestGraphicScene::itemAtReachesHitBand()
{
    // A horizontal line, 8 units thick, drawn on a peer's board: its box has
    // no height, but its band reaches (8 + 6) / 2 = 7 units either side.
    Board board; // view point = board point - (270, 180)
    parlo::whiteboard::Line line;
    line.mutable_base()->set_gid("thin");
    line.mutable_start()->set_x(300);
    line.mutable_start()->set_y(300);
    line.mutable_end()->set_x(500);
    line.mutable_end()->set_y(300);
    line.mutable_stroke()->set_width(8);
    auto* item = new whiteboard::GraphicLineItem(board.scene);
    // The std::string is passed on with its length, since serialized messages may contain zero
    // bytes.
    const std::string bytes = line.SerializeAsString();
    item->deserialize(QByteArray(bytes.data(), qsizetype(bytes.size())));
    board.scene->addItem(GraphicScene::LayerItems, item);

    // View point (130, 120) is the middle of the line at board point (400, 300). Offsets up to 6.5
    // are within the reach of 7, and the two points checked after the loop are 8 away.
    for (double dy : {-6.5, -3.0, 0.0, 3.0, 6.5})
        QVERIFY2(board.scene->itemAt(QPointF(130, 120 + dy)), qPrintable(QString::number(dy)));
    QVERIFY(board.scene->itemAt(QPointF(130, 128)).isNull());
    QVERIFY(board.scene->itemAt(QPointF(130, 112)).isNull());
}

// A query before the view has been laid out must give a defined result.
void TestGraphicScene::itemAtWithoutViewSize()
{
    QQuickItem view;
    auto* scene = new GraphicScene(&view);
    // Placed around the origin, so it is found exactly when the point (300, 300) has been mapped
    // to (0, 0).
    auto* corner = new TestShape(scene, QRectF(-5, -5, 10, 10), 1);
    scene->addItem(GraphicScene::LayerItems, corner);
    // Without a size every view point is the board's origin.
    QCOMPARE(scene->itemAt(QPointF(300, 300)).data(), corner);
}

// The gid lookup serves incoming updates, so it has to find items that the queries for painting
// leave out, and it has to stay right through renaming, removal and moving.
void TestGraphicScene::itemByGid()
{
    Board board;
    GraphicScene* scene = board.scene;
    board.add(QRectF(10, 10, 10, 10), 4, "Item");
    board.add(QRectF(3000, 3000, 10, 10), 5, "dragged off");
    board.add(QRectF(-50, -50, 10, 10), 5, "above and left");
    board.add(QRectF(100, 100, 0, 0), 6, "no size");
    // Two items share a gid; the lookup returns the one with the earlier time, which is also the
    // one added first.
    const GraphicItemPtr older = board.add(QRectF(200, 200, 10, 10), 1, "twice");
    board.add(QRectF(300, 300, 10, 10), 2, "twice");

    // Gids are compared with case.
    QVERIFY(scene->itemByGid("item").isNull());
    QVERIFY(scene->itemByGid("missing").isNull());
    QCOMPARE(scene->itemByGid("Item")->gid(), QString("Item"));
    // Off the board or without size, items still take their updates.
    QVERIFY(!scene->allItems(GraphicScene::LayerItems).contains(scene->itemByGid("dragged off")));
    QVERIFY(scene->itemByGid("dragged off"));
    QVERIFY(scene->itemByGid("above and left"));
    QVERIFY(scene->itemByGid("no size"));
    QCOMPARE(scene->itemByGid("twice").data(), older.data());

    // A received message may rename an item; the index follows.
    GraphicItemPtr renamed = scene->itemByGid("Item");
    // setGid is called on the item, not on the scene, so the scene has to learn of the change from
    // the item and drop the old name.
    renamed->setGid("Renamed");
    QVERIFY(scene->itemByGid("Item").isNull());
    QCOMPARE(scene->itemByGid("Renamed").data(), renamed.data());
    scene->removeItem(GraphicScene::LayerItems, renamed);
    QVERIFY(scene->itemByGid("Renamed").isNull());
    // The handle keeps the removed item alive. Renaming it now must not bring it back into the
    // index.
    renamed->setGid("Again");
    QVERIFY(scene->itemByGid("Again").isNull());

    // Re-placing an item after a move keeps it findable at its new place.
    GraphicItemPtr moved = scene->itemByGid("dragged off");
    static_cast<TestShape*>(moved.data())->place(QRectF(400, 300, 20, 20));
    // Moving a shape does not by itself refresh where the scene looks for it; updateItem has to
    // follow the change of place.
    scene->updateItem(GraphicScene::LayerItems, moved);
    // View point (140, 130) is board point (410, 310), inside the new box.
    QCOMPARE(scene->itemAt(QPointF(140, 130)).data(), moved.data());
    // Six items were added and one was removed. Unlike allItems, the count includes those off the
    // board.
    QCOMPARE(scene->itemCount(GraphicScene::LayerItems), 5);
}

void TestGraphicScene::focusAndSelection()
{
    Board board;
    GraphicScene* scene = board.scene;
    const GraphicItemPtr first = board.add(QRectF(10, 10, 10, 10), 1, "first");
    const GraphicItemPtr second = board.add(QRectF(30, 10, 10, 10), 2, "second");
    // The spy is created before the first change, so its count covers the whole test.
    QSignalSpy focusChanged(scene, &GraphicScene::focusItemChanged);

    scene->setFocusItem(first);
    QCOMPARE(scene->focusItem(), first.data());
    QVERIFY(first->activeFocus());
    // Setting the same item again must not emit the signal, so the count stays at 1.
    scene->setFocusItem(first);
    QCOMPARE(focusChanged.count(), 1);

    scene->setFocusItem(second);
    // The scene takes the focus from the previous item itself; callers do not clear it first.
    QVERIFY(!first->activeFocus());
    QVERIFY(second->activeFocus());
    scene->setFocusItem(GraphicItemPtr());
    QVERIFY(!second->activeFocus());
    QCOMPARE(scene->focusItem(), nullptr);
    // One signal each for the first item, the second item and clearing the focus.
    QCOMPARE(focusChanged.count(), 3);

    scene->setSelectedItems({first, second});
    // The selection keeps the order in which the items were given.
    QCOMPARE(scene->selectedItems(), (QList<GraphicItemPtr>{first, second}));
    scene->removeSelectedItem(first);
    QCOMPARE(scene->selectedItems(), QList<GraphicItemPtr>{second});
}

void TestGraphicScene::imageCacheKeysWholeContent()
{
    QImage top(8, 8, QImage::Format_ARGB32);
    top.fill(Qt::white);
    QImage bottom = top.copy();
    // The changed pixel is in the last of the eight rows, so a hash over just the beginning of the
    // data would miss it.
    bottom.setPixel(3, 7, qRgb(255, 0, 0));
    // Same size, same first row: still two pictures.
    QVERIFY(GraphicScene::hashImage(top) != GraphicScene::hashImage(bottom));
    QCOMPARE(GraphicScene::hashImage(top), GraphicScene::hashImage(top.copy()));
    // Opaque white has the same bytes in both formats, so the keys can differ only if the format
    // is part of the hash.
    QVERIFY(GraphicScene::hashImage(top) != GraphicScene::hashImage(top.convertToFormat(QImage::Format_RGB32)));
    // A null image has an empty key, which the callers below use as the sign for no picture.
    QVERIFY(GraphicScene::hashImage(QImage()).isEmpty());

    // Padding at the end of each line is not part of the picture.
    const int width = 3;
    // Three RGB888 pixels take 9 bytes, so each line of 12 ends with 3 bytes of padding.
    const int stride = 12;
    uchar first[stride * 2];
    uchar second[stride * 2];
    for (int i = 0; i < stride * 2; ++i) {
        // Pixel bytes are equal in both buffers; the padding is 0x11 in one and 0xee in the other.
        first[i] = uchar(i % stride < width * 3 ? i : 0x11);
        second[i] = uchar(i % stride < width * 3 ? i : 0xee);
    }
    // This constructor uses the buffer without copying it, so the arrays have to outlive the
    // images.
    const QImage a(first, width, 2, stride, QImage::Format_RGB888);
    const QImage b(second, width, 2, stride, QImage::Format_RGB888);
    QCOMPARE(GraphicScene::hashImage(a), GraphicScene::hashImage(b));
}

// The cache takes over a picture when its content is new. For content it already holds, it returns
// the existing key and the picture stays with the caller, who must free it.
void TestGraphicScene::imageCacheOwnership()
{
    Board board;
    GraphicScene* scene = board.scene;
    auto* picture = new QImage(4, 4, QImage::Format_ARGB32);
    picture->fill(Qt::blue);
    const QString key = scene->createImageCache(picture);
    QCOMPARE(scene->findImage(key), picture);

    // Held by a unique_ptr because the cache will refuse it. Were it taken over as well, it would
    // be deleted twice.
    auto duplicate = std::make_unique<QImage>(picture->copy());
    QCOMPARE(scene->createImageCache(duplicate.get()), key);
    QCOMPARE(scene->findImage(key), picture); // the duplicate stays ours

    auto other = new QImage(4, 4, QImage::Format_ARGB32);
    other->fill(Qt::green);
    const QString otherKey = scene->createImageCache(other);
    QVERIFY(otherKey != key);
    QCOMPARE(scene->findImage(otherKey), other);
    QCOMPARE(scene->findImage("no such key"), nullptr);
    // Null is accepted and gives an empty key rather than a cache entry.
    QVERIFY(scene->createImageCache(nullptr).isEmpty());
}

void TestGraphicScene::createImage()
{
    Board board;
    GraphicScene* scene = board.scene;

    // The factories hand ownership to the caller. A null image still gives an item, just without a
    // picture key.
    std::unique_ptr<whiteboard::GraphicImage> empty(scene->createImage(QImage()));
    QVERIFY(empty);
    QVERIFY(empty->imageKey().isEmpty());
    // New items are stamped with the server's time; five seconds leave room for a slow machine.
    QVERIFY(qAbs(empty->timestamp() - qint64(scene->serverTimestamp())) < 5000);

    QImage picture(6, 4, QImage::Format_ARGB32);
    picture.fill(Qt::yellow);
    std::unique_ptr<whiteboard::GraphicImage> first(scene->createImage(picture));
    std::unique_ptr<whiteboard::GraphicImage> second(scene->createImage(picture));
    QCOMPARE(first->imageKey(), GraphicScene::hashImage(picture));
    QCOMPARE(second->imageKey(), first->imageKey());
    // Compared by value, because the cache holds its own image object. Both items refer to it
    // through the same key.
    QCOMPARE(*scene->findImage(first->imageKey()), picture);
    QCOMPARE(first->scene(), scene);

    std::unique_ptr<whiteboard::GraphicImage> unreadable(scene->createImage(QString()));
    QVERIFY(unreadable->imageKey().isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath("picture.png");
    QImage green(5, 5, QImage::Format_ARGB32);
    green.fill(Qt::green);
    QVERIFY(green.save(path));
    // The string is a URL, not a plain path, hence the conversion.
    std::unique_ptr<whiteboard::GraphicImage> loaded(scene->createImage(QUrl::fromLocalFile(path).toString()));
    // The expected key comes from reading the saved file again. Loading may yield another pixel
    // format than the image that was saved, and the format is part of the key.
    QCOMPARE(loaded->imageKey(), GraphicScene::hashImage(QImage(path)));
    QVERIFY(scene->findImage(loaded->imageKey()));
}

void TestGraphicScene::createTextAndMark()
{
    Board board;
    GraphicScene* scene = board.scene;
    std::unique_ptr<whiteboard::GraphicTextItem> text(scene->createText("hello", QFont()));
    std::unique_ptr<whiteboard::GraphicMarkItem> mark(scene->createMark("Ann", QFont()));
    QCOMPARE(text->scene(), scene);
    QCOMPARE(mark->scene(), scene);
    // Without a QObject parent the item is not deleted by the scene, so the unique_ptr is its sole
    // owner.
    QCOMPARE(text->parent(), nullptr);
    QVERIFY(qAbs(text->timestamp() - qint64(scene->serverTimestamp())) < 5000);
    QVERIFY(qAbs(mark->timestamp() - qint64(scene->serverTimestamp())) < 5000);
}

// With no view to map from or paint to, calls must still return, and queries must give defined
// results. The run of setters checks nothing beyond that they get through.
void TestGraphicScene::sceneWithoutView()
{
    GraphicScene scene;
    QCOMPARE(scene.view(), nullptr);
    scene.init();
    scene.update(QRectF(0, 0, 10, 10));
    scene.setScale(2);
    scene.updateViewport(QPointF(10, 10));
    scene.move(5, 5);
    scene.setViewport(QRectF(0.1, 0.1, 0.5, 0.5));
    scene.setSceneSize(QSize(200, 100));
    scene.setDevicePixelRatio(2);
    scene.setRotation(10);
    scene.setBackgroundColor(Qt::white);
    // The box surrounds the origin, because without a view a point query falls back to (0, 0).
    const GraphicItemPtr item = scene.addItem(GraphicScene::LayerItems, new TestShape(&scene, QRectF(-2, -2, 5, 5), 1));
    QCOMPARE(scene.itemAt(QPointF(50, 50)), item);
    // An area query finds nothing, although the same item is found by point.
    QVERIFY(scene.findItems(GraphicScene::LayerItems, QRectF(0, 0, 100, 100)).isEmpty());
    QCOMPARE(scene.transformToScene(QPointF(10, 10)), QPointF(0, 0));
    QImage canvas(10, 10, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    scene.render(&painter);
    // The result can be dereferenced but holds a null image, so callers have to test the image.
    QVERIFY(scene.thumbnailImage()->isNull());
    QVERIFY(scene.thumbnailImage(true)->isNull());
}

// QML creates the type with its default constructor, so this scene has no view either.
void TestGraphicScene::sceneFromQml()
{
    qmlRegisterType<GraphicScene>("WhiteboardSceneTest", 1, 0, "GraphicScene");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The scale is set while the object is created, before init runs, and has to be accepted that
    // early.
    component.setData("import WhiteboardSceneTest 1.0\nGraphicScene { scale: 2 }", QUrl());
    // The caller owns the created object. It is declared after the engine and the component, so it
    // is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* scene = qobject_cast<GraphicScene*>(object.get());
    QVERIFY(scene);
    QCOMPARE(scene->scale(), 2.0);
    scene->init();
    scene->update(QRectF(0, 0, 100, 100));
}

void TestGraphicScene::outboundMessages()
{
    using namespace parlo::whiteboard;
    Board board;
    // The scene reads the view's "id" property and puts it on outgoing messages as the board's id.
    board.view.setProperty("id", QStringLiteral("board-7"));
    board.scene->setCurrentAccountId(7);
    board.scene->setUserName(QStringLiteral("Ada"));
    // The newer item is added first, so the join record below cannot pass by taking the first item
    // added. Both times need more than 32 bits.
    board.add(QRectF(40, 10, 20, 20), 6'000'000'000'000, QStringLiteral("newer"));
    board.add(QRectF(10, 10, 20, 20), 5'000'000'000'123, QStringLiteral("older"));

    // Nobody listens: the scene frees the message (LeakSanitizer checks).
    board.scene->updateUserMouseInfoData(QPointF(1, 2));

    std::vector<std::unique_ptr<TransferData>> received;
    // The receiver of sendData owns the message, so there must be exactly one that stores or
    // deletes it. The slot runs during the call, and the list is up to date when the call returns.
    connect(board.scene, &GraphicScene::sendData, this,
            [&](TransferData* data) { received.emplace_back(data); });
    // Unpacks the inner message, which travels as bytes in the single entry of the outer one.
    // Anything but one entry gives an empty message, so the comparisons fail instead of reading
    // past the end.
    const auto payload = [&](size_t index) {
        WhiteboardData data;
        const TransferData& transfer = *received.at(index);
        if (!transfer.has_multi_whiteboard_data() || transfer.multi_whiteboard_data().entries_size() != 1)
            return data;
        data.ParseFromString(transfer.multi_whiteboard_data().entries(0).data());
        return data;
    };

    // Ten calls in quick succession must give ten messages; none are merged or held back.
    for (int i = 0; i < 10; ++i)
        board.scene->updateUserMouseInfoData(QPointF(i, 2 * i));
    QCOMPARE(received.size(), size_t(10));
    QCOMPARE(received[3]->id(), std::string("board-7"));
    const WhiteboardData pointer = payload(3);
    // The kind goes with the part that is filled in: 1 here with user_action, 2 further down with
    // user_operation.
    QCOMPARE(pointer.kind(), 1);
    QCOMPARE(pointer.user_action().account_id(), qint64(7));
    QCOMPARE(pointer.user_action().action(), 2);
    QCOMPARE(pointer.user_action().mouse_info().user_name(), std::string("Ada"));
    // Message 3 comes from i = 3, so its position is (3, 6).
    QCOMPARE(pointer.user_action().mouse_info().position().x(), 3.0f);
    QCOMPARE(pointer.user_action().mouse_info().position().y(), 6.0f);

    board.scene->sendClearSceneData(UserOperation_Type_CLEAR_USER);
    QCOMPARE(received.size(), size_t(11));
    // Clearing does not concern a single item, so the entry carries no gid.
    QVERIFY(!received.back()->multi_whiteboard_data().entries(0).has_gid());
    const WhiteboardData clear = payload(10);
    QCOMPARE(clear.kind(), 2);
    QCOMPARE(clear.user_operation().account_id(), qint64(7));
    QCOMPARE(clear.user_operation().type(), UserOperation_Type_CLEAR_USER);

    // The join record carries the oldest committed item's stamp, all 64 bits.
    board.scene->sendUserJoinData(QDateTime::currentMSecsSinceEpoch() - 1000);
    QCOMPARE(received.size(), size_t(12));
    // The join record has its own field in the transfer message and is not wrapped in a whiteboard
    // entry, so payload cannot be used on it.
    QVERIFY(received.back()->has_user_join_data());
    QCOMPARE(received.back()->user_join_data().timestamp(), qint64(5'000'000'000'123));
    QVERIFY(qAbs(qint64(board.scene->serverTimestamp()) - (QDateTime::currentMSecsSinceEpoch() - 1000)) < 1000);

    // A single action names its item and type.
    const GraphicItemPtr item = board.scene->itemByGid(QStringLiteral("older"));
    // This call builds the message and returns it to the caller, who has to free it or pass it on.
    std::unique_ptr<TransferData> action(board.scene->pbGraphicActionTransferData(GRAPHIC_ACTION_UPDATE, item));
    QCOMPARE(action->id(), std::string("board-7"));
    QCOMPARE(action->multi_whiteboard_data().entries(0).gid(), std::string("older"));
    QCOMPARE(action->multi_whiteboard_data().entries(0).type(), GRAPHIC_ACTION_UPDATE);
}

QTEST_MAIN(TestGraphicScene)
#include "tst_graphicscene.moc"
