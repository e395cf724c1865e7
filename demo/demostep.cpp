/*
 * Raises a requested signal when a command reaches the named step, then waits for it to end the
 * process.
 */
#include "demostep.h"

#include <QByteArray>
#include <QList>

#include <csignal>

#include <unistd.h>

void DemoStep::reached(const char* step)
{
    // Split once, at the first call. An unset variable gives a single empty entry, so first() is
    // valid and matches no named step.
    static const QList<QByteArray> asked = qgetenv("PARLO_DEMO_SIGNAL_AT").split(':');
    if (asked.first() != step)
        return;
    bool named = false;
    const int number = asked.value(1).toInt(&named);
    const int signal = named ? number : SIGTERM;
    struct sigaction current = {};
    const bool ignored = ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    ::raise(signal);
    // An ignored signal ends nothing: the command goes on.
    while (!ignored)
        ::pause();
}
