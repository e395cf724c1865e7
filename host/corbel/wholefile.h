#pragma once

#include "corbel_export.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Replaces a file's content whole or not at all. The new content goes to a
// new file beside the old one, which it replaces by a rename only once every
// byte is written and on the disk; on any failure (a full disk, a file-size
// limit, a folder that takes no new file) the new file is removed and the
// old one stays as it was. Every write is checked as it is made: nothing
// waits in a buffer to fail after the replacement.
//
// A write past the file-size limit fails with "File too large" on the
// calling thread instead of raising SIGXFSZ, which would end a process that
// has no handler for it.
class CORBEL_EXPORT WholeFile
{
public:
    // Empty when written; else why not, in the system's words. A link is
    // followed, so the file it names gets the content and the link stays. A
    // target that is a device or a pipe (/dev/stdout) has no content to keep
    // and is written as it is. A new file gets permissions, or when none are
    // given, those of the file it replaces (0666 less the umask for a file
    // that is new).
    static QString write(const QString& path, const QByteArray& content,
                         QFileDevice::Permissions permissions = {});
};
