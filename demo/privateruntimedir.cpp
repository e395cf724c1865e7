#include "privateruntimedir.h"

#include <QDir>
#include <QFile>

PrivateRuntimeDir::PrivateRuntimeDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    // QTemporaryDir creates its folder with mode 0700, as Qt requires.
    auto dir = std::make_unique<SignalCleanup::TemporaryDir>(QStringLiteral("parlo-demo-runtime-XXXXXX"));
    if (!dir->isValid())
        return; // Qt falls back to its own folder and says so
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
    m_dir = std::move(dir);
}
