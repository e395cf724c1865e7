// The demo host's zip and tgs commands: a run that did not do its job says
// why and fails, and one that did part of it says which part was left out;
// a word that looks like an option is refused unless it follows "--", after
// which every word is a name, whatever Qt would make of it; a signal cancels
// the job and leaves nothing behind.
#include "archivecheck.h"
#include "demoprocess.h"
#include "testcompress.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The fixture: a.txt, b.txt, docs/c.txt, a pipe, a link to nothing, the
// folder odd/ holding x.txt, y.txt, a pipe and a link to nothing, and
// locked.txt and the folder locked/ (holding d.txt), both of mode 000.
bool makeFixture(const QTemporaryDir& tmp)
{
    // The chain stops at the first step that fails, so false can mean a half-made fixture. Order
    // matters: a folder is made before the files in it, and the modes are taken away last, since
    // locked/d.txt could not be written into a folder of mode 000 by an ordinary user.
    return writeFile(tmp.filePath(QStringLiteral("a.txt")), "a") && writeFile(tmp.filePath(QStringLiteral("b.txt")), "b")
        && QDir(tmp.path()).mkpath(QStringLiteral("docs"))
        && writeFile(tmp.filePath(QStringLiteral("docs/c.txt")), "c")
        && ::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("pipe"))).constData(), 0644) == 0
        && QFile::link(tmp.filePath(QStringLiteral("nowhere")), tmp.filePath(QStringLiteral("dangling")))
        && QDir(tmp.path()).mkpath(QStringLiteral("odd")) && writeFile(tmp.filePath(QStringLiteral("odd/x.txt")), "x")
        && writeFile(tmp.filePath(QStringLiteral("odd/y.txt")), "y")
        && ::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("odd/pipe"))).constData(), 0644) == 0
        && QFile::link(tmp.filePath(QStringLiteral("odd/nowhere")), tmp.filePath(QStringLiteral("odd/dangling")))
        && writeFile(tmp.filePath(QStringLiteral("locked.txt")), "secret")
        && QFile::setPermissions(tmp.filePath(QStringLiteral("locked.txt")), QFileDevice::Permissions())
        && QDir(tmp.path()).mkpath(QStringLiteral("locked"))
        && writeFile(tmp.filePath(QStringLiteral("locked/d.txt")), "d")
        && QFile::setPermissions(tmp.filePath(QStringLiteral("locked")), QFileDevice::Permissions());
}

