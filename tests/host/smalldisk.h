#pragma once

// Writes that fail as they do on a full disk or past a file-size limit:
// a file system of a few kilobytes the test makes and fills (root only),
// and a limit on the size of the files this process writes, as ulimit -f
// sets it (anyone).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

class SmallDisk final
{
public:
    // A file system of sizeKb in a fresh folder; see isMounted.
    explicit SmallDisk(int sizeKb)
    {
        if (!m_folder.isValid()) {
            m_why = QStringLiteral("no folder to mount it on");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k";
        if (::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0) {
            m_why = QStringLiteral("a small file system cannot be mounted here (%1); it takes root")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }

    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False, with why(), where the test may not mount (not root).
    bool isMounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return QDir(path()).filePath(name); }

    // Takes all the space left but bytesLeft (rounded down to whole
    // pages); true when done.
    bool fill(qint64 bytesLeft = 0)
    {
        const QByteArray path = QFile::encodeName(filePath(QStringLiteral("filler")));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const QByteArray page(4096, 'f');
        while (::write(fd, page.constData(), size_t(page.size())) == page.size()) {
        }
        const bool full = errno == ENOSPC;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const bool freed = size >= 0 && ::ftruncate(fd, std::max<off_t>(0, size - off_t(bytesLeft))) == 0;
        ::close(fd);
        return full && freed;
    }

    // Gives the space taken by fill back.
    bool free() { return QFile::remove(filePath(QStringLiteral("filler"))); }

    // Grows the file system to sizeKb, as space freed elsewhere would.
    bool grow(int sizeKb)
    {
        const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k";
        return ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       options.constData())
            == 0;
    }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_why;
};

// While it lives, no file this process writes grows past limit bytes: a
// write beyond fails with "File too large", as under ulimit -f with
// SIGXFSZ ignored.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit lowered{limit, m_before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};
