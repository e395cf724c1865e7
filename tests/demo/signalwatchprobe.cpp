// A program whose signal watcher cannot wait: it lowers its limit of open
// files below the two descriptors the watcher waits on, so that every wait
// fails, wakes the watcher, and then waits for a signal. What it says is
// the watcher's own.
#include "signalcleanup.h"

#include <sys/resource.h>
#include <unistd.h>

int main()
{
    // Standard output is a pipe whose reader this program holds: closing
    // that wakes a watcher that is already waiting.
    int output[2];
    if (::pipe(output) != 0 || ::dup2(output[1], STDOUT_FILENO) < 0)
        return 3;
    ::close(output[1]);
    SignalCleanup::install();
    SignalCleanup::outputWritten();
    rlimit files = {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 3;
    files.rlim_cur = 1;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return 3;
    ::close(output[0]);
    for (;;)
        ::pause();
}
