/*
 * Keeps its own copy of the record, apart from the caller's.
 */
#include "mediasenditem.h"

MediaSendItem::MediaSendItem(const MediaSendData& data)
    : m_data(data)
{
}
