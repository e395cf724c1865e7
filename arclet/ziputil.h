#pragma once

#include <QString>

#include <functional>

typedef struct zip zip_t;

// The three libzip steps the archive writer uses: open, add one entry, close.
namespace ziputil {

// One archive entry.
struct ZipFile
{
    enum Type : int { Link = 0, Folder = 1, File = 2 };

    // Path inside the archive, "/"-separated, relative to the packed item's base.
    QString name;
    QString absolutePath;
    // For a link: its target relative to the folder holding the link.
    QString linkTarget;
    int type = File;
};

// An entry name that stays inside the archive: not empty, not absolute and
// without "." or ".." components.
bool isSafeEntryName(const QString& name);

// Opens (or prepares to create) the archive; an existing archive keeps its
// entries. False when it cannot be opened for writing. Safe to call from
// several threads at once.
bool openZip(zip_t** zip, const QByteArray& path);

// Told, on the thread that closes the archive, how many bytes of an entry's
// file libzip has just read to write it.
using ReadCallback = std::function<void(quint64 bytes)>;

// Adds one entry; false when libzip refuses it (the archive is unchanged).
// A file entry's reads are told to onRead while the archive is written.
bool compress(zip_t* zip, const ZipFile& file, const ReadCallback& onRead = {});

// Writes and closes the archive: 0 on success, else libzip's ZIP_ER_* code
// after discarding the archive, with libzip's text for it in *error when
// given. *zip is cleared either way.
int closeZip(zip_t** zip, QString* error = nullptr);

} // namespace ziputil
