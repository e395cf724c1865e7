/*
 * Wraps a libzip file source in a callback source that can turn an apparent end of file into an
 * error. checkedFileSource() builds the pair; libzip then drives checkedFileCallback(), whose
 * state lives in one CheckedFile until ZIP_SOURCE_FREE. Opening records the size, reads report
 * their byte counts, and the read that meets the end compares sizes. A failing command leaves its
 * codes in the state's own error, where ZIP_SOURCE_ERROR fetches them.
 */
#include "filesource.h"
#include "arcletlog.h"

#include <QFile>

#include <zip.h>

#include <sys/stat.h>

namespace ziputil {

namespace {

// libzip's own file source does the reading; this layer only checks that
// the file kept its size until the end.
struct CheckedFile
{
    zip_source_t* file = nullptr;
    QString path;
    zip_uint64_t expected = 0;
    zip_error_t error;
    ReadCallback onRead;
};

zip_int64_t failWith(CheckedFile* source, int code, const char* reason)
{
    zip_error_set(&source->error, code, 0);
    qCWarning(lcArclet).noquote() << "cannot pack" << source->path << "-" << reason;
    return -1;
}

// Takes over the error of the file source underneath.
zip_int64_t failFromFile(CheckedFile* source)
{
    const zip_error_t* error = zip_source_error(source->file);
    zip_error_set(&source->error, zip_error_code_zip(error), zip_error_code_system(error));
    // The text is kept in (and freed with) this source's own error.
    qCWarning(lcArclet).noquote() << "cannot pack" << source->path << "-" << zip_error_strerror(&source->error);
    return -1;
}

// Three numbers must agree: the size at opening, the read position and the path's size now. If 100
// bytes were there at opening, a file cut to 60 stops at 60 and fails, and one grown to 120 fails
// on the fresh stat() even when the position is 100. A file removed meanwhile fails too, since
// stat() goes by path.
zip_int64_t checkEnd(CheckedFile* source)
{
    const zip_int64_t read = zip_source_tell(source->file);
    struct stat now;
    const bool sized = ::stat(QFile::encodeName(source->path).constData(), &now) == 0;
    if (read >= 0 && zip_uint64_t(read) == source->expected && sized
        && zip_uint64_t(now.st_size) == source->expected)
        return 0;
    const QByteArray reason = QByteArrayLiteral("its size changed while it was packed (")
        + QByteArray::number(quint64(source->expected)) + " bytes when added, "
        + QByteArray::number(qint64(read)) + " read, "
        + (sized ? QByteArray::number(qint64(now.st_size)) : QByteArrayLiteral("none")) + " now)";
    return failWith(source, ZIP_ER_CHANGED, reason.constData());
}

zip_int64_t checkedFileCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<CheckedFile*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: {
        if (zip_source_open(source->file) < 0)
            return failFromFile(source);
        zip_stat_t st;
        if (zip_source_stat(source->file, &st) < 0)
            return failFromFile(source);
        // A source that states no size counts as 0 bytes, so content it then yields fails
        // checkEnd().
        source->expected = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        return 0;
    }
    case ZIP_SOURCE_READ: {
        const zip_int64_t read = zip_source_read(source->file, data, length);
        if (read < 0)
            return failFromFile(source);
        // Reading 0 bytes means the end only when some were asked for. The check runs before that
        // 0 is returned, so libzip sees a failed read instead of a normal end.
        if (read == 0 && length > 0 && checkEnd(source) < 0)
            return -1;
        if (read > 0 && source->onRead)
            source->onRead(quint64(read));
        return read;
    }
    case ZIP_SOURCE_CLOSE:
        return zip_source_close(source->file) < 0 ? failFromFile(source) : 0;
    case ZIP_SOURCE_STAT: {
        // When length does not fit the type, the macro sets source->error itself and gives null.
        // Calling failFromFile() then would overwrite that error with the file source's.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (!st)
            return -1;
        return zip_source_stat(source->file, st) < 0 ? failFromFile(source) : zip_int64_t(sizeof *st);
    }
    case ZIP_SOURCE_SEEK: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &source->error);
        if (!args)
            return -1;
        return zip_source_seek(source->file, args->offset, args->whence) < 0 ? failFromFile(source) : 0;
    }
    case ZIP_SOURCE_TELL: {
        const zip_int64_t offset = zip_source_tell(source->file);
        return offset < 0 ? failFromFile(source) : offset;
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &source->error);
        if (!attributes)
            return -1;
        return zip_source_get_file_attributes(source->file, attributes) < 0 ? failFromFile(source)
                                                                            : zip_int64_t(sizeof *attributes);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        // The state owns the file source and the error, so both go before the state itself.
        zip_source_free(source->file);
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // libzip goes by this mask to know which commands it may send, so a change to the cases
        // above needs the matching change here.
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_source_t* checkedFileSource(zip_t* zip, const QString& path, const ReadCallback& onRead)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* file = zip_source_file_create(QFile::encodeName(path).constData(), 0, 0, &error);
    if (!file) {
        qCWarning(lcArclet).noquote() << "cannot pack" << path << "-" << zip_error_strerror(&error);
        // The codes must be copied to the archive before the local error is released.
        zip_error_set(zip_get_error(zip), zip_error_code_zip(&error), zip_error_code_system(&error));
        zip_error_fini(&error);
        return nullptr;
    }
    zip_error_fini(&error);

    auto* checked = new CheckedFile;
    checked->file = file;
    checked->path = path;
    checked->onRead = onRead;
    zip_error_init(&checked->error);
    // The callback may be called from here on, so the state is completely filled in beforehand.
    zip_source_t* source = zip_source_function(zip, &checkedFileCallback, checked);
    if (!source) {
        // Without a source no ZIP_SOURCE_FREE will arrive, so the same three releases are done by
        // hand.
        zip_source_free(file);
        zip_error_fini(&checked->error);
        delete checked;
    }
    return source;
}

} // namespace ziputil
