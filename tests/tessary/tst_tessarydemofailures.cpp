// The demo host's drive command when things go wrong: on a full disk or
// past a file-size limit the run fails with the reason, keeps its key and
// the server's state whole, shows no node as saved that is not stored, and
// the next run, with space back, goes on; a refused change is told as what
// it was; nodes whose key is missing are named; each line comes as it
// happens, an error after the lines said before it.
#include "demoprocess.h"
#include "smalldisk.h"
#include "tessarydemofolder.h"

#include "driveserver.h"
#include "tessarystorage.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs the demo host with the files it writes limited to limit bytes, as
// ulimit -f does (SIGXFSZ ignored, as a shell that set it leaves it).
DemoRun runDemoWithFileSizeLimit(const QStringList& args, rlim_t limit)
{
    QProcess process;
    process.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    return runDemoIn(process, args);
}

// The nodes the run's pages showed without saying they are not saved.
QStringList shownAsStored(const QString& output)
{
    static const QRegularExpression line(QStringLiteral("^ +(?:folder|file) +(.+)  \\[(.*)\\]$"),
                                         QRegularExpression::MultilineOption);
    QStringList names;
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(2).contains(QStringLiteral("not saved")))
            names.append(match.captured(1));
    }
    return names;
}

// The nodes the run's upload page listed that the server has: uploads
// long finished.
QStringList finishedUploads(const QString& output)
{
    const qsizetype start = output.indexOf(QStringLiteral("\n  upload ("));
    if (start < 0)
        return {};
    const qsizetype end = output.indexOf(QStringLiteral("\n  folder picker ("), start);
    static const QRegularExpression line(QStringLiteral("^ +(?:folder|file) +(.+)  \\[(.*on the server.*)\\]$"),
                                         QRegularExpression::MultilineOption);
    QStringList names;
    for (auto it = line.globalMatch(output.mid(start, end < 0 ? -1 : end - start)); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

// The names of the folders and files the drive's store in folder holds.
QStringList storedNames(const QString& folder)
{
    const QString database = QDir(folder).filePath(QStringLiteral("demo-drive/tessary.db"));
    if (!QFileInfo::exists(database))
        return {};
    const QSharedPointer<storage::TessaryStorage> store = storage::TessaryStorage::open(database);
    QStringList names;
    storage::TessaryResultInfo paging;
    paging.sortField = storage::TessaryResultInfo::UpdateTime;
    for (int page = 0; store && page < 100; ++page) {
        const QList<storage::TessaryInfo> rows = store->infosAfter(storage::TessarySearchInfo(), paging);
        if (rows.isEmpty())
            break;
        for (const storage::TessaryInfo& row : rows)
            names.append(row.name);
        paging.moveCursorTo(rows.last());
    }
    return names;
}

} // namespace

class tst_TessaryDemoFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesThatFail_data();
    void writesThatFail();
    void aRefusalIsToldAsWhatItRefused_data();
    void aRefusalIsToldAsWhatItRefused();
    void linesComeInTheOrderTheyHappen();
    void nodesWhoseKeyIsMissingAreNamed();
    void aFolderThatCannotBeLockedSaysWhy_data();
    void aFolderThatCannotBeLockedSaysWhy();
    void driveStoreFailsWhenItSavesNothing();

private:
    // A folder holding the drive of one finished run.
    QTemporaryDir m_earlier;
};

void tst_TessaryDemoFailures::initTestCase()
{
    QVERIFY(m_earlier.isValid());
    const DemoRun run = runDemo({QStringLiteral("drive"), m_earlier.path()});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
}

void tst_TessaryDemoFailures::writesThatFail_data()
{
    QTest::addColumn<bool>("earlier");  // a copy of the earlier run's drive; else a new drive
    QTest::addColumn<bool>("fullDisk"); // else past a file-size limit
    QTest::addColumn<int>("kilobytes"); // the disk's size (a new drive), the space left (an earlier one), or the limit
    QTest::addColumn<bool>("twice");    // a second run before space is back

    QTest::newRow("a new drive on 8 KB") << false << true << 8 << false;
    QTest::newRow("a new drive on 100 KB") << false << true << 100 << false;
    QTest::newRow("a new drive on 256 KB, twice") << false << true << 256 << true;
    QTest::newRow("a new drive on 320 KB") << false << true << 320 << false;
    QTest::newRow("a new drive on 320 KB, twice") << false << true << 320 << true;
    QTest::newRow("an earlier drive, 4 KB left") << true << true << 4 << false;
    QTest::newRow("an earlier drive, 40 KB left") << true << true << 40 << false;
    QTest::newRow("a new drive, files up to 64 KB") << false << false << 64 << false;
    QTest::newRow("an earlier drive, files up to 16 KB") << true << false << 16 << false;
}

