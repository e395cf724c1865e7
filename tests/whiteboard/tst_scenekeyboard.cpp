// The board's keys and text entry: nudges, Delete and held keys, copy and
// paste, panning with Space, and typing a new or changed text through a
// QML TextInput standing in for the host's text input.
#include "boardfixture.h"
#include "graphiccontroller.h"
#include "graphictextitem.h"
#include "inputsteps.h"
#include "shapelist.h"
#include "whiteboardview.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace whiteboard;
using namespace inputsteps;

namespace {

// The account the boards under test run as. Boxes are added under the same id, so the board acts
// on its own user's items, and peers use another one, such as Me + 1 or 42.
constexpr qint64 Me = 7;


// Counts the steps on the undo stack by undoing them all.
int undoAll(Board& board)
{
    int steps = 0;
    // The last status tells whether an undo is left, and an empty list means nothing was ever
    // pushed. The cap of 20 ends the loop if that flag never clears, so the caller's comparison
    // fails instead of the test hanging. The board really is unwound by this, which callers rely
    // on when they check the restored items afterwards.
    while (!board.view.statuses.isEmpty() && board.view.statuses.last().first && steps < 20) {
        board.scene->undo();
        ++steps;
    }
    return steps;
}

QStringList gidsOf(const QList<GraphicItemPtr>& items)
{
    // Keeps the order of the items, so comparing two such lists checks the stacking as well as the
    // membership.
    QStringList gids;
    for (const GraphicItemPtr& item : items)
        gids << item->gid();
    return gids;
}

// The host's text input: a QML TextInput in an offscreen window.
struct TextInputer
{
    TextInputer()
    {
        window.resize(1080, 720);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextInput { font.pixelSize: 16 }", QUrl());
        // create() leaves the object to its caller, so the unique_ptr takes it. It stays null if
        // the QML fails to load or is no QQuickItem. A check in here could only return from the
        // constructor, so each test verifies item itself before using it.
        item.reset(qobject_cast<QQuickItem*>(component.create()));
        if (item)
            item->setParentItem(window.contentItem());
        window.show();
    }
    // The user leaves the input, which ends the entry.
    void leave()
    {
        // Dropping the focus flag emits focusChanged even if the window is not active, so the
        // tests built on this struct need no active window.
        item->setFocus(false);
    }

    // Members are destroyed in reverse order: the item goes first, while the window showing it and
    // the engine that created it are still alive. Keep item declared last.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;
};

// A board in an active window with the host's text input either as the
// view's child, where QML places it, or beside the view.
struct BoardWithInput
{
    // Unlike TextInputer, this drives a real view through a window, so a test can send clicks and
    // keys the way Qt delivers them. The flag chooses the input's parent, since focus and pointer
    // events travel differently for a child of the view than for its sibling.
    explicit BoardWithInput(bool inside)
    {
        window.resize(540, 360);
        view = new WhiteboardView(window.contentItem());
        view->setSize(QSizeF(540, 360));
        view->setCurrentAccountId(Me);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextInput { font.pixelSize: 16; visible: false }", QUrl());
        // On failure the constructor stops with input null and nothing connected, so tests check
        // board.input before anything else.
        input = qobject_cast<QQuickItem*>(component.create());
        if (!input)
            return;
        QQuickItem* parent = inside ? static_cast<QQuickItem*>(view) : window.contentItem();
        // Two separate relations are set: setParent makes the parent delete the input, and
        // setParentItem places it in the visual tree. An object from create() has neither.
        input->setParent(parent);
        input->setParentItem(parent);
        view->setTextInputer(input);
        // The signal carries a raw pointer, and the unique_ptr built here takes ownership of it.
        // No other slot may delete the message.
        QObject::connect(view, &WhiteboardView::sendData, view,
                         [this](parlo::whiteboard::TransferData* data) { sent.emplace_back(data); });
        window.show();
        // Key events and active focus need an active window. Activation is only requested here, so
        // tests wait with qWaitForWindowActive before they type.
        window.requestActivate();
    }

    // The texts added to the board by the messages sent since the last call.
    QStringList addedTexts()
    {
        QStringList texts;
        // The read position outlives the call, so each message is looked at once. A second call
        // with nothing new returns an empty list even though earlier texts are still held in sent,
        // which is how a test shows that a later gesture added no text.
        for (; read < sent.size(); ++read) {
            const auto payload = Board::payload(*sent[read]);
            if (payload.has_graphic_action() && payload.graphic_action().type() == parlo::whiteboard::GRAPHIC_ACTION_ADD
                && payload.graphic_action().has_text_list())
                texts << QString::fromStdString(payload.graphic_action().text_list().texts(0).text());
        }
        return texts;
    }

    // Declared before the window so that it is destroyed after it: the view goes with the window,
    // and a message sent during that teardown still finds a live vector. The engine also outlives
    // the window and the input in it.
    std::vector<std::unique_ptr<parlo::whiteboard::TransferData>> sent;
    size_t read = 0;
    QQmlEngine engine;
    QQuickWindow window;
    WhiteboardView* view = nullptr;
    QQuickItem* input = nullptr;
};

} // namespace

