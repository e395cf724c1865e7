#include "imagecache.h"

#include <QCryptographicHash>
#include <QImage>
#include <QtEndian>

namespace whiteboard {

ImageCache::~ImageCache()
{
    clear();
}

QString ImageCache::key(const QImage& image)
{
    if (image.isNull())
        return QString();

    QCryptographicHash hash(QCryptographicHash::Sha1);
    const qint32 header[] = {qToLittleEndian<qint32>(image.width()), qToLittleEndian<qint32>(image.height()),
                             qToLittleEndian<qint32>(image.format())};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(header), sizeof(header)));
    // Row by row, without the padding at the end of each line, which holds
    // whatever the allocator left there.
    const qsizetype rowBytes = (qsizetype(image.width()) * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes));
    if (image.colorCount() > 0) {
        const QList<QRgb> table = image.colorTable();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(table.constData()),
                                    table.size() * qsizetype(sizeof(QRgb))));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString ImageCache::insert(QImage* image)
{
    if (!image)
        return QString();
    return insert(key(*image), image);
}

QString ImageCache::insert(const QString& imageKey, QImage* image)
{
    if (image && !imageKey.isEmpty() && !m_images.contains(imageKey))
        m_images.insert(imageKey, image);
    return imageKey;
}

QImage* ImageCache::find(const QString& key) const
{
    return m_images.value(key, nullptr);
}

void ImageCache::clear()
{
    qDeleteAll(m_images);
    m_images.clear();
}

} // namespace whiteboard
