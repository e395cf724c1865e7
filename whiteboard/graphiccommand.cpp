/*
 * Applies undoable edits to the committed layer and tells the other participants about them. A
 * command's own item and the board's item with the same gid can be different objects, so adding
 * goes through restore and removing through target, which both look the gid up in the scene. In
 * both directions the message is sent last, once the board has changed.
 */
#include "graphiccommand.h"

#include "graphicscene.h"

#include <QMutexLocker>
#include <QRegion>

namespace whiteboard {

GraphicCommand::GraphicCommand(GraphicItemPtr item, GraphicScene* scene)
    : m_item(std::move(item))
    , m_scene(scene)
{
}

GraphicCommand::~GraphicCommand() = default;

void GraphicCommand::undo() {}

void GraphicCommand::redo() {}

int GraphicCommand::id() const
{
    return -1;
}

GraphicItemPtr GraphicCommand::target() const
{
    if (!m_scene || !m_item)
        return m_item;
    const GraphicItemPtr onBoard = m_scene->itemByGid(m_item->gid());
    return onBoard ? onBoard : m_item;
}

GraphicItemPtr GraphicCommand::restore(GraphicScene* scene, const GraphicItemPtr& saved)
{
    if (!scene || !saved)
        return GraphicItemPtr();
    // Held from the lookup to the last change, so that no other holder of this lock can add or
    // remove the gid in between.
    QMutexLocker locker(scene->sceneLock());
    const GraphicItemPtr existing = scene->itemByGid(saved->gid());
    if (!existing || existing.data() == saved.data()) {
        scene->addItem(AbstractGraphicScene::LayerItems, saved);
        return GraphicItemPtr();
    }
    if (existing->type() != saved->type()) {
        // Not the same drawing whatever its gid says: the saved one wins.
        scene->forgetItem(existing);
        scene->removeItem(AbstractGraphicScene::LayerItems, existing);
        scene->addItem(AbstractGraphicScene::LayerItems, saved);
        return GraphicItemPtr();
    }
    // The old place has to be marked before deserialize changes the geometry; the index update and
    // the repaint then work from the new one.
    scene->markItem(*existing);
    existing->deserialize(saved->serialize());
    scene->updateItem(AbstractGraphicScene::LayerItems, existing);
    scene->repaintItem(existing);
    return existing;
}

void GraphicCommand::markBefore(const GraphicItemPtr& item) const
{
    if (m_scene && item)
        m_scene->markItem(*item);
}

void GraphicCommand::repaint(const QList<GraphicItemPtr>& items) const
{
    if (m_scene)
        m_scene->repaintItems(items);
}

void GraphicCommand::send(parlo::whiteboard::GraphicActionType type, const GraphicItemPtr& item) const
{
    if (m_scene && item)
        m_scene->send(m_scene->pbGraphicActionTransferData(type, item));
}

void GraphicCommand::replace(const GraphicItemPtr& item) const
{
    if (m_scene && item)
        m_scene->updateItem(AbstractGraphicScene::LayerItems, item);
}

void GraphicCommand::putOnBoard() const
{
    if (!m_scene || !m_item)
        return;
    // restore has already repainted an item it updated; one it newly put on the board still needs
    // the repaint below.
    if (const GraphicItemPtr updated = restore(m_scene, m_item)) {
        send(parlo::whiteboard::GRAPHIC_ACTION_UPDATE, updated);
        return;
    }
    repaint({m_item});
    send(parlo::whiteboard::GRAPHIC_ACTION_ADD, m_item);
}

void GraphicCommand::takeOffBoard() const
{
    if (!m_scene || !m_item)
        return;
    // Looked up while the item is still on the board: after the removal, target would fall back to
    // m_item even if the board had held another object.
    const GraphicItemPtr removed = target();
    m_scene->forgetItem(m_item);
    m_scene->forgetItem(removed);
    m_scene->removeItem(AbstractGraphicScene::LayerItems, removed);
    repaint({removed});
    send(parlo::whiteboard::GRAPHIC_ACTION_REMOVE, removed);
}

} // namespace whiteboard