// Each slot builds its own boards and the class holds no fields, so the tests can run alone or in
// any order. Qt Test runs a slot ending in _data first, then calls the slot of the same name once
// for each row.
class tst_SceneKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void nudgeMovesTheSelectionAsOneStep();
    void deleteAndHeldKeys();
    void copyPasteMakesNewItemsEachTime();
    void spacePans();
    void focusOutLetsGoOfSpace();
    void ctrlEFinishesAPolyline();
    void pastedPolylineScalesFromItsCorner();
    void typedTextCommitsOnce_data();
    void typedTextCommitsOnce();
    void overlongTextIsCutForEveryBoard();
    void changeTextAtZoomKeepsItsCorner();
    void textThroughTheView();
    void textEntryEndsFromTheBoard_data();
    void textEntryEndsFromTheBoard();
    void changedTextCoversItsTextOnEveryBoard();
};

// One arrow key press moves every selected item by one board unit and counts as a single undo
// step, however many items move.
void tst_SceneKeyboard::nudgeMovesTheSelectionAsOneStep()
{
    Board board(Me);
    const GraphicItemPtr a = addBox(board, QRectF(100, 100, 80, 60), Me, 1);
    const GraphicItemPtr b = addBox(board, QRectF(300, 100, 80, 60), Me, 2);

    // Nothing selected: nothing moves, nothing is pushed.
    typeKey(*board.scene, Qt::Key_Right);
    QVERIFY(board.sent.empty());
    QVERIFY(board.view.statuses.isEmpty());

    click(*board.scene, QPointF(140, 130));
    // Ctrl adds the second box to the selection instead of replacing the first.
    click(*board.scene, QPointF(340, 130), Qt::LeftButton, Qt::ControlModifier);
    typeKey(*board.scene, Qt::Key_Right);
    QCOMPARE(a->boundary(), QRectF(101, 100, 80, 60));
    QCOMPARE(b->boundary(), QRectF(301, 100, 80, 60));
    QCOMPARE(describeAll(board), (QStringList{"update:rect_list", "update:rect_list"}));
    // The old box b ended at x 380 and the moved one ends at 381, so 380.5 is hit only if the
    // lookup by position follows the move too.
    QCOMPARE(board.scene->itemAt(QPointF(380.5, 130)), b);

    typeKey(*board.scene, Qt::Key_Up);
    QCOMPARE(a->boundary(), QRectF(101, 99, 80, 60));
    // Two key presses give two steps, not four, although each press moved two boxes.
    QCOMPARE(undoAll(board), 2);
    QCOMPARE(a->boundary(), QRectF(100, 100, 80, 60));
    QCOMPARE(b->boundary(), QRectF(300, 100, 80, 60));
}

void tst_SceneKeyboard::deleteAndHeldKeys()
{
    Board board(Me);
    const GraphicItemPtr a = addBox(board, QRectF(100, 100, 80, 60), Me, 1);
    const GraphicItemPtr b = addBox(board, QRectF(300, 100, 80, 60), Me, 2);

    // Nothing selected: an empty removal, as one undo step.
    typeKey(*board.scene, Qt::Key_Delete);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 2);
    QCOMPARE(board.view.statuses.size(), 1);
    // The first flag says an undo is available, even though no item was removed.
    QCOMPARE(board.view.statuses.last(), qMakePair(true, false));
    board.sent.clear();

    // A held Delete repeats as release and press pairs; the real release
    // removes once. The last key pressed decides, whatever is released.
    click(*board.scene, QPointF(140, 130));
    click(*board.scene, QPointF(340, 130), Qt::LeftButton, Qt::ControlModifier);
    // A goes down before Delete and is let go at the end in its place. Delete is then the last key
    // pressed, so the release of A is the one expected to carry out the removal.
    key(*board.scene, QEvent::KeyPress, Qt::Key_A);
    key(*board.scene, QEvent::KeyPress, Qt::Key_Delete);
    for (int i = 0; i < 3; ++i) {
        // The last argument marks the event as auto-repeat. If these releases counted as real
        // ones, the first would already remove the boxes and the next ones would push further,
        // empty steps.
        key(*board.scene, QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, true);
        key(*board.scene, QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, true);
    }
    key(*board.scene, QEvent::KeyRelease, Qt::Key_A);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
    // Both boxes travel in one message, since they were removed by one key.
    QCOMPARE(describeAll(board), (QStringList{"remove:rect_list,remove:rect_list"}));
    QVERIFY(board.scene->selectedItems().isEmpty());
    // The two steps are the empty removal from the start of the test and this one. Undoing them
    // brings back both boxes.
    QCOMPARE(undoAll(board), 2);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 2);
}