// Runs the demo host with the files it writes limited to limit bytes, as
// ulimit -f does, SIGXFSZ ignored or at its default action (which ends the
// process), and its temporary folders in temporary.
DemoRun runDemoWithFileSizeLimit(const QStringList& args, rlim_t limit, bool ignoreSignal, const QString& temporary)
{
    // A process of its own for this run, so the modifier and the environment set on it do not
    // carry over to other runs.
    QProcess process;
    process.setProcessEnvironment(temporaryIn(temporary));
    // The modifier runs in the child between fork and exec, so the limit holds the demo and not
    // the test. Both the limit and an ignored signal survive exec. SIG_DFL is set explicitly
    // because a SIGXFSZ ignored by the test's own parent would otherwise be inherited.
    process.setChildProcessModifier([limit, ignoreSignal] {
        ::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
        // Soft and hard limit are the same, so an unprivileged demo cannot raise its limit again.
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    return runDemoIn(process, args);
}

// Whether the process has signal waiting to be delivered.
bool isSignalPending(pid_t pid, int signal)
{
    // Linux's /proc is the source here. A process that is gone has no such file, and the answer is
    // then false, the same as for a signal already taken; a caller has to tell the two apart by
    // other means.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The loop ends on an empty read, not on atEnd(), because files in /proc report a size of 0. A
    // blank line would not end it, as readLine() keeps the newline.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        // ShdPnd is the mask of signals pending for the whole process, which is where kill() puts
        // them, as opposed to one thread. It is hexadecimal, with signal n at bit n - 1: a waiting
        // SIGTERM (15) shows as 0x4000, and shifting that right by 14 leaves 1. The 7 skips the
        // label.
        if (line.startsWith("ShdPnd:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named x_data fills the table from which x
// is run once per row. The class has no data members: a test builds its own temporary folders, so
// rows and tests do not depend on one another's order.
class tst_ArcletDemo : public QObject
{
    Q_OBJECT

private slots:
    void zip_data();
    void zip();
    void pathsThatLookLikeOptions_data();
    void pathsThatLookLikeOptions();
    void signalCancels_data();
    void signalCancels();
    void secondSignalLeavesNothing_data();
    void secondSignalLeavesNothing();
    void zipIntoFolderNotWritable_data();
    void zipIntoFolderNotWritable();
    void zipWriteFails_data();
    void zipWriteFails();
    void emptyArchiveName();
    void tgs_data();
    void tgs();
    void tgsOutputThatCannotBeWritten_data();
    void tgsOutputThatCannotBeWritten();
};

// Rows for zip(). They follow one rule for the exit status: 0 once at least one entry was added,
// even if others were left out, and 1 when none was.
void tst_ArcletDemo::zip_data()
{
    QTest::addColumn<QString>("archive");         // relative to the fixture root
    QTest::addColumn<QStringList>("packedBefore"); // packed into the archive by an earlier run
    QTest::addColumn<QStringList>("inputs");
    // True where the outcome hangs on a file's mode. Such a row is skipped where modes do not bind
    // the demo, as they would not for root.
    QTest::addColumn<bool>("heldToModes");
    QTest::addColumn<int>("status");
    // Each text must occur somewhere in the demo's output. Their number counts too: with more than
    // one, zip() also expects something on standard error, even for status 0.
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("entries"); // empty: no archive written

    const QString zip = QStringLiteral("out.zip");
    QTest::newRow("the only input is missing")
        << zip << QStringList() << QStringList{"nonexistent"} << false << 1
        << QStringList{"skipped", "nonexistent: no such file or folder",
                       "nothing archived, none of the inputs can be packed"}
        << QStringList();
    QTest::newRow("only a pipe") << zip << QStringList() << QStringList{"pipe"} << false << 1
                                 << QStringList{"pipe - a pipe", "nothing archived, left out 1 entry: 1 pipe"}
                                 << QStringList();
    // The folder itself counts as an entry, so odd/, odd/x.txt and odd/y.txt make the 3 added, and
    // the pipe and the link make the 2 left out.
    QTest::newRow("a folder holding a pipe and a link to nothing")
        << zip << QStringList() << QStringList{"odd"} << false << 0
        << QStringList{"odd/pipe - a pipe", "odd/dangling - a link that points nowhere", "done, 3 entries added",
                       "left out 2 entries: 1 pipe, 1 link that points nowhere"}
        << QStringList{"odd/", "odd/x.txt", "odd/y.txt"};
    QTest::newRow("one missing beside a file")
        << zip << QStringList() << QStringList{"nonexistent", "a.txt"} << false << 0
        << QStringList{"nonexistent: no such file or folder", "done, 1 entry added"} << QStringList{"a.txt"};
    // Unlike odd/dangling above, which is met while walking a folder and left out, this link is
    // named as an input itself and gets packed.
    QTest::newRow("a link to nothing is stored as a link")
        << zip << QStringList() << QStringList{"dangling"} << false << 0 << QStringList{"done, 1 entry added"}
        << QStringList{"dangling"};
    // Two inputs, but three entries: a.txt, docs/ and docs/c.txt. An archive that already holds
    // them stays as it was, and the run still fails because it added nothing.
    QTest::newRow("all already in the archive")
        << zip << QStringList{"a.txt", "docs"} << QStringList{"a.txt", "docs"} << false << 1
        << QStringList{"nothing added to the archive, left out 3 entries: 3 already in the archive"}
        << QStringList{"a.txt", "docs/", "docs/c.txt"};
    QTest::newRow("some already in the archive")
        << zip << QStringList{"a.txt"} << QStringList{"a.txt", "b.txt"} << false << 0
        << QStringList{"done, 1 entry added", "left out 1 entry: 1 already in the archive"}
        << QStringList{"a.txt", "b.txt"};
    QTest::newRow("an unreadable file beside a readable one")
        << zip << QStringList() << QStringList{"a.txt", "locked.txt"} << true << 0
        << QStringList{"locked.txt - not readable", "done, 1 entry added", "left out 1 entry: 1 not readable"}
        << QStringList{"a.txt"};
    QTest::newRow("only an unreadable file")
        << zip << QStringList() << QStringList{"locked.txt"} << true << 1
        << QStringList{"nothing archived, left out 1 entry: 1 not readable"} << QStringList();
    // The folder's own entry is the 1 added, which is enough for status 0. The entry locked/d.txt
    // must not appear, and the output has to say that the content is missing.
    QTest::newRow("an unreadable folder")
        << zip << QStringList() << QStringList{"locked"} << true << 0
        << QStringList{"left out the content of", "locked - not readable", "done, 1 entry added",
                       "stored 1 folder empty, its content not readable"}
        << QStringList{"locked/"};
    // In this row and the next the archive path already exists in the fixture. The empty entry
    // list then means that what is there must still be there afterwards.
    QTest::newRow("the archive path is a folder")
        << QStringLiteral("docs") << QStringList() << QStringList{"a.txt"} << false << 1
        << QStringList{"the archive cannot be created: a folder of that name is in the way"} << QStringList();
    QTest::newRow("the archive path is not a zip file")
        << QStringLiteral("b.txt") << QStringList() << QStringList{"a.txt"} << false << 1
        << QStringList{"the file there is not a zip archive that can be added to"} << QStringList();
}

// Builds the fixture, packs packedBefore in a first run if the row asks for it, then makes the run
// under test and checks its status, its words and the archive's entries.
void tst_ArcletDemo::zip()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, packedBefore);
    QFETCH(QStringList, inputs);
    QFETCH(bool, heldToModes);
    QFETCH(int, status);
    QFETCH(QStringList, says);
    QFETCH(QStringList, entries);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Gives locked/ its mode back, as an ordinary user could not list it or remove d.txt from it.
    // Declared after tmp, the guard runs before tmp deletes the folder, and declared before
    // makeFixture(), it also runs when a check fails and returns early. The file locked.txt needs
    // no such help: deleting it depends on its folder's mode.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(tmp.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    QVERIFY(makeFixture(tmp));
    if (heldToModes && !fileModesHoldChildren(tmp.path()))
        QSKIP("file modes do not hold a child process here");
    const QString zipPath = tmp.filePath(archive);
    // Read before the demo has run at all, so it tells what the fixture put there: false for
    // out.zip, true for docs and b.txt.
    const bool archiveExisted = QFileInfo::exists(zipPath);
    const auto pathsOf = [&](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths << tmp.filePath(name);
        return paths;
    };
    // The preparing run has to succeed in full; otherwise the rows about entries already in the
    // archive would test something else.
    if (!packedBefore.isEmpty())
        QCOMPARE(runDemo(QStringList{QStringLiteral("zip"), zipPath} + pathsOf(packedBefore)).status, 0);

    const DemoRun run = runDemo(QStringList{QStringLiteral("zip"), zipPath} + pathsOf(inputs), heldToModes);
    // QVERIFY2 instead of QCOMPARE, so that a failure prints what the demo said.
    QVERIFY2(run.status == status, qPrintable(run.output()));
    for (const QString& text : std::as_const(says))
        QVERIFY2(run.output().contains(text), qPrintable(text + QStringLiteral(" not in:\n") + run.output()));
    // Failures and left-out parts go to standard error.
    if (status != 0 || says.size() > 1)
        QVERIFY2(!run.standardError.isEmpty(), qPrintable(run.output()));

    // Checks existence, not content: out.zip must not have appeared, while docs and b.txt must not
    // have vanished.
    if (entries.isEmpty()) {
        QCOMPARE(QFileInfo::exists(zipPath), archiveExisted);
    } else {
        QList<ArchiveEntry> archived;
        QVERIFY(readArchive(zipPath, archived));
        QStringList names = entryNames(archived); // a folder's entries come in the file system's order
        // Only the names read are sorted, not the row's list, so the rows of zip_data() must give
        // their entries in sorted order, such as docs/ before docs/c.txt.
        names.sort();
        QCOMPARE(names, entries);
    }
}

// Rows for pathsThatLookLikeOptions(). The names are relative, so they begin with "-" just as
// typed; an absolute path would begin with "/" and test nothing.
void tst_ArcletDemo::pathsThatLookLikeOptions_data()
{
    QTest::addColumn<QStringList>("args");    // "--" and the archive o.zip included
    QTest::addColumn<QStringList>("inputs");  // files made in the working folder
    QTest::addColumn<QString>("refused");     // the word refused; empty: packed
    QTest::addColumn<QStringList>("entries"); // packed, when not refused

    // Taken for names, they would name the archive or be packed.
    QTest::newRow("-r before the archive") << QStringList{"-r", "o.zip", "a.txt"} << QStringList{"a.txt"} << "-r"
                                           << QStringList();
    QTest::newRow("--help and a path") << QStringList{"--help", "a.txt"} << QStringList{"a.txt"} << "--help"
                                       << QStringList();
    // A file called -platform really exists here, and the word is refused all the same: what
    // decides is how it looks, not whether it names something.
    QTest::newRow("-platform among the paths")
        << QStringList{"o.zip", "-platform", "a.txt"} << QStringList{"-platform", "a.txt"} << "-platform"
        << QStringList();
    // After "--" every word is a name, whatever Qt would make of it.
    QTest::newRow("-platform and -reverse after --")
        << QStringList{"o.zip", "--", "-platform", "-reverse", "new.txt"}
        << QStringList{"-platform", "-reverse", "new.txt"} << QString()
        << QStringList{"-platform", "-reverse", "new.txt"};
    // Here "--" comes before the archive, so the archive's name is covered by it as well as the
    // paths.
    QTest::newRow("--verbose after --") << QStringList{"--", "o.zip", "--verbose"} << QStringList{"--verbose"}
                                        << QString() << QStringList{"--verbose"};
    // The "./" keeps the word from looking like an option and is dropped from the entry's name,
    // which is plain -r.
    QTest::newRow("./-r") << QStringList{"o.zip", "./-r"} << QStringList{"-r"} << QString() << QStringList{"-r"};
}

// A row with a refused word expects a usage error and an untouched folder; a row without one
// expects an archive holding just the named entries.
void tst_ArcletDemo::pathsThatLookLikeOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, inputs);
    QFETCH(QString, refused);
    QFETCH(QStringList, entries);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    for (const QString& name : std::as_const(inputs))
        QVERIFY(writeFile(tmp.filePath(name), name.toUtf8()));
    // The demo runs inside tmp, which is what makes the relative names of the row find their files
    // and puts o.zip beside them.
    const DemoRun run = runDemo(QStringList{QStringLiteral("zip")} + args, false,
                                QProcessEnvironment::systemEnvironment(), tmp.path());
    if (!refused.isEmpty()) {
        // Status 2 stands for a command line that was not accepted, as in emptyArchiveName(),
        // while a job that was tried and failed gives 1.
        QVERIFY2(run.status == 2, qPrintable(run.output()));
        // Compared in full, so nothing else may be on standard error. The single arg() fills both
        // places of %1: for -r the text says unknown option "-r" and suggests ./-r.
        QCOMPARE(run.standardError,
                 QStringLiteral("unknown option \"%1\": a file whose name begins with \"-\" is given as ./%1 or "
                                "after --\nusage: parlo-demo zip [--] <archive> <paths...>\n")
                     .arg(refused));
        inputs.sort();
        QCOMPARE(folderListing(tmp.path()), inputs); // nothing made
        return;
    }
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    QList<ArchiveEntry> archived;
    QVERIFY(readArchive(tmp.filePath(QStringLiteral("o.zip")), archived));
    QStringList names = entryNames(archived);
    names.sort();
    // Both lists are sorted here, so unlike in zip() the rows may name their entries in argument
    // order.
    entries.sort();
    QCOMPARE(names, entries);
}

void tst_ArcletDemo::signalCancels_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Interrupts the demo in the middle of a long job and checks that it reports the cancel, exits
// with the signal's status and cleans up.
void tst_ArcletDemo::signalCancels()
{
    QFETCH(int, signal);
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());
    // 2 GB of zeros, sparse: seconds of deflating, next to no disk.
    QFile big(work.filePath(QStringLiteral("big.bin")));
    // The cast comes before the shift because 2 << 30 is 2,147,483,648, one more than a 32-bit int
    // can hold.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(2) << 30));
    big.close();

    QProcess demo;
    // A temporary folder of the demo's own, so that whatever it leaves there shows up in the last
    // check and is not lost among other programs' files.
    demo.setProcessEnvironment(temporaryIn(temporary.path()));
    demo.setWorkingDirectory(work.path());
    demo.start(QStringLiteral(PARLO_DEMO), {QStringLiteral("zip"), QStringLiteral("o.zip"), QStringLiteral("big.bin")});
    // The first bar is drawn once the library writes its temporary file.
    QByteArray seen;
    // Waiting for the bar makes sure there is a job to cancel; a signal sent right after start()
    // could arrive before the demo is ready for it.
    QVERIFY2(waitForOutput(demo, "%", seen), seen.constData());
    // The shell's convention for a program ended by a signal: SIGHUP (1) gives 129, SIGINT (2)
    // gives 130 and SIGTERM (15) gives 143.
    QCOMPARE(signalAndWait(demo, signal), 128 + signal);
    QVERIFY2(demo.readAllStandardError().contains("o.zip: cancelled"), seen.constData());
    // Neither the archive nor the library's temporary file beside it.
    QCOMPARE(entriesOf(work.path()), QStringList{QStringLiteral("big.bin")});
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

// Rows for secondSignalLeavesNothing(): the same signal twice, and two different ones, where the
// exit status shows which of them counted.
void tst_ArcletDemo::secondSignalLeavesNothing_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("SIGTERM twice") << SIGTERM << SIGTERM;
    QTest::newRow("Ctrl-C twice") << SIGINT << SIGINT;
    QTest::newRow("SIGHUP, then Ctrl-C") << SIGHUP << SIGINT;
}

