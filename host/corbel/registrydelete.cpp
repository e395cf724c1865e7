// The replacement global deallocation of a library that takes part in the
// allocation registry. Compiled into each such library and kept local to it
// by registrydelete.map, so it never serves another library's deletes.
#include "allocationregistry.h"

#include <cstdlib>
#include <new>

void operator delete(void* p) noexcept
{
    corbel::eraseAllocation(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    corbel::eraseAllocation(p);
    std::free(p);
}
