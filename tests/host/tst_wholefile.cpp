// Files replaced whole or not at all: what a failed write leaves, what a
// good one keeps of the file it replaces.
#include "smalldisk.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are listed too, so a temporary file left behind shows whatever its
// name. Sorting by name lets the result be compared with a fixed list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Uses lstat, so a link reports its own mode and not its target's. The file type bits are
// included: callers mask with 07777 to get the permissions. Zero means the entry could not be
// read.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesAndKeepsTheMode();
    void failureLeavesTheOldFile_data();
    void failureLeavesTheOldFile();
    void givenPermissionsHoldWhateverTheUmask();
    void linkIsFollowed();
    void fileTheUserMayNotWriteStays_data();
    void fileTheUserMayNotWriteStays();
};

void TestWholeFile::replacesAndKeepsTheMode()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("state"));
    QFile old(path);
    // Longer than the new content, so overwriting in place without cutting the file would leave a
    // tail to see.
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an old and longer content") > 0);
    old.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

    QCOMPARE(WholeFile::write(path, "new"), QString());
    QCOMPARE(contentOf(path), QByteArray("new"));
    // The replacement is expected to take over the mode of the file it replaces, not one given by
    // the umask.
    QCOMPARE(modeOf(path) & 07777, mode_t(0640));
    QCOMPARE(entriesOf(tmp.path()), QStringList{QStringLiteral("state")});
}

void TestWholeFile::failureLeavesTheOldFile_data()
{
    QTest::addColumn<bool>("fullDisk"); // else past the file-size limit
    QTest::addColumn<int>("size"); // of the new content
    QTest::addColumn<QString>("says");
    // A small content would fit a write buffer that fails only when flushed.
    QTest::newRow("a full disk, small") << true << 100 << "No space left on device";
    QTest::newRow("a full disk, large") << true << 100 * 1000 << "No space left on device";
    // SIGXFSZ at its default would end this process.
    QTest::newRow("past the file-size limit, small") << false << 100 << "File too large";
    QTest::newRow("past the file-size limit, large") << false << 100 * 1000 << "File too large";
}

// Both kinds of failure must return the bare system message, keep the old content and leave no
// extra file in the folder.
void TestWholeFile::failureLeavesTheOldFile()
{
    QFETCH(bool, fullDisk);
    QFETCH(int, size);
    QFETCH(QString, says);
    QTemporaryDir tmp;
    std::unique_ptr<SmallDisk> disk;
    QString folder = tmp.path();
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(256);
        // Where such a disk cannot be mounted, the case is skipped with the reason and not failed.
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->why()));
        folder = disk->path();
    }
    const QString path = QDir(folder).filePath(QStringLiteral("state"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    QStringList left{QStringLiteral("state")};
    if (fullDisk) {
        // The disk is filled only after the old file is on it. The filler stays in the folder, and
        // sorts before "state" in the expected list.
        QVERIFY(disk->fill());
        left.prepend(QStringLiteral("filler"));
    }

    const QByteArray content(size, 'n');
    QString why;
    if (fullDisk) {
        why = WholeFile::write(path, content);
    } else {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit before;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        // Fifty bytes, so even the small content of 100 goes past. Only the soft limit is lowered;
        // with the hard one kept, the process may raise it again.
        const rlimit limited{50, before.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        // Only this call runs under the limit. It is lifted before the checks, because a failing
        // QCOMPARE returns at once and would leave the rest of the process limited.
        why = WholeFile::write(path, content);
        ::setrlimit(RLIMIT_FSIZE, &before);
    }
    QCOMPARE(why, says);
    QCOMPARE(contentOf(path), QByteArray("old"));
    QCOMPARE(entriesOf(folder), left);

    // Once there is room again, the same write goes through.
    if (fullDisk)
        QVERIFY(disk->free());
    QCOMPARE(WholeFile::write(path, content), QString());
    QCOMPARE(contentOf(path), content);
}

void TestWholeFile::givenPermissionsHoldWhateverTheUmask()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("key"));
    // The umask belongs to the whole process, so the guard puts it back even when a check returns
    // early. At 0 it takes nothing away, and only the permissions passed in can narrow the file to
    // 0600.
    const mode_t umask = ::umask(0);
    const auto restore = qScopeGuard([umask] { ::umask(umask); });
    QCOMPARE(WholeFile::write(path, "secret", QFile::ReadOwner | QFile::WriteOwner), QString());
    QCOMPARE(modeOf(path) & 07777, mode_t(0600));
    // Without any, a new file is as open as the umask lets it be.
    QCOMPARE(WholeFile::write(tmp.filePath(QStringLiteral("open")), "shared"), QString());
    QCOMPARE(modeOf(tmp.filePath(QStringLiteral("open"))) & 07777, mode_t(0666));
}

void TestWholeFile::linkIsFollowed()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("file"));
    const QString link = tmp.filePath(QStringLiteral("link"));
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    QVERIFY(QFile::link(file, link));
    // Renaming a new file onto the link's own path would replace the link and leave the target
    // old, so the target has to be found first.
    QCOMPARE(WholeFile::write(link, "new"), QString());
    QVERIFY(S_ISLNK(modeOf(link)));
    QCOMPARE(contentOf(file), QByteArray("new"));
    QCOMPARE(entriesOf(tmp.path()), (QStringList{QStringLiteral("file"), QStringLiteral("link")}));
}

void TestWholeFile::fileTheUserMayNotWriteStays_data()
{
    QTest::addColumn<int>("mode"); // of the file there
    QTest::addColumn<QString>("says");
    // Its folder takes new files from anyone: only the check keeps the file.
    QTest::newRow("read-only") << 0444 << "Permission denied";
    QTest::newRow("writable by all") << 0666 << "";
}

// Replacing a file by rename needs write permission on the folder only, so a 0444 file would be
// replaced unless its own mode is checked.
void TestWholeFile::fileTheUserMayNotWriteStays()
{
    QFETCH(int, mode);
    QFETCH(QString, says);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // QTemporaryDir makes the folder for its owner alone; the writer may run as another user and
    // has to create files in it.
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 0777) == 0);
    const QString path = tmp.filePath(QStringLiteral("state"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    // Root may write any file: the writer runs as nobody then.
    constexpr int CannotDrop = 77;
    QProcess writer;
    // Runs in the child before the writer is started, so the test process keeps its own user. Only
    // plain system calls are made here, and _exit skips the cleanup that belongs to the parent.
    writer.setChildProcessModifier([] {
        constexpr uid_t Nobody = 65534;
        // The order matters: once the user id is given up, the process no longer has the right to
        // change its groups. A user other than root stays as it is.
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(CannotDrop);
    });
    writer.start(QStringLiteral(PARLO_WHOLE_FILE_WRITER), {path, QStringLiteral("new")});
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    if (writer.exitCode() == CannotDrop)
        QSKIP("running as root, and another user's id cannot be taken here");
    QCOMPARE(QString::fromLocal8Bit(writer.readAllStandardOutput()), says);
    // No message goes with exit code 0 and the new content, a message with 1 and the old content.
    QCOMPARE(writer.exitCode(), says.isEmpty() ? 0 : 1);
    QCOMPARE(contentOf(path), QByteArray(says.isEmpty() ? "new" : "old"));
    QCOMPARE(entriesOf(tmp.path()), QStringList{QStringLiteral("state")});
}

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