void tst_SceneKeyboard::copyPasteMakesNewItemsEachTime()
{
    Board board(Me);
    const GraphicItemPtr a = addBox(board, QRectF(100, 100, 80, 60), Me, 1);
    const GraphicItemPtr b = addBox(board, QRectF(300, 100, 80, 60), Me, 2);

    // Pasting an empty clipboard does nothing.
    typeKey(*board.scene, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(board.view.statuses.isEmpty());

    click(*board.scene, QPointF(140, 130));
    click(*board.scene, QPointF(340, 130), Qt::LeftButton, Qt::ControlModifier);
    typeKey(*board.scene, Qt::Key_C, Qt::ControlModifier);
    typeKey(*board.scene, Qt::Key_V, Qt::ControlModifier);
    typeKey(*board.scene, Qt::Key_V, Qt::ControlModifier);

    // Two boxes pasted twice give four messages, one for each new item.
    QCOMPARE(describeAll(board), (QStringList{"add:rect_list+fill+stroke", "add:rect_list+fill+stroke",
                                              "add:rect_list+fill+stroke", "add:rect_list+fill+stroke"}));
    // A set drops duplicates, so a size of four proves that the second paste made fresh ids
    // instead of reusing those of the first.
    QSet<QString> gids;
    for (const auto& message : board.sent)
        gids.insert(Board::actions(*message).first().second);
    QCOMPARE(gids.size(), 4);
    QVERIFY(!gids.contains(a->gid()) && !gids.contains(b->gid()));

    const QList<GraphicItemPtr> items = board.scene->allItems(AbstractGraphicScene::LayerItems);
    QCOMPARE(items.size(), 6);
    for (const GraphicItemPtr& item : items) {
        // Pasted items lie exactly on their originals, with no offset, so position cannot tell a
        // copy from its source; only the gid can.
        QVERIFY(item->boundary() == a->boundary() || item->boundary() == b->boundary());
        QCOMPARE(item->userId(), Me);
    }
    // Each paste is one step.
    board.scene->undo();
    // Six items less the two of the last paste leave four. One more step takes away the first
    // paste, and the originals remain in their old order.
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 4);
    QCOMPARE(undoAll(board), 1);
    QCOMPARE(gidsOf(board.scene->allItems(AbstractGraphicScene::LayerItems)), gidsOf({a, b}));
}

void tst_SceneKeyboard::spacePans()
{
    Board board(Me);
    board.view.setSize(QSizeF(540, 360));
    const QRectF start = board.scene->viewport();

    key(*board.scene, QEvent::KeyPress, Qt::Key_Space);
    QCOMPARE(board.view.cursor().shape(), Qt::OpenHandCursor);
    // Auto-repeat keeps Space held.
    key(*board.scene, QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, true);
    key(*board.scene, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, true);
    mouse(*board.scene, QEvent::MouseButtonPress, QPointF(200, 200));
    QCOMPARE(board.view.cursor().shape(), Qt::ClosedHandCursor);
    mouse(*board.scene, QEvent::MouseMove, QPointF(150, 180));
    // The board follows the pointer: a view pixel at zoom 1 is a unit.
    const QRectF panned = board.scene->viewport();
    // The viewport is kept as fractions of a 1080 by 720 board, so it is multiplied back into
    // units. The pointer went from (200, 200) to (150, 180), that is 50 left and 20 up, so the
    // visible part moves 50 right and 20 down.
    QVERIFY(qFuzzyCompare(panned.x() * 1080, start.x() * 1080 + 50));
    QVERIFY(qFuzzyCompare(panned.y() * 720, start.y() * 720 + 20));
    mouse(*board.scene, QEvent::MouseButtonRelease, QPointF(150, 180));
    // Space is still down after the button is released, so the hand opens again; the arrow returns
    // only with the key.
    QCOMPARE(board.view.cursor().shape(), Qt::OpenHandCursor);
    key(*board.scene, QEvent::KeyRelease, Qt::Key_Space);
    QCOMPARE(board.view.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(board.sent.empty());
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);

    // With dragging off, the same gesture leaves the board where it is
    // and draws nothing either.
    board.scene->setDisableDrag(true);
    // With the pen chosen, a press that slipped past the held Space would leave a stroke, which
    // the two counts below would show.
    board.scene->setToolType(GraphicDefine::Pen);
    key(*board.scene, QEvent::KeyPress, Qt::Key_Space);
    drag(*board.scene, {{200, 200}, {150, 180}, {100, 150}});
    key(*board.scene, QEvent::KeyRelease, Qt::Key_Space);
    QCOMPARE(board.scene->viewport(), panned);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerEditing), 0);
}

