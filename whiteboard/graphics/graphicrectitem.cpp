/*
 * Implements the rectangle mostly by delegation: m_drag runs press, move and release and keeps
 * outline, boundary and hit band in step, while ShapeMessage converts to and from the protobuf
 * message. A received box passes through m_drag too, so it gets the same hit band as a drawn one.
 * Point queries use the distance to the edges instead of the hit path.
 */
#include "graphicrectitem.h"

#include "graphicrectcontroller.h"
#include "sdf.h"
#include "shapemessage.h"

#include <QDebug>
#include <QMouseEvent>

namespace whiteboard {

GraphicRectItem::GraphicRectItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(Rectangle);
    detail::applyToolStyle(*this);
    setController(new GraphicRectController(scene, this));
}

GraphicRectItem::GraphicRectItem(GraphicRectItem* other)
    : AbstractGraphicShapeItem(other)
    , m_drag(other ? &other->m_drag : nullptr)
{
    setController(new GraphicRectController(scene(), this));
}

GraphicRectItem::~GraphicRectItem() = default;

QByteArray GraphicRectItem::serialize()
{
    return ShapeMessage::serializeTo<parlo::whiteboard::Rect>(*this);
}

void GraphicRectItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Rect message;
    if (!ShapeMessage::parseOrWarn(message, data))
        return;
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    // Without a box in the message only base data, style and opacity change, and the outline
    // stays.
    if (const auto box = ShapeMessage::readBox(message))
        m_drag.placeBox(*this, detail::rectOutline(*box), *box);
}

void GraphicRectItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the rectangle list clears whatever list the action held.
    pbData(action->mutable_rect_list()->add_rects());
}

GraphicItem* GraphicRectItem::copy()
{
    return new GraphicRectItem(this);
}

bool GraphicRectItem::contains(const QPointF& point, Qt::ItemSelectionMode mode)
{
    const QRectF r = shape().boundingRect();
    return detail::pointQuery(r, point, mode, [&] {
        // The distance is negative inside: the centre of a 100 by 50 box gives -25, which
        // withinBand() accepts only for a filled item when the band is narrower than that.
        return detail::withinBand(
            *this, SDF::rectangle(SDF::qPointToVector(point - r.center()), SDF::qSizeToVector(r.size() / 2)));
    });
}

void GraphicRectItem::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = detail::eventScenePoint(*this, event->position());
    // press() returns true only in edit mode, so pressing a finished rectangle logs nothing.
    if (m_drag.press(*this, event, p, detail::PressHit::HitPath))
        qDebug() << "press:" << p << event->position().toPoint();
}

void GraphicRectItem::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.moveBox(*this, event, detail::rectOutline);
}

void GraphicRectItem::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.release(*this, event);
}

QRectF GraphicRectItem::hitBoundary() const
{
    return detail::bandBoundary(*this);
}

parlo::whiteboard::Rect* GraphicRectItem::pbData() const
{
    return ShapeMessage::newMessage<parlo::whiteboard::Rect>(*this);
}

void GraphicRectItem::pbData(parlo::whiteboard::Rect* message) const
{
    ShapeMessage::writeBaseAndStroke(*this, message);
    ShapeMessage::writeFill(*this, message);
    // The boundary serves as the box because drags and placeBox() both set it to the outline's
    // rectangle, without pen or hit band.
    ShapeMessage::writeBox(boundary(), message);
    ShapeMessage::writeOpacity(*this, message);
}

} // namespace whiteboard