// Covers the demo being told to stop again while its cancel has not finished: it must end at once
// on the second signal and still remove the temporary file.
void tst_ArcletDemo::secondSignalLeavesNothing()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());
    // One byte is enough here, unlike the 2 GB in signalCancels(), because the preloaded library
    // keeps the job from finishing.
    QVERIFY(writeFile(work.filePath(QStringLiteral("a.txt")), "a"));

    // Starts from the same environment as signalCancels() and adds to it. Sanitizer options
    // already set are kept, with the new one appended after a colon.
    QProcessEnvironment environment = temporaryIn(temporary.path());
    // The job waits, writing, for the cancel, and then until the demo ends.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PARLO_HELD_CANCEL));
    // The sanitizer's runtime would want to come first.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.setWorkingDirectory(work.path());
    demo.start(QStringLiteral(PARLO_DEMO), {QStringLiteral("zip"), QStringLiteral("o.zip"), QStringLiteral("a.txt")});
    QByteArray seen;
    QVERIFY2(waitForOutput(demo, "%", seen), seen.constData());
    // The library's temporary file, o.zip.XXXXXX, is there.
    QTRY_COMPARE(entriesOf(work.path()).size(), 2);
    // Taken once the waits above have shown the demo at work: processId() is 0 for a process that
    // is not running, and kill() on 0 signals the sender's own process group.
    const pid_t pid = pid_t(demo.processId());
    ::kill(pid, first);
    // Taken before the second is sent, which would otherwise merge with it.
    QTRY_VERIFY(!isSignalPending(pid, first));
    // The second signal sets the status, so SIGHUP followed by SIGINT gives 130, not 129.
    QCOMPARE(signalAndWait(demo, second), 128 + second);
    QCOMPARE(entriesOf(work.path()), QStringList{QStringLiteral("a.txt")});
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

