#include "wholefile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return qt_error_string(error);
}

// Holds SIGXFSZ back on this thread while it lives, so that a write past
// the file-size limit fails with EFBIG; the signal that write raised is then
// taken off instead of being delivered later. One that was pending before
// is left alone.
class FileSizeSignalHeld final
{
public:
    FileSizeSignalHeld()
    {
        sigset_t signal;
        sigemptyset(&signal);
        sigaddset(&signal, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &signal, &m_previous);
        sigset_t pending;
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    }
    ~FileSizeSignalHeld()
    {
        if (!m_wasPending && !sigismember(&m_previous, SIGXFSZ)) {
            sigset_t signal;
            sigemptyset(&signal);
            sigaddset(&signal, SIGXFSZ);
            const timespec none = {0, 0};
            while (sigtimedwait(&signal, nullptr, &none) == SIGXFSZ) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t m_previous;
    bool m_wasPending = false;
};

// Every byte, or the error that stopped it (0 when all were written).
int writeAll(int fd, const QByteArray& content)
{
    const char* data = content.constData();
    for (qsizetype left = content.size(); left > 0;) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qsizetype>(left, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        left -= written;
    }
    return 0;
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    if (permissions & (QFileDevice::ReadOwner | QFileDevice::ReadUser))
        mode |= S_IRUSR;
    if (permissions & (QFileDevice::WriteOwner | QFileDevice::WriteUser))
        mode |= S_IWUSR;
    if (permissions & (QFileDevice::ExeOwner | QFileDevice::ExeUser))
        mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup)
        mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther)
        mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther)
        mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther)
        mode |= S_IXOTH;
    return mode;
}

// A device or a pipe takes the content as a stream.
QString writeInPlace(const QByteArray& target, const QByteArray& content)
{
    int fd;
    do {
        fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return reason(errno);
    int error = writeAll(fd, content);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error ? reason(error) : QString();
}

// A new file beside target, named as target and six random letters, made
// with mode (which the umask narrows); -1 with errno set when none can be.
int createBeside(const QByteArray& target, mode_t mode, QByteArray* name)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = target + '.';
        for (int i = 0; i < 6; ++i)
            *name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR))
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Where a rename's outcome is kept; a folder that cannot be synced (some
// file systems refuse) has done what it can.
void syncFolderOf(const QByteArray& file)
{
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString replace(const QByteArray& target, const struct stat* existing, const QByteArray& content,
                QFileDevice::Permissions permissions)
{
    // An old file is not exposed through the new one while it is written.
    const mode_t createMode = permissions ? modeOf(permissions) : existing ? S_IRUSR | S_IWUSR : 0666;
    QByteArray temporary;
    const int fd = createBeside(target, createMode, &temporary);
    if (fd < 0)
        return reason(errno);
    int error = 0;
    if (permissions) {
        // Exactly these, whatever the umask.
        if (::fchmod(fd, modeOf(permissions)) != 0)
            error = errno;
    } else if (existing) {
        // Its owner where this process may set it; its mode in any case.
        [[maybe_unused]] const int owned = ::fchown(fd, existing->st_uid, existing->st_gid);
        if (::fchmod(fd, existing->st_mode & 07777) != 0)
            error = errno;
    }
    if (!error)
        error = writeAll(fd, content);
    // A file system that cannot sync (EINVAL) keeps the data as it keeps any.
    if (!error && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.constData());
        return reason(error);
    }
    syncFolderOf(target);
    return {};
}

} // namespace

QString WholeFile::write(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    if (path.isEmpty())
        return reason(ENOENT);
    QByteArray target = QFile::encodeName(path);
    struct stat existing;
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return QStringLiteral("Filename refers to a directory");
    if (exists) {
        // A file that may not be written is not replaced either.
        if (::access(target.constData(), W_OK) != 0)
            return reason(errno);
        if (char* resolved = ::realpath(target.constData(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const FileSizeSignalHeld held;
    if (exists && !S_ISREG(existing.st_mode))
        return writeInPlace(target, content);
    return replace(target, exists ? &existing : nullptr, content, permissions);
}
