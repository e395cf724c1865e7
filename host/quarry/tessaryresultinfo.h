#pragma once

#include "quarry_export.h"

#include "tessaryinfo.h"

#include <QVariant>

namespace storage {

// The paging record of a query: which order, how many rows, and where the
// previous page ended. Rows are ordered by the sort field and then by local
// id, so rows sharing a sort value keep a fixed order; a page continues
// after (cursor, cursorLocalId). Without a cursor local id the page starts
// after every row carrying the cursor value.
struct QUARRY_EXPORT TessaryResultInfo
{
    enum SortField { Name = 0, Size = 1, CreateTime = 2, UpdateTime = 3 };

    // Null: from the start.
    QVariant cursor;
    int sortField = Name;
    qint64 limit = 200;
    qint64 cursorLocalId = 0;

    // Moves the cursor to the end of a page that ended with row.
    void moveCursorTo(const TessaryInfo& row);
    void resetCursor();
};

} // namespace storage
