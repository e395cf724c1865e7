#pragma once

#include "graphicdefine.h"
#include "whiteboard_export.h"

#include <QPoint>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

namespace parlo::whiteboard {
class TransferData;
}

namespace whiteboard {
class GraphicScene;
}

// The QML element that shows one board: it owns the scene, forwards its
// input to it, paints the render worker's last frame, mirrors the viewport
// into flickable-style content properties and is the board's only door to
// the host (sendData out, receiveData in).
//
// `id` is a keyword in QML: `id: name` in a declaration names the object
// and never reaches this property. The host sets the board's identifier
// from C++ (`setId`, or `setProperty("id", ...)`) or from JavaScript on
// an existing object (`board.id = "..."`, e.g. in Component.onCompleted).
class WHITEBOARD_EXPORT WhiteboardView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(whiteboard::GraphicScene* scene READ scene NOTIFY sceneChanged)
    Q_PROPERTY(GraphicDefine::ToolType toolType READ toolType WRITE setToolType NOTIFY toolTypeChanged)
    Q_PROPERTY(double contentX READ contentX WRITE setContentX NOTIFY contentXChanged)
    Q_PROPERTY(double contentY READ contentY WRITE setContentY NOTIFY contentYChanged)
    Q_PROPERTY(double contentWidth READ contentWidth WRITE setContentWidth NOTIFY contentWidthChanged)
    Q_PROPERTY(double contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(QRectF sceneViewport READ sceneViewport WRITE setSceneViewport NOTIFY sceneViewportChanged)
    Q_PROPERTY(QQuickItem* textInputer READ textInputer WRITE setTextInputer NOTIFY textInputerChanged)
    Q_PROPERTY(bool canUndo READ canUndo WRITE setCanUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo WRITE setCanRedo NOTIFY canRedoChanged)
    Q_PROPERTY(QString id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(qint64 currentAccountId READ currentAccountId WRITE setCurrentAccountId
                   NOTIFY currentAccountIdChanged)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(bool isOwner READ isOwner WRITE setIsOwner NOTIFY isOwnerChanged)
    Q_PROPERTY(QSize thumbnailSize READ thumbnailSize WRITE setThumbnailSize NOTIFY thumbnailSizeChanged)

public:
    explicit WhiteboardView(QQuickItem* parent = nullptr);
    ~WhiteboardView() override;

    whiteboard::GraphicScene* scene() const { return m_scene; }

    GraphicDefine::ToolType toolType() const { return m_toolType; }
    void setToolType(GraphicDefine::ToolType type);
    double contentX() const { return m_contentX; }
    void setContentX(double value);
    double contentY() const { return m_contentY; }
    void setContentY(double value);
    double contentWidth() const { return m_contentWidth; }
    void setContentWidth(double value);
    double contentHeight() const { return m_contentHeight; }
    void setContentHeight(double value);
    QRectF sceneViewport() const;
    void setSceneViewport(const QRectF& viewport);
    QQuickItem* textInputer() const { return m_textInputer; }
    void setTextInputer(QQuickItem* item);
    bool canUndo() const { return m_canUndo; }
    void setCanUndo(bool canUndo);
    bool canRedo() const { return m_canRedo; }
    void setCanRedo(bool canRedo);
    QString id() const { return m_id; }
    void setId(const QString& id);
    qint64 currentAccountId() const { return m_currentAccountId; }
    void setCurrentAccountId(qint64 accountId);
    QString userName() const { return m_userName; }
    void setUserName(const QString& userName);
    bool isOwner() const { return m_isOwner; }
    void setIsOwner(bool isOwner);
    QSize thumbnailSize() const { return m_thumbnailSize; }
    void setThumbnailSize(const QSize& size);

    void paint(QPainter* painter) override;

public slots:
    // Fractions of the board; the viewport keeps its size.
    void moveSceneTo(QPointF point);
    // Zooms about a view point, the ratio held between 0.1 and 10.
    void scaleScene(qreal scaleRatio, QPointF pos);
    void scaleSceneToCenter(qreal scaleRatio);
    // The scene calls it by name after every change of its undo stack.
    void updateUndoRedoStatus(bool canUndo, bool canRedo);
    // Writes the full thumbnail over the background colour (white when none
    // is set) to a file whose suffix names the format. False before the
    // first frame or when the file cannot be written.
    bool exportScene(QString filePath);
    // An inbound message from the host; the scene applies it and deletes it
    // on every path.
    void receiveData(parlo::whiteboard::TransferData* data);
    void updateDevicePixelRatio();
    // The identifier argument is not used: the view's `id` names the board.
    void sendUserJoinData(qlonglong timestamp, QString whitboardId);
    void onSceneViewportChanged();

signals:
    void sceneChanged();
    void toolTypeChanged();
    void contentXChanged();
    void contentYChanged();
    void contentWidthChanged();
    void contentHeightChanged();
    void sceneViewportChanged();
    void textInputerChanged();
    void canUndoChanged();
    void canRedoChanged();
    void idChanged();
    void currentAccountIdChanged();
    // One outbound message; the receiver owns it and deletes it.
    void sendData(parlo::whiteboard::TransferData* data);
    void userNameChanged();
    void isOwnerChanged();
    void thumbnailSizeChanged();

protected:
    using SceneFactory = std::function<whiteboard::GraphicScene*(QQuickItem* view)>;
    // For a view whose scene is a subclass; the factory gets the view, which
    // must become the scene's parent.
    WhiteboardView(const SceneFactory& makeScene, QQuickItem* parent);

    bool event(QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    void scaleAround(qreal scaleRatio, const QPointF& pos);
    // Stores value and emits when it differs from the member beyond
    // qFuzzyCompare.
    template <typename Signal>
    void setFuzzy(double& member, double value, Signal changed);

    whiteboard::GraphicScene* m_scene = nullptr;
    GraphicDefine::ToolType m_toolType = GraphicDefine::Selector;
    double m_contentX = 0;
    double m_contentY = 0;
    double m_contentWidth = 0;
    double m_contentHeight = 0;
    QPointer<QQuickItem> m_textInputer;
    bool m_canUndo = false;
    bool m_canRedo = false;
    QString m_id;
    qint64 m_currentAccountId = 0;
    QString m_userName;
    bool m_isOwner = false;
    QSize m_thumbnailSize = QSize(1080, 720);
    QPoint m_pressPoint;
};
