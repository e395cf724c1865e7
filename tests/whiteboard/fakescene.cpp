/*
 * Converts between view and scene with a zoom and an origin, keeps images under a hash of their
 * pixels, and logs repaint requests.
 */
#include "fakescene.h"

#include <QCryptographicHash>

FakeScene::FakeScene(QObject* parent)
    : AbstractGraphicScene(parent)
{
}

FakeScene::~FakeScene()
{
    // The map owns the images it holds.
    qDeleteAll(m_images);
}

// Equals (point / scale + origin) * factor: at scale 2 and origin 10, a view x of 40 becomes 30,
// or 60 with factor 2.
QPointF FakeScene::transformToScene(const QPointF& point, double factor) const
{
    return point / m_scale * factor + m_origin * factor;
}

QRectF FakeScene::transformToScene(const QRectF& rect) const
{
    return QRectF(transformToScene(rect.topLeft()), transformToScene(rect.bottomRight()));
}

QPointF FakeScene::transformToView(const QPointF& point) const
{
    return (point - m_origin) * m_scale;
}

QRectF FakeScene::transformToView(const QRectF& rect) const
{
    return QRectF(transformToView(rect.topLeft()), transformToView(rect.bottomRight()));
}

QImage* FakeScene::findImage(const QString& key)
{
    return m_images.value(key, nullptr);
}

QString FakeScene::createImageCache(QImage* image)
{
    const QByteArray bytes(reinterpret_cast<const char*>(image->constBits()), int(image->sizeInBytes()));
    const QString key = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    // Equal pixel bytes give the same key, and the image stored first stays.
    if (!m_images.contains(key))
        m_images.insert(key, image);
    return key;
}

void FakeScene::updateLayer(SceneLayer layer, QRegion region)
{
    repaints.append({layer, QRectF(region.boundingRect())});
}

void FakeScene::updateLayer(SceneLayer layer, QPainterPath path)
{
    repaints.append({layer, path.boundingRect()});
}
