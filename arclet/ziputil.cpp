#include "ziputil.h"
#include "arcletlog.h"
#include "filesource.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <zip.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace ziputil {

bool isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

bool openZip(zip_t** zip, const QByteArray& path)
{
    // libzip 1.7 sets up state that every open shares on its first open,
    // without a lock: an open that overlaps it can find the archive not
    // writable and come back read-only. Opens therefore go one at a time.
    static QMutex openLock;
    int error = ZIP_ER_OK;
    {
        QMutexLocker locker(&openLock);
        *zip = zip_open(path.constData(), ZIP_CREATE, &error);
    }
    if (!*zip)
        return false;
    // A read-only archive refuses every entry and then closes as if written.
    if (zip_get_archive_flag(*zip, ZIP_AFL_RDONLY, 0) == 1) {
        zip_discard(*zip);
        *zip = nullptr;
        return false;
    }
    return true;
}

static void setUnixMode(zip_t* zip, zip_int64_t index, const QString& absolutePath)
{
    struct stat st;
    if (::lstat(QFile::encodeName(absolutePath).constData(), &st) != 0)
        return;
    zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t(st.st_mode) << 16);
}

static bool refuse(zip_t* zip, const ZipFile& file)
{
    qCWarning(lcArclet).noquote() << "left out" << file.absolutePath << "as" << file.name << "-"
                                  << zip_strerror(zip);
    return false;
}

bool compress(zip_t* zip, const ZipFile& file, const ReadCallback& onRead)
{
    if (!isSafeEntryName(file.name)) {
        qCWarning(lcArclet).noquote() << "left out" << file.absolutePath << "- no safe name in the archive";
        return false;
    }
    const QByteArray name = file.name.toUtf8();
    zip_int64_t index = -1;

    switch (file.type) {
    case ZipFile::Folder:
        index = zip_dir_add(zip, name.constData(), ZIP_FL_ENC_UTF_8);
        break;
    case ZipFile::File: {
        zip_source_t* source = checkedFileSource(zip, file.absolutePath, onRead);
        if (!source)
            return false; // logged by the source
        index = zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            zip_source_free(source);
        break;
    }
    case ZipFile::Link: {
        // The stored content is the target and its terminating zero byte;
        // libzip owns the buffer and releases it with free().
        const QByteArray target = file.linkTarget.toUtf8();
        const size_t length = size_t(target.size()) + 1;
        void* buffer = std::malloc(length);
        if (!buffer)
            return false;
        std::memcpy(buffer, target.constData(), length);
        zip_source_t* source = zip_source_buffer(zip, buffer, length, 1);
        if (!source) {
            std::free(buffer);
            return false;
        }
        // The legacy add: no encoding flag, libzip guesses the name's encoding.
        index = zip_add(zip, name.constData(), source);
        if (index < 0)
            zip_source_free(source);
        break;
    }
    default:
        return false;
    }

    if (index < 0)
        return refuse(zip, file);
    setUnixMode(zip, index, file.absolutePath);
    return true;
}

int closeZip(zip_t** zip, QString* error)
{
    if (!*zip)
        return ZIP_ER_INVAL;
    if (zip_close(*zip) == 0) {
        *zip = nullptr;
        return ZIP_ER_OK;
    }
    int code = zip_error_code_zip(zip_get_error(*zip));
    if (code == ZIP_ER_OK)
        code = ZIP_ER_INTERNAL;
    // The text names the system's reason as well ("No space left on
    // device"), which the code alone does not carry.
    if (error)
        *error = QString::fromUtf8(zip_strerror(*zip));
    zip_discard(*zip);
    *zip = nullptr;
    return code;
}

} // namespace ziputil
