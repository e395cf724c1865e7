#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Spins the event loop until the condition holds or the time runs out. The
// fake service lives on this thread, so waiting must never block it.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// The built notification program as a child process, as the client runs it.
class ReminderProcess final : public QObject
{
    Q_OBJECT

public:
    explicit ReminderProcess(QObject* parent = nullptr);
    ~ReminderProcess() override;

    void start(const QStringList& arguments = {QStringLiteral("run_reminder")});
    void setEnvironmentValue(const QString& name, const QString& value);
    // The program starts with these of its standard streams (0, 1, 2) closed.
    void setClosedAtStart(const QList<int>& streams) { closedAtStart = streams; }

    // One command line; the line feed is added.
    void send(const QByteArray& line) { write(line + '\n'); }
    void write(const QByteArray& bytes);
    void closeInput() { process.closeWriteChannel(); }
    // Until everything written has reached the program's pipe.
    bool waitForBytesWritten();

    bool waitForExit(int timeoutMs = 20000);
    bool isRunning() const { return process.state() != QProcess::NotRunning; }
    int exitCode() const { return process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process.exitStatus(); }

    // Complete lines written to standard error, and all of standard output.
    QStringList errorLines;
    QByteArray output;
    QByteArray errorBytes;

private:
    void readError();

    QProcess process;
    QProcessEnvironment environment;
    QList<int> closedAtStart;
    QTemporaryDir runtimeDir;
};
