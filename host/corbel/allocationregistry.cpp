/*
 * Maps tracked addresses to their allocation sites in one hash table, guarded by one recursive
 * mutex. Once g_bExit is set, entries are neither added nor removed, but lookups still work.
 */
#include "allocationregistry.h"

QHash<qint64, AllocationSite> g_newObjHash;
QRecursiveMutex g_memMutex;
std::atomic_bool g_bExit{false};

namespace corbel {

static qint64 keyOf(const void* p)
{
    return static_cast<qint64>(reinterpret_cast<quintptr>(p));
}

void enterAllocation(void* p, const char* file, int line)
{
    if (g_bExit.load(std::memory_order_relaxed))
        return;
    // A negative timeout waits until the lock is free.
    g_memMutex.tryLock(-1);
    g_newObjHash.insert(keyOf(p), AllocationSite(file, line));
    g_memMutex.unlock();
}

// Must run before the memory is freed: another thread could otherwise be given the same address,
// enter it and lose its entry here.
void eraseAllocation(void* p) noexcept
{
    if (!p || g_bExit.load(std::memory_order_relaxed))
        return;
    g_memMutex.tryLock(-1);
    g_newObjHash.remove(keyOf(p));
    g_memMutex.unlock();
}

int trackedAllocationCount()
{
    QMutexLocker locker(&g_memMutex);
    return int(g_newObjHash.size());
}

AllocationSite trackedAllocation(const void* p)
{
    QMutexLocker locker(&g_memMutex);
    return g_newObjHash.value(keyOf(p), AllocationSite(nullptr, 0));
}

} // namespace corbel
