// The demo host's drive and drive-store commands: a later run on the same
// folder goes on from the earlier one, a folder, store or server state that
// cannot serve is refused at once, with the reason, a folder serves one run
// at a time, a refusal from the server fails the run, and a signal leaves no
// temporary drive behind. A new drive is made whole or not at all, whenever
// a signal comes; the demo's own file never takes the place of anything of
// the user's; what the server refused or an earlier run did not store is
// told, or made when it can be.
#include "demoprocess.h"
#include "tessarydemofolder.h"

#include "accountbase.h"
#include "driveserver.h"
#include "ferrel.h"
#include "tessaryhandler.h"
#include "tessarymanager.h"
#include "tessarymodel.h"
#include "tessarydefine.h"
#include "tessarynode.h"
#include "tessarystorage.h"
#include "threadmanager.h"

#include <QLockFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// The pages a run showed at its end.
QString pagesOf(const DemoRun& run)
{
    const qsizetype at = run.standardOutput.indexOf(QStringLiteral("\npages:\n"));
    return at < 0 ? QString() : run.standardOutput.mid(at);
}

// Whether the run stopped before it started the drive.
bool stoppedAtOnce(const DemoRun& run)
{
    return !run.output().contains(QStringLiteral("listing the server"));
}

// Runs of the demo host started together.
QList<DemoRun> runDemoTogether(const QList<QStringList>& runs)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& args : runs) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(QStringLiteral(PARLO_DEMO), args);
    }
    QList<DemoRun> results;
    for (const auto& process : processes) {
        DemoRun run;
        if (process->waitForFinished(120000) && process->exitStatus() == QProcess::NormalExit) {
            run.status = process->exitCode();
            run.standardOutput = QString::fromUtf8(process->readAllStandardOutput());
            run.standardError = QString::fromUtf8(process->readAllStandardError());
        }
        results.append(run);
    }
    return results;
}

// Leaves a change pending in the drive an earlier run left in folder, as a
// run without a connection to the server does: plan v2.txt renamed to plan
// v3.txt. False when the drive did not take it.
bool renameWithoutServer(const QString& folder)
{
    const QByteArray key = contents(QDir(folder).filePath(QStringLiteral("demo-drive.key")));
    AccountBase account(QStringLiteral("demo-drive"), folder, key);
    new Ferrel(&account);
    std::unique_ptr<TessaryManager> manager = std::make_unique<TessaryManager>(&account);
    QSignalSpy loaded(manager.get(), &TessaryManager::pagesLoaded);
    manager->initTessary();
    if (!manager->isLoaded() && !loaded.wait(60000))
        return false;
    TessaryHandler* myCloud = manager->getMyCloudHandler();
    TessaryNode* plan = nullptr;
    for (int row = 0; row < myCloud->model()->count() && !plan; ++row) {
        TessaryNode* node = myCloud->model()->getNodeByIndex(row);
        plan = node->name() == QLatin1String("plan v2.txt") ? node : nullptr;
    }
    const bool pending = plan && myCloud->renameNode(plan->localId(), QStringLiteral("plan v3.txt"))
        && plan->pendingChanges() != 0;
    manager.reset();
    // Rows are saved on the host's shared worker.
    QSemaphore saved;
    ThreadManager::getInstance()->invoke([&saved] { saved.release(); }, false);
    return saved.tryAcquire(1, 10000) && pending;
}

// What a drive command makes in its folder, the lock aside.
const QStringList DriveParts{"demo-drive", "demo-drive.key", "demo-drive.unfinished", "driveserver.state"};

// The entries of folder that a drive command made there.
QStringList drivePartsIn(const QString& folder)
{
    QStringList made;
    for (const QString& name : entriesOf(folder)) {
        if (name != QLatin1String("parlo-demo.lock") && name != QLatin1String("plan.txt"))
            made.append(name);
    }
    return made;
}

// A new drive's run whose demo folder and file were made and changed.
bool madeTheFolderAndFile(const DemoRun& run)
{
    return run.status == 0 && run.standardOutput.contains(QStringLiteral("folder and file created on the server"))
        && run.standardOutput.contains(QStringLiteral("my drive (root 1): 1 rows\n    file   plan v2.txt"));
}

} // namespace