void tst_TessaryDemoFailures::writesThatFail()
{
    QFETCH(bool, earlier);
    QFETCH(bool, fullDisk);
    QFETCH(int, kilobytes);
    QFETCH(bool, twice);

    std::unique_ptr<SmallDisk> disk;
    QTemporaryDir tmp;
    QString folder = tmp.path();
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(earlier ? 8192 : kilobytes);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->why()));
        folder = disk->path();
    }
    const QString keyFile = QDir(folder).filePath(QStringLiteral("demo-drive.key"));
    const QString stateFile = QDir(folder).filePath(QStringLiteral("driveserver.state"));
    if (earlier) {
        QVERIFY(copyFolder(m_earlier.path(), folder));
        if (fullDisk)
            QVERIFY(disk->fill(qint64(kilobytes) * 1024));
    }
    const QByteArray key = contents(keyFile);
    const QByteArray state = contents(stateFile);

    const QStringList args{QStringLiteral("drive"), folder};
    const DemoRun run = fullDisk ? runDemo(args) : runDemoWithFileSizeLimit(args, rlim_t(kilobytes) * 1024);
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    static const QRegularExpression reason(
        QStringLiteral("No space left on device|database or disk is full|disk I/O error|File too large"));
    QVERIFY2(run.standardError.contains(reason), qPrintable(run.output()));
    QCOMPARE(finishedUploads(run.standardOutput), QStringList());
    if (twice) {
        const DemoRun again = runDemo(args);
        QVERIFY2(again.status == 1 && again.standardError.contains(reason),
                 qPrintable(run.output() + QStringLiteral("\nthen:\n") + again.output()));
        QCOMPARE(finishedUploads(again.standardOutput), QStringList());
    }

    // Space back, or no limit.
    if (fullDisk) {
        QVERIFY(!earlier || disk->free());
        QVERIFY(disk->grow(32768));
    }
    // The key and the server's state are whole, the earlier ones as they
    // were (the run stopped before any request could change the state).
    if (earlier) {
        QCOMPARE(contents(keyFile), key);
        QCOMPARE(contents(stateFile), state);
    } else {
        QVERIFY(!QFileInfo::exists(keyFile) || contents(keyFile).size() == 32);
    }
    if (QFileInfo::exists(stateFile)) {
        DriveServer server;
        QString error;
        QVERIFY2(server.keepStateIn(stateFile, &error), qPrintable(error));
    }
    // What was shown as saved is stored.
    const QStringList stored = storedNames(folder);
    for (const QString& name : shownAsStored(run.standardOutput))
        QVERIFY2(stored.contains(name), qPrintable(name + QStringLiteral(" is not stored; the run said:\n") + run.output()));

    // What the failed run made and did not store is named once (the
    // folder it stored is still created); with nothing of it stored, it is
    // made again.
    DemoRun next = runDemo(args);
    if (!earlier && next.status == 1) {
        static const QRegularExpression lost(QStringLiteral(
            "^an earlier run stopped before all it made was stored: the drive does not hold (Projects|plan.txt)\n$"));
        QVERIFY2(next.standardError.contains(lost),
                 qPrintable(run.output() + QStringLiteral("\nthen:\n") + next.output()));
        next = runDemo(args);
    }
    QVERIFY2(next.status == 0, qPrintable(run.output() + QStringLiteral("\nthen:\n") + next.output()));
    // A change the failed run left pending goes again as the drive resumes;
    // a list asked before its answer then leaves the node as the change has
    // it, and the log says so. Nothing else is said.
    static const QRegularExpression keptNewer(
        QStringLiteral("^journix: Drive merge refused server node \\S+: a change made since is on the server\n"),
        QRegularExpression::MultilineOption);
    QVERIFY2(QString(next.standardError).remove(keptNewer).isEmpty(), qPrintable(next.output()));
    QCOMPARE(finishedUploads(next.standardOutput), QStringList());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("demo-drive.unfinished"))));
    if (earlier) {
        QVERIFY2(next.standardOutput.contains(QStringLiteral("server: 4 live nodes")), qPrintable(next.output()));
        QVERIFY2(next.standardOutput.contains(QStringLiteral("my drive (root 1): 1 rows\n    file   plan v2.txt")),
                 qPrintable(next.output()));
    }
}

void tst_TessaryDemoFailures::aRefusalIsToldAsWhatItRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("says");

    QTest::newRow("313") << "313" << "the server refused the delete (313); requests 313: 1,";
    QTest::newRow("314") << "314" << "the server refused the move (314); requests 313: 1,";
    QTest::newRow("316") << "316" << "the server refused a new name or star (316); requests 313: 1,";
}

void tst_TessaryDemoFailures::aRefusalIsToldAsWhatItRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, says);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const DemoRun run = runDemo({QStringLiteral("drive"), QStringLiteral("--refuse"), command, tmp.path()});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("renamed, starred, moved, deleted (once taken back); ") + says),
             qPrintable(run.output()));
    QVERIFY2(!run.output().contains(QStringLiteral("confirmed")), qPrintable(run.output()));
    QVERIFY2(!run.output().contains(QStringLiteral("did not commit")), qPrintable(run.output()));
}

