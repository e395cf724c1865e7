// The keyboard half of the board's input (Space for panning, arrow-key
// nudges, Delete, copy, paste, ending a polyline) and the text entry of the
// Text tool, which runs through the host's text-input item.
#include "graphicscene.h"

#include "addgraphiccommand.h"
#include "batchremovegraphiccommand.h"
#include "graphiccontroller.h"
#include "graphicpalette.h"
#include "graphicscene_input_p.h"
#include "graphictextitem.h"
#include "movegraphiccommand.h"
#include "resizegraphiccommand.h"
#include "shapelist.h"
#include "textchangecommand.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

namespace whiteboard {

namespace {

constexpr int NoKey = 0x1ffffff;

QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// The text typed into the input, cut to the longest text the other boards
// accept, so that every board shows the same text. The input is cut too,
// so the box is measured around what stays.
QString enteredText(QQuickItem* input)
{
    if (!input)
        return QString();
    QString typed = input->property("text").toString();
    if (typed.size() <= ShapeList::MaxTextLength)
        return typed;
    qWarning() << "text cut to" << ShapeList::MaxTextLength << "characters, the longest a board shows";
    typed.truncate(ShapeList::MaxTextLength);
    if (typed.back().isHighSurrogate())
        typed.chop(1);
    input->setProperty("text", typed);
    return typed;
}

// The box of a typed text: every other board measures the text it
// receives from its font, and so does its own, whatever size the host's
// input took while it was typed.
QRectF measuredBox(const GraphicTextItem& text, const QString& typed)
{
    return QRectF(text.boundary().topLeft(), GraphicTextItem::measure(text.font(), typed));
}

} // namespace

// Keys --------------------------------------------------------------------

void GraphicScene::keyPressEvent(QKeyEvent* event)
{
    if (!event)
        return;
    m_heldKey = event->key();
    m_heldKeyModifiers = event->modifiers();
    InputSection section(*this);
    if (event->key() == Qt::Key_Escape && endTextEntry()) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat() && !m_pressed)
            setViewCursor(Qt::OpenHandCursor);
        return;
    }
    if (m_nudgeKeys.contains(Qt::Key(event->key())) && !m_selectedItems.isEmpty()) {
        nudgeSelection(event->key());
        event->accept();
    }
}

void GraphicScene::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats as release and press pairs; only the real release
    // ends it.
    if (!event || event->isAutoRepeat())
        return;
    InputSection section(*this);
    // The last key pressed decides, not the one released.
    switch (m_heldKey) {
    case Qt::Key_Space:
        if (!m_pressed)
            setViewCursor(Qt::ArrowCursor);
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        addUndoCommand(new BatchRemoveGraphicCommand(m_selectedItems, this, true));
        break;
    default: {
        // Ctrl let go before the letter ends the shortcut all the same: its
        // release carries no Ctrl, and the letter's release comes after.
        const bool controlFirst =
            event->key() == Qt::Key_Control && m_heldKeyModifiers.testFlag(Qt::ControlModifier);
        if (!controlFirst && !event->modifiers().testFlag(Qt::ControlModifier))
            break;
        const int key = controlFirst ? m_heldKey : event->key();
        if (key == Qt::Key_C)
            copySelection();
        else if (key == Qt::Key_V)
            pasteClipboard();
        else if (key == Qt::Key_E)
            finishPolyline();
        break;
    }
    }
    m_heldKey = NoKey;
}

void GraphicScene::nudgeSelection(int key)
{
    QPointF step;
    switch (key) {
    case Qt::Key_Left:
        step = QPointF(-1, 0);
        break;
    case Qt::Key_Up:
        step = QPointF(0, -1);
        break;
    case Qt::Key_Right:
        step = QPointF(1, 0);
        break;
    default:
        step = QPointF(0, 1);
        break;
    }
    const QList<GraphicItemPtr> items = m_selectedItems;
    m_undoStack.beginMacro(QStringLiteral("move selected items"));
    for (const GraphicItemPtr& item : items) {
        if (GraphicController* controller = item->controller()) {
            const QPointF from = controller->lastPosition();
            addUndoCommand(new MoveGraphicCommand(from, from + step, item, this));
        }
    }
    m_undoStack.endMacro();
    reportUndoStatus();
}

void GraphicScene::copySelection()
{
    if (m_selectedItems.isEmpty())
        return;
    m_clipboardItems.clear();
    for (const GraphicItemPtr& item : std::as_const(m_selectedItems)) {
        if (GraphicItem* copy = item->copy())
            m_clipboardItems.append(GraphicItemPtr(copy));
    }
}