class tst_TessaryDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void driveGoesOnFromAnEarlierRun();
    void driveRefusesAtOnce_data();
    void driveRefusesAtOnce();
    void driveStoreShowsAnEarlierRun();
    void driveStoreRefusesAtOnce();
    void signalRemovesTheTemporaryDrive_data();
    void signalRemovesTheTemporaryDrive();
    void aFolderInUseIsRefused_data();
    void aFolderInUseIsRefused();
    void twoRunsAtOnceLeaveOneWholeDrive_data();
    void twoRunsAtOnceLeaveOneWholeDrive();
    void aRefusalFailsTheRun_data();
    void aRefusalFailsTheRun();
    void aTemporaryFolderThatCannotBeMadeIsNamed_data();
    void aTemporaryFolderThatCannotBeMadeIsNamed();
    void aDamagedKeyFile_data();
    void aDamagedKeyFile();
    void optionLikeWordsAreRefused_data();
    void optionLikeWordsAreRefused();
    void aFolderNamedLikeAnOption_data();
    void aFolderNamedLikeAnOption();
    void theUsersFilesAreLeftAlone_data();
    void theUsersFilesAreLeftAlone();
    void aThingInTheDemosOwnPlaceIsLeftAlone_data();
    void aThingInTheDemosOwnPlaceIsLeftAlone();
    void aSignalLeavesAWholeDriveOrNone_data();
    void aSignalLeavesAWholeDriveOrNone();
    void aRefusedCreationIsToldAndMadeAgain();
    void whatAnEarlierRunDidNotStoreIsFinishedOrTold_data();
    void whatAnEarlierRunDidNotStoreIsFinishedOrTold();

private:
    // A folder holding the drive of one finished run.
    QTemporaryDir m_earlier;
};

void tst_TessaryDemo::initTestCase()
{
    QVERIFY(m_earlier.isValid());
    const DemoRun run = runDemo({QStringLiteral("drive"), m_earlier.path()});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    QVERIFY2(run.standardOutput.contains(QStringLiteral("folder and file created on the server")),
             qPrintable(run.output()));
}

void tst_TessaryDemo::driveGoesOnFromAnEarlierRun()
{
    QTemporaryDir tmp;
    QVERIFY(copyFolder(m_earlier.path(), tmp.path()));
    const DemoRun run = runDemo({QStringLiteral("drive"), tmp.path()});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    const QString& out = run.standardOutput;
    QVERIFY2(out.contains(QStringLiteral("going on with the drive of an earlier run")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("the server's list is taken in")), qPrintable(out));
    // What the earlier run left, nothing made again.
    QVERIFY2(out.contains(QStringLiteral("server: 4 live nodes")), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("created on the server")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("my drive (root 1): 1 rows\n    file   plan v2.txt")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("trash (root 2): 1 rows\n    folder Projects  [normal, on the server]")),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("starred (root 1): 1 rows\n    file   plan v2.txt")), qPrintable(out));
    QVERIFY2(!run.standardError.contains(QStringLiteral("operation error")), qPrintable(run.output()));
}

void tst_TessaryDemo::driveRefusesAtOnce_data()
{
    QTest::addColumn<QString>("damage"); // what is done to a copy of the earlier run's folder
    QTest::addColumn<QString>("says");

    QTest::newRow("a file, not a folder") << "file" << "not a folder";
    QTest::newRow("no server state") << "remove driveserver.state"
                                     << "holds the drive of an earlier run without driveserver.state, so the local "
                                        "drive server cannot serve it";
    QTest::newRow("no account key") << "remove demo-drive.key" << "without demo-drive.key";
    QTest::newRow("a server state that is no state")
        << "garble driveserver.state" << "the local drive server's state does not open: not a drive server state file";
    QTest::newRow("a state without a drive") << "remove demo-drive" << "holds driveserver.state but no drive";
    QTest::newRow("a store that is no database") << "garble demo-drive/tessary.db"
                                                 << "does not open: exec failed: file is not a database";
    QTest::newRow("a key that is no key") << "garble demo-drive.key" << "not an account key";
    QTest::newRow("unreadable settings") << "garble demo-drive/datainfo.json" << "ignoring unreadable settings";
}

