/*
 * Moves one item between two remembered corners of its geometry. Undo and redo both go through
 * place(), whose first run records the corners under the scene lock; later runs translate by
 * whatever distance remains.
 */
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
    place(false);
}

void MoveGraphicCommand::redo()
{
    place(true);
}

QPointF MoveGraphicCommand::corner(GraphicItem& item)
{
    return item.shape().boundingRect().topLeft();
}

void MoveGraphicCommand::place(bool forward)
{
    const GraphicItemPtr moved = target();
    if (!moved || !moved->controller() || !scene())
        return;
    markBefore(moved);
    {
        QMutexLocker locker(scene()->sceneLock());
        if (!m_settled) {
            // A drag has already moved the item, a nudge has not: the
            // handles take it to `to` either way.
            if (forward)
                moved->controller()->move(m_to);
            m_toCorner = corner(*moved);
            // Derived, not measured, as a drag has already moved the item: from (10, 10), to (30,
            // 10) and a corner now at (25, 5) give (5, 5).
            m_fromCorner = m_toCorner - (m_to - m_from);
            m_settled = true;
        }
        const QPointF wanted = forward ? m_toCorner : m_fromCorner;
        // Right after the first redo settles the corners this is null, so the item is not moved
        // twice.
        const QPointF delta = wanted - corner(*moved);
        if (!delta.isNull())
            moved->controller()->translate(delta);
        replace(moved);
    }
    repaint({moved});
    send(parlo::whiteboard::GRAPHIC_ACTION_UPDATE, moved);
}

} // namespace whiteboard
