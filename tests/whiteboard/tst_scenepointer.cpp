// The board's pointer input, gesture by gesture: what each tool leaves on
// the layers, what it tells the other participants, the undo steps, and the
// selection and focus afterwards.
#include "boardfixture.h"
#include "graphicpalette.h"
#include "inputsteps.h"

#include <QtTest>

#include <thread>

using namespace whiteboard;
using namespace inputsteps;

namespace {

// One entry of a scripted gesture. gestures() reads just the fields that fit the kind: at, button
// and modifiers for Press, Move and Release, at alone for Hover, tool for Tool, names for Faded,
// and none for Ungrab. The helpers below fill the fields by position, so reordering them here
// means changing each helper.
struct Step
{
    // Faded sends no input. It is a check placed among the steps, so that it sees the items in the
    // middle of a gesture.
    enum Kind { Press, Move, Release, Hover, Tool, Faded, Ungrab };
    Kind kind = Press;
    QPointF at;
    Qt::MouseButton button = Qt::LeftButton;
    Qt::KeyboardModifiers modifiers;
    // Held as a plain int and cast back to GraphicDefine::ToolType when the step is replayed.
    int tool = 0;
    // Faded: the items whose opacity is halved at this point.
    QStringList names;
};

using Steps = QList<Step>;

Step press(double x, double y, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
{
    return Step{Step::Press, QPointF(x, y), button, modifiers, 0, {}};
}

// Moves carry the left button and no modifiers, so dragAlong() describes a plain left-button drag.
Step moveTo(double x, double y)
{
    return Step{Step::Move, QPointF(x, y), Qt::LeftButton, {}, 0, {}};
}

Step release(double x, double y, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
{
    return Step{Step::Release, QPointF(x, y), button, modifiers, 0, {}};
}

// Press and release share one point with no move between them, which is what sets a click apart
// from a drag in the rows below.
Steps clickAt(double x, double y, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
{
    return {press(x, y, button, modifiers), release(x, y, button, modifiers)};
}

// The list must not be empty, since first() and last() are read unchecked. The release repeats the
// last point: {400,400}, {450,420}, {500,450} gives a press at the first, moves to the other two,
// and a release at (500, 450).
Steps dragAlong(const QList<QPointF>& points)
{
    Steps steps{press(points.first().x(), points.first().y())};
    for (qsizetype i = 1; i < points.size(); ++i)
        steps << moveTo(points.at(i).x(), points.at(i).y());
    steps << release(points.last().x(), points.last().y());
    return steps;
}

Step hoverAt(double x, double y)
{
    return Step{Step::Hover, QPointF(x, y), Qt::NoButton, {}, 0, {}};
}

Step switchTool(GraphicDefine::ToolType tool)
{
    return Step{Step::Tool, QPointF(), Qt::NoButton, {}, int(tool), {}};
}

// Names not listed are checked too: those items must still have an opacity of 1.0 at this point.
Step faded(const QStringList& names)
{
    return Step{Step::Faded, QPointF(), Qt::NoButton, {}, 0, names};
}

// Another item takes the pointer's grab, as a parent Flickable or a popup
// does.
Step ungrab()
{
    return Step{Step::Ungrab, QPointF(), Qt::NoButton, {}, 0, {}};
}

// Three filled boxes in a row: A and B the local user's, C another's.
const QRectF BoxA(100, 100, 80, 60);
// The gaps between the boxes matter: the rows click the centres (140, 130), (340, 130) and (540,
// 130), and start rubber bands and eraser drags on the empty board at x = 50.
const QRectF BoxB(300, 100, 80, 60);
const QRectF BoxC(500, 100, 80, 60);
// The board is created for this id, and A and B are added under it. C is added under Other, so a
// user who is not the owner may not operate it.
constexpr qint64 Me = 7;
constexpr qint64 Other = 9;


} // namespace

// QTest stores the Steps column as a meta-type. Qt handles a QList once its element type is
// declared, so declaring Step is enough. The macro has to stand at global scope, hence its place
// after the namespace.
Q_DECLARE_METATYPE(Step)

class tst_ScenePointer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void gestures_data();
    void gestures();
    void messagesLeaveWithTheLockFree();
    void refusedPressLeavesThePolylineAlone();
};

// Qt Test calls this before each data row as well as each test function. The palette is reached
// through a shared instance, so a value set during one row would otherwise carry over into the
// next.
void tst_ScenePointer::init()
{
    GraphicPalette::instance()->setOpacity(1.0);
    GraphicPalette::instance()->setFillStyle(QBrush(Qt::green));
}

// Each row streams its values in the order of the columns, and Qt Test checks their types, which
// is why tools are cast to int. The rows share one board of three boxes, so a committed count of 3
// means that nothing was added or removed.
void tst_ScenePointer::gestures_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("owner");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<Steps>("steps");
    // Counts the items layer after the last step, boxes included: 4 is one new item, 2 is one box
    // erased.
    QTest::addColumn<int>("committed");
    // One string for each message sent, in order. Commas join the parts of a single message, so
    // three removals in one string are one message, while three strings would be three messages.
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("selected");
    // The name given by nameOf(): A, B or C for the boxes, "new" for anything drawn by the
    // gesture, and empty for no focus.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QRectF>("boxA");
    // What the first undo sends, then how many steps there were in all.
    QTest::addColumn<QStringList>("undoMessages");
    QTest::addColumn<int>("undoSteps");
    // Box A once every step has been undone, which shows that a resize or move is really reversed
    // and not merely reported.
    QTest::addColumn<QRectF>("boxAUndone");

    using GraphicDefine::ToolType;
    const QList<QPointF> stroke{{400, 400}, {420, 410}, {440, 430}, {460, 420}};
    const QList<QPointF> box{{400, 400}, {450, 420}, {500, 450}};
    const QStringList none;
    const QRectF untouched = BoxA;

    // The list may carry a suffix after '+', as in "rect_list+stroke", for what the add message
    // holds besides the list name.
    struct Drawn
    {
        const char* name;
        ToolType tool;
        const char* list;
    };
    // Every tool here gets two rows: a drag, which must leave one item, one message and one undo
    // step, and a click without a move, which must leave none of them.
    for (const Drawn& d : {Drawn{"pen", GraphicDefine::Pen, "path_list"}, {"line", GraphicDefine::Line, "line_list"},
                           {"arrow", GraphicDefine::ArrowLine, "arrow_list"},
                           {"rectangle", GraphicDefine::Rectangle, "rect_list+stroke"},
                           {"ellipse", GraphicDefine::Ellipse, "ellipse_list"},
                           {"picture", GraphicDefine::Image, "image_list"}}) {
        const QString list = QString::fromLatin1(d.list);
        // The removal sent by undo names just the list, so the suffix is cut off:
        // "rect_list+stroke" becomes "rect_list". A name without '+' passes through section()
        // unchanged.
        QTest::addRow("%s draws", d.name)
            << int(d.tool) << false << false << dragAlong(d.tool == GraphicDefine::Pen ? stroke : box) << 4
            << QStringList{"add:" + list} << none << "new" << untouched
            << QStringList{"remove:" + list.section(u'+', 0, 0)} << 1 << untouched;
        QTest::addRow("%s click leaves nothing", d.name) << int(d.tool) << false << false << clickAt(400, 400) << 3
                                                         << none << none << "" << untouched << none << 0 << untouched;
    }
    // The hovers between the clicks each send a pointer message, and the finished line follows as
    // one add. However many clicks it took, it is one undo step.
    QTest::newRow("polyline draws over clicks")
        << int(GraphicDefine::Segment) << false << false
        << (clickAt(400, 400) + Steps{hoverAt(500, 400)} + clickAt(500, 400) + Steps{hoverAt(500, 500)}
            + clickAt(500, 500) + clickAt(500, 500, Qt::RightButton))
        << 4 << QStringList{"pointer", "pointer", "add:poly_line_list"} << none << "new" << untouched
        << QStringList{"remove:poly_line_list"} << 1 << untouched;
    // The drag ends 0.4 by 0.3 units from its press. That must count as no size at all, although
    // the pointer did move.
    QTest::newRow("rectangle dragged to 0 x 0 leaves nothing")
        << int(GraphicDefine::Rectangle) << false << false << dragAlong({{400, 400}, {400, 400}, {400.4, 400.3}})
        << 3 << none << none << "" << untouched << none << 0 << untouched;
    // With the fill switch on, the message carries fill in place of the stroke that the plain
    // rectangle row expects.
    QTest::newRow("filled rectangle sends fill, no stroke")
        << int(GraphicDefine::Rectangle) << false << true << dragAlong(box) << 4 << QStringList{"add:rect_list+fill"}
        << none << "new" << untouched << QStringList{"remove:rect_list"} << 1 << untouched;
    QTest::newRow("sticker draws nothing") << int(GraphicDefine::Sticker) << false << false << dragAlong(box) << 3
                                           << none << none << "" << untouched << none << 0 << untouched;

    QTest::newRow("click selects and focuses")
        << int(GraphicDefine::Selector) << false << false << clickAt(140, 130) << 3 << none << QStringList{"A"}
        << "A" << untouched << none << 0 << untouched;
    // B is ctrl+clicked twice. The second click must not take it out again, so ctrl extends the
    // selection and does not toggle.
    QTest::newRow("ctrl+click extends the selection")
        << int(GraphicDefine::Selector) << false << false
        << (clickAt(140, 130) + clickAt(340, 130, Qt::LeftButton, Qt::ControlModifier)
            + clickAt(340, 130, Qt::LeftButton, Qt::ControlModifier))
        << 3 << none << QStringList{"A", "B"} << "B" << untouched << none << 0 << untouched;
    // Shift together with ctrl cancels the extending: A is dropped and B alone remains, as after a
    // plain click.
    QTest::newRow("ctrl+shift+click starts over")
        << int(GraphicDefine::Selector) << false << false
        << (clickAt(140, 130) + clickAt(340, 130, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier)) << 3
        << none << QStringList{"B"} << "B" << untouched << none << 0 << untouched;
    QTest::newRow("another's item is refused") << int(GraphicDefine::Selector) << false << false << clickAt(540, 130)
                                               << 3 << none << none << "" << untouched << none << 0 << untouched;
    QTest::newRow("an owner selects another's item")
        << int(GraphicDefine::Selector) << true << false << clickAt(540, 130) << 3 << none << QStringList{"C"} << "C"
        << untouched << none << 0 << untouched;
    // The band from (50, 50) to (600, 200) encloses all three boxes, C's right edge being at 580.
    // C is left out because it is another's, not because the band misses it. A band selects
    // without giving the focus to anything.
    QTest::newRow("rubber band selects what the user may operate")
        << int(GraphicDefine::Selector) << false << false << dragAlong({{50, 50}, {60, 60}, {600, 200}}) << 3 << none
        << QStringList{"A", "B"} << "" << untouched << none << 0 << untouched;
    QTest::newRow("rubber band of an owner")
        << int(GraphicDefine::Selector) << true << false << dragAlong({{50, 50}, {60, 60}, {600, 200}}) << 3 << none
        << QStringList{"A", "B", "C"} << "" << untouched << none << 0 << untouched;

    // Undoing an erasure sends the item anew, so the expected message is an add with both fill and
    // stroke.
    QTest::newRow("eraser press removes at once")
        << int(GraphicDefine::Eraser) << false << false << clickAt(340, 130) << 2 << QStringList{"remove:rect_list"}
        << none << "" << untouched << QStringList{"add:rect_list+fill+stroke"} << 1 << untouched;
    // Being the owner lets the user erase C as well. The press lands on the empty board, and each
    // box is met by a move. Until the release the boxes are merely at half opacity; then all three
    // go in one message and one undo step.
    QTest::newRow("eraser drag removes three as one")
        << int(GraphicDefine::Eraser) << true << false
        << Steps{press(50, 130),     moveTo(140, 130), moveTo(340, 130),
                 moveTo(540, 130),   faded({"A", "B", "C"}), release(540, 130)}
        << 0 << QStringList{"remove:rect_list,remove:rect_list,remove:rect_list"} << none << "" << untouched
        << QStringList{"add:rect_list+fill+stroke,add:rect_list+fill+stroke,add:rect_list+fill+stroke"} << 1
        << untouched;
    // The move jumps from x = 140 to x = 540, straight across B, yet B is expected to stay whole
    // and two boxes remain. What counts is where the moves land, not the line between them.
    QTest::newRow("eraser drag passes over another's item")
        << int(GraphicDefine::Eraser) << false << false
        << Steps{press(50, 130), moveTo(140, 130), moveTo(540, 130), faded({"A"}), release(540, 130)} << 2
        << QStringList{"remove:rect_list"} << none << "" << untouched << QStringList{"add:rect_list+fill+stroke"}
        << 1 << untouched;

    // The click selects A, and the drag then starts on its bottom right corner at (180, 160).
    // Ending at (220, 190), the box runs from 100 to 220 and from 100 to 190, hence 120 x 90.
    QTest::newRow("handle drag resizes")
        << int(GraphicDefine::Selector) << false << false
        << (clickAt(140, 130) + dragAlong({{180, 160}, {200, 170}, {220, 190}})) << 3
        << QStringList{"update:rect_list"} << QStringList{"A"} << "A" << QRectF(100, 100, 120, 90)
        << QStringList{"update:rect_list"} << 1 << BoxA;
    // A has to be selected with the selector before its handle can be caught, so the row switches
    // tools twice. The count of 3 shows that the pen left no path while the handle was dragged.
    QTest::newRow("handle drag with a drawing tool resizes")
        << int(GraphicDefine::Pen) << false << false
        << (Steps{switchTool(GraphicDefine::Selector)} + clickAt(140, 130) + Steps{switchTool(GraphicDefine::Pen)}
            + dragAlong({{180, 160}, {200, 170}, {220, 190}}))
        << 3 << QStringList{"update:rect_list"} << QStringList{"A"} << "A" << QRectF(100, 100, 120, 90)
        << QStringList{"update:rect_list"} << 1 << BoxA;
    QTest::newRow("handle drag with the text tool resizes, no text opened")
        << int(GraphicDefine::Text) << false << false
        << (Steps{switchTool(GraphicDefine::Selector)} + clickAt(140, 130) + Steps{switchTool(GraphicDefine::Text)}
            + dragAlong({{180, 160}, {200, 170}, {220, 190}}))
        << 3 << QStringList{"update:rect_list"} << QStringList{"A"} << "A" << QRectF(100, 100, 120, 90)
        << QStringList{"update:rect_list"} << 1 << BoxA;
    QTest::newRow("handle click with the text tool keeps the focus")
        << int(GraphicDefine::Text) << false << false
        << (Steps{switchTool(GraphicDefine::Selector)} + clickAt(140, 130) + Steps{switchTool(GraphicDefine::Text)}
            + clickAt(180, 160))
        << 3 << none << QStringList{"A"} << "A" << untouched << none << 0 << untouched;
    // The new filled rectangle runs from (170, 150) to (250, 220) and so covers A's corner at
    // (180, 160). The click at (140, 130) lies outside it and selects A; the handle must then win
    // over the item on top. Drawing and resizing are separate undo steps.
    QTest::newRow("handle over a newer item still resizes")
        << int(GraphicDefine::Rectangle) << false << true
        << (dragAlong({{170, 150}, {175, 155}, {250, 220}}) + Steps{switchTool(GraphicDefine::Selector)}
            + clickAt(140, 130) + dragAlong({{180, 160}, {200, 170}, {220, 190}}))
        << 4 << QStringList{"add:rect_list+fill", "update:rect_list"} << QStringList{"A"} << "A"
        << QRectF(100, 100, 120, 90) << QStringList{"update:rect_list"} << 2 << BoxA;
    // No click comes first: the press that starts the drag also selects and focuses A. The pointer
    // travels 20 by 20, which takes the corner from (100, 100) to (120, 120) and leaves the size
    // alone.
    QTest::newRow("body drag moves")
        << int(GraphicDefine::Selector) << false << false
        << dragAlong({{140, 130}, {150, 140}, {160, 150}}) << 3 << QStringList{"update:rect_list"}
        << QStringList{"A"} << "A" << QRectF(120, 120, 80, 60) << QStringList{"update:rect_list"} << 1 << BoxA;
    // What matters is the net change at the release. A was moved on the way, but ends where it
    // began, so there is nothing to send or undo.
    QTest::newRow("body drag back to its start leaves no step")
        << int(GraphicDefine::Selector) << false << false
        << dragAlong({{140, 130}, {150, 140}, {140, 130}}) << 3 << none << QStringList{"A"} << "A" << untouched
        << none << 0 << untouched;
    QTest::newRow("right click on the focus item moves nothing")
        << int(GraphicDefine::Selector) << false << false
        << (clickAt(140, 130) + clickAt(140, 130, Qt::RightButton)) << 3 << none << QStringList{"A"} << "A"
        << untouched << none << 0 << untouched;

    // The order of the messages is the point: the unfinished line is added before the eraser
    // removes B. One item more and one less gives 3 again, and the first of the two undo steps
    // brings back B.
    QTest::newRow("switching to the eraser commits a polyline")
        << int(GraphicDefine::Segment) << false << false
        << (clickAt(400, 400) + Steps{hoverAt(500, 400)} + clickAt(500, 400)
            + Steps{switchTool(GraphicDefine::Eraser)} + clickAt(340, 130))
        << 3 << QStringList{"pointer", "add:poly_line_list", "remove:rect_list"} << none << "new" << untouched
        << QStringList{"add:rect_list+fill+stroke"} << 2 << untouched;
    QTest::newRow("switching to the text tool commits a polyline")
        << int(GraphicDefine::Segment) << false << false
        << (clickAt(400, 400) + Steps{hoverAt(500, 400)} + clickAt(500, 400) + Steps{switchTool(GraphicDefine::Text)})
        << 4 << QStringList{"pointer", "add:poly_line_list"} << none << "new" << untouched
        << QStringList{"remove:poly_line_list"} << 1 << untouched;
    // The click at (700, 600) hits the empty board, which clears the focus from the new line. It
    // must neither add another point nor leave a band behind.
    QTest::newRow("switching to the selector commits a polyline, no rubber band")
        << int(GraphicDefine::Segment) << false << false
        << (clickAt(400, 400) + Steps{hoverAt(500, 400)} + clickAt(500, 400)
            + Steps{switchTool(GraphicDefine::Selector)} + clickAt(700, 600))
        << 4 << QStringList{"pointer", "add:poly_line_list"} << none << "" << untouched
        << QStringList{"remove:poly_line_list"} << 1 << untouched;
    QTest::newRow("text drag without an input leaves nothing")
        << int(GraphicDefine::Text) << false << false << dragAlong(box) << 3 << none << none << "" << untouched << none
        << 0 << untouched;

    // The first stroke gets no release. It is committed by the ungrab, and the following drag
    // makes a second item with its own message and undo step, hence 3 + 2 items.
    QTest::newRow("ungrab mid-stroke commits it; the next press starts anew")
        << int(GraphicDefine::Pen) << false << false
        << (Steps{press(400, 400), moveTo(420, 410), moveTo(440, 430), ungrab()}
            + dragAlong({{100, 300}, {120, 320}, {140, 330}}))
        << 5 << QStringList{"add:path_list", "add:path_list"} << none << "new" << untouched
        << QStringList{"remove:path_list"} << 2 << untouched;
    // The items already caught stay selected, but the band itself must go; the check of the
    // editing layer in gestures() would find it.
    QTest::newRow("ungrab mid rubber band drops the band")
        << int(GraphicDefine::Selector) << false << false
        << Steps{press(50, 50), moveTo(60, 60), moveTo(600, 200), ungrab()} << 3 << none
        << QStringList{"A", "B"} << "" << untouched << none << 0 << untouched;
    QTest::newRow("ungrab after the release changes nothing")
        << int(GraphicDefine::Rectangle) << false << false << (dragAlong(box) + Steps{ungrab()}) << 4
        << QStringList{"add:rect_list+stroke"} << none << "new" << untouched << QStringList{"remove:rect_list"} << 1
        << untouched;

    // The first hover is over the corner handle of the selected A and sends nothing, so three
    // hovers give two pointer messages.
    QTest::newRow("hover sends the pointer, but not over a handle")
        << int(GraphicDefine::Selector) << false << false
        << (clickAt(140, 130) + Steps{hoverAt(180, 160), hoverAt(600, 400), hoverAt(610, 400)}) << 3
        << QStringList{"pointer", "pointer"} << QStringList{"A"} << "A" << untouched << none << 0 << untouched;
}

// Replays one row on a fresh board, compares everything the gesture left behind, and then undoes
// step by step until the view reports nothing more to undo.
void tst_ScenePointer::gestures()
{
    QFETCH(int, tool);
    QFETCH(bool, owner);
    QFETCH(bool, fill);
    QFETCH(Steps, steps);
    QFETCH(int, committed);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, selected);
    QFETCH(QString, focus);
    QFETCH(QRectF, boxA);
    QFETCH(QStringList, undoMessages);
    QFETCH(int, undoSteps);
    QFETCH(QRectF, boxAUndone);

