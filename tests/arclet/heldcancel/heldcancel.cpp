// Preloaded into a program, holds an archive job where libzip first asks
// whether to stop, its temporary file open: until the job is cancelled, so
// that it cannot end before, and for good after, as a job does that has not
// yet seen the cancel.
#include <zip.h>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Held
{
    zip_cancel_callback callback;
    void (*freeState)(void*);
    void* state;
};

int holdOnceCancelled(zip_t* archive, void* held)
{
    const auto* job = static_cast<const Held*>(held);
    if (!job->callback)
        return 0;
    while (job->callback(archive, job->state) == 0) {
        const timespec millisecond = {0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    for (;;)
        ::pause();
}

void freeHeld(void* held)
{
    auto* job = static_cast<Held*>(held);
    if (job->freeState)
        job->freeState(job->state);
    delete job;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
zip_register_cancel_callback_with_state(zip_t* archive, zip_cancel_callback callback, void (*freeState)(void*),
                                        void* state)
{
    using Register = int (*)(zip_t*, zip_cancel_callback, void (*)(void*), void*);
    static const auto registerCallback =
        reinterpret_cast<Register>(::dlsym(RTLD_NEXT, "zip_register_cancel_callback_with_state"));
    return registerCallback(archive, holdOnceCancelled, freeHeld, new Held{callback, freeState, state});
}
