#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

// Large buffers are first touched page by page, which dominates reading and
// inflating a big file. Transparent huge pages make that one fault per 2 MiB
// instead of per 4 KiB. A hint only: call it before the buffer is written.
inline void adviseHugePages(void* buffer, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(HugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}
