#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTemporaryDir;

// What ends the demo host from outside (SIGINT, SIGTERM, SIGHUP, or its
// standard output closed by a reader that has read enough, as head does)
// leaves no folder behind. The handler only writes the signal's number to a
// pipe, which a thread of this class reads. While a command holds a Cancel,
// the first signal cancels it on the main thread and the command ends as it
// would on its own, its own clean-up included. Otherwise, and on a second
// signal, the thread holds every other thread still (none may write into a
// folder while it goes), removes the temporary folders made here and the
// files being written beside a command's own, and exits at once. Either way
// the status is 128 + the signal (SIGPIPE for the closed output). Should
// the thread be unable to wait any more, it says so and the signals end the
// demo as they would without it. A write past the file-size limit (SIGXFSZ)
// fails, as on a full disk, instead of ending it.
class SignalCleanup final
{
public:
    // First thing in main. Sets handlers, which the programs the demo
    // starts do not inherit, and neither blocks nor ignores a signal, as a
    // child would inherit that: the notification program must still end on
    // SIGTERM.
    static void install();

    // The signal that cancelled a command, 0 while none has.
    static int received();

    // Once the command has ended, what it wrote is written: standard output
    // closed after that ends nothing.
    static void outputWritten();

    // Ends the demo at once from any thread, as a second signal does (every
    // other thread held still, the temporary folders removed), with why on
    // standard error and the given status: for a failure after which the
    // command could only hang or crash. Allocates nothing.
    [[noreturn]] static void endAtOnce(int status, const char* why);

    // A temporary folder in the system's (or in parent), named after the
    // template as QTemporaryDir names it, removed when this ends or when a
    // signal ends the demo at once. None is made when TMPDIR names no folder
    // (the template would then land at the root of the file system).
    class TemporaryDir final
    {
    public:
        explicit TemporaryDir(const QString& nameTemplate = QStringLiteral("parlo-demo-XXXXXX"),
                              const QString& parent = QString());
        ~TemporaryDir();
        TemporaryDir(const TemporaryDir&) = delete;
        TemporaryDir& operator=(const TemporaryDir&) = delete;

        bool isValid() const;
        // Why it was not made, and where: a sentence for the user.
        QString errorString() const;
        // The system's reason alone.
        QString reason() const;
        QString path() const;
        QString filePath(const QString& fileName) const;

    private:
        std::unique_ptr<QTemporaryDir> m_dir;
        QString m_parent;
        QByteArray m_path; // as listed for the watcher; empty when not made
    };

    // While this lives, ending the demo at once also removes what is being
    // written beside path under its name, a dot and six characters (the
    // archive library's temporary file): a file this process holds open for
    // writing, as the job that would have removed it is held still.
    class WrittenBeside final
    {
    public:
        explicit WrittenBeside(const QString& path);
        ~WrittenBeside();
        WrittenBeside(const WrittenBeside&) = delete;
        WrittenBeside& operator=(const WrittenBeside&) = delete;

    private:
        QByteArray m_prefix; // as the system names the file, less the six; empty when not listed
    };

    // While this lives, the first signal calls cancel on the thread that made
    // it, whose event loop must run; the command then returns. One at a time.
    class Cancel final
    {
    public:
        explicit Cancel(std::function<void()> cancel);
        ~Cancel();
        Cancel(const Cancel&) = delete;
        Cancel& operator=(const Cancel&) = delete;

    private:
        int m_wake[2] = {-1, -1};
        std::unique_ptr<QSocketNotifier> m_notifier;
    };
};
