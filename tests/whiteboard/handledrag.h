#pragma once

#include "abstractgraphicshapeitem.h"
#include "graphiccontroller.h"
#include "shapemessage.h"

#include <QMouseEvent>
#include <QPainterPath>

// Drives an item's handles the way the board forwards the selector's
// pointer events. On a FakeScene at zoom 1 without pan, view and board
// points coincide.
namespace handledrag {

inline bool send(whiteboard::GraphicController& handles, QEvent::Type type, const QPointF& position)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, position, button, buttons, Qt::NoModifier);
    if (type == QEvent::MouseButtonPress)
        handles.mousePressEvent(&event);
    else if (type == QEvent::MouseMove)
        handles.mouseMoveEvent(&event);
    else
        handles.mouseReleaseEvent(&event);
    return event.isAccepted();
}

// Presses at from, moves to each point in turn, releases at the last: on
// a handle a handle drag, on the item's body a move.
inline void dragFrom(whiteboard::GraphicController& handles, const QPointF& from, const QList<QPointF>& to)
{
    send(handles, QEvent::MouseButtonPress, from);
    for (const QPointF& point : to)
        send(handles, QEvent::MouseMove, point);
    send(handles, QEvent::MouseButtonRelease, to.last());
}

// The same from the handle of key.
inline void drag(whiteboard::GraphicController& handles, int key, const QList<QPointF>& to)
{
    dragFrom(handles, handles.controlPoint(key).position, to);
}

// Geometry, hit band and boundary of an item all at outline.
inline void place(whiteboard::AbstractGraphicShapeItem& item, const QPainterPath& outline)
{
    item.setPath(outline);
    item.setHitPath(whiteboard::ShapeMessage::hitBand(outline));
    item.setBoundary(outline.boundingRect());
}

inline QPainterPath boxPath(const QRectF& box, bool round = false)
{
    QPainterPath path;
    if (round)
        path.addEllipse(box);
    else
        path.addRect(box);
    return path;
}

inline QPainterPath polyline(const QList<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

} // namespace handledrag
