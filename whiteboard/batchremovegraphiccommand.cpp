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
    m_items.removeIf([](const GraphicItemPtr& each) { return each.isNull(); });
}

BatchRemoveGraphicCommand::~BatchRemoveGraphicCommand() = default;

void BatchRemoveGraphicCommand::redo()
{
    if (!scene())
        return;
    {
        QMutexLocker locker(scene()->sceneLock());
        scene()->clearSelection();
        for (const GraphicItemPtr& removed : std::as_const(m_items))
            scene()->forgetItem(removed);
        scene()->removeItems(AbstractGraphicScene::LayerItems, m_items);
    }
    repaint(area());
    if (m_sync)
        scene()->send(scene()->pbBatchOperationGraphicData(parlo::whiteboard::GRAPHIC_ACTION_REMOVE, m_items));
}

void BatchRemoveGraphicCommand::undo()
{
    if (!scene())
        return;
    scene()->addItems(AbstractGraphicScene::LayerItems, m_items);
    repaint(area());
    if (m_sync)
        scene()->send(scene()->pbBatchOperationGraphicData(parlo::whiteboard::GRAPHIC_ACTION_ADD, m_items));
}

QRectF BatchRemoveGraphicCommand::area() const
{
    QRect united;
    for (const GraphicItemPtr& each : m_items)
        united = united.united(each->boundary().toRect());
    return united;
}

} // namespace whiteboard
