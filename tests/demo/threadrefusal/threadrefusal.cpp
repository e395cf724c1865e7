// Preloaded into a program, refuses every thread it asks for, as the system
// does when no memory is left for a thread's stack.
#include <cerrno>

#include <pthread.h>

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t*, const pthread_attr_t*,
                                                                     void* (*)(void*), void*)
{
    return EAGAIN;
}