// Rows for zipIntoFolderNotWritable(). The reason given differs with whether the archive was to be
// created or added to.
void tst_ArcletDemo::zipIntoFolderNotWritable_data()
{
    QTest::addColumn<bool>("archiveExists");
    QTest::addColumn<QString>("says");
    QTest::newRow("a new archive") << false << "the archive cannot be created: its folder is missing or not writable";
    QTest::newRow("an existing archive") << true << "the archive cannot be added to: its folder is not writable";
}

// Packs into a folder that can be read but not written, and checks that the demo names the reason
// and that the folder lists the same files afterwards.
void tst_ArcletDemo::zipIntoFolderNotWritable()
{
    QFETCH(bool, archiveExists);
    QFETCH(QString, says);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    if (!fileModesHoldChildren(tmp.path()))
        QSKIP("file modes do not hold a child process here");
    const QString folder = tmp.filePath(QStringLiteral("shut"));
    QVERIFY(QDir().mkpath(folder));
    // Without write permission the files in the folder could not be deleted, so the mode is
    // restored before tmp, declared earlier and thus destroyed later, cleans up.
    const auto reopen = qScopeGuard([&] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("a.txt")), "a"));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("b.txt")), "b"));
    const QString zipPath = folder + QStringLiteral("/out.zip");
    // Has to happen while the folder is still writable. It packs a.txt and the later run b.txt, so
    // that run has something to add and cannot fail merely because the entry is already there.
    if (archiveExists)
        QCOMPARE(runDemo({QStringLiteral("zip"), zipPath, tmp.filePath(QStringLiteral("a.txt"))}).status, 0);
    const QStringList before = folderListing(folder);
    // Reading and entering stay allowed, so an existing archive can still be opened and the folder
    // listed; creating a file in it is what fails.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    const DemoRun run = runDemo({QStringLiteral("zip"), zipPath, tmp.filePath(QStringLiteral("b.txt"))}, true);
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(says), qPrintable(run.output()));
    QCOMPARE(folderListing(folder), before);
}

