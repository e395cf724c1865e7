/*
 * Swaps one shape item's whole path for a stored one. Undo and redo differ only in the path they
 * hand to reshape(), which changes the item under the scene lock, then repaints and sends the
 * update after releasing it.
 */
#include "resizegraphiccommand.h"

#include "abstractgraphicshapeitem.h"
#include "graphiccontroller.h"
#include "graphicscene.h"
#include "shapemessage.h"

#include <QMutexLocker>

namespace whiteboard {

ResizeGraphicCommand::ResizeGraphicCommand(QPainterPath from, QPainterPath to, GraphicItemPtr item,
                                           GraphicScene* scene)
    : GraphicCommand(std::move(item), scene)
    , m_from(std::move(from))
    , m_to(std::move(to))
{
}

ResizeGraphicCommand::~ResizeGraphicCommand() = default;

void ResizeGraphicCommand::undo()
{
    reshape(m_from);
}

void ResizeGraphicCommand::redo()
{
    reshape(m_to);
}

void ResizeGraphicCommand::reshape(const QPainterPath& path)
{
    const GraphicItemPtr changed = target();
    // The cast gives null for a null target as well as for an item that is no shape.
    auto* shape = qobject_cast<AbstractGraphicShapeItem*>(changed.data());
    if (!shape || !scene())
        return;
    markBefore(changed);
    {
        QMutexLocker locker(scene()->sceneLock());
        shape->setPath(path);
        // The hit band goes with the geometry, or the item would be hit
        // where it no longer is.
        shape->setHitPath(ShapeMessage::hitBand(path));
        shape->setBoundary(path.boundingRect());
        // An item without a controller is still reshaped.
        if (shape->controller())
            shape->controller()->update();
        replace(changed);
    }
    repaint({changed});
    send(parlo::whiteboard::GRAPHIC_ACTION_UPDATE, changed);
}

} // namespace whiteboard
