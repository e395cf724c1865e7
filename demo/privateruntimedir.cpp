#include "privateruntimedir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

PrivateRuntimeDir::PrivateRuntimeDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    // QTemporaryDir creates its folder with mode 0700, as Qt requires.
    const QString name = QStringLiteral("parlo-demo-runtime-XXXXXX");
    auto dir = std::make_unique<SignalCleanup::TemporaryDir>(name);
    // Where TMPDIR names no folder, temporary files go to P_tmpdir, as the C
    // library's do: Qt's own fallback would be made at the root of the file
    // system.
    if (!dir->isValid() && !QFileInfo(QDir::tempPath()).isDir())
        dir = std::make_unique<SignalCleanup::TemporaryDir>(name, QStringLiteral(P_tmpdir));
    if (!dir->isValid())
        return; // Qt falls back to its own folder and says so
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
    m_dir = std::move(dir);
}
