#pragma once

#include "corbel_export.h"

#include <QHash>
#include <QPair>
#include <QRecursiveMutex>

#include <atomic>

// The process-wide table of live tracked allocations: address to the source
// file and line that allocated it. The file is a static string, never copied.
using AllocationSite = QPair<const char*, int>;

CORBEL_EXPORT extern QHash<qint64, AllocationSite> g_newObjHash;
CORBEL_EXPORT extern QRecursiveMutex g_memMutex;
// Once set, neither tracked construction nor the replacement delete touches
// the table or the lock. Read without the lock, hence atomic.
CORBEL_EXPORT extern std::atomic_bool g_bExit;

namespace corbel {

// Enters (or overwrites) the entry for p. Does nothing while g_bExit is set.
CORBEL_EXPORT void enterAllocation(void* p, const char* file, int line);

// Removes the entry for p, if any. Null and a set g_bExit cost no lock.
CORBEL_EXPORT void eraseAllocation(void* p) noexcept;

// Number of live entries, and the entry for one address (file null if none).
CORBEL_EXPORT int trackedAllocationCount();
CORBEL_EXPORT AllocationSite trackedAllocation(const void* p);

} // namespace corbel