// Focus loss has to do the work of the missing key release, both while the board is idle and while
// a pan is under way.
void tst_SceneKeyboard::focusOutLetsGoOfSpace()
{
    // No key release reaches a board that lost its focus.
    Board board(Me);
    board.view.setSize(QSizeF(540, 360));
    addBox(board, QRectF(400, 300, 80, 60), Me, 1);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    const QRectF start = board.scene->viewport();

    // Held while the pointer is up: the hover picks cursors again and the
    // next press draws.
    key(*board.scene, QEvent::KeyPress, Qt::Key_Space);
    // The event is handed straight to the scene, and no release of Space follows anywhere in this
    // test.
    board.scene->focusOutEvent(&focusOut);
    QCOMPARE(board.view.cursor().shape(), Qt::ArrowCursor);
    // The box's middle, in the view's pixels.
    hover(*board.scene, board.scene->transformToView(QPointF(440, 330)));
    QCOMPARE(board.view.cursor().shape(), Qt::PointingHandCursor);
    board.scene->setToolType(GraphicDefine::Pen);
    drag(*board.scene, {{100, 100}, {140, 120}, {180, 160}});
    QCOMPARE(board.scene->viewport(), start);
    // Only entries naming an add are compared, so other messages of the gestures, such as those
    // about the pointer, do not matter.
    QCOMPARE(describeAll(board).filter(QStringLiteral("add")), QStringList{"add:path_list"});

    // Lost in the middle of a pan: the pan ends there, and the rest of the
    // gesture neither pans nor draws, nor opens a text.
    TextInputer input;
    QVERIFY(input.item);
    // Hidden at first, so that finding it visible later could only mean the scene had opened a
    // text entry.
    input.item->setVisible(false);
    board.view.textInputer = input.item.get();
    // The text tool opens its input on a press and release, so it would reveal a release that was
    // taken for a click after the pan was cut short.
    board.scene->setToolType(GraphicDefine::Text);
    board.sent.clear();
    key(*board.scene, QEvent::KeyPress, Qt::Key_Space);
    mouse(*board.scene, QEvent::MouseButtonPress, QPointF(200, 200));
    mouse(*board.scene, QEvent::MouseMove, QPointF(150, 180));
    const QRectF panned = board.scene->viewport();
    // Makes sure the pan really started; otherwise the comparison after the focus loss would hold
    // for a board that never moved.
    QVERIFY(panned != start);
    board.scene->focusOutEvent(&focusOut);
    QCOMPARE(board.view.cursor().shape(), Qt::ArrowCursor);
    mouse(*board.scene, QEvent::MouseMove, QPointF(100, 150));
    mouse(*board.scene, QEvent::MouseButtonRelease, QPointF(100, 150));
    QCOMPARE(board.scene->viewport(), panned);
    QVERIFY(!input.item->isVisible());
    QVERIFY(board.sent.empty());
    board.scene->setToolType(GraphicDefine::Pen);
    drag(*board.scene, {{100, 100}, {140, 120}, {180, 160}});
    QCOMPARE(board.scene->viewport(), panned);
    // The box and one pen stroke from each half of the test make three items. The interrupted
    // gesture added none.
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 3);
}

void tst_SceneKeyboard::ctrlEFinishesAPolyline()
{
    Board board(Me);
    board.scene->setToolType(GraphicDefine::Segment);
    // Without a polyline it does nothing.
    typeKey(*board.scene, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(board.view.statuses.isEmpty());

    click(*board.scene, QPointF(100, 100));
    hover(*board.scene, QPointF(200, 150));
    click(*board.scene, QPointF(200, 150));
    // Clears what the clicks and the hover sent, so the comparison sees only what Ctrl+E sends.
    board.sent.clear();
    typeKey(*board.scene, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(describeAll(board), QStringList{"add:poly_line_list"});
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerEditing), 0);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 1);
    // The next click starts a new one.
    click(*board.scene, QPointF(300, 300));
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerEditing), 1);

    // Ctrl let go before E: neither release carries Ctrl.
    hover(*board.scene, QPointF(400, 350));
    click(*board.scene, QPointF(400, 350));
    board.sent.clear();
    // Control is released first, and the release of E then carries no modifier. A shortcut
    // recognized only by the modifiers of the release would be missed here, so the press has to
    // count.
    key(*board.scene, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    key(*board.scene, QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier);
    key(*board.scene, QEvent::KeyRelease, Qt::Key_Control);
    key(*board.scene, QEvent::KeyRelease, Qt::Key_E);
    QCOMPARE(describeAll(board), QStringList{"add:poly_line_list"});
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerEditing), 0);
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 2);
}

