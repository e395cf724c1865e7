// The undo commands on a board: what each does, undoes and redoes, what it
// tells the other participants, the undo report, and the two clears.
#include "addgraphiccommand.h"
#include "batchremovegraphiccommand.h"
#include "boardfixture.h"
#include "graphiccontroller.h"
#include "graphicrectitem.h"
#include "graphictextitem.h"
#include "handledrag.h"
#include "inputsteps.h"
#include "movegraphiccommand.h"
#include "removegraphiccommand.h"
#include "resizegraphiccommand.h"
#include "shapemessage.h"
#include "textchangecommand.h"

#include <QtTest>

using namespace whiteboard;
namespace pb = parlo::whiteboard;
using Status = QPair<bool, bool>;
using Action = QPair<int, QString>;

namespace {

// A filled rectangle, hit anywhere inside, owned by user.
GraphicRectItem* filledRect(AbstractGraphicScene* scene, const QRectF& box, qint64 user = 7, qint64 time = 1)
{
    // The result is a bare pointer: callers hand it straight to a GraphicItemPtr or to the board's
    // commit, which gives a GraphicItemPtr back.
    auto* rect = new GraphicRectItem(scene);
    rect->setBrush(QBrush(Qt::blue));
    handledrag::place(*rect, handledrag::boxPath(box));
    rect->setUserId(user);
    rect->setTimestamp(time);
    return rect;
}

// The top-left corner that the last message sent for a box carries.
QPointF sentCorner(const Board& board)
{
    // Reads the newest message, so at least one must have been sent before this is called; back()
    // on an empty container is undefined.
    const pb::WhiteboardData payload = Board::payload(*board.sent.back());
    // A message without rectangles gives (-1, -1), a corner that no row of the move table expects,
    // so a wrong message fails the comparison instead of indexing an element that is not there.
    if (payload.graphic_action().rect_list().rects_size() == 0)
        return QPointF(-1, -1);
    return ShapeMessage::toPointF(payload.graphic_action().rect_list().rects(0).point());
}

// One gesture of the move table: "drag x0,y0 x1,y1", "click x,y" or "key
// right" (the arrow keys).
void perform(Board& board, const QString& gesture)
{
    // Splitting at spaces means that a point must be written without one: "drag 110,110 140,140"
    // gives three words, and each point is split again at its comma.
    const QStringList words = gesture.split(u' ');
    const auto point = [](const QString& text) {
        const QStringList xy = text.split(u',');
        return QPointF(xy.at(0).toDouble(), xy.at(1).toDouble());
    };
    if (words.first() == QLatin1String("drag")) {
        // The halfway point makes the drag arrive in more than one move: "drag 110,110 140,140"
        // passes through (125, 125).
        inputsteps::drag(*board.scene, {point(words.at(1)), (point(words.at(1)) + point(words.at(2))) / 2,
                                        point(words.at(2))});
    } else if (words.first() == QLatin1String("click")) {
        inputsteps::click(*board.scene, point(words.at(1)));
    } else {
        // Any first word other than drag or click ends up here, and an arrow name missing from the
        // table yields key 0, so a misspelt gesture is not reported as such.
        static const QHash<QString, int> keys{
            {"left", Qt::Key_Left}, {"right", Qt::Key_Right}, {"up", Qt::Key_Up}, {"down", Qt::Key_Down}};
        inputsteps::typeKey(*board.scene, keys.value(words.at(1)));
    }
}

} // namespace

// Each test builds its own Board, so no undo step, message or selection passes from one to the
// next. The tests with a _data partner run once for each row of it.
class tst_GraphicCommands : public QObject
{
    Q_OBJECT

private slots:
    void drawUndoRedo();
    void undoneRemovalComesBackUnselected();
    void batchRemoval_data();
    void batchRemoval();
    void clearAllAndUndo();
    void clearByUidNamesTheClearedAccount();
    void moveUndoIsFoundWhereItLands();
    void moveUndoPlacesTheItem_data();
    void moveUndoPlacesTheItem();
    void resizeUndo();
    void textChange();
    void newPushDropsRedo();
    void undoAfterPeerRemovalKeepsItGone();
};

