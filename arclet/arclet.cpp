#include "arclet.h"
#include "arcletlog.h"
#include "zipfilefilter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

Q_LOGGING_CATEGORY(lcArclet, "arclet")

namespace {

bool statPath(const QString& path, struct stat& st)
{
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// How far progress must move, as a share of the total, to be reported again.
constexpr double ProgressPrecision = 0.005;

// The link's target made relative to the folder that holds the link. Read
// with readlink(): the target is stored as written, not as resolved.
QString relativeLinkTarget(const QFileInfo& link)
{
    const QString folder = link.absolutePath();
    QString target;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(link.absoluteFilePath()).constData(),
                                      buffer, sizeof buffer);
    if (length >= 0)
        target = QFile::decodeName(QByteArray(buffer, int(length)));
    else
        target = link.symLinkTarget();
    if (QDir::isRelativePath(target))
        target = folder + QLatin1Char('/') + target;
    return QDir(folder).relativeFilePath(QDir::cleanPath(target));
}

// What an item that is neither a file, a folder nor a link is, for the
// log; null when there is nothing at path.
const char* unpackableKind(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return nullptr;
    if (S_ISFIFO(st.st_mode))
        return "a pipe";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    return "not a file, folder or link";
}

// libzip would only find a missing or read-only folder when it renames its
// temporary file at close, after all the compression work.
bool canCreateArchiveAt(const QString& zipPath)
{
    if (zipPath.isEmpty())
        return false;
    const QFileInfo archive(zipPath);
    if (archive.exists() && !archive.isFile())
        return false;
    const QFileInfo folder(archive.absolutePath());
    return folder.isDir()
        && ::access(QFile::encodeName(folder.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
}

} // namespace

Arclet::Arclet(QObject* parent)
    : QObject(parent)
{
}

Arclet::~Arclet()
{
    if (m_zip)
        zip_discard(m_zip);
}

void Arclet::termination()
{
    m_terminated.store(true, std::memory_order_release);
}

int Arclet::zipArchive(const QList<QString>& paths, const QString& zipPath)
{
    m_totalSize = 0;
    QList<ziputil::ZipFile> entries;
    struct stat archive;
    const bool archiveExists = !zipPath.isEmpty() && statPath(zipPath, archive) && S_ISREG(archive.st_mode);
    m_archiveSize = archiveExists ? qint64(archive.st_size) : -1;
    m_archiveDevice = archiveExists ? quint64(archive.st_dev) : 0;
    m_archiveInode = archiveExists ? quint64(archive.st_ino) : 0;

    for (const QString& path : paths) {
        if (path.trimmed().isEmpty())
            continue;
        QString itemPath = path;
        if (itemPath.size() > 1 && itemPath.endsWith(QLatin1Char('/')))
            itemPath.chop(1);
        // Names are cut from the absolute, cleaned path, so a relative input
        // such as "docs", "." or ".." names its entries after the item itself
        // and never yields an absolute or ".." entry name.
        const QFileInfo item(QFileInfo(itemPath).absoluteFilePath());
        const QString itemFile = item.filePath();
        const QString base = itemFile.left(itemFile.size() - item.fileName().size());
        entryInfoLists(item, base, m_totalSize, entries);

        if (isTerminated())
            return ZipResult::Cancelled;
        if (m_totalSize > ZipResult::MaxTotalSize) {
            entries.clear();
            return ZipResult::TooLarge;
        }
    }
    return writeArchive(zipPath, entries);
}

int Arclet::writeArchive(const QString& zipPath, const QList<ziputil::ZipFile>& entries)
{
    if (!canCreateArchiveAt(zipPath) || !ziputil::openZip(&m_zip, QFile::encodeName(zipPath)))
        return ZipResult::CannotCreate;

    m_bytesRead = 0;
    m_bytesReported = 0;
    m_reported = false;
    zip_register_progress_callback_with_state(m_zip, ProgressPrecision, &Arclet::progress_callback,
                                              nullptr, this);
    zip_register_cancel_callback_with_state(m_zip, &Arclet::cancel_callback, nullptr, this);

    // libzip's own fraction counts entries, and within one the compressed
    // bytes against the file's size, so a large file that compresses well
    // would show nothing until it was done. What it has read is counted.
    const ziputil::ReadCallback onRead = [this](quint64 bytes) {
        m_bytesRead += bytes;
        reportProgress(false);
    };
    for (const ziputil::ZipFile& entry : entries) {
        // A refused entry (for one, a name the archive already holds) is skipped.
        ziputil::compress(m_zip, entry, onRead);
        if (isTerminated())
            break;
    }
    if (isTerminated()) {
        zip_discard(m_zip);
        m_zip = nullptr;
        return ZipResult::Cancelled;
    }

    QString error;
    const int code = ziputil::closeZip(&m_zip, &error);
    if (code == ZIP_ER_OK) {
        reportProgress(true);
        return ZipResult::Done; // complete, even if a cancel came too late to stop it
    }
    if (isTerminated())
        return ZipResult::Cancelled;
    qCWarning(lcArclet).noquote() << "cannot write" << zipPath << "-" << error;
    return ZipResult::LibraryErrorBase + code;
}

void Arclet::entryInfoLists(const QFileInfo& info, const QString& base, quint64& totalSize,
                            QList<ziputil::ZipFile>& entries)
{
    ziputil::ZipFile entry;
    entry.name = info.filePath().mid(base.size());
    entry.absolutePath = info.absoluteFilePath();
    entry.type = ziputil::ZipFile::File;

    if (info.isFile() || info.isSymLink()) {
        // Packing the archive into itself would store its previous state.
        if (!info.isSymLink() && isArchiveBeingWritten(info))
            return;
        // A link counts what it points to (0 when it points nowhere), and an
        // unreadable file counts although it is left out.
        totalSize += quint64(qMax<qint64>(0, info.size()));
        if (info.isSymLink()) {
            entry.linkTarget = relativeLinkTarget(info);
            entry.type = ziputil::ZipFile::Link;
            entries.append(entry);
        } else if (info.isReadable()) {
            entries.append(entry);
        } else {
            qCWarning(lcArclet).noquote() << "left out" << entry.absolutePath << "- not readable";
        }
    } else if (info.isDir()) {
        entry.type = ziputil::ZipFile::Folder;
        if (!entry.name.isEmpty()) // the file system's root has no name of its own
            entries.append(entry);
        entryInfoLists(entry.absolutePath, base, totalSize, entries);
    } else if (const char* kind = unpackableKind(entry.absolutePath)) {
        qCWarning(lcArclet).noquote() << "left out" << entry.absolutePath << "-" << kind;
    }
}

void Arclet::entryInfoLists(const QString& folderPath, const QString& base, quint64& totalSize,
                            QList<ziputil::ZipFile>& entries)
{
    if (isTerminated())
        return;
    // The folder's entry is stored all the same, empty.
    if (::access(QFile::encodeName(folderPath).constData(), R_OK | X_OK) != 0)
        qCWarning(lcArclet).noquote() << "left out the content of" << folderPath << "- not readable";
    // Listed with QDir::System only to name what is left out: the pipes,
    // sockets and devices, and the links that point nowhere.
    const QFileInfoList list = QDir(folderPath).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : list) {
        if (info.isSymLink() && !info.exists())
            qCWarning(lcArclet).noquote() << "left out" << info.absoluteFilePath() << "- a link that points nowhere";
        else
            entryInfoLists(info, base, totalSize, entries);
        if (isTerminated())
            return;
    }
}

bool Arclet::isArchiveBeingWritten(const QFileInfo& file) const
{
    // Sizes first: only a file as large as the archive needs a stat().
    if (m_archiveSize < 0 || file.size() != m_archiveSize)
        return false;
    struct stat st;
    return statPath(file.absoluteFilePath(), st) && quint64(st.st_dev) == m_archiveDevice
        && quint64(st.st_ino) == m_archiveInode;
}

void Arclet::reportProgress(bool done)
{
    const quint64 processed = done ? m_totalSize : std::min(m_bytesRead, m_totalSize);
    if (m_reported && processed <= m_bytesReported)
        return;
    const auto step = quint64(double(m_totalSize) * ProgressPrecision);
    if (!done && m_reported && processed - m_bytesReported < step)
        return;
    m_reported = true;
    m_bytesReported = processed;
    emit processedProgress(processed, m_totalSize);
}

void Arclet::progress_callback(zip_t*, double, void* writer)
{
    // Called as libzip writes; the measure is what it has read, which its
    // first call, before any, reports as 0.
    if (auto* self = static_cast<Arclet*>(writer))
        self->reportProgress(false);
}

int Arclet::cancel_callback(zip_t*, void* writer)
{
    auto* self = static_cast<Arclet*>(writer);
    return self && self->isTerminated() ? 1 : 0;
}
