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
    if (image && !imageKey.isEmpty() && !m_images.contains(imageKey)) {
        m_images.insert(imageKey, std::shared_ptr<QImage>(image));
        m_bytes += image->sizeInBytes();
    }
    return imageKey;
}

QImage* ImageCache::find(const QString& key) const
{
    return m_images.value(key).get();
}

std::shared_ptr<const QImage> ImageCache::hold(const QString& key) const
{
    return m_images.value(key);
}

bool ImageCache::admit(qint64 bytes)
{
    if (m_bytes + bytes <= m_budget)
        return true;
    dropUnused();
    return m_bytes + bytes <= m_budget;
}

void ImageCache::dropUnused()
{
    // Holds are taken and given up on the GUI thread, or by items dying on
    // the render thread after a frame; a count of one means no item holds
    // the picture and none can take it but through this cache.
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (it->use_count() == 1) {
            m_bytes -= (*it)->sizeInBytes();
            it = m_images.erase(it);
        } else {
            ++it;
        }
    }
}

void ImageCache::clear()
{
    m_images.clear();
    m_bytes = 0;
}

} // namespace whiteboard