void GraphicScene::pasteClipboard()
{
    if (m_clipboardItems.isEmpty())
        return;
    m_undoStack.beginMacro(QStringLiteral("past selected items"));
    // Every paste adds new items: the clipboard keeps the pattern, and each
    // copy of it has its own gid, time and owner, or the other boards
    // would take a second paste for the first one.
    for (const GraphicItemPtr& pattern : std::as_const(m_clipboardItems)) {
        GraphicItem* copy = pattern->copy();
        if (!copy)
            continue;
        copy->setTimestamp(qint64(serverTimestamp()));
        copy->setUserId(m_currentAccountId);
        // A copy of the selection is neither selected nor focused itself.
        copy->setSelected(false);
        copy->setActiveFocus(false);
        addUndoCommand(new AddGraphicCommand(GraphicItemPtr(copy), this));
    }
    m_undoStack.endMacro();
    reportUndoStatus();
}

// Text entry --------------------------------------------------------------

QQuickItem* GraphicScene::textInputer() const
{
    if (!m_view)
        return nullptr;
    return qobject_cast<QQuickItem*>(m_view->property("textInputer").value<QObject*>());
}

void GraphicScene::placeTextInput(QQuickItem* input, const QRectF& box)
{
    // The input lays its text out in the text's own font, in board units;
    // scaled about its top-left corner by the zoom, what is typed shows
    // where and as large as the board will draw it.
    input->setTransformOrigin(QQuickItem::TopLeft);
    input->setScale(m_scale > 0 ? m_scale : 1.0);
    input->setPosition(transformToView(box.topLeft()));
    // Wide enough for all of the text, so the input never scrolls it.
    input->setSize(QSizeF(std::max(box.width(), input->implicitWidth()),
                          std::max(box.height(), input->implicitHeight())));
}

void GraphicScene::openTextEntry(QQuickItem* input, const QRectF& box, std::function<void()> onEnd)
{
    // Opened again for the same text, it ends once all the same.
    disconnect(m_textInputConnection);
    for (const QMetaObject::Connection& connection : std::as_const(m_textInputPlacing))
        disconnect(connection);
    if (m_textEntryInput)
        m_textEntryInput->removeEventFilter(this);
    m_textEntryEnd = std::move(onEnd);
    m_textEntryInput = input;
    m_textEntryBox = box;
    // Only our own connections: the host's connections to its input stay.
    m_textInputConnection = connect(input, &QQuickItem::focusChanged, this, [this] { finishTextEntry(); });
    const auto follow = [this] {
        if (m_textEntryInput)
            placeTextInput(m_textEntryInput, m_textEntryBox);
    };
    m_textInputPlacing = {connect(input, &QQuickItem::implicitWidthChanged, this, follow),
                          connect(input, &QQuickItem::implicitHeightChanged, this, follow),
                          connect(this, &GraphicScene::viewportChanged, this, follow)};
    // Escape reaches the input first, wherever the host placed it.
    input->installEventFilter(this);
}

void GraphicScene::finishTextEntry()
{
    if (!m_textEntryEnd)
        return;
    disconnect(m_textInputConnection);
    for (const QMetaObject::Connection& connection : std::as_const(m_textInputPlacing))
        disconnect(connection);
    m_textInputPlacing.clear();
    if (m_textEntryInput)
        m_textEntryInput->removeEventFilter(this);
    m_textEntryInput.clear();
    const std::function<void()> end = std::move(m_textEntryEnd);
    m_textEntryEnd = nullptr;
    end();
}

bool GraphicScene::endTextEntry()
{
    if (!m_textEntryEnd)
        return false;
    const QPointer<QQuickItem> input = m_textEntryInput;
    const bool typing = input && input->hasActiveFocus();
    finishTextEntry();
    // The keys go back to the board. Inside the view, whose focus scope
    // would hand them straight back to the input, it must let go first.
    if (typing && input && input->hasFocus())
        input->setFocus(false);
    if (typing && m_view)
        m_view->forceActiveFocus();
    return true;
}

bool GraphicScene::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_textEntryInput && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endTextEntry();
        event->accept();
        return true;
    }
    return AbstractGraphicScene::eventFilter(watched, event);
}

