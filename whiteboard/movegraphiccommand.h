#pragma once

#include "graphiccommand.h"
#include "whiteboard_export.h"

#include <QPointF>

namespace whiteboard {

// A move of one item by its handles' body drag or an arrow key: redo brings
// the drag origin to `to`, undo back to `from` (board units, as the handles
// report them). Only the first redo goes through the handles, which still
// know the drag; from then on the command places the item's own geometry
// where the move left it or found it, whatever the handles did since.
class WHITEBOARD_EXPORT MoveGraphicCommand final : public GraphicCommand
{
public:
    MoveGraphicCommand(QPointF from, QPointF to, GraphicItemPtr item, GraphicScene* scene);
    ~MoveGraphicCommand() override;

    void undo() override;
    void redo() override;

    QPointF from() const { return m_from; }
    QPointF to() const { return m_to; }

private:
    // Where the item's geometry starts: the top-left of its bounds.
    static QPointF corner(GraphicItem& item);
    void place(bool forward);

    QPointF m_from;
    QPointF m_to;
    // The geometry's corner before and after the move, known from the
    // first redo on.
    QPointF m_fromCorner;
    QPointF m_toCorner;
    bool m_settled = false;
};

} // namespace whiteboard
