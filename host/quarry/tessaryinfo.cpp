/*
 * Compares two rows field by field, times and states included. A field added to the struct must be
 * added here too, or rows that differ only in it count as equal.
 */
#include "tessaryinfo.h"

namespace storage {

bool TessaryInfo::operator==(const TessaryInfo& other) const
{
    return localId == other.localId && nodeId == other.nodeId && localParentId == other.localParentId
        && content == other.content && extraJson == other.extraJson && syncState == other.syncState
        && name == other.name && size == other.size && createTime == other.createTime
        && updateTime == other.updateTime && nodeType == other.nodeType && fileType == other.fileType
        && fileState == other.fileState && starred == other.starred;
}

} // namespace storage
