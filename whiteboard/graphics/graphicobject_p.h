#pragma once

#include "whiteboard_export.h"

#include <QString>

namespace whiteboard {
namespace detail {

// The gid formula: the product of the random factor and the time in
// milliseconds, wrapped to 64 bits and printed as a signed decimal. Peers
// parse nothing out of it, but they expect the same text as ever.
WHITEBOARD_EXPORT QString gidFromFactors(int random, qint64 msecs);

} // namespace detail
} // namespace whiteboard
