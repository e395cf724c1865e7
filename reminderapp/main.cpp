// The notification program: started by the client as a child process, it
// reads commands from standard input and answers on standard error.
#include "messagehandler.h"
#include "reminder.h"

#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Input the parent left closed would hand its descriptor to the next file
// the program opens (a descriptor of the event loop), which the listener
// would then wait on for ever. /dev/null takes its place: closed input is
// the end of input.
void endClosedInput()
{
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF)
        return;
    // The lowest free descriptor, which is standard input's.
    const int standIn = ::open("/dev/null", O_RDONLY);
    if (standIn > STDIN_FILENO) {
        ::dup2(standIn, STDIN_FILENO);
        ::close(standIn);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || std::strncmp(argv[1], "run_reminder", 12) != 0)
        return -1;

    endClosedInput();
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
