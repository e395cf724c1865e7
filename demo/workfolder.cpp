#include "workfolder.h"

#include "threadmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryFile>
#include <QTextStream>

#include <unistd.h>

namespace {

// Why the demo cannot keep its files in folder; empty when it can. A
// missing folder is made.
QString unusableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("not a folder");
    if (!info.exists() && !QDir().mkpath(folder))
        return QStringLiteral("the folder cannot be made");
    if (::access(QFile::encodeName(folder).constData(), R_OK | W_OK | X_OK) != 0)
        return QStringLiteral("the folder cannot be written");
    return QString();
}

// The temporary folder of a run given no folder; the only place one is
// made. Null, said on standard error, when the system's temporary folder
// takes none.
std::unique_ptr<SignalCleanup::TemporaryDir> makeTemporaryFolder()
{
    QTextStream err(stderr);
    // Empty when TMPDIR names no folder: the template would then put the
    // folder at the root of the file system.
    const QString base = QDir::tempPath();
    if (base.isEmpty()) {
        err << qEnvironmentVariable("TMPDIR") << ": no such folder, so no temporary folder can be made there (TMPDIR)";
    } else {
        auto temporary = std::make_unique<SignalCleanup::TemporaryDir>();
        if (temporary->isValid())
            return temporary;
        err << base << ": a temporary folder cannot be made there (" << temporary->reason() << ')';
    }
    err << "; give the command a folder, or set TMPDIR to one you can write\n";
    return nullptr;
}

// Why a small file cannot be written in folder, in the system's words;
// empty when it can. A lock file that cannot be written (a full disk, a
// file-size limit) is all QLockFile calls an unknown error.
QString whyUnwritable(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".parlo-demo-probe-XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    const QByteArray lockSized(128, '\n');
    if (probe.write(lockSized) != lockSized.size() || !probe.flush())
        return probe.errorString();
    return QString();
}

// A demo folder serves one run at a time: two runs would write the account's
// key, its store and the server's state over each other. False, said on
// standard error, when another run holds the folder.
bool claimFolder(WorkFolder* work)
{
    work->lock = std::make_unique<QLockFile>(QDir(work->path).filePath(QStringLiteral("parlo-demo.lock")));
    // A run takes as long as it takes: the folder is free again only when
    // its run has ended, or died.
    work->lock->setStaleLockTime(0);
    if (work->lock->tryLock(0))
        return true;
    QTextStream err(stderr);
    err << work->path << ": ";
    qint64 pid = 0;
    QString host;
    QString application;
    if (work->lock->error() == QLockFile::LockFailedError) {
        err << "the folder is in use by another run";
        if (work->lock->getLockInfo(&pid, &host, &application))
            err << " (process " << pid << ')';
        err << "; try again when it has ended\n";
    } else {
        const QString why = work->lock->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                        : whyUnwritable(work->path);
        err << "the folder cannot be locked (" << (why.isEmpty() ? QStringLiteral("unknown error") : why) << ")\n";
    }
    work->lock.reset();
    return false;
}

} // namespace

void waitForSharedWorker()
{
    QSemaphore done;
    ThreadManager::getInstance()->invoke([&done] { done.release(); }, true);
    done.acquire();
}

bool openWorkFolder(const QString& folder, WorkFolder* work)
{
    work->path = folder;
    if (folder.isEmpty()) {
        work->temporary = makeTemporaryFolder();
        if (!work->temporary)
            return false;
        work->path = work->temporary->path();
    }
    if (const QString why = unusableFolder(work->path); !why.isEmpty()) {
        QTextStream(stderr) << work->path << ": " << why << '\n';
        return false;
    }
    return claimFolder(work);
}

