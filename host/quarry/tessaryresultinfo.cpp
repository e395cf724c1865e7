/*
 * Sets a query's cursor to the last row of a page, or clears it so that reading starts over.
 */
#include "tessaryresultinfo.h"

namespace storage {

void TessaryResultInfo::moveCursorTo(const TessaryInfo& row)
{
    switch (sortField) {
    case Name:
        cursor = row.name;
        break;
    case Size:
        cursor = row.size;
        break;
    case CreateTime:
        cursor = row.createTime;
        break;
    case UpdateTime:
        cursor = row.updateTime;
        break;
    default:
        // An unknown sort field leaves both cursor halves unchanged.
        return;
    }
    cursorLocalId = row.localId;
}

void TessaryResultInfo::resetCursor()
{
    cursor = QVariant();
    cursorLocalId = 0;
}

} // namespace storage
