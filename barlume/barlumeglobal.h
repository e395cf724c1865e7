#pragma once

#include "barlume_export.h"

// The library's one public class is Barlume. Its internals are exported only
// in builds with the unit tests, the way Qt's Q_AUTOTEST_EXPORT works, so the
// shipped library keeps its narrow interface.
#ifdef BARLUME_AUTOTEST
#define BARLUME_AUTOTEST_EXPORT BARLUME_EXPORT
#else
#define BARLUME_AUTOTEST_EXPORT
#endif
