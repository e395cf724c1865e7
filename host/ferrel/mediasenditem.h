#pragma once

#include "ferrel_export.h"

#include "mediasenddata.h"

// A local file recognised for sending, owned by whoever asked for it.
class FERREL_EXPORT MediaSendItem final
{
public:
    explicit MediaSendItem(const MediaSendData& data);

    MediaSendData mediaData() const { return m_data; }

private:
    MediaSendData m_data;
};
