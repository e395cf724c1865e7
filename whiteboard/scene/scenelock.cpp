#include "scenelock.h"

#include <QDeadlineTimer>
#include <QThread>

namespace whiteboard {

namespace {

// A waiter that does not get in within this time is not coming (it was
// descheduled for long, or gave up a timed attempt): the holder goes on.
constexpr int HandOverPatienceMs = 200;

} // namespace

void SceneLock::lock()
{
    if (m_mutex.tryLock()) {
        acquired();
        return;
    }
    ++m_waiting;
    m_mutex.lock();
    --m_waiting;
    ++m_handedOver;
    acquired();
}

bool SceneLock::tryLock(int timeout)
{
    if (m_mutex.tryLock()) {
        acquired();
        return true;
    }
    if (timeout == 0)
        return false;
    ++m_waiting;
    const bool locked = m_mutex.tryLock(timeout);
    --m_waiting;
    if (!locked)
        return false;
    ++m_handedOver;
    acquired();
    return true;
}

void SceneLock::unlock()
{
    --m_depth;
    m_mutex.unlock();
}

void SceneLock::handOver()
{
    if (m_waiting.load() == 0 || m_depth != 1)
        return;
    const unsigned seen = m_handedOver.load();
    --m_depth;
    m_mutex.unlock();
    // The unlock wakes the waiter, but taking the lock straight back would
    // usually beat it to it.
    const QDeadlineTimer patience(HandOverPatienceMs);
    for (int round = 0; m_handedOver.load() == seen && m_waiting.load() > 0 && !patience.hasExpired(); ++round) {
        if (round < 64)
            QThread::yieldCurrentThread();
        else
            QThread::usleep(20);
    }
    lock();
}

} // namespace whiteboard