void GraphicScene::textClick(QMouseEvent* event)
{
    // A text still open is ended first, as its input would have been.
    finishTextEntry();
    QQuickItem* input = textInputer();
    const QFont font = input ? input->property("font").value<QFont>() : QFont();
    GraphicTextItem* text = createText(QString(), font);
    if (input)
        input->setProperty("text", QString());
    text->setUserId(m_currentAccountId);
    text->setOpacity(GraphicPalette::instance()->opacity());
    updateItemColor(text, GraphicDefine::Text);
    if (m_focusItem)
        setFocusItem(GraphicItemPtr());
    clearSelectionRepainting();
    m_editItem = addItem(LayerEditing, text);
    m_editIsRubberBand = false;

    const QPointF position(std::round(event->position().x()), std::round(event->position().y()));
    text->setBoundary(QRectF(transformToScene(position), QSizeF(24, 24)));
    text->setFont(font);
    if (!input)
        return;
    input->setProperty("font", font);
    placeTextInput(input, text->boundary());
    input->setProperty("color", GraphicPalette::instance()->strokeColor());
    input->setVisible(true);
    input->setEnabled(false);
}

void GraphicScene::startTextCommit(const GraphicItemPtr& item)
{
    QQuickItem* input = textInputer();
    if (!input) {
        // Nothing to type into: the empty text is dropped.
        qWarning() << "no text input to write the text with";
        m_editItem.reset();
        return;
    }
    input->setEnabled(true);
    input->forceActiveFocus();
    const QPointer<QQuickItem> guarded(input);
    openTextEntry(input, item->boundary(), [this, guarded, item] { commitText(guarded, item); });
}

void GraphicScene::commitText(QQuickItem* input, const GraphicItemPtr& item)
{
    InputSection section(*this);
    auto* text = qobject_cast<GraphicTextItem*>(item.data());
    const QString typed = enteredText(input);
    if (input)
        input->setVisible(false);
    if (text && !typed.isEmpty()) {
        const QRectF box = measuredBox(*text, typed);
        text->setText(typed);
        text->setPath(rectPath(box));
        text->setBoundary(box);
        if (text->controller())
            text->controller()->update();
        updateItemColor(text, GraphicDefine::Text);
        addUndoCommand(new AddGraphicCommand(item, this));
        clearSelectionRepainting();
        setFocusItem(item);
        repaintItem(item, LayerEditing);
        repaintItem(item, LayerItems);
    }
    // An empty text was never on the board nor sent: it is simply dropped.
    if (m_editItem.data() == item.data())
        m_editItem.reset();
}

void GraphicScene::mouseDoubleClickEvent(QMouseEvent*)
{
    InputSection section(*this);
    finishTextEntry();
    if (m_toolType != GraphicDefine::Selector || !m_focusItem || m_focusItem->type() != GraphicItem::Text)
        return;
    QQuickItem* input = textInputer();
    auto* text = qobject_cast<GraphicTextItem*>(m_focusItem.data());
    if (!input || !text)
        return;
    const GraphicItemPtr item = m_focusItem;
    item->setVisible(false);
    input->setProperty("text", text->text());
    input->setVisible(true);
    input->setEnabled(true);
    input->forceActiveFocus();
    input->setProperty("font", text->font());
    input->setProperty("color", text->pen().color());
    QMetaObject::invokeMethod(input, "selectAll", Qt::DirectConnection);
    // Placed once it holds the text in the text's font.
    placeTextInput(input, item->boundary());
    const QPointer<QQuickItem> guarded(input);
    openTextEntry(input, item->boundary(), [this, guarded, item] { changeText(guarded, item); });
    repaintItem(item, LayerEditing);
    repaintItem(item, LayerItems);
}

void GraphicScene::changeText(QQuickItem* input, const GraphicItemPtr& item)
{
    InputSection section(*this);
    auto* text = qobject_cast<GraphicTextItem*>(item.data());
    if (input)
        input->setVisible(false);
    item->setVisible(true);
    repaintItem(item);
    const QString typed = enteredText(input);
    if (!text || typed.isEmpty())
        return;
    const QRectF box = measuredBox(*text, typed);
    m_undoStack.beginMacro(QStringLiteral("change text"));
    addUndoCommand(new ResizeGraphicCommand(text->path(), rectPath(box), item, this));
    addUndoCommand(new TextChangeCommand(text->text(), typed, item, this));
    m_undoStack.endMacro();
    reportUndoStatus();
    setFocusItem(item);
}

} // namespace whiteboard
