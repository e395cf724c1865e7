/*
 * Keeps one process-wide executor that drains its queue on destruction, creates it on first use
 * and passes it each job in turn.
 */
#include "threadmanager.h"

ThreadManager::ThreadManager()
    : m_executor(QStringLiteral("marrow_worker"), SerialExecutor::OnStop::Drain)
{
}

ThreadManager* ThreadManager::getInstance()
{
    static ThreadManager manager;
    return &manager;
}

void ThreadManager::invoke(std::function<void()>&& job, bool fromMainThread)
{
    Q_UNUSED(fromMainThread)
    m_executor.post(std::move(job));
}

bool ThreadManager::isWorkerThread() const
{
    return m_executor.isCurrentThread();
}
