// The demo host itself: what it says about the command line, the log lines
// a new user sees, Qt's runtime folder when there is none, what a signal or
// a reader that stops early leaves behind, and output that cannot be
// written.
#include "demoprocess.h"

#include <QtTest>

namespace {

// The message type in front of every line Qt logs, so tests can tell them.
QProcessEnvironment typedLog()
{
    // The pattern turns a debug message into "debug: text". Rules from the tester's own
    // environment are taken out, since they could switch message types on or off and change what a
    // test sees.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    return environment;
}

// Whether the demo host is built with the command ("help" is its own).
bool hasCommand(const QString& name)
{
    // A command counts when a help line starts with two spaces, its name and another space. The
    // closing space keeps a name from matching a longer one: "qr" is not found in "  qr-scan ".
    // Except for "help", a call runs the demo host once.
    return name == QLatin1String("help")
        || runDemo({QStringLiteral("help")}).standardOutput.contains(QStringLiteral("\n  %1 ").arg(name));
}

// Qt's own runtime folder when it finds none: "runtime-" and the user's
// name, in the temporary folder, or at the root when that is missing.
QStringList runtimeFallbacksAtTheRoot()
{
    // Hidden and system entries are listed too, so that a folder cannot escape the comparison made
    // before and after a run.
    return QDir(QStringLiteral("/")).entryList({QStringLiteral("runtime-*")},
                                               QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

// The tests start the demo host, or in the last one the signal probe, as a child process and judge
// it from outside: by exit status, by the two output streams and by what is left in folders made
// for the test. An expected status is 0 for success, 1 for a command that failed, 2 for a command
// line that was refused, and 128 plus the signal's number for a run cut short.
class tst_DemoHost : public QObject
{
    Q_OBJECT

private slots:
    void unknownCommandIsNamed();
    void optionsOfQtAreTheCommands_data();
    void optionsOfQtAreTheCommands();
    void reminderRefusesBadSeconds_data();
    void reminderRefusesBadSeconds();
    void privateRuntimeFolder();
    void warningsOnlyUnlessAsked_data();
    void warningsOnlyUnlessAsked();
    void signalDuringTheTour_data();
    void signalDuringTheTour();
    void readerStopsEarly();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void missingTemporaryFolderMakesNothing_data();
    void missingTemporaryFolderMakesNothing();
    void watcherThatCannotWaitHandsSignalsBack();
};

void tst_DemoHost::unknownCommandIsNamed()
{
    // The misspelt command comes with an argument, and only the command is to be named. The
    // complaint and usage go to standard error, so a pipe reading standard output gets nothing;
    // usage that was asked for goes to standard output with status 0.
    const DemoRun run = runDemo({QStringLiteral("zipp"), QStringLiteral("a.zip")});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.standardError.startsWith(QStringLiteral("parlo-demo: unknown command \"zipp\"\nusage: parlo-demo")),
             qPrintable(run.output()));
    QVERIFY2(run.standardOutput.isEmpty(), qPrintable(run.output()));

    const DemoRun help = runDemo({QStringLiteral("help")});
    QCOMPARE(help.status, 0);
    QVERIFY2(help.standardOutput.startsWith(QStringLiteral("usage: parlo-demo [--verbose] [command [arguments]]")),
             qPrintable(help.output()));
    QVERIFY2(help.standardError.isEmpty(), qPrintable(help.output()));
}

void tst_DemoHost::optionsOfQtAreTheCommands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");

    // Qt's application would take each out of the command line.
    QTest::newRow("-platform with a value") << QStringList{"-platform", "new.txt"} << "-platform";
    QTest::newRow("-reverse") << QStringList{"-reverse"} << "-reverse";
    QTest::newRow("-style with a value") << QStringList{"-style", "fusion"} << "-style";
    // With the value joined by "=", the whole argument is the unknown command, value included.
    QTest::newRow("-qmljsdebugger") << QStringList{"-qmljsdebugger=port:4000"} << "-qmljsdebugger=port:4000";
    // Only a leading --verbose is the demo host's.
    QTest::newRow("--verbose twice") << QStringList{"--verbose", "--verbose"} << "--verbose";
}

void tst_DemoHost::optionsOfQtAreTheCommands()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    // Had Qt's application removed "-platform new.txt" first, no command would be left to complain
    // of; the name in the message shows that the demo host looked at the arguments before that.
    const DemoRun run = runDemo(args);
    QVERIFY2(run.status == 2, qPrintable(run.output()));
    QVERIFY2(run.standardError.startsWith(QStringLiteral("parlo-demo: unknown command \"%1\"\n").arg(named)),
             qPrintable(run.output()));
}

