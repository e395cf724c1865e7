// The demo host's board window as a user drives it: mouse and keys on the
// window's own QML, the two boards relaying to each other; and the demo
// commands' exits without a display, their reasons and temporary files.
#include "boardrelay.h"
#include "boardscript.h"
#include "boardwindow.h"
#include "graphiccontroller.h"
#include "graphicscene.h"
#include "graphictextitem.h"
#include "whiteboardview.h"

#include "demoprocess.h"
#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using whiteboard::GraphicItem;
using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;

namespace {

// Counts what is on the LayerItems layer and nothing else of the scene, so a test can compare the
// number before and after a stroke, an undo or a redo on either board.
int countOf(const WhiteboardView* board, int type)
{
    int count = 0;
    for (const GraphicItemPtr& item : board->scene()->allItems(GraphicScene::LayerItems))
        count += item->type() == type ? 1 : 0;
    return count;
}

// The texts come in the order allItems gives them. The callers here compare with a list of one
// text, so an extra or doubled item fails as surely as a wrong one.
QStringList textsOn(const WhiteboardView* board)
{
    QStringList texts;
    for (const GraphicItemPtr& item : board->scene()->allItems(GraphicScene::LayerItems)) {
        // The cast gives null for an item of another kind, which leaves rectangles, polylines and
        // the like out of the list.
        if (auto* text = qobject_cast<whiteboard::GraphicTextItem*>(item.data()))
            texts << text->text();
    }
    return texts;
}

// By the items' tree: a Repeater's buttons are no QObject children of it.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    // A null item comes back as null, so a search inside the result of another search, pane first
    // and then button, ends in null when the pane is missing. The item itself may be the match,
    // and the first one found depth first wins. As both panes use the same names, search from a
    // pane and not from the root.
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Returns the first item with exactly this text, or null. The pointer is borrowed from the
// GraphicItemPtr in the list: the caller must not delete it.
whiteboard::GraphicTextItem* textOn(const WhiteboardView* board, const QString& text)
{
    for (const GraphicItemPtr& item : board->scene()->allItems(GraphicScene::LayerItems)) {
        auto* found = qobject_cast<whiteboard::GraphicTextItem*>(item.data());
        if (found && found->text() == text)
            return found;
    }
    return nullptr;
}

// Whether two rectangles match within margin on every side.
bool sameWithin(const QRectF& a, const QRectF& b, double margin)
{
    // Edges are compared, not position and size, so an error in either shows up. The margin itself
    // still passes: with a margin of 2, a left edge 2 off is a match and one 2.1 off is not.
    return std::abs(a.left() - b.left()) <= margin && std::abs(a.top() - b.top()) <= margin
        && std::abs(a.right() - b.right()) <= margin && std::abs(a.bottom() - b.bottom()) <= margin;
}

// The same place on two boards: messages carry single precision.
bool samePlace(const QRectF& a, const QRectF& b)
{
    // Between 512 and 1024 neighbouring single precision values are about 0.00006 apart, so
    // rounding on the way stays well below this margin, while a real shift does not.
    return sameWithin(a, b, 1e-3);
}

// For the messages of failed checks, as QVERIFY2 takes text and no rectangle.
QString describe(const QRectF& rect)
{
    QString text;
    // The QDebug is a temporary: it ends with this statement and has then written all it holds to
    // the string, so the return below sees the full text.
    QDebug(&text) << rect;
    return text;
}

// A display number no X server listens on here, by its socket in the file
// system or in the abstract namespace.
int silentDisplay()
{
    // A socket in the abstract namespace has no file, so the kernel's own list is read as well. If
    // it cannot be opened the text is empty and just the check for a file remains.
    QFile file(QStringLiteral("/proc/net/unix"));
    const QString sockets = file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    // Counts up until a number is free: with X55 taken it returns 56. The line end in the search
    // keeps X55 from matching a line that ends in X550. The number is found free, not reserved.
    for (int display = 55;; ++display) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        if (!QFileInfo::exists(socket) && !sockets.contains(socket + u'\n'))
            return display;
    }
}

// Starts from the test's own environment, so DISPLAY, TMPDIR and QT_QPA_PLATFORM are inherited. A
// test that depends on one of them has to set or remove it itself.
QProcessEnvironment demoEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The demo's own debug lines are of no interest here.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    return environment;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so each starts with a new window, two
// empty boards and an empty export folder, and nothing drawn in one test reaches the next. This
// holds for the tests that just start the demo as a process too: they also have a window open
// beside it.
class tst_WhiteboardWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void polylineFinishedByCtrlEAndUndone();
    void textCommittedByAClickOnTheBoard();
    void zoomButtonsAndFit();
    void exportThatCannotBeWrittenKeepsTheEarlierFile();
    void typingPreviewShowsWhereTheTextLands();
    void scriptedTextMovesAndUndoesOnBothBoards();
    void zoomWhileTypingKeepsTheInputOverTheText();
    void typingPreviewIsCutAtTheBoardsEdge();
    void titlesKeepClearOfTheButtons_data();
    void titlesKeepClearOfTheButtons();
    void thumbnailRowsStayApart_data();
    void thumbnailRowsStayApart();
    void displayChecksExitWithAHint_data();
    void displayChecksExitWithAHint();
    void offscreenPngNeedsNoDisplay();
    void refusesOtherArguments_data();
    void refusesOtherArguments();
    void itemsSayWhyNot_data();
    void itemsSayWhyNot();
    void itemsPictureShowsWhatIsSaid();
    void leavesNoTemporaryFolder_data();
    void leavesNoTemporaryFolder();

