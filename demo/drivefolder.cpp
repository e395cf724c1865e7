/*
 * Lays out a drive under one root folder and decides whether a run may start, go on or must
 * refuse. Whether an entry for the account is there settles if the root counts as an existing
 * drive; the other paths are checked against that. A new drive is built in a side folder and moved
 * in piece by piece, while an existing one has its key read back. The sample is written
 * afterwards, inside the account's folder, and the note is removed by a separate call. Failures
 * come back as text for the user, and names already taken are not overwritten.
 */
#include "drivefolder.h"

#include "demostep.h"

#include "driveserver.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString NoteName = QStringLiteral("demo-drive.unfinished");
const QString SamplesName = QStringLiteral("samples");

QString reason(int error)
{
    return qt_error_string(error);
}

// Whether anything has the name, a link that leads nowhere included.
bool isThere(const QString& path, struct stat* info = nullptr)
{
    struct stat own;
    // lstat describes a link itself, not what it leads to, so callers that test for a folder or
    // regular file turn links away. info is filled only when this returns true.
    return ::lstat(QFile::encodeName(path).constData(), info ? info : &own) == 0;
}

// Moves a file under a name that nothing has, never in place of one; the
// error number when it cannot.
int moveToFreeName(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The check for a taken name and the rename are one step in the kernel, so nothing can slip in
    // between them as it could after a separate isThere.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // A file system that cannot rename so: a new link to it fails alike
    // where the name is taken.
    if (errno != EINVAL)
        return errno;
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

// Returns 0 once all bytes are written, else an error number. A short write goes on from where it
// stopped: of 10 bytes with 6 taken, the next call offers the last 4.
int writeAll(int fd, const QByteArray& content)
{
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t written = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno, so it is reported as EIO; going on would loop
        // without end.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += written;
    }
    return 0;
}

} // namespace

const QString DriveFolder::Account = QStringLiteral("demo-drive");

DriveFolder::DriveFolder(const QString& root)
    : m_root(QDir(root).absolutePath())
{
}

QString DriveFolder::keyFile() const
{
    return QDir(m_root).filePath(Account + QStringLiteral(".key"));
}

QString DriveFolder::stateFile() const
{
    return QDir(m_root).filePath(QStringLiteral("driveserver.state"));
}

QString DriveFolder::accountFolder() const
{
    return QDir(m_root).filePath(Account);
}

bool DriveFolder::holdsDrive() const
{
    // Anything with the account's name counts, even a plain file or a dangling link.
    return isThere(accountFolder());
}

QString DriveFolder::problem() const
{
    const bool existing = holdsDrive();
    for (const QString& needed : {stateFile(), keyFile()}) {
        const QString name = QFileInfo(needed).fileName();
        // Drive and part must be both there or both missing. With the drive there and only the key
        // gone, true != false gives the "without" message; with no drive but a key left over,
        // false != true gives the other.
        if (existing != isThere(needed)) {
            return existing ? QStringLiteral("holds the drive of an earlier run without %1, so the local drive server "
                                             "cannot serve it; use another folder")
                                  .arg(name)
                            : QStringLiteral("holds %1 but no drive (%2); use another folder").arg(name, Account);
        }
        // Read as it is: a pipe would keep the run waiting for a writer.
        if (existing && !QFileInfo(needed).isFile())
            return QStringLiteral("%1 of the drive of an earlier run is not a file; use another folder").arg(name);
    }
    return QString();
}

QByteArray DriveFolder::readKey(QString* error) const
{
    QFile file(keyFile());
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return QByteArray();
    }
    // One byte more than a key has, so a longer file shows: 40 bytes read as 33 and are refused,
    // where asking for 32 would pass them.
    const QByteArray key = file.read(33);
    if (key.size() != 32)
        *error = QStringLiteral("not an account key (32 bytes)");
    return key.size() == 32 ? key : QByteArray();
}