// A pasted polyline must have working control points of its own, although it was never drawn by
// hand or selected.
void tst_SceneKeyboard::pastedPolylineScalesFromItsCorner()
{
    Board ada(Me);
    Board ben(Me + 1);
    ada.scene->setToolType(GraphicDefine::Segment);
    click(*ada.scene, QPointF(100, 300));
    hover(*ada.scene, QPointF(200, 200));
    click(*ada.scene, QPointF(200, 200));
    hover(*ada.scene, QPointF(300, 350));
    click(*ada.scene, QPointF(300, 350));
    typeKey(*ada.scene, Qt::Key_E, Qt::ControlModifier);
    ada.scene->setToolType(GraphicDefine::Selector);
    // (150, 250) is the middle of the first segment, from (100, 300) to (200, 200), so the click
    // hits the line itself and not just its bounding box.
    click(*ada.scene, QPointF(150, 250));
    typeKey(*ada.scene, Qt::Key_C, Qt::ControlModifier);
    typeKey(*ada.scene, Qt::Key_V, Qt::ControlModifier);

    const QList<GraphicItemPtr> items = ada.scene->allItems(AbstractGraphicScene::LayerItems, Qt::AscendingOrder);
    QCOMPARE(items.size(), 2);
    // The copy comes first in this order and the original after it. The next line guards that
    // assumption, since the original still has the focus.
    const GraphicItemPtr copy = items.first();
    QVERIFY(copy != ada.scene->focusItemPtr());
    // Neither selected nor focused: only its original is.
    QVERIFY(!copy->selected() && !copy->activeFocus());
    // The points span x 100 to 300 and y 200 to 350, so the lower right corner is (300, 350).
    QCOMPARE(copy->controller()->controlPoint(GraphicDefine::GCP_SizeBottomRight).position, QPointF(300, 350));

    // Moved by its body, the newest item under the pointer...
    drag(*ada.scene, {{150, 250}, {170, 260}, {250, 300}});
    QCOMPARE(ada.scene->focusItemPtr(), copy);
    // The drag ran from (150, 250) to (250, 300), so the box moves by (100, 50) and keeps its size
    // of 200 by 150.
    QCOMPARE(copy->boundary(), QRectF(200, 250, 200, 150));
    // ... and scaled by its corner, as wide again and a half.
    drag(*ada.scene, {{400, 400}, {450, 420}, {500, 430}});
    // The corner goes from x 400 to 500, making the width 300, a factor of 1.5. The height follows
    // the same factor, 150 to 225, and not the pointer's y, which alone would give 180.
    QCOMPARE(copy->boundary(), QRectF(200, 250, 300, 225));

    // The peer receives the add, the move and the scaling as messages, so equal boxes show that
    // the changes to the copy were all sent.
    ada.relayTo(ben);
    const GraphicItemPtr received = ben.scene->itemByGid(copy->gid());
    QVERIFY(received);
    QCOMPARE(received->boundary(), copy->boundary());
}

void tst_SceneKeyboard::typedTextCommitsOnce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("dragged");
    QTest::newRow("click, text") << QStringLiteral("abc") << false;
    QTest::newRow("drag, text") << QStringLiteral("abc") << true;
    QTest::newRow("click, empty") << QString() << false;
}

void tst_SceneKeyboard::typedTextCommitsOnce()
{
    QFETCH(QString, typed);
    QFETCH(bool, dragged);
    TextInputer input;
    QVERIFY(input.item);
    Board board(Me);
    board.view.textInputer = input.item.get();
    board.scene->setToolType(GraphicDefine::Text);
    // The host's own use of its input must survive the entry.
    int hostSaw = 0;
    // Connected before the entry begins. If the scene dropped every connection of the input when
    // cleaning up, instead of just its own, this counter would stop too.
    connect(input.item.get(), &QQuickItem::focusChanged, this, [&hostSaw] { ++hostSaw; });

    if (dragged)
        drag(*board.scene, {{200, 300}, {230, 320}, {260, 340}});
    else
        click(*board.scene, QPointF(200, 300));
    // A drag opens the input where the button is released, not where it was pressed.
    const QPointF at = dragged ? QPointF(260, 340) : QPointF(200, 300);
    QCOMPARE(input.item->position(), at);
    QCOMPARE(input.item->size(), QSizeF(24, 24));
    QVERIFY(input.item->isVisible());
    QVERIFY(input.item->isEnabled());
    QVERIFY(input.item->hasFocus());
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerEditing), 0);
    QVERIFY(board.sent.empty());

    // The text is set as a property, without key events, because this window need not be active.
    input.item->setProperty("text", typed);
    input.leave();
    QVERIFY(!input.item->isVisible());
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerEditing), 0);
    if (typed.isEmpty()) {
        QVERIFY(board.sent.empty());
        QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), 0);
        QCOMPARE(board.scene->focusItem(), nullptr);
    } else {
        QCOMPARE(describeAll(board), QStringList{"add:text_list"});
        QCOMPARE(Board::payload(*board.sent[0]).graphic_action().text_list().texts(0).text(), "abc");
        auto* text = qobject_cast<GraphicTextItem*>(board.scene->focusItem());
        QVERIFY(text);
        // The new text has the focus right after the entry, which is how the test reaches it.
        QCOMPARE(text->text(), typed);
        // Measured as every other board measures it, in the input's font.
        QCOMPARE(text->boundary(),
                 QRectF(at, GraphicTextItem::measure(input.item->property("font").value<QFont>(), typed)));
        QCOMPARE(board.scene->itemAt(at + QPointF(2, 2)).data(), text);
    }
    QCOMPARE(undoAll(board), typed.isEmpty() ? 0 : 1);

    // Focus changes after the entry reach the host, not the board.
    const size_t sent = board.sent.size();
    const int seen = hostSaw;
    input.item->forceActiveFocus();
    input.leave();
    // One change for gaining the focus and one for losing it. The board sends nothing for either,
    // as its entry is over.
    QCOMPARE(hostSaw, seen + 2);
    QCOMPARE(board.sent.size(), sent);
}

