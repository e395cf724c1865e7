#include "zipprovider.h"
#include "gziputil.h"
#include "hugepages.h"
#include "ziptask.h"

#include <QFile>
#include <QMutexLocker>

namespace {
// The kind the host's finish callback receives for archive jobs.
constexpr int ZipFinishKind = 3;
constexpr int MaxRunningJobs = 4;
} // namespace

ZipProvider* ZipProvider::instance()
{
    static ZipProvider provider;
    return &provider;
}

ZipProvider::ZipProvider()
{
    m_pool.setObjectName(QStringLiteral("zip_thread_pool"));
    m_pool.setMaxThreadCount(MaxRunningJobs);
}

ZipProvider::~ZipProvider()
{
    // Job ends can no longer be handled once the provider is gone; free the
    // jobs it still holds once none of them runs.
    m_pool.waitForDone();
    QMutexLocker locker(&m_mutex);
    qDeleteAll(m_tasks);
    m_tasks.clear();
}

void ZipProvider::addZipFile(const QString& key, const QSharedPointer<ZipFileFilter>& filter)
{
    addTask(key, filter);
}

void ZipProvider::cancelZip(const QString& key)
{
    cancelTask(key);
}

void ZipProvider::addTask(const QString& key, const QSharedPointer<ZipFileFilter>& filter)
{
    auto* task = new ZipTask(key, filter);
    {
        QMutexLocker locker(&m_mutex);
        m_tasks.insert(key, task);
    }
    connect(task, &ZipTask::finish, this, &ZipProvider::doFinish, Qt::QueuedConnection);
    connect(task, &ZipTask::progress, this, &ZipProvider::doProgress, Qt::QueuedConnection);
    m_pool.start(task, 0);
}

void ZipProvider::cancelTask(const QString& key)
{
    QSharedPointer<ZipFileFilter> filter;
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_tasks.constFind(key);
        if (it == m_tasks.constEnd())
            return;
        it.value()->cancel();
        filter = it.value()->fileFilter();
    }
    if (filter && filter->finishCallback)
        filter->finishCallback(ZipFinishKind, ZipResult::Cancelled);
}

void ZipProvider::clearData()
{
    QMutexLocker locker(&m_mutex);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        ZipTask* task = it.value();
        task->cancel();
        // A job taken off the queue never runs and never reports: free it
        // here rather than leave it in the table for good.
        if (m_pool.tryTake(task)) {
            delete task;
            it = m_tasks.erase(it);
        } else {
            ++it;
        }
    }
    m_pool.waitForDone();
}

void ZipProvider::doFinish(const QString& key, int resultCode)
{
    auto* task = qobject_cast<ZipTask*>(sender());
    if (!task)
        return;
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_tasks.find(key);
        if (it != m_tasks.end() && it.value() == task)
            m_tasks.erase(it);
    }
    const QSharedPointer<ZipFileFilter> filter = task->fileFilter();
    if (filter) {
        filter->zipPath = task->zipPath();
        if (resultCode != ZipResult::Cancelled && filter->finishCallback)
            filter->finishCallback(ZipFinishKind, resultCode);
    }
    delete task;
}

void ZipProvider::doProgress(const QString&, qulonglong processedSize, qulonglong totalSize)
{
    auto* task = qobject_cast<ZipTask*>(sender());
    if (!task)
        return;
    const QSharedPointer<ZipFileFilter> filter = task->fileFilter();
    if (filter && filter->progressCallback)
        filter->progressCallback(processedSize, totalSize);
}

std::string ZipProvider::unzipTgs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    QByteArray data(qsizetype(qMax<qint64>(0, file.size())), Qt::Uninitialized);
    adviseHugePages(data.data(), std::size_t(data.size()));
    data.resize(qsizetype(qMax<qint64>(0, file.read(data.data(), data.size()))));
    data += file.readAll(); // what a growing file (or one without a size) still holds
    return gziputil::decompress(data.constData(), std::size_t(data.size()));
}
