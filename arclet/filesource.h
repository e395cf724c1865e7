#pragma once

#include "ziputil.h"

#include <QString>

typedef struct zip_source zip_source_t;

namespace ziputil {

// A libzip source that reads the whole file at path, like zip_source_file(),
// but fails with ZIP_ER_CHANGED when the file's size changes between the
// source's creation and the end of its reading: libzip alone would store the
// bytes it got as a complete, shorter (or cut) entry. Failures are logged
// with the file's path. Null, with the archive's error set, when the file
// cannot be opened. Each read is told to onRead, when set.
zip_source_t* checkedFileSource(zip_t* zip, const QString& path, const ReadCallback& onRead = {});

} // namespace ziputil