// The item is not committed to the board first, so the push itself has to put it there and send
// the first add. Undo and redo then send one message each.
void tst_GraphicCommands::drawUndoRedo()
{
    Board board;
    const GraphicItemPtr item(filledRect(board.scene, QRectF(10, 10, 40, 30)));
    const QString gid = item->gid();

    board.scene->addUndoCommand(new AddGraphicCommand(item, board.scene));
    board.scene->undo();
    board.scene->redo();
    QCOMPARE(board.sent.size(), size_t(3));
    QCOMPARE(Board::actions(*board.sent[0]), (QList<Action>{{pb::GRAPHIC_ACTION_ADD, gid}}));
    QCOMPARE(Board::actions(*board.sent[1]), (QList<Action>{{pb::GRAPHIC_ACTION_REMOVE, gid}}));
    QCOMPARE(Board::actions(*board.sent[2]), (QList<Action>{{pb::GRAPHIC_ACTION_ADD, gid}}));
    // The pairs read as undo possible, then redo possible: after the push only undo, after the
    // undo only redo, after the redo only undo again.
    QCOMPARE(board.view.statuses, (QList<Status>{{true, false}, {false, true}, {true, false}}));
    // Lookup by gid and lookup by place are asked separately, since an item put back for one could
    // still be missing for the other.
    QCOMPARE(board.scene->itemByGid(gid), item);
    QCOMPARE(board.scene->itemAt(QPointF(20, 20)), item);

    // Nothing more to redo: the stack stays, the report still comes.
    board.scene->redo();
    QCOMPARE(board.sent.size(), size_t(3));
    QCOMPARE(board.view.statuses.last(), Status(true, false));
}

// Being selected or focused is recorded both on the item and on the scene. The removal has to
// clear both sides, and the undo brings back the item without them.
void tst_GraphicCommands::undoneRemovalComesBackUnselected()
{
    Board board;
    // Committing leaves nothing in board.sent, so the messages counted in these tests come from
    // the commands alone.
    const GraphicItemPtr item = board.commit(filledRect(board.scene, QRectF(10, 10, 40, 30)));
    item->setSelected(true);
    board.scene->setSelectedItems({item});
    board.scene->setFocusItem(item);

    board.scene->addUndoCommand(new RemoveGraphicCommand(item, board.scene));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
    QCOMPARE(board.scene->focusItem(), nullptr);
    QVERIFY(board.scene->selectedItems().isEmpty());
    QVERIFY(!item->selected());
    QVERIFY(!item->activeFocus());

    board.scene->undo();
    // The comparison is by item, not by content: the undo returns the very object that was
    // removed, so pointers held elsewhere stay meaningful.
    QCOMPARE(board.scene->itemAt(QPointF(20, 20)), item);
    QVERIFY(!item->selected());
    QCOMPARE(board.scene->focusItem(), nullptr);
    QCOMPARE(Board::actions(*board.sent.back()), (QList<Action>{{pb::GRAPHIC_ACTION_ADD, item->gid()}}));
}

// With sync the removal and its undo tell the others with one message each; without it the same
// changes happen on this board and nothing is sent.
void tst_GraphicCommands::batchRemoval_data()
{
    QTest::addColumn<bool>("sync");
    QTest::newRow("sync") << true;
    QTest::newRow("local") << false;
}