void tst_ArcletDemo::zipWriteFails_data()
{
    QTest::addColumn<bool>("ignoreSignal");
    QTest::newRow("SIGXFSZ ignored") << true;
    // A write past the limit then ends a program that does not handle it.
    QTest::newRow("SIGXFSZ at its default") << false;
}

// Both rows expect the same outcome: a write past the limit must end as a reported error with
// status 1, whichever way the demo was started with SIGXFSZ.
void tst_ArcletDemo::zipWriteFails()
{
    QFETCH(bool, ignoreSignal);
    QTemporaryDir tmp;
    QTemporaryDir temporary;
    QVERIFY(tmp.isValid() && temporary.isValid());
    const QString input = tmp.filePath(QStringLiteral("noise.bin"));
    // The archive has to outgrow the limit for a write to fail. The input is 1,048,576 bytes and
    // the limit 65,536, so it would have to shrink to a sixteenth to fit.
    QVERIFY(writeFile(input, halfCompressible(1024 * 1024, 5)));
    // The archive gets a folder apart from the input, so an empty listing at the end means that
    // nothing was left behind.
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    // libzip's own words, with the system's reason, once.
    const DemoRun run = runDemoWithFileSizeLimit({QStringLiteral("zip"), out + QStringLiteral("/o.zip"), input},
                                                 64 * 1024, ignoreSignal, temporary.path());
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    // The newline belongs to the text looked for: the system's reason must end the line, with
    // nothing added after it.
    QVERIFY2(run.standardError.contains(QStringLiteral("o.zip: writing failed: Write error: File too large\n")),
             qPrintable(run.output()));
    QCOMPARE(run.standardError.count(QStringLiteral("Write error")), 1);
    // Neither the archive nor libzip's temporary file is left, nor the
    // runtime folder.
    QCOMPARE(folderListing(out), QStringList());
    QCOMPARE(folderListing(temporary.path()), QStringList());
}

