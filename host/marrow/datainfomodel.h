#pragma once

#include "marrow_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

// The account's persisted settings. Every getter returns the value last
// saved; every save is written to the account's settings file at once.
// Thread-safe.
class MARROW_EXPORT DataInfoModel final
{
public:
    explicit DataInfoModel(const QString& filePath);

    qint64 tessaryOffset() const;
    void saveTessaryOffset(qint64 offset);
    QByteArray tessaryPrefetchIds() const;
    void saveTessaryPrefetchIds(const QByteArray& ids);
    QByteArray tessaryInitParameters() const;
    void saveTessaryInitParameters(const QByteArray& parameters);
    qint64 tessaryCapacity() const;
    void saveTessaryCapacity(qint64 capacity);
    qint64 tessaryUseCapacity() const;
    void saveTessaryUseCapacity(qint64 used);
    bool tessaryEnablePassword() const;
    void saveTessaryEnablePassword(bool enable);

private:
    QJsonValue value(const QString& key) const;
    void save(const QString& key, const QJsonValue& value);
    QByteArray bytes(const QString& key) const;
    void saveBytes(const QString& key, const QByteArray& bytes);

    const QString m_filePath;
    mutable QMutex m_mutex;
    QJsonObject m_values;
};
