// The board's QML element: what input reaches the scene, its properties,
// zoom and content mirroring, export, and the door to the host.
#include "addgraphiccommand.h"
#include "graphicellipseitem.h"
#include "graphicpenitem.h"
#include "graphicrectitem.h"
#include "graphicscene.h"
#include "inputsteps.h"
#include "itempointer.h"
#include "testshape.h"
#include "whiteboardview.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using whiteboard::GraphicItemPtr;
using whiteboard::GraphicScene;

namespace {

// A scene that records what the view hands it; it accepts keys only when
// told to and leaves every other event as it came.
class RecordingScene final : public GraphicScene
{
public:
    using GraphicScene::GraphicScene;

    struct Input
    {
        QEvent::Type type;
        QPoint position;
    };

    void mousePressEvent(QMouseEvent* e) override { record(e); }
    void mouseMoveEvent(QMouseEvent* e) override { record(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { record(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { record(e); }
    void hoverEnterEvent(QHoverEvent* e) override { record(e); }
    void hoverMoveEvent(QHoverEvent* e) override { record(e); }
    void hoverLeaveEvent(QHoverEvent* e) override { record(e); }
    void focusOutEvent(QFocusEvent* e) override { inputs.append({e->type(), QPoint()}); }
    void keyPressEvent(QKeyEvent* e) override { key(e); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e); }

    QList<QPoint> positions(QEvent::Type type) const
    {
        QList<QPoint> found;
        for (const Input& input : inputs) {
            if (input.type == type)
                found.append(input.position);
        }
        return found;
    }

    QList<Input> inputs;
    bool acceptKeys = false;
    // Whether each key event still carried its arrival's acceptance.
    QList<bool> keysArrivedAccepted;

private:
    void record(QSinglePointEvent* e) { inputs.append({e->type(), e->position().toPoint()}); }
    void key(QKeyEvent* e)
    {
        inputs.append({e->type(), QPoint()});
        keysArrivedAccepted.append(e->isAccepted());
        if (acceptKeys)
            e->accept();
    }
};

class RecordingView final : public WhiteboardView
{
public:
    explicit RecordingView(QQuickItem* parent = nullptr)
        : WhiteboardView([](QQuickItem* view) { return new RecordingScene(view); }, parent)
    {
    }
    RecordingScene* recording() const { return static_cast<RecordingScene*>(scene()); }
};

// Stands for the item around the board in the host's window.
class KeyCatcher final : public QQuickItem
{
public:
    using QQuickItem::QQuickItem;
    void keyPressEvent(QKeyEvent* e) override
    {
        keys.append(e->key());
        e->accept();
    }
    QList<int> keys;
};

// Stands for a parent Flickable: once told to, it takes a drag over from
// the board at its next move.
class DragThief final : public QQuickItem
{
public:
    explicit DragThief(QQuickItem* parent)
        : QQuickItem(parent)
    {
        setFiltersChildMouseEvents(true);
        setAcceptedMouseButtons(Qt::LeftButton);
    }
    bool steal = false;

protected:
    bool childMouseEventFilter(QQuickItem*, QEvent* event) override
    {
        if (!steal || event->type() != QEvent::MouseMove)
            return false;
        grabMouse();
        return true;
    }
};

// A 400 x 300 view shown in an offscreen window, inside a key catcher.
template <typename View>
struct Shown
{
    Shown()
    {
        window.resize(400, 300);
        catcher = new KeyCatcher(window.contentItem());
        catcher->setSize(QSizeF(400, 300));
        view = new View(catcher);
        view->setSize(QSizeF(400, 300));
        window.show();
    }
    QQuickWindow window;
    KeyCatcher* catcher;
    View* view;
};

struct Released
{
    void operator()(parlo::whiteboard::TransferData* data) const { delete data; }
};
using Message = std::unique_ptr<parlo::whiteboard::TransferData, Released>;

// Takes over the message a sendData spy caught.
Message takeMessage(QSignalSpy& spy, int index)
{
    return Message(spy.at(index).at(0).value<parlo::whiteboard::TransferData*>());
}

// The graphic actions among the messages a sendData spy caught, as
// inputsteps describes them; pointer positions are left out. The messages
// are freed.
QStringList graphicActions(QSignalSpy& spy)
{
    QStringList actions;
    for (int i = 0; i < spy.count(); ++i) {
        const QString description = inputsteps::describe(*takeMessage(spy, i));
        if (!description.isEmpty() && description != QLatin1String("pointer"))
            actions << description;
    }
    spy.clear();
    return actions;
}

// A left-button drag on the window: press at the first point, a move to
// each of the others, release at the last.
void mouseDrag(QWindow& window, const QList<QPoint>& path)
{
    QTest::mousePress(&window, Qt::LeftButton, {}, path.first());
    for (qsizetype i = 1; i < path.size(); ++i)
        QTest::mouseMove(&window, path.at(i));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, path.last());
}

// Whether an item's boundary is the rectangle its drag spanned, give or
// take its stroke.
bool drawnOver(const QRectF& boundary, const QRectF& dragged)
{
    return boundary.adjusted(-3, -3, 3, 3).contains(dragged) && dragged.adjusted(-3, -3, 3, 3).contains(boundary);
}

// Carries what each view sends to the other as bytes, as the host's network
// would; delivery happens when the test says so.
class Relay final : public QObject
{
public:
    Relay(WhiteboardView* a, WhiteboardView* b)
    {
        for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            connect(from, &WhiteboardView::sendData, this, [this, to = to](parlo::whiteboard::TransferData* data) {
                std::string bytes;
                QVERIFY(data->SerializeToString(&bytes));
                delete data;
                pending.append({to, bytes});
            });
        }
    }
    // Delivers everything sent so far, and what that sends in turn.
    void deliver()
    {
        while (!pending.isEmpty()) {
            const auto [to, bytes] = pending.takeFirst();
            auto* message = new parlo::whiteboard::TransferData;
            QVERIFY(message->ParseFromString(bytes));
            to->receiveData(message);
            ++delivered;
        }
    }
    QList<std::pair<WhiteboardView*, std::string>> pending;
    int delivered = 0;
};

// Each committed item's gid with its boundary and kind.
QMap<QString, std::pair<QRectF, int>> boardContents(GraphicScene* scene)
{
    QMap<QString, std::pair<QRectF, int>> contents;
    for (const GraphicItemPtr& item : scene->allItems(GraphicScene::LayerItems))
        contents.insert(item->gid(), {item->boundary(), item->type()});
    return contents;
}

// Draws an item with a drag between two view points and commits it as the
// board does, through an undo command whose redo sends it.
GraphicItemPtr drawAndCommit(WhiteboardView& view, whiteboard::GraphicItem* item, QPointF from, QPointF to)
{
    itempointer::drag(*item, from, to);
    item->setIsEditMode(false);
    item->setUserId(view.currentAccountId());
    item->setTimestamp(qint64(view.scene()->serverTimestamp()));
    const GraphicItemPtr handle(item);
    view.scene()->addUndoCommand(new whiteboard::AddGraphicCommand(handle, view.scene()));
    return handle;
}

} // namespace

class TestWhiteboardView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void pressFocusesAndForwards();
    void moveFilter_data();
    void moveFilter();
    void movesBackNearThePressAreDropped();
    void hoverAndFocusOut();
    void drawsThroughTheMouse_data();
    void drawsThroughTheMouse();
    void ungrabEndsTheGesture();
    void keysPropagateUnlessTheSceneTakesThem_data();
    void keysPropagateUnlessTheSceneTakesThem();

