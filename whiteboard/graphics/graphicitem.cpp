/*
 * Holds the state common to all board items and the empty behaviour that concrete kinds override.
 * The property setters compare, store and then emit, so an unchanged value announces nothing and a
 * connected slot already reads the new one. Geometry normally comes in through setBoundary(),
 * which brings position and size in line before announcing itself. A concrete constructor adds the
 * type and the controller, and the free operators compare items by gid alone.
 */
#include "graphicitem.h"
#include "graphiccontroller.h"
#include "shapemessage.h"

namespace whiteboard {

GraphicItem::GraphicItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : GraphicObject(parentItem)
    , m_scene(scene)
    , m_parentItem(parentItem)
{
}

GraphicItem::GraphicItem(GraphicItem* other)
    : GraphicObject(other, true)
{
    // With no source, the defaults declared in the header stand.
    if (!other)
        return;
    // Members are assigned directly, so building a copy sends none of this class's change signals.
    // Selection, focus and hover state come along too. The controller is left out and stays null
    // until the concrete constructor calls setController().
    m_scene = other->m_scene;
    m_parentItem = other->m_parentItem;
    m_cursorShape = other->m_cursorShape;
    m_type = other->m_type;
    m_width = other->m_width;
    m_height = other->m_height;
    m_boundary = other->m_boundary;
    m_selected = other->m_selected;
    m_moveable = other->m_moveable;
    m_selectable = other->m_selectable;
    m_focusable = other->m_focusable;
    m_activeFocus = other->m_activeFocus;
    m_isEditMode = other->m_isEditMode;
    m_hoverEnabled = other->m_hoverEnabled;
    m_hovered = other->m_hovered;
    m_cache = other->m_cache;
}

GraphicItem::~GraphicItem() = default;

void GraphicItem::paint(QPainter*, const QRectF&) {}

QByteArray GraphicItem::serialize()
{
    return QByteArray();
}

void GraphicItem::deserialize(QByteArray) {}

void GraphicItem::serializeToActionData(parlo::whiteboard::GraphicAction*) {}

GraphicItem* GraphicItem::copy()
{
    // Callers must expect null from a kind that does not override this.
    return nullptr;
}

bool GraphicItem::contains(const QPointF&, Qt::ItemSelectionMode)
{
    return false;
}

bool GraphicItem::contains(const QRectF&, Qt::ItemSelectionMode)
{
    return false;
}

bool GraphicItem::contains(const QPainterPath&, Qt::ItemSelectionMode)
{
    return false;
}

// The result is a modifiable reference, and the line handles do edit their item's path through it.
// Nobody may write to the default path, since the change would show in every item that shares it.
QPainterPath& GraphicItem::shape()
{
    // One empty path for every item without a shape of its own.
    static QPainterPath empty;
    return empty;
}

void GraphicItem::focusInEvent(QFocusEvent*) {}
void GraphicItem::focusOutEvent(QFocusEvent*) {}
void GraphicItem::inputMethodEvent(QInputMethodEvent*) {}
void GraphicItem::inputMethodQueryEvent(QInputMethodQueryEvent*) {}
void GraphicItem::mousePressEvent(QMouseEvent*) {}
void GraphicItem::mouseMoveEvent(QMouseEvent*) {}
void GraphicItem::mouseReleaseEvent(QMouseEvent*) {}
void GraphicItem::hoverEnterEvent(QHoverEvent*) {}
void GraphicItem::hoverMoveEvent(QHoverEvent*) {}
void GraphicItem::hoverLeaveEvent(QHoverEvent*) {}
void GraphicItem::wheelEvent(QWheelEvent*) {}
void GraphicItem::keyPressEvent(QKeyEvent*) {}
void GraphicItem::keyReleaseEvent(QKeyEvent*) {}
void GraphicItem::dragEnterEvent(QDragEnterEvent*) {}
void GraphicItem::dragMoveEvent(QDragMoveEvent*) {}
void GraphicItem::dragLeaveEvent(QDragLeaveEvent*) {}
void GraphicItem::dropEvent(QDropEvent*) {}

// Changes only the link that mapToScene() follows; QObject ownership is not touched here.
void GraphicItem::setParentItem(GraphicItem* parentItem)
{
    if (m_parentItem == parentItem)
        return;
    m_parentItem = parentItem;
    emit parentItemChanged();
}

QPointF GraphicItem::mapToScene(const QPointF& point) const
{
    QPointF mapped = point;
    // Each position is relative to the next ancestor, so they add up: with a parent at (10, 5)
    // inside a grandparent at (100, 50), the point (1, 2) maps to (111, 57). The walk stops at an
    // item without a parent, so the chain must never form a loop.
    for (const GraphicItem* ancestor = m_parentItem; ancestor; ancestor = ancestor->m_parentItem)
        mapped += QPointF(ancestor->x(), ancestor->y());
    return mapped;
}

parlo::whiteboard::GraphicBaseInfo* GraphicItem::pbBaseInfo() const
{
    auto* info = new parlo::whiteboard::GraphicBaseInfo;
    info->set_gid(gid().toStdString());
    info->set_user_id(userId());
    info->set_timestamp(timestamp());
    info->set_type(m_type);
    return info;
}

parlo::whiteboard::Point* GraphicItem::pbPoint(const QPointF& point)
{
    return ShapeMessage::point(point);
}

// Concrete constructors call this, so update() runs while the item is still being built. Whatever
// the handles read must be set before the call.
void GraphicItem::setController(GraphicController* controller)
{
    m_controller = controller;
    // A copy comes with its geometry, and no boundary change will place
    // its handles before someone grabs them.
    if (m_controller)
        m_controller->update();
}

void GraphicItem::setType(int type)
{
    if (m_type == type)
        return;
    m_type = type;
    emit typeChanged();
}

void GraphicItem::setWidth(double width)
{
    // The test is relative, to about one part in 10^12, so from 0 any other width counts as a
    // change. The boundary is not adjusted here; only setBoundary() keeps the two together.
    if (qFuzzyCompare(m_width, width))
        return;
    m_width = width;
    emit widthChanged();
}

void GraphicItem::setHeight(double height)
{
    if (qFuzzyCompare(m_height, height))
        return;
    m_height = height;
    emit heightChanged();
}

void GraphicItem::setBoundary(const QRectF& rect)
{
    if (m_boundary == rect)
        return;
    // Stored before the signals below, so their slots already get the new rectangle from
    // boundary(). Width and height follow later: a slot run by setX() or setY() can still read the
    // old size.
    m_boundary = rect;
    setX(rect.x());
    setY(rect.y());
    // Not through setWidth/setHeight: the boundary is announced once, last.
    if (!qFuzzyCompare(m_width, rect.width())) {
        m_width = rect.width();
        emit widthChanged();
    }
    if (!qFuzzyCompare(m_height, rect.height())) {
        m_height = rect.height();
        emit heightChanged();
    }
    // Going from 10 x 10 to 10 x 20 sends heightChanged and then this, without widthChanged.
    emit boundaryChanged();
}

void GraphicItem::setCursorShape(Qt::CursorShape shape)
{
    if (m_cursorShape == shape)
        return;
    m_cursorShape = shape;
    emit cursorShapeChanged();
}

// Does not consult selectable(); a caller that honours that flag has to ask first.
void GraphicItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    emit selectedChanged();
}

