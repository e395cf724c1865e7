/*
 * Keeps a message's type code and by default refers to no files.
 */
#include "contentitem.h"

ContentItem::ContentItem(int messageType)
    : m_messageType(messageType)
{
}

ContentItem::~ContentItem() = default;

QList<FileDataPtr> ContentItem::files() const
{
    return {};
}
