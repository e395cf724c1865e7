#pragma once

#include "graphiccommand.h"
#include "whiteboard_export.h"

#include <QList>

namespace whiteboard {

// Several items erased at once (an eraser stroke, Delete on the selection,
// a clear): redo takes them all off the board, undo puts them all back.
// Only with sync does each step tell the other participants; a clear
// reaches them as one user operation instead.
class WHITEBOARD_EXPORT BatchRemoveGraphicCommand final : public GraphicCommand
{
public:
    BatchRemoveGraphicCommand(QList<GraphicItemPtr> items, GraphicScene* scene, bool sync);
    ~BatchRemoveGraphicCommand() override;

    void undo() override;
    void redo() override;

    QList<GraphicItemPtr> items() const { return m_items; }
    bool sync() const { return m_sync; }

private:
    QList<GraphicItemPtr> m_items;
    bool m_sync = false;
};

} // namespace whiteboard
