// The demo host: a small command-line stand-in for the messaging client.
// It loads the feature modules the way the client does and exercises them.
#include "democommand.h"
#include "demolog.h"
#include "displaycheck.h"
#include "outputcheck.h"
#include "privateruntimedir.h"
#include "signalcleanup.h"

#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

QList<DemoCommand>& DemoCommand::all()
{
    static QList<DemoCommand> commands;
    return commands;
}

static void printUsage(FILE* stream)
{
    QTextStream out(stream);
    out << "usage: parlo-demo [--verbose] [command [arguments]]\n"
           "Without a command, runs the tour of every module.\n"
           "Shows the modules' warnings and errors only; --verbose adds their debug and info lines\n"
           "(QT_LOGGING_RULES turns on single categories).\n\ncommands:\n";
    for (const DemoCommand& command : DemoCommand::all())
        out << "  " << command.name << ' ' << command.usage << "\n      " << command.summary << '\n';
}

// Read before the application exists, which fixes the platform. A window
// opens only without arguments: the one a windowed command takes is
// --offscreen-png, and anything else gets its usage, display or not.
static bool wantsDisplay(const QStringList& args)
{
    if (args.size() != 1)
        return false;
    const auto& commands = DemoCommand::all();
    return std::any_of(commands.begin(), commands.end(),
                       [&](const DemoCommand& c) { return c.windowed && c.name == args.first(); });
}

// The tour without arguments, else the command named first.
static int run(QStringList args)
{
    if (args.isEmpty()) {
        QTextStream out(stdout);
        int status = 0;
        for (const DemoCommand& command : DemoCommand::all()) {
            if (!command.tour)
                continue;
            if (SignalCleanup::received())
                break;
            out << "\n== " << command.name << ": " << command.summary << " ==\n";
            out.flush();
            status |= command.tour();
        }
        return status;
    }
    const QString name = args.takeFirst();
    const auto& commands = DemoCommand::all();
    auto it = std::find_if(commands.begin(), commands.end(),
                           [&](const DemoCommand& c) { return c.name == name; });
    if (it == commands.end()) {
        const bool help = name == QLatin1String("help") || name == QLatin1String("--help");
        if (!help)
            QTextStream(stderr) << "parlo-demo: unknown command \"" << name << "\"\n";
        printUsage(help ? stdout : stderr);
        return help ? 0 : 2;
    }
    return it->run(args);
}

static std::terminate_handler g_terminate = nullptr;

// Short of memory (ulimit -v), an allocation that throws (inside Qt, which
// lets nothing pass its event handlers) would abort the demo; it ends it
// saying why, leaving nothing behind, instead.
[[noreturn]] static void onTerminate()
{
    try {
        if (const std::exception_ptr exception = std::current_exception())
            std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        SignalCleanup::endAtOnce(1, "parlo-demo: cannot go on: out of memory\n");
    } catch (...) {
    }
    if (g_terminate)
        g_terminate();
    std::abort();
}

int main(int argc, char* argv[])
{
    OutputCheck::install();
    SignalCleanup::install();
    g_terminate = std::set_terminate(onTerminate);
    const PrivateRuntimeDir runtimeDir;
    // The commands get the arguments as typed: Qt would take the options it
    // knows (-platform, -reverse, ...) out of them.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A leading --verbose is the demo host's own; commands never see it.
    const bool verbose = !args.isEmpty() && args.first() == QLatin1String("--verbose");
    if (verbose)
        args.removeFirst();
    DemoLog::install(verbose);

    const bool display = wantsDisplay(args);
    // A platform given by name is checked headless too: Qt would abort.
    if (display || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (const DisplayCheck::Problem problem = DisplayCheck::problem()) {
            QTextStream err(stderr);
            err << "parlo-demo: ";
            if (display)
                err << args.first() << " opens a window, and ";
            err << problem.reason << ".\n" << problem.remedy;
            if (display)
                err << ", or run it headless with --offscreen-png <file>";
            err << ".\n";
            return 2;
        }
    }
    // The whiteboard paints with QPainter and the barcode provider makes
    // QImages: both want a GUI application, which offscreen provides.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("parlo-demo"));

    const int status = OutputCheck::finish(run(args));
    SignalCleanup::outputWritten();
    // A command cancelled by a signal ends as the signal would have ended it.
    if (const int signal = SignalCleanup::received())
        return 128 + signal;
    return status;
}
