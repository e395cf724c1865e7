#include "graphiccommand.h"

#include "graphicscene.h"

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

void GraphicCommand::repaint(const QRectF& rect) const
{
    if (m_scene)
        m_scene->updateLayer(AbstractGraphicScene::LayerItems, QRegion(rect.toRect()));
}

void GraphicCommand::send(parlo::whiteboard::GraphicActionType type) const
{
    if (m_scene && m_item)
        m_scene->send(m_scene->pbGraphicActionTransferData(type, m_item));
}

void GraphicCommand::replace() const
{
    if (m_scene && m_item)
        m_scene->updateItem(AbstractGraphicScene::LayerItems, m_item);
}

void GraphicCommand::putOnBoard() const
{
    if (!m_scene || !m_item)
        return;
    m_scene->addItem(AbstractGraphicScene::LayerItems, m_item);
    repaint(m_item->boundary());
    send(parlo::whiteboard::GRAPHIC_ACTION_ADD);
}

void GraphicCommand::takeOffBoard() const
{
    if (!m_scene || !m_item)
        return;
    m_scene->forgetItem(m_item);
    m_scene->removeItem(AbstractGraphicScene::LayerItems, m_item);
    repaint(m_item->boundary());
    send(parlo::whiteboard::GRAPHIC_ACTION_REMOVE);
}

} // namespace whiteboard
