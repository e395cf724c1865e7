#pragma once

// Helpers for archive tests: re-read an archive with libzip, run Info-ZIP's
// unzip -t over it, and build fixture files.

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <zip.h>

#include <memory>

struct ArchiveEntry
{
    QByteArray name; // raw bytes as stored
    QByteArray data;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;

    quint32 mode() const { return attributes >> 16; }
};

// Every entry in archive order; false (and a message) when libzip cannot read it.
inline bool readArchive(const QString& path, QList<ArchiveEntry>& entries, QString* message = nullptr)
{
    entries.clear();
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
        if (message)
            *message = QStringLiteral("zip_open failed with %1").arg(error);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        ArchiveEntry entry;
        entry.name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &entry.opsys, &entry.attributes);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0) {
            zip_discard(zip);
            return false;
        }
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (!file) {
            zip_discard(zip);
            return false;
        }
        entry.data.resize(qsizetype(st.size));
        const zip_int64_t read = zip_fread(file, entry.data.data(), st.size);
        zip_fclose(file);
        if (read != zip_int64_t(st.size)) {
            if (message)
                *message = QStringLiteral("short read of %1").arg(QString::fromUtf8(entry.name));
            zip_discard(zip);
            return false;
        }
        entries.append(entry);
    }
    zip_discard(zip);
    return true;
}

inline QStringList entryNames(const QList<ArchiveEntry>& entries)
{
    QStringList names;
    for (const ArchiveEntry& entry : entries)
        names << QString::fromUtf8(entry.name);
    return names;
}

// Info-ZIP's integrity test; the output explains a failure.
inline bool unzipTestPasses(const QString& path, QString* output)
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) {
        *output = QStringLiteral("unzip is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(unzip, {QStringLiteral("-t"), path});
    process.waitForFinished(120000);
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A file of the given size that takes no disk space.
inline bool makeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// Data that deflate shrinks about by half: text runs mixed with noise.
inline QByteArray halfCompressible(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 state = seed | 1;
    for (qsizetype i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        data[i] = (i / 64) % 2 ? char('a' + (i % 26)) : char(state & 0xff);
    }
    return data;
}

// The names in a folder, sorted; libzip's temporary files would show here.
inline QStringList folderListing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}
