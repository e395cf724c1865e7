// The scene's selection and focus item, the eraser's faded items, and
// letting go of an item that leaves the board.
#include "graphicscene.h"

#include "paintbounds.h"

#include <QDebug>
#include <QMutexLocker>

namespace whiteboard {

QList<GraphicItemPtr> GraphicScene::selectedItems() const
{
    QMutexLocker locker(&m_lock);
    return m_selectedItems;
}

void GraphicScene::setSelectedItems(const QList<GraphicItemPtr>& items)
{
    QMutexLocker locker(&m_lock);
    // Selected items paint darker: both the old and the new ones change.
    for (const GraphicItemPtr& item : std::as_const(m_selectedItems))
        markItem(*item);
    m_selectedItems = items;
    for (const GraphicItemPtr& item : items)
        markItem(*item);
}

void GraphicScene::clearSelection()
{
    QMutexLocker locker(&m_lock);
    for (const GraphicItemPtr& item : std::as_const(m_selectedItems)) {
        item->setSelected(false);
        markItem(*item);
    }
    m_selectedItems.clear();
}

void GraphicScene::markItem(const GraphicItem& item, SceneLayer layer)
{
    makeDirty(PaintBounds::of(item), layer);
    // What the item paints may have no extent (a line with no pen) while
    // its handles still change.
    markHandles(item);
}

void GraphicScene::markHandles(const GraphicItem& item)
{
    makeDirty(PaintBounds::shown(item, scale()), LayerEditing);
}

void GraphicScene::repaintItem(const GraphicItemPtr& item, SceneLayer layer)
{
    if (!item)
        return;
    markItem(*item, layer);
    requestFrame();
}

void GraphicScene::repaintItems(const QList<GraphicItemPtr>& items, SceneLayer layer)
{
    for (const GraphicItemPtr& item : items) {
        if (item)
            markItem(*item, layer);
    }
    requestFrame();
}

void GraphicScene::forgetItem(const GraphicItemPtr& item)
{
    if (!item)
        return;
    QMutexLocker locker(&m_lock);
    const auto same = [&item](const GraphicItemPtr& other) { return other.data() == item.data(); };
    if (m_focusItem.data() == item.data() || item->activeFocus()) {
        if (m_focusItem.data() == item.data())
            setFocusItem(GraphicItemPtr());
        item->setActiveFocus(false);
    }
    m_selectedItems.removeIf(same);
    item->setSelected(false);
    unfade(item);
    m_eraserItems.removeIf(same);
    if (m_editItem.data() == item.data()) {
        removeItem(LayerEditing, m_editItem);
        m_editItem.reset();
    }
}

void GraphicScene::removeSelectedItem(const GraphicItemPtr& item)
{
    QMutexLocker locker(&m_lock);
    if (m_selectedItems.removeAll(item) > 0)
        markItem(*item);
}

GraphicItem* GraphicScene::focusItem() const
{
    QMutexLocker locker(&m_lock);
    return m_focusItem.data();
}

GraphicItemPtr GraphicScene::focusItemPtr() const
{
    QMutexLocker locker(&m_lock);
    return m_focusItem;
}

void GraphicScene::setFocusItem(const GraphicItemPtr& item)
{
    QMutexLocker locker(&m_lock);
    if (item == m_focusItem)
        return;
    // The handles leave one item for the other; the items look the same
    // with the focus or without it.
    if (m_focusItem) {
        m_focusItem->setActiveFocus(false);
        markHandles(*m_focusItem);
    }
    m_focusItem = item;
    if (m_focusItem) {
        m_focusItem->setActiveFocus(true);
        markHandles(*m_focusItem);
        qDebug() << "focus item:" << m_focusItem->gid();
    }
    requestFrame();
    emit focusItemChanged();
}

void GraphicScene::fadeForEraser(const GraphicItemPtr& item)
{
    QMutexLocker locker(&m_lock);
    if (!m_eraserOpacity.contains(item.data()))
        m_eraserOpacity.insert(item.data(), item->opacity());
    item->setOpacity(item->opacity() / 2);
    markItem(*item);
    m_eraserItems.append(item);
}

void GraphicScene::unfade(const GraphicItemPtr& item)
{
    // The opacity the item had, not twice what it has: a peer's update
    // during the drag, or a drag that never got its release, must not leave
    // the item faded, or doubled, on every board once it comes back.
    const auto faded = m_eraserOpacity.constFind(item.data());
    if (faded == m_eraserOpacity.cend())
        return;
    item->setOpacity(*faded);
    m_eraserOpacity.erase(faded);
    markItem(*item);
}

QList<GraphicItemPtr> GraphicScene::releaseEraserItems()
{
    QMutexLocker locker(&m_lock);
    const QList<GraphicItemPtr> items = m_eraserItems;
    for (const GraphicItemPtr& item : items)
        unfade(item);
    m_eraserItems.clear();
    return items;
}

} // namespace whiteboard
