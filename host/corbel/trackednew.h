#pragma once

#include "allocationregistry.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace corbel {

// Tracked construction: storage from malloc (the replacement delete frees
// with free), entered in the registry before the constructor runs.
template<typename T, typename... Args>
T* trackedNew(const char* file, int line, Args&&... args)
{
    void* storage = std::malloc(sizeof(T));
    if (!storage)
        throw std::bad_alloc();
    enterAllocation(storage, file, line);
    try {
        return new (storage) T(std::forward<Args>(args)...);
    } catch (...) {
        eraseAllocation(storage);
        std::free(storage);
        throw;
    }
}

} // namespace corbel

#define CORBEL_NEW(T, ...) corbel::trackedNew<T>(__FILE__, __LINE__, ##__VA_ARGS__)