void tst_TessaryDemo::driveRefusesAtOnce()
{
    QFETCH(QString, damage);
    QFETCH(QString, says);

    QTemporaryDir tmp;
    QVERIFY(copyFolder(m_earlier.path(), tmp.path()));
    QString folder = tmp.path();
    const QString target = tmp.filePath(damage.section(u' ', 1));
    if (damage == QLatin1String("file")) {
        folder = tmp.filePath(QStringLiteral("notes.txt"));
        QVERIFY(overwrite(folder, "notes"));
    } else if (damage.startsWith(QLatin1String("remove"))) {
        QVERIFY(QFileInfo(target).isDir() ? QDir(target).removeRecursively() : QFile::remove(target));
    } else {
        // The write-ahead log would let SQLite find the database again.
        QFile::remove(target + QStringLiteral("-wal"));
        QFile::remove(target + QStringLiteral("-shm"));
        QVERIFY(overwrite(target, QByteArray("garbled, not what the file held").repeated(200)));
    }
    const qint64 stateSize = QFileInfo(tmp.filePath(QStringLiteral("driveserver.state"))).size();

    const DemoRun run = runDemo({QStringLiteral("drive"), folder});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(says), qPrintable(run.output()));
    QVERIFY2(stoppedAtOnce(run), qPrintable(run.output()));
    // The server's state was not written over.
    QCOMPARE(QFileInfo(tmp.filePath(QStringLiteral("driveserver.state"))).size(), stateSize);
}

void tst_TessaryDemo::driveStoreShowsAnEarlierRun()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const DemoRun first = runDemo({QStringLiteral("drive-store"), tmp.path()});
    QVERIFY2(first.status == 0, qPrintable(first.output()));
    QVERIFY2(!first.standardOutput.contains(QStringLiteral("earlier run")), qPrintable(first.output()));

    for (int run = 2; run <= 3; ++run) {
        const DemoRun later = runDemo({QStringLiteral("drive-store"), tmp.path()});
        QVERIFY2(later.status == 0, qPrintable(later.output()));
        const QString& out = later.standardOutput;
        QVERIFY2(out.contains(QStringLiteral("it holds the folder and files of an earlier run; showing them")),
                 qPrintable(out));
        QCOMPARE(out.count(QStringLiteral("Report_final.pdf")), 2); // its page and the search
        QVERIFY2(out.contains(QStringLiteral("PDF files below My drive: 1\n")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Documents holds 5 nodes")), qPrintable(out));
    }
}

void tst_TessaryDemo::driveStoreRefusesAtOnce()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("a file"));
    QVERIFY(overwrite(file, "text"));
    DemoRun run = runDemo({QStringLiteral("drive-store"), file});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("a file: not a folder")), qPrintable(run.output()));

    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("demo")));
    QVERIFY(overwrite(tmp.filePath(QStringLiteral("demo/tessary.db")), QByteArray("not a database").repeated(300)));
    run = runDemo({QStringLiteral("drive-store"), tmp.path()});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("does not open")), qPrintable(run.output()));
    QVERIFY2(!run.standardOutput.contains(QStringLiteral("Documents")), qPrintable(run.output()));
}

void tst_TessaryDemo::signalRemovesTheTemporaryDrive_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void tst_TessaryDemo::signalRemovesTheTemporaryDrive()
{
    QFETCH(int, signal);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcess demo;
    demo.setProcessEnvironment(temporaryIn(temporary.path()));
    demo.start(QStringLiteral(PARLO_DEMO), {QStringLiteral("drive")});
    // Each line comes as it happens: the server's list is taken in while
    // the creates still wait for their answers (the create worker alone
    // waits three seconds for further nodes).
    QByteArray seen;
    QVERIFY2(waitForOutput(demo, "the server's list is taken in\n", seen), seen.constData());
    QCOMPARE(signalAndWait(demo, signal), 128 + signal);
    // What was said before the signal stays said.
    seen += demo.readAllStandardOutput();
    QVERIFY2(seen.startsWith("account folder: "), seen.constData());
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_TessaryDemo::aFolderInUseIsRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("drive") << "drive";
    QTest::newRow("drive-store") << "drive-store";
}

void tst_TessaryDemo::aFolderInUseIsRefused()
{
    QFETCH(QString, command);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Another run holds the folder.
    QLockFile otherRun(tmp.filePath(QStringLiteral("parlo-demo.lock")));
    QVERIFY(otherRun.tryLock(0));
    DemoRun run = runDemo({command, tmp.path()});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("%1: the folder is in use by another run (process %2)")
                                            .arg(tmp.path())
                                            .arg(QCoreApplication::applicationPid())),
             qPrintable(run.output()));
    QVERIFY2(run.standardOutput.isEmpty(), qPrintable(run.output()));
    // Nothing was made beside the other run's lock.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("parlo-demo.lock")});

    otherRun.unlock();
    run = runDemo({command, tmp.path()});
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("parlo-demo.lock"))));
}

