/*
 * Builds a window from a QML scene, finds the two boards in it by their panes' object names and
 * joins them with a relay. The constructor does all of this in order; without both boards there is
 * no relay, and errors() gives the reason.
 */
#include "boardwindow.h"

#include "boardexport.h"
#include "boardrelay.h"
#include "whiteboardview.h"

#include <QQmlError>
#include <QQuickItem>

namespace {

WhiteboardView* boardOf(QQuickItem* root, const QString& pane)
{
    // Null when the scene did not load, the pane is missing, or its "board" property holds no
    // WhiteboardView.
    auto* item = root ? root->findChild<QQuickItem*>(pane) : nullptr;
    return item ? item->property("board").value<WhiteboardView*>() : nullptr;
}

} // namespace

BoardWindow::BoardWindow(const QString& exportFolder)
{
    setTitle(QStringLiteral("Parlo whiteboard"));
    // The boards share the window's width and follow its size.
    setResizeMode(QQuickView::SizeRootObjectToView);
    setMinimumSize(QSize(560, 420));
    // Initial properties are applied as the root object is created, so they have to be set before
    // setSource().
    setInitialProperties({{QStringLiteral("exportFolder"), exportFolder},
                          {QStringLiteral("exporter"), QVariant::fromValue<QObject*>(new BoardExport(this))}});
    setSource(QUrl(QStringLiteral("qrc:/demo/qml/WhiteboardWindow.qml")));
    m_ada = boardOf(rootObject(), QStringLiteral("left"));
    m_ben = boardOf(rootObject(), QStringLiteral("right"));
    if (isReady())
        m_relay = new BoardRelay(m_ada, m_ben, this);
}

BoardWindow::~BoardWindow() = default;

void BoardWindow::fitBoards()
{
    for (const QString& pane : {QStringLiteral("left"), QStringLiteral("right")}) {
        if (QObject* item = rootObject() ? rootObject()->findChild<QObject*>(pane) : nullptr)
            QMetaObject::invokeMethod(item, "fit");
    }
}

QString BoardWindow::errors() const
{
    QStringList lines;
    for (const QQmlError& error : QQuickView::errors())
        lines << error.toString();
    // A scene can load without a QML error and still lack a board; this line keeps the answer from
    // being empty then.
    if (lines.isEmpty() && !isReady())
        lines << QStringLiteral("the window has no boards");
    return lines.join(u'\n');
}
