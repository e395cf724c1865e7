#include "outputcheck.h"

#include <QString>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

bool g_closed = false;

// A pipe or socket whose reader is gone.
bool readerGone(int error)
{
    if (error == EPIPE)
        return true;
    pollfd output = {STDOUT_FILENO, 0, 0};
    return ::poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP));
}

} // namespace

void OutputCheck::install()
{
    if (::fcntl(STDOUT_FILENO, F_GETFD) != -1)
        return;
    g_closed = true;
    // Opened for reading only: every write to it fails.
    const int standIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (standIn >= 0 && standIn != STDOUT_FILENO) {
        ::dup3(standIn, STDOUT_FILENO, O_CLOEXEC);
        ::close(standIn);
    }
}

int OutputCheck::finish(int status)
{
    const int error = std::fflush(stdout) == 0 ? 0 : errno;
    if (!std::ferror(stdout))
        return status;
    if (readerGone(error))
        return 128 + SIGPIPE;
    QString reason = QStringLiteral("standard output is closed");
    if (!g_closed) {
        // The failure may lie behind a flush that has passed: an empty
        // write asks the file again without adding to it.
        const int again = error ? error : ::write(STDOUT_FILENO, "", 0) < 0 ? errno : 0;
        reason = again ? QString::fromLocal8Bit(std::strerror(again)) : QStringLiteral("a write to it failed");
    }
    QTextStream(stderr) << "parlo-demo: the output could not be written: " << reason << '\n';
    return status == 0 ? 1 : status;
}