std::unique_ptr<SignalCleanup::NewFiles> DriveFolder::makeDrive(DriveServer& server, QByteArray* key, QString* error)
{
    const QDir root(m_root);
    // The order matters: the names are used by index below, and the loop that moves them pairs
    // each with its step in moved.
    const QString names[] = {QFileInfo(keyFile()).fileName(), QFileInfo(stateFile()).fileName(), NoteName};
    // Refuses early, before anything is made. A name taken after this check is still caught by the
    // move itself.
    for (const QString& name : names) {
        if (isThere(root.filePath(name))) {
            *error = QStringLiteral("%1 is there already; the demo replaces nothing").arg(root.filePath(name));
            return nullptr;
        }
    }
    // Made aside, then moved in, so a half-written file never has a name of
    // the drive's; what is left aside goes with the folder.
    SignalCleanup::TemporaryDir side(QStringLiteral(".parlo-demo-new-XXXXXX"), m_root);
    if (!side.isValid()) {
        *error = QStringLiteral("a new drive cannot be made in %1: %2").arg(m_root, side.reason());
        return nullptr;
    }
    // The account's master key, which seals the node keys kept in its
    // folder. The host takes it from the system's keychain; the demo keeps
    // it beside the drive, readable by its owner only.
    QByteArray made(32, Qt::Uninitialized);
    // Filled as 32 / 4 = 8 words of 32 bits, so the size has to stay a multiple of four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(made.data()), made.size() / 4);
    if (const QString failure = WholeFile::write(side.filePath(names[0]), made, QFile::ReadOwner | QFile::WriteOwner);
        !failure.isEmpty()) {
        *error = QStringLiteral("cannot write %1: %2").arg(keyFile(), failure);
        return nullptr;
    }
    DemoStep::reached("drive-key-made");
    QString failure;
    // Has the server write its state under the side folder first; it is pointed at the final path
    // once the file has moved.
    if (!server.keepStateIn(side.filePath(names[1]), &failure)) {
        *error = QStringLiteral("the local drive server's state cannot be written: ") + failure;
        return nullptr;
    }
    failure = WholeFile::write(side.filePath(NoteName),
                               "The demo's folder and file on this drive are not yet known to be stored.\n");
    if (!failure.isEmpty()) {
        *error = QStringLiteral("cannot write %1: %2").arg(root.filePath(NoteName), failure);
        return nullptr;
    }

    auto files = std::make_unique<SignalCleanup::NewFiles>();
    const char* const moved[] = {"drive-key-moved", "drive-state-moved", "drive-note-moved"};
    for (int i = 0; i < 3; ++i) {
        const QString& name = names[i];
        const QString target = root.filePath(name);
        // Listed before the move, so the file is never in place without being listed for removal.
        // That is why a name someone else took must be kept again below.
        files->add(target);
        if (const int failed = moveToFreeName(side.filePath(name), target); failed != 0) {
            // Someone else's, made meanwhile.
            if (failed == EEXIST)
                files->keep(target);
            *error = QStringLiteral("cannot make %1: %2").arg(target, reason(failed));
            return nullptr;
        }
        DemoStep::reached(moved[i]);
    }
    // The server was last given the side path, which has no file any more and goes when this
    // method returns.
    if (!server.keepStateIn(stateFile(), &failure)) {
        *error = QStringLiteral("the local drive server's state does not open: ") + failure;
        return nullptr;
    }
    // Made when the account opens.
    files->add(accountFolder());
    *key = made;
    // The key is handed out only here, so a caller that gets null finds its own unchanged.
    return files;
}

bool DriveFolder::stepsUnfinished() const
{
    return isThere(QDir(m_root).filePath(NoteName));
}

QString DriveFolder::stepsFinished() const
{
    const QString note = QDir(m_root).filePath(NoteName);
    // A note that is already gone counts as success, so this can be called again.
    if (::unlink(QFile::encodeName(note).constData()) != 0 && errno != ENOENT)
        return QStringLiteral("cannot remove %1: %2").arg(note, reason(errno));
    return QString();
}

QString DriveFolder::makeSample(const QString& name, const QByteArray& content, QString* error) const
{
    const QString folder = QDir(accountFolder()).filePath(SamplesName);
    struct stat info;
    // Makes one level only: the account's folder must exist by now. EEXIST passes here because the
    // check below decides what the existing entry is.
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(folder, reason(errno));
        return QString();
    }
    // A link to a folder fails this too, so the sample is not written through it to some other
    // place.
    if (!isThere(folder, &info) || !S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("%1 is not a folder the demo made; it is left as it is").arg(folder);
        return QString();
    }
    const QString path = QDir(folder).filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL lets the open succeed only if it makes the file, so the cleanup below can only remove
    // what this call made.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        // Saved at once, since the lstat in isThere may overwrite errno.
        const int opened = errno;
        // Made by an earlier try whose nodes were not stored.
        if (opened == EEXIST && isThere(path, &info) && S_ISREG(info.st_mode))
            return path;
        *error = opened == EEXIST ? QStringLiteral("%1 is there already, not a file the demo made; it is left as it is")
                                        .arg(path)
                                  : QStringLiteral("cannot write %1: %2").arg(path, reason(opened));
        return QString();
    }
    int written = writeAll(fd, content);
    // close can be the first to report a failed write, so its error counts, but an earlier one is
    // not replaced.
    if (::close(fd) != 0 && written == 0 && errno != EINTR)
        written = errno;
    if (written != 0) {
        ::unlink(encoded.constData());
        *error = QStringLiteral("cannot write %1: %2").arg(path, reason(written));
        return QString();
    }
    return path;
}

QString DriveFolder::inTheWayOfSample(const QString& name) const
{
    // Makes the same checks as makeSample without creating anything; missing entries are not in
    // the way. The folder comes first, as nothing can be looked up beneath a plain file.
    const QString folder = QDir(accountFolder()).filePath(SamplesName);
    struct stat info;
    if (isThere(folder, &info) && !S_ISDIR(info.st_mode))
        return folder;
    const QString path = QDir(folder).filePath(name);
    if (isThere(path, &info) && !S_ISREG(info.st_mode))
        return path;
    return QString();
}
