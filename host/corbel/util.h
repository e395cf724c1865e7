#pragma once

#include "corbel_export.h"

#include <QFileDevice>
#include <QString>

class QByteArray;
class QSaveFile;

// The host's small utility belt.
class CORBEL_EXPORT Util
{
public:
    static Util* instance();

    // A fresh random identifier (RFC 4122 version 4) without braces.
    static QString uuid();

    // A local path from a path or a URL as QML hands it over; empty when it
    // names no local file (another scheme, a malformed URL, an empty text).
    static QString toLocalFile(const QString& pathOrUrl);
    // True when the path names an existing regular file (links followed).
    static bool fileExists(const QString& path);
    // Removes a regular file; true when it is gone afterwards.
    static bool deleteFile(const QString& path);

    // Reduces a name that came from a peer, a server or the user to one
    // path component: separators and control characters become '_', and
    // names that would climb ("..") or hide in the current folder (".")
    // become "_". Never empty.
    static QString safeFileName(const QString& name);

    // Replaces the file at path with bytes, whole or not at all: the new
    // file takes the old one's place only once every byte of it is on the
    // disk, so a full disk or a file-size limit leaves the old file as it
    // was. Given permissions are the new file's. Empty when written, else
    // why not.
    static QString replaceFile(const QString& path, const QByteArray& bytes,
                               QFileDevice::Permissions permissions = {});
    // Commits what was written through file only when all of it reached the
    // disk, else cancels it; empty when committed, else why not. A save
    // file's own commit reports success after buffered bytes it could not
    // write (a small file on a full disk ends up empty, a larger one cut).
    static QString commitSaveFile(QSaveFile& file);
};
