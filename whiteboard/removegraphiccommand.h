#pragma once

#include "graphiccommand.h"
#include "whiteboard_export.h"

namespace whiteboard {

// One erased item: redo takes it off the board, undo puts it back,
// neither selected nor focused.
class WHITEBOARD_EXPORT RemoveGraphicCommand final : public GraphicCommand
{
public:
    RemoveGraphicCommand(GraphicItemPtr item, GraphicScene* scene);
    ~RemoveGraphicCommand() override;

    void undo() override;
    void redo() override;
};

} // namespace whiteboard
