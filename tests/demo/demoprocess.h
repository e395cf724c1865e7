#pragma once

// Runs the demo host as a user would, and keeps what it said. The test
// defines PARLO_DEMO, the demo host's path.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

struct DemoRun
{
    int status = -1; // -1: it did not end, or crashed
    QString standardOutput;
    QString standardError;

    QString output() const { return standardOutput + standardError; }
};

// Root reads every file whatever its mode says. A child without these two
// capabilities in its bounding set starts with them gone, and is held to
// file modes like any user; the test process keeps its own.
inline void holdToFileModes()
{
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

// Starts the demo host in process, set up as the caller wants it, and waits
// for its end.
inline DemoRun runDemoIn(QProcess& process, const QStringList& args)
{
    process.start(QStringLiteral(PARLO_DEMO), args);
    DemoRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline DemoRun runDemo(const QStringList& args, bool heldToFileModes = false,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                       const QString& workingDirectory = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    if (heldToFileModes)
        process.setChildProcessModifier(holdToFileModes);
    return runDemoIn(process, args);
}

// Whether a child held to file modes is refused a file of mode 000 here
// (not where root keeps its capabilities another way).
inline bool fileModesHoldChildren(const QString& folder)
{
    const QString probe = QDir(folder).filePath(QStringLiteral("mode-probe"));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::Permissions()))
        return false;
    file.close();
    QProcess test;
    test.setChildProcessModifier(holdToFileModes);
    test.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("test -r \"$0\""), probe});
    const bool refused = test.waitForFinished(10000) && test.exitStatus() == QProcess::NormalExit
        && test.exitCode() == 1;
    QFile::remove(probe);
    return refused;
}

// The environment of a demo host whose temporary folders, its runtime
// folder among them, go to temporary, so a test sees what it leaves there.
inline QProcessEnvironment temporaryIn(const QString& temporary)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return environment;
}

inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Until the running demo has said text on standard output, which seen
// collects; false when it ended first.
inline bool waitForOutput(QProcess& process, const QByteArray& text, QByteArray& seen)
{
    for (seen += process.readAllStandardOutput(); !seen.contains(text); seen += process.readAllStandardOutput()) {
        if (!process.waitForReadyRead(120000))
            return false;
    }
    return true;
}

// Sends the running demo a signal and waits for its end: its exit status,
// -1 when it did not end by itself.
inline int signalAndWait(QProcess& process, int signal)
{
    ::kill(pid_t(process.processId()), signal);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// For setChildProcessModifier: the files the demo writes limited to limit
// bytes, as ulimit -f does.
inline void limitFileSize(rlim_t limit)
{
    const rlimit fileSize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
}