private:
    // Window coordinates of a point of a board, of an item's centre.
    QPoint at(const WhiteboardView* board, const QPointF& viewPoint) const;
    // The name is the QML objectName, such as tool-Text or zoomIn, and the board decides which
    // pane is searched for it.
    QPoint centreOf(const char* name, const WhiteboardView* board) const;
    void click(const QPoint& point, Qt::MouseButton button = Qt::LeftButton);

    // Declared before the window, so that it outlives the window even without cleanup(): members
    // are destroyed in reverse order.
    std::unique_ptr<QTemporaryDir> m_exports;
    std::unique_ptr<BoardWindow> m_window;
};

void tst_WhiteboardWindow::initTestCase()
{
    // Qt Quick wants the graphics API chosen before the first window brings up its scene graph, so
    // this stands here and not in init(). The software renderer lets the tests draw and grab
    // pictures without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void tst_WhiteboardWindow::init()
{
    // The folder has to exist first, as the window is given its path when it is made.
    m_exports = std::make_unique<QTemporaryDir>();
    m_window = std::make_unique<BoardWindow>(m_exports->path());
    // Errors in the QML show here with their text. Without this check they would surface later as
    // buttons that cannot be found.
    QVERIFY2(m_window->isReady(), qPrintable(m_window->errors()));
    m_window->show();
    m_window->requestActivate();
    // An item gets active focus only in an active window, and the tests below both check that
    // focus and send keys that depend on it.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Each board zooms to show all of itself once it has its size.
    QTRY_VERIFY(m_window->ada()->scene()->scale() < 1);
}

void tst_WhiteboardWindow::cleanup()
{
    // The reverse of init(): the window goes before the folder it was given, and the folder then
    // removes itself with what was exported into it.
    m_window.reset();
    m_exports.reset();
}

QPoint tst_WhiteboardWindow::at(const WhiteboardView* board, const QPointF& viewPoint) const
{
    // This mapToScene is Qt Quick's and leads to window coordinates. It has nothing to do with the
    // board's GraphicScene, whose points go through transformToView first. Rounding to a whole
    // pixel can move the point by half a pixel, one reason why the comparisons below allow a
    // margin.
    return board->mapToScene(viewPoint).toPoint();
}

QPoint tst_WhiteboardWindow::centreOf(const char* name, const WhiteboardView* board) const
{
    // Each board's pane holds its own set of buttons.
    const QString pane = board == m_window->ada() ? QStringLiteral("left") : QStringLiteral("right");
    // Both searches may fail: a missing pane makes the inner one null, and the outer one passes
    // that on.
    QQuickItem* button = findItem(findItem(m_window->rootObject(), pane), QString::fromLatin1(name));
    // This point lies outside the window, so a click for a missing button presses nothing and the
    // test fails at its next check instead of crashing here.
    if (!button)
        return QPoint(-1, -1);
    return button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
}

void tst_WhiteboardWindow::click(const QPoint& point, Qt::MouseButton button)
{
    // The pointer arrives before it presses, as a real one does, so that hover handling has seen
    // it at this place.
    QTest::mouseMove(m_window.get(), point);
    QTest::mouseClick(m_window.get(), button, Qt::NoModifier, point);
}

void tst_WhiteboardWindow::polylineFinishedByCtrlEAndUndone()
{
    WhiteboardView* ada = m_window->ada();
    WhiteboardView* ben = m_window->ben();
    click(centreOf("tool-Polyline", ada));
    // The button is called Polyline, the tool and the items it makes are called Segment.
    QCOMPARE(ada->toolType(), GraphicDefine::Segment);

    // Clicks fix the corners; the pointer between them pulls the segment.
    click(at(ada, {60, 60}));
    // The pointer is moved to the next corner before the click there, so the open segment is
    // pulled along as in real use.
    QTest::mouseMove(m_window.get(), at(ada, {160, 90}));
    click(at(ada, {160, 90}));
    QTest::mouseMove(m_window.get(), at(ada, {220, 40}));
    click(at(ada, {220, 40}));
    QTest::mouseMove(m_window.get(), at(ada, {260, 60}));
    // The polyline is still open, with its last piece hanging on the pointer, and the other board
    // must not have an item for it yet.
    QCOMPARE(countOf(ben, GraphicItem::Segment), 0);

    QTest::keyClick(m_window.get(), Qt::Key_E, Qt::ControlModifier);
    // Ada's board has changed by the time the key click returns, so it is compared at once. Ben's
    // hears of it through the relay and is given time with QTRY_COMPARE. The rest of the test
    // keeps to this pattern.
    QCOMPARE(countOf(ada, GraphicItem::Segment), 1);
    QTRY_COMPARE(countOf(ben, GraphicItem::Segment), 1);
    QVERIFY(ada->canUndo());

    // Ctrl+Z undoes on the board that has the keys, and so on the other.
    QVERIFY(ada->hasActiveFocus());
    QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(countOf(ada, GraphicItem::Segment), 0);
    QTRY_COMPARE(countOf(ben, GraphicItem::Segment), 0);
    // The first of two redo keys. Ctrl+Y below is the other one, and the undo before it gives it
    // something to redo.
    QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(countOf(ada, GraphicItem::Segment), 1);
    QTRY_COMPARE(countOf(ben, GraphicItem::Segment), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(m_window.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(countOf(ada, GraphicItem::Segment), 1);
    // The last redo used up what there was to redo, and the polyline can be undone once more.
    QVERIFY(ada->canUndo() && !ada->canRedo());
}

void tst_WhiteboardWindow::textCommittedByAClickOnTheBoard()
{
    WhiteboardView* ada = m_window->ada();
    WhiteboardView* ben = m_window->ben();
    click(centreOf("tool-Text", ada));
    click(at(ada, {100, 100}));
    // The board hands out its input as a plain object. As a QQuickItem it can be asked for focus,
    // scale and place in the window.
    auto* input = qobject_cast<QQuickItem*>(ada->textInputer());
    QVERIFY(input);
    // Focus may come a little after the click. Letters sent before that would go to whatever had
    // the keys until then.
    QTRY_VERIFY(input->hasActiveFocus());
    // The byte array ends with the last letter. A loop over the bare string literal would also
    // send its closing zero as a key.
    for (const char letter : QByteArrayLiteral("hello Ben"))
        QTest::keyClick(m_window.get(), letter);
    QCOMPARE(input->property("text").toString(), QStringLiteral("hello Ben"));

    // A click on the board away from the text ends it (and, with the text
    // tool, opens the next one there).
    click(at(ada, {300, 300}));
    // The input opened by this second click is still empty and is no item, so the first text
    // stands alone in the list.
    QCOMPARE(textsOn(ada), QStringList{QStringLiteral("hello Ben")});
    QTRY_COMPARE(textsOn(ben), QStringList{QStringLiteral("hello Ben")});
}

void tst_WhiteboardWindow::zoomButtonsAndFit()
{
    WhiteboardView* ada = m_window->ada();
    GraphicScene* scene = ada->scene();
    // The zoom init() waited for, below 1. All the factors that follow are measured against it, so
    // the test does not depend on the exact size of the window.
    const double fitted = scene->scale();
    click(centreOf("zoomIn", ada));
    QVERIFY(qFuzzyCompare(scene->scale(), fitted * 1.25));
    // Ctrl+wheel zooms about the pointer.
    const QPoint pointer = at(ada, {100, 100});
    // Remembers the scene point under the pointer, to be compared once the wheel has turned.
    const QPointF under = scene->transformToScene(QPointF(100, 100));
    // An angle of 120 is one notch of a common wheel and zooms by 1.25, like one press of the
    // button. After both the scale is 1.5625 times the fitted one.
    QWheelEvent wheel(QPointF(pointer), QPointF(m_window->mapToGlobal(pointer)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    // sendEvent returns when the event has been handled, so the scale can be read right away.
    QGuiApplication::sendEvent(m_window.get(), &wheel);
    QVERIFY(qFuzzyCompare(scene->scale(), fitted * 1.25 * 1.25));
    // The point under the pointer may drift by less than one scene unit. An exact match cannot be
    // asked for, as the pointer stands on a whole pixel.
    QVERIFY((scene->transformToScene(QPointF(100, 100)) - under).manhattanLength() < 1);

    // A smaller window keeps a zoomed board as the user left it...
    m_window->resize(900, 600);
    // A resize reaches the QML through events. Reading the scale before that would test the old
    // layout and pass for the wrong reason.
    QTRY_COMPARE(m_window->rootObject()->width(), 900.0);
    QVERIFY(qFuzzyCompare(scene->scale(), fitted * 1.25 * 1.25));
    // ... and the zoom's button shows all of the board again, within the
    // board's share of the window.
    click(centreOf("zoomReset", ada));
    const double small = scene->scale();
    QVERIFY(small < fitted);
    // The whole board in view coordinates. Each side may stick out by half a pixel, which allows
    // for rounding in the fit.
    const QRectF board = scene->transformToView(QRectF(QPointF(0, 0), QSizeF(scene->sceneSize())));
    QVERIFY(board.left() >= -0.5 && board.right() <= ada->width() + 0.5);
    QVERIFY(board.top() >= -0.5 && board.bottom() <= ada->height() + 0.5);
    // Ada's board is in the left pane, so at a width of 900 its right edge may be at 450 at most.
    QVERIFY(ada->mapToScene(QPointF(ada->width(), ada->height())).x() <= m_window->width() / 2.0);
    // A fitted board follows the window's size.
    m_window->resize(1300, 800);
    // No button is pressed here: the reset above put the board back to fitting itself, so the
    // larger window alone must raise the scale.
    QTRY_VERIFY(scene->scale() > small);
}

void tst_WhiteboardWindow::exportThatCannotBeWrittenKeepsTheEarlierFile()
{
    SmallDisk disk(256);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.why()));
    // The name the export gives Ada's picture, as the expected warning below shows. With another
    // name the export would have no earlier file to replace.
    const QString earlier = disk.filePath(QStringLiteral("whiteboard-Ada.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(earlier, "PNG"));
    QFile file(earlier);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // The disk is filled after the earlier picture is on it and has been read back. The other way
    // round there would be no room for that picture.
    QVERIFY(disk.fill());
    // Sends the export to the small disk in place of the folder the window was made with.
    m_window->rootObject()->setProperty("exportFolder", disk.path());
    // The board has a picture to export once it has drawn a frame.
    GraphicScene* scene = m_window->ada()->scene();
    // The lambda runs anew at each try, so the lock is taken just for the look at the picture and
    // let go before the event loop runs again. Held across the wait, it could keep out the drawing
    // that is being waited for.
    QTRY_VERIFY([scene] {
        QMutexLocker locker(scene->sceneLock());
        return !scene->thumbnailImage(false)->isNull();
    }());

    // Has to be set before the click that causes the message. It also works as a check: the test
    // fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^cannot export .*/whiteboard-Ada\\.png: No space left on device$")));
    click(centreOf("export", m_window->ada()));
    // Opened anew by its name, so this reads whatever stands there now, including a file put in
    // place of the old one.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll() == before, "the earlier export changed");
    // Nothing but the filler and the old picture may be there, so a half-written file under
    // another name is found as well.
    QCOMPARE(entriesOf(disk.path()), (QStringList{QStringLiteral("filler"), QStringLiteral("whiteboard-Ada.png")}));
}

void tst_WhiteboardWindow::typingPreviewShowsWhereTheTextLands()
{
    WhiteboardView* ada = m_window->ada();
    GraphicScene* scene = ada->scene();
    auto* input = qobject_cast<QQuickItem*>(ada->textInputer());
    QVERIFY(input);
    click(centreOf("tool-Text", ada));
    // At the window's own zoom, then closer.
    const QList<QPointF> places = {{60, 80}, {40, 200}};
    for (const QPointF& place : places) {
        // The second round runs two zoom steps closer, at 1.5625 times the scale of the first.
        if (place != places.first()) {
            click(centreOf("zoomIn", ada));
            click(centreOf("zoomIn", ada));
        }
        click(at(ada, place));
        QTRY_VERIFY(input->hasActiveFocus());
        const QString typed = QStringLiteral("hello Ben, a longer line");
        for (const QChar letter : typed)
            QTest::keyClick(m_window.get(), letter.toLatin1());
        // Measured before Return ends the input. The mapping takes in the input's own scale, so
        // the result is what the user sees, in window coordinates.
        const QRectF preview = input->mapRectToScene(QRectF(0, 0, input->width(), input->height()));

        QTest::keyClick(m_window.get(), Qt::Key_Return);
        whiteboard::GraphicTextItem* text = textOn(ada, typed);
        QVERIFY(text);
        // The boundary is in scene units: it goes to the view and from there to the window, where
        // it can be compared with the preview.
        const QRectF landed = ada->mapRectToScene(scene->transformToView(text->boundary()));
        QVERIFY2(sameWithin(preview, landed, 2),
                 qPrintable(describe(preview) + QStringLiteral(" at zoom ") + QString::number(scene->scale())
                            + QStringLiteral(" lands at ") + describe(landed)));
        // Both rounds type the same words and textOn() returns the first match, so the first text
        // must be gone before the second is looked for.
        scene->undo();
    }
}

void tst_WhiteboardWindow::zoomWhileTypingKeepsTheInputOverTheText()
{
    WhiteboardView* ada = m_window->ada();
    GraphicScene* scene = ada->scene();
    auto* input = qobject_cast<QQuickItem*>(ada->textInputer());
    QVERIFY(input);
    click(centreOf("tool-Text", ada));
    click(at(ada, {80, 90}));
    QTRY_VERIFY(input->hasActiveFocus());
    const QString typed = QStringLiteral("zoomed while typed");
    for (const QChar letter : typed)
        QTest::keyClick(m_window.get(), letter.toLatin1());

    // Ctrl+wheel elsewhere on the board, the input keeping the keys.
    const double before = scene->scale();
    const QPoint pointer = at(ada, {300, 220});
    QTest::mouseMove(m_window.get(), pointer);
    // 240 is two notches, so the scale is expected to grow by 1.25 twice in one event.
    QWheelEvent wheel(QPointF(pointer), QPointF(m_window->mapToGlobal(pointer)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(m_window.get(), &wheel);
    QVERIFY(qFuzzyCompare(scene->scale(), before * 1.25 * 1.25));
    QVERIFY(input->hasActiveFocus());
    // The input is drawn at the scene's scale. If it kept the scale it was opened with, letters
    // typed after the zoom would no longer cover the place where the text lands.
    QVERIFY(qFuzzyCompare(input->scale(), scene->scale()));
    const QRectF preview = input->mapRectToScene(QRectF(0, 0, input->width(), input->height()));

    QTest::keyClick(m_window.get(), Qt::Key_Return);
    whiteboard::GraphicTextItem* text = textOn(ada, typed);
    QVERIFY(text);
    const QRectF landed = ada->mapRectToScene(scene->transformToView(text->boundary()));
    QVERIFY2(sameWithin(preview, landed, 2), qPrintable(describe(preview) + QStringLiteral(" lands at ") + describe(landed)));
}

void tst_WhiteboardWindow::typingPreviewIsCutAtTheBoardsEdge()
{
    WhiteboardView* ada = m_window->ada();
    GraphicScene* scene = ada->scene();
    auto* input = qobject_cast<QQuickItem*>(ada->textInputer());
    QQuickItem* frame = ada->parentItem();
    QVERIFY(input && frame);
    click(centreOf("tool-Text", ada));
    // The board's right edge, and the frame's around the view, in the window.
    const QRectF board = scene->transformToView(QRectF(QPointF(0, 0), QSizeF(scene->sceneSize())));
    // The board may be narrower than the view or reach beyond it. The smaller of the two is the
    // last place where the board can be seen.
    const double boardRight = ada->mapToScene(QPointF(std::min(board.right(), ada->width()), 0)).x();
    const double viewRight = ada->mapToScene(QPointF(ada->width(), 0)).x();
    const double frameRight = frame->mapToScene(QPointF(frame->width(), 0)).x();
    // 50 pixels before that edge, at half the board's height: enough room to see some of the text,
    // too little for all of it.
    const QPoint start = at(ada, {std::min(board.right(), ada->width()) - 50, board.center().y()});
    // The pointer already stands where the click will be when the empty picture is taken, so that
    // hover effects do not count as a difference between the two.
    QTest::mouseMove(m_window.get(), start);
    const QImage empty = m_window->grabWindow();

    click(start);
    QTRY_VERIFY(input->hasActiveFocus());
    const QString typed = QStringLiteral("a text that runs past the edge");
    for (const QChar letter : typed)
        QTest::keyClick(m_window.get(), letter.toLatin1());
    const QRectF preview = input->mapRectToScene(QRectF(0, 0, input->width(), input->height()));
    // The strip compared past the frame is 10 pixels wide and starts a pixel or so beyond it. A
    // text that ended before the strip would leave it unchanged without any cutting, so the
    // preview must reach further first.
    QVERIFY2(preview.right() > frameRight + 20, qPrintable(describe(preview)));
    const QImage typing = m_window->grabWindow();
    // Rounded inwards, so that the compared rows lie inside the preview. From a top of 100.3 and a
    // height of 24.6 come row 102 and 22 rows, the last of them 123, while the preview ends at
    // 124.9.
    const int top = int(std::ceil(preview.top())) + 1;
    const int height = int(preview.height()) - 2;
    // What the board shows of the text is there...
    const QRect shown(start.x() + 2, top, int(boardRight) - start.x() - 4, height);
    QVERIFY(typing.copy(shown) != empty.copy(shown));
    // ... and nothing past the board: not between its edge and the view's,
    // nor past the frame, whose own colour follows the focus.
    const QRect insideView(int(std::ceil(boardRight)) + 1, top, int(viewRight) - int(std::ceil(boardRight)) - 2, height);
    // Where the board reaches the view's edge there is nothing in between: with both at 500.2 the
    // width comes to 500 - 501 - 2 = -3, and the comparison is left out.
    if (insideView.width() > 0)
        QVERIFY(typing.copy(insideView) == empty.copy(insideView));
    const QRect pastFrame(int(std::ceil(frameRight)) + 1, top, 10, height);
    QVERIFY(typing.copy(pastFrame) == empty.copy(pastFrame));

    // Committed, the board cuts it at the same edge.
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    whiteboard::GraphicTextItem* text = textOn(ada, typed);
    QVERIFY(text);
    // The item keeps its full width and runs past the scene's right side. The text has been
    // neither wrapped nor shortened to fit.
    QVERIFY(text->boundary().right() > scene->sceneSize().width());
}

void tst_WhiteboardWindow::scriptedTextMovesAndUndoesOnBothBoards()
{
    WhiteboardView* ada = m_window->ada();
    WhiteboardView* ben = m_window->ben();
    BoardScript::drawAda(ada->scene());
    BoardScript::drawBen(ben->scene());
    whiteboard::GraphicTextItem* text = textOn(ada, BoardScript::adaText());
    QVERIFY(text);
    const QRectF placed = text->boundary();
    QTRY_VERIFY(textOn(ben, BoardScript::adaText()));
    // Ben's board has an item of its own for the same text. Both pointers are kept to the end, so
    // the test also relies on moves and undo changing these items and not replacing them.
    whiteboard::GraphicTextItem* there = textOn(ben, BoardScript::adaText());
    QVERIFY(samePlace(there->boundary(), placed));

    // A click shows its handles on its corners, and only its own.
    click(centreOf("tool-Select", ada));
    const QPoint onText = at(ada, ada->scene()->transformToView(placed.center()));
    // One pixel on the text's corner, widened by 4 on each side: a square of 9 by 9, where a
    // handle has to appear.
    const QRect corner = QRect(at(ada, ada->scene()->transformToView(placed.topLeft())), QSize(1, 1)).adjusted(-4, -4, 4, 4);
    // Grabbed before the click, for comparison with the same square once the text is selected.
    const QImage unselected = m_window->grabWindow().copy(corner);
    click(onText);
    QCOMPARE(ada->scene()->focusItem(), text);
    QCOMPARE(ada->scene()->selectedItems().size(), 1);
    // The handle's position is in scene units like the boundary, and is compared with it without
    // going through window pixels.
    QCOMPARE(text->controller()->controlPoints().value(GraphicDefine::GCP_SizeTopLeft).position, placed.topLeft());
    QTRY_VERIFY(m_window->grabWindow().copy(corner) != unselected);

    // Dragged with the pointer: both boards move it alike.
    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, onText);
    // The moves go to (20, 10), (40, 20), (60, 30) and (80, 40). The release is at the last of
    // these, so it adds no movement of its own.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(m_window.get(), onText + QPoint(20 * step, 10 * step));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, onText + QPoint(80, 40));
    const QRectF moved = text->boundary();
    // The shift is in scene units, the drag was in pixels. At a scale of 0.5 the 80 pixels are 160
    // units, and 160 times 0.5 gives the 80 again. Two pixels are allowed for rounding.
    const QPointF shift = moved.topLeft() - placed.topLeft();
    const double scale = ada->scene()->scale();
    QVERIFY2(std::abs(shift.x() * scale - 80) < 2 && std::abs(shift.y() * scale - 40) < 2,
             qPrintable(describe(moved)));
    // The drag began at the middle of the text, away from the handles, so it must move the text
    // and not resize it.
    QCOMPARE(moved.size(), placed.size());
    QTRY_VERIFY2(samePlace(there->boundary(), moved), qPrintable(describe(there->boundary())));

    // One undo puts it back on both, the redo moves it again.
    QVERIFY(ada->hasActiveFocus());
    // The whole drag is a single step of the undo: one key takes back all four moves, exactly to
    // where the text was placed.
    QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->boundary(), placed);
    QTRY_VERIFY2(samePlace(there->boundary(), placed), qPrintable(describe(there->boundary())));
    // Still the same object, not a copy put in its place, so the pointer may be used on.
    QCOMPARE(textOn(ada, BoardScript::adaText()), text);
    QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(text->boundary(), moved);
    QTRY_VERIFY2(samePlace(there->boundary(), moved), qPrintable(describe(there->boundary())));
}

void tst_WhiteboardWindow::titlesKeepClearOfTheButtons_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("700") << 700;
    // The narrowest the window lets itself be made.
    QTest::newRow("minimum") << 0;
}

void tst_WhiteboardWindow::titlesKeepClearOfTheButtons()
{
    QFETCH(int, width);
    // A row of 0 asks for the window's minimum. The row cannot hold the number itself, as Qt Test
    // collects the rows before init() has made a window.
    if (width == 0)
        width = m_window->minimumWidth();
    m_window->resize(width, 600);
    QTRY_COMPARE(m_window->rootObject()->width(), double(width));
    for (const WhiteboardView* board : {m_window->ada(), m_window->ben()}) {
        const QString pane = board == m_window->ada() ? QStringLiteral("left") : QStringLiteral("right");
        QQuickItem* title = findItem(findItem(m_window->rootObject(), pane), QStringLiteral("title"));
        QQuickItem* zoomOut = findItem(findItem(m_window->rootObject(), pane), QStringLiteral("zoomOut"));
        QVERIFY(title && zoomOut);
        // contentWidth is the width of the text as laid out, not of the item around it, so this is
        // where the letters end and not where the space set aside for them does.
        const double textRight =
            title->mapToScene(QPointF(title->property("contentWidth").toDouble(), 0)).x();
        QVERIFY2(textRight <= zoomOut->mapToScene(QPointF(0, 0)).x(), qPrintable(pane));
        // A title cut down to nothing would keep clear of the buttons too, so some of it must be
        // left.
        QVERIFY(title->property("contentWidth").toDouble() > 0);
    }
}

void tst_WhiteboardWindow::thumbnailRowsStayApart_data()
{
    QTest::addColumn<QSize>("size");
    // The narrowest the window lets itself be made, at its first height and
    // as tall as the thumbnails grow.
    QTest::newRow("560") << QSize(560, 750);
    QTest::newRow("560, tall") << QSize(560, 1100);
    QTest::newRow("660") << QSize(660, 750);
    QTest::newRow("700") << QSize(700, 750);
}

void tst_WhiteboardWindow::thumbnailRowsStayApart()
{
    QFETCH(QSize, size);
    // Ties the rows of 560 to the real minimum. If the window's minimum changes, the sizes in the
    // data have to change with it.
    QCOMPARE(m_window->minimumWidth(), 560);
    m_window->resize(size);
    QTRY_COMPARE(m_window->rootObject()->size(), QSizeF(size));
    QList<QRectF> rows;
    for (const QString& name : {QStringLiteral("left"), QStringLiteral("right")}) {
        QQuickItem* pane = findItem(m_window->rootObject(), name);
        QQuickItem* row = findItem(pane, QStringLiteral("thumbnails"));
        QVERIFY(pane && row);
        // The row's own rectangle holds its labels and thumbnails.
        QCOMPARE(row->childrenRect().size(), row->size());
        // Both rectangles are taken to window coordinates, since the row and its pane each have an
        // origin of their own.
        const QRectF inWindow = row->mapRectToScene(QRectF(QPointF(), row->size()));
        const QRectF paneRect = pane->mapRectToScene(QRectF(QPointF(), pane->size()));
        QVERIFY2(paneRect.contains(inWindow), qPrintable(name + describe(inWindow) + describe(paneRect)));
        QVERIFY(inWindow.width() > 0);
        rows << inWindow;
    }
    // Strictly less: rows that merely touch fail as well.
    QVERIFY2(rows[0].right() < rows[1].left(), qPrintable(describe(rows[0]) + describe(rows[1])));
    QVERIFY(rows[1].right() <= m_window->width());
}

void tst_WhiteboardWindow::displayChecksExitWithAHint_data()
{
    QTest::addColumn<QStringList>("arguments");
    // NAME=value sets a variable, NAME alone removes it.
    QTest::addColumn<QStringList>("environment");
    // Parts of the message, all of which must appear. They are parts because the rest, such as the
    // list of installed platforms, differs between machines.
    QTest::addColumn<QStringList>("says");

    // The rows that test the display also remove QT_QPA_PLATFORM. An inherited value such as
    // offscreen would pick a platform that needs no display, and the check would not be reached.
    const QStringList window{QStringLiteral("whiteboard-window")};
    const QString silent = QStringLiteral(":%1").arg(silentDisplay());
    QTest::newRow("no display") << window << QStringList{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}
                                << QStringList{"there is no display (DISPLAY and WAYLAND_DISPLAY are unset)"};
    QTest::newRow("a display that does not answer")
        << window << QStringList{"DISPLAY=" + silent, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}
        << QStringList{QStringLiteral("DISPLAY=%1 does not answer").arg(silent)};
    QTest::newRow("a platform Qt has no plugin for")
        << window << QStringList{"QT_QPA_PLATFORM=no-such-platform"}
        << QStringList{"QT_QPA_PLATFORM names no-such-platform, a platform Qt lacks here (it has "};
    // Without a compositor, or without the plugin where it is not installed.
    QTest::newRow("wayland without a compositor")
        << window << QStringList{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}
        << QStringList{"ayland"};
    // The platforms of a list are tried in turn, so the message must give a reason for both of
    // them.
    QTest::newRow("none of a list starts")
        << window << QStringList{"QT_QPA_PLATFORM=no-such-platform;xcb", "DISPLAY=" + silent}
        << QStringList{"QT_QPA_PLATFORM names no-such-platform, a platform Qt lacks here",
                       QStringLiteral("; and the display DISPLAY=%1 does not answer").arg(silent)};
    // Headless it needs no display, but Qt still aborts without the platform.
    QTest::newRow("headless, a platform Qt has no plugin for")
        << QStringList{"whiteboard-window", "--offscreen-png", "board.png"}
        << QStringList{"QT_QPA_PLATFORM=no-such-platform"} << QStringList{"a platform Qt lacks here"};
}

void tst_WhiteboardWindow::displayChecksExitWithAHint()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, says);
    QTemporaryDir temporary;
    QTemporaryDir work;
    QVERIFY(temporary.isValid() && work.isValid());
    // Its runtime folder, made in TMPDIR, is part of what must not be left.
    QProcessEnvironment variables = temporaryIn(temporary.path());
    variables.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    // Applied after the common settings, so a row has the last word on any variable.
    for (const QString& change : std::as_const(environment)) {
        // The split is at the first equals sign and the value is all that follows, so a value may
        // hold further ones.
        if (change.contains(u'='))
            variables.insert(change.section(u'=', 0, 0), change.section(u'=', 1));
        else
            variables.remove(change);
    }
    const DemoRun run = runDemo(arguments, false, variables, work.path());
    // Status 2 is for a command that is refused before it does its work, here and for wrong
    // arguments. A write that fails ends with 1, as in itemsSayWhyNot().
    QVERIFY2(run.status == 2, qPrintable(QString::number(run.status) + u'\n' + run.output()));
    QVERIFY2(run.standardError.startsWith(QStringLiteral("parlo-demo: ")), qPrintable(run.standardError));
    for (const QString& part : std::as_const(says))
        QVERIFY2(run.standardError.contains(part), qPrintable(run.standardError));
    // A window's hint names the headless form.
    QCOMPARE(run.standardError.contains(QStringLiteral("--offscreen-png")), !arguments.contains("--offscreen-png"));
    QCOMPARE(entriesOf(temporary.path()), QStringList());
    // The headless row names board.png, and a run that is refused must not have created it.
    QCOMPARE(entriesOf(work.path()), QStringList());
}

void tst_WhiteboardWindow::offscreenPngNeedsNoDisplay()
{
    QTemporaryDir temporary;
    QTemporaryDir work;
    QVERIFY(temporary.isValid() && work.isValid());
    QProcessEnvironment environment = temporaryIn(temporary.path());
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    // All three are removed, so that neither a display nor a platform chosen on the test's machine
    // can help the command along.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    const DemoRun run = runDemo({QStringLiteral("whiteboard-window"), QStringLiteral("--offscreen-png"),
                                 QStringLiteral("board.png")},
                                false, environment, work.path());
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    // The file was named without a folder, so it belongs in the folder the command ran in, and it
    // must be the only entry there.
    QCOMPARE(entriesOf(work.path()), QStringList{QStringLiteral("board.png")});
    // The picture is read back: a file that is empty or broken gives a null image.
    QVERIFY(!QImage(QDir(work.path()).filePath(QStringLiteral("board.png"))).isNull());
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_WhiteboardWindow::refusesOtherArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    const QString window = QStringLiteral("usage: parlo-demo whiteboard-window [--offscreen-png <file>]\n");
    // Qt's option is no option of the command's.
    QTest::newRow("window, -platform") << QStringList{"whiteboard-window", "-platform", "offscreen"} << window;
    QTest::newRow("window, --bogus") << QStringList{"whiteboard-window", "--bogus"} << window;
    QTest::newRow("window, more after the file")
        << QStringList{"whiteboard-window", "--offscreen-png", "a.png", "b.png"} << window;
    QTest::newRow("items, two folders") << QStringList{"whiteboard-items", "a", "b"}
                                        << "usage: parlo-demo whiteboard-items [folder]\n";
}

