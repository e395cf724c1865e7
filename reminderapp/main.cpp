// The notification program: started by the client as a child process, it
// reads commands from standard input and answers on standard error.
#include "messagehandler.h"
#include "reminder.h"

#include <QGuiApplication>

#include <csignal>
#include <cstring>
#include <memory>

int main(int argc, char* argv[])
{
    if (argc < 2 || std::strncmp(argv[1], "run_reminder", 12) != 0)
        return -1;

    qInstallMessageHandler(messageHandler);
    // A parent that stopped reading loses the replies, it does not kill the
    // program before it has withdrawn its notifications.
    std::signal(SIGPIPE, SIG_IGN);
    // The program opens no window, so it needs no display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    auto app = std::make_unique<QGuiApplication>(argc, argv);
    Reminder::instance()->init();
    const int result = app->exec();
    Reminder::instance()->release();
    app.reset();
    return result;
}