void tst_TessaryDemo::twoRunsAtOnceLeaveOneWholeDrive_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("goesOn"); // what a run says that finds the drive made
    QTest::addColumn<QString>("whole");  // what a run shows of a whole drive

    QTest::newRow("drive") << "drive" << "going on with the drive of an earlier run"
                           << "server: 4 live nodes";
    QTest::newRow("drive-store") << "drive-store" << "it holds the folder and files of an earlier run"
                                 << "Documents holds 5 nodes";
}

void tst_TessaryDemo::twoRunsAtOnceLeaveOneWholeDrive()
{
    QFETCH(QString, command);
    QFETCH(QString, goesOn);
    QFETCH(QString, whole);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString folder = tmp.filePath(QStringLiteral("new"));
    // Whether they overlap or not, one run makes the drive: the other finds
    // it made, or finds the folder in use and changes nothing.
    int made = 0;
    for (const DemoRun& run : runDemoTogether({{command, folder}, {command, folder}})) {
        if (run.status == 1) {
            QVERIFY2(run.standardError.contains(QStringLiteral("the folder is in use by another run")),
                     qPrintable(run.output()));
            QVERIFY2(run.standardOutput.isEmpty(), qPrintable(run.output()));
            continue;
        }
        QVERIFY2(run.status == 0, qPrintable(QStringLiteral("status %1: %2").arg(run.status).arg(run.output())));
        made += run.standardOutput.contains(goesOn) ? 0 : 1;
    }
    QCOMPARE(made, 1);

    const DemoRun after = runDemo({command, folder});
    QVERIFY2(after.status == 0, qPrintable(after.output()));
    QVERIFY2(after.standardOutput.contains(goesOn), qPrintable(after.output()));
    QVERIFY2(after.standardOutput.contains(whole), qPrintable(after.output()));
}

void tst_TessaryDemo::aRefusalFailsTheRun_data()
{
    QTest::addColumn<bool>("earlier"); // on a copy of the earlier run's folder, a rename left pending
    QTest::addColumn<QString>("command");

    QTest::newRow("a new drive's folder and file") << false << "312";
    QTest::newRow("a new drive's rename") << false << "316";
    QTest::newRow("a rename left pending, sent again") << true << "316";
}

void tst_TessaryDemo::aRefusalFailsTheRun()
{
    QFETCH(bool, earlier);
    QFETCH(QString, command);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    if (earlier) {
        QVERIFY(copyFolder(m_earlier.path(), tmp.path()));
        QVERIFY(renameWithoutServer(tmp.path()));
    }
    const DemoRun run = runDemo({QStringLiteral("drive"), QStringLiteral("--refuse"), command, tmp.path()});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("the server refused a request: 400")), qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("the server refused 1 request\n")), qPrintable(run.output()));

    // The drive opens afterwards, with nothing left to answer.
    const DemoRun after = runDemo({QStringLiteral("drive"), tmp.path()});
    QVERIFY2(after.status == 0, qPrintable(after.output()));
    QVERIFY2(after.standardOutput.contains(QStringLiteral("going on with the drive of an earlier run")),
             qPrintable(after.output()));
    QVERIFY2(after.standardError.isEmpty(), qPrintable(after.output()));
    // What it showed as on the server is what the server holds: the next
    // run, which lists the server's changes since, shows the same.
    const DemoRun again = runDemo({QStringLiteral("drive"), tmp.path()});
    QVERIFY2(again.status == 0, qPrintable(again.output()));
    QCOMPARE(pagesOf(again), pagesOf(after));
}

void tst_TessaryDemo::aTemporaryFolderThatCannotBeMadeIsNamed_data()
{
    QTest::addColumn<QString>("tmpdir"); // below the test's folder
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("says");

    QTest::newRow("a file") << "a file" << false << "a temporary folder cannot be made there (";
    QTest::newRow("no such folder") << "gone/deeper" << false << "no such folder";
    QTest::newRow("a folder that cannot be written")
        << "read-only" << true << "a temporary folder cannot be made there (";
}

void tst_TessaryDemo::aTemporaryFolderThatCannotBeMadeIsNamed()
{
    QFETCH(QString, tmpdir);
    QFETCH(bool, readOnly);
    QFETCH(QString, says);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(tmpdir);
    if (tmpdir == QLatin1String("a file"))
        QVERIFY(overwrite(path, "text"));
    if (readOnly) {
        if (!fileModesHoldChildren(tmp.path()))
            QSKIP("file modes do not hold a child process here");
        QVERIFY(QDir().mkpath(path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), path);
    // The demo host's own runtime folder would go to the temporary folder too.
    QTemporaryDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    const DemoRun run = runDemo({QStringLiteral("drive")}, readOnly, environment);
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.startsWith(path + QStringLiteral(": ") + says), qPrintable(run.output()));
    QVERIFY2(stoppedAtOnce(run), qPrintable(run.output()));
}

