#pragma once

#include "signalcleanup.h"

#include <memory>

// Qt keeps per-user runtime files in XDG_RUNTIME_DIR and warns on every
// start when it is not set, as for root without a login session (how the
// demo host runs in containers and CI). Then the process, and the programs
// it starts, get a folder of their own (mode 0700, removed at exit, also
// when a signal ends the demo) instead of Qt's shared fallback. Made before
// the application exists.
class PrivateRuntimeDir final
{
public:
    PrivateRuntimeDir();

private:
    std::unique_ptr<SignalCleanup::TemporaryDir> m_dir;
};
