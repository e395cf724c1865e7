#include "qconsolelistener.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

QConsoleListener::QConsoleListener()
{
    connect(this, &QConsoleListener::finishedGetLine, this, &QConsoleListener::on_finishedGetLine,
            Qt::QueuedConnection);
    notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
    notifier->moveToThread(&thread);
    connect(&thread, &QThread::finished, notifier, &QObject::deleteLater);
    connect(notifier, &QSocketNotifier::activated, notifier, [this] { readAvailable(); },
            Qt::DirectConnection);
    thread.start();
}

QConsoleListener::~QConsoleListener()
{
    quitThread();
}

void QConsoleListener::quitThread()
{
    if (thread.isRunning()) {
        thread.quit();
        thread.wait();
    }
}

void QConsoleListener::on_finishedGetLine(const QString& strNewLine)
{
    emit newLine(strNewLine);
}

// Takes whatever is ready in one read, which cannot block after the notifier
// fired, and passes on every complete line: several lines arriving in one
// write must not wait for more input, and a partial line waits for its end.
void QConsoleListener::readAvailable()
{
    char buffer[64 * 1024];
    ssize_t count;
    do {
        count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;

    if (count > 0) {
        const bool more = lines.feed(buffer, count, [this](const QByteArray& line) {
            emit finishedGetLine(QString::fromUtf8(line));
        });
        if (!more)
            endOfInput();
        return;
    }
    // A last line without its line feed still counts.
    const QByteArray last = lines.finish();
    if (!last.isEmpty())
        emit finishedGetLine(QString::fromUtf8(last));
    endOfInput();
}

void QConsoleListener::endOfInput()
{
    lines.finish();
    // The descriptor stays readable at the end of input; stop watching it.
    notifier->setEnabled(false);
    thread.quit();
    // Announced from the main thread, behind the lines already passed on:
    // input that is closed at start can end before the controller has
    // connected to quit, and a signal emitted here then would be lost.
    QMetaObject::invokeMethod(this, [this] { emit quit(); }, Qt::QueuedConnection);
}
