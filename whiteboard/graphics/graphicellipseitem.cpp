/*
 * Draws out, hit-tests, copies and stores an ellipse defined by its bounding box. Mouse events go
 * to the shared drag helper, which is given ellipseOutline() to turn the dragged box into a path,
 * and deserializing uses the same function without modifiers. Hit tests measure the distance to
 * the outline from the geometry's bounds, while messages carry the item's boundary, so the two
 * must be kept in step.
 */
#include "graphicellipseitem.h"

#include "graphicellipsecontroller.h"
#include "sdf.h"
#include "shapemessage.h"

#include <QMouseEvent>

#include <algorithm>

namespace whiteboard {

namespace {

// The ellipse inscribed in the dragged box. Alt widens the box to one and a
// half times its size, centred on its former top-left; Shift then makes it
// a circle.
QPainterPath ellipseOutline(const QRectF& dragged, Qt::KeyboardModifiers modifiers)
{
    QRectF box = dragged;
    if (modifiers & Qt::AltModifier) {
        // A box at (10,10) sized 20x20 becomes 30x30 with its top-left at (-5,-5), so its centre
        // is the old top-left (10,10).
        const QSizeF size = box.size() * 1.5;
        box = QRectF(box.topLeft() - QPointF(size.width(), size.height()) * 0.5, size);
    }
    // Runs after Alt, so it works on the widened box: the shorter side becomes the diameter and
    // the centre stays. A 30x20 box gives a circle 20 across.
    if (modifiers & Qt::ShiftModifier) {
        const double side = std::min(box.width(), box.height());
        const QPointF centre = box.center();
        box = QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
    }
    QPainterPath outline;
    outline.addEllipse(box);
    return outline;
}

} // namespace

GraphicEllipseItem::GraphicEllipseItem(AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
{
    setType(Ellipse);
    detail::applyToolStyle(*this);
    setController(new GraphicEllipseController(scene, this));
}

GraphicEllipseItem::GraphicEllipseItem(GraphicEllipseItem* other)
    : AbstractGraphicShapeItem(other)
    , m_drag(other ? &other->m_drag : nullptr)
{
    // A controller serves one item and is its child, so the copy gets its own instead of sharing.
    setController(new GraphicEllipseController(scene(), this));
}

GraphicEllipseItem::~GraphicEllipseItem() = default;

QByteArray GraphicEllipseItem::serialize()
{
    return ShapeMessage::serializeTo<parlo::whiteboard::Ellipse>(*this);
}

void GraphicEllipseItem::deserialize(QByteArray data)
{
    parlo::whiteboard::Ellipse message;
    // Data that fails to parse leaves the item unchanged.
    if (!ShapeMessage::parseOrWarn(message, data))
        return;
    ShapeMessage::readBaseStyleAndOpacity(*this, message);
    // A message without a box still applies its style but keeps the present geometry. The empty
    // modifiers matter: the stored box is already final, and keys must not widen it again.
    if (const auto box = ShapeMessage::readBox(message))
        m_drag.placeBox(*this, ellipseOutline(*box, {}), *box);
}

void GraphicEllipseItem::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the ellipse list clears whatever list the action held.
    pbData(action->mutable_ellipse_list()->add_ellipses());
}

GraphicItem* GraphicEllipseItem::copy()
{
    return new GraphicEllipseItem(this);
}

bool GraphicEllipseItem::contains(const QPointF& point, Qt::ItemSelectionMode mode)
{
    const QRectF r = shape().boundingRect();
    return detail::pointQuery(r, point, mode, [&] {
        // The distance is measured from the centre. Bounds of 40x40 use a circle of radius 20;
        // 40x20 uses half axes 20 and 10.
        const SDF::vec2 v = SDF::qPointToVector(point - r.center());
        const double d = r.width() == r.height() ? SDF::circle(v, r.width() / 2)
                                                 : SDF::ellipse(v, SDF::qSizeToVector(r.size() / 2));
        return detail::withinBand(*this, d);
    });
}

void GraphicEllipseItem::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(*this, event, detail::eventScenePoint(*this, event->position()), detail::PressHit::Shape);
}

void GraphicEllipseItem::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.moveBox(*this, event, ellipseOutline);
}

void GraphicEllipseItem::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.release(*this, event);
}

QRectF GraphicEllipseItem::hitBoundary() const
{
    return detail::bandBoundary(*this);
}

parlo::whiteboard::Ellipse* GraphicEllipseItem::pbData() const
{
    return ShapeMessage::newMessage<parlo::whiteboard::Ellipse>(*this);
}

void GraphicEllipseItem::pbData(parlo::whiteboard::Ellipse* message) const
{
    ShapeMessage::writeBaseAndStroke(*this, message);
    ShapeMessage::writeFill(*this, message);
    // Writes the plain bounding box, which deserialize() reads back to rebuild the outline.
    ShapeMessage::writeBox(boundary(), message);
    ShapeMessage::writeOpacity(*this, message);
}

} // namespace whiteboard