    void settersChangeOnlyOnChange();
    void thumbnailSizeStaysTheViews();
    void undoRedoStatus();
    void scaleSceneClamps_data();
    void scaleSceneClamps();
    void contentMirrorsViewportInViewPixels_data();
    void contentMirrorsViewportInViewPixels();
    void sceneViewportAndMove();

    void exportBeforeFirstFrame();
    void exportWritesThumbnailOverBackground_data();
    void exportWritesThumbnailOverBackground();
    void exportFailures();

    void devicePixelRatioNeedsWindow();
    void outboundMessagesLeaveThroughTheView();
    void twoViewsRelayToEqualBoards();
    void twoViewsRelayMouseDrawings();
    void destroyedWhileRendering();
};

void TestWhiteboardView::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void TestWhiteboardView::init()
{
    QGuiApplication::styleHints()->setStartDragDistance(10);
}

void TestWhiteboardView::pressFocusesAndForwards()
{
    Shown<RecordingView> shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QVERIFY(!shown.view->hasActiveFocus());

    QTest::mousePress(&shown.window, Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(shown.view->hasActiveFocus());
    QTest::mouseRelease(&shown.window, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseDClick(&shown.window, Qt::LeftButton, {}, QPoint(120, 80));

    RecordingScene* scene = shown.view->recording();
    QCOMPARE(scene->positions(QEvent::MouseButtonPress).value(0), QPoint(100, 100));
    QCOMPARE(scene->positions(QEvent::MouseButtonRelease).value(0), QPoint(100, 100));
    QCOMPARE(scene->positions(QEvent::MouseButtonDblClick), QList<QPoint>{QPoint(120, 80)});
}

void TestWhiteboardView::moveFilter_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("forwarded");
    // Press at (100, 100), start-drag distance 10, measured as |dx| + |dy|.
    QTest::newRow("4 + 5 is under the distance") << QPoint(104, 105) << false;
    QTest::newRow("5 + 5 reaches it") << QPoint(105, 105) << true;
    QTest::newRow("straight left, 9") << QPoint(91, 100) << false;
    QTest::newRow("straight up, 10") << QPoint(100, 90) << true;
    QTest::newRow("no move at all") << QPoint(100, 100) << false;
}

void TestWhiteboardView::moveFilter()
{
    QFETCH(QPoint, to);
    QFETCH(bool, forwarded);
    Shown<RecordingView> shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));

    QTest::mousePress(&shown.window, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&shown.window, to);
    QTest::mouseRelease(&shown.window, Qt::LeftButton, {}, to);

    const QList<QPoint> moves = shown.view->recording()->positions(QEvent::MouseMove);
    QCOMPARE(moves, forwarded ? QList<QPoint>{to} : QList<QPoint>{});
    QCOMPARE(shown.view->recording()->positions(QEvent::MouseButtonRelease), QList<QPoint>{to});
}

