#pragma once

#include "corbel_export.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

// JSON conversions the host's settings and records use. Bools, 64-bit
// integers and texts read back exactly as written; an empty or unreadable
// input gives an empty result.
CORBEL_EXPORT QVariantMap jsonToMap(const QByteArray& json);
CORBEL_EXPORT QByteArray mapToJson(const QVariantMap& map);
CORBEL_EXPORT QStringList jsonToStringList(const QByteArray& json);
CORBEL_EXPORT QByteArray stringListToJson(const QStringList& list);
