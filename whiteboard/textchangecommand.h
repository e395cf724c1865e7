#pragma once

#include "graphiccommand.h"
#include "whiteboard_export.h"

#include <QString>

namespace whiteboard {

// A change of a text item's text: redo writes `to`, undo `from`.
class WHITEBOARD_EXPORT TextChangeCommand final : public GraphicCommand
{
public:
    TextChangeCommand(QString from, QString to, GraphicItemPtr item, GraphicScene* scene);
    ~TextChangeCommand() override;

    void undo() override;
    void redo() override;

    QString from() const { return m_from; }
    QString to() const { return m_to; }

private:
    void setText(const QString& text);

    QString m_from;
    QString m_to;
};

} // namespace whiteboard
