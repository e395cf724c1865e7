// Messages from other participants: two boards kept alike through every
// kind of edit, undo and clear; pointer marks; and inbound data that is
// malformed, duplicated or refers to nothing.
#include "addgraphiccommand.h"
#include "batchremovegraphiccommand.h"
#include "boardfixture.h"
#include "graphicarrowlineitem.h"
#include "graphiccontroller.h"
#include "graphicellipseitem.h"
#include "graphicimage.h"
#include "graphiclineitem.h"
#include "graphiclinesegmentitem.h"
#include "graphicmarkitem.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphictextitem.h"
#include "handledrag.h"
#include "imagecache.h"
#include "inputsteps.h"
#include "itempointer.h"
#include "movegraphiccommand.h"
#include "removegraphiccommand.h"
#include "resizegraphiccommand.h"
#include "shapelist.h"
#include "shapemessage.h"
#include "textchangecommand.h"

#include <QThread>
#include <QtTest>

#include <limits>

using namespace whiteboard;
namespace pb = parlo::whiteboard;

namespace {

// One line per committed item on the board, oldest first: identity, kind,
// style and geometry. A text's box is measured by each receiver from its
// font, so a text shows its corner, font and text instead.
QStringList snapshot(GraphicScene& scene)
{
    // The lines follow the order in which allItems returns the items, so two boards with equal
    // items in a different order give different snapshots.
    QStringList lines;
    for (const GraphicItemPtr& item : scene.allItems(AbstractGraphicScene::LayerItems)) {
        auto* shape = qobject_cast<AbstractGraphicShapeItem*>(item.data());
        // arg prints a double with six significant digits. An opacity of 0.6 that crossed the wire
        // as a float comes back as about 0.60000002, yet prints as 0.6 on both boards, so
        // snapshots ignore that rounding. A test that needs the exact value has to read the item
        // itself.
        QString line = QStringLiteral("%1 kind %2 user %3 time %4 opacity %5")
                           .arg(item->gid())
                           .arg(item->type())
                           .arg(item->userId())
                           .arg(item->timestamp())
                           .arg(item->opacity());
        // The measured width and height stay out of the line, because a difference in them between
        // two boards is allowed for text.
        if (auto* text = qobject_cast<GraphicTextItem*>(item.data())) {
            line += QStringLiteral(" at %1,%2 \"%3\" %4px").arg(item->boundary().x()).arg(item->boundary().y())
                        .arg(text->text()).arg(text->font().pixelSize());
        } else {
            const QRectF b = item->boundary();
            line += QStringLiteral(" box %1,%2 %3x%4").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
            // An image is compared by its box alone. Pen, brush and path are left out for it, and
            // so are its pixels, which the tests check through findImage.
            if (item->type() != GraphicItem::Image) {
                line += QStringLiteral(" pen %1 %2 brush %3 %4")
                            .arg(shape->pen().color().name())
                            .arg(shape->pen().width())
                            .arg(shape->brush().color().name())
                            .arg(shape->brush().style());
                line += QStringLiteral(" path");
                // Each path element is written out, so two shapes with the same bounding box but
                // different points, such as a line and its mirror image, still differ.
                for (int i = 0; i < shape->path().elementCount(); ++i)
                    line += QStringLiteral(" %1,%2").arg(shape->path().elementAt(i).x).arg(shape->path().elementAt(i).y);
            }
        }
        lines << line;
    }
    return lines;
}

// Counts the log lines of the GUI thread while it lives.
class LogCounter
{
public:
    // Counting starts from zero with each new counter. The totals are static, as the handler has
    // to be a plain function, so a second counter alive at the same time would reset the first
    // one's totals.
    LogCounter()
    {
        count = 0;
        lines.clear();
        s_previous = qInstallMessageHandler(&LogCounter::handle);
    }
    // Puts back the handler that was active before. Counters must therefore end in the reverse
    // order of their creation, which scoping them as locals gives.
    ~LogCounter() { qInstallMessageHandler(s_previous); }
    static inline int count = 0;
    static inline QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Lines from other threads, such as a render worker's, come at unpredictable moments and
        // would make exact counts unstable. Keeping them out also means that only one thread
        // touches count and lines.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++count;
            lines << text;
        }
        // Messages are passed on, so the test framework still prints them and still matches those
        // announced with ignoreMessage. The pointer is null until the constructor's assignment has
        // finished, hence the check.
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// Wraps each payload as a serialized entry of one envelope, the form in which receiveData gets
// them. The envelope is on the heap because receiveData takes it over; a caller that keeps it must
// delete it, as malformed_data does through a unique_ptr.
pb::TransferData* transfer(const std::vector<pb::WhiteboardData>& payloads)
{
    auto* data = new pb::TransferData;
    // With no payloads the loop does not run, and the envelope is left without even an empty list
    // of entries.
    for (const pb::WhiteboardData& payload : payloads)
        payload.SerializeToString(data->mutable_multi_whiteboard_data()->add_entries()->mutable_data());
    return data;
}

// Builds a pointer message of one account. In the tests below action 2 creates or moves that
// account's mark and action 1 takes it away, whatever position comes with it.
pb::WhiteboardData pointer(qint64 account, int action, double x = 0, double y = 0, const char* name = "Bob")
{
    pb::WhiteboardData payload;
    payload.set_kind(1);
    pb::UserAction* user = payload.mutable_user_action();
    user->set_account_id(account);
    user->set_action(action);
    user->mutable_mouse_info()->set_user_name(name);
    // The coordinates are narrowed to float. Values such as 250 or 125 survive that exactly, so
    // the tests can compare positions without tolerance, and 1e30 is still finite as a float.
    user->mutable_mouse_info()->mutable_position()->set_x(float(x));
    user->mutable_mouse_info()->mutable_position()->set_y(float(y));
    return payload;
}

// Builds an action that carries one stroke with a fixed pen and user, so tests vary only its kind,
// gid and path text. The path is passed on unchecked, which lets malformed rows hand in broken
// text.
pb::WhiteboardData strokeAction(pb::GraphicActionType type, const QString& gid, const std::string& path)
{
    pb::WhiteboardData payload;
    payload.set_kind(0);
    pb::GraphicAction* action = payload.mutable_graphic_action();
    action->set_type(type);
    // The gid goes both on the action and on the element. An update or removal finds its item by
    // the action's gid, while an add names the new item by the element's, so filling both makes
    // the helper fit each kind.
    action->set_gid(gid.toStdString());
    pb::Path* stroke = action->mutable_path_list()->add_paths();
    stroke->mutable_base()->set_gid(gid.toStdString());
    stroke->mutable_base()->set_user_id(7);
    stroke->set_path(path);
    stroke->mutable_stroke()->set_color("#000000");
    stroke->mutable_stroke()->set_width(3);
    return payload;
}

// A picture item of size picture.size() at (10, 10).
pb::WhiteboardData pictureAction(pb::GraphicActionType type, const QString& gid, const QImage& picture)
{
    pb::WhiteboardData payload;
    payload.set_kind(0);
    pb::GraphicAction* action = payload.mutable_graphic_action();
    action->set_type(type);
    action->set_gid(gid.toStdString());
    pb::Image* image = action->mutable_image_list()->add_images();
    image->mutable_base()->set_gid(gid.toStdString());
    image->mutable_base()->set_user_id(7);
    image->set_image(ShapeMessage::imageBytes(picture));
    // set_allocated_point takes ownership of the heap object that ShapeMessage::point returns, so
    // it must not be deleted here or given to a second message.
    image->set_allocated_point(ShapeMessage::point(QPointF(10, 10)));
    image->set_width(float(picture.width()));
    image->set_height(float(picture.height()));
    return payload;
}

// Makes pictures that differ only by shade, which has to lie in 0 to 255 for a valid colour. Shade
// 20 gives red 20, green 235, blue 128, so reading one pixel tells which picture an item shows.
QImage filled(const QSize& size, int shade)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(QColor(shade, 255 - shade, 128));
    return picture;
}

