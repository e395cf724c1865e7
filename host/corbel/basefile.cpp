/*
 * Guards the id, key and digest with one mutex and keeps size and state in atomics. Each call
 * stands alone, so a reader may see a new id with an old size.
 */
#include "basefile.h"

BaseFile::BaseFile(QObject* parent)
    : QObject(parent)
{
}

BaseFile::~BaseFile() = default;

QString BaseFile::fileId() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileId;
}

void BaseFile::setFileId(const QString& fileId)
{
    QMutexLocker locker(&m_mutex);
    m_fileId = fileId;
}

QByteArray BaseFile::aesKey() const
{
    QMutexLocker locker(&m_mutex);
    return m_aesKey;
}

void BaseFile::setAesKey(const QByteArray& key)
{
    QMutexLocker locker(&m_mutex);
    m_aesKey = key;
}

QByteArray BaseFile::fileMd5() const
{
    QMutexLocker locker(&m_mutex);
    return m_md5;
}

void BaseFile::setFileMd5(const QByteArray& md5)
{
    QMutexLocker locker(&m_mutex);
    m_md5 = md5;
}

qint64 BaseFile::size() const
{
    return m_size.load();
}

void BaseFile::setSize(qint64 size)
{
    m_size.store(size);
}

int BaseFile::fileState() const
{
    return m_state.load();
}

// The exchange makes compare and store one step, so when two threads set the same new state only
// one signals. This takes no mutex, so a directly connected slot may call the accessors.
void BaseFile::setFileState(int state)
{
    if (m_state.exchange(state) != state)
        emit fileStateChanged(state);
}
