/*
 * Converts between JSON bytes and variant maps; malformed bytes parse to a null document, which
 * isObject() rejects like an array.
 */
#include "jsonhelpers.h"

#include <QJsonDocument>
#include <QJsonObject>

QVariantMap jsonToMap(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

QByteArray mapToJson(const QVariantMap& map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}