void tst_TessaryDemo::aDamagedKeyFile_data()
{
    QTest::addColumn<bool>("cutShort"); // a record cut short, as a crash while adding a key leaves it; else garbage

    QTest::newRow("a record cut short: repaired") << true;
    QTest::newRow("garbage: left alone") << false;
}

void tst_TessaryDemo::aDamagedKeyFile()
{
    QFETCH(bool, cutShort);

    QTemporaryDir tmp;
    QVERIFY(copyFolder(m_earlier.path(), tmp.path()));
    const QString keyFile = tmp.filePath(QStringLiteral("demo-drive/securekeys.dat"));
    const QByteArray keys = contents(keyFile);
    QVERIFY(keys.size() > 4);
    // The file is a row of records, each a 32-bit big-endian length and
    // what it counts; the first, cut 5 bytes short, is what a crash leaves.
    const QByteArray tail = cutShort ? keys.left(4 + qFromBigEndian<quint32>(keys.constData()) - 5)
                                     : QByteArray("garbage, no crash leaves this");
    QVERIFY(append(keyFile, tail));

    const DemoRun run = runDemo({QStringLiteral("drive"), tmp.path()});
    if (cutShort) {
        QVERIFY2(run.status == 0, qPrintable(run.output()));
        QVERIFY2(run.standardOutput.startsWith(QStringLiteral("repaired on opening: dropping a damaged tail of the "
                                                              "key file")),
                 qPrintable(run.output()));
        QVERIFY2(run.standardOutput.contains(QStringLiteral("my drive (root 1): 1 rows\n    file   plan v2.txt")),
                 qPrintable(run.output()));
        QCOMPARE(contents(keyFile), keys);
        const DemoRun again = runDemo({QStringLiteral("drive"), tmp.path()});
        QVERIFY2(again.status == 0, qPrintable(again.output()));
        QVERIFY2(!again.output().contains(QStringLiteral("repaired")), qPrintable(again.output()));
    } else {
        QVERIFY2(run.status == 1, qPrintable(run.output()));
        QVERIFY2(run.standardError.contains(QStringLiteral("does not open: the key file")), qPrintable(run.output()));
        QVERIFY2(run.standardError.contains(QStringLiteral("is damaged after byte %1").arg(keys.size())),
                 qPrintable(run.output()));
        QVERIFY2(stoppedAtOnce(run), qPrintable(run.output()));
        QCOMPARE(contents(keyFile), keys + tail);
    }
}

void tst_TessaryDemo::optionLikeWordsAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("unknown"); // empty: the usage alone

    QTest::newRow("drive --nosuch") << QStringList{"drive", "--nosuch"} << "--nosuch";
    QTest::newRow("drive -style") << QStringList{"drive", "-style"} << "-style";
    QTest::newRow("drive --refuse=311") << QStringList{"drive", "--refuse=311"} << "--refuse=311";
    QTest::newRow("drive --refuse 311 -x") << QStringList{"drive", "--refuse", "311", "-x"} << "-x";
    QTest::newRow("drive --refuse -style") << QStringList{"drive", "--refuse", "-style"} << QString();
    QTest::newRow("drive-store --help") << QStringList{"drive-store", "--help"} << "--help";
    QTest::newRow("drive-store -") << QStringList{"drive-store", "-"} << "-";
    QTest::newRow("drive-store -- a b") << QStringList{"drive-store", "--", "a", "b"} << QString();
}

void tst_TessaryDemo::optionLikeWordsAreRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, unknown);
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());
    const DemoRun run = runDemo(args, false, temporaryIn(temporary.path()), work.path());
    QVERIFY2(run.status == 2, qPrintable(run.output()));
    const QString usage = args.first() == QLatin1String("drive")
        ? QStringLiteral("usage: parlo-demo drive [--refuse 311-316] [--] [folder]\n")
        : QStringLiteral("usage: parlo-demo drive-store [--] [folder]\n");
    const QString says = unknown.isEmpty()
        ? usage
        : QStringLiteral("unknown option \"%1\": a folder whose name begins with \"-\" is given as ./%1 or after --\n")
                  .arg(unknown)
            + usage;
    QCOMPARE(run.standardError, says);
    QCOMPARE(run.standardOutput, QString());
    QCOMPARE(entriesOf(work.path()), QStringList());
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_TessaryDemo::aFolderNamedLikeAnOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("made"); // the drive's folder in the working folder

    QTest::newRow("drive-store ./-style") << QStringList{"drive-store", "./-style"} << "-style/demo";
    QTest::newRow("drive-store -- -style") << QStringList{"drive-store", "--", "-style"} << "-style/demo";
    QTest::newRow("drive-store -- --") << QStringList{"drive-store", "--", "--"} << "--/demo";
    QTest::newRow("drive --refuse 311 -- -style")
        << QStringList{"drive", "--refuse", "311", "--", "-style"} << "-style/demo-drive";
}

