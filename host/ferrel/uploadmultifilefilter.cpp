/*
 * Holds what one upload needs: the source, thumbnail and content stay fixed, while kind, file id
 * and completion can change under one mutex. finish() takes the completion out and runs it, so a
 * setCompletion() that comes later cannot stop that call.
 */
#include "uploadmultifilefilter.h"

UploadMultiFileFilter::UploadMultiFileFilter(const FileDataPtr& source, const FileDataPtr& thumbnail,
                                             const ContentItemPtr& content)
    : m_source(source)
    , m_thumbnail(thumbnail)
    , m_content(content)
{
}

int UploadMultiFileFilter::kind() const
{
    QMutexLocker locker(&m_mutex);
    return m_kind;
}

void UploadMultiFileFilter::setKind(int kind)
{
    QMutexLocker locker(&m_mutex);
    m_kind = kind;
}

QString UploadMultiFileFilter::fileId() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileId;
}

void UploadMultiFileFilter::setFileId(const QString& fileId)
{
    QMutexLocker locker(&m_mutex);
    m_fileId = fileId;
}

void UploadMultiFileFilter::setCompletion(Completion completion)
{
    QMutexLocker locker(&m_mutex);
    m_completion = std::move(completion);
}

void UploadMultiFileFilter::finish(int ret, int code)
{
    Completion completion;
    {
        QMutexLocker locker(&m_mutex);
        completion = std::move(m_completion);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly to make
        // a second finish() find nothing.
        m_completion = nullptr;
    }
    // Runs unlocked, since a completion that calls fileId() or setCompletion() here would
    // otherwise deadlock on the non-recursive mutex.
    if (completion)
        completion(ret, code);
}