void tst_GraphicCommands::batchRemoval()
{
    QFETCH(bool, sync);
    Board board;
    QList<GraphicItemPtr> items;
    // The boxes start at x 10, 60 and 110 and do not overlap. Their times are 0, 1 and 2, so the
    // equal times found in the message at the end cannot be the items' own.
    for (int i = 0; i < 3; ++i)
        items << board.commit(filledRect(board.scene, QRectF(10 + 50 * i, 10, 40, 30), 7, i));
    const GraphicItemPtr kept = board.commit(filledRect(board.scene, QRectF(300, 300, 40, 30)));
    for (const GraphicItemPtr& item : items + QList<GraphicItemPtr>{kept})
        item->setSelected(true);
    // All four items carry the selected flag, but the scene's list names only two of them, one of
    // which stays on the board. The removal must therefore clear flags beyond its own items and
    // beyond that list.
    board.scene->setSelectedItems({items[0], kept});
    board.scene->setFocusItem(items[1]);

    board.scene->addUndoCommand(new BatchRemoveGraphicCommand(items, board.scene, sync));
    QCOMPARE(board.scene->allItems(AbstractGraphicScene::LayerItems), QList<GraphicItemPtr>{kept});
    // Selection and focus are gone, and no item is drawn as selected.
    QVERIFY(board.scene->selectedItems().isEmpty());
    QCOMPARE(board.scene->focusItem(), nullptr);
    for (const GraphicItemPtr& item : items + QList<GraphicItemPtr>{kept})
        QVERIFY(!item->selected());

    board.scene->undo();
    // Checked for both rows, before the early return: a local removal is undone just as fully as
    // one that is sent.
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 4);
    QCOMPARE(board.sent.size(), size_t(sync ? 2 : 0));
    if (!sync)
        return;
    // The entries come in the order in which the items were given to the command.
    const QList<Action> removed{{3, items[0]->gid()}, {3, items[1]->gid()}, {3, items[2]->gid()}};
    QCOMPARE(Board::actions(*board.sent[0]), removed);
    // The undo lists the items in that same order, not reversed, so only the action differs
    // between the two messages.
    QList<Action> added = removed;
    for (Action& action : added)
        action.first = pb::GRAPHIC_ACTION_ADD;
    QCOMPARE(Board::actions(*board.sent[1]), added);
    // One time for the whole batch.
    const auto& entries = board.sent[0]->multi_whiteboard_data().entries();
    QCOMPARE(entries[0].timestamp(), entries[2].timestamp());
}

void tst_GraphicCommands::clearAllAndUndo()
{
    Board board;
    const QList<GraphicItemPtr> items{
        board.commit(filledRect(board.scene, QRectF(10, 10, 40, 30), 7, 3)),
        // Dragged off the board, and one without size: "clear" means them too.
        board.commit(filledRect(board.scene, QRectF(3000, 3000, 40, 30), 8, 2)),
        board.commit(filledRect(board.scene, QRectF(100, 100, 0, 0), 9, 1)),
    };

    board.scene->clearAll(true);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
    // The count above covers the layer; the gid lookup is asked as well, because a cleared item
    // must not be found by a later message that names it.
    for (const GraphicItemPtr& item : items)
        QVERIFY(!board.scene->itemByGid(item->gid()));
    QCOMPARE(board.sent.size(), size_t(1));
    const pb::WhiteboardData clear = Board::payload(*board.sent[0]);
    QCOMPARE(clear.kind(), 2);
    QCOMPARE(clear.user_operation().type(), pb::UserOperation_Type_CLEAR_ALL);
    // The items belong to users 7, 8 and 9, yet the one message names account 7 alone: the type
    // says that everything goes, not the account.
    QCOMPARE(clear.user_operation().account_id(), qint64(7));
    // A clear is aimed at no single item, so its entry carries no gid.
    QVERIFY(!board.sent[0]->multi_whiteboard_data().entries(0).has_gid());
    QCOMPARE(board.view.statuses.last(), Status(true, false));

    // The undo is this participant's own: everything back, nothing sent.
    board.scene->undo();
    QCOMPARE(board.sent.size(), size_t(1));
    // The same three objects return, including the one off the board and the one without size,
    // which no hit test on the board would show.
    for (const GraphicItemPtr& item : items)
        QCOMPARE(board.scene->itemByGid(item->gid()), item);
    QCOMPARE(board.scene->itemAt(QPointF(20, 20)), items[0]);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 3);

    // An empty board still takes a step and still tells the others.
    board.scene->clearAll(true);
    board.scene->clearAll();
    // One message from the first clear, none from its undo, and one from each of the last two
    // clears, of which the second finds nothing left to remove.
    QCOMPARE(board.sent.size(), size_t(3));
}

