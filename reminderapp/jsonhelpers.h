#pragma once

#include <QByteArray>
#include <QVariantMap>

// The JSON object behind bytes; anything that is not a JSON object gives an
// empty map.
QVariantMap jsonToMap(const QByteArray& bytes);

// The map as a compact JSON object, members in ascending order.
QByteArray mapToJson(const QVariantMap& map);
