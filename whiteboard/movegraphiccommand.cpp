#include "movegraphiccommand.h"

#include "graphiccontroller.h"
#include "graphicscene.h"

#include <QMutexLocker>

namespace whiteboard {

MoveGraphicCommand::MoveGraphicCommand(QPointF from, QPointF to, GraphicItemPtr item, GraphicScene* scene)
    : GraphicCommand(std::move(item), scene)
    , m_from(from)
    , m_to(to)
{
}

MoveGraphicCommand::~MoveGraphicCommand() = default;

void MoveGraphicCommand::undo()
{
    moveTo(m_from);
}

void MoveGraphicCommand::redo()
{
    moveTo(m_to);
}

void MoveGraphicCommand::moveTo(const QPointF& point)
{
    const GraphicItemPtr moved = item();
    if (!moved || !moved->controller() || !scene())
        return;
    const QRectF before = moved->boundary();
    {
        QMutexLocker locker(scene()->sceneLock());
        moved->controller()->move(point);
        replace();
    }
    repaint(before.united(moved->boundary()));
    send(parlo::whiteboard::GRAPHIC_ACTION_UPDATE);
}

} // namespace whiteboard
