/*
 * Keeps a mutex-guarded set of file ids; adding ignores empty ids and repeats, and nothing removes
 * one.
 */
#include "filetransfermgr.h"

void FileTransferMgr::addFileId(const QString& fileId)
{
    if (fileId.isEmpty())
        return;
    QMutexLocker locker(&m_mutex);
    m_fileIds.insert(fileId);
}

bool FileTransferMgr::containsFileId(const QString& fileId) const
{
    QMutexLocker locker(&m_mutex);
    return m_fileIds.contains(fileId);
}
