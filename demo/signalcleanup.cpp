#include "signalcleanup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Shared by the main thread and the watcher; never freed, as the watcher
// may still read it while the process exits.
struct State
{
    std::mutex mutex;
    std::vector<QByteArray> folders;
    std::vector<QByteArray> besides; // WrittenBeside's prefixes
    int cancelWake = -1; // the write end of the Cancel's pipe
    std::atomic<int> received{0};
    std::atomic<bool> outputWritten{false};
};

State& state()
{
    static State* const shared = new State;
    return *shared;
}

int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_parked{0};

void onSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// A write to a closed pipe then fails with EPIPE instead of ending the
// process; the watcher sees standard output closed and cleans up.
void onBrokenPipe(int)
{
}

// A write past the file-size limit (ulimit -f) then fails with EFBIG instead
// of ending the process, and the command reports it and cleans up as after
// a full disk.
void onFileTooLarge(int)
{
}

// Holds a thread still until the process exits.
void onPark(int)
{
    g_parked.fetch_add(1);
    for (;;)
        ::pause();
}

int parkSignal()
{
    return SIGRTMIN;
}

// The entries of an open folder, each handed to visit. System calls only.
template <typename Visit>
void forEachEntry(int folder, Visit visit)
{
    alignas(dirent64) char buffer[4096];
    for (ssize_t size; (size = ::getdents64(folder, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                visit(entry->d_name);
        }
    }
}

// Stops every other thread of the process in onPark, so that none writes
// into a folder while it is removed. They may be stopped holding any lock,
// the allocator's included: from here on only system calls.
void parkOtherThreads()
{
    constexpr int Most = 1024;
    pid_t signalled[Most];
    int count = 0;
    const pid_t process = ::getpid();
    const pid_t self = ::gettid();
    // A thread may start another before it stops: look again until no new
    // one shows.
    for (bool fresh = true; fresh;) {
        fresh = false;
        const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tasks < 0)
            return;
        forEachEntry(tasks, [&](const char* name) {
            pid_t thread = 0;
            for (const char* digit = name; *digit >= '0' && *digit <= '9'; ++digit)
                thread = thread * 10 + (*digit - '0');
            if (thread == self || count == Most || std::find(signalled, signalled + count, thread) != signalled + count)
                return;
            if (::syscall(SYS_tgkill, process, thread, parkSignal()) == 0) {
                signalled[count++] = thread;
                fresh = true;
            }
        });
        ::close(tasks);
        // A thread in the midst of ending never stops here: wait a second
        // at most.
        for (int waited = 0; g_parked.load() < count && waited < 1000; ++waited) {
            const timespec millisecond = {0, 1000000};
            ::nanosleep(&millisecond, nullptr);
        }
    }
}

// Removes name in folder with all it holds. System calls only.
void removeEntry(int folder, const char* name, int depth)
{
    if (::unlinkat(folder, name, 0) == 0 || errno != EISDIR || depth > 64)
        return;
    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner >= 0) {
        forEachEntry(inner, [&](const char* entry) { removeEntry(inner, entry, depth + 1); });
        ::close(inner);
    }
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

// The length of a libzip temporary file's suffix (its mkstemp template).
constexpr size_t SuffixLength = 6;

// Whether name is prefix and a suffix of six characters in the same folder.
bool isBeside(const char* name, size_t length, const QByteArray& prefix)
{
    const size_t prefixLength = size_t(prefix.size());
    return length == prefixLength + SuffixLength && std::memcmp(name, prefix.constData(), prefixLength) == 0
        && std::memchr(name + prefixLength, '/', SuffixLength) == nullptr;
}

