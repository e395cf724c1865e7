#pragma once

#include "marrow_export.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <thread>

// One named thread that runs posted functions one at a time, in the order
// they were posted. Must be destroyed from another thread than its own.
// A plain std::thread, so stopping joins the thread only once it has fully
// ended (Qt's per-thread data included), even during process exit.
class MARROW_EXPORT SerialExecutor final
{
public:
    enum class OnStop {
        Drain,   // functions posted before the stop still run
        Discard, // functions not yet started are dropped
    };

    SerialExecutor(const QString& threadName, OnStop onStop);
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // False (and the function dropped) once the executor is stopping, or
    // when its thread could not be started.
    bool post(std::function<void()> task);
    // Stops accepting work, drains or discards the queue, joins the thread.
    void stop();
    bool isCurrentThread() const;

private:
    void run();

    const OnStop m_onStop;
    const QString m_threadName;
    std::thread m_thread;
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
};
