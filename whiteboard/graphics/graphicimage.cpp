#include "graphicimage.h"

#include "abstractgraphicscene.h"
#include "graphiccontroller.h"
#include "graphicshapeedit_p.h"
#include "shapemessage.h"

#include <QDataStream>
#include <QDebug>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <memory>

namespace whiteboard {

GraphicImage::GraphicImage(const QString& imageKey, AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
    , m_imageKey(imageKey)
{
    setType(Image);
    setCursorShape(Qt::PointingHandCursor);
    m_stroker.setWidth(HitBorderWidth);
    // Seam: the corner handles derive from this controller; until they
    // exist the picture gets the plain handles, which move it as a whole.
    setController(new GraphicController(scene, this));
}

GraphicImage::GraphicImage(GraphicImage* other)
    : AbstractGraphicShapeItem(other)
{
    if (other) {
        m_pressPoint = other->m_pressPoint;
        m_pressed = other->m_pressed;
        m_imageKey = other->m_imageKey;
    }
    m_stroker.setWidth(HitBorderWidth);
    setController(new GraphicController(scene(), this));
}

GraphicImage::~GraphicImage() = default;

void GraphicImage::paint(QPainter* painter, const QRectF&)
{
    if (m_imageKey.isEmpty() || !scene())
        return;
    const QImage* image = scene()->findImage(m_imageKey);
    if (!image || image->isNull())
        return;
    painter->save();
    painter->setOpacity(opacity());
    painter->drawImage(boundary(), *image, QRectF(0, 0, image->width(), image->height()));
    painter->restore();
}

QByteArray GraphicImage::serialize()
{
    parlo::whiteboard::Image message;
    pbData(&message);
    return ShapeMessage::toBytes(message);
}

void GraphicImage::deserialize(QByteArray data)
{
    parlo::whiteboard::Image message;
    if (!ShapeMessage::parse(message, data)) {
        qDebug() << "parse from data failed.";
        return;
    }
    // A picture carries no pen or brush: identity and opacity only.
    deserializeBaseInfo(message.base());
    if (message.has_opacity())
        setOpacity(message.opacity());

    if (message.has_image()) {
        const std::string& bytes = message.image();
        const QByteArray encoded = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        QDataStream stream(encoded);
        // Bytes that do not decode give a null picture, cached like any
        // other; the item then draws nothing.
        auto decoded = std::make_unique<QImage>();
        stream >> *decoded;
        if (AbstractGraphicScene* board = scene()) {
            m_imageKey = board->createImageCache(decoded.get());
            // The cache keeps the picture it already had under that key.
            if (board->findImage(m_imageKey) == decoded.get())
                decoded.release();
        }
    }

    if (!message.has_point() && !message.has_width() && !message.has_height())
        return;
    const QPointF topLeft = ShapeMessage::toPointF(message.point());
    const QRectF box(topLeft.x(), topLeft.y(), message.width(), message.height());
    QPainterPath geometry;
    geometry.addRect(box);
    setPath(geometry);
    setHitPath(detail::strokedBand(m_stroker, geometry));
    setBoundary(box);
}

void GraphicImage::serializeToActionData(parlo::whiteboard::GraphicAction* action)
{
    if (!action)
        return;
    // Selecting the image list clears whatever list the action held.
    pbData(action->mutable_image_list()->add_images());
}

GraphicItem* GraphicImage::copy()
{
    return new GraphicImage(this);
}

bool GraphicImage::contains(const QPointF& point, Qt::ItemSelectionMode)
{
    return boundary().contains(point);
}

void GraphicImage::mousePressEvent(QMouseEvent* event)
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

void GraphicImage::mouseMoveEvent(QMouseEvent* event)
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

void GraphicImage::mouseReleaseEvent(QMouseEvent* event)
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

parlo::whiteboard::Image* GraphicImage::pbData() const
{
    auto* message = new parlo::whiteboard::Image;
    pbData(message);
    return message;
}

void GraphicImage::pbData(parlo::whiteboard::Image* message) const
{
    if (AbstractGraphicScene* board = scene()) {
        if (const QImage* image = board->findImage(m_imageKey)) {
            // Qt's stream form: a marker, then the picture as PNG.
            QByteArray encoded;
            QDataStream stream(&encoded, QIODevice::WriteOnly);
            stream << *image;
            message->set_image(encoded.constData(), size_t(encoded.size()));
        }
    }
    message->set_allocated_base(pbBaseInfo());
    const QRectF box = boundary();
    message->set_allocated_point(ShapeMessage::point(box.topLeft()));
    message->set_width(float(box.width()));
    message->set_height(float(box.height()));
    ShapeMessage::writeOpacity(*this, message);
}

} // namespace whiteboard
