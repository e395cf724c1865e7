#pragma once

#include <QHash>
#include <QString>

#include <memory>

class QImage;

namespace whiteboard {

// The board's pictures, one per distinct content however many image items
// show it. The key is a digest of the whole picture (size, format and every
// pixel), so two different pictures never share an entry. Keys stay in this
// process; peers are sent the pictures themselves.
//
// Items hold the pictures they show (hold()); a picture that nothing holds
// any more is freed by dropUnused(). The budget bounds what pictures that
// arrive from others may add: admit() makes room by dropping unused ones.
class ImageCache final
{
public:
    // Room for about ten photos of a phone's camera (12 megapixels each).
    static constexpr qint64 DefaultBudget = qint64(512) * 1024 * 1024;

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
    // A hold on the picture under key, null when there is none.
    std::shared_ptr<const QImage> hold(const QString& key) const;
    bool contains(const QString& key) const { return m_images.contains(key); }
    int count() const { return int(m_images.size()); }
    // The bytes of every picture stored.
    qint64 bytes() const { return m_bytes; }

    qint64 budget() const { return m_budget; }
    void setBudget(qint64 bytes) { m_budget = bytes; }
    // Whether a picture of that many bytes fits the budget, after dropping
    // the unused pictures when it would not.
    bool admit(qint64 bytes);
    // Frees every picture that no hold keeps.
    void dropUnused();
    void clear();

private:
    QHash<QString, std::shared_ptr<QImage>> m_images;
    qint64 m_bytes = 0;
    qint64 m_budget = DefaultBudget;
};

} // namespace whiteboard
