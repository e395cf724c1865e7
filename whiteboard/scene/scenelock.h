#pragma once

#include "whiteboard_export.h"

#include <QRecursiveMutex>

#include <atomic>

namespace whiteboard {

// The board's recursive lock, with a hand-over: a thread that holds it for
// a long job (the render worker painting a crowded board) calls handOver()
// between steps, and a thread blocked on the lock then gets it before the
// job goes on. A plain mutex would let the holder take it straight back,
// so input on the GUI thread could wait for a whole frame.
//
// Works with QMutexLocker like any mutex.
class WHITEBOARD_EXPORT SceneLock final
{
public:
    SceneLock() = default;
    SceneLock(const SceneLock&) = delete;
    SceneLock& operator=(const SceneLock&) = delete;

    void lock();
    bool tryLock(int timeout = 0);
    void unlock();

    // Called by the holder at a point where the guarded state may change
    // under it. Returns at once when nobody waits or the holder has taken
    // the lock more than once (an outer level still relies on it); else lets
    // the waiting thread in and takes the lock back after it.
    void handOver();

    // Threads blocked in lock() right now.
    int waiting() const { return m_waiting.load(); }

private:
    void acquired() { ++m_depth; }

    QRecursiveMutex m_mutex;
    std::atomic<int> m_waiting{0};
    // Counts acquisitions after a wait, so a handing-over holder sees that
    // its waiter got in.
    std::atomic<unsigned> m_handedOver{0};
    // Only the holder reads or writes it.
    int m_depth = 0;
};

} // namespace whiteboard
