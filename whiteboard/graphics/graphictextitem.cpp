#include "graphictextitem.h"

#include "abstractgraphicscene.h"
#include "graphiccontroller.h"
#include "graphicshapeedit_p.h"
#include "shapemessage.h"

#include <QDebug>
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
    m_stroker.setWidth(HitBorderWidth);
    // Seam: the font-scaling corner handles derive from this controller;
    // until they exist the text gets the plain handles, which move it.
    setController(new GraphicController(scene, this));
}

GraphicTextItem::GraphicTextItem(GraphicTextItem* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_pressPoint = other->m_pressPoint;
        m_pressed = other->m_pressed;
        m_text = other->m_text;
        m_font = other->m_font;
    }
    m_stroker.setWidth(HitBorderWidth);
    setController(new GraphicController(scene(), this));
}

GraphicTextItem::~GraphicTextItem() = default;

void GraphicTextItem::paint(QPainter* painter, const QRectF&)
{
    // No opacity cut-off: a text is hidden only while it is being edited.
    if (!visible())
        return;
    QColor color = pen().color();
    if (selected())
        color = color.darker(110);
    color.setAlphaF(opacity());
    QPen outline = pen();
    outline.setColor(color);
    painter->setPen(outline);
    painter->setBrush(brush());
    painter->setFont(m_font);
    painter->drawText(boundary(), TextFlags, m_text);
}

QByteArray GraphicTextItem::serialize()
{
    parlo::whiteboard::Text message;
    pbData(&message);
    return ShapeMessage::toBytes(message);
}

void GraphicTextItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Text message;
    if (!ShapeMessage::parse(message, data)) {
        qDebug() << "parse from data failed.";
        return;
    }
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    if (message.has_mode())
        m_mode = message.mode();
    // Text and font change in place, without their notifications.
    if (message.has_font())
        ShapeMessage::applyFontStyle(message.font(), m_font);
    if (message.has_text())
        m_text = QString::fromStdString(message.text());

    const QRectF box(ShapeMessage::toPointF(message.point()), measure(m_font, m_text));
    QPainterPath geometry;
    geometry.addRect(box);
    setPath(geometry);
    setHitPath(detail::strokedBand(m_stroker, geometry));
    setBoundary(box);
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

bool GraphicTextItem::contains(const QPointF& point, Qt::ItemSelectionMode)
{
    return boundary().contains(point);
}

void GraphicTextItem::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (!shape().isEmpty() && hitPath().contains(p)) {
        event->setAccepted(true);
        m_pressed = true;
        if (focusable())
            setActiveFocus(true);
    }
    if (isEditMode()) {
        m_pressed = true;
        event->setAccepted(true);
        m_pressPoint = p;
    }
}

void GraphicTextItem::mouseMoveEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    const QPointF p = detail::eventScenePoint(*this, event->position());
    if (m_pressed) {
        event->setAccepted(true);
        QPainterPath outline;
        outline.addRect(detail::dragBox(m_pressPoint, p));
        detail::reshapeBox(*this, outline, m_stroker);
    } else if (contains(p, Qt::IntersectsItemShape) && hoverEnabled()) {
        event->setAccepted(true);
        setHovered(true);
    }
}

void GraphicTextItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(false);
    if (m_pressed) {
        event->setAccepted(true);
        if (!shape().isEmpty())
            setHitPath(detail::strokedBand(m_stroker, shape()));
        if (isEditMode())
            setIsEditMode(false);
    }
    m_pressed = false;
}

QSizeF GraphicTextItem::measure(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    // Several lines: the box painting fills, or every line after the first
    // would be clipped on the receiving board.
    if (text.contains(u'\n') || text.contains(QChar::LineSeparator))
        return metrics.size(0, text);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

parlo::whiteboard::Text* GraphicTextItem::pbData() const
{
    auto* message = new parlo::whiteboard::Text;
    pbData(message);
    return message;
}

void GraphicTextItem::pbData(parlo::whiteboard::Text* message) const
{
    message->set_text(m_text.toStdString());
    ShapeMessage::writeBaseAndStroke(*this, message);
    ShapeMessage::writeFill(*this, message);
    message->set_allocated_point(ShapeMessage::point(boundary().topLeft()));
    message->set_allocated_font(ShapeMessage::fontStyle(m_font));
    message->set_mode(m_mode);
    ShapeMessage::writeOpacity(*this, message);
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
    if (m_font == font)
        return;
    m_font = font;
    emit fontChanged();
}

} // namespace whiteboard
