/*
 * Draws a text into its box and keeps that box, the geometry and the hit path in step. The box
 * comes from a drag, from a message, or from a boundary set by itself, which followBoundary()
 * turns into geometry. A message carries the box's top-left corner but no size, so deserialize()
 * measures the text again with the font it ends up with. Changing the text or the font leaves the
 * box alone.
 */
#include "graphictextitem.h"

#include "graphiccontroller.h"
#include "graphictextcontroller.h"
#include "shapemessage.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace whiteboard {

namespace {

// Painting aligns the text to the box's top-left and breaks lines only
// where the text does.
constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop;

} // namespace

GraphicTextItem::GraphicTextItem(const QString& text, const QFont& font, AbstractGraphicScene* scene,
                                 GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
    , m_text(text)
    , m_font(font)
{
    setType(Text);
    setCursorShape(Qt::PointingHandCursor);
    setController(new GraphicTextController(scene, this));
    // Direct, so the geometry has already followed when the code that emitted boundaryChanged()
    // continues.
    connect(this, &GraphicItem::boundaryChanged, this, &GraphicTextItem::followBoundary, Qt::DirectConnection);
}

GraphicTextItem::GraphicTextItem(GraphicTextItem* other)
    : AbstractGraphicShapeItem(other)
    , m_drag(other ? &other->m_drag : nullptr)
{
    // A null other is allowed and leaves an empty text in the default font. Controller and
    // connection belong to one object, so the copy makes its own.
    if (other) {
        m_text = other->m_text;
        m_font = other->m_font;
    }
    setController(new GraphicTextController(scene(), this));
    connect(this, &GraphicItem::boundaryChanged, this, &GraphicTextItem::followBoundary, Qt::DirectConnection);
}

GraphicTextItem::~GraphicTextItem() = default;

void GraphicTextItem::paint(QPainter* painter, const QRectF&)
{
    // No opacity cut-off: a text is hidden only while it is being edited.
    if (!visible())
        return;
    QPen outline = pen();
    outline.setColor(detail::paintColor(outline.color(), selected(), opacity()));
    painter->setPen(outline);
    painter->setBrush(brush());
    painter->setFont(m_font);
    painter->drawText(boundary(), TextFlags, m_text);
}

QByteArray GraphicTextItem::serialize()
{
    return ShapeMessage::serializeTo<parlo::whiteboard::Text>(*this);
}

void GraphicTextItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Text message;
    // Data that cannot be parsed leaves the item untouched.
    if (!ShapeMessage::parseOrWarn(message, data))
        return;
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    if (message.has_mode())
        m_mode = message.mode();
    // Text and font change in place, without their notifications.
    if (message.has_font())
        ShapeMessage::applyFontStyle(message.font(), m_font);
    if (message.has_text())
        m_text = QString::fromStdString(message.text());

    // Must come after the font and the text are read, since both decide the size. Fields absent
    // from the message keep their present values and are measured just the same.
    const QRectF box(ShapeMessage::toPointF(message.point()), measure(m_font, m_text));
    m_drag.placeBox(*this, detail::rectOutline(box), box);
}

void GraphicTextItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the text list clears whatever list the action held.
    pbData(action->mutable_text_list()->add_texts());
}

GraphicItem* GraphicTextItem::copy()
{
    return new GraphicTextItem(this);
}

// The box's edges count as inside; a box without width or height contains no point.
bool GraphicTextItem::contains(const QPointF& point, Qt::ItemSelectionMode)
{
    return boundary().contains(point);
}

void GraphicTextItem::mousePressEvent(QMouseEvent* event)
{
    // Tests the press against the hit path, not against contains(), which takes the whole box.
    m_drag.press(*this, event, detail::eventScenePoint(*this, event->position()), detail::PressHit::HitPath);
}

void GraphicTextItem::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.moveBox(*this, event, detail::rectOutline);
}

void GraphicTextItem::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.release(*this, event);
}

QSizeF GraphicTextItem::measure(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    // Several lines: the box painting fills, or every line after the first
    // would be clipped on the receiving board.
    if (text.contains(u'\n') || text.contains(QChar::LineSeparator))
        return metrics.size(0, text);
    // The height is the font's, not the text's: an empty text measures zero wide but a full line
    // high.
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

parlo::whiteboard::Text* GraphicTextItem::pbData() const
{
    return ShapeMessage::newMessage<parlo::whiteboard::Text>(*this);
}

void GraphicTextItem::pbData(parlo::whiteboard::Text* message) const
{
    message->set_text(m_text.toStdString());
    ShapeMessage::writeBaseAndStroke(*this, message);
    ShapeMessage::writeFill(*this, message);
    // The message takes ownership of the point and the font style allocated here. The box's size
    // is not written, so a box larger than its text shrinks to the measured size on the receiving
    // side.
    message->set_allocated_point(ShapeMessage::point(boundary().topLeft()));
    message->set_allocated_font(ShapeMessage::fontStyle(m_font));
    message->set_mode(m_mode);
    ShapeMessage::writeOpacity(*this, message);
}

void GraphicTextItem::followBoundary()
{
    // Whoever sets the geometry sets the boundary from it; only a boundary
    // set alone differs from it.
    const QRectF box = boundary();
    if (path().boundingRect() == box)
        return;
    // An empty box clears both paths, so no band is left behind to hit. A fresh text given the
    // boundary (10, 20, 100 x 30) gets that rectangle as its path and a band around it; a later
    // signal with the same box returns above.
    const QPainterPath outline = box.isEmpty() ? QPainterPath() : detail::rectOutline(box);
    setPath(outline);
    setHitPath(outline.isEmpty() ? QPainterPath() : detail::strokedBand(stroker(), outline));
    if (controller())
        controller()->update();
}

void GraphicTextItem::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void GraphicTextItem::setFont(const QFont& font)
{
    // A resize within the same whole pixel size ends here: heights 30 and 31 both give 24 pixels,
    // so no second signal is emitted.
    if (m_font == font)
        return;
    m_font = font;
    emit fontChanged();
}

} // namespace whiteboard
