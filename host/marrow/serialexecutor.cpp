/*
 * Runs posted functions one after another on a thread of its own. Callers and the thread share the
 * queue and m_stopping under m_mutex, and m_wake tells the thread that one of them has changed.
 * stop() sets the flag, wakes the thread and joins it; a second call, such as the destructor's,
 * finds nothing left to join.
 */
#include "serialexecutor.h"

#include <QLoggingCategory>
#include <QThread>

#include <system_error>

#include <pthread.h>

Q_DECLARE_LOGGING_CATEGORY(lcMarrow)

SerialExecutor::SerialExecutor(const QString& threadName, OnStop onStop)
    : m_onStop(onStop)
    , m_threadName(threadName)
{
    // Started once every member exists. A thread the system refuses (no
    // memory left for its stack) leaves an executor that takes no work, so
    // no caller waits for work that never runs; the log says why.
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        m_stopping = true;
        qCCritical(lcMarrow).noquote() << QStringLiteral("cannot start the thread %1 (%2)")
                                              .arg(threadName, QString::fromLocal8Bit(error.code().message().c_str()));
    }
}

SerialExecutor::~SerialExecutor()
{
    stop();
}

bool SerialExecutor::post(std::function<void()> task)
{
    QMutexLocker locker(&m_mutex);
    if (m_stopping)
        return false;
    m_queue.push_back(std::move(task));
    m_wake.wakeOne();
    return true;
}

void SerialExecutor::stop()
{
    // A thread cannot join itself, so a task must not stop its own executor.
    Q_ASSERT(!isCurrentThread());
    {
        QMutexLocker locker(&m_mutex);
        m_stopping = true;
        if (m_onStop == OnStop::Discard)
            m_queue.clear();
        m_wake.wakeOne();
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool SerialExecutor::isCurrentThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialExecutor::run()
{
    QThread::currentThread()->setObjectName(m_threadName);
    pthread_setname_np(pthread_self(), m_threadName.left(15).toLocal8Bit().constData());
    for (;;) {
        std::function<void()> task;
        {
            QMutexLocker locker(&m_mutex);
            while (m_queue.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            // An empty queue here means a stop; under Drain, the tasks still queued have run by
            // now.
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the mutex, so a task may itself post more tasks.
        task();
    }
}