void tst_TessaryDemo::aFolderNamedLikeAnOption()
{
    QFETCH(QStringList, args);
    QFETCH(QString, made);
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());
    const DemoRun run = runDemo(args, false, temporaryIn(temporary.path()), work.path());
    // The refusal asked for fails the drive's run, as it should; it ran.
    const bool refused = args.contains(QStringLiteral("--refuse"));
    QVERIFY2(run.status == (refused ? 1 : 0), qPrintable(run.output()));
    QVERIFY2(!run.output().contains(QStringLiteral("usage:")), qPrintable(run.output()));
    QVERIFY2(QFileInfo(QDir(work.path()).filePath(made)).isDir(), qPrintable(run.output()));
    QCOMPARE(entriesOf(work.path()), QStringList{made.section(u'/', 0, 0)});
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_TessaryDemo::theUsersFilesAreLeftAlone_data()
{
    QTest::addColumn<QString>("kind"); // what the user has in the folder
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refused"); // empty: the run goes on

    QTest::newRow("a file named as the demo's") << "file" << "plan.txt" << QString();
    QTest::newRow("a link to a file outside") << "link" << "plan.txt" << QString();
    QTest::newRow("a pipe") << "pipe" << "plan.txt" << QString();
    QTest::newRow("a folder") << "folder" << "plan.txt" << QString();
    QTest::newRow("a link named as the key, leading nowhere")
        << "dangling link" << "demo-drive.key" << "holds demo-drive.key but no drive (demo-drive)";
}

void tst_TessaryDemo::theUsersFilesAreLeftAlone()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, refused);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString folder = tmp.filePath(QStringLiteral("mine"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(name);
    const QString outside = tmp.filePath(QStringLiteral("outside.txt"));
    if (kind == QLatin1String("file"))
        QVERIFY(overwrite(path, "my plan\n"));
    else if (kind == QLatin1String("link"))
        QVERIFY(overwrite(outside, "my plan\n") && QFile::link(outside, path));
    else if (kind == QLatin1String("dangling link"))
        QVERIFY(QFile::link(outside, path));
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(QDir(path).filePath(QStringLiteral("inside"))));
    const QFileInfo before(path);

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    const DemoRun run = runDemoIn(process, {QStringLiteral("drive"), folder});
    if (refused.isEmpty()) {
        QVERIFY2(madeTheFolderAndFile(run), qPrintable(run.output()));
    } else {
        QVERIFY2(run.status == 1 && run.standardError.contains(refused), qPrintable(run.output()));
        QVERIFY2(stoppedAtOnce(run), qPrintable(run.output()));
    }
    // As it was, and nothing written where it leads.
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isFile(), before.isFile());
    if (kind == QLatin1String("file"))
        QCOMPARE(contents(path), QByteArray("my plan\n"));
    if (kind.contains(QLatin1String("link")))
        QCOMPARE(after.symLinkTarget(), before.symLinkTarget());
    QCOMPARE(contents(outside), kind == QLatin1String("link") ? QByteArray("my plan\n") : QByteArray());
    QCOMPARE(QFileInfo::exists(outside), kind == QLatin1String("link"));
    if (kind == QLatin1String("folder"))
        QCOMPARE(entriesOf(path), QStringList{QStringLiteral("inside")});
}

void tst_TessaryDemo::aThingInTheDemosOwnPlaceIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name"); // in the account's folder
    QTest::addColumn<QString>("says");

    const QString taken = QStringLiteral("is there already, not a file the demo made; it is left as it is\n");
    QTest::newRow("a pipe") << "pipe" << "samples/plan.txt" << taken;
    QTest::newRow("a folder") << "folder" << "samples/plan.txt" << taken;
    QTest::newRow("a link to a file outside") << "link" << "samples/plan.txt" << taken;
    QTest::newRow("the samples folder a link to one outside")
        << "folder link" << "samples" << QStringLiteral("is not a folder the demo made; it is left as it is\n");
}