void tst_SceneKeyboard::overlongTextIsCutForEveryBoard()
{
    // Peers refuse texts longer than a board shows: the typing board keeps
    // and sends what they accept, never a text only it has.
    TextInputer input;
    QVERIFY(input.item);
    Board ada(Me);
    Board ben(42);
    ada.view.textInputer = input.item.get();
    ada.scene->setToolType(GraphicDefine::Text);
    click(*ada.scene, QPointF(100, 100));
    // A surrogate pair straddles the cut.
    const QString typed = QString(ShapeList::MaxTextLength - 1, u'x') + QStringLiteral("\U0001F600") + QStringLiteral("yz");
    input.item->setProperty("text", typed);
    // Must come before leave(), which triggers the warning. Qt Test also fails the test if the
    // announced message never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("text cut to"));
    input.leave();

    auto* text = qobject_cast<GraphicTextItem*>(ada.scene->focusItem());
    QVERIFY(text);
    QCOMPARE(text->text(), QString(ShapeList::MaxTextLength - 1, u'x'));
    // The host's input is given the cut text as well, so it does not go on holding something the
    // board lacks.
    QCOMPARE(input.item->property("text").toString(), text->text());
    ada.relayTo(ben);
    const GraphicItemPtr received = ben.scene->itemByGid(text->gid());
    QVERIFY(received);
    QCOMPARE(qobject_cast<GraphicTextItem*>(received.data())->text(), text->text());
}

void tst_SceneKeyboard::changeTextAtZoomKeepsItsCorner()
{
    TextInputer input;
    QVERIFY(input.item);
    Board board(Me);
    board.view.textInputer = input.item.get();
    // Built directly, without the input, so that its 60 by 20 box is chosen by hand and not
    // measured. That makes it easy to tell a restored box from a newly measured one.
    auto* created = board.scene->createText(QStringLiteral("abc"), QFont());
    created->setUserId(Me);
    QPainterPath outline;
    const QRectF box(200, 200, 60, 20);
    outline.addRect(box);
    created->setPath(outline);
    created->setBoundary(box);
    const GraphicItemPtr text = board.commit(created);

    board.scene->setScale(2.0, QPointF(0, 0));
    const QRectF inView = board.scene->transformToView(box);
    QCOMPARE(inView.size(), QSizeF(120, 40));
    click(*board.scene, inView.center());
    QCOMPARE(board.scene->focusItemPtr(), text);
    mouse(*board.scene, QEvent::MouseButtonDblClick, inView.center());

    // The item is hidden while the input stands in its place, or the text would be seen twice.
    QVERIFY(!text->visible());
    // Over the text as the board shows it: the box in board units, scaled
    // about its corner by the zoom.
    QCOMPARE(input.item->position(), inView.topLeft());
    // The input keeps the 60 by 20 of the board and is scaled by 2, which covers the same 120 by
    // 40 pixels. Giving it the larger size as well would apply the zoom twice.
    QCOMPARE(input.item->size(), box.size());
    QCOMPARE(input.item->scale(), 2.0);
    QCOMPARE(input.item->transformOrigin(), QQuickItem::TopLeft);
    QCOMPARE(input.item->property("text").toString(), QStringLiteral("abc"));
    // The old text is fully selected, so the first key typed replaces it.
    QCOMPARE(input.item->property("selectedText").toString(), QStringLiteral("abc"));
    QVERIFY(input.item->hasFocus());

    input.item->setProperty("text", QStringLiteral("xyz"));
    input.leave();
    QVERIFY(text->visible());
    QCOMPARE(qobject_cast<GraphicTextItem*>(text.data())->text(), QStringLiteral("xyz"));
    // The corner stays put while the size is measured anew for the new text.
    const QRectF changed(box.topLeft(), GraphicTextItem::measure(qobject_cast<GraphicTextItem*>(text.data())->font(), QStringLiteral("xyz")));
    QCOMPARE(text->boundary(), changed);
    QCOMPARE(describeAll(board), (QStringList{"update:text_list", "update:text_list"}));
    QCOMPARE(board.scene->focusItemPtr(), text);

    // One step undoes both.
    QCOMPARE(undoAll(board), 1);
    QCOMPARE(qobject_cast<GraphicTextItem*>(text.data())->text(), QStringLiteral("abc"));
    // Undo restores the original hand-made box, and not a fresh measurement of the old text.
    QCOMPARE(text->boundary(), box);

    // Leaving it empty keeps the text as it was.
    board.sent.clear();
    mouse(*board.scene, QEvent::MouseButtonDblClick, inView.center());
    input.item->setProperty("text", QString());
    input.leave();
    QVERIFY(text->visible());
    QCOMPARE(qobject_cast<GraphicTextItem*>(text.data())->text(), QStringLiteral("abc"));
    QVERIFY(board.sent.empty());
}