// Removes each file named after one of prefixes that this process holds
// open for writing. Only those: a file of that name made by anyone else,
// or an input being read, stays. Every other thread is held. System calls
// only.
void removeWrittenBeside(const std::vector<QByteArray>& prefixes)
{
    if (prefixes.empty())
        return;
    const int fds = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0)
        return;
    forEachEntry(fds, [&](const char* entry) {
        int fd = 0;
        for (const char* digit = entry; *digit >= '0' && *digit <= '9'; ++digit)
            fd = fd * 10 + (*digit - '0');
        const int flags = ::fcntl(fd, F_GETFL);
        if (fd == fds || flags == -1 || (flags & O_ACCMODE) == O_RDONLY)
            return;
        char name[PATH_MAX];
        const ssize_t length = ::readlinkat(fds, entry, name, sizeof name - 1);
        if (length <= 0)
            return;
        name[length] = '\0';
        for (const QByteArray& prefix : prefixes) {
            if (isBeside(name, size_t(length), prefix)) {
                ::unlink(name);
                break;
            }
        }
    });
    ::close(fds);
}

// With every other thread held: what the demo made or was writing goes.
void removeLeftovers(const State& shared)
{
    removeWrittenBeside(shared.besides);
    for (const QByteArray& folder : shared.folders)
        removeEntry(AT_FDCWD, folder.constData(), 0);
}

void take(int signal)
{
    State& shared = state();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.received == 0 && shared.cancelWake >= 0) {
        shared.received = signal;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(shared.cancelWake, &byte, 1);
        return;
    }
    parkOtherThreads();
    removeLeftovers(shared);
    ::_exit(128 + signal);
}

// When the watcher cannot wait any more (poll fails, as without memory or
// beyond the limit of open files), the signals it handled end the process
// again as they would without the demo, clean-up left undone, and the user
// is told. None is lost: one that came meanwhile is taken now.
void stopWatching(int error)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::signal(signal, SIG_DFL);
    }
    char buffer[128];
    const char* reason = ::strerror_r(error, buffer, sizeof buffer);
    for (const char* part : {"parlo-demo: signals are no longer watched (", reason,
                             "); a signal now ends the demo at once, its temporary folders left behind\n"}) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, part, std::strlen(part));
    }
    char byte = 0;
    if (::read(g_signalPipe[0], &byte, 1) == 1)
        take(byte);
}

// Plain POSIX calls only: the thread is none of Qt's. A POSIX thread, as
// it may end when the process is out of descriptors or memory, where
// nothing should run on its way out.
void* watch(void* outputFd)
{
    const int output = int(reinterpret_cast<intptr_t>(outputFd));
    // No events asked of standard output: poll reports an error on a pipe
    // whose reader is gone, a hang-up on a closed socket or terminal.
    pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {output, 0, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            stopWatching(errno);
            return nullptr;
        }
        if (fds[0].revents & POLLIN) {
            char byte = 0;
            if (::read(fds[0].fd, &byte, 1) == 1)
                take(byte);
        }
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            fds[1].fd = -1; // reported once
            if (!(fds[1].revents & POLLNVAL) && !state().outputWritten)
                take(SIGPIPE);
        }
    }
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

// Keeps a signal ignored when the demo was started so (nohup, a
// background job), as the user asked.
void handleUnlessIgnored(int signal, void (*handler)(int))
{
    struct sigaction previous = {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_IGN)
        handle(signal, handler);
}

} // namespace

void SignalCleanup::install()
{
    // Taken before the pipe, which could otherwise get a closed stdout's
    // number.
    const int output = ::fcntl(STDOUT_FILENO, F_GETFD) == -1 ? -1 : STDOUT_FILENO;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default action
    state();
    handleUnlessIgnored(SIGINT, onSignal);
    handleUnlessIgnored(SIGTERM, onSignal);
    handleUnlessIgnored(SIGHUP, onSignal);
    handle(SIGPIPE, onBrokenPipe);
    handleUnlessIgnored(SIGXFSZ, onFileTooLarge);
    handle(parkSignal(), onPark);
    pthread_t watcher;
    if (::pthread_create(&watcher, nullptr, watch, reinterpret_cast<void*>(intptr_t(output))) == 0)
        ::pthread_detach(watcher);
}

