// The scene's undo stack and the two clears built on it.
#include "graphicscene.h"

#include "batchremovegraphiccommand.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QQuickItem>

#include <algorithm>

namespace whiteboard {

void GraphicScene::addUndoCommand(GraphicCommand* command)
{
    if (!command)
        return;
    m_undoStack.push(command);
    reportUndoStatus();
}

void GraphicScene::undo()
{
    m_undoStack.undo();
    reportUndoStatus();
}

void GraphicScene::redo()
{
    m_undoStack.redo();
    reportUndoStatus();
}

void GraphicScene::reportUndoStatus()
{
    if (!m_view || m_view->metaObject()->indexOfMethod("updateUndoRedoStatus(bool,bool)") < 0)
        return;
    QMetaObject::invokeMethod(m_view, "updateUndoRedoStatus", Qt::DirectConnection,
                              Q_ARG(bool, m_undoStack.canUndo()), Q_ARG(bool, m_undoStack.canRedo()));
}

QList<GraphicItemPtr> GraphicScene::committedItems() const
{
    QMutexLocker locker(&m_lock);
    QList<GraphicItemPtr> items;
    items.reserve(m_committed.size());
    for (const CommittedEntry& entry : m_committed)
        items.append(entry.item);
    sortGraphicItems(items, Qt::DescendingOrder);
    return items;
}

void GraphicScene::clearAll(bool sync)
{
    // The whole layer: items dragged off the board or without size go too.
    addUndoCommand(new BatchRemoveGraphicCommand(committedItems(), this, false));
    if (sync)
        sendClearSceneData(parlo::whiteboard::UserOperation_Type_CLEAR_ALL);
}

void GraphicScene::clearAll()
{
    clearAll(true);
}

void GraphicScene::clearByUid(qlonglong userId, bool sync)
{
    QList<GraphicItemPtr> items = committedItems();
    items.removeIf([userId](const GraphicItemPtr& item) { return item->userId() != userId; });
    addUndoCommand(new BatchRemoveGraphicCommand(items, this, false));
    // Receivers clear the account the message names: the cleared one, which
    // is the sender's own whenever users clear their own items.
    if (sync)
        send(m_protocol.pbClearSceneData(boardId(), parlo::whiteboard::UserOperation_Type_CLEAR_USER, userId));
}

void GraphicScene::clearByUid(qlonglong userId)
{
    clearByUid(userId, true);
}

} // namespace whiteboard
