// The whiteboard in a window, the way the client shows it: two
// participants' boards side by side, each one's outbound messages carried
// to the other as bytes, as the network would. Headless, it draws a scripted
// scene on both boards and writes a screenshot of the window.
#include "democommand.h"

#include "boardexport.h"
#include "boardrelay.h"
#include "boardscript.h"
#include "boardwindow.h"
#include "graphicscene.h"
#include "imagesave.h"
#include "scenerender.h"
#include "signalcleanup.h"
#include "whiteboardview.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

using whiteboard::GraphicScene;

namespace {

// Until every message is across and each board has shown a frame with all
// of it.
bool settle(const BoardRelay& relay, const QList<GraphicScene*>& scenes)
{
    while (relay.pending() > 0)
        QCoreApplication::processEvents();
    // A frame begun before the last message arrived may lack it, and may
    // still be composed or waiting to be delivered: a worker hands its board
    // to the GUI thread between items. Once each worker has done with what
    // it had begun and the frames it made are in, every frame after them was
    // begun with the boards as they are now.
    for (GraphicScene* scene : scenes)
        QMetaObject::invokeMethod(scene->renderWorker(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents();

    QEventLoop loop;
    qsizetype pending = scenes.size();
    QList<QMetaObject::Connection> connections;
    for (GraphicScene* scene : scenes) {
        connections.append(QObject::connect(
            scene, &GraphicScene::afterSynchronizing, &loop,
            [&pending, &loop] {
                if (--pending == 0)
                    loop.quit();
            },
            Qt::SingleShotConnection));
        // A frame of the board as it is; what it holds is painted already.
        scene->updateLayer(GraphicScene::LayerEditing, QRegion(0, 0, 1, 1));
    }
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    const bool framed = loop.exec() == 0;
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    return framed;
}

QString optionValue(const QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 ? args.value(at + 1) : QString();
}

// Shows the window, then draws the scripted scene and the pointer marks.
void startScene(BoardWindow& window)
{
    WhiteboardView* left = window.ada();
    WhiteboardView* right = window.ben();
    window.show();
    // The views have their size once the window has laid them out.
    QCoreApplication::processEvents();
    BoardScript::drawAda(left->scene());
    BoardScript::drawBen(right->scene());
    // Each board then shows all of itself, as a participant zooms out to
    // see what was drawn.
    window.fitBoards();
    // A participant's first pointer message makes the mark, the next ones
    // move it.
    for (int step = 0; step < 2; ++step) {
        left->scene()->updateUserMouseInfoData(QPointF(640 + 20 * step, 330));
        right->scene()->updateUserMouseInfoData(QPointF(330 + 20 * step, 380));
    }
}

// On the desktop, until the user closes the window.
int showWindow()
{
    // The Export buttons write where the user started the demo.
    BoardWindow window(QDir::currentPath());
    if (!window.isReady()) {
        QTextStream(stderr) << window.errors() << '\n';
        return 1;
    }
    startScene(window);
    QTextStream(stdout) << "two boards side by side, started with a scripted scene; what one board sends, the "
                           "other receives. Exports go to "
                        << QDir::currentPath() << '\n';
    return QGuiApplication::exec();
}

int runWindow(const QStringList& args)
{
    QTextStream out(stdout);
    const QString screenshot = optionValue(args, QStringLiteral("--offscreen-png"));
    if (args.contains(QStringLiteral("--offscreen-png")) && screenshot.isEmpty()) {
        QTextStream(stderr) << "--offscreen-png needs a file name\n";
        return 2;
    }
    if (args.size() != (screenshot.isEmpty() ? 0 : 2) || (!args.isEmpty() && args.first() != u"--offscreen-png")) {
        QTextStream(stderr) << "usage: parlo-demo whiteboard-window [--offscreen-png <file>]\n";
        return 2;
    }
    const bool headless = !screenshot.isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!headless)
        return showWindow();
    // The board's export is checked here and goes with the folder.
    const SignalCleanup::TemporaryDir temporary(QStringLiteral("parlo-whiteboard-XXXXXX"));
    if (!temporary.isValid()) {
        QTextStream(stderr) << temporary.errorString() << '\n';
        return 1;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    BoardWindow window(temporary.path());
    if (!window.isReady()) {
        QTextStream(stderr) << window.errors() << '\n';
        return 1;
    }
    startScene(window);
    WhiteboardView* left = window.ada();
    WhiteboardView* right = window.ben();
    if (!settle(*window.relay(), {left->scene(), right->scene()})) {
        QTextStream(stderr) << "the boards did not render\n";
        return 1;
    }

    const QImage picture = window.grabWindow();
    const QString shot = screenshot.isEmpty() ? temporary.filePath(QStringLiteral("whiteboard-window.png")) : screenshot;
    const QString unsaved = picture.isNull() ? QStringLiteral("the window gave no picture") : saveImage(picture, shot);
    if (!unsaved.isEmpty()) {
        QTextStream(stderr) << "cannot write " << shot << ": " << unsaved << '\n';
        return 1;
    }
    // As the window's Export button writes it.
    const QString exported = temporary.filePath(QStringLiteral("whiteboard-Ada.png"));
    const QString notExported = BoardExport().save(left, exported);
    out << "Ada's board holds " << left->scene()->itemCount(GraphicScene::LayerItems) << " items, Ben's "
        << right->scene()->itemCount(GraphicScene::LayerItems) << "; " << window.relay()->carried()
        << " messages carried between the boards\n";
    if (notExported.isEmpty()) {
        const QImage exportedImage(exported);
        out << "Ada's board exports as a " << exportedImage.width() << " x " << exportedImage.height() << " image\n";
    }
    if (screenshot.isEmpty())
        out << "the window drew a " << picture.width() << " x " << picture.height()
            << " screenshot; --offscreen-png <file> keeps one\n";
    else
        out << "screenshot of the window: " << QFileInfo(screenshot).absoluteFilePath() << '\n';
    if (!notExported.isEmpty()) {
        QTextStream(stderr) << "cannot export Ada's board: " << notExported << '\n';
        return 1;
    }
    return 0;
}

const DemoCommand::Registrar registrar({
    QStringLiteral("whiteboard-window"),
    QStringLiteral("[--offscreen-png <file>]"),
    QStringLiteral("two boards side by side relaying their messages; headless, draws a scripted scene and "
                   "writes a screenshot"),
    runWindow,
    [] { return runWindow({}); },
    true,
});

} // namespace
