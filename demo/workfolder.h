#pragma once

#include "signalcleanup.h"

#include <QLockFile>
#include <QString>

#include <memory>

// Until every job queued so far on the host's shared worker (row saves,
// each holding the store open) has run and let go of what it holds.
void waitForSharedWorker();

// The folder a drive command keeps its files in, held for the whole run.
struct WorkFolder
{
    // The drive's last saves run after its account has gone: they reach
    // the store before another run may take the folder, or it is removed.
    ~WorkFolder() { waitForSharedWorker(); }

    // Made when no folder was given; removed, with all in it, at the end.
    std::unique_ptr<SignalCleanup::TemporaryDir> temporary;
    // Released before the temporary folder goes.
    std::unique_ptr<QLockFile> lock;
    QString path;
};

// Opens the folder given, else a new temporary one, for this run alone.
// False, said on standard error, when it cannot be used.
bool openWorkFolder(const QString& folder, WorkFolder* work);
