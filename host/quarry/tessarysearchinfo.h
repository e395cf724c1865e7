#pragma once

#include "quarry_export.h"

#include <QList>
#include <QString>

namespace storage {

// What a search query matches; a zero or empty field does not filter.
struct QUARRY_EXPORT TessarySearchInfo
{
    // Rows updated at or before this time (ms since the epoch).
    qint64 time = 0;
    // A node type; 0 admits folders and files.
    qint64 nodeType = 0;
    qint64 fileType = 0;
    // Rows anywhere below one of these rows.
    QList<qint64> parentIds;
    // Matched literally against names, ignoring case.
    QString text;
};

} // namespace storage
