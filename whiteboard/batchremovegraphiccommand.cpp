/*
 * Takes a list of items off the board and puts them back as one undo step. Both directions change
 * the scene under its lock, collect the affected items, then repaint and, with sync, send after
 * the lock is released. Without a scene, neither does anything.
 */
#include "batchremovegraphiccommand.h"

#include "graphicscene.h"

#include <QMutexLocker>
#include <QRegion>

namespace whiteboard {

BatchRemoveGraphicCommand::BatchRemoveGraphicCommand(QList<GraphicItemPtr> items, GraphicScene* scene, bool sync)
    : GraphicCommand(GraphicItemPtr(), scene)
    , m_items(std::move(items))
    , m_sync(sync)
{
    // redo() calls gid() on each entry unchecked, so nulls must go here.
    m_items.removeIf([](const GraphicItemPtr& each) { return each.isNull(); });
}

BatchRemoveGraphicCommand::~BatchRemoveGraphicCommand() = default;

void BatchRemoveGraphicCommand::redo()
{
    if (!scene())
        return;
    // Each item as the board holds it now, which after a peer's undo may be
    // another object of the same gid.
    QList<GraphicItemPtr> removed;
    removed.reserve(m_items.size());
    {
        QMutexLocker locker(scene()->sceneLock());
        scene()->clearSelection();
        for (const GraphicItemPtr& item : std::as_const(m_items)) {
            const GraphicItemPtr onBoard = scene()->itemByGid(item->gid());
            removed.append(onBoard ? onBoard : item);
            // The stored item and the board's object may differ, so both are forgotten; with no
            // match on the board, both calls get the stored item.
            scene()->forgetItem(item);
            scene()->forgetItem(removed.last());
        }
        scene()->removeItems(AbstractGraphicScene::LayerItems, removed);
    }
    repaint(removed);
    if (m_sync)
        scene()->send(scene()->pbBatchOperationGraphicData(parlo::whiteboard::GRAPHIC_ACTION_REMOVE, removed));
}

void BatchRemoveGraphicCommand::undo()
{
    if (!scene())
        return;
    QList<GraphicItemPtr> added;
    QList<GraphicItemPtr> updated;
    {
        QMutexLocker locker(scene()->sceneLock());
        for (const GraphicItemPtr& item : std::as_const(m_items)) {
            // A non-null result is an item to report as updated rather than added.
            if (const GraphicItemPtr existing = restore(scene(), item))
                updated.append(existing);
            else
                added.append(item);
        }
    }
    repaint(added + updated);
    if (!m_sync)
        return;
    // Of three items with one existing, two go out as ADD and one as UPDATE; an empty batch still
    // sends an empty ADD.
    if (!added.isEmpty() || updated.isEmpty())
        scene()->send(scene()->pbBatchOperationGraphicData(parlo::whiteboard::GRAPHIC_ACTION_ADD, added));
    if (!updated.isEmpty())
        scene()->send(scene()->pbBatchOperationGraphicData(parlo::whiteboard::GRAPHIC_ACTION_UPDATE, updated));
}

} // namespace whiteboard