// The rectangle counterpart of strokeAction. Tests also use it for removals with an empty box,
// since there only the gid matters, even if the item is not a rectangle.
pb::WhiteboardData rectAction(pb::GraphicActionType type, const QString& gid, const QRectF& box)
{
    pb::WhiteboardData payload;
    payload.set_kind(0);
    pb::GraphicAction* action = payload.mutable_graphic_action();
    action->set_type(type);
    action->set_gid(gid.toStdString());
    pb::Rect* rect = action->mutable_rect_list()->add_rects();
    rect->mutable_base()->set_gid(gid.toStdString());
    rect->mutable_base()->set_user_id(7);
    rect->set_allocated_point(ShapeMessage::point(box.topLeft()));
    rect->set_width(float(box.width()));
    rect->set_height(float(box.height()));
    // Only a fill is set and no stroke.
    rect->mutable_fill()->set_color("#0000ff");
    return payload;
}

} // namespace

// Each test builds its own boards, so no items, undo steps or queued messages pass from one test
// to the next. The slots ending in _data supply the rows for the test of the same name.
class tst_SceneInbound : public QObject
{
    Q_OBJECT

private slots:
    void loopback();
    void createThenUpdateInOneBatch();
    void createsSeveralAndRefusesDuplicates();
    void removalLetsGoOfTheItem();
    void missingItemsChangeNothing();
    void crossedUndo();
    void pointerMarks();
    void clearFromPeerStaysOffTheUndoStack();
    void erasedItemsComeBackWhole();
    void envelopesWithoutEntries();
    void picturesWithinBudget();
    void longestTextIsShown();
    void collapsedLinesAgree_data();
    void collapsedLinesAgree();
    void malformed_data();
    void malformed();
};

// Runs one long editing session on board A and, after each step, hands A's messages to B and
// compares the two. The steps build on each other: later ones rely on item indexes, positions and
// the number of commands pushed before, so inserting a step can change the counts expected further
// down.
void tst_SceneInbound::loopback()
{
    Board a(7, QStringLiteral("Ada"));
    Board b(8, QStringLiteral("Bob"));
    GraphicScene* scene = a.scene;
    // Delivers what A has sent and then compares the boards. B must have nothing queued
    // afterwards: a receiver that answered an edit with a message of its own would set the two
    // boards echoing each other.
    const auto expectAlike = [&](const char* step) {
        a.relayTo(b);
        const QStringList left = snapshot(*a.scene);
        const QStringList right = snapshot(*b.scene);
        if (left != right)
            qWarning().noquote() << step << "\nA:\n" << left.join('\n') << "\nB:\n" << right.join('\n');
        return left == right && b.sent.empty();
    };
    // Gives an item its user and time before it is sent. Both appear in the snapshot, and the user
    // id 7 is what later separates A's items from those of user 8 in the clear by user.
    const auto stamp = [&](GraphicItem* item, qint64 time) {
        item->setUserId(7);
        item->setTimestamp(time);
        return GraphicItemPtr(item);
    };
    // Pushing a command also carries it out: the items below reach the board and the peer through
    // their add commands alone, with no separate call to addItem.
    const auto push = [&](GraphicCommand* command) { scene->addUndoCommand(command); };

    // Every kind drawn as the tools draw them, each added with its command.
    auto* rect = new GraphicRectItem(scene);
    // The drag runs from corner to corner, so the rectangle becomes 100 wide and 60 high at (20,
    // 20). The undo check further down expects exactly this box again.
    itempointer::drag(*rect, {20, 20}, {120, 80});
    auto* ellipse = new GraphicEllipseItem(scene);
    itempointer::drag(*ellipse, {200, 20}, {300, 100});
    auto* line = new GraphicLineItem(scene);
    itempointer::drag(*line, {20, 200}, {150, 260});
    auto* arrow = new GraphicArrowLineItem(scene);
    itempointer::drag(*arrow, {200, 200}, {330, 230});
    auto* pen = new GraphicPenItem(scene);
    // The pen is driven event by event, as its path depends on each point on the way and not just
    // on the first and last.
    pen->setIsEditMode(true);
    itempointer::press(*pen, {400, 20});
    for (const QPointF point : {QPointF(420, 40), QPointF(450, 30), QPointF(500, 120)})
        itempointer::move(*pen, point);
    itempointer::release(*pen, {500, 120});
    auto* polyline = new GraphicLineSegmentItem(scene);
    polyline->setIsEditMode(true);
    // Each press is followed by a move one pixel further, as a hand would do, before the next
    // press. After the last corner comes a right-button press instead of another left one.
    for (const QPointF point : {QPointF(600, 20), QPointF(700, 60), QPointF(650, 140)}) {
        itempointer::press(*polyline, point);
        itempointer::move(*polyline, point + QPointF(1, 1));
    }
    itempointer::press(*polyline, {650, 140}, Qt::RightButton);
    QFont font;
    font.setPixelSize(18);
    auto* text = scene->createText(QStringLiteral("hello"), font);
    // The box is measured from the font here, just as a receiver measures its own.
    const QRectF textBox(QPointF(40, 400), GraphicTextItem::measure(font, text->text()));
    handledrag::place(*text, handledrag::boxPath(textBox));
    // The picture has 16 by 8 pixels but is placed in a box of 64 by 32. The two sizes differ on
    // purpose, so the later check can tell whether the picture itself arrived or a copy scaled to
    // its box.
    QImage pictureData(16, 8, QImage::Format_ARGB32);
    pictureData.fill(Qt::green);
    auto* picture = scene->createImage(pictureData);
    handledrag::place(*picture, handledrag::boxPath(QRectF(300, 400, 64, 32)));

    QList<GraphicItemPtr> items;
    qint64 time = 1'700'000'000'000;
    // This order fixes the indexes used below: 0 rectangle, 1 ellipse, 2 line, 3 arrow, 4 pen
    // stroke, 5 polyline, 6 text, 7 picture. The rising timestamps give the items the same order
    // in time.
    for (GraphicItem* item : std::initializer_list<GraphicItem*>{rect, ellipse, line, arrow, pen, polyline, text,
                                                                 picture}) {
        items << stamp(item, time++);
        push(new AddGraphicCommand(items.last(), scene));
    }
    // The counter starts after A's own edits, so the check two lines down is about B taking in all
    // eight items without a log line.
    LogCounter addLog;
    QVERIFY(expectAlike("add"));
    QVERIFY2(LogCounter::lines.isEmpty(), qPrintable(LogCounter::lines.join(" | ")));
    QCOMPARE(b.scene->itemCount(AbstractGraphicScene::LayerItems), 8);
    const auto* received = static_cast<GraphicImage*>(b.scene->itemByGid(picture->gid()).data());
    QVERIFY(received->imageKey().size() > 0);
    // The picture has to arrive with its own 16 by 8 pixels, not with the 64 by 32 of its box.
    QCOMPARE(b.scene->findImage(received->imageKey())->size(), QSize(16, 8));

    // A restyled item announced as changed.
    rect->setPen(QPen(QColor("#123456"), 4));
    // The change of pen is sent directly and not pushed as a command. It is no undo step, so it
    // adds nothing to the seven undos below and survives them.
    scene->send(scene->pbGraphicActionTransferData(pb::GRAPHIC_ACTION_UPDATE, items[0]));
    QVERIFY(expectAlike("update"));

    // A body drag, then its command.
    GraphicController& rectHandles = *rect->controller();
    // The drag starts one pixel below the rectangle's top edge and moves by (300, 500), which
    // takes the box from (20, 20) to (320, 520). The drag alone already moves A's item; the
    // command then records it and tells B.
    handledrag::dragFrom(rectHandles, {70, 21}, {{370, 521}});
    push(new MoveGraphicCommand({70, 21}, rectHandles.lastPosition(), items[0], scene));
    QVERIFY(expectAlike("move"));
    // The point lies just under the moved top edge at y 520. A hit there shows that B's search by
    // position followed the move, which the snapshot comparison cannot show.
    QVERIFY(b.scene->itemAt(QPointF(372, 523)));

    // Handle drags, each recorded as a change of geometry.
    const auto resize = [&](const GraphicItemPtr& item, int key, const QPointF& to) {
        // The path is copied before the drag, because dragging a handle changes the shape in
        // place. Taken afterwards, both paths of the command would be equal and its undo would do
        // nothing.
        auto* shape = static_cast<AbstractGraphicShapeItem*>(item.data());
        const QPainterPath before = shape->path();
        handledrag::drag(*item->controller(), key, {to});
        push(new ResizeGraphicCommand(before, shape->path(), item, scene));
    };
    resize(items[1], GraphicDefine::GCP_SizeRightCenter, {340, 60});
    QVERIFY(expectAlike("resize ellipse"));
    resize(items[4], GraphicDefine::GCP_SizeBottomRight, {450, 70});
    QVERIFY(expectAlike("scale stroke"));
    resize(items[2], 258, {180, 300});
    QVERIFY(expectAlike("line end"));

    push(new TextChangeCommand(text->text(), QStringLiteral("hello there"), items[6], scene));
    QVERIFY(expectAlike("text"));
    // Removes the arrow and the polyline as a single undo step, which leaves six of the eight
    // items.
    push(new BatchRemoveGraphicCommand({items[3], items[5]}, scene, true));
    QVERIFY(expectAlike("batch removal"));
    QCOMPARE(b.scene->itemCount(AbstractGraphicScene::LayerItems), 6);

    // Undo and redo are everybody's: back to before the move, and one
    // more, the picture's add.
    for (int i = 0; i < 7; ++i) {
        // Pushed so far are eight adds, one move, three changes of geometry, one text change and
        // one batch removal. Seven undos take back the last six and then the picture's add, so
        // seven items are left and the rectangle is at (20, 20) again.
        scene->undo();
        QVERIFY2(expectAlike("undo"), qPrintable(QString::number(i)));
    }
    QCOMPARE(b.scene->itemCount(AbstractGraphicScene::LayerItems), 7);
    QVERIFY(!b.scene->itemByGid(picture->gid()));
    QCOMPARE(b.scene->itemByGid(rect->gid())->boundary(), QRectF(20, 20, 100, 60));
    for (int i = 0; i < 7; ++i) {
        // Redo runs the same seven steps forward. The boards are compared after each one, so a
        // redo that went wrong but was covered up by a later step would still be noticed.
        scene->redo();
        QVERIFY2(expectAlike("redo"), qPrintable(QString::number(i)));
    }

    // B draws too; A, the owner, clears B's items, then everything.
    auto* guest = new GraphicRectItem(b.scene);
    itempointer::drag(*guest, {800, 500}, {900, 600});
    guest->setUserId(8);
    // The drawing goes the other way this time, from B to A. The relay must empty B's queue, or
    // the next expectAlike would fail on its check that B has sent nothing.
    b.scene->addUndoCommand(new AddGraphicCommand(GraphicItemPtr(guest), b.scene));
    b.relayTo(a);
    QVERIFY(expectAlike("guest"));
    // Takes away only items with user id 8, which is the guest's rectangle alone, so the six items
    // of user 7 stay.
    scene->clearByUid(8);
    QVERIFY(expectAlike("clear by user"));
    QVERIFY(!b.scene->itemByGid(guest->gid()));
    QCOMPARE(b.scene->itemCount(AbstractGraphicScene::LayerItems), 6);
    scene->clearAll();
    QVERIFY(expectAlike("clear all"));
    QCOMPARE(b.scene->itemCount(AbstractGraphicScene::LayerItems), 0);

    // Pointers: a mark appears, follows, and leaves with its owner.
    scene->updateUserMouseInfoData({10, 10});
    a.relayTo(b);
    QCOMPARE(b.scene->itemCount(AbstractGraphicScene::LayerMarks), 1);
    scene->updateUserMouseInfoData({250, 125});
    a.relayTo(b);
    const GraphicItemPtr mark = b.scene->allItems(AbstractGraphicScene::LayerMarks).value(0);
    QCOMPARE(mark->boundary(), QRectF(250, 125, 10, 10));
    QCOMPARE(static_cast<GraphicMarkItem*>(mark.data())->text(), QStringLiteral("Ada"));
    // The leave message is built by hand and given to B directly, with A's account id 7 and action
    // 1.
    b.scene->receiveData(transfer({pointer(7, 1)}));
    QCOMPARE(b.scene->itemCount(AbstractGraphicScene::LayerMarks), 0);
}