// An empty first argument still counts as an argument, so a.txt must not move up to become the
// archive's name. The run is refused before anything is made in either folder.
void tst_ArcletDemo::emptyArchiveName()
{
    QTemporaryDir work;
    QTemporaryDir temporary;
    QVERIFY(work.isValid() && temporary.isValid());
    QVERIFY(writeFile(work.filePath(QStringLiteral("a.txt")), "a"));
    const DemoRun run = runDemo({QStringLiteral("zip"), QString(), QStringLiteral("a.txt")}, false,
                                temporaryIn(temporary.path()), work.path());
    QVERIFY2(run.status == 2, qPrintable(run.output()));
    QCOMPARE(run.standardError, QStringLiteral("no archive name was given (the first argument is empty)\n"
                                               "usage: parlo-demo zip [--] <archive> <paths...>\n"));
    QCOMPARE(folderListing(work.path()), QStringList{QStringLiteral("a.txt")});
    QCOMPARE(folderListing(temporary.path()), QStringList());
}

// Rows for tgs(), all of them failures. They fall into two groups by how the message begins: files
// that cannot be read, and files that are read or measured but are no sticker.
void tst_ArcletDemo::tgs_data()
{
    QTest::addColumn<QString>("file"); // relative to the fixture root
    QTest::addColumn<bool>("heldToModes");
    QTest::addColumn<QString>("says");

    QTest::newRow("missing") << "nonexistent" << false << "cannot read it: no such file";
    QTest::newRow("a link to nothing") << "dangling" << false << "cannot read it: a link to nothing";
    QTest::newRow("a folder") << "docs" << false << "cannot read it: a folder";
    // Opening a pipe for reading normally blocks until someone writes to it, and nobody does here,
    // so the kind of file has to be found out without such an open.
    QTest::newRow("a pipe") << "pipe" << false << "cannot read it: not a regular file";
    QTest::newRow("unreadable") << "locked.txt" << true << "cannot read it: Permission denied";
    QTest::newRow("empty") << "empty.tgs" << false << "not a sticker file: it is empty";
    // Differs from the row above in that the file is not empty: it is a whole gzip stream, header
    // and trailer included, around no data.
    QTest::newRow("gzip of nothing") << "nothing.tgs" << false << "not a sticker file: it inflates to nothing";
    QTest::newRow("not gzip") << "plain.txt" << false << "not a sticker file: incorrect header check";
    // Refused at once, unread.
    QTest::newRow("one byte over the codec's limit")
        << "over.tgs" << false << "not a sticker file: size may use more memory than intended when decompressing";
    QTest::newRow("100 GB") << "huge.tgs" << false
                            << "not a sticker file: size may use more memory than intended when decompressing";
}

