#pragma once

#include <QMap>
#include <QString>

class QImage;

namespace whiteboard {

// The board's pictures, one per distinct content however many image items
// show it. The key is a digest of the whole picture (size, format and every
// pixel), so two different pictures never share an entry. Keys stay in this
// process; peers are sent the pictures themselves.
class ImageCache final
{
public:
    ImageCache() = default;
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;
    ~ImageCache();

    // Empty for a null picture.
    static QString key(const QImage& image);

    // Takes image under its key unless the key is taken already, in which
    // case the stored picture stays and image remains the caller's. Returns
    // the key; an empty key (null pointer or null picture) stores nothing.
    QString insert(QImage* image);
    // As above, for a caller that already has image's key: hashing a large
    // picture is not cheap. imageKey must be key(*image).
    QString insert(const QString& imageKey, QImage* image);
    QImage* find(const QString& key) const;
    bool contains(const QString& key) const { return m_images.contains(key); }
    int count() const { return int(m_images.size()); }
    void clear();

private:
    QMap<QString, QImage*> m_images;
};

} // namespace whiteboard
