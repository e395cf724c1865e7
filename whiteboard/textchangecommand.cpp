/*
 * Undo and redo share one path, which writes the stored text into the item, repaints it and sends
 * it out as an update.
 */
#include "textchangecommand.h"

#include "graphiccontroller.h"
#include "graphicscene.h"

#include <QMutexLocker>

namespace whiteboard {

TextChangeCommand::TextChangeCommand(QString from, QString to, GraphicItemPtr item, GraphicScene* scene)
    : GraphicCommand(std::move(item), scene)
    , m_from(std::move(from))
    , m_to(std::move(to))
{
}

TextChangeCommand::~TextChangeCommand() = default;

void TextChangeCommand::undo()
{
    setText(m_from);
}

void TextChangeCommand::redo()
{
    setText(m_to);
}

void TextChangeCommand::setText(const QString& text)
{
    const GraphicItemPtr changed = target();
    if (!changed || !scene())
        return;
    // Has to run while the item still holds its old text.
    markBefore(changed);
    {
        // Covers the write and replace(), and ends before the repaint and the send.
        QMutexLocker locker(scene()->sceneLock());
        changed->setProperty("text", text);
        if (changed->controller())
            changed->controller()->update();
        replace(changed);
    }
    repaint({changed});
    send(parlo::whiteboard::GRAPHIC_ACTION_UPDATE, changed);
}

} // namespace whiteboard
