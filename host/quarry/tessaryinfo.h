/*
 * Holds one drive node's row as plain values with equality, registered as a metatype so that a
 * QVariant can carry it.
 */
#pragma once

#include "quarry_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace storage {

// The stored row of one drive node.
struct QUARRY_EXPORT TessaryInfo
{
    // Must be above 0 to be saved; 0 marks the empty row that a failed lookup returns.
    qint64 localId = 0;
    QString nodeId;
    qint64 localParentId = 0;
    QByteArray content;
    QByteArray extraJson;
    qint64 syncState = 0;
    QString name;
    qint64 size = 0;
    qint64 createTime = 0;
    qint64 updateTime = 0;
    qint64 nodeType = 0;
    qint64 fileType = 0;
    qint64 fileState = 0;
    bool starred = false;

    bool operator==(const TessaryInfo& other) const;
    bool operator!=(const TessaryInfo& other) const { return !(*this == other); }
};

} // namespace storage

Q_DECLARE_METATYPE(storage::TessaryInfo)
