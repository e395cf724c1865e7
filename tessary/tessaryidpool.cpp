#include "tessaryidpool.h"

#include "datainfomodel.h"
#include "jsonutil.h"
#include "tessarystorequeue.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

struct TessaryIdPool::State
{
    DataInfoModel* settings = nullptr;
    QMutex mutex;
    QStringList ids;
    // Changes made, and whether a write of them is on the shared worker.
    quint64 changes = 0;
    bool writeQueued = false;
    // Orders the writes, so an older pool never replaces a newer one.
    QMutex writeMutex;
    quint64 written = 0;
    bool closed = false;

    void write()
    {
        QMutexLocker writing(&writeMutex);
        if (closed || !settings)
            return;
        QStringList pool;
        quint64 at = 0;
        {
            QMutexLocker locker(&mutex);
            writeQueued = false;
            pool = ids;
            at = changes;
        }
        if (at <= written)
            return;
        settings->saveTessaryPrefetchIds(stringListToJson(pool));
        written = at;
    }
};

TessaryIdPool::TessaryIdPool(DataInfoModel* settings)
    : d(std::make_shared<State>())
{
    d->settings = settings;
}

TessaryIdPool::~TessaryIdPool()
{
    d->write();
    QMutexLocker writing(&d->writeMutex);
    d->closed = true;
}

void TessaryIdPool::load()
{
    QStringList pool;
    if (d->settings) {
        for (const QString& id : jsonToStringList(d->settings->tessaryPrefetchIds())) {
            if (!pool.contains(id))
                pool.append(id);
        }
    }
    QMutexLocker locker(&d->mutex);
    d->ids = pool;
}

QStringList TessaryIdPool::take(int count)
{
    QStringList taken;
    {
        QMutexLocker locker(&d->mutex);
        const qsizetype n = qBound(qsizetype(0), qsizetype(count), d->ids.size());
        if (n == 0)
            return taken;
        taken = d->ids.mid(0, n);
        d->ids.remove(0, n);
    }
    changed();
    return taken;
}

void TessaryIdPool::append(const QStringList& ids)
{
    {
        QMutexLocker locker(&d->mutex);
        for (const QString& id : ids) {
            // An id the pool already holds would be handed to two nodes.
            if (!d->ids.contains(id))
                d->ids.append(id);
        }
    }
    changed();
}

void TessaryIdPool::removeIf(const std::function<bool(const QString&)>& held)
{
    QStringList ids;
    {
        QMutexLocker locker(&d->mutex);
        ids = d->ids;
    }
    // Asked without the lock: held may read the store.
    QStringList gone;
    for (const QString& id : ids) {
        if (held(id))
            gone.append(id);
    }
    if (gone.isEmpty())
        return;
    {
        QMutexLocker locker(&d->mutex);
        for (const QString& id : gone)
            d->ids.removeAll(id);
    }
    changed();
}

void TessaryIdPool::flush()
{
    d->write();
}

void TessaryIdPool::changed()
{
    const QCoreApplication* app = QCoreApplication::instance();
    const bool fromMainThread = app && QThread::currentThread() == app->thread();
    // Posted under the lock: a take on another thread that finds the write
    // queued posts its rows behind it.
    QMutexLocker locker(&d->mutex);
    ++d->changes;
    if (d->writeQueued)
        return;
    d->writeQueued = true;
    TessaryStoreQueue::postJob([state = d] { state->write(); }, fromMainThread);
}