void tst_WhiteboardWindow::refusesOtherArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Without a display: the usage is the answer all the same.
    QProcessEnvironment environment = demoEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    const DemoRun run = runDemo(arguments, false, environment, work.path());
    QVERIFY2(run.status == 2, qPrintable(run.output()));
    // The whole of the error output is compared, so a further line, from Qt for instance, would
    // fail the test.
    QCOMPARE(run.standardError, usage);
    QCOMPARE(entriesOf(work.path()), QStringList());
}

void tst_WhiteboardWindow::itemsSayWhyNot_data()
{
    QTest::addColumn<QString>("folder"); // in the fixture; empty: none given
    QTest::addColumn<QString>("temporary"); // TMPDIR, in the fixture
    QTest::addColumn<QString>("says");

    // The %1 stays in the text until the test replaces it with the fixture's path, as the fixture
    // does not exist yet when the rows are made.
    QTest::newRow("a missing folder") << "missing" << QString()
                                      << "cannot write %1/missing/whiteboard-items.png: No such file or directory";
    QTest::newRow("a file for a folder") << "file" << QString()
                                         << "cannot write %1/file/whiteboard-items.png: Not a directory";
    QTest::newRow("a read-only folder") << "read-only" << QString()
                                        << "cannot write %1/read-only/whiteboard-items.png: Permission denied";
    // No folder is named here, so the command has to make one of its own in TMPDIR, and that is
    // the step that fails.
    QTest::newRow("a read-only temporary folder")
        << QString() << "read-only" << "cannot create a temporary folder in %1/read-only: Permission denied";
}

