/*
 * Tells whether a message has a thumbnail of its own and lists the file records it refers to.
 */
#include "fileitem.h"

FileItem::FileItem(int messageType)
    : ContentItem(messageType)
{
}

FileItem::~FileItem() = default;

bool FileItem::validThumbFile() const
{
    if (!m_thumbnail || m_thumbnail == m_source)
        return false;
    const QString id = m_thumbnail->fileId();
    // For source id "ab" the placeholder is "Mab", so that id does not count but "Mxy" does.
    // Without a source, a non-empty id is enough.
    return !id.isEmpty() && (!m_source || id != placeholderThumbId(m_source->fileId()));
}

bool FileItem::hasThumbBytes() const
{
    return !m_thumbBytes.isEmpty();
}

QList<FileDataPtr> FileItem::files() const
{
    QList<FileDataPtr> list;
    if (m_source)
        list.append(m_source);
    // A record serving as both source and thumbnail is listed once.
    if (m_thumbnail && m_thumbnail != m_source)
        list.append(m_thumbnail);
    return list;
}

QString FileItem::placeholderThumbId(const QString& sourceFileId)
{
    return QLatin1Char('M') + sourceFileId;
}