void tst_TessaryDemo::aThingInTheDemosOwnPlaceIsLeftAlone()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, says);

    // A whole drive whose demo file is still to come, and something of
    // the user's where that file goes.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString folder = tmp.filePath(QStringLiteral("mine"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARLO_DEMO_SIGNAL_AT"), QStringLiteral("drive-made"));
    QCOMPARE(runDemo({QStringLiteral("drive"), folder}, false, environment).status, 128 + SIGTERM);
    const QString path = QDir(folder).filePath(QStringLiteral("demo-drive/") + name);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("link"))
        QVERIFY(overwrite(outside, "my plan\n") && QFile::link(outside, path));
    else
        QVERIFY(QDir().mkpath(outside) && QFile::link(outside, path));

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    const DemoRun run = runDemoIn(process, {QStringLiteral("drive"), folder});
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + u' ' + run.output()));
    QVERIFY2(run.standardError.contains(path + u' ' + says), qPrintable(run.output()));
    QVERIFY2(run.standardError.endsWith(QStringLiteral("makes them again once %1 is moved away\n").arg(path)),
             qPrintable(run.output()));
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), kind.contains(QLatin1String("link")));
    QCOMPARE(after.isDir(), kind.contains(QLatin1String("folder")));
    if (kind == QLatin1String("link"))
        QCOMPARE(contents(outside), QByteArray("my plan\n"));
    if (kind == QLatin1String("folder link"))
        QCOMPARE(entriesOf(outside), QStringList());

    // Out of the way, the demo's file is made.
    QVERIFY(kind == QLatin1String("folder") ? QDir(path).removeRecursively() : QFile::remove(path));
    const DemoRun next = runDemo({QStringLiteral("drive"), folder});
    QVERIFY2(madeTheFolderAndFile(next), qPrintable(next.output()));
}

void tst_TessaryDemo::aSignalLeavesAWholeDriveOrNone_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("made"); // the drive was whole by then

    QTest::newRow("key made aside") << "drive-key-made" << SIGTERM << false;
    QTest::newRow("key moved in") << "drive-key-moved" << SIGHUP << false;
    QTest::newRow("server's state moved in") << "drive-state-moved" << SIGTERM << false;
    QTest::newRow("note moved in") << "drive-note-moved" << SIGHUP << false;
    QTest::newRow("account opened") << "drive-account-opened" << SIGTERM << false;
    QTest::newRow("drive made") << "drive-made" << SIGHUP << true;
    QTest::newRow("the demo's file made") << "drive-sample-made" << SIGINT << true;
}

void tst_TessaryDemo::aSignalLeavesAWholeDriveOrNone()
{
    QFETCH(QString, step);
    QFETCH(int, signal);
    QFETCH(bool, made);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString folder = tmp.path();
    QVERIFY(overwrite(tmp.filePath(QStringLiteral("plan.txt")), "my plan\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARLO_DEMO_SIGNAL_AT"), QStringLiteral("%1:%2").arg(step).arg(signal));
    const DemoRun run = runDemo({QStringLiteral("drive"), folder}, false, environment);
    QVERIFY2(run.status == 128 + signal, qPrintable(QString::number(run.status) + u' ' + run.output()));
    // Whole, with the note that the demo's folder and file are still to
    // come, or nothing of it, nothing made aside left either.
    QCOMPARE(drivePartsIn(folder), made ? DriveParts : QStringList());

    const DemoRun next = runDemo({QStringLiteral("drive"), folder});
    QVERIFY2(madeTheFolderAndFile(next), qPrintable(next.output()));
    QVERIFY2(next.standardError.isEmpty(), qPrintable(next.output()));
    QCOMPARE(next.standardOutput.contains(QStringLiteral("going on with the drive of an earlier run")), made);
    QStringList whole = DriveParts;
    whole.removeAll(QStringLiteral("demo-drive.unfinished"));
    QCOMPARE(drivePartsIn(folder), whole);
    QCOMPARE(contents(tmp.filePath(QStringLiteral("plan.txt"))), QByteArray("my plan\n"));
}

