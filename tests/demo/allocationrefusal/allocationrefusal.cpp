// Preloaded into a program, refuses every allocation through operator new of
// PARLO_REFUSED_ALLOCATION_SIZE bytes or more, as the system does when memory
// runs short: small ones still succeed, so the program can say what failed.
#include <cstdlib>
#include <new>

namespace {

std::size_t refusedFrom()
{
    static const std::size_t size = [] {
        const char* given = std::getenv("PARLO_REFUSED_ALLOCATION_SIZE");
        return given ? std::size_t(std::strtoull(given, nullptr, 10)) : 0;
    }();
    return size;
}

} // namespace

__attribute__((visibility("default"))) void* operator new(std::size_t size)
{
    if (refusedFrom() > 0 && size >= refusedFrom())
        throw std::bad_alloc();
    if (void* memory = std::malloc(size > 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

__attribute__((visibility("default"))) void operator delete(void* memory) noexcept
{
    std::free(memory);
}

__attribute__((visibility("default"))) void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
