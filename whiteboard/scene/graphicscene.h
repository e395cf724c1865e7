#pragma once

#include "abstractgraphicscene.h"
#include "graphicdefine.h"
#include "graphicitem.h"
#include "imagecache.h"
#include "peerprotocol.h"
#include "quadtree.h"
#include "scenelock.h"
#include "whiteboard_export.h"

#include "whiteboard.pb.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QMutex>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRecursiveMutex>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QThread>
#include <QTransform>
#include <QUndoStack>
#include <QVariantMap>

#include <functional>

class QQuickItem;

namespace whiteboard {

class GraphicCommand;
class GraphicController;
class GraphicImage;
class GraphicMarkItem;
class GraphicTextItem;
class SceneRender;

// The board's document: every item in four layers, each indexed by a quad
// tree; the viewport and zoom with the mapping between view pixels and
// board units; selection and focus; the picture cache; and the hand-over of
// the frames and thumbnails that its render worker composes on the thread
// "graphic_render_thread".
//
// Threads: everything here runs on the GUI thread except the render
// worker, which holds the scene lock for the whole of a frame. Whatever the
// worker reads (layers, viewport, zoom, selection, focus, the view's size)
// is written on the GUI thread under that lock, so GUI-thread readers need
// no lock and the worker never sees a half-made change.
// The base is named in full: QML tooling finds a type's base by that name.
class WHITEBOARD_EXPORT GraphicScene : public whiteboard::AbstractGraphicScene
{
    Q_OBJECT
    Q_PROPERTY(QRectF viewport READ viewport WRITE setViewport NOTIFY viewportChanged)
    Q_PROPERTY(QBrush backgroundBrush READ backgroundBrush WRITE setBackgroundBrush NOTIFY backgroundBrushChanged)
    Q_PROPERTY(whiteboard::GraphicItem* focusItem READ focusItem NOTIFY focusItemChanged)
    Q_PROPERTY(QRectF itemsBoundingRect READ itemsBoundingRect WRITE setItemsBoundingRect
                   NOTIFY itemsBoundingRectChanged)
    Q_PROPERTY(QSize sceneSize READ sceneSize WRITE setSceneSize NOTIFY sceneSizeChanged)
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio
                   NOTIFY devicePixelRatioChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(double rotation READ rotation WRITE setRotation NOTIFY rotationChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(bool fillShape READ fillShape WRITE setFillShape NOTIFY fillShapeChanged)
    Q_PROPERTY(QString imagePath READ imagePath WRITE setImagePath NOTIFY imagePathChanged)
    Q_PROPERTY(bool disableEdit READ disableEdit WRITE setDisableEdit NOTIFY disableEditChanged)
    Q_PROPERTY(GraphicDefine::ToolType toolType READ toolType WRITE setToolType NOTIFY toolTypeChanged)
    Q_PROPERTY(bool disableDrag READ disableDrag WRITE setDisableDrag NOTIFY disableDragChanged)

public:
    // The view is also the parent. Without one (a scene made from QML on
    // its own) the board has no size: it maps everything to (0, 0) and
    // composes no frame, but every operation stays safe.
    explicit GraphicScene(QQuickItem* view = nullptr);
    ~GraphicScene() override;

    // The view calls it once after construction; the render worker starts
    // from it. The map is not read.
    void init(const QVariantMap& parameters = QVariantMap());

    // The lock that serializes the GUI thread's changes to items, layers,
    // selection, focus and viewport with the render worker's painting.
    SceneLock* sceneLock() const { return &m_lock; }
    // The worker that composes the frames, on its own thread.
    SceneRender* renderWorker() const { return m_render; }

    QQuickItem* view() const;
    // The view's size as last announced by its width and height signals.
    QSizeF viewSize() const { return m_viewSize; }

    // Layers. Items are held by shared handles: one removed from its layer
    // lives on while a list, command or caller still holds it. The first
    // form wraps a new item, which no handle may hold yet.
    GraphicItemPtr addItem(SceneLayer layer, GraphicItem* item);
    void addItem(SceneLayer layer, const GraphicItemPtr& item);
    void addItems(SceneLayer layer, const QList<GraphicItemPtr>& items);
    void removeItem(SceneLayer layer, const GraphicItemPtr& item);
    void removeItems(SceneLayer layer, const QList<GraphicItemPtr>& items);
    // Re-places items in their layer's index after their boundary changed;
    // an item that is not on the layer is left off it.
    void updateItem(SceneLayer layer, const GraphicItemPtr& item);
    void updateItems(SceneLayer layer, const QList<GraphicItemPtr>& items);
    int itemCount(SceneLayer layer) const;

    // Sorted queries. Qt::AscendingOrder gives the newest first (hit tests),
    // Qt::DescendingOrder the oldest first (painting order); items of one
    // timestamp follow their gids, so every peer stacks them alike.
    QList<GraphicItemPtr> allItems(SceneLayer layer, Qt::SortOrder order = Qt::DescendingOrder) const;
    QList<GraphicItemPtr> findItems(SceneLayer layer, const QRectF& viewRect,
                                    Qt::SortOrder order = Qt::DescendingOrder) const;
    // The same for a rectangle in board units.
    QList<GraphicItemPtr> itemsInSceneRect(SceneLayer layer, const QRectF& sceneRect,
                                           Qt::SortOrder order = Qt::DescendingOrder) const;
    GraphicItemPtr itemAt(const QPointF& viewPoint, Qt::SortOrder order = Qt::AscendingOrder,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape,
                          const QTransform& transform = QTransform()) const;
    GraphicItemPtr itemAt(double x, double y, Qt::SortOrder order = Qt::AscendingOrder,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape,
                          const QTransform& transform = QTransform()) const;
    // The committed item with that gid wherever it lies, on the board or off
    // it; the oldest when several share it.
    GraphicItemPtr itemByGid(const QString& gid) const;
    static void sortGraphicItems(QList<GraphicItemPtr>& items, Qt::SortOrder order);

    // Selection and focus.
    QList<GraphicItemPtr> selectedItems() const;
    void setSelectedItems(const QList<GraphicItemPtr>& items);
    // Drops the item from the selection list; its selected flag is the caller's.
    void removeSelectedItem(const GraphicItemPtr& item);
    GraphicItem* focusItem() const;
    GraphicItemPtr focusItemPtr() const;
    void setFocusItem(const GraphicItemPtr& item);
    // Empties the selection and clears the selected flag of every item in it.
    void clearSelection();
    // Lets go of an item leaving the board: it loses focus and selection,
    // leaves the eraser's list, and stops being the item being edited.
    void forgetItem(const GraphicItemPtr& item);

    // Undo stack. Pushing runs the command's redo at once; the stack owns
    // it from then on. Every change of the stack is reported to the view.
    void addUndoCommand(GraphicCommand* command);

    // Dirty areas for the render worker; layer LayerAll marks every layer.
    // A frame repaints only the dirty areas of layers 0 and 1, so an area
    // there must cover the item's board area before and after its change;
    // adding, re-placing and removing items and changing the selection mark
    // their areas here by themselves. Layers 2 and 3 are drawn afresh for
    // every frame: an area there only asks for one.
    void makeDirty(const QRectF& rect, SceneLayer layer = LayerAll);
    void makeDirtyRegion(const QRegion& region, SceneLayer layer = LayerAll);
    void makeDirtyPath(const QPainterPath& path, SceneLayer layer = LayerAll);
    // Asks the render worker for a frame; it throttles them.
    void requestFrame();
    // Marks where items paint on a layer (PaintBounds::of: outline, fill,
    // selected look) and where their handles show, and asks for a frame.
    // Every repaint of an item goes through these, whatever its box.
    void repaintItem(const GraphicItemPtr& item, SceneLayer layer = LayerItems);
    void repaintItems(const QList<GraphicItemPtr>& items, SceneLayer layer = LayerItems);
    // The same without asking for a frame: what an item showed before a
    // change, when the frame follows it.
    void markItem(const GraphicItem& item, SceneLayer layer = LayerItems);
    // Marks where an item's handles show (PaintBounds::shown at the current
    // zoom). They are drawn over every frame afresh, so only the drawing
    // layer is marked: a change of focus or of which handles show repaints
    // neither the committed items nor the thumbnails.
    void markHandles(const GraphicItem& item);
    // How far the painting of a committed item reaches past its hit
    // boundary, at most (see PaintBounds); it never shrinks.
    double paintMargin() const;

    // Draws the last finished frame over the view; the view's paint calls it.
    void render(QPainter* painter, const QRectF& target = QRectF(), const QRectF& source = QRectF(),
                Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

    // Picture cache, keyed on the whole picture. A picture from elsewhere
    // that would take the cache beyond its budget, once the pictures no item
    // holds are gone, is refused: createImageCache then returns an empty key
    // and the picture stays the caller's.
    static QString hashImage(const QImage& image);
    QImage* findImage(const QString& key) override;
    QString createImageCache(QImage* image) override;
    std::shared_ptr<const QImage> holdImage(const QString& key) override;
    // The bytes the cached pictures may take (ImageCache::DefaultBudget).
    qint64 imageBudget() const;
    void setImageBudget(qint64 bytes);
    // The bytes the cached pictures take now.
    qint64 imageBytes() const;

    // New items for this scene, without a parent; the caller owns them until
    // it wraps them in a handle. Texts and marks are stamped with the server
    // time, pictures are left to the caller to stamp.
    GraphicTextItem* createText(const QString& text, const QFont& font);
    GraphicMarkItem* createMark(const QString& text, const QFont& font);
    // A null picture gives an item without a key, stamped; a picture that
    // cannot be copied into the cache gives none.
    GraphicImage* createImage(const QImage& image);
    // From a local path or a URL; a file that does not load gives an item
    // without a key.
    GraphicImage* createImage(const QString& path);

    // Mapping between view pixels and board units.
    QPointF transformToScene(const QPointF& point, double factor = 1.0) const override;
    QRectF transformToScene(const QRectF& rect) const override;
    QPointF transformToView(const QPointF& point) const override;
    QRectF transformToView(const QRectF& rect) const override;
    // The viewport in board units.
    QRectF currentViewportGeometry() const;
    // Whether a viewport (in board fractions) reaches past the board's edges.
    static bool leavesBoard(const QRectF& viewport);
    // The board's rectangle in view pixels with that viewport at zoom scale;
    // the viewport must have extent.
    QRectF boardInView(const QRectF& viewport, double scale) const;

    QRectF viewport() const { return m_viewport; }
    void setViewport(const QRectF& viewport);
    double scale() const override { return m_scale; }
    // Zooms about a view point. A zoom that would leave less of the board in
    // view than a pan may is refused whole, zoom and viewport alike.
    void setScale(double value, const QPointF& center = QPointF());
    double rotation() const { return m_rotation; }
    void setRotation(double rotation);
    QSize sceneSize() const { return m_sceneSize; }
    void setSceneSize(const QSize& size);
    double devicePixelRatio() const override { return m_devicePixelRatio; }
    void setDevicePixelRatio(double ratio);
    QRectF itemsBoundingRect() const { return m_itemsBoundingRect; }
    void setItemsBoundingRect(const QRectF& rect);
    QTransform sceneFromView() const { return m_sceneFromView; }
    QTransform viewFromScene() const { return m_viewFromScene; }

    QBrush backgroundBrush() const { return m_backgroundBrush; }
    void setBackgroundBrush(const QBrush& brush);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    bool fillShape() const { return m_fillShape; }
    void setFillShape(bool fillShape);
    QString imagePath() const { return m_imagePath; }
    void setImagePath(const QString& path);
    bool disableEdit() const { return m_disableEdit; }
    void setDisableEdit(bool disableEdit);
    void setdisableEdit(bool disableEdit) { setDisableEdit(disableEdit); }
    GraphicDefine::ToolType toolType() const { return m_toolType; }
    void setToolType(GraphicDefine::ToolType type);
    bool disableDrag() const { return m_disableDrag; }
    void setDisableDrag(bool disableDrag);

    // The local participant.
    qint64 currentAccountId() const { return m_currentAccountId; }
    void setCurrentAccountId(qint64 accountId);
    QString userName() const { return m_userName; }
    void setUserName(const QString& userName);
    // The thumbnails keep their own sizes; the view's wish is not taken.
    void setThumbnailSize(const QSize& size);
    QSize thumbnailSize() const { return m_thumbnailSize; }
    QSize smallThumbnailSize() const { return m_smallThumbnailSize; }

    // Now on the server's clock; every item made here is stamped with it.
    qulonglong serverTimestamp() const;
    // The builder of the messages to the other participants, with the
    // server clock offset.
    PeerProtocol& protocol() { return m_protocol; }

    // Outbound messages for the board named by the view's "id". The
    // builders return a new message that the caller owns.
    parlo::whiteboard::TransferData* pbTransferData() const;
    parlo::whiteboard::TransferData* pbGraphicActionTransferData(parlo::whiteboard::GraphicActionType type,
                                                                 whiteboard::GraphicItemPtr item) const;
    parlo::whiteboard::TransferData* pbBatchOperationGraphicData(parlo::whiteboard::GraphicActionType type,
                                                                 const QList<whiteboard::GraphicItemPtr>& items) const;
    void sendClearSceneData(parlo::whiteboard::UserOperation_Type type);
    // The local pointer at a board position, for the other participants.
    void updateUserMouseInfoData(QPointF scenePoint);
    // Takes the server's time for the clock offset and sends the join record.
    void sendUserJoinData(qlonglong serverTime);
    // Hands one message to the receiver of sendData, or frees it when
    // nobody listens.
    void send(parlo::whiteboard::TransferData* data);

    // Input from the view.
    virtual void focusInEvent(QFocusEvent* event);
    virtual void focusOutEvent(QFocusEvent* event);
    virtual void inputMethodEvent(QInputMethodEvent* event);
    virtual void inputMethodQueryEvent(QInputMethodQueryEvent* event);
    virtual void mousePressEvent(QMouseEvent* event);
    virtual void mouseMoveEvent(QMouseEvent* event);
    virtual void mouseReleaseEvent(QMouseEvent* event);
    virtual void mouseDoubleClickEvent(QMouseEvent* event);
    virtual void hoverEnterEvent(QHoverEvent* event);
    virtual void hoverMoveEvent(QHoverEvent* event);
    virtual void hoverLeaveEvent(QHoverEvent* event);
    virtual void wheelEvent(QWheelEvent* event);
    virtual void keyPressEvent(QKeyEvent* event);
    virtual void keyReleaseEvent(QKeyEvent* event);
    virtual void dragEnterEvent(QDragEnterEvent* event);
    virtual void dragMoveEvent(QDragMoveEvent* event);
    virtual void dragLeaveEvent(QDragLeaveEvent* event);
    virtual void dropEvent(QDropEvent* event);
    // The view lost the pointer's grab: the gesture ends as a release at the
    // last pointer position would end it.
    virtual void mouseUngrabEvent();

    // Whether the local user may select, move or erase the item: a board
    // owner every item, anybody else only their own.
    bool canOperate(const GraphicItemPtr& item) const;
    // Whether a view point lies on a handle of the focus item; when it does
    // the view shows that handle's cursor. The first form also records it
    // as the press-on-handle state of the gesture.
    bool mouseOnControlPoint(QPoint viewPoint);
    bool mouseOnControlPoint(GraphicController*& controller, int& type, QPoint viewPoint);
    // Styles a new shape item from the palette for the tool that draws it.
    void updateItemColor(GraphicItem* item, GraphicDefine::ToolType tool);

public slots:
    // Zooms the current scale about a view point; the first call with a
    // sized view centres the board.
    void updateViewport(QPointF center);
    void update(QRectF rect);
    void update();
    void updateLayer(whiteboard::AbstractGraphicScene::SceneLayer layer, QRegion region) override;
    void updateLayer(whiteboard::AbstractGraphicScene::SceneLayer layer, QPainterPath path) override;
    // Pans by a distance in view pixels.
    void move(double dx, double dy);
    void move(QPointF point);
    void moveTo(double dx, double dy);
    void moveTo(QPointF point);
    void undo();
    void redo();
    // Takes every committed item off the board, wherever it lies, as one
    // undo step of this participant; with sync the others are told to
    // clear too.
    void clearAll(bool sync);
    void clearAll();
    // The same for the items owned by userId; with sync the others are told
    // to clear that account's items.
    void clearByUid(qlonglong userId, bool sync);
    void clearByUid(qlonglong userId);
    // Repaints the focus item and sends it to the others as updated.
    void updateFocusItem();
    // Applies a message from another participant (or the server) and frees
    // it, whatever it holds. Bad data is logged and changes nothing.
    void receiveData(parlo::whiteboard::TransferData* data);
    // The scene keeps owning both images; they change only on the GUI
    // thread, when a frame's thumbnails arrive.
    QImage* thumbnailImage(bool smallThumbnail);
    QImage* thumbnailImage();

signals:
    void viewportChanged();
    void backgroundBrushChanged();
    void focusItemChanged();
    void itemsBoundingRectChanged();
    void sceneSizeChanged();
    void devicePixelRatioChanged();
    void scaleChanged();
    void rotationChanged();
    void backgroundColorChanged();
    void fillShapeChanged();
    void imagePathChanged();
    void disableEditChanged();
    void toolTypeChanged();
    void disableDragChanged();

    void initScene();
    void startRender();
    void beforeRendering();
    void afterRendering();
    void beforeSynchronizing();
    void afterSynchronizing();
    void offlinePathChanged();
    // One outbound message. Connect exactly one receiver: it owns and
    // deletes the message. Without a receiver the scene frees it.
    void sendData(parlo::whiteboard::TransferData* data);
    void thumbnailChanged(QImage* imageData);
    void smallThumbnailChanged(QImage* imageData);

protected slots:
    void onReady();
    void onViewWidthChanged();
    void onViewHeightChanged();
    void onRenderFinished(QImage result);

private slots:
    void onThumbnailFinished(const QImage& image);
    void onSmallThumbnailFinished(const QImage& image);

private:
    class InputSection;

    QString boardId() const;
    // Calls the view's updateUndoRedoStatus with the stack's state.
    void reportUndoStatus();
    // Every committed item, on the board or off it, oldest first.
    QList<GraphicItemPtr> committedItems() const;

    // Inbound steps; the caller holds the scene lock.
    void receiveEntry(const parlo::whiteboard::SingleWhiteboardData& entry);
    void receiveGraphicAction(const parlo::whiteboard::GraphicAction& action);
    void createReceivedItems(const parlo::whiteboard::GraphicAction& action);
    void updateReceivedItem(const parlo::whiteboard::GraphicAction& action);
    void removeReceivedItem(const parlo::whiteboard::GraphicAction& action);
    void receiveUserAction(const parlo::whiteboard::UserAction& action);
    void receiveUserOperation(const parlo::whiteboard::UserOperation& operation);
    GraphicItemPtr markOf(qint64 accountId) const;
    QuadTree<GraphicItem>* tree(SceneLayer layer) const;
    void indexItem(const GraphicItemPtr& item);
    // Marks where a committed item paints now and, when it was indexed with
    // another area, where it painted before.
    void markCommitted(const GraphicItemPtr& item);
    void unindexItem(GraphicItem* item);
    void reindexGid(GraphicItem* item);

    // The view's size changed: new render size, viewport kept in step.
    void followViewSize();
    void updateRenderSize();
    // Asks for a frame after a change of the view: viewport, size, zoom,
    // rotation or pixel ratio.
    void refreshFrame();
    bool viewSized() const;
    bool sceneSized() const;
    // The viewport that keeps the board point under a view point while the
    // zoom becomes scale.
    QRectF viewportAround(const QPointF& center, double scale) const;
    // Whether enough of the board stays in view with viewport r at zoom scale.
    bool showsEnoughBoard(const QRectF& r, double scale) const;
    // r moved the least that shows enough of the board (centred when the view
    // cannot show that much).
    QRectF keepBoardInView(const QRectF& r, double scale) const;
    void storeViewport(const QRectF& viewport);

    // The eraser fades each item it passes over until its release; every
    // way out of the eraser's list gives the item its own opacity back.
    void fadeForEraser(const GraphicItemPtr& item);
    void unfade(const GraphicItemPtr& item);
    // Empties the eraser's list, unfaded; returns what it held.
    QList<GraphicItemPtr> releaseEraserItems();

    // Pointer steps; the caller holds the scene lock.
    void startPolyline(QMouseEvent* event);
    void selectAt(QMouseEvent* event, const GraphicItemPtr& hit);
    void eraseOver(const QPoint& viewPoint);
    void finishErasing();
    void startDrawing(QMouseEvent* event);
    GraphicItem* createToolItem(GraphicDefine::ToolType tool);
    void dragFocusItem(QMouseEvent* event);
    void endFocusDrag(QMouseEvent* event);
    void dragRubberBand(QMouseEvent* event);
    void dropRubberBand();
    // Hands the release to the item being drawn and, once it is complete,
    // commits it (or drops it when it has no size).
    void commitEditItem(QMouseEvent* release);
    // Ends a polyline being drawn and commits it, whatever the tool is now.
    void finishPolyline();
    void resetGesture();
    bool chooseHoverCursor(QHoverEvent* event);
    void setViewCursor(Qt::CursorShape shape);
    bool viewIsOwner() const;
    // Deselects everything and repaints what was selected.
    void clearSelectionRepainting();

    // Keyboard and text steps; the caller holds the scene lock.
    void nudgeSelection(int key);
    void copySelection();
    void pasteClipboard();
    QQuickItem* textInputer() const;
    void textClick(QMouseEvent* event);
    void startTextCommit(const GraphicItemPtr& item);
    void commitText(QQuickItem* input, const GraphicItemPtr& item);
    void changeText(QQuickItem* input, const GraphicItemPtr& item);
    // Places the input over box (board units) as the board shows it: at the
    // board's zoom, and at least as large as what is typed in it.
    void placeTextInput(QQuickItem* input, const QRectF& box);
    // A text entry lives until the input's first focus change; opening a
    // new one ends the one still open first. While it lives the input
    // stays over box, whatever is typed and however the board is zoomed.
    void openTextEntry(QQuickItem* input, const QRectF& box, std::function<void()> onEnd);
    void finishTextEntry();
    // Ends an open text entry from the board's side (a press, a change of
    // tool, Escape) as the input's loss of focus would; false when none is
    // open.
    bool endTextEntry();
    bool eventFilter(QObject* watched, QEvent* event) override;

    mutable SceneLock m_lock;
    mutable QMutex m_frameLock;
    QPointer<QQuickItem> m_view;
    QThread m_renderThread;
    SceneRender* m_render = nullptr;
    GraphicItemPtr m_focusItem;
    GraphicItemPtr m_editItem;
    QMap<SceneLayer, QuadTree<GraphicItem>*> m_layers;
    // Every committed item by object, and by gid, so lookups by gid reach
    // items wherever they lie.
    struct CommittedEntry
    {
        GraphicItemPtr item;
        QString gid;
        QMetaObject::Connection gidWatch;
        // Where it painted when last added or re-placed.
        QRectF painted;
    };
    QHash<GraphicItem*, CommittedEntry> m_committed;
    QMultiHash<QString, GraphicItem*> m_gidIndex;
    double m_paintMargin = 0;
    QList<GraphicItemPtr> m_selectedItems;
    QList<GraphicItemPtr> m_clipboardItems;
    QList<GraphicItemPtr> m_eraserItems;
    QHash<GraphicItem*, double> m_eraserOpacity;
    QList<GraphicItemPtr> m_markItems;
    QTransform m_sceneFromView;
    QTransform m_viewFromScene;
    QImage m_frameImage;
    int m_heldKey = 0x1ffffff;
    Qt::KeyboardModifiers m_heldKeyModifiers;
    qint64 m_currentAccountId = 0;
    PeerProtocol m_protocol;
    QBrush m_backgroundBrush = QBrush(QColor(QStringLiteral("#b2b2b2")), Qt::CrossPattern);
    QSize m_sceneSize = QSize(1080, 720);
    QRectF m_viewport = QRectF(0, 0, 0, 0);
    QRectF m_itemsBoundingRect = QRectF(0, 0, 0, 0);
    QSizeF m_viewSize = QSizeF(0, 0);
    QPoint m_lastPointerPosition;
    QSize m_thumbnailSize = QSize(1080, 720);
    QSize m_smallThumbnailSize = QSize(120, 90);
    // The focus item's drag: taken at its first accepted move, on a handle
    // (a resize) or on the body (a move).
    QPointF m_dragStart;
    QPainterPath m_geometryBeforeResize;
    bool m_dragStarted = false;
    bool m_dragOnHandle = false;
    bool m_editIsRubberBand = false;
    bool m_pressed = false;
    bool m_moved = false;
    bool m_panning = false;
    bool m_pressOnHandle = false;
    // The button of the gesture's press, for a release its grab never gets.
    Qt::MouseButton m_pressButton = Qt::NoButton;
    // This gesture's press went to the focus item: only then do moves drag it.
    bool m_focusItemPressed = false;
    double m_devicePixelRatio = 1.0;
    double m_scale = 1.0;
    double m_rotation = 0;
    // No limit, never cleared: items live on while a command holds them.
    QUndoStack m_undoStack;
    QList<Qt::Key> m_nudgeKeys = {Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left};
    ImageCache m_imageCache;
    QColor m_backgroundColor;
    bool m_fillShape = false;
    QString m_imagePath;
    QString m_userName;
    bool m_disableEdit = false;
    QImage m_thumbnail;
    QImage m_smallThumbnail;
    QMetaObject::Connection m_textInputConnection;
    // The open entry's input following its text and the board's zoom.
    QList<QMetaObject::Connection> m_textInputPlacing;
    QRectF m_textEntryBox;
    std::function<void()> m_textEntryEnd;
    QPointer<QQuickItem> m_textEntryInput;
    // Messages made while an input handler holds the scene lock, sent once
    // it lets go.
    int m_inputDepth = 0;
    QList<parlo::whiteboard::TransferData*> m_outbound;
    GraphicDefine::ToolType m_toolType = GraphicDefine::Selector;
    bool m_disableDrag = false;
};

} // namespace whiteboard
