#pragma once

#include "graphicobject.h"
#include "whiteboard_export.h"

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QFocusEvent;
class QHoverEvent;
class QInputMethodEvent;
class QInputMethodQueryEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;

namespace parlo {
namespace whiteboard {
class GraphicAction;
class GraphicBaseInfo;
class Point;
}
} // namespace parlo

namespace whiteboard {

class AbstractGraphicScene;
class GraphicController;

// The interface through which the board paints, sends, copies, hit-tests and
// drives every item, with do-nothing defaults, plus the geometry and flags
// the board reads. Created from QML it has no scene and draws nothing.
class WHITEBOARD_EXPORT GraphicItem : public GraphicObject
{
    Q_OBJECT
    Q_PROPERTY(whiteboard::GraphicItem* parentItem READ parentItem WRITE setParentItem NOTIFY parentItemChanged)
    Q_PROPERTY(int type READ type NOTIFY typeChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(QRectF boundary READ boundary WRITE setBoundary NOTIFY boundaryChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool activeFocus READ activeFocus WRITE setActiveFocus NOTIFY activeFocusChanged)
    Q_PROPERTY(Qt::CursorShape cursorShape READ cursorShape WRITE setCursorShape NOTIFY cursorShapeChanged)
    Q_PROPERTY(bool moveable READ moveable WRITE setMoveable NOTIFY moveableChanged)
    Q_PROPERTY(bool selectable READ selectable WRITE setSelectable NOTIFY selectableChanged)
    Q_PROPERTY(bool focusable READ focusable WRITE setFocusable NOTIFY focusableChanged)
    Q_PROPERTY(bool isEditMode READ isEditMode WRITE setIsEditMode NOTIFY isEditModeChanged)
    Q_PROPERTY(bool hoverEnabled READ hoverEnabled WRITE setHoverEnabled NOTIFY hoverEnabledChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool cache READ cache WRITE setCache NOTIFY cacheChanged)

public:
    enum GraphicType {
        Line = 0,
        Segment = 1,
        Rectangle = 2,
        Text = 3,
        Ellipse = 4,
        Pen = 5,
        Image = 6,
        ArrowLine = 7,
        Sticker = 8,
        Mark = 9
    };
    Q_ENUM(GraphicType)

    // Declared for QML; nothing in the board branches on these two.
    enum GraphicsItemFlag { ItemIsMovable = 0, ItemIsSelectable = 1, ItemIsFocusable = 2 };
    Q_ENUM(GraphicsItemFlag)
    enum EventType {
        FocusIn = 0,
        FocusOut = 1,
        InputMethod = 2,
        InputQuery = 3,
        MousePress = 4,
        MouseMove = 5,
        MouseRelease = 6,
        Wheel = 7,
        KeyPress = 8,
        KeyRelease = 9,
        DragEnter = 10,
        DragMove = 11,
        DragLeave = 12,
        Drop = 13
    };
    Q_ENUM(EventType)

    explicit GraphicItem(AbstractGraphicScene* scene = nullptr, GraphicItem* parentItem = nullptr);
    // Copies geometry, flags and the scene, with a new identity (see
    // GraphicObject). The copy's handles are made by the concrete item.
    explicit GraphicItem(GraphicItem* other);
    ~GraphicItem() override;

    virtual void paint(QPainter* painter, const QRectF& rect);
    virtual QByteArray serialize();
    virtual void deserialize(QByteArray data);
    virtual void serializeToActionData(parlo::whiteboard::GraphicAction* action);
    virtual GraphicItem* copy();
    virtual bool contains(const QPointF& point, Qt::ItemSelectionMode mode);
    virtual bool contains(const QRectF& rect, Qt::ItemSelectionMode mode);
    virtual bool contains(const QPainterPath& path, Qt::ItemSelectionMode mode);
    virtual QPainterPath& shape();
    virtual void focusInEvent(QFocusEvent* event);
    virtual void focusOutEvent(QFocusEvent* event);
    virtual void inputMethodEvent(QInputMethodEvent* event);
    virtual void inputMethodQueryEvent(QInputMethodQueryEvent* event);
    virtual void mousePressEvent(QMouseEvent* event);
    virtual void mouseMoveEvent(QMouseEvent* event);
    virtual void mouseReleaseEvent(QMouseEvent* event);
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

    AbstractGraphicScene* scene() const { return m_scene; }
    GraphicController* controller() const { return m_controller; }
    GraphicItem* parentItem() const { return m_parentItem; }
    void setParentItem(GraphicItem* parentItem);

    // p plus the position of every ancestor; the item's own is not added.
    QPointF mapToScene(const QPointF& point) const;

    // Wire forms shared by every kind: the identity and a point. The caller
    // (or the message it is handed to) owns the result.
    parlo::whiteboard::GraphicBaseInfo* pbBaseInfo() const;
    static parlo::whiteboard::Point* pbPoint(const QPointF& point);

    int type() const { return m_type; }
    double width() const { return m_width; }
    void setWidth(double width);
    double height() const { return m_height; }
    void setHeight(double height);
    QRectF boundary() const { return m_boundary; }
    // The rectangle outside which no point hits the item: its boundary,
    // grown by whatever hit band reaches beyond it. The board indexes and
    // queries items by it, so a click on a thin line's band finds the line.
    virtual QRectF hitBoundary() const { return m_boundary; }
    // Keeps x, y, width and height in step, then announces the boundary.
    void setBoundary(const QRectF& rect);
    Qt::CursorShape cursorShape() const { return m_cursorShape; }
    void setCursorShape(Qt::CursorShape shape);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool moveable() const { return m_moveable; }
    void setMoveable(bool moveable);
    bool selectable() const { return m_selectable; }
    void setSelectable(bool selectable);
    bool focusable() const { return m_focusable; }
    void setFocusable(bool focusable);
    bool activeFocus() const { return m_activeFocus; }
    void setActiveFocus(bool activeFocus);
    bool isEditMode() const { return m_isEditMode; }
    void setIsEditMode(bool editMode);
    bool hoverEnabled() const { return m_hoverEnabled; }
    void setHoverEnabled(bool enabled);
    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    bool cache() const { return m_cache; }
    void setCache(bool cache);

signals:
    void typeChanged();
    void widthChanged();
    void heightChanged();
    void boundaryChanged();
    void selectedChanged();
    void cursorShapeChanged();
    void moveableChanged();
    void selectableChanged();
    void focusableChanged();
    void activeFocusChanged();
    void parentItemChanged();
    void isEditModeChanged();
    void hoverEnabledChanged();
    void hoveredChanged();
    void cacheChanged();

protected:
    // The kind is fixed by the concrete item's constructor.
    void setType(int type);
    // The concrete item creates its handles as a child of itself.
    void setController(GraphicController* controller);

private:
    GraphicController* m_controller = nullptr;
    AbstractGraphicScene* m_scene = nullptr;
    // Guarded: a parent set later may go before its child.
    QPointer<GraphicItem> m_parentItem;
    Qt::CursorShape m_cursorShape = Qt::ArrowCursor;
    int m_type = 0;
    double m_width = 0;
    double m_height = 0;
    QRectF m_boundary;
    bool m_selected = false;
    bool m_moveable = true;
    bool m_selectable = true;
    bool m_focusable = true;
    bool m_activeFocus = false;
    bool m_isEditMode = false;
    bool m_hoverEnabled = false;
    bool m_hovered = false;
    bool m_cache = false;
};

using GraphicItemPtr = QSharedPointer<GraphicItem>;

} // namespace whiteboard

// Two handles name the same item when their gids agree (or both are empty),
// so the board's lists find an item by gid whichever object holds it.
WHITEBOARD_EXPORT bool operator==(whiteboard::GraphicItemPtr a, whiteboard::GraphicItemPtr b);
WHITEBOARD_EXPORT bool operator!=(whiteboard::GraphicItemPtr a, whiteboard::GraphicItemPtr b);
WHITEBOARD_EXPORT bool operator==(const whiteboard::GraphicItem& a, const whiteboard::GraphicItem& b);
WHITEBOARD_EXPORT bool operator!=(const whiteboard::GraphicItem& a, const whiteboard::GraphicItem& b);
