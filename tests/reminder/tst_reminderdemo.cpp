// The demo host's reminder command on a private bus with a fake notification
// service, so that it waits as on a desktop: a signal or a reader that stops
// early ends the wait, the program is told to quit and nothing is left
// behind; a program that ends badly is reported on standard error.
#include "demoprocess.h"
#include "fakenotificationserver.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The process whose parent is parent; 0 when there is none.
qint64 childOf(qint64 parent)
{
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...; the name may hold spaces.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent)
            return name.toLongLong();
    }
    return 0;
}

} // namespace

class tst_ReminderDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void signalEndsTheWait_data();
    void signalEndsTheWait();
    void readerStopsEarly();
    void programKilledIsReported();
    void programEndingBadlyIsReported_data();
    void programEndingBadlyIsReported();

private:
    // Starts reminder 600 with its temporary folders in temporary; true
    // once both notifications are up.
    bool startWaiting(QProcess& demo, const QString& temporary);

    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeNotificationServer server;
};

void tst_ReminderDemo::initTestCase()
{
    QVERIFY2(bus.isConnected(), "run under dbus-run-session");
    QVERIFY(server.registerOn(bus));
}

void tst_ReminderDemo::init()
{
    server.reset();
}

bool tst_ReminderDemo::startWaiting(QProcess& demo, const QString& temporary)
{
    demo.setProcessEnvironment(temporaryIn(temporary));
    demo.start(QStringLiteral(PARLO_DEMO), {QStringLiteral("reminder"), QStringLiteral("600")});
    // The service lives on this thread: wait with its event loop running.
    return QTest::qWaitFor([this] { return server.shown.size() == 2; }, 60000);
}

void tst_ReminderDemo::signalEndsTheWait_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_ReminderDemo::signalEndsTheWait()
{
    QFETCH(int, signal);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcess demo;
    QVERIFY(startWaiting(demo, temporary.path()));
    ::kill(pid_t(demo.processId()), signal);
    QTRY_VERIFY_WITH_TIMEOUT(demo.state() == QProcess::NotRunning, 60000);
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 128 + signal);
    // Told to quit, the program withdrew what it showed.
    QVERIFY(server.open.isEmpty());
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_ReminderDemo::readerStopsEarly()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // parlo-demo reminder 600 | head -n 1: the reader is gone once it has
    // the first line, which may be before the program has shown anything.
    QProcess demo;
    QProcess head;
    demo.setStandardOutputProcess(&head);
    demo.setProcessEnvironment(temporaryIn(temporary.path()));
    head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("1")});
    demo.start(QStringLiteral(PARLO_DEMO), {QStringLiteral("reminder"), QStringLiteral("600")});
    QTRY_VERIFY_WITH_TIMEOUT(demo.state() == QProcess::NotRunning, 60000);
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 128 + SIGPIPE);
    QVERIFY(server.open.isEmpty());
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

void tst_ReminderDemo::programKilledIsReported()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcess demo;
    QVERIFY(startWaiting(demo, temporary.path()));
    // The program inherits no ignored or blocked SIGTERM from the demo.
    const qint64 program = childOf(demo.processId());
    QVERIFY(program > 0);
    ::kill(pid_t(program), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(demo.state() == QProcess::NotRunning, 60000);
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(demo.readAllStandardError()),
             QStringLiteral("reminder crashed or was killed by a signal\n"));
    QVERIFY(!demo.readAllStandardOutput().contains("reminder ended"));
}

void tst_ReminderDemo::programEndingBadlyIsReported_data()
{
    QTest::addColumn<QByteArray>("script"); // in place of the program
    QTest::addColumn<QString>("says");
    QTest::newRow("status 3") << QByteArray("exit 3") << "reminder ended with status 3\n";
    QTest::newRow("a crash") << QByteArray("kill -SEGV $$") << "reminder crashed or was killed by a signal\n";
}

void tst_ReminderDemo::programEndingBadlyIsReported()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, says);
    // The demo starts the program beside itself: a copy of the demo beside
    // a stand-in.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString demoCopy = bin.filePath(QStringLiteral("parlo-demo"));
    QVERIFY(QFile::copy(QStringLiteral(PARLO_DEMO), demoCopy));
    QFile program(bin.filePath(QStringLiteral("reminder")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n" + script + '\n');
    program.close();
    QVERIFY(program.setPermissions(program.permissions() | QFile::ExeOwner));

    QProcess demo;
    demo.start(demoCopy, {QStringLiteral("reminder"), QStringLiteral("600")});
    QTRY_VERIFY_WITH_TIMEOUT(demo.state() == QProcess::NotRunning, 60000);
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(demo.readAllStandardError()), says);
    QVERIFY(!demo.readAllStandardOutput().contains("reminder ended"));
}

QTEST_GUILESS_MAIN(tst_ReminderDemo)
#include "tst_reminderdemo.moc"