// An update has to find an item that an earlier entry of the same envelope has just created.
// Handling entries out of order, or looking items up only in the state before the envelope, would
// lose it.
void tst_SceneInbound::createThenUpdateInOneBatch()
{
    Board board;
    board.scene->receiveData(transfer({rectAction(pb::GRAPHIC_ACTION_ADD, "r1", QRectF(100, 100, 40, 30)),
                                       rectAction(pb::GRAPHIC_ACTION_UPDATE, "r1", QRectF(800, 600, 40, 30))}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 1);
    const GraphicItemPtr item = board.scene->itemByGid("r1");
    QCOMPARE(item->boundary(), QRectF(800, 600, 40, 30));
    // Found at its new place only, across quadrants.
    QCOMPARE(board.scene->itemAt(QPointF(820, 620)), item);
    QVERIFY(!board.scene->itemAt(QPointF(120, 120)));
    // Type 2 is read as an update; an update's element never renames.
    pb::WhiteboardData modify = rectAction(pb::GRAPHIC_ACTION_MODIFY, "r1", QRectF(10, 10, 40, 30));
    // The element now says "other" while the action still says "r1". The action's gid must win, so
    // the item changes its place and keeps its name.
    modify.mutable_graphic_action()->mutable_rect_list()->mutable_rects(0)->mutable_base()->set_gid("other");
    board.scene->receiveData(transfer({modify}));
    QCOMPARE(board.scene->itemByGid("r1")->boundary(), QRectF(10, 10, 40, 30));
    // Beyond the index's area an item is still hit where it lies.
    board.scene->receiveData(transfer({rectAction(pb::GRAPHIC_ACTION_UPDATE, "r1", QRectF(6000, 6000, 40, 30))}));
    QCOMPARE(board.scene->itemAt(QPointF(6010, 6010)), item);
    // This is the item's place before the last update, so the search must have let go of it there
    // although the new position is outside the index.
    QVERIFY(!board.scene->itemAt(QPointF(20, 20)));
    // Applying a peer's message must not send anything, or each edit would travel back and forth
    // between participants.
    QVERIFY(board.sent.empty());
}

void tst_SceneInbound::createsSeveralAndRefusesDuplicates()
{
    Board board;
    pb::WhiteboardData lines;
    // The action's type is left unset and is read as an add. It also has no gid of its own: each
    // line is named by its own element, so one action can create several items.
    lines.set_kind(0);
    pb::GraphicAction* action = lines.mutable_graphic_action();
    for (int i = 0; i < 3; ++i) {
        pb::Line* line = action->mutable_line_list()->add_lines();
        line->mutable_base()->set_gid("line" + std::to_string(i));
        line->set_allocated_start(ShapeMessage::point(QPointF(10, 100 + 100 * i)));
        line->set_allocated_end(ShapeMessage::point(QPointF(300, 100 + 100 * i)));
    }
    board.scene->receiveData(transfer({lines}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 3);
    // The lines lie at y 100, 200 and 300, so the point (150, 200) can only hit the one with index
    // 1.
    QCOMPARE(board.scene->itemAt(QPointF(150, 200))->gid(), QStringLiteral("line1"));

    // The same drawing again (an echo), and one listed twice, stay single.
    LogCounter log;
    board.scene->receiveData(transfer({lines}));
    board.scene->receiveData(transfer({rectAction(pb::GRAPHIC_ACTION_ADD, "twice", QRectF(500, 500, 10, 10)),
                                       rectAction(pb::GRAPHIC_ACTION_ADD, "twice", QRectF(600, 500, 10, 10))}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 4);
    QCOMPARE(board.scene->itemByGid("twice")->boundary(), QRectF(500, 500, 10, 10));
    // Three lines come from the repeated drawing and one from the second "twice", so each refused
    // duplicate is logged exactly once. The earlier item is kept: its corner is at x 500 and not
    // at 600.
    QCOMPARE(LogCounter::count, 4);
}

// An item that is selected and has the focus must be released by both when a peer removes it.
// Otherwise the user's next key or drag would act on something no longer on the board.
void tst_SceneInbound::removalLetsGoOfTheItem()
{
    Board board;
    board.scene->receiveData(transfer({rectAction(pb::GRAPHIC_ACTION_ADD, "r1", QRectF(100, 100, 40, 30))}));
    // This reference keeps the object alive after its removal, so its own flags can still be read
    // at the end.
    const GraphicItemPtr item = board.scene->itemByGid("r1");
    // The item's flag and the scene's list are set separately, so both must be cleared by the
    // removal and both are checked below.
    item->setSelected(true);
    board.scene->setSelectedItems({item});
    board.scene->setFocusItem(item);

    // The removal carries no shape list at all; the gid is enough to find the item.
    pb::WhiteboardData removal;
    removal.set_kind(0);
    removal.mutable_graphic_action()->set_type(pb::GRAPHIC_ACTION_REMOVE);
    removal.mutable_graphic_action()->set_gid("r1");
    board.scene->receiveData(transfer({removal}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
    QCOMPARE(board.scene->focusItem(), nullptr);
    QVERIFY(board.scene->selectedItems().isEmpty());
    QVERIFY(!item->selected());
    QVERIFY(!item->activeFocus());
}

// Removing, updating or saying goodbye to something unknown is ordinary when edits of two
// participants cross. It has to pass without a change and without a log line, unlike malformed
// data, which logs one line.
void tst_SceneInbound::missingItemsChangeNothing()
{
    Board board;
    board.scene->receiveData(transfer({rectAction(pb::GRAPHIC_ACTION_ADD, "r1", QRectF(100, 100, 40, 30))}));
    const QStringList before = snapshot(*board.scene);
    LogCounter log;
    pb::WhiteboardData removal = rectAction(pb::GRAPHIC_ACTION_REMOVE, "nobody", QRectF());
    board.scene->receiveData(transfer({removal, rectAction(pb::GRAPHIC_ACTION_UPDATE, "nobody", QRectF()),
                                       pointer(9, 1)}));
    QCOMPARE(snapshot(*board.scene), before);
    QCOMPARE(LogCounter::count, 0);
}

// Follows the marks of several accounts through creation, moves, leaving and return. Only messages
// of other accounts count, there is one mark for each account, and the search by position must
// agree with the list of marks at each stage.
void tst_SceneInbound::pointerMarks()
{
    Board board(7);
    // The local account's own pointer is not shown.
    board.scene->receiveData(transfer({pointer(7, 2, 50, 50)}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerMarks), 0);

    // The first message creates the mark at the origin, the next moves it.
    board.scene->receiveData(transfer({pointer(9, 2, 50, 50, "Bob")}));
    const GraphicItemPtr mark = board.scene->allItems(AbstractGraphicScene::LayerMarks).value(0);
    QVERIFY(mark);
    // The position (50, 50) of the first message is not used, so the mark starts at (0, 0) with
    // its default size.
    QCOMPARE(mark->boundary(), QRectF(0, 0, 10, 10));
    QCOMPARE(mark->userId(), qint64(9));
    mark->setBoundary(QRectF(0, 0, 60, 20)); // as its painting fits it
    board.scene->receiveData(transfer({pointer(9, 2, 800, 500, "Bob B.")}));
    // A move replaces the corner and keeps the size, here the 60 by 20 set by hand above.
    // Resetting it to 10 by 10 would give a wrong hit and repaint area until the next painting.
    // The name follows the latest message.
    QCOMPARE(mark->boundary(), QRectF(800, 500, 60, 20));
    QCOMPARE(static_cast<GraphicMarkItem*>(mark.data())->text(), QStringLiteral("Bob B."));
    QCOMPARE(board.scene->findItems(AbstractGraphicScene::LayerMarks, QRectF(790, 490, 20, 20)),
             QList<GraphicItemPtr>{mark});
    // Another participant gets a mark of his own.
    board.scene->receiveData(transfer({pointer(10, 2)}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerMarks), 2);

    // The second leave finds no mark any more and must do nothing; above all it must not take the
    // mark of account 10.
    board.scene->receiveData(transfer({pointer(9, 1), pointer(9, 1)}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerMarks), 1);
    QVERIFY(board.scene->findItems(AbstractGraphicScene::LayerMarks, QRectF(790, 490, 20, 20)).isEmpty());

    // Back again: a mark of his own once more, following his pointer.
    board.scene->receiveData(transfer({pointer(9, 2, 300, 200, "Bob"), pointer(9, 2, 310, 210, "Bob")}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerMarks), 2);
    const QList<GraphicItemPtr> back = board.scene->findItems(AbstractGraphicScene::LayerMarks, QRectF(305, 205, 10, 10));
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first()->userId(), qint64(9));
    // The old mark is still held by this test, so its address cannot be reused and the comparison
    // really shows that a new object was made.
    QVERIFY(back.first() != mark);
    // And gone again when he leaves again; the other stays.
    board.scene->receiveData(transfer({pointer(9, 1)}));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerMarks), 1);
    QCOMPARE(board.scene->allItems(AbstractGraphicScene::LayerMarks).value(0)->userId(), qint64(10));
    QVERIFY(board.sent.empty());
}

// Two users undo and redo steps that concern the same item. The commands on each side may hold
// different objects for one gid, so they have to find the item by gid; acting on a remembered
// object could leave two copies or change one that is no longer shown.
void tst_SceneInbound::crossedUndo()
{
    // A draws X; B erases it; A undoes and redoes its drawing; B undoes its
    // erasing. Every board keeps one X, the same on both.
    Board a(7, QStringLiteral("Ada"));
    Board b(8, QStringLiteral("Bob"));
    const auto relay = [&] {
        a.relayTo(b);
        b.relayTo(a);
    };
    // Counts matches instead of asking itemByGid, which returns one item and so could not reveal a
    // second copy with the same gid.
    const auto count = [](Board& board, const QString& gid) {
        int found = 0;
        for (const GraphicItemPtr& item : board.scene->allItems(AbstractGraphicScene::LayerItems))
            found += item->gid() == gid ? 1 : 0;
        return found;
    };
    const auto alike = [&](const char* step) {
        const QStringList left = snapshot(*a.scene);
        const QStringList right = snapshot(*b.scene);
        if (left != right)
            qWarning().noquote() << step << "\nA:\n" << left.join('\n') << "\nB:\n" << right.join('\n');
        return left == right;
    };

    // The helper has already put the box on the board. It is taken off again so that the add
    // command, which puts it back and sends it, is the step that really adds it.
    const GraphicItemPtr x = inputsteps::addBox(a, QRectF(100, 100, 60, 40), 7, 5);
    a.scene->removeItem(AbstractGraphicScene::LayerItems, x);
    a.scene->addUndoCommand(new AddGraphicCommand(x, a.scene));
    relay();
    const QString gid = x->gid();
    b.scene->addUndoCommand(new RemoveGraphicCommand(b.scene->itemByGid(gid), b.scene));
    relay();
    QCOMPARE(count(a, gid), 0);

    // A's item is already gone through B's erasing, so this undo has nothing to remove. The redo
    // then brings X back, and after the relay B shows it too.
    a.scene->undo();
    a.scene->redo();
    relay();
    QCOMPARE(count(b, gid), 1);
    // B's undo would add an item that is already on its board again. It has to end with one X, not
    // two.
    b.scene->undo();
    relay();
    QCOMPARE(count(a, gid), 1);
    QCOMPARE(count(b, gid), 1);
    QVERIFY(alike("B undid its erasing"));

    // Crossed again, with the board's X moved meanwhile: B's undo gives the
    // item back its state before the erasing, on both boards.
    b.scene->redo();
    relay();
    QCOMPARE(count(a, gid), 0);
    a.scene->undo();
    a.scene->redo();
    relay();
    const GraphicItemPtr moved = a.scene->itemByGid(gid);
    // The drag moves the box by (300, 200), from (100, 100) to (400, 300), where B is expected to
    // show it after the relay.
    handledrag::dragFrom(*moved->controller(), {110, 110}, {{410, 310}});
    a.scene->addUndoCommand(new MoveGraphicCommand({110, 110}, {410, 310}, moved, a.scene));
    relay();
    QCOMPARE(b.scene->itemByGid(gid)->boundary(), QRectF(400, 300, 60, 40));
    b.scene->undo();
    relay();
    QCOMPARE(count(a, gid), 1);
    QCOMPARE(count(b, gid), 1);
    QCOMPARE(a.scene->itemByGid(gid)->boundary(), QRectF(100, 100, 60, 40));
    QVERIFY(alike("B undid its erasing again"));

    // A's undo of the move acts on the X the board shows, whichever object
    // it is, and so does B's redo of the erasing.
    a.scene->undo();
    relay();
    QCOMPARE(count(a, gid), 1);
    QVERIFY(alike("A undid its move"));
    b.scene->redo();
    relay();
    QCOMPARE(count(a, gid), 0);
    QCOMPARE(count(b, gid), 0);
}

// A peer's clear may remove the user's own items but must leave the user's history alone. The
// board has one own item, added by a command, and four items of two other users.
void tst_SceneInbound::clearFromPeerStaysOffTheUndoStack()
{
    Board board(5);
    const GraphicItemPtr mine = inputsteps::addBox(board, QRectF(500, 500, 40, 30), 5, 9);
    board.scene->removeItem(AbstractGraphicScene::LayerItems, mine);
    board.scene->addUndoCommand(new AddGraphicCommand(mine, board.scene));
    // Drops the message of the user's own add, so the later check for an empty queue is about the
    // peer's edits alone.
    board.sent.clear();
    for (int i = 0; i < 4; ++i) {
        pb::WhiteboardData add = rectAction(pb::GRAPHIC_ACTION_ADD, QStringLiteral("r%1").arg(i),
                                            QRectF(100 * i, 100, 40, 30));
        // Items with an odd number belong to user 7 and the others to user 8. Clearing user 7
        // therefore removes r1 and r3 and leaves r0 and r2.
        add.mutable_graphic_action()->mutable_rect_list()->mutable_rects(0)->mutable_base()->set_user_id(i % 2 ? 7 : 8);
        board.scene->receiveData(transfer({add}));
    }
    const auto gids = [&] {
        QStringList left;
        for (const GraphicItemPtr& item : board.scene->allItems(AbstractGraphicScene::LayerItems))
            left << item->gid();
        // Sorting makes the check independent of the board's order. The expected lists name the
        // user's own item first, so they rely on its generated gid sorting before "r0".
        left.sort();
        return left;
    };
    pb::WhiteboardData clear;
    clear.set_kind(2);
    clear.mutable_user_operation()->set_account_id(7);
    clear.mutable_user_operation()->set_type(pb::UserOperation_Type_CLEAR_USER);
    board.scene->receiveData(transfer({clear}));
    QCOMPARE(gids(), (QStringList{mine->gid(), "r0", "r2"}));
    // No step of this user's, and nothing sent back.
    QCOMPARE(board.view.statuses, (QList<QPair<bool, bool>>{{true, false}}));
    QVERIFY(board.sent.empty());

    // The user's undo undoes the user's own drawing; the cleared stay gone.
    board.scene->undo();
    QCOMPARE(gids(), (QStringList{"r0", "r2"}));
    QCOMPARE(Board::actions(*board.sent.back()), (QList<QPair<int, QString>>{{pb::GRAPHIC_ACTION_REMOVE, mine->gid()}}));

    // A clear of everything, the same way; redo brings the user's own back.
    clear.mutable_user_operation()->set_type(pb::UserOperation_Type_CLEAR_ALL);
    board.scene->receiveData(transfer({clear}));
    QVERIFY(gids().isEmpty());
    // Nothing is left to undo, but the undone add can still be redone, even though the peer has
    // emptied the board in the meantime.
    QCOMPARE(board.view.statuses.last(), qMakePair(false, true));
    board.scene->redo();
    QCOMPARE(gids(), QStringList{mine->gid()});
}

// The eraser fades an item when it passes over it and removes it on release. The faded value must
// not get into what undo restores or what is sent, so the test follows the opacity through a full
// drag, a broken-off drag and a removal by a peer.
void tst_SceneInbound::erasedItemsComeBackWhole()
{
    // An eraser drag over items of several opacities, undone: every board
    // shows them as they were before the drag.
    Board a(7, QStringLiteral("Ada"));
    Board b(8, QStringLiteral("Bob"));
    QList<GraphicItemPtr> items;
    const QList<double> opacities{1.0, 0.6, 0.35};
    for (int i = 0; i < opacities.size(); ++i) {
        const GraphicItemPtr item = inputsteps::addBox(a, QRectF(100 + 150 * i, 100, 80, 60), 7, i + 1);
        // The opacity is set before the command sends the item, so B gets it with the add and no
        // separate update is needed.
        item->setOpacity(opacities.at(i));
        a.scene->removeItem(AbstractGraphicScene::LayerItems, item);
        a.scene->addUndoCommand(new AddGraphicCommand(item, a.scene));
        items << item;
    }
    a.relayTo(b);
    const QStringList before = snapshot(*a.scene);
    // Both boards are recorded, as each must come back to its own earlier state and not merely
    // agree with the other.
    const QStringList received = snapshot(*b.scene);

    a.scene->setToolType(GraphicDefine::Eraser);
    // The boxes are 80 wide and start at x 100, 250 and 400. The moves to 140, 290 and 440 at y
    // 130 each land in one of them, and the drag ends in empty space at 600.
    inputsteps::drag(*a.scene, {{50, 130}, {140, 130}, {290, 130}, {440, 130}, {600, 130}});
    QCOMPARE(a.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
    a.relayTo(b);
    QCOMPARE(b.scene->itemCount(AbstractGraphicScene::LayerItems), 0);

    a.scene->undo();
    a.relayTo(b);
    QCOMPARE(snapshot(*a.scene), before);
    QCOMPARE(snapshot(*b.scene), received);
    // A snapshot shows only six digits, so the opacity is compared here in full. It travels as a
    // float, hence the same narrowing of the expected value: 0.35 becomes the nearest float first.
    for (int i = 0; i < opacities.size(); ++i)
        QCOMPARE(b.scene->itemByGid(items.at(i)->gid())->opacity(), double(float(opacities.at(i))));
    // A second round shows that the fading does not add up: were the faded value stored with the
    // removal, the items would come back paler.
    a.scene->redo();
    a.scene->undo();
    a.relayTo(b);
    QCOMPARE(snapshot(*a.scene), before);
    QCOMPARE(snapshot(*b.scene), received);

    // A drag that never got its release (the pointer grab lost): the next
    // press gives the faded item its opacity back.
    inputsteps::mouse(*a.scene, QEvent::MouseButtonPress, {50, 130});
    inputsteps::mouse(*a.scene, QEvent::MouseMove, {140, 130});
    // While the eraser is over an item its opacity is halved, here from 1.0 to 0.5.
    QCOMPARE(items[0]->opacity(), 0.5);
    // The click lands in empty space, so it erases nothing; its press only has to clean up after
    // the drag that was broken off.
    inputsteps::click(*a.scene, {50, 300});
    QCOMPARE(snapshot(*a.scene), before);

    // The item under the eraser removed by a peer meanwhile, and brought
    // back by the peer's undo: A's own undo and redo of its drawing send
    // it whole.
    inputsteps::mouse(*a.scene, QEvent::MouseButtonPress, {50, 130});
    // The pointer jumps from 50 straight to 290, and only the second box, faded from 0.6 to 0.3,
    // is meant to be touched. Had the first one been erased as well, the final snapshot would lack
    // it.
    inputsteps::mouse(*a.scene, QEvent::MouseMove, {290, 130});
    QCOMPARE(items[1]->opacity(), 0.3);
    b.scene->addUndoCommand(new RemoveGraphicCommand(b.scene->itemByGid(items[1]->gid()), b.scene));
    b.relayTo(a);
    // The item is already gone when the button is released. The object A still holds must get its
    // 0.6 back, and no undo step may be added: with one, the three undos and redos below would end
    // with the item erased.
    inputsteps::mouse(*a.scene, QEvent::MouseButtonRelease, {290, 130});
    QCOMPARE(items[1]->opacity(), 0.6);
    b.scene->undo();
    b.relayTo(a);
    a.scene->setToolType(GraphicDefine::Selector);
    // Takes back the three adds and then repeats them, so all three items are sent to B again. A
    // faded opacity left in any object would now reach the peer.
    for (int i = 0; i < opacities.size(); ++i)
        a.scene->undo();
    for (int i = 0; i < opacities.size(); ++i)
        a.scene->redo();
    a.relayTo(b);
    QCOMPARE(snapshot(*a.scene), before);
    QCOMPARE(snapshot(*b.scene), received);
}

// Envelopes that bring nothing for the board are accepted quietly, a null pointer included. The
// four calls together may log one line and must not create an item.
void tst_SceneInbound::envelopesWithoutEntries()
{
    // Each is freed whatever it holds (the leak checker watches).
    Board board;
    LogCounter log;
    board.scene->receiveData(nullptr);
    board.scene->receiveData(new pb::TransferData);
    auto* join = new pb::TransferData;
    join->mutable_user_join_data()->set_timestamp(5);
    board.scene->receiveData(join);
    auto* empty = new pb::TransferData;
    empty->mutable_multi_whiteboard_data();
    board.scene->receiveData(empty);
    QCOMPARE(LogCounter::lines, QStringList{"server data loaded."});
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
}

void tst_SceneInbound::picturesWithinBudget()
{
    Board board;
    GraphicScene* scene = board.scene;
    const QSize size(64, 48);
    // At 64 by 48 pixels with four bytes each, a picture takes 12288 bytes. The budget and the
    // expected totals below are multiples of this.
    const qint64 pictureBytes = filled(size, 0).sizeInBytes();
    // Returns the picture an item shows, or null if the item is missing or its picture is not held
    // by the scene. The pointer belongs to the scene and should be used at once, as a later
    // message can drop the picture.
    const auto pictureOf = [&](const QString& gid) -> const QImage* {
        const GraphicItemPtr item = scene->itemByGid(gid);
        return item ? scene->findImage(static_cast<GraphicImage*>(item.data())->imageKey()) : nullptr;
    };

    // One item, a new picture with each update: only the one it shows stays.
    scene->receiveData(transfer({pictureAction(pb::GRAPHIC_ACTION_ADD, "p", filled(size, 0))}));
    for (int i = 1; i <= 20; ++i) {
        scene->receiveData(transfer({pictureAction(pb::GRAPHIC_ACTION_UPDATE, "p", filled(size, i))}));
        // Checked after each update, so pictures that pile up are noticed at the first one left
        // behind. Without the release, the bytes would grow to 21 times 12288 by the end.
        QCOMPARE(scene->imageBytes(), pictureBytes);
    }
    QCOMPARE(pictureOf("p")->pixelColor(5, 5), filled(size, 20).pixelColor(5, 5));
    // Gone with its item.
    scene->receiveData(transfer({rectAction(pb::GRAPHIC_ACTION_REMOVE, "p", QRectF())}));
    QCOMPARE(scene->imageBytes(), 0);

    // Room for three: a fourth distinct picture is refused, its item shown
    // without it, until one of the three goes.
    scene->setImageBudget(3 * pictureBytes);
    for (int i = 0; i < 3; ++i)
        scene->receiveData(transfer({pictureAction(pb::GRAPHIC_ACTION_ADD, QString::number(i), filled(size, 30 * i))}));
    // An announced message that does not come fails the test, so this line also proves that the
    // refusal is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing a picture of .* beyond the board's picture budget"));
    scene->receiveData(transfer({pictureAction(pb::GRAPHIC_ACTION_ADD, "fourth", filled(size, 200))}));
    QVERIFY(scene->itemByGid("fourth"));
    QVERIFY(!pictureOf("fourth"));
    QCOMPARE(scene->imageBytes(), 3 * pictureBytes);
    // The same picture as another item's costs nothing more.
    scene->receiveData(transfer({pictureAction(pb::GRAPHIC_ACTION_UPDATE, "fourth", filled(size, 30))}));
    // Both items must lead to the same stored image, not to two equal copies; the comparison is
    // between pointers.
    QCOMPARE(pictureOf("fourth"), pictureOf("1"));
    // Removing item "0" frees the picture with shade 0. Giving up shade 30 in the next update
    // frees nothing, since item "1" still shows it, so the new picture fits only because of this
    // removal.
    scene->receiveData(transfer({rectAction(pb::GRAPHIC_ACTION_REMOVE, "0", QRectF())}));
    scene->receiveData(transfer({pictureAction(pb::GRAPHIC_ACTION_UPDATE, "fourth", filled(size, 200))}));
    QCOMPARE(pictureOf("fourth")->pixelColor(5, 5), filled(size, 200).pixelColor(5, 5));
    QCOMPARE(scene->imageBytes(), 3 * pictureBytes);

    // A picture that an undo may bring back stays: the user erased it.
    scene->setImageBudget(ImageCache::DefaultBudget);
    const GraphicItemPtr own(scene->createImage(filled(size, 99)));
    scene->addUndoCommand(new AddGraphicCommand(own, scene));
    scene->addUndoCommand(new RemoveGraphicCommand(own, scene));
    // An unrelated message arrives while the picture is on no item of the board. Received messages
    // are when the replaced pictures above were dropped, so this one could take the erased picture
    // too if it were counted as unused.
    scene->receiveData(transfer({pointer(9, 2)}));
    // Undoes only the removal, so the item returns from the history and must find its picture
    // still there.
    scene->undo();
    QCOMPARE(pictureOf(own->gid())->pixelColor(5, 5), filled(size, 99).pixelColor(5, 5));

    // A picture far beyond the pixel bound, however small its file, is
    // refused before it is decoded; the item comes without it.
    QImage huge(9000, 9000, QImage::Format_Mono);
    // A new QImage has undefined content; filling it makes the picture the same in each run and
    // lets it compress to very little.
    huge.fill(0);
    QTest::ignoreMessage(QtWarningMsg, "refusing a picture of 9000 x 9000 pixels");
    scene->receiveData(transfer({pictureAction(pb::GRAPHIC_ACTION_ADD, "huge", huge)}));
    QVERIFY(scene->itemByGid("huge"));
    QVERIFY(!pictureOf("huge"));
}

// The other side of the length bound tested in malformed_data: exactly MaxTextLength characters at
// 4096 pixels are accepted and kept whole, while one more is refused there.
void tst_SceneInbound::longestTextIsShown()
{
    Board board;
    pb::WhiteboardData text;
    text.set_kind(0);
    pb::Text* words = text.mutable_graphic_action()->mutable_text_list()->add_texts();
    words->mutable_base()->set_gid("text");
    words->set_allocated_point(ShapeMessage::point(QPointF(10, 10)));
    words->mutable_font()->set_pixel_size(4096);
    words->set_text(std::string(ShapeList::MaxTextLength, 'w'));
    board.scene->receiveData(transfer({text}));
    const GraphicItemPtr item = board.scene->itemByGid("text");
    QVERIFY(item);
    QCOMPARE(static_cast<GraphicTextItem*>(item.data())->text().size(), ShapeList::MaxTextLength);
}

void tst_SceneInbound::collapsedLinesAgree_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QList<QPointF>>("draw");
    // A handle drag with the selector after the drawing; none when empty.
    QTest::addColumn<QList<QPointF>>("handle");
    // How many items are left once the drawing and the optional handle drag are done. A drawing
    // that collapses is dropped, while an existing item collapsed by its handle stays.
    QTest::addColumn<int>("items");

    // The item starts where the first move reaches the board, and the drag
    // ends there again.
    QTest::newRow("line drawn back onto its start")
        << int(GraphicDefine::Line) << QList<QPointF>{{100, 100}, {200, 300}, {260, 300}, {200, 300}}
        << QList<QPointF>{} << 0;
    QTest::newRow("arrow drawn back onto its start")
        << int(GraphicDefine::ArrowLine) << QList<QPointF>{{100, 100}, {110, 100}, {200, 100}, {110, 100}}
        << QList<QPointF>{} << 0;
    // A drawing that begins at x 90 and gives an item from (100, 100) to (200, 100), since the
    // start is taken at the first move. The handle drags below use these two ends.
    const QList<QPointF> across{{90, 100}, {100, 100}, {200, 100}};
    QTest::newRow("line end handle onto its start")
        << int(GraphicDefine::Line) << across << QList<QPointF>{{200, 100}, {150, 100}, {100, 100}} << 1;
    QTest::newRow("arrow start handle onto its end")
        << int(GraphicDefine::ArrowLine) << across << QList<QPointF>{{100, 100}, {150, 100}, {200, 100}} << 1;
    // The press is at x 208, eight pixels past the arrow's end at 200, to take hold of the tip's
    // handle.
    QTest::newRow("arrow tip handle onto its start")
        << int(GraphicDefine::ArrowLine) << across << QList<QPointF>{{208, 100}, {150, 100}, {100, 100}} << 1;
}

// A line or arrow whose two ends meet is the same item on every board, as
// drawn, as changed by its handles, as read back and moved by a peer, and
// through undo and redo.
void tst_SceneInbound::collapsedLinesAgree()
{
    QFETCH(int, tool);
    QFETCH(QList<QPointF>, draw);
    QFETCH(QList<QPointF>, handle);
    QFETCH(int, items);

    Board a(7, QStringLiteral("Ada"));
    Board b(8, QStringLiteral("Bob"));
    // Both users are made owners, as B goes on to move an item that A has drawn.
    a.view.isOwner = b.view.isOwner = true;
    // Relays in both directions before comparing, since in this test both boards edit. It also
    // leaves both queues empty for the count of B's messages below.
    const auto alike = [&](const char* step) {
        a.relayTo(b);
        b.relayTo(a);
        const QStringList left = snapshot(*a.scene);
        const QStringList right = snapshot(*b.scene);
        if (left != right)
            qWarning().noquote() << step << "\nA:\n" << left.join('\n') << "\nB:\n" << right.join('\n');
        return left == right;
    };

    a.scene->setToolType(GraphicDefine::ToolType(tool));
    inputsteps::drag(*a.scene, draw);
    if (!handle.isEmpty()) {
        a.scene->setToolType(GraphicDefine::Selector);
        // The click hits the middle of the line from 100 to 200 and selects it, so the following
        // drag can take hold of a handle.
        inputsteps::click(*a.scene, {150, 100});
        inputsteps::drag(*a.scene, handle);
    }
    QVERIFY(alike("drawn"));
    QCOMPARE(a.scene->itemCount(AbstractGraphicScene::LayerItems), items);
    // A drawing given up because it collapsed must not stay behind on the editing layer either.
    QCOMPARE(a.scene->itemCount(AbstractGraphicScene::LayerEditing), 0);

    if (items > 0) {
        // The peer finds the collapsed item where its ends meet and moves it.
        const QPointF at = handle.last();
        b.scene->setToolType(GraphicDefine::Selector);
        inputsteps::drag(*b.scene, {at, at + QPointF(20, 20), at + QPointF(50, 40)});
        // The whole drag, with its step in between, must be announced as one message.
        QCOMPARE(b.sent.size(), size_t(1));
        QVERIFY(alike("moved by the peer"));
        // With both ends on one point the item has no length left, yet a search at that point must
        // still find it after the move by (50, 40).
        QCOMPARE(b.scene->itemAt(at + QPointF(50, 40)), b.scene->allItems(AbstractGraphicScene::LayerItems).value(0));
    }

    int undone = 0;
    // Goes back until the view reports that nothing is left to undo. The list may still be empty
    // when the drawing left no step, and last() must not be called on an empty list. B's move is
    // not part of A's history, so A undoes its own steps on an item that was moved since.
    while (!a.view.statuses.isEmpty() && a.view.statuses.last().first) {
        a.scene->undo();
        ++undone;
        QVERIFY2(alike("undo"), qPrintable(QString::number(undone)));
    }
    QCOMPARE(a.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
    // Repeats exactly as many steps as were undone, so the board must hold the same number of
    // items as after the drawing.
    for (int i = 0; i < undone; ++i) {
        a.scene->redo();
        QVERIFY2(alike("redo"), qPrintable(QString::number(i)));
    }
    QCOMPARE(a.scene->itemCount(AbstractGraphicScene::LayerItems), items);
}

// Each row is one envelope with a single bad entry. Rows aimed at an existing item use the gids
// "kept" and "kept stroke", which the test itself puts on the board first; the others try to add
// something that must not appear.
void tst_SceneInbound::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Stores the envelope as bytes, since a row needs a value that can be copied. The bytes are
    // taken at once, so a message can be changed and used again for the next row without affecting
    // earlier ones.
    const auto entry = [](const pb::WhiteboardData& payload) {
        std::unique_ptr<pb::TransferData> data(transfer({payload}));
        const std::string bytes = data->SerializeAsString();
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    };
    const auto add = [](const QRectF& box) { return rectAction(pb::GRAPHIC_ACTION_ADD, "new", box); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    {
        pb::TransferData data;
        // The broken bytes sit inside an entry. The envelope around them still parses, so the
        // error comes up only when the scene reads the entry.
        data.mutable_multi_whiteboard_data()->add_entries()->set_data("\xff\xff\xff\x0f garbage");
        const std::string bytes = data.SerializeAsString();
        QTest::newRow("data that does not parse") << QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    pb::WhiteboardData clearAll = add(QRectF(1, 1, 1, 1));
    // If the kind alone decided, this message would empty the board.
    clearAll.set_kind(2); // a clear by kind, carrying a graphic action
    QTest::newRow("clear kind, wrong case") << entry(clearAll);
    pb::WhiteboardData bare;
    bare.set_kind(2);
    QTest::newRow("clear kind, no case") << entry(bare);
    bare.set_kind(0);
    QTest::newRow("graphic kind, no case") << entry(bare);
    bare.set_kind(5);
    QTest::newRow("unknown kind") << entry(bare);
    pb::WhiteboardData noList = add(QRectF(1, 1, 1, 1));
    noList.mutable_graphic_action()->clear_action_data();
    QTest::newRow("add without list") << entry(noList);
    // The same message without a list, now aimed at the existing rectangle, which has to keep its
    // place.
    noList.mutable_graphic_action()->set_type(pb::GRAPHIC_ACTION_UPDATE);
    noList.mutable_graphic_action()->set_gid("kept");
    QTest::newRow("update without list") << entry(noList);
    pb::WhiteboardData otherKind;
    otherKind.set_kind(0);
    otherKind.mutable_graphic_action()->set_type(pb::GRAPHIC_ACTION_UPDATE);
    otherKind.mutable_graphic_action()->set_gid("kept");
    // A line for an item that is a rectangle. Its end at (900, 900) is valid in itself, so only
    // the mismatch of kinds is wrong.
    otherKind.mutable_graphic_action()->mutable_line_list()->add_lines()->set_allocated_end(
        ShapeMessage::point(QPointF(900, 900)));
    QTest::newRow("update of another kind") << entry(otherKind);
    QTest::newRow("new item without gid") << entry(rectAction(pb::GRAPHIC_ACTION_ADD, "", QRectF(1, 1, 5, 5)));
    QTest::newRow("width not a number") << entry(add(QRectF(10, 10, nan, 10)));
    QTest::newRow("infinite corner") << entry(add(QRectF(-inf, 10, 10, 10)));
    QTest::newRow("absurd size") << entry(add(QRectF(10, 10, 1e30, 10)));
    QTest::newRow("update far away")
        << entry(rectAction(pb::GRAPHIC_ACTION_UPDATE, "kept", QRectF(3e9, 10, 10, 10)));
    pb::WhiteboardData opacity = add(QRectF(1, 1, 5, 5));
    opacity.mutable_graphic_action()->mutable_rect_list()->mutable_rects(0)->set_opacity(float(nan));
    QTest::newRow("opacity not a number") << entry(opacity);

    pb::WhiteboardData stroke;
    stroke.set_kind(0);
    pb::Path* path = stroke.mutable_graphic_action()->mutable_path_list()->add_paths();
    path->mutable_base()->set_gid("stroke");
    path->set_path("M 0 0 L 10 10 z");
    path->mutable_stroke()->set_width(2'000'000'000);
    QTest::newRow("stroke width 2e9") << entry(stroke);
    // Changes only the width in the same message; the row before has already stored its own bytes.
    path->mutable_stroke()->set_width(-4);
    QTest::newRow("negative stroke width") << entry(stroke);
    // The invalid stroke is removed, so in the next rows the path text is the only thing wrong.
    path->clear_stroke();
    path->set_path("M 0 0 L 1e20 10 z");
    QTest::newRow("path far away") << entry(stroke);
    path->set_path("M 0 0 L 10 x z");
    QTest::newRow("new path with a piece that is no number") << entry(stroke);
    // The first point of this path is fine. The stroke on the board must not be changed by the
    // part that could be read before the bad piece.
    QTest::newRow("path update with a piece that is no number")
        << entry(strokeAction(pb::GRAPHIC_ACTION_UPDATE, "kept stroke", "M 200 200 L 260 a30 z"));
    QTest::newRow("path update with an empty piece")
        << entry(strokeAction(pb::GRAPHIC_ACTION_UPDATE, "kept stroke", "M 200 200 L 260  z"));

    pb::WhiteboardData polyline;
    polyline.set_kind(0);
    pb::Polyline* points = polyline.mutable_graphic_action()->mutable_poly_line_list()->add_polylines();
    points->mutable_base()->set_gid("polyline");
    points->mutable_points()->AddAllocated(ShapeMessage::point(QPointF(1, 1)));
    // One bad point is enough to refuse the whole polyline; it must not appear shortened to its
    // first point.
    points->mutable_points()->AddAllocated(ShapeMessage::point(QPointF(nan, 1)));
    QTest::newRow("polyline point not a number") << entry(polyline);

    pb::WhiteboardData text;
    text.set_kind(0);
    pb::Text* words = text.mutable_graphic_action()->mutable_text_list()->add_texts();
    words->mutable_base()->set_gid("text");
    words->set_text("huge");
    words->mutable_font()->set_pixel_size(std::numeric_limits<int>::max());
    QTest::newRow("font of 2^31 pixels") << entry(text);
    // Back to a size that longestTextIsShown proves is accepted, so the next two rows fail because
    // of the length alone.
    words->mutable_font()->set_pixel_size(4096);
    words->set_text(std::string(ShapeList::MaxTextLength + 1, 'w'));
    QTest::newRow("text beyond the length bound") << entry(text);
    std::string wide;
    // The loop runs once more than MaxTextLength, so the text is one character too long. In UTF-8
    // it takes twice as many bytes as characters, which tests the bound on text that is not plain
    // ASCII.
    for (int i = 0; i <= ShapeList::MaxTextLength; ++i)
        wide += "\u00e9";
    words->set_text(wide);
    QTest::newRow("text beyond the length bound, two bytes a character") << entry(text);

    QTest::newRow("pointer not a number") << entry(pointer(9, 2, nan, 3));
    QTest::newRow("pointer far away") << entry(pointer(9, 2, 1e30, 3));
    pb::WhiteboardData operation;
    operation.set_kind(2);
    operation.mutable_user_operation()->set_type(pb::UserOperation_Type(7));
    QTest::newRow("unknown clear") << entry(operation);
}

// Whatever a row contains, the items, the mark, the undo history and the outgoing queue must be as
// before, and the log must show one line.
void tst_SceneInbound::malformed()
{
    QFETCH(QByteArray, bytes);

    Board board(1);
    board.scene->receiveData(transfer({rectAction(pb::GRAPHIC_ACTION_ADD, "kept", QRectF(100, 100, 40, 30)),
                                       strokeAction(pb::GRAPHIC_ACTION_ADD, "kept stroke", "M 200 200 L 260 230 z")}));
    // Two messages, so the mark exists and stands at (40, 40) instead of the origin. The rows with
    // bad positions for account 9 then have a real place they could spoil.
    board.scene->receiveData(transfer({pointer(9, 2), pointer(9, 2, 40, 40)}));
    const QStringList before = snapshot(*board.scene);
    const QRectF markBefore = board.scene->allItems(AbstractGraphicScene::LayerMarks).value(0)->boundary();

    auto* data = new pb::TransferData;
    // The envelope itself must parse; otherwise the row would not reach the checks inside the
    // scene at all.
    QVERIFY(data->ParseFromArray(bytes.constData(), int(bytes.size())));
    // Starts only now, so lines logged while the board was prepared do not count.
    LogCounter log;
    board.scene->receiveData(data);
    QCOMPARE(snapshot(*board.scene), before);
    QCOMPARE(board.scene->allItems(AbstractGraphicScene::LayerMarks).value(0)->boundary(), markBefore);
    QVERIFY(board.view.statuses.isEmpty());
    QVERIFY(board.sent.empty());
    // Exactly one line: none would hide the problem from whoever reads the log, and several for
    // one message would let a stream of bad data flood it.
    QVERIFY2(LogCounter::count == 1, qPrintable(LogCounter::lines.join(" | ")));
}

QTEST_MAIN(tst_SceneInbound)
#include "tst_sceneinbound.moc"