void tst_WhiteboardWindow::itemsSayWhyNot()
{
    QFETCH(QString, folder);
    QFETCH(QString, temporary);
    QFETCH(QString, says);
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QFile file(fixture.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString readOnly = fixture.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkdir(readOnly));
    // Reading and entering are allowed, writing is not, so the failure comes from creating a file
    // and not from reaching the folder. It stays empty, and the fixture can still remove it at the
    // end.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    // File modes do not stop root, for example. The rows that do not use the read-only folder run
    // in any case.
    if ((folder == QLatin1String("read-only") || temporary == QLatin1String("read-only"))
        && !fileModesHoldChildren(fixture.path()))
        QSKIP("file modes do not hold a child process here");

    QProcessEnvironment environment = demoEnvironment();
    // Without a temporary folder in the row, TMPDIR is the fixture itself, which can be written
    // to, so that the named folder is the one thing wrong.
    environment.insert(QStringLiteral("TMPDIR"), temporary.isEmpty() ? fixture.path() : fixture.filePath(temporary));
    // Its runtime folder would be refused too, with Qt's own warnings.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), fixture.path());
    const DemoRun run = runDemo(folder.isEmpty() ? QStringList{QStringLiteral("whiteboard-items")}
                                                 : QStringList{QStringLiteral("whiteboard-items"), fixture.filePath(folder)},
                                true, environment);
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QCOMPARE(run.standardError, says.arg(fixture.path()) + u'\n');
}