void tst_TessaryDemoFailures::linesComeInTheOrderTheyHappen()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const DemoRun run = runDemoIn(process, {QStringLiteral("drive"), QStringLiteral("--refuse"), QStringLiteral("312"),
                                            tmp.path()});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    // The refusal answers the creates, which follow the server's list.
    const QString& said = run.standardOutput;
    const qsizetype listed = said.indexOf(QStringLiteral("the server's list is taken in\n"));
    const qsizetype refused = said.indexOf(QStringLiteral("the server refused a request: 400"));
    QVERIFY2(listed >= 0 && refused > listed, qPrintable(said));
    QVERIFY2(said.indexOf(QStringLiteral("the server refused the creation (312)")) > refused, qPrintable(said));
}

void tst_TessaryDemoFailures::nodesWhoseKeyIsMissingAreNamed()
{
    QTemporaryDir tmp;
    QVERIFY(copyFolder(m_earlier.path(), tmp.path()));
    // The node keys are gone and the store lists the server again.
    QVERIFY(overwrite(tmp.filePath(QStringLiteral("demo-drive/securekeys.dat")), QByteArray()));
    for (const QString& name : {"tessary.db", "tessary.db-wal", "tessary.db-shm"})
        QFile::remove(tmp.filePath(QStringLiteral("demo-drive/") + name));

    for (int run = 1; run <= 2; ++run) {
        const DemoRun later = runDemo({QStringLiteral("drive"), tmp.path()});
        QVERIFY2(later.status == 1, qPrintable(later.output()));
        QCOMPARE(later.standardError.count(QRegularExpression(
                     QStringLiteral("cannot read the node with server id [^:]+: its key is missing\n"))),
                 2);
        QVERIFY2(later.standardError.contains(QStringLiteral("the drive cannot read 2 nodes")),
                 qPrintable(later.output()));
        // Never a normal row without a name.
        QVERIFY2(!later.standardOutput.contains(QRegularExpression(QStringLiteral("(folder|file) +  \\["))),
                 qPrintable(later.output()));
        QVERIFY2(later.standardOutput.contains(QRegularExpression(
                     QStringLiteral("file   \\(no name, server id [^)]+\\)  \\[cannot be read: its key is missing, "
                                    "on the server\\]"))),
                 qPrintable(later.output()));
    }
}

void tst_TessaryDemoFailures::aFolderThatCannotBeLockedSaysWhy_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("temporary"); // TMPDIR on the full disk, no folder given
    QTest::addColumn<bool>("fullDisk");  // else no file may grow past 0 bytes

    for (const char* command : {"drive", "drive-store"}) {
        QTest::addRow("%s, a full disk", command) << command << false << true;
        QTest::addRow("%s, a full TMPDIR", command) << command << true << true;
        QTest::addRow("%s, past the file-size limit", command) << command << false << false;
    }
}

void tst_TessaryDemoFailures::aFolderThatCannotBeLockedSaysWhy()
{
    QFETCH(QString, command);
    QFETCH(bool, temporary);
    QFETCH(bool, fullDisk);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    std::unique_ptr<SmallDisk> disk;
    QString folder = tmp.path();
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(64);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->why()));
        QVERIFY(disk->fill());
        folder = disk->path();
    }
    QProcess process;
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (temporary)
        environment.insert(QStringLiteral("TMPDIR"), folder);
    process.setProcessEnvironment(environment);
    if (!fullDisk) {
        process.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit fileSize{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
        });
    }
    const DemoRun run = runDemoIn(process, temporary ? QStringList{command} : QStringList{command, folder});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    const QString why = fullDisk ? QStringLiteral("No space left on device") : QStringLiteral("File too large");
    QVERIFY2(run.standardError.startsWith(folder)
                 && run.standardError.endsWith(QStringLiteral(": the folder cannot be locked (%1)\n").arg(why)),
             qPrintable(run.output()));
    QCOMPARE(entriesOf(folder), fullDisk ? QStringList{QStringLiteral("filler")} : QStringList());
}

void tst_TessaryDemoFailures::driveStoreFailsWhenItSavesNothing()
{
    SmallDisk disk(8192);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.why()));
    QVERIFY(disk.fill(96 * 1024));
    const QString folder = disk.filePath(QStringLiteral("store"));
    const DemoRun run = runDemo({QStringLiteral("drive-store"), folder});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.endsWith(QStringLiteral("the drive store could not save the folder and files (database "
                                                       "or disk is full); what it could not save is not stored, and "
                                                       "the store made here is removed\n")),
             qPrintable(run.output()));
    // Nothing a later run would take for an earlier run's files.
    QCOMPARE(entriesOf(folder), QStringList());

    QVERIFY(disk.free());
    const DemoRun later = runDemo({QStringLiteral("drive-store"), folder});
    QVERIFY2(later.status == 0, qPrintable(later.output()));
    QVERIFY2(!later.standardOutput.contains(QStringLiteral("earlier run")), qPrintable(later.output()));
    QVERIFY2(later.standardOutput.contains(QStringLiteral("Documents holds 5 nodes")), qPrintable(later.output()));
}

QTEST_GUILESS_MAIN(tst_TessaryDemoFailures)
#include "tst_tessarydemofailures.moc"
