/*
 * Adds name, type, suffix and local path to the facts BaseFile holds, each read and written under
 * the inherited mutex. Getters return copies, so callers hold no reference into the record.
 */
#include "filedata.h"

#include "util.h"

FileData::FileData(QObject* parent)
    : BaseFile(parent)
{
}

FileData::~FileData() = default;

QString FileData::fileName() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileName;
}

void FileData::setFileName(const QString& name)
{
    QMutexLocker locker(&m_mutex);
    m_fileName = name;
}

FileDefines::FileType FileData::fileType() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileType;
}

void FileData::setFileType(FileDefines::FileType type)
{
    QMutexLocker locker(&m_mutex);
    m_fileType = type;
}

QString FileData::format() const
{
    QMutexLocker locker(&m_mutex);
    return m_format;
}

void FileData::setFormat(const QString& format)
{
    QMutexLocker locker(&m_mutex);
    m_format = format;
}

QString FileData::localPath() const
{
    QMutexLocker locker(&m_mutex);
    return m_localPath;
}

void FileData::setLocalPath(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    m_localPath = path;
}

bool FileData::localFileExists() const
{
    // localPath() releases the mutex before the disk is queried, so a slow drive does not block
    // other threads using this record.
    return Util::fileExists(localPath());
}

void FileData::copyFactsFrom(const FileData& other)
{
    setFileId(other.fileId());
    setAesKey(other.aesKey());
    setFileMd5(other.fileMd5());
    setSize(other.size());
    // fileName(), fileType() and format() are virtual, so what a subclass of FileData reports is
    // stored here, not necessarily the fields of other.
    setFileName(other.fileName());
    setFileType(other.fileType());
    setFormat(other.format());
    setLocalPath(other.localPath());
}