void tst_GraphicCommands::clearByUidNamesTheClearedAccount()
{
    Board owner(7);
    const GraphicItemPtr own = owner.commit(filledRect(owner.scene, QRectF(10, 10, 40, 30), 7));
    const GraphicItemPtr guest = owner.commit(filledRect(owner.scene, QRectF(100, 10, 40, 30), 42));
    // This box spans x -500 to -460. A clear that collected its items by searching the visible
    // area would miss it; the owner decides, not the place.
    const GraphicItemPtr offBoard = owner.commit(filledRect(owner.scene, QRectF(-500, 10, 40, 30), 42));

    owner.scene->clearByUid(42);
    QCOMPARE(owner.scene->allItems(AbstractGraphicScene::LayerItems), QList<GraphicItemPtr>{own});
    QVERIFY(!owner.scene->itemByGid(offBoard->gid()));
    QCOMPARE(owner.sent.size(), size_t(1));
    const pb::WhiteboardData clear = Board::payload(*owner.sent[0]);
    QCOMPARE(clear.user_operation().type(), pb::UserOperation_Type_CLEAR_USER);
    // The peers clear the account named: the guest's, not the owner's.
    QCOMPARE(clear.user_operation().account_id(), qint64(42));

    owner.scene->undo();
    // The owner's box was left alone throughout, and the undo adds the guest's two back to it.
    QCOMPARE(owner.scene->itemCount(AbstractGraphicScene::LayerItems), 3);
}

void tst_GraphicCommands::moveUndoIsFoundWhereItLands()
{
    Board board;
    const GraphicItemPtr item = board.commit(filledRect(board.scene, QRectF(100, 100, 40, 30)));
    GraphicController& handles = *item->controller();
    // A body drag across quadrant lines, as the selector does it.
    handledrag::dragFrom(handles, {110, 110}, {{400, 300}, {710, 510}});
    QCOMPARE(handles.lastPosition(), QPointF(710, 510));

    // The drag has already moved the box by (600, 400), so the push must leave it at (700, 500).
    // Applying the move a second time would put it at (1300, 900).
    board.scene->addUndoCommand(new MoveGraphicCommand(QPointF(110, 110), QPointF(710, 510), item, board.scene));
    QCOMPARE(item->boundary(), QRectF(700, 500, 40, 30));
    QCOMPARE(board.scene->itemAt(QPointF(720, 520)), item);
    QCOMPARE(Board::actions(*board.sent.back()), (QList<Action>{{pb::GRAPHIC_ACTION_UPDATE, item->gid()}}));

    board.scene->undo();
    QCOMPARE(item->boundary(), QRectF(100, 100, 40, 30));
    QCOMPARE(board.scene->itemAt(QPointF(120, 120)), item);
    // The hit test is asked at both places after each step: an index left over from before the
    // move would still find the box where it no longer is.
    QVERIFY(!board.scene->itemAt(QPointF(720, 520)));
    // One update for the push and one for the undo; the drag on the controller sent nothing
    // itself.
    QCOMPARE(board.sent.size(), size_t(2));

    board.scene->redo();
    QCOMPARE(board.scene->itemAt(QPointF(720, 520)), item);
    QVERIFY(!board.scene->itemAt(QPointF(120, 120)));
}