void TestWhiteboardView::movesBackNearThePressAreDropped()
{
    // A stroke that leaves and comes back: the scene sees only the moves
    // that were far enough from the press, in order.
    Shown<RecordingView> shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QTest::mousePress(&shown.window, Qt::LeftButton, {}, QPoint(200, 150));
    const QList<QPoint> path = {QPoint(203, 152), QPoint(215, 150), QPoint(240, 170),
                                QPoint(206, 153), QPoint(190, 150), QPoint(170, 130)};
    for (const QPoint& point : path)
        QTest::mouseMove(&shown.window, point);
    QTest::mouseRelease(&shown.window, Qt::LeftButton, {}, QPoint(170, 130));

    const QList<QPoint> expected = {QPoint(215, 150), QPoint(240, 170), QPoint(190, 150), QPoint(170, 130)};
    QCOMPARE(shown.view->recording()->positions(QEvent::MouseMove), expected);
}

void TestWhiteboardView::hoverAndFocusOut()
{
    Shown<RecordingView> shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    RecordingScene* scene = shown.view->recording();

    QTest::mouseMove(&shown.window, QPoint(50, 60));
    QTest::mouseMove(&shown.window, QPoint(52, 61));
    QTRY_VERIFY(!scene->positions(QEvent::HoverMove).isEmpty());
    QVERIFY(!scene->positions(QEvent::HoverEnter).isEmpty());
    // Near moves without a button are hovers and all reach the scene.
    QCOMPARE(scene->positions(QEvent::HoverMove).constLast(), QPoint(52, 61));

    shown.view->forceActiveFocus();
    QVERIFY(shown.view->hasActiveFocus());
    shown.catcher->forceActiveFocus();
    QCOMPARE(scene->positions(QEvent::FocusOut).size(), 1);
}

