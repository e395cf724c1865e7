#pragma once

#include "ferrel_export.h"

#include "contentitem.h"
#include "filedata.h"

#include <QMutex>
#include <QSharedPointer>
#include <QString>

#include <functional>

// The request record of one upload: what to upload and whom to tell when
// it ends. The completion runs at most once, on a transfer thread.
class FERREL_EXPORT UploadMultiFileFilter final
{
public:
    using Completion = std::function<void(int ret, int code)>;

    UploadMultiFileFilter(const FileDataPtr& source, const FileDataPtr& thumbnail, const ContentItemPtr& content);

    FileDataPtr source() const { return m_source; }
    FileDataPtr thumbnail() const { return m_thumbnail; }
    ContentItemPtr content() const { return m_content; }

    int kind() const;
    void setKind(int kind);
    QString fileId() const;
    void setFileId(const QString& fileId);
    // An empty function clears it: the upload then reports nothing.
    void setCompletion(Completion completion);

    // Calls and clears the completion; later calls do nothing.
    void finish(int ret, int code);

private:
    const FileDataPtr m_source;
    const FileDataPtr m_thumbnail;
    const ContentItemPtr m_content;
    mutable QMutex m_mutex;
    int m_kind = 0;
    QString m_fileId;
    Completion m_completion;
};

using UploadMultiFileFilterPtr = QSharedPointer<UploadMultiFileFilter>;