void tst_GraphicCommands::moveUndoPlacesTheItem_data()
{
    QTest::addColumn<QStringList>("gestures");
    // Where the box's corner is after each undo, then after each redo.
    QTest::addColumn<QList<QPointF>>("undone");
    // Both lists need one entry for each move of the gestures. Clicks add no step, so a row with
    // two clicks and two nudges has two entries.
    QTest::addColumn<QList<QPointF>>("redone");

    // The drags move by (30, 30) and (60, 20), so the corner goes from (100, 100) to (130, 130)
    // and (190, 150). The first undo must take back the second drag alone.
    QTest::newRow("two drags, two undos")
        << QStringList{"drag 110,110 140,140", "drag 145,145 205,165"}
        << QList<QPointF>{{130, 130}, {100, 100}} << QList<QPointF>{{130, 130}, {190, 150}};
    // The click changes where the pointer last was, from (160, 130) to (185, 145), without moving
    // the box. The undo still has to shift by the drag's (50, 20), not by a distance measured from
    // the click.
    QTest::newRow("drag, click elsewhere on it, undo")
        << QStringList{"drag 110,110 160,130", "click 185,145"} << QList<QPointF>{{100, 100}}
        << QList<QPointF>{{150, 120}};
    // A nudge moves by one unit whatever point of the box was clicked before it, so the two steps
    // stay (1, 0) and (0, 1).
    QTest::newRow("click, nudge, click elsewhere on it, nudge")
        << QStringList{"click 110,110", "key right", "click 135,125", "key down"}
        << QList<QPointF>{{101, 100}, {100, 100}} << QList<QPointF>{{101, 100}, {101, 101}};
    // Mixes both kinds of move: 50 right, 1 left, then 100 down, giving x 150, x 149 and finally
    // (149, 200). The undos walk back through the same corners.
    QTest::newRow("drag, nudge, drag, undo all")
        << QStringList{"drag 110,110 160,110", "key left", "drag 170,120 170,220"}
        << QList<QPointF>{{149, 100}, {150, 100}, {100, 100}}
        << QList<QPointF>{{150, 100}, {149, 100}, {149, 200}};
}

void tst_GraphicCommands::moveUndoPlacesTheItem()
{
    QFETCH(QStringList, gestures);
    QFETCH(QList<QPointF>, undone);
    QFETCH(QList<QPointF>, redone);

    Board board;
    const GraphicItemPtr item = inputsteps::addBox(board, QRectF(100, 100, 60, 40), 7, 1);
    for (const QString& gesture : gestures)
        perform(board, gesture);
    QCOMPARE(board.view.statuses.last(), Status(true, false));

    // Every step puts the box exactly where that move found or left it, is
    // hit there and tells the others that place.
    const auto expectAt = [&](const QPointF& corner) {
        const QRectF box(corner, QSizeF(60, 40));
        // Returns a bool instead of using a test macro here, because such a macro leaves just the
        // function it stands in and the calling loop would go on.
        if (item->boundary() != box)
            return false;
        return board.scene->itemAt(box.center()) == item && sentCorner(board) == corner;
    };
    for (const QPointF& corner : undone) {
        board.scene->undo();
        QVERIFY2(expectAt(corner), qPrintable(QStringLiteral("undo to %1,%2: box at %3,%4")
                                                  .arg(corner.x()).arg(corner.y())
                                                  .arg(item->boundary().x()).arg(item->boundary().y())));
    }
    // Nothing is left to undo, which shows that the row listed every step its gestures made.
    QCOMPARE(board.view.statuses.last(), Status(false, true));
    for (const QPointF& corner : redone) {
        board.scene->redo();
        QVERIFY2(expectAt(corner), qPrintable(QStringLiteral("redo to %1,%2: box at %3,%4")
                                                  .arg(corner.x()).arg(corner.y())
                                                  .arg(item->boundary().x()).arg(item->boundary().y())));
    }
}

void tst_GraphicCommands::resizeUndo()
{
    Board board;
    const GraphicItemPtr item = board.commit(filledRect(board.scene, QRectF(100, 100, 40, 30)));
    // Taken as a copy before the push, because the command replaces the path inside the item.
    const QPainterPath from = static_cast<GraphicRectItem*>(item.data())->path();
    const QPainterPath to = handledrag::boxPath(QRectF(100, 100, 700, 500));

    // Unlike the move test, nothing was resized beforehand: the push itself takes the box from 40
    // by 30 to 700 by 500.
    board.scene->addUndoCommand(new ResizeGraphicCommand(from, to, item, board.scene));
    QCOMPARE(item->boundary(), QRectF(100, 100, 700, 500));
    // The handle must follow the new path: 100 + 700 and 100 + 500.
    QCOMPARE(item->controller()->controlPoint(GraphicDefine::GCP_SizeBottomRight).position, QPointF(800, 600));
    // This point lies inside the large box and far outside the small one, so it tells the two
    // sizes apart here and after the undo.
    QCOMPARE(board.scene->itemAt(QPointF(790, 590)), item);

    board.scene->undo();
    QCOMPARE(item->boundary(), QRectF(100, 100, 40, 30));
    QVERIFY(!board.scene->itemAt(QPointF(790, 590)));
    QCOMPARE(board.scene->itemAt(QPointF(120, 120)), item);
    QCOMPARE(board.sent.size(), size_t(2));
    QCOMPARE(Board::actions(*board.sent.back()), (QList<Action>{{pb::GRAPHIC_ACTION_UPDATE, item->gid()}}));
}

