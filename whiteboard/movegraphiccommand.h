#pragma once

#include "graphiccommand.h"
#include "whiteboard_export.h"

#include <QPointF>

namespace whiteboard {

// A move of one item by its handles' body drag: redo brings the drag origin
// to `to`, undo back to `from` (board units, as the handles report them).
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
    void moveTo(const QPointF& point);

    QPointF m_from;
    QPointF m_to;
};

} // namespace whiteboard