void tst_WhiteboardWindow::itemsPictureShowsWhatIsSaid()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const DemoRun run = runDemo({QStringLiteral("whiteboard-items"), folder.path()}, false, demoEnvironment());
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    // The rectangle's colour as listed, not a selected item's darker one.
    QVERIFY2(run.standardOutput.contains(QStringLiteral("Rectangle  boundary (120, 80, 300 x 180)  colour #fff4a261")),
             qPrintable(run.standardOutput));
    const QImage picture(folder.filePath(QStringLiteral("whiteboard-items.png")));
    // The middle of the listed boundary: 120 + 300 / 2 = 270 and 80 + 180 / 2 = 170. The listed
    // colour starts with ff for full opacity, so without it the pixel is expected to be #f4a261.
    QCOMPARE(picture.pixelColor(270, 170), QColor(QStringLiteral("#f4a261")));
    QVERIFY2(!run.standardOutput.contains(QStringLiteral("selected")), qPrintable(run.standardOutput));
}

void tst_WhiteboardWindow::leavesNoTemporaryFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Both write a picture to their temporary folder and say so.
    QTest::newRow("window") << QStringList{QStringLiteral("whiteboard-window")};
    QTest::newRow("items") << QStringList{QStringLiteral("whiteboard-items")};
}

void tst_WhiteboardWindow::leavesNoTemporaryFolder()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir temporary;
    QTemporaryDir work;
    QProcess demo;
    QProcessEnvironment environment = demoEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    demo.setProcessEnvironment(environment);
    demo.setWorkingDirectory(work.path());
    demo.start(QStringLiteral(PARLO_DEMO), arguments);
    // The limit is two minutes. The window has to close by itself within it, as nobody is there to
    // do so.
    QVERIFY(demo.waitForFinished(120000));
    QCOMPARE(demo.exitCode(), 0);
    // Just names that begin with parlo- are looked for, so other things that land in TMPDIR during
    // the run do not matter here.
    QCOMPARE(QDir(temporary.path()).entryList({QStringLiteral("parlo-*")}, QDir::AllEntries), QStringList());
    // Nor anything where it ran.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList());
}

// These tests need the application with a GUI, for windows, focus and key events. The platform is
// taken from the environment the test is started in.
QTEST_MAIN(tst_WhiteboardWindow)
#include "tst_whiteboardwindow.moc"
