#pragma once

// A signed-in account in a temporary folder, with a real store and file
// transfers, for the drive's tests.
#include "accountbase.h"
#include "ferrel.h"
#include "tessarystorage.h"
#include "threadmanager.h"
#include "userstorageprovider.h"

#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

// An account whose clock a test can stop at a chosen time (ms since the
// epoch); it runs with the real clock while that is 0.
class ClockedAccount final : public AccountBase
{
public:
    using AccountBase::AccountBase;

    qint64 currentTime() override
    {
        const qint64 stopped = now;
        return stopped != 0 ? stopped : AccountBase::currentTime();
    }

    std::atomic<qint64> now{0};
};

struct TessaryTestAccount
{
    QTemporaryDir dir;
    ClockedAccount account{QStringLiteral("alice"), dir.path()};
    Ferrel* ferrel = new Ferrel(&account);

    storage::TessaryStorage& store() { return *account.storage()->tessaryStorage(); }
};

// Waits until every job queued on the host's shared worker so far has run.
inline bool flushSharedWorker()
{
    QSemaphore done;
    ThreadManager::getInstance()->invoke([&done] { done.release(); }, false);
    return done.tryAcquire(1, 10000);
}

// Holds the host's shared worker, and so the drive's store (the store
// thread's jobs wait for it too), until let go.
class SharedWorkerStall
{
public:
    ~SharedWorkerStall() { let(); }

    void hold()
    {
        if (m_held)
            return;
        auto started = std::make_shared<QSemaphore>();
        ThreadManager::getInstance()->invoke(
            [started, released = m_released] {
                started->release();
                // Bounded: a drive that waits on the store here would hang.
                released->tryAcquire(1, 60000);
            },
            false);
        started->acquire();
        m_held = true;
    }

    void let()
    {
        if (!m_held)
            return;
        m_released->release();
        m_held = false;
    }

private:
    std::shared_ptr<QSemaphore> m_released = std::make_shared<QSemaphore>();
    bool m_held = false;
};

inline storage::TessaryInfo specialRow(qint64 localId, const QString& nodeId)
{
    storage::TessaryInfo info;
    info.localId = localId;
    info.nodeId = nodeId;
    info.nodeType = localId == 1 ? 0 : 3;
    info.fileType = localId == 1 ? 0 : 3;
    return info;
}
