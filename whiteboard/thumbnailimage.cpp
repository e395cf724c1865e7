#include "thumbnailimage.h"

#include "areascaler.h"

#include <QPainter>

#include <cmath>

ThumbnailImage::ThumbnailImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // QML hands over the scene's thumbnail signals' arguments as they are.
    qRegisterMetaType<QImage*>("QImage*");
}

void ThumbnailImage::updateImage(QImage* image)
{
    // Implicitly shared: the scene's next thumbnail is a new image, so this
    // copy stays whole without copying pixels now. The scene's pictures
    // are premultiplied already, as the shrink takes them.
    m_image = image ? image->convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
    update();
}

void ThumbnailImage::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    const QRectF target = boundingRect();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF device = painter->deviceTransform().mapRect(target);
    const QSize pixels(int(std::lround(device.width())), int(std::lround(device.height())));
    const bool shrinks = !pixels.isEmpty() && pixels.width() < m_image.width() && pixels.height() < m_image.height()
        && painter->deviceTransform().type() <= QTransform::TxScale;
    if (!shrinks) {
        painter->drawImage(target, m_image, QRectF(m_image.rect()));
        return;
    }
    if (m_shrunk.size() != pixels) {
        m_shrunk = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        whiteboard::AreaScaler::shrinkKeepingStrokes(m_image, m_shrunk, m_shrunk.rect());
    } else {
        // A board changes a stroke at a time: only the pixels over what
        // changed since the picture last shrunk are made again.
        whiteboard::AreaScaler::shrinkKeepingStrokes(
            m_image, m_shrunk, whiteboard::AreaScaler::changedArea(m_shrunkFrom, m_image, pixels));
    }
    m_shrunkFrom = m_image;
    // One shown pixel for each shrunk one.
    painter->drawImage(target, m_shrunk, QRectF(m_shrunk.rect()));
}