// Adds the sticker files to the common fixture and checks that the demo fails with the row's
// reason.
void tst_ArcletDemo::tgs()
{
    QFETCH(QString, file);
    QFETCH(bool, heldToModes);
    QFETCH(QString, says);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The same guard as in zip(), needed because the fixture contains locked/ whichever file the
    // row picks.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(tmp.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    QVERIFY(makeFixture(tmp));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("empty.tgs")), QByteArray()));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("nothing.tgs")), gzipCompress(QByteArray())));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("plain.txt")), "plain text, not compressed\n"));
    // One more than 500,000,000. This file and the next are sparse, so their sizes cost next to no
    // disk.
    QVERIFY(makeSparseFile(tmp.filePath(QStringLiteral("over.tgs")), 500000001));
    // With the cast first the whole product is computed in 64 bits; 100,000,000,000 does not fit
    // into 32.
    QVERIFY(makeSparseFile(tmp.filePath(QStringLiteral("huge.tgs")), qint64(100) * 1000 * 1000 * 1000));
    if (heldToModes && !fileModesHoldChildren(tmp.path()))
        QSKIP("file modes do not hold a child process here");

    const DemoRun run = runDemo({QStringLiteral("tgs"), tmp.filePath(file)}, heldToModes);
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QVERIFY2(run.standardError.contains(says), qPrintable(run.output()));
    // The reason must go to standard error alone, so that a program reading the demo's output does
    // not take it for sticker data.
    QVERIFY2(run.standardOutput.isEmpty(), qPrintable(run.output()));
}

// Rows for tgsOutputThatCannotBeWritten(). Writes to /dev/full fail as on a full disk, while a
// closed descriptor is reported in words of the demo's own.
void tst_ArcletDemo::tgsOutputThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("closed"); // else written to /dev/full
    QTest::addColumn<QString>("reason");
    QTest::newRow(">/dev/full") << false << "No space left on device";
    QTest::newRow(">&-") << true << "standard output is closed";
}

// The input is good this time, and it is the output that fails: the demo must not report success
// for data that reached nobody.
void tst_ArcletDemo::tgsOutputThatCannotBeWritten()
{
    QFETCH(bool, closed);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString sticker = tmp.filePath(QStringLiteral("wave.tgs"));
    // A small but proper gzip of JSON, so that inflating it succeeds and the run gets as far as
    // writing.
    QVERIFY(writeFile(sticker, gzipCompress(QByteArray(R"({"v":"5.5.2","layers":[]})"))));
    QProcess process;
    // The modifier runs in the child once QProcess has set up its channels, so this closes the
    // descriptor the demo would have inherited as standard output.
    if (closed)
        process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    else
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    const DemoRun run = runDemoIn(process, {QStringLiteral("tgs"), sticker});
    QVERIFY2(run.status == 1, qPrintable(run.output()));
    QCOMPARE(run.standardError, QStringLiteral("parlo-demo: the output could not be written: %1\n").arg(reason));
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ArcletDemo)
#include "tst_arcletdemo.moc"
