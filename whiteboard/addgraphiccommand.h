#pragma once

#include "graphiccommand.h"
#include "whiteboard_export.h"

namespace whiteboard {

// A new item: redo puts it on the board, undo takes it off again.
class WHITEBOARD_EXPORT AddGraphicCommand final : public GraphicCommand
{
public:
    AddGraphicCommand(GraphicItemPtr item, GraphicScene* scene);
    ~AddGraphicCommand() override;

    void undo() override;
    void redo() override;
};

} // namespace whiteboard