void tst_DemoHost::reminderRefusesBadSeconds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a word") << QStringList{"abc"} << "abc";
    QTest::newRow("negative") << QStringList{"-5"} << "-5";
    QTest::newRow("zero") << QStringList{"0"} << "0";
    QTest::newRow("a fraction") << QStringList{"1.5"} << "1.5";
    // One more than the upper limit, as 24 * 60 * 60 = 86400.
    QTest::newRow("beyond a day") << QStringList{"86401"} << "86401";
    // More than a 32-bit int holds (2147483647), yet the message has to show the number as it was
    // typed.
    QTest::newRow("beyond int") << QStringList{"99999999999"} << "99999999999";
    // Too many arguments get the same message, with all of them joined by a space.
    QTest::newRow("two numbers") << QStringList{"5", "6"} << "5 6";
}

void tst_DemoHost::reminderRefusesBadSeconds()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shown);
    // Refused before the notification program starts: no waiting, no bus.
    const DemoRun run = runDemo(QStringList{QStringLiteral("reminder")} + args);
    QCOMPARE(run.status, 2);
    // The whole of standard error is compared, so a further line, such as a warning from Qt, fails
    // the test too.
    QCOMPARE(run.standardError, QStringLiteral("\"%1\" is not a number of seconds to wait: give a whole number from 1 "
                                               "to 86400\nusage: parlo-demo reminder [seconds]\n")
                                    .arg(shown));
    QVERIFY2(run.standardOutput.isEmpty(), qPrintable(run.output()));
}

void tst_DemoHost::privateRuntimeFolder()
{
    QProcessEnvironment environment = typedLog();
    // Without this variable Qt picks a runtime folder itself and logs a warning about it, which a
    // user who asked for help should not see.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const DemoRun run = runDemo({QStringLiteral("help")}, false, environment);
    QCOMPARE(run.status, 0);
    // The next check covers this one, but a failure here points straight at Qt's message about the
    // folder.
    QVERIFY2(!run.standardError.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(run.standardError));
    QVERIFY2(run.standardError.isEmpty(), qPrintable(run.standardError));
}

void tst_DemoHost::warningsOnlyUnlessAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("debugShown");

    // Empty rules leave QT_LOGGING_RULES unset, as typedLog() has removed it, so this row shows
    // the demo host's own default.
    QTest::newRow("as a user runs it") << QStringList() << QString() << false;
    QTest::newRow("--verbose") << QStringList{"--verbose"} << QString() << true;
    QTest::newRow("QT_LOGGING_RULES") << QStringList() << "default.debug=true" << true;
}

void tst_DemoHost::warningsOnlyUnlessAsked()
{
    QFETCH(QStringList, options);
    QFETCH(QString, rules);
    QFETCH(bool, debugShown);

    // The board window logs its render sizes and presses at debug level.
    if (!runDemo({QStringLiteral("help")}).standardOutput.contains(QStringLiteral("whiteboard-window")))
        QSKIP("the demo host is built without the whiteboard");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QProcessEnvironment environment = typedLog();
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    // The options go in front of the command, because --verbose counts only as the first argument.
    const DemoRun run = runDemo(options
                                    + QStringList{QStringLiteral("whiteboard-window"), QStringLiteral("--offscreen-png"),
                                                  tmp.filePath(QStringLiteral("board.png"))},
                                false, environment);
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    // The type has to stand at the start of the output or of a line, so "debug: " within a
    // message's text does not count.
    const bool debug = run.standardError.contains(QRegularExpression(QStringLiteral("(^|\n)debug: ")));
    QVERIFY2(debug == debugShown, qPrintable(run.standardError));
}