void tst_TessaryDemo::aRefusedCreationIsToldAndMadeAgain()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const DemoRun run =
        runDemo({QStringLiteral("drive"), QStringLiteral("--refuse"), QStringLiteral("312"), tmp.path()});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(
                 QStringLiteral("the server refused the creation (312); the drive removed Projects and plan.txt\n")),
             qPrintable(run.output()));
    QVERIFY2(!run.output().contains(QStringLiteral("did not finish")), qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(QStringLiteral("the demo's folder and file are not on the drive; the next "
                                                       "run on %1 makes them again\n")
                                            .arg(tmp.path())),
             qPrintable(run.output()));
    QVERIFY2(run.standardOutput.contains(QStringLiteral("my drive (root 1): 0 rows")), qPrintable(run.output()));

    const DemoRun next = runDemo({QStringLiteral("drive"), tmp.path()});
    QVERIFY2(madeTheFolderAndFile(next), qPrintable(next.output()));
    QVERIFY2(next.standardOutput.contains(QStringLiteral("the demo's folder and file are not on the drive yet; "
                                                         "making them now")),
             qPrintable(next.output()));
    QVERIFY2(next.standardError.isEmpty(), qPrintable(next.output()));
}

void tst_TessaryDemo::whatAnEarlierRunDidNotStoreIsFinishedOrTold_data()
{
    QTest::addColumn<bool>("fileOnly"); // else the folder only was stored
    QTest::newRow("the folder stored: the file goes into it") << false;
    QTest::newRow("the file stored: the folder is told lost") << true;
}

void tst_TessaryDemo::whatAnEarlierRunDidNotStoreIsFinishedOrTold()
{
    QFETCH(bool, fileOnly);
    // A new drive's run stored its folder (or, a write failing, only its
    // file), still to be created, and then stopped, as a full disk or a
    // signal leaves it.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARLO_DEMO_SIGNAL_AT"), QStringLiteral("drive-made"));
    QCOMPARE(runDemo({QStringLiteral("drive"), tmp.path()}, false, environment).status, 128 + SIGTERM);
    {
        const QSharedPointer<storage::TessaryStorage> store =
            storage::TessaryStorage::open(tmp.filePath(QStringLiteral("demo-drive/tessary.db")));
        QVERIFY(store);
        // The server's list gave the top rows their ids, and the folder its
        // parent's.
        DriveServer server;
        QVERIFY(server.keepStateIn(tmp.filePath(QStringLiteral("driveserver.state"))));
        QList<storage::TessaryInfo> rows;
        for (const qint64 special : {1, 2, 3}) {
            storage::TessaryInfo row;
            row.localId = special;
            row.nodeId = special == 1 ? server.rootId() : special == 2 ? server.trashId() : QString();
            row.nodeType = special == 1 ? TessaryDefine::Node_Root : TessaryDefine::Node_Recycled;
            row.fileType = special == 1 ? TessaryDefine::File_Root : TessaryDefine::File_Recycled;
            rows.append(row);
        }
        storage::TessaryInfo made;
        made.localId = 4;
        made.localParentId = 1;
        made.name = fileOnly ? QStringLiteral("plan.txt") : QStringLiteral("Projects");
        made.nodeType = fileOnly ? TessaryDefine::Node_File : TessaryDefine::Node_Folder;
        made.fileType = fileOnly ? TessaryDefine::File_Doc : TessaryDefine::File_Folder;
        made.syncState = TessaryDefine::SyncState_Syncing;
        made.createTime = made.updateTime = QDateTime::currentMSecsSinceEpoch();
        made.extraJson = "{\"detailedState\":3,\"pid\":\"" + server.rootId().toUtf8() + "\"}";
        rows.append(made);
        QVERIFY(store->save(rows));
    }

    const DemoRun run = runDemo({QStringLiteral("drive"), tmp.path()});
    if (fileOnly) {
        QVERIFY2(run.status == 1, qPrintable(run.output()));
        QVERIFY2(run.standardError.contains(QStringLiteral("an earlier run stopped before all it made was stored: "
                                                           "the drive does not hold Projects\n")),
                 qPrintable(run.output()));
        // What it stored is finished.
        QVERIFY2(run.standardOutput.contains(QStringLiteral("my drive (root 1): 1 rows\n    file   plan.txt  [normal, "
                                                            "on the server]")),
                 qPrintable(run.output()));
    } else {
        QVERIFY2(madeTheFolderAndFile(run), qPrintable(run.output()));
        QVERIFY2(run.standardOutput.contains(QStringLiteral("uploading it into Projects now")),
                 qPrintable(run.output()));
        QVERIFY2(run.standardError.isEmpty(), qPrintable(run.output()));
    }

    // Told once; nothing left to make.
    const DemoRun next = runDemo({QStringLiteral("drive"), tmp.path()});
    QVERIFY2(next.status == 0 && next.standardError.isEmpty(), qPrintable(next.output()));
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("demo-drive.unfinished"))));
}

QTEST_GUILESS_MAIN(tst_TessaryDemo)
#include "tst_tessarydemo.moc"
