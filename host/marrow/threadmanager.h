#pragma once

#include "marrow_export.h"

#include "serialexecutor.h"

#include <functional>

// The host's shared worker: one process-wide thread that runs small jobs
// (row saves, delayed signals) in submission order, without the caller
// waiting. Jobs still queued when the process exits are run first.
class MARROW_EXPORT ThreadManager final
{
public:
    static ThreadManager* getInstance();

    // The job runs exactly once, later, on the worker thread, and owns
    // what it captured. fromMainThread tells the host where the job came
    // from; order and timing are the same either way.
    void invoke(std::function<void()>&& job, bool fromMainThread);

    bool isWorkerThread() const;

private:
    ThreadManager();

    SerialExecutor m_executor;
};