void tst_SceneKeyboard::textThroughTheView()
{
    // The real view hands its input item over and forwards the pointer.
    TextInputer input;
    QVERIFY(input.item);
    auto* view = new WhiteboardView(input.window.contentItem());
    view->setSize(QSizeF(540, 360));
    view->setCurrentAccountId(Me);
    view->setTextInputer(input.item.get());
    view->setToolType(GraphicDefine::Text);
    // The view was added after the input, and siblings with equal z stack in the order they were
    // added. Without this the view would cover the input.
    input.item->setZ(1);
    QSignalSpy sent(view, &WhiteboardView::sendData);

    QTest::mouseClick(&input.window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    QVERIFY(input.item->isVisible());
    QVERIFY(input.item->hasFocus());
    QCOMPARE(input.item->position(), QPointF(100, 80));
    input.item->setProperty("text", QStringLiteral("hello"));
    input.leave();
    // The pointer's arrival is announced too; the text is added once.
    QStringList messages;
    for (const QList<QVariant>& arguments : std::as_const(sent)) {
        // The spy stores plain pointers only. Each message is taken over here and freed at the end
        // of its round, so the recorded arguments must not be used again afterwards.
        std::unique_ptr<parlo::whiteboard::TransferData> message(
            arguments.at(0).value<parlo::whiteboard::TransferData*>());
        messages << describe(*message);
    }
    QCOMPARE(messages.filter(QStringLiteral("text_list")), QStringList{"add:text_list"});
    QVERIFY(view->canUndo());
}

void tst_SceneKeyboard::textEntryEndsFromTheBoard_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QString>("typed");
    // Three endings with three rows each give nine runs. The rows with nothing typed check that
    // ending an empty entry adds no item.
    for (const char* ending : {"press", "tool change", "escape"}) {
        QTest::addRow("%s, input in the view", ending) << QString::fromLatin1(ending) << true << QStringLiteral("abc");
        QTest::addRow("%s, input beside it", ending) << QString::fromLatin1(ending) << false << QStringLiteral("abc");
        QTest::addRow("%s, nothing typed", ending) << QString::fromLatin1(ending) << true << QString();
    }
}

void tst_SceneKeyboard::textEntryEndsFromTheBoard()
{
    QFETCH(QString, ending);
    QFETCH(bool, inside);
    QFETCH(QString, typed);
    BoardWithInput board(inside);
    QVERIFY(board.input);
    QVERIFY(QTest::qWaitForWindowActive(&board.window));
    board.view->setToolType(GraphicDefine::Text);

    QTest::mouseClick(&board.window, Qt::LeftButton, {}, QPoint(100, 80));
    QVERIFY(board.input->isVisible());
    QVERIFY(board.input->hasActiveFocus());
    for (const QChar c : std::as_const(typed))
        QTest::keyClick(&board.window, c.toLatin1());
    QCOMPARE(board.input->property("text").toString(), typed);

    if (ending == QLatin1String("press")) {
        // The text tool's next click: the text is done, a new one opens.
        QTest::mouseClick(&board.window, Qt::LeftButton, {}, QPoint(300, 200));
        // The same input serves the second text: it has the focus again, now at the new place.
        QVERIFY(board.input->hasActiveFocus());
        QCOMPARE(board.input->position(), QPointF(300, 200));
    } else {
        if (ending == QLatin1String("escape"))
            QTest::keyClick(&board.window, Qt::Key_Escape);
        else
            board.view->setToolType(GraphicDefine::Selector);
        QVERIFY(!board.input->isVisible());
        // The focus has to return to the view, or later keys would still go to the hidden input.
        QCOMPARE(board.window.activeFocusItem(), board.view);
    }
    // Sent, so the other boards see it too.
    QCOMPARE(board.addedTexts(), typed.isEmpty() ? QStringList() : QStringList{typed});
    GraphicScene* scene = board.view->scene();
    QCOMPARE(scene->itemCount(AbstractGraphicScene::LayerItems), typed.isEmpty() ? 0 : 1);

    // Nothing is left waiting for the input: the pen draws, and the keys
    // reach the board.
    board.view->setToolType(GraphicDefine::Pen);
    QTest::mousePress(&board.window, Qt::LeftButton, {}, QPoint(100, 200));
    for (const QPoint& point : {QPoint(140, 220), QPoint(180, 260), QPoint(220, 250)})
        QTest::mouseMove(&board.window, point);
    QTest::mouseRelease(&board.window, Qt::LeftButton, {}, QPoint(220, 250));
    // One item is the pen stroke, the other the typed text if there was one. In the press case a
    // second, empty entry was still open; changing the tool ends it and adds nothing.
    QCOMPARE(scene->itemCount(AbstractGraphicScene::LayerItems), typed.isEmpty() ? 1 : 2);
    QVERIFY(board.addedTexts().isEmpty());
    QCOMPARE(board.window.activeFocusItem(), board.view);
    // The key is sent to the window, not to the view, so the hand cursor shows that the focus
    // really lets it through.
    QTest::keyPress(&board.window, Qt::Key_Space);
    QCOMPARE(board.view->cursor().shape(), Qt::OpenHandCursor);
    QTest::keyRelease(&board.window, Qt::Key_Space);
}

