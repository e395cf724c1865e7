#include "thumbnailimage.h"

#include <QPainter>

ThumbnailImage::ThumbnailImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // QML hands over the scene's thumbnail signals' arguments as they are.
    qRegisterMetaType<QImage*>("QImage*");
}

void ThumbnailImage::updateImage(QImage* image)
{
    // Implicitly shared: the scene's next thumbnail is a new image, so this
    // copy stays whole without copying pixels now.
    m_image = image ? *image : QImage();
    update();
}

void ThumbnailImage::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(boundingRect(), m_image, QRectF(m_image.rect()));
}