void TestWhiteboardView::drawsThroughTheMouse_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<QStringList>("actions");
    // Where the board lies: its point at the view's top-left. The 400 x 300
    // view shows the board's centre, zoomed about it.
    QTest::addColumn<QPointF>("origin");
    // Drawing starts where the pointer first leaves the start-drag
    // distance (10) around the press; a drag that never does draws nothing.
    const QList<QPoint> stroke{{100, 100}, {104, 104}, {140, 120}, {180, 160}, {220, 170}};
    const QList<QPoint> near{{100, 100}, {104, 105}, {91, 100}, {103, 93}, {100, 109}};
    const QPointF atZoom1(340, 210);
    QTest::newRow("pen") << int(GraphicDefine::Pen) << 1.0 << stroke << QStringList{"add:path_list"} << atZoom1;
    QTest::newRow("rectangle") << int(GraphicDefine::Rectangle) << 1.0 << stroke
                               << QStringList{"add:rect_list+stroke"} << atZoom1;
    QTest::newRow("rectangle at zoom 2") << int(GraphicDefine::Rectangle) << 2.0 << stroke
                                         << QStringList{"add:rect_list+stroke"} << QPointF(440, 285);
    QTest::newRow("pen within the distance") << int(GraphicDefine::Pen) << 1.0 << near << QStringList{} << atZoom1;
    QTest::newRow("rectangle within the distance")
        << int(GraphicDefine::Rectangle) << 1.0 << near << QStringList{} << atZoom1;
}

void TestWhiteboardView::drawsThroughTheMouse()
{
    QFETCH(int, tool);
    QFETCH(double, zoom);
    QFETCH(QList<QPoint>, path);
    QFETCH(QStringList, actions);
    QFETCH(QPointF, origin);
    Shown<WhiteboardView> shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    shown.view->setCurrentAccountId(1001);
    shown.view->setToolType(GraphicDefine::ToolType(tool));
    shown.view->scaleSceneToCenter(zoom);
    GraphicScene* scene = shown.view->scene();
    QSignalSpy sent(shown.view, &WhiteboardView::sendData);

    mouseDrag(shown.window, path);

    QCOMPARE(graphicActions(sent), actions);
    QCOMPARE(scene->itemCount(GraphicScene::LayerEditing), 0);
    QCOMPARE(scene->itemCount(GraphicScene::LayerItems), actions.size());
    QCOMPARE(shown.view->canUndo(), !actions.isEmpty());
    if (actions.isEmpty())
        return;
    // From the first forwarded move to the release, in board units.
    const GraphicItemPtr item = scene->allItems(GraphicScene::LayerItems).constFirst();
    QCOMPARE(item->userId(), 1001);
    const QRectF drawn(origin + QPointF(140, 120) / zoom, origin + QPointF(220, 170) / zoom);
    const QRectF boundary = item->boundary();
    const QString found = QStringLiteral("drawn at %1, %2, %3 x %4")
                              .arg(boundary.x())
                              .arg(boundary.y())
                              .arg(boundary.width())
                              .arg(boundary.height());
    QVERIFY2(drawnOver(boundary, drawn), qPrintable(found));
}

void TestWhiteboardView::ungrabEndsTheGesture()
{
    QQuickWindow window;
    window.resize(400, 300);
    auto* thief = new DragThief(window.contentItem());
    thief->setSize(QSizeF(400, 300));
    auto* view = new WhiteboardView(thief);
    view->setSize(QSizeF(400, 300));
    view->setCurrentAccountId(1001);
    view->setToolType(GraphicDefine::Pen);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    GraphicScene* scene = view->scene();
    QSignalSpy sent(view, &WhiteboardView::sendData);

    // The stroke ends where the board last saw the pointer.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&window, QPoint(140, 120));
    QTest::mouseMove(&window, QPoint(180, 160));
    thief->steal = true;
    QTest::mouseMove(&window, QPoint(220, 170));
    QCOMPARE(graphicActions(sent), QStringList{"add:path_list"});
    QCOMPARE(scene->itemCount(GraphicScene::LayerEditing), 0);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(220, 170));
    QVERIFY(graphicActions(sent).isEmpty());

    // The next press starts a stroke of its own.
    thief->steal = false;
    mouseDrag(window, {{200, 200}, {240, 220}, {280, 260}});
    QCOMPARE(graphicActions(sent), QStringList{"add:path_list"});
    QCOMPARE(scene->itemCount(GraphicScene::LayerItems), 2);
    QCOMPARE(scene->itemCount(GraphicScene::LayerEditing), 0);
}

void TestWhiteboardView::keysPropagateUnlessTheSceneTakesThem_data()
{
    QTest::addColumn<bool>("sceneAccepts");
    QTest::newRow("scene takes the key") << true;
    QTest::newRow("scene leaves it") << false;
}