void tst_SceneKeyboard::changedTextCoversItsTextOnEveryBoard()
{
    BoardWithInput board(true);
    QVERIFY(board.input);
    QVERIFY(QTest::qWaitForWindowActive(&board.window));
    // A host whose input keeps its own width, whatever is typed into it.
    constexpr double FixedWidth = 40;
    QQuickItem* input = board.input;
    // Setting the width emits widthChanged again. The comparison ends that after one extra round,
    // because the width is then already the fixed one.
    connect(input, &QQuickItem::widthChanged, input, [input] {
        if (input->width() != FixedWidth)
            input->setWidth(FixedWidth);
    });
    GraphicScene* scene = board.view->scene();
    const auto typeAndLeave = [&board](const QString& typed) {
        for (const QChar c : typed)
            QTest::keyClick(&board.window, c.toLatin1());
        QTest::keyClick(&board.window, Qt::Key_Escape);
    };

    board.view->setToolType(GraphicDefine::Text);
    QTest::mouseClick(&board.window, Qt::LeftButton, {}, QPoint(100, 80));
    typeAndLeave(QStringLiteral("ben"));
    auto* text = qobject_cast<GraphicTextItem*>(scene->focusItem());
    QVERIFY(text);
    const QRectF typed = text->boundary();

    // Changed by a double click into a longer text, typed over the old one.
    board.view->setToolType(GraphicDefine::Selector);
    // The text's box is in board units, while QTest clicks at whole pixels of the window, so its
    // middle is converted and rounded.
    const QPoint onText = scene->transformToView(typed.center()).toPoint();
    QTest::mouseClick(&board.window, Qt::LeftButton, {}, onText);
    QTest::mouseDClick(&board.window, Qt::LeftButton, {}, onText);
    QVERIFY(input->hasActiveFocus());
    const QString longer = QStringLiteral("ben much longer");
    typeAndLeave(longer);
    QCOMPARE(input->width(), FixedWidth);
    QCOMPARE(text->text(), longer);

    // The box holds all of the text: painted in it, nothing is cut off.
    const QRectF box = text->boundary();
    QCOMPARE(box.topLeft(), typed.topLeft());
    // The input is 40 view pixels wide; divided by the zoom that gives board units. A box taken
    // from the input's width would be no wider than this.
    QVERIFY(box.width() > FixedWidth / scene->scale());
    // The canvas reaches well past the box on the right and below, so text running out of it would
    // show in the reference image and be missing from the item's own.
    const QRect canvas = box.toAlignedRect().adjusted(-4, -4, 200, 40);
    QImage clipped(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    QImage whole = clipped;
    clipped.fill(Qt::transparent);
    whole.fill(Qt::transparent);
    {
        // The block ends the painter before the image is compared, as a QImage should not be read
        // while it is still being painted on.
        QPainter painter(&clipped);
        painter.translate(-canvas.topLeft());
        text->paint(&painter, QRectF());
    }
    {
        QPainter painter(&whole);
        painter.translate(-canvas.topLeft());
        painter.setPen(text->pen());
        painter.setFont(text->font());
        // The reference uses the item's pen, font and corner but a rectangle as large as the
        // canvas. The two images can match only if the item's own box cuts nothing off.
        painter.drawText(QRectF(box.topLeft(), QSizeF(canvas.size())), Qt::AlignLeft | Qt::AlignTop, longer);
    }
    QCOMPARE(clipped, whole);

    // Every other board shows the same box.
    Board ben(42);
    for (const auto& message : board.sent) {
        // Going through bytes gives the peer only what would cross the network, with no object
        // shared between the boards.
        std::string bytes;
        QVERIFY(message->SerializeToString(&bytes));
        auto* received = new parlo::whiteboard::TransferData;
        QVERIFY(received->ParseFromString(bytes));
        ben.scene->receiveData(received);
    }
    auto* there = qobject_cast<GraphicTextItem*>(ben.scene->itemByGid(text->gid()).data());
    QVERIFY(there);
    QCOMPARE(there->text(), longer);
    QCOMPARE(there->boundary(), box);
}

// Supplies main() with a GUI application. The moc file has to be included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_SceneKeyboard)
#include "tst_scenekeyboard.moc"
