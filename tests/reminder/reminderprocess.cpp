/*
 * Runs the notification program as a child process and gathers what it writes while the test's
 * event loop keeps turning. The environment and the streams to close are collected first and take
 * effect in start(). Signals feed both channels: standard output is kept as raw bytes, standard
 * error is cut into lines by readError().
 */
#include "reminderprocess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Each 5 ms turn lets process signals and D-Bus calls through before the next check.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

ReminderProcess::ReminderProcess(QObject* parent)
    : QObject(parent)
    , environment(QProcessEnvironment::systemEnvironment())
{
    // Keeps Qt's note about a missing runtime directory off the reply channel.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [this] { output += process.readAllStandardOutput(); });
    connect(&process, &QProcess::readyReadStandardError, this, &ReminderProcess::readError);
}

ReminderProcess::~ReminderProcess()
{
    // End of input lets the program finish by itself; after five seconds it is killed.
    if (isRunning()) {
        process.closeWriteChannel();
        if (!waitForExit(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
}

void ReminderProcess::setEnvironmentValue(const QString& name, const QString& value)
{
    environment.insert(name, value);
}

void ReminderProcess::start(const QStringList& arguments)
{
    process.setProcessEnvironment(environment);
    if (!closedAtStart.isEmpty()) {
        // Runs in the child before the program is loaded, so the test's own streams stay open.
        process.setChildProcessModifier([streams = closedAtStart] {
            for (const int stream : streams)
                ::close(stream);
        });
    }
    process.start(QStringLiteral(REMINDER_PROGRAM), arguments);
}

void ReminderProcess::write(const QByteArray& bytes)
{
    process.write(bytes);
}

bool ReminderProcess::waitForBytesWritten()
{
    return waitUntil([this] { return process.bytesToWrite() == 0; });
}

bool ReminderProcess::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil([this] { return !isRunning(); }, timeoutMs);
    // Fetches what arrived after the last read signal.
    output += process.readAllStandardOutput();
    readError();
    return ended;
}

void ReminderProcess::readError()
{
    errorBytes += process.readAllStandardError();
    qsizetype end;
    // "a\nb" yields the line "a" and leaves "b" waiting for its line feed.
    while ((end = errorBytes.indexOf('\n')) >= 0) {
        errorLines.append(QString::fromUtf8(errorBytes.left(end)));
        errorBytes.remove(0, end + 1);
    }
}
