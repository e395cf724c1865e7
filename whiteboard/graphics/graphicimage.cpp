/*
 * Shows one cached picture scaled into the item's box and carries it through messages, copies and
 * mouse drags. Painting and message writing look the picture up in the scene by key, while a
 * shared hold keeps it in the cache. An incoming message runs through deserialize() to
 * readPicture(), which decodes and caches unfamiliar bytes, then switches key, hold and digest
 * together. Mouse events go to the drag helper, which reshapes the box as a rectangle.
 */
#include "graphicimage.h"

#include "abstractgraphicscene.h"
#include "graphicimagecontroller.h"
#include "shapemessage.h"

#include <QCryptographicHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <memory>

namespace whiteboard {

// Without a scene there is no hold on a picture, and paint() draws nothing.
GraphicImage::GraphicImage(const QString& imageKey, AbstractGraphicScene* scene, GraphicItem* parentItem)
    : AbstractGraphicShapeItem(scene, parentItem)
    , m_imageKey(imageKey)
    , m_picture(scene ? scene->holdImage(imageKey) : nullptr)
{
    setType(Image);
    setCursorShape(Qt::PointingHandCursor);
    setController(new GraphicImageController(scene, this));
}

GraphicImage::GraphicImage(GraphicImage* other)
    : AbstractGraphicShapeItem(other)
    , m_drag(other ? &other->m_drag : nullptr)
{
    if (other) {
        m_imageKey = other->m_imageKey;
        m_picture = other->m_picture;
        m_pictureDigest = other->m_pictureDigest;
    }
    // Handles serve a single item, so the copy gets a controller of its own instead of sharing the
    // other's.
    setController(new GraphicImageController(scene(), this));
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
    // The whole picture is the source, so it takes the box's proportions: 200 x 100 pixels in a
    // 100 x 100 box are squeezed to half their width.
    painter->drawImage(boundary(), *image, QRectF(0, 0, image->width(), image->height()));
    painter->restore();
}

QByteArray GraphicImage::serialize()
{
    return ShapeMessage::serializeTo<parlo::whiteboard::Image>(*this);
}

void GraphicImage::deserialize(QByteArray data)
{
    parlo::whiteboard::Image message;
    if (!ShapeMessage::parseOrWarn(message, data))
        return;
    // A picture carries no pen or brush: identity and opacity only.
    deserializeBaseInfo(message.base());
    if (message.has_opacity())
        setOpacity(message.opacity());

    if (message.has_image())
        readPicture(message.image());

    // A message that yields no box leaves the present geometry alone.
    if (const auto box = ShapeMessage::readBox(message))
        m_drag.placeBox(*this, detail::rectOutline(*box), *box);
}

void GraphicImage::readPicture(const std::string& bytes)
{
    AbstractGraphicScene* board = scene();
    if (!board)
        return;
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha1);
    // Equal bytes are skipped only while the cache still finds the picture; otherwise they are
    // decoded again.
    if (digest == m_pictureDigest && board->findImage(m_imageKey))
        return;
    // Bytes that do not decode give a null picture, cached like any other;
    // the item then draws nothing.
    auto decoded = std::make_unique<QImage>(ShapeMessage::imageFromBytes(bytes));
    // The cache owns the decoded image only if it stored this very object, which the pointer
    // comparison below finds out. In every other case the unique_ptr deletes it on return.
    const QString key = board->createImageCache(decoded.get());
    // Refused by the cache (it says why): the item keeps what it shows.
    if (key.isEmpty() && !decoded->isNull())
        return;
    // The cache keeps the picture it already had under that key.
    if (board->findImage(key) == decoded.get())
        decoded.release();
    m_imageKey = key;
    // Assigning the new hold also gives up this item's hold on the former picture.
    m_picture = board->holdImage(key);
    m_pictureDigest = digest;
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
    m_drag.press(*this, event, detail::eventScenePoint(*this, event->position()), detail::PressHit::HitPath);
}

void GraphicImage::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.moveBox(*this, event, detail::rectOutline);
}

void GraphicImage::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.release(*this, event);
}

parlo::whiteboard::Image* GraphicImage::pbData() const
{
    return ShapeMessage::newMessage<parlo::whiteboard::Image>(*this);
}

void GraphicImage::pbData(parlo::whiteboard::Image* message) const
{
    // The picture travels as bytes, not as its key. If the cache has none under the key, the field
    // stays unset, and deserialize() on the receiving side keeps the picture it has.
    if (AbstractGraphicScene* board = scene()) {
        if (const QImage* image = board->findImage(m_imageKey))
            message->set_image(ShapeMessage::imageBytes(*image));
    }
    // The message takes ownership of the new base info.
    message->set_allocated_base(pbBaseInfo());
    ShapeMessage::writeBox(boundary(), message);
    ShapeMessage::writeOpacity(*this, message);
}

} // namespace whiteboard
