#pragma once

#include "graphicitem.h"

#include <QHoverEvent>
#include <QMouseEvent>

// Pointer events handed to an item the way the board hands them over; each
// returns whether the item accepted the event.
namespace itempointer {

inline bool press(whiteboard::GraphicItem& item, const QPointF& position, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseButtonPress, position, position, button, button, modifiers);
    item.mousePressEvent(&event);
    return event.isAccepted();
}

inline bool move(whiteboard::GraphicItem& item, const QPointF& position,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseMove, position, position, Qt::NoButton, Qt::LeftButton, modifiers);
    item.mouseMoveEvent(&event);
    return event.isAccepted();
}

inline bool release(whiteboard::GraphicItem& item, const QPointF& position, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(QEvent::MouseButtonRelease, position, position, button, Qt::NoButton, Qt::NoModifier);
    item.mouseReleaseEvent(&event);
    return event.isAccepted();
}

inline bool hover(whiteboard::GraphicItem& item, const QPointF& position)
{
    QHoverEvent event(QEvent::HoverMove, position, position, position);
    event.setAccepted(false);
    item.hoverMoveEvent(&event);
    return event.isAccepted();
}

// A drag as the board drives a new item: edit mode, the first move handed
// over as the press, further moves, the release.
inline void drag(whiteboard::GraphicItem& item, const QPointF& from, const QPointF& to,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    item.setIsEditMode(true);
    press(item, from);
    move(item, to, modifiers);
    release(item, to);
}

} // namespace itempointer
