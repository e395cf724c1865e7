// Stands in for a GL driver: holds an allocation in its own data to the end
// and never frees it, as Mesa's does.
#include <cstdlib>

namespace {

struct Held
{
    void* block = std::calloc(1, 56);
};

Held held;

} // namespace
