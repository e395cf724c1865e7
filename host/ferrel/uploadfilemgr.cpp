/*
 * Forwards pause and cancel requests to the Ferrel given at construction, which is not owned and
 * must outlive their use.
 */
#include "uploadfilemgr.h"

#include "ferrel.h"

UploadFileMgr::UploadFileMgr(Ferrel* ferrel)
    : m_ferrel(ferrel)
{
}

bool UploadFileMgr::pauseUpload(const QString& fileId, bool pause)
{
    return m_ferrel->pauseUpload(fileId, pause);
}

bool UploadFileMgr::cancelUpload(const QString& fileId, const FileDataPtr& source, const FileDataPtr& thumbnail,
                                 int cancelType)
{
    // The file id alone picks the upload to cancel.
    Q_UNUSED(source)
    Q_UNUSED(thumbnail)
    Q_UNUSED(cancelType)
    return m_ferrel->cancelUpload(fileId);
}
