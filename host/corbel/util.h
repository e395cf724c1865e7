#pragma once

#include "corbel_export.h"

#include <QString>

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
};