void GraphicItem::setMoveable(bool moveable)
{
    if (m_moveable == moveable)
        return;
    m_moveable = moveable;
    emit moveableChanged();
}

void GraphicItem::setSelectable(bool selectable)
{
    if (m_selectable == selectable)
        return;
    m_selectable = selectable;
    emit selectableChanged();
}

void GraphicItem::setFocusable(bool focusable)
{
    if (m_focusable == focusable)
        return;
    m_focusable = focusable;
    emit focusableChanged();
}

// Records the flag only: focusable() is not checked, and no other item loses its focus here.
void GraphicItem::setActiveFocus(bool activeFocus)
{
    if (m_activeFocus == activeFocus)
        return;
    m_activeFocus = activeFocus;
    emit activeFocusChanged();
}

void GraphicItem::setIsEditMode(bool editMode)
{
    if (m_isEditMode == editMode)
        return;
    m_isEditMode = editMode;
    emit isEditModeChanged();
}

// Turning hover off does not reset hovered().
void GraphicItem::setHoverEnabled(bool enabled)
{
    if (m_hoverEnabled == enabled)
        return;
    m_hoverEnabled = enabled;
    emit hoverEnabledChanged();
}

void GraphicItem::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged();
}

void GraphicItem::setCache(bool cache)
{
    if (m_cache == cache)
        return;
    m_cache = cache;
    emit cacheChanged();
}

} // namespace whiteboard

bool operator==(whiteboard::GraphicItemPtr a, whiteboard::GraphicItemPtr b)
{
    // Null equals only null, and this test also keeps the gid comparison below from dereferencing
    // a null pointer.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a->gid() == b->gid();
}

bool operator!=(whiteboard::GraphicItemPtr a, whiteboard::GraphicItemPtr b)
{
    return !(a == b);
}

// Compares identity, not content: an item and its copy differ however alike they look, because the
// copy has a new gid.
bool operator==(const whiteboard::GraphicItem& a, const whiteboard::GraphicItem& b)
{
    return a.gid() == b.gid();
}

bool operator!=(const whiteboard::GraphicItem& a, const whiteboard::GraphicItem& b)
{
    return !(a == b);
}
