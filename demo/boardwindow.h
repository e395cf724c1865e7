#pragma once

#include <QQuickView>
#include <QString>

class BoardRelay;
class WhiteboardView;

// The board window the way the client shows a whiteboard: two
// participants' boards side by side (qrc:/demo/qml/WhiteboardWindow.qml),
// each one's messages relayed to the other.
class BoardWindow final : public QQuickView
{
public:
    // Exports from the window's buttons go to exportFolder.
    explicit BoardWindow(const QString& exportFolder);
    ~BoardWindow() override;

    // Loaded with both boards; otherwise errors() says why.
    bool isReady() const { return m_ada && m_ben; }
    QString errors() const;

    WhiteboardView* ada() const { return m_ada; }
    WhiteboardView* ben() const { return m_ben; }
    const BoardRelay* relay() const { return m_relay; }

    // Zooms each board to show all of it, as the window does when its size
    // changes, at once.
    void fitBoards();

private:
    WhiteboardView* m_ada = nullptr;
    WhiteboardView* m_ben = nullptr;
    BoardRelay* m_relay = nullptr;
};