void TestWhiteboardView::keysPropagateUnlessTheSceneTakesThem()
{
    QFETCH(bool, sceneAccepts);
    Shown<RecordingView> shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    shown.view->recording()->acceptKeys = sceneAccepts;
    shown.view->forceActiveFocus();

    QTest::keyClick(&shown.window, Qt::Key_A);

    RecordingScene* scene = shown.view->recording();
    QCOMPARE(scene->positions(QEvent::KeyPress).size(), 1);
    QCOMPARE(scene->positions(QEvent::KeyRelease).size(), 1);
    // A scene that does nothing with a key must not swallow it.
    QCOMPARE(scene->keysArrivedAccepted, (QList<bool>{false, false}));
    QCOMPARE(shown.catcher->keys, sceneAccepts ? QList<int>{} : QList<int>{Qt::Key_A});
}

void TestWhiteboardView::settersChangeOnlyOnChange()
{
    WhiteboardView view;
    GraphicScene* scene = view.scene();

    QSignalSpy accountChanged(&view, &WhiteboardView::currentAccountIdChanged);
    view.setCurrentAccountId(0);
    QCOMPARE(accountChanged.count(), 0);
    view.setCurrentAccountId(42);
    QCOMPARE(accountChanged.count(), 1);
    QCOMPARE(scene->currentAccountId(), 42);
    // Same value: no signal, and the scene is not touched.
    scene->setCurrentAccountId(7);
    view.setCurrentAccountId(42);
    QCOMPARE(accountChanged.count(), 1);
    QCOMPARE(scene->currentAccountId(), 7);

    QSignalSpy toolChanged(&view, &WhiteboardView::toolTypeChanged);
    view.setToolType(GraphicDefine::Pen);
    view.setToolType(GraphicDefine::Pen);
    QCOMPARE(toolChanged.count(), 1);
    QCOMPARE(scene->toolType(), GraphicDefine::Pen);

    QSignalSpy nameChanged(&view, &WhiteboardView::userNameChanged);
    view.setUserName(QStringLiteral("Ada"));
    view.setUserName(QStringLiteral("Ada"));
    QCOMPARE(nameChanged.count(), 1);
    QCOMPARE(scene->userName(), QStringLiteral("Ada"));

    QSignalSpy contentChanged(&view, &WhiteboardView::contentXChanged);
    view.setContentX(12.5);
    view.setContentX(12.5 + 1e-13);
    QCOMPARE(contentChanged.count(), 1);

    QSignalSpy idChanged(&view, &WhiteboardView::idChanged);
    view.setProperty("id", QStringLiteral("board-1"));
    view.setId(QStringLiteral("board-1"));
    QCOMPARE(idChanged.count(), 1);
    QCOMPARE(view.id(), QStringLiteral("board-1"));
}

void TestWhiteboardView::thumbnailSizeStaysTheViews()
{
    WhiteboardView view;
    QSignalSpy changed(&view, &WhiteboardView::thumbnailSizeChanged);
    view.setThumbnailSize(QSize(300, 200));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(view.thumbnailSize(), QSize(300, 200));
    QCOMPARE(view.scene()->thumbnailSize(), QSize(1080, 720));
    QCOMPARE(view.scene()->smallThumbnailSize(), QSize(120, 90));
}

void TestWhiteboardView::undoRedoStatus()
{
    WhiteboardView view;
    QSignalSpy undoChanged(&view, &WhiteboardView::canUndoChanged);
    QSignalSpy redoChanged(&view, &WhiteboardView::canRedoChanged);
    // The scene reaches it by name.
    QVERIFY(QMetaObject::invokeMethod(&view, "updateUndoRedoStatus", Q_ARG(bool, true), Q_ARG(bool, false)));
    QCOMPARE(undoChanged.count(), 1);
    QCOMPARE(redoChanged.count(), 0);
    view.updateUndoRedoStatus(true, true);
    QCOMPARE(undoChanged.count(), 1);
    QCOMPARE(redoChanged.count(), 1);
    QVERIFY(view.canUndo() && view.canRedo());
}