void tst_DemoHost::signalDuringTheTour_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_DemoHost::signalDuringTheTour()
{
    // The expected status is 128 plus the signal: 130 for SIGINT (2), 143 for SIGTERM (15) and 129
    // for SIGHUP (1).
    QFETCH(int, signal);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcess demo;
    // All temporary folders of the demo go into this one, so whatever the signal leaves behind
    // shows up in it.
    demo.setProcessEnvironment(temporaryIn(temporary.path()));
    demo.start(QStringLiteral(PARLO_DEMO));
    // The window's command has its folder and render threads; the tour has
    // seconds of work after it.
    QByteArray seen;
    QVERIFY2(waitForOutput(demo, "== whiteboard-window", seen), seen.constData());
    // A demo killed by the signal itself would give -1 here. The sum therefore proves that it
    // caught the signal and ended by its own exit, which is what gives it the chance to remove its
    // folders.
    QCOMPARE(signalAndWait(demo, signal), 128 + signal);
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_DemoHost::readerStopsEarly()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // parlo-demo | head -n 2
    QProcess demo;
    QProcess head;
    demo.setProcessEnvironment(temporaryIn(temporary.path()));
    // The two have to be joined before either starts, since the pipe is set up at the start.
    demo.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("2")});
    demo.start(QStringLiteral(PARLO_DEMO));
    QVERIFY(head.waitForFinished(120000));
    // The tour opens with an empty line and then the first command's heading, which are just the
    // two lines that head takes before it closes the pipe.
    QVERIFY2(head.readAllStandardOutput().startsWith("\n== whiteboard-items: "), "head saw no tour");
    QVERIFY(demo.waitForFinished(120000));
    // Ended at once, as a write to the closed pipe would end a program,
    // with nothing left behind.
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    // SIGPIPE is 13, so the status is 141, the one a shell reports for a program the signal
    // killed; here the demo exits with it by itself.
    QCOMPARE(demo.exitCode(), 128 + SIGPIPE);
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_DemoHost::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("args"); // "code.png" is a code in the fixture
    QTest::addColumn<bool>("closed");      // else written to /dev/full
    QTest::addColumn<QString>("reason");

    // Writing to /dev/full fails with ENOSPC, whose system text this is. For a closed output the
    // demo host has wording of its own.
    const QString full = QStringLiteral("No space left on device");
    const QString closed = QStringLiteral("standard output is closed");
    QTest::newRow("help, full") << QStringList{"help"} << false << full;
    QTest::newRow("help, closed") << QStringList{"help"} << true << closed;
    QTest::newRow("qr-scan, full") << QStringList{"qr-scan", "code.png"} << false << full;
    QTest::newRow("qr-scan, closed") << QStringList{"qr-scan", "code.png"} << true << closed;
    QTest::newRow("whiteboard-items, closed") << QStringList{"whiteboard-items"} << true << closed;
    QTest::newRow("reminder, closed") << QStringList{"reminder", "1"} << true << closed;
}

void tst_DemoHost::outputThatCannotBeWritten()
{
    QFETCH(QStringList, args);
    QFETCH(bool, closed);
    QFETCH(QString, reason);
    if (!hasCommand(args.first()))
        QSKIP("the demo host is built without this command");
    QTemporaryDir fixture;
    QTemporaryDir temporary;
    QVERIFY(fixture.isValid() && temporary.isValid());
    // The code is made by an ordinary run, before the output is spoilt, so a failure further down
    // is not about the fixture.
    const DemoRun encoded =
        runDemo({QStringLiteral("qr-encode"), QStringLiteral("hello"), fixture.filePath(QStringLiteral("code.png"))});
    QVERIFY2(encoded.status == 0, qPrintable(encoded.output()));

    QProcess process;
    QProcessEnvironment environment = temporaryIn(temporary.path());
    // The notification program finds no bus and says so at once.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + fixture.filePath(QStringLiteral("no-bus")));
    process.setProcessEnvironment(environment);
    // The relative name "code.png" is found from here, and a file that the command drops into its
    // working folder is caught by the last check.
    process.setWorkingDirectory(fixture.path());
    // The modifier runs in the child just before the program starts, so the demo begins without
    // descriptor 1 while the test's own output stays open.
    if (closed)
        process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    else
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    const DemoRun run = runDemoIn(process, args);
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + u' ' + run.output()));
    // Only the end is compared, which lets a command report something of its own first, as the
    // reminder may about the missing bus.
    QVERIFY2(run.standardError.endsWith(QStringLiteral("parlo-demo: the output could not be written: %1\n").arg(reason)),
             qPrintable(run.standardError));
    QCOMPARE(entriesOf(temporary.path()), QStringList());
    QCOMPARE(entriesOf(fixture.path()), QStringList{QStringLiteral("code.png")});
}

