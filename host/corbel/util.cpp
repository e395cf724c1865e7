#include "util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <cerrno>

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
    if (!info.exists() && !info.isSymLink())
        return true;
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
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("_");
    return safe;
}

namespace {

// Why a write through file failed: a write cut short after part of the
// bytes went is told as an unknown error, where the system's reason (code,
// errno just after the failure) says more.
QString writeFailure(const QFileDevice& file, int code)
{
    return file.error() != QFileDevice::ResourceError && code != 0 ? qt_error_string(code) : file.errorString();
}

} // namespace

QString Util::commitSaveFile(QSaveFile& file)
{
    if (!file.isOpen())
        return file.errorString();
    // Flushed here, where a failure is seen: the commit would flush too and
    // go on as if it had worked.
    errno = 0;
    if (file.error() != QFileDevice::NoError || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = writeFailure(file, errno);
        file.cancelWriting();
        return reason;
    }
    return file.commit() ? QString() : file.errorString();
}

QString Util::replaceFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (permissions && !file.setPermissions(permissions)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const QString reason = writeFailure(file, errno);
        file.cancelWriting();
        return reason;
    }
    return commitSaveFile(file);
}