void tst_GraphicCommands::textChange()
{
    Board board;
    // The bare pointer is kept to read the text later; it stays valid as long as item holds the
    // object.
    auto* text = new GraphicTextItem(QStringLiteral("before"), QFont(), board.scene);
    const GraphicItemPtr item = board.commit(text);

    board.scene->addUndoCommand(new TextChangeCommand(QStringLiteral("before"), QStringLiteral("after"), item,
                                                      board.scene));
    QCOMPARE(text->text(), QStringLiteral("after"));
    // The message has to carry the text after the change, so a payload built before the item was
    // updated would fail here.
    pb::WhiteboardData sent = Board::payload(*board.sent.back());
    QCOMPARE(sent.graphic_action().type(), pb::GRAPHIC_ACTION_UPDATE);
    QCOMPARE(sent.graphic_action().text_list().texts(0).text(), std::string("after"));

    board.scene->undo();
    QCOMPARE(text->text(), QStringLiteral("before"));
    sent = Board::payload(*board.sent.back());
    QCOMPARE(sent.graphic_action().text_list().texts(0).text(), std::string("before"));
}

void tst_GraphicCommands::newPushDropsRedo()
{
    Board board;
    for (int i = 0; i < 5; ++i)
        board.scene->addUndoCommand(
            new AddGraphicCommand(GraphicItemPtr(filledRect(board.scene, QRectF(10 * i, 10, 5, 5))), board.scene));
    // Three of the five adds are taken back, leaving two boxes with steps available in both
    // directions.
    for (int i = 0; i < 3; ++i)
        board.scene->undo();
    QCOMPARE(board.view.statuses.last(), Status(true, true));
    board.scene->addUndoCommand(
        new AddGraphicCommand(GraphicItemPtr(filledRect(board.scene, QRectF(200, 10, 5, 5))), board.scene));
    QCOMPARE(board.view.statuses.last(), Status(true, false));
    // The two boxes that were left and the new one; the three undone adds can no longer be redone.
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 3);
}

void tst_GraphicCommands::undoAfterPeerRemovalKeepsItGone()
{
    Board board;
    const GraphicItemPtr item = board.commit(filledRect(board.scene, QRectF(100, 100, 40, 30)));
    GraphicController& handles = *item->controller();
    handledrag::dragFrom(handles, {110, 110}, {{210, 110}});
    board.scene->addUndoCommand(new MoveGraphicCommand(QPointF(110, 110), QPointF(210, 110), item, board.scene));

    // Someone else removes it.
    std::unique_ptr<pb::TransferData> removal(
        board.scene->pbGraphicActionTransferData(pb::GRAPHIC_ACTION_REMOVE, item));
    // release() passes the pointer on, so the unique_ptr no longer frees the message. It was built
    // while the item was still on the board.
    board.scene->receiveData(removal.release());
    QVERIFY(!board.scene->itemByGid(item->gid()));

    // The move is still on the undo stack and item still keeps the object alive, so the undo has
    // something to act on. It must not put the removed item back on the board.
    board.scene->undo();
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
    // The undone move would land the box at (100, 100), which covers this point.
    QVERIFY(!board.scene->itemAt(QPointF(120, 120)));
}

QTEST_MAIN(tst_GraphicCommands)
#include "tst_graphiccommands.moc"