    Board board(Me);
    board.view.isOwner = owner;
    const GraphicItemPtr a = addBox(board, BoxA, Me, 1);
    const GraphicItemPtr b = addBox(board, BoxB, Me, 2);
    const GraphicItemPtr c = addBox(board, BoxC, Other, 3);
    // Items are told apart by identity, not by position or size. Two drawn items would both be
    // called "new".
    const auto nameOf = [&](const GraphicItemPtr& item) -> QString {
        if (!item)
            return QString();
        if (item == a || item == b || item == c)
            return item == a ? QStringLiteral("A") : item == b ? QStringLiteral("B") : QStringLiteral("C");
        return QStringLiteral("new");
    };
    board.scene->setFillShape(fill);
    board.scene->setToolType(GraphicDefine::ToolType(tool));

    for (const Step& step : std::as_const(steps)) {
        switch (step.kind) {
        case Step::Press:
            mouse(*board.scene, QEvent::MouseButtonPress, step.at, step.button, step.modifiers);
            break;
        case Step::Move:
            mouse(*board.scene, QEvent::MouseMove, step.at, step.button, step.modifiers);
            break;
        case Step::Release:
            mouse(*board.scene, QEvent::MouseButtonRelease, step.at, step.button, step.modifiers);
            break;
        case Step::Hover:
            hover(*board.scene, step.at);
            break;
        case Step::Tool:
            board.scene->setToolType(GraphicDefine::ToolType(step.tool));
            break;
        case Step::Ungrab:
            board.scene->mouseUngrabEvent();
            break;
        case Step::Faded:
            // All three boxes are compared, so fading one too many fails just as fading one too
            // few does.
            for (const GraphicItemPtr& item : {a, b, c})
                QCOMPARE(item->opacity(), step.names.contains(nameOf(item)) ? 0.5 : 1.0);
            break;
        }
    }

    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerItems), committed);
    // Nothing may remain half drawn, whether the gesture ended with a release, a tool switch or an
    // ungrab.
    QCOMPARE(board.scene->itemCount(AbstractGraphicScene::LayerEditing), 0);
    QCOMPARE(describeAll(board), messages);
    // Compared as a list, so the order in which the scene returns the selected items counts as
    // well.
    QStringList selection;
    for (const GraphicItemPtr& item : board.scene->selectedItems())
        selection << nameOf(item);
    QCOMPARE(selection, selected);
    QCOMPARE(nameOf(board.scene->focusItemPtr()), focus);
    // Only the focus item has the active focus; opacity is back to whole.
    for (const GraphicItemPtr& item : board.scene->allItems(AbstractGraphicScene::LayerItems)) {
        QCOMPARE(item->activeFocus(), item == board.scene->focusItemPtr());
        QCOMPARE(item->opacity(), 1.0);
        QCOMPARE(item->selected(), selected.contains(nameOf(item)));
    }
    QCOMPARE(a->boundary(), boxA);

    // Marks where the gesture's own messages end, so that the undo messages can be described apart
    // from them.
    const size_t before = board.sent.size();
    int undone = 0;
    // The first value of the latest status tells whether an undo is possible. The limit of 10 ends
    // the loop should that value never turn false, and the comparison with undoSteps then fails
    // instead of the test hanging.
    while (!board.view.statuses.isEmpty() && board.view.statuses.last().first && undone < 10) {
        board.scene->undo();
        // The postfix increment makes this true for the first undo alone; later undos are counted
        // but their messages are not compared.
        if (undone++ == 0)
            QCOMPARE(describeAll(board, before), undoMessages);
    }
    QCOMPARE(undone, undoSteps);
    QCOMPARE(a->boundary(), boxAUndone);
}

