// The notification program reading a command line that never ends: a client
// gone wrong, or a file piped in by mistake. Each case writes one line of the
// given size in pipe-sized writes, then a line feed and the quit command, and
// reports the time until the program has ended and its peak resident size.
#include <QByteArray>
#include <QElapsedTimer>
#include <QTextStream>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Figures
{
    double ms = 0;
    long peakMb = 0;
    int status = -1;
};

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

Figures run(qint64 lineBytes, int writeBytes)
{
    int input[2];
    if (::pipe(input) != 0)
        return {};
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // No bus: the case measures the command channel alone.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parlo-bench", 1);
        ::execl(REMINDER_PROGRAM, REMINDER_PROGRAM, "run_reminder", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const QByteArray chunk(writeBytes, 'x');
    for (qint64 left = lineBytes; left > 0; left -= chunk.size()) {
        if (!writeAll(input[1], chunk.constData(), size_t(std::min<qint64>(left, chunk.size()))))
            break;
    }
    const char end[] = "\n{\"key\":0}\n";
    writeAll(input[1], end, sizeof end - 1);
    ::close(input[1]);

    Figures figures;
    struct rusage usage = {};
    ::wait4(child, &figures.status, 0, &usage);
    figures.ms = timer.nsecsElapsed() / 1e6;
    figures.peakMb = usage.ru_maxrss / 1024;
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    const qint64 megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTextStream out(stdout);
    out << "one line of " << megabytes << " MB, then a line feed and quit\n";
    for (int writeBytes : {64 * 1024, 4 * 1024}) {
        const Figures figures = run(megabytes * 1024 * 1024, writeBytes);
        out << "  written " << writeBytes / 1024 << " KB at a time: " << qRound(figures.ms) << " ms, peak "
            << figures.peakMb << " MB resident, exit status "
            << (WIFEXITED(figures.status) ? WEXITSTATUS(figures.status) : -1) << '\n';
        out.flush();
    }
    return 0;
}
