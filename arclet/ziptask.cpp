#include "ziptask.h"
#include "arclet.h"

#include <QMutexLocker>

#include <openssl/crypto.h>

ZipTask::ZipTask(const QString& key, const QSharedPointer<ZipFileFilter>& filter)
    : m_key(key)
    , m_fileList(filter ? filter->fileList : QStringList())
    , m_filter(filter)
    , m_arclet(new Arclet(this))
    , m_zipPath(filter ? filter->zipPath : QString())
{
    // The provider deletes the job once it has handled the job's end.
    setAutoDelete(false);
    // The writer reports on the worker thread; forwarded from there.
    connect(m_arclet, &Arclet::processedProgress, this, &ZipTask::doProcessedProgress,
            Qt::DirectConnection);
}

ZipTask::~ZipTask()
{
    QMutexLocker wait(&m_runGuard);
}

void ZipTask::run()
{
    const int code = m_arclet->zipArchive(m_fileList, m_zipPath);
    m_result.store(code, std::memory_order_release);
    // libzip's temporary file names gave this pool thread libcrypto state.
    // Free it now: at process exit the thread may otherwise end only after
    // libcrypto's clean-up, and its state would never be freed.
    OPENSSL_thread_stop();
    QMutexLocker guard(&m_runGuard);
    emit finish(m_key, code);
}

void ZipTask::cancel()
{
    m_arclet->termination();
}

void ZipTask::doProcessedProgress(const qulonglong& processedSize, const qulonglong& totalSize)
{
    emit progress(m_key, processedSize, totalSize);
}