void tst_ScenePointer::messagesLeaveWithTheLockFree()
{
    // The host handles each message as it comes; meanwhile the render
    // thread must be able to take the scene lock for its frame.
    Board board(Me);
    addBox(board, BoxA, Me, 1);
    QList<bool> lockFree;
    connect(board.scene, &GraphicScene::sendData, this, [&](parlo::whiteboard::TransferData*) {
        bool taken = false;
        // The lock is recursive, so trying it on this thread would succeed even while the scene
        // holds it. A second thread gives the real answer, as the render thread would get it.
        std::thread other([&] {
            taken = board.scene->sceneLock()->tryLock();
            if (taken)
                board.scene->sceneLock()->unlock();
        });
        // Joining first makes it sound to read taken, and keeps the thread from outliving the
        // locals it refers to.
        other.join();
        lockFree << taken;
    });
    hover(*board.scene, QPointF(600, 400));
    board.scene->setToolType(GraphicDefine::Rectangle);
    drag(*board.scene, {{400, 400}, {450, 420}, {500, 450}});
    board.scene->setToolType(GraphicDefine::Eraser);
    click(*board.scene, QPointF(140, 130));
    // The length is part of the check: one message each from the hover, the drawing and the
    // erasing.
    QCOMPARE(lockFree, (QList<bool>{true, true, true}));
}

