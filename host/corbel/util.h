#pragma once

#include "corbel_export.h"

#include <QString>

// The host's small utility belt.
class CORBEL_EXPORT Util
{
public:
    // A fresh random identifier (RFC 4122 version 4) without braces.
    static QString uuid();
};
