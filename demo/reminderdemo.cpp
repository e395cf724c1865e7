// The notification program as the client drives it: started as a child
// process, fed JSON commands on its standard input, answers read back from
// its standard error.
#include "democommand.h"
#include "signalcleanup.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

namespace {

const QByteArray Texts =
    R"({"key":3,"data":{"mark_as_read":"Mark as read","remind_mark_completed":"Mark completed",)"
    R"("remind_later":"Remind me later","remind_in_5_mins":"In 5 minutes","remind_in_an_hour":"In an hour",)"
    R"("remind_in_tomorrow":"Tomorrow","remind_turn_off":"Turn off"}})";
const QByteArray Message =
    R"({"key":2,"data":{"title":"Ann","sub_title":"Lunch at noon?",)"
    R"("info":{"accountId":1,"msgType":1,"sessionId":"demo-chat"}}})";
const QByteArray OverdueReminder =
    R"({"key":2,"data":{"title":"Reminder","sub_title":"Send the quarterly report",)"
    R"("info":{"accountId":1,"msgType":2005,"isOverdueReminder":true,"remindId":"demo-1"}}})";
const QByteArray Quit = R"({"key":0})";

// How a program that did not end well ended. QProcess keeps no signal
// number.
QString endedHow(const QProcess& process)
{
    return process.exitStatus() == QProcess::NormalExit
        ? QStringLiteral("ended with status %1").arg(process.exitCode())
        : QStringLiteral("crashed or was killed by a signal");
}

// A day: long enough to answer, and its milliseconds fit a timer.
constexpr int MaxWaitSeconds = 24 * 60 * 60;

int runReminder(int waitSeconds)
{
    QTextStream out(stdout);
    QProcess reminder;
    reminder.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/reminder"));
    reminder.setArguments({QStringLiteral("run_reminder")});

    QEventLoop loop;
    // From before the program starts until it has ended, a signal ends the
    // wait and the program is told to quit as after it: none is left running
    // on its own.
    const SignalCleanup::Cancel cancel([&loop] { loop.quit(); });
    QByteArray pending;
    bool noService = false;
    const auto readAnswers = [&] {
        pending += reminder.readAllStandardError();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QString line = QString::fromUtf8(pending.left(end));
            if (line.startsWith(QLatin1Char('{'))) {
                out << "answer: " << line << '\n';
            } else if (line.startsWith(QLatin1String("reminder: no D-Bus session bus"))
                       || line.startsWith(QLatin1String("reminder: no desktop notification service"))) {
                // The program's own word that nothing will be shown: without
                // a desktop (in a container, on CI) that is as it should be.
                out << "no notification service here, so nothing is shown; the program says: " << line << '\n';
                noService = true;
                loop.quit();
            } else {
                // What the service cannot offer, or a warning of Qt's.
                out << "reminder says: " << line << '\n';
            }
        }
        out.flush();
    };
    QObject::connect(&reminder, &QProcess::readyReadStandardError, &loop, readAnswers);
    QObject::connect(&reminder, &QProcess::finished, &loop, &QEventLoop::quit);

    reminder.start();
    if (!reminder.waitForStarted()) {
        QTextStream(stderr) << "cannot start " << reminder.program() << ": " << reminder.errorString() << '\n';
        return 1;
    }
    for (const QByteArray& command : {Texts, Message, OverdueReminder})
        reminder.write(command + '\n');
    out << "showing a message from Ann and an overdue reminder; answering them prints the answers"
        << " (waiting " << waitSeconds << " s)\n";
    out.flush();

    QTimer::singleShot(waitSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();

    reminder.write(Quit + '\n');
    reminder.closeWriteChannel();
    if (!reminder.waitForFinished(10000)) {
        reminder.kill();
        reminder.waitForFinished();
    }
    readAnswers();
    reminder.readAllStandardOutput();
    if (reminder.exitStatus() != QProcess::NormalExit || reminder.exitCode() != 0) {
        QTextStream(stderr) << "reminder " << endedHow(reminder) << '\n';
        return 1;
    }
    if (noService)
        out << "the program ran its command channel all the same and ended cleanly\n";
    out << "reminder ended with status 0\n";
    out.flush();
    return 0;
}

const DemoCommand::Registrar registrar({
    QStringLiteral("reminder"),
    QStringLiteral("[seconds]"),
    QStringLiteral("starts the notification program, shows a message and a reminder, prints the answers"),
    [](const QStringList& args) {
        bool ok = true;
        const int seconds = args.isEmpty() ? 60 : args.first().toInt(&ok);
        if (args.size() > 1 || !ok || seconds < 1 || seconds > MaxWaitSeconds) {
            QTextStream(stderr) << "\"" << args.join(u' ') << "\" is not a number of seconds to wait: give a whole "
                                << "number from 1 to " << MaxWaitSeconds << "\nusage: parlo-demo reminder [seconds]\n";
            return 2;
        }
        return runReminder(seconds);
    },
    [] { return runReminder(2); },
});

} // namespace
