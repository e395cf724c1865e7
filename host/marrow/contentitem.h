#pragma once

#include "marrow_export.h"

#include "filedata.h"

#include <QList>
#include <QSharedPointer>

// The content of one chat message.
class MARROW_EXPORT ContentItem
{
public:
    explicit ContentItem(int messageType);
    virtual ~ContentItem();

    int messageType() const { return m_messageType; }
    // The file records the content refers to, none for plain text.
    virtual QList<FileDataPtr> files() const;

private:
    int m_messageType;
};

using ContentItemPtr = QSharedPointer<ContentItem>;