int SignalCleanup::received()
{
    return state().received;
}

void SignalCleanup::outputWritten()
{
    state().outputWritten = true;
}

void SignalCleanup::endAtOnce(int status, const char* why)
{
    State& shared = state();
    // Held to the end: a signal now finds the folders being removed here.
    shared.mutex.lock();
    parkOtherThreads();
    removeLeftovers(shared);
    for (size_t left = std::strlen(why); left > 0;) {
        const ssize_t part = ::write(STDERR_FILENO, why, left);
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            break;
        why += part;
        left -= size_t(part);
    }
    ::_exit(status);
}

SignalCleanup::TemporaryDir::TemporaryDir(const QString& nameTemplate, const QString& parent)
    : m_parent(parent.isEmpty() ? QDir::tempPath() : parent)
{
    if (m_parent.isEmpty())
        return;
    State& shared = state();
    // Made and listed at once: a signal finds it either listed or not made.
    std::lock_guard<std::mutex> lock(shared.mutex);
    m_dir = std::make_unique<QTemporaryDir>(m_parent + u'/' + nameTemplate);
    if (!m_dir->isValid())
        return;
    m_dir->setAutoRemove(false);
    m_path = QFile::encodeName(m_dir->path());
    shared.folders.push_back(m_path);
}

SignalCleanup::TemporaryDir::~TemporaryDir()
{
    if (m_path.isEmpty())
        return;
    State& shared = state();
    // Removed and struck off at once, likewise.
    std::lock_guard<std::mutex> lock(shared.mutex);
    m_dir->remove();
    shared.folders.erase(std::find(shared.folders.begin(), shared.folders.end(), m_path));
}

bool SignalCleanup::TemporaryDir::isValid() const
{
    return m_dir && m_dir->isValid();
}

QString SignalCleanup::TemporaryDir::errorString() const
{
    const QString parent = m_parent.isEmpty() ? qEnvironmentVariable("TMPDIR") : m_parent;
    return QStringLiteral("cannot create a temporary folder in %1: %2").arg(parent, reason());
}

QString SignalCleanup::TemporaryDir::reason() const
{
    return m_dir ? m_dir->errorString() : QStringLiteral("no such folder (TMPDIR)");
}

QString SignalCleanup::TemporaryDir::path() const
{
    return m_dir ? m_dir->path() : QString();
}

QString SignalCleanup::TemporaryDir::filePath(const QString& fileName) const
{
    return m_dir ? m_dir->filePath(fileName) : QString();
}

SignalCleanup::WrittenBeside::WrittenBeside(const QString& path)
{
    // The system names an open file by its real path, links resolved.
    const QFileInfo file(path);
    char* folder = ::realpath(QFile::encodeName(file.absolutePath()).constData(), nullptr);
    if (!folder)
        return; // nothing can be written there
    m_prefix = QByteArray(folder) + '/' + QFile::encodeName(file.fileName()) + '.';
    std::free(folder);
    State& shared = state();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.besides.push_back(m_prefix);
}

SignalCleanup::WrittenBeside::~WrittenBeside()
{
    if (m_prefix.isEmpty())
        return;
    State& shared = state();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.besides.erase(std::find(shared.besides.begin(), shared.besides.end(), m_prefix));
}

SignalCleanup::Cancel::Cancel(std::function<void()> cancel)
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // a signal then ends the demo at once
    m_notifier = std::make_unique<QSocketNotifier>(m_wake[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this, cancel = std::move(cancel)] {
                         char byte;
                         [[maybe_unused]] const ssize_t got = ::read(m_wake[0], &byte, 1);
                         m_notifier->setEnabled(false);
                         cancel();
                     });
    State& shared = state();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.cancelWake = m_wake[1];
}

SignalCleanup::Cancel::~Cancel()
{
    if (m_wake[0] < 0)
        return;
    {
        State& shared = state();
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.cancelWake == m_wake[1])
            shared.cancelWake = -1;
    }
    m_notifier.reset();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}
