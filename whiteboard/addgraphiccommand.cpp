/*
 * Item and scene go straight to the base class, whose putOnBoard() and takeOffBoard() carry out
 * the two steps.
 */
#include "addgraphiccommand.h"

#include "graphicscene.h"

namespace whiteboard {

AddGraphicCommand::AddGraphicCommand(GraphicItemPtr item, GraphicScene* scene)
    : GraphicCommand(std::move(item), scene)
{
}

AddGraphicCommand::~AddGraphicCommand() = default;

void AddGraphicCommand::redo()
{
    putOnBoard();
}

void AddGraphicCommand::undo()
{
    takeOffBoard();
}

} // namespace whiteboard