QTEST_MAIN(tst_ScenePointer)
#include "tst_scenepointer.moc"

void tst_ScenePointer::refusedPressLeavesThePolylineAlone()
{
    // A click on a handle ends without a move, so the handle still holds
    // that press; a drag that starts on another's item must not use it.
    Board board(Me);
    // Here box A belongs to the other user, so a press on it is refused.
    addBox(board, BoxA, Other, 1);
    board.scene->setToolType(GraphicDefine::Segment);
    click(*board.scene, QPointF(400, 300));
    hover(*board.scene, QPointF(500, 200));
    click(*board.scene, QPointF(500, 200));
    hover(*board.scene, QPointF(600, 350));
    click(*board.scene, QPointF(600, 350));
    click(*board.scene, QPointF(600, 350), Qt::RightButton);
    board.scene->setToolType(GraphicDefine::Selector);
    const GraphicItemPtr polyline = board.scene->focusItemPtr();
    QVERIFY(polyline);
    // The points (400, 300), (500, 200) and (600, 350) span x from 400 to 600 and y from 200 to
    // 350, hence 200 x 150.
    const QRectF drawn(400, 200, 200, 150);
    QCOMPARE(polyline->boundary(), drawn);

    // This is the bottom right corner of the line's bounds, so the click presses its handle and
    // releases it without a move.
    click(*board.scene, QPointF(600, 350));
    // Drops the messages from drawing the line, so that the checks below see just what the two
    // drags send.
    board.sent.clear();
    drag(*board.scene, {{140, 130}, {160, 140}, {170, 150}});
    QCOMPARE(polyline->boundary(), drawn);
    QVERIFY(board.sent.empty());

    // The handle itself still scales it.
    drag(*board.scene, {{600, 350}, {650, 360}, {700, 380}});
    // The width grows from 200 to 300, a factor of 1.5, and the height follows with 150 x 1.5 =
    // 225. The pointer's own height would have given 180, so the proportions are kept.
    QCOMPARE(polyline->boundary(), QRectF(400, 200, 300, 225));
    QCOMPARE(describeAll(board), QStringList{"update:poly_line_list"});
}
