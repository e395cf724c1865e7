#pragma once

#include "linesplitter.h"

#include <QObject>
#include <QString>
#include <QThread>

class QSocketNotifier;

// Reads standard input on a thread of its own and hands each non-empty line,
// in order, to the main thread through newLine. An empty line or the end of
// input ends the reader and then emits quit on the main thread, after the
// last line.
class QConsoleListener final : public QObject
{
    Q_OBJECT

public:
    QConsoleListener();
    ~QConsoleListener() override;

    // Stops the reader thread, if still running, and waits for it.
    void quitThread();

signals:
    void newLine(const QString& strNewLine);
    void finishedGetLine(const QString& strNewLine);
    void quit();

private slots:
    void on_finishedGetLine(const QString& strNewLine);

private:
    void readAvailable();
    void endOfInput();

    QSocketNotifier* notifier = nullptr;
    QThread thread;
    // Touched only on the reader thread.
    LineSplitter lines;
};
