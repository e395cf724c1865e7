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

    // The item this command acts on: the board's item with the command's
    // gid, which is another object than the command's own once a peer has
    // removed the item and it came back through a message; the command's
    // own item when none with that gid is on the board.
    GraphicItemPtr target() const;

    // Puts saved back on the board, unless the board already holds an item
    // of saved's gid (brought back by another participant meanwhile): that
    // one then takes saved's state, so a gid never shows twice. Returns the
    // item updated that way, or null when saved itself went on the board.
    static GraphicItemPtr restore(GraphicScene* scene, const GraphicItemPtr& saved);

protected:
    // Marks where an item shows before a change of it; repaint() follows.
    void markBefore(const GraphicItemPtr& item) const;
    // Repaints where items show on the committed layer.
    void repaint(const QList<GraphicItemPtr>& items) const;
    // Sends one graphic action of type for item.
    void send(parlo::whiteboard::GraphicActionType type, const GraphicItemPtr& item) const;
    // Re-places item in the committed layer's index after its geometry
    // changed, so hit tests and painting find it where it now is.
    void replace(const GraphicItemPtr& item) const;
    // Puts the item on the board and announces it as added (or, when the
    // board already holds its gid, as updated).
    void putOnBoard() const;
    // Takes the item with the command's gid off the board, out of focus,
    // selection and every list that points at it, and announces it as
    // removed.
    void takeOffBoard() const;

private:
    GraphicItemPtr m_item;
    GraphicScene* m_scene = nullptr;
};

} // namespace whiteboard
