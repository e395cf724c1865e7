// The demo host: a small command-line stand-in for the messaging client.
// It loads the feature modules the way the client does and exercises them.
#include "democommand.h"
#include "demolog.h"
#include "privateruntimedir.h"

#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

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

// Read before the application exists, which fixes the platform.
static bool wantsDisplay(int argc, char* argv[])
{
    if (argc < 2)
        return false;
    const QString name = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        if (qstrcmp(argv[i], "--offscreen-png") == 0)
            return false;
    }
    const auto& commands = DemoCommand::all();
    return std::any_of(commands.begin(), commands.end(),
                       [&](const DemoCommand& c) { return c.windowed && c.name == name; });
}

// Qt aborts when its desktop platform finds no display to connect to.
static bool displayMissing()
{
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        return !x11 && !wayland;
    // Any platform of the list that can start will do; only xcb is known to
    // need what is missing.
    const QStringList names = platforms.split(u';', Qt::SkipEmptyParts);
    return std::all_of(names.begin(), names.end(),
                       [x11](const QString& name) { return name.section(u':', 0, 0) == u"xcb" && !x11; });
}

int main(int argc, char* argv[])
{
    const PrivateRuntimeDir runtimeDir;
    // A leading --verbose is the demo host's own; commands never see it.
    const bool verbose = argc > 1 && qstrcmp(argv[1], "--verbose") == 0;
    if (verbose) {
        std::copy(argv + 2, argv + argc + 1, argv + 1);
        --argc;
    }
    DemoLog::install(verbose);

    const bool display = wantsDisplay(argc, argv);
    if (display && displayMissing()) {
        QTextStream(stderr) << "parlo-demo: " << argv[1]
                            << " opens a window, and there is no display (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                               "Run it on a desktop, or headless with --offscreen-png <file>.\n";
        return 2;
    }
    // The whiteboard paints with QPainter and the barcode provider makes
    // QImages: both want a GUI application, which offscreen provides.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("parlo-demo"));

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        QTextStream out(stdout);
        int status = 0;
        for (const DemoCommand& command : DemoCommand::all()) {
            if (!command.tour)
                continue;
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