void TestWhiteboardView::scaleSceneClamps_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<double>("zoom");
    QTest::newRow("above the limit") << 25.0 << 10.0;
    QTest::newRow("below the limit") << 0.05 << 0.1;
    QTest::newRow("within") << 2.5 << 2.5;
    QTest::newRow("not a number") << qQNaN() << 1.0;
}

void TestWhiteboardView::scaleSceneClamps()
{
    QFETCH(double, requested);
    QFETCH(double, zoom);
    WhiteboardView view;
    view.setSize(QSizeF(400, 300));
    // Large enough that a tenth of it still fills more than the least a
    // zoom must leave on screen.
    view.scene()->setSceneSize(QSize(4000, 3000));

    view.scaleScene(requested, QPointF(200, 150));
    QCOMPARE(view.scene()->scale(), zoom);

    view.scene()->setScale(1.0, QPointF(200, 150));
    view.scaleSceneToCenter(requested);
    QCOMPARE(view.scene()->scale(), zoom);
}

void TestWhiteboardView::contentMirrorsViewportInViewPixels_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRectF>("content");
    // A 400 x 300 view on the 1080 x 720 board, zoomed about its centre,
    // the board's centre: at zoom 1 the view shows board (340, 210) at its
    // top-left, at zoom 2 board (440, 285), which is 880, 570 view pixels
    // into the zoomed board.
    QTest::newRow("zoom 1") << 1.0 << QRectF(340, 210, 1080, 720);
    QTest::newRow("zoom 2") << 2.0 << QRectF(880, 570, 2160, 1440);
}

void TestWhiteboardView::contentMirrorsViewportInViewPixels()
{
    QFETCH(double, zoom);
    QFETCH(QRectF, content);
    WhiteboardView view;
    view.setSize(QSizeF(400, 300));
    QSignalSpy viewportChanged(&view, &WhiteboardView::sceneViewportChanged);
    view.scaleSceneToCenter(zoom);
    // The first sight of the view places the board without a signal; a
    // pan by nothing in effect brings the mirror up to date.
    view.scene()->move(1, 0);
    view.scene()->move(-1, 0);
    QVERIFY(viewportChanged.count() > 0);

    QCOMPARE(view.contentWidth(), content.width());
    QCOMPARE(view.contentHeight(), content.height());
    QVERIFY(qAbs(view.contentX() - content.x()) < 1e-6);
    QVERIFY(qAbs(view.contentY() - content.y()) < 1e-6);
}

void TestWhiteboardView::sceneViewportAndMove()
{
    WhiteboardView view;
    view.setSize(QSizeF(540, 360));
    const QRectF start = view.sceneViewport();
    QCOMPARE(start, QRectF(0.25, 0.25, 0.5, 0.5));

    QSignalSpy changed(&view, &WhiteboardView::sceneViewportChanged);
    view.moveSceneTo(QPointF(0.1, 0.2));
    QCOMPARE(view.sceneViewport(), QRectF(0.1, 0.2, 0.5, 0.5));
    QVERIFY(changed.count() > 0);
    // Mirrored, board units times zoom 1.
    QVERIFY(qAbs(view.contentX() - 108) < 1e-6);
    QVERIFY(qAbs(view.contentY() - 144) < 1e-6);

    changed.clear();
    view.setSceneViewport(QRectF(0.1, 0.2, 0.5, 0.5));
    QCOMPARE(changed.count(), 0);
    view.setSceneViewport(QRectF(0.3, 0.3, 0.5, 0.5));
    QCOMPARE(view.scene()->viewport(), QRectF(0.3, 0.3, 0.5, 0.5));
}

void TestWhiteboardView::exportBeforeFirstFrame()
{
    QTemporaryDir dir;
    WhiteboardView view;
    view.setSize(QSizeF(400, 300));
    // Thumbnails reach the scene through the GUI thread's event loop, which
    // has not run yet.
    QVERIFY(!view.exportScene(dir.filePath(QStringLiteral("board.png"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("board.png"))));
}

void TestWhiteboardView::exportWritesThumbnailOverBackground_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<QString>("name");
    QTest::newRow("no colour: white") << QColor() << QColor(Qt::white) << QStringLiteral("board.png");
    QTest::newRow("board colour") << QColor(0x33, 0x66, 0x99) << QColor(0x33, 0x66, 0x99)
                                  << QStringLiteral("board.png");
    QTest::newRow("format from the suffix") << QColor() << QColor(Qt::white) << QStringLiteral("board.bmp");
}

