// The demo host itself: what it says about the command line, the log lines
// a new user sees, and Qt's runtime folder when there is none.
#include "demoprocess.h"

#include <QtTest>

namespace {

// The message type in front of every line Qt logs, so tests can tell them.
QProcessEnvironment typedLog()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    return environment;
}

} // namespace

class tst_DemoHost : public QObject
{
    Q_OBJECT

private slots:
    void unknownCommandIsNamed();
    void reminderRefusesBadSeconds_data();
    void reminderRefusesBadSeconds();
    void privateRuntimeFolder();
    void warningsOnlyUnlessAsked_data();
    void warningsOnlyUnlessAsked();
};

void tst_DemoHost::unknownCommandIsNamed()
{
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

void tst_DemoHost::reminderRefusesBadSeconds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a word") << QStringList{"abc"} << "abc";
    QTest::newRow("negative") << QStringList{"-5"} << "-5";
    QTest::newRow("zero") << QStringList{"0"} << "0";
    QTest::newRow("a fraction") << QStringList{"1.5"} << "1.5";
    QTest::newRow("beyond a day") << QStringList{"86401"} << "86401";
    QTest::newRow("beyond int") << QStringList{"99999999999"} << "99999999999";
    QTest::newRow("two numbers") << QStringList{"5", "6"} << "5 6";
}

void tst_DemoHost::reminderRefusesBadSeconds()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shown);
    // Refused before the notification program starts: no waiting, no bus.
    const DemoRun run = runDemo(QStringList{QStringLiteral("reminder")} + args);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.standardError, QStringLiteral("\"%1\" is not a number of seconds to wait: give a whole number from 1 "
                                               "to 86400\nusage: parlo-demo reminder [seconds]\n")
                                    .arg(shown));
    QVERIFY2(run.standardOutput.isEmpty(), qPrintable(run.output()));
}

void tst_DemoHost::privateRuntimeFolder()
{
    QProcessEnvironment environment = typedLog();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const DemoRun run = runDemo({QStringLiteral("help")}, false, environment);
    QCOMPARE(run.status, 0);
    QVERIFY2(!run.standardError.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(run.standardError));
    QVERIFY2(run.standardError.isEmpty(), qPrintable(run.standardError));
}

void tst_DemoHost::warningsOnlyUnlessAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("debugShown");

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
    const DemoRun run = runDemo(options
                                    + QStringList{QStringLiteral("whiteboard-window"), QStringLiteral("--offscreen-png"),
                                                  tmp.filePath(QStringLiteral("board.png"))},
                                false, environment);
    QVERIFY2(run.status == 0, qPrintable(run.output()));
    const bool debug = run.standardError.contains(QRegularExpression(QStringLiteral("(^|\n)debug: ")));
    QVERIFY2(debug == debugShown, qPrintable(run.standardError));
}

QTEST_GUILESS_MAIN(tst_DemoHost)
#include "tst_demohost.moc"