void tst_DemoHost::missingTemporaryFolderMakesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // all of standard error

    QTest::newRow("help") << QStringList{"help"} << 0 << QString();
    QTest::newRow("a command that wants a temporary folder")
        << QStringList{"drive-store"} << 1
        << "%1: no such folder, so no temporary folder can be made there (TMPDIR); give the command a folder, or "
           "set TMPDIR to one you can write\n";
}

void tst_DemoHost::missingTemporaryFolderMakesNothing()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    if (!hasCommand(args.first()))
        QSKIP("the demo host is built without this command");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Taken before the run, so that a folder which some other program left at the root does not
    // fail the test; only a change does.
    const QStringList atTheRoot = runtimeFallbacksAtTheRoot();
    // This name is never created by the test. As it lies in work, the check that work is still
    // empty also shows that the demo did not create the folder by itself.
    const QString missing = work.filePath(QStringLiteral("missing"));
    QProcessEnvironment environment = typedLog();
    environment.insert(QStringLiteral("TMPDIR"), missing);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const DemoRun run = runDemo(args, false, environment, work.path());
    QVERIFY2(run.status == status, qPrintable(run.output()));
    // An empty text has no %1 to fill, and QString::arg() would log a warning about that.
    QCOMPARE(run.standardError, says.isEmpty() ? says : says.arg(missing));
    QCOMPARE(entriesOf(work.path()), QStringList());
    QCOMPARE(runtimeFallbacksAtTheRoot(), atTheRoot);
}

void tst_DemoHost::watcherThatCannotWaitHandsSignalsBack()
{
    // The probe has the watcher's wait fail for good, then waits for a
    // signal.
    QProcess probe;
    // waitForReadyRead() watches the current read channel only; left at standard output, it would
    // not wake for the watcher's message.
    probe.setReadChannel(QProcess::StandardError);
    probe.start(QStringLiteral(PARLO_SIGNAL_PROBE));
    // The probe never ends by itself, so it has to be stopped when a check fails and returns
    // early. Declared after probe, the guard runs before the QProcess is destroyed.
    const auto stop = qScopeGuard([&probe] {
        probe.kill();
        probe.waitForFinished();
    });
    QByteArray said;
    // Ends at the first full line, after 30 seconds of silence, or when the probe has ended; in
    // the last two cases the check below fails and shows what was said.
    while (!said.contains('\n') && probe.waitForReadyRead(30000))
        said += probe.readAllStandardError();
    QVERIFY2(said.startsWith("parlo-demo: signals are no longer watched (Invalid argument); a signal now ends the "
                             "demo at once, its temporary folders left behind\n"),
             said.constData());
    // SIGTERM ends it again as it ends any program.
    ::kill(pid_t(probe.processId()), SIGTERM);
    QVERIFY(probe.waitForFinished(30000));
    // QProcess reports a death by signal as CrashExit. The tour's test expects the opposite, a
    // normal exit with 128 plus the signal, because there the watcher still works.
    QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
}

// A QCoreApplication is enough for the test: windows belong to the child processes.
QTEST_GUILESS_MAIN(tst_DemoHost)
#include "tst_demohost.moc"
