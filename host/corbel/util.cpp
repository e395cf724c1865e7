/*
 * Stateless helpers that make identifiers, turn given text into usable paths and names, and test
 * or remove files by path.
 */
#include "util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

Util* Util::instance()
{
    static Util util;
    return &util;
}

QString Util::uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString Util::toLocalFile(const QString& pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        return {};
    // Taken before URL parsing, which would cut a name at '#' and decode '%': "/tmp/a#1" stays
    // whole.
    if (pathOrUrl.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(pathOrUrl);
    const QUrl url(pathOrUrl);
    if (!url.isValid())
        return {};
    if (url.isLocalFile())
        return QDir::cleanPath(url.toLocalFile());
    // A bare relative path parses as a URL without scheme.
    if (url.scheme().isEmpty())
        return QDir::cleanPath(pathOrUrl);
    return {};
}

bool Util::fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool Util::deleteFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks missing; isSymLink() lets it through to be
    // removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link to a folder passes, and only the link is removed.
    if (info.isDir() && !info.isSymLink())
        return false;
    return QFile::remove(path);
}

QString Util::safeFileName(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            safe.append(QLatin1Char('_'));
        else
            safe.append(c);
    }
    // By now "../a" is ".._a", a single component, so only empty text and the bare dot names are
    // left to replace.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("_");
    return safe;
}
