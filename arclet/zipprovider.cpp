#include "zipprovider.h"
#include "gziputil.h"
#include "hugepages.h"
#include "ziptask.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>

#include <openssl/crypto.h>

#include <atomic>

namespace {
// The kind the host's finish callback receives for archive jobs.
constexpr int ZipFinishKind = 3;
constexpr int MaxRunningJobs = 4;
// The provider while it exists, for the application's clean-up routine.
std::atomic<ZipProvider*> g_provider{nullptr};

// The file's content, but no more than max bytes: its stated size at once,
// then whatever a file that grows (or states no size) still holds.
QByteArray readAtMost(QFile& file, qint64 max)
{
    QByteArray data(qsizetype(qBound<qint64>(0, file.size(), max)), Qt::Uninitialized);
    adviseHugePages(data.data(), std::size_t(data.size()));
    qint64 filled = 0;
    while (filled < data.size()) {
        const qint64 got = file.read(data.data() + filled, data.size() - filled);
        if (got <= 0)
            break;
        filled += got;
    }
    data.resize(qsizetype(filled));
    char more[64 * 1024];
    while (data.size() < max) {
        const qint64 got = file.read(more, qMin<qint64>(sizeof more, max - data.size()));
        if (got <= 0)
            break;
        data.append(more, qsizetype(got));
    }
    return data;
}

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
    g_provider.store(this);
    // libzip draws its temporary file names from libcrypto. Starting libcrypto
    // now registers its exit handler before this object's destructor, so at
    // process exit the jobs stop before libcrypto is torn down.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    // Runs while the application object is destroyed, before the process's
    // exit handlers tear down the libraries libzip uses.
    qAddPostRoutine(&ZipProvider::stopAtExit);
}

ZipProvider::~ZipProvider()
{
    g_provider.store(nullptr);
    stopAll();
}

void ZipProvider::stopAtExit()
{
    if (ZipProvider* provider = g_provider.load())
        provider->stopAll();
}

// No job may start, or go on writing, once the process is going away: a
// waiting job would begin after library clean-up, and a running one would
// leave libzip's temporary file behind. Waiting jobs are dropped, running
// ones cancelled and waited for (a cancelled close removes its temporary
// file), and each job then reports the end its caller has not heard of.
void ZipProvider::stopAll()
{
    QList<ZipTask*> jobs;
    {
        QMutexLocker locker(&m_mutex);
        for (ZipTask* job : std::as_const(m_jobs)) {
            job->cancel();
            static_cast<void>(m_pool.tryTake(job)); // only a waiting job is in the queue
        }
        m_pool.waitForDone();
        jobs.swap(m_jobs);
        m_tasks.clear();
        // The ends and progress these jobs queued must not reach the slots.
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    }
    for (ZipTask* job : std::as_const(jobs)) {
        // A dropped job never ran.
        const int code = job->result() < 0 ? int(ZipResult::Cancelled) : job->result();
        const QSharedPointer<ZipFileFilter> filter = job->fileFilter();
        if (filter) {
            filter->zipPath = job->zipPath();
            const bool told = code == ZipResult::Cancelled && job->cancelReported();
            if (!told && filter->finishCallback)
                filter->finishCallback(ZipFinishKind, code);
        }
        delete job;
    }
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
    connect(task, &ZipTask::finish, this, &ZipProvider::doFinish, Qt::QueuedConnection);
    connect(task, &ZipTask::progress, this, &ZipProvider::doProgress, Qt::QueuedConnection);
    QMutexLocker locker(&m_mutex);
    m_tasks.insert(key, task);
    m_jobs.append(task);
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
        it.value()->setCancelReported();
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
            m_jobs.removeOne(task);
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
    // Not dereferenced before the table says the job is still alive.
    auto* task = static_cast<ZipTask*>(sender());
    {
        QMutexLocker locker(&m_mutex);
        if (!task || !m_jobs.removeOne(task))
            return;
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
    auto* task = static_cast<ZipTask*>(sender());
    QSharedPointer<ZipFileFilter> filter;
    {
        QMutexLocker locker(&m_mutex);
        if (!task || !m_jobs.contains(task))
            return;
        filter = task->fileFilter();
    }
    if (filter && filter->progressCallback)
        filter->progressCallback(processedSize, totalSize);
}

std::string ZipProvider::unzipTgs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    const gziputil::Decompressor codec;
    // What the codec would refuse is refused before it is read: a file far
    // larger than memory would otherwise be read whole first.
    codec.checkInputSize(std::size_t(qMax<qint64>(0, file.size())));
    // One byte past the limit is enough for the codec to refuse a file that grew.
    const QByteArray data = readAtMost(file, qint64(codec.maxInputBytes()) + 1);
    std::string content;
    codec.decompress(content, data.constData(), std::size_t(data.size()));
    return content;
}
