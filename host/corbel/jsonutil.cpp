/*
 * Converts maps and string lists to compact JSON and back through QJsonDocument. A failed parse
 * gives a null document, neither object nor array, so it ends in the same empty result as a wrong
 * top-level type.
 */
#include "jsonutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QVariantMap jsonToMap(const QByteArray& json)
{
    if (json.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

QByteArray mapToJson(const QVariantMap& map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

QStringList jsonToStringList(const QByteArray& json)
{
    if (json.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isArray())
        return {};
    QStringList list;
    const QJsonArray array = doc.array();
    list.reserve(array.size());
    for (const QJsonValue& value : array) {
        // Other values are dropped and later texts move up: ["a", 1, "b"] gives "a", "b".
        if (value.isString())
            list.append(value.toString());
    }
    return list;
}

QByteArray stringListToJson(const QStringList& list)
{
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
}
