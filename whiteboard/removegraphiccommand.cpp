/*
 * Erases one item through two inherited steps, takeOffBoard() for redo and putOnBoard() for undo,
 * keeping no state of its own.
 */
#include "removegraphiccommand.h"

#include "graphicscene.h"

namespace whiteboard {

RemoveGraphicCommand::RemoveGraphicCommand(GraphicItemPtr item, GraphicScene* scene)
    : GraphicCommand(std::move(item), scene)
{
}

RemoveGraphicCommand::~RemoveGraphicCommand() = default;

void RemoveGraphicCommand::redo()
{
    takeOffBoard();
}

void RemoveGraphicCommand::undo()
{
    putOnBoard();
}

} // namespace whiteboard