void TestWhiteboardView::exportWritesThumbnailOverBackground()
{
    QFETCH(QColor, background);
    QFETCH(QColor, expected);
    QFETCH(QString, name);
    QTemporaryDir dir;
    WhiteboardView view;
    GraphicScene* scene = view.scene();
    if (background.isValid())
        scene->setBackgroundColor(background);
    // A black box in the board's top-left quarter, there before the view
    // has a size, so before any frame.
    scene->addItem(GraphicScene::LayerItems, new TestShape(scene, QRectF(0, 0, 540, 360), 1, Qt::black));
    QSignalSpy thumbnail(scene, &GraphicScene::thumbnailChanged);
    view.setSize(QSizeF(400, 300));
    QVERIFY(thumbnail.wait());

    const QString path = dir.filePath(name);
    QVERIFY(view.exportScene(QUrl::fromLocalFile(path).toString()));
    QImageReader reader(path);
    QCOMPARE(reader.format(), QFileInfo(name).suffix().toLatin1());
    const QImage written = reader.read();
    QCOMPARE(written.size(), QSize(1080, 720));
    QCOMPARE(QColor(written.pixel(100, 100)), QColor(Qt::black));
    QCOMPARE(QColor(written.pixel(800, 600)), expected);
}

void TestWhiteboardView::exportFailures()
{
    QTemporaryDir dir;
    WhiteboardView view;
    view.setSize(QSizeF(400, 300));
    QSignalSpy thumbnail(view.scene(), &GraphicScene::thumbnailChanged);
    view.scene()->update(QRectF(0, 0, 1080, 720));
    QVERIFY(thumbnail.wait());

    QVERIFY(!view.exportScene(dir.filePath(QStringLiteral("missing/board.png"))));
    QVERIFY(!view.exportScene(QStringLiteral("https://example.org/board.png")));
    QVERIFY(!view.exportScene(QString()));
    QVERIFY(!view.exportScene(dir.filePath(QStringLiteral("board.unknownformat"))));
}

void TestWhiteboardView::devicePixelRatioNeedsWindow()
{
    WhiteboardView view;
    QTest::ignoreMessage(QtWarningMsg, "whiteboard cant access window!");
    view.updateDevicePixelRatio();
    QCOMPARE(view.scene()->devicePixelRatio(), 1.0);

    Shown<WhiteboardView> shown;
    shown.view->updateDevicePixelRatio();
    QCOMPARE(shown.view->scene()->devicePixelRatio(), shown.window.devicePixelRatio());
}

void TestWhiteboardView::outboundMessagesLeaveThroughTheView()
{
    WhiteboardView view;
    view.setId(QStringLiteral("board-9"));
    QSignalSpy sent(&view, &WhiteboardView::sendData);
    view.sendUserJoinData(1000, QStringLiteral("ignored"));
    QCOMPARE(sent.count(), 1);
    const Message message = takeMessage(sent, 0);
    QVERIFY(message);
    QCOMPARE(QString::fromStdString(message->id()), QStringLiteral("board-9"));
    QVERIFY(message->has_user_join_data());
}

