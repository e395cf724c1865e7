#pragma once

#include "graphicitem.h"
#include "whiteboard_export.h"

#include "whiteboard.pb.h"

#include <QRectF>
#include <QUndoCommand>

namespace whiteboard {

class GraphicScene;

// One local edit of the board on the scene's undo stack. Doing, undoing and
// redoing it change the committed layer, ask for a repaint and tell the
// other participants, so an undo here is an undo for everybody. The command
// keeps its item alive, also while the item is off the board.
class WHITEBOARD_EXPORT GraphicCommand : public QUndoCommand
{
public:
    GraphicCommand(GraphicItemPtr item, GraphicScene* scene);
    ~GraphicCommand() override;

    void undo() override;
    void redo() override;
    // Commands never merge.
    int id() const override;

    GraphicItemPtr item() const { return m_item; }
    GraphicScene* scene() const { return m_scene; }

protected:
    // Repaints rect of the committed layer, in whole units.
    void repaint(const QRectF& rect) const;
    // Sends one graphic action of type for the item.
    void send(parlo::whiteboard::GraphicActionType type) const;
    // Re-places the item in the committed layer's index after its geometry
    // changed, so hit tests and painting find it where it now is.
    void replace() const;
    // Puts the item on the board and announces it as added.
    void putOnBoard() const;
    // Takes the item off the board, out of focus, selection and every
    // list that points at it, and announces it as removed.
    void takeOffBoard() const;

private:
    GraphicItemPtr m_item;
    GraphicScene* m_scene = nullptr;
};

} // namespace whiteboard
