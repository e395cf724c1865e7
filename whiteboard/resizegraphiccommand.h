#pragma once

#include "graphiccommand.h"
#include "whiteboard_export.h"

#include <QPainterPath>

namespace whiteboard {

// A change of one shape item's geometry (a handle drag, a text growing):
// redo gives it the path `to`, undo the path `from`.
class WHITEBOARD_EXPORT ResizeGraphicCommand final : public GraphicCommand
{
public:
    ResizeGraphicCommand(QPainterPath from, QPainterPath to, GraphicItemPtr item, GraphicScene* scene);
    ~ResizeGraphicCommand() override;

    void undo() override;
    void redo() override;

    QPainterPath from() const { return m_from; }
    QPainterPath to() const { return m_to; }

private:
    void reshape(const QPainterPath& path);

    QPainterPath m_from;
    QPainterPath m_to;
};

} // namespace whiteboard