void TestWhiteboardView::twoViewsRelayToEqualBoards()
{
    WhiteboardView ada;
    WhiteboardView ben;
    for (auto [view, account, name] : {std::tuple{&ada, 1001, "Ada"}, std::tuple{&ben, 1002, "Ben"}}) {
        view->setId(QStringLiteral("board-5"));
        view->setCurrentAccountId(account);
        view->setUserName(QString::fromLatin1(name));
        view->setSize(QSizeF(540, 360));
    }
    Relay relay(&ada, &ben);

    const GraphicItemPtr box = drawAndCommit(ada, new whiteboard::GraphicRectItem(ada.scene()), QPointF(20, 20),
                                             QPointF(120, 90));
    drawAndCommit(ada, new whiteboard::GraphicEllipseItem(ada.scene()), QPointF(200, 40), QPointF(300, 120));
    drawAndCommit(ben, new whiteboard::GraphicPenItem(ben.scene()), QPointF(50, 200), QPointF(400, 300));
    // The scene reports its undo stack to the view by name.
    QVERIFY(ada.canUndo());
    QVERIFY(!ada.canRedo());
    relay.deliver();
    QCOMPARE(ada.scene()->itemCount(GraphicScene::LayerItems), 3);
    QCOMPARE(boardContents(ada.scene()), boardContents(ben.scene()));

    // Undoing takes the ellipse off both boards; redoing brings it back.
    ada.scene()->undo();
    QVERIFY(ada.canRedo());
    relay.deliver();
    QCOMPARE(ben.scene()->itemCount(GraphicScene::LayerItems), 2);
    QCOMPARE(boardContents(ada.scene()), boardContents(ben.scene()));
    ada.scene()->redo();
    relay.deliver();
    QCOMPARE(boardContents(ada.scene()), boardContents(ben.scene()));
    QVERIFY(ben.scene()->itemByGid(box->gid()));

    // Ada's pointer shows on Ben's board only.
    ada.scene()->updateUserMouseInfoData(QPointF(300, 200));
    ada.scene()->updateUserMouseInfoData(QPointF(310, 210));
    relay.deliver();
    QCOMPARE(ben.scene()->itemCount(GraphicScene::LayerMarks), 1);
    QCOMPARE(ada.scene()->itemCount(GraphicScene::LayerMarks), 0);
    // Three adds, the undo's remove, the redo's add, two pointers: nothing
    // a board received was sent back.
    QCOMPARE(relay.delivered, 7);
}

void TestWhiteboardView::twoViewsRelayMouseDrawings()
{
    // Two boards side by side in one window, each drawn on with the mouse.
    QQuickWindow window;
    window.resize(800, 300);
    WhiteboardView* views[2];
    const std::tuple<qint64, const char*, GraphicDefine::ToolType> users[] = {{1001, "Ada", GraphicDefine::Pen},
                                                                              {1002, "Ben", GraphicDefine::Rectangle}};
    for (int i = 0; i < 2; ++i) {
        const auto [account, name, tool] = users[i];
        views[i] = new WhiteboardView(window.contentItem());
        views[i]->setPosition(QPointF(i * 400, 0));
        views[i]->setSize(QSizeF(400, 300));
        views[i]->setId(QStringLiteral("board-5"));
        views[i]->setCurrentAccountId(account);
        views[i]->setUserName(QString::fromLatin1(name));
        views[i]->setToolType(tool);
    }
    auto [ada, ben] = views;
    Relay relay(ada, ben);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    mouseDrag(window, {{60, 60}, {64, 63}, {90, 80}, {150, 140}, {200, 150}});
    mouseDrag(window, {{500, 200}, {530, 230}, {700, 260}});
    relay.deliver();
    mouseDrag(window, {{560, 40}, {600, 60}, {620, 100}});
    relay.deliver();

    QCOMPARE(ada->scene()->itemCount(GraphicScene::LayerItems), 3);
    QCOMPARE(boardContents(ada->scene()), boardContents(ben->scene()));
    QMap<qint64, int> drawnBy;
    QList<QRectF> boxes;
    for (const GraphicItemPtr& item : ben->scene()->allItems(GraphicScene::LayerItems)) {
        ++drawnBy[item->userId()];
        boxes << item->boundary();
    }
    QCOMPARE(drawnBy, (QMap<qint64, int>{{1001, 1}, {1002, 2}}));
    // Ben's points are his own view's: (130, 230) to (300, 260) there.
    const QRectF dragged = QRectF(QPointF(130, 230), QPointF(300, 260)).translated(340, 210);
    QVERIFY(std::any_of(boxes.cbegin(), boxes.cend(), [&](const QRectF& box) { return drawnOver(box, dragged); }));
}

void TestWhiteboardView::destroyedWhileRendering()
{
    // The view goes while the worker is in the middle of a frame: the scene
    // stops it before anything else of the view is freed.
    QSemaphore painting;
    auto view = std::make_unique<WhiteboardView>();
    GraphicScene* scene = view->scene();
    for (int i = 0; i < 50; ++i)
        scene->addItem(GraphicScene::LayerItems, new SlowShape(scene, i, &painting));
    view->setSize(QSizeF(400, 300));
    QVERIFY(painting.tryAcquire(1, 5000));
    view.reset();
}

QTEST_MAIN(TestWhiteboardView)
#include "tst_whiteboardview.moc"
