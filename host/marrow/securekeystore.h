#pragma once

#include "marrow_export.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QReadWriteLock>
#include <QString>

// The account's secret keys by (key type, key id). With a master key the
// keys are also kept in a file of sealed records, appended one per new
// key; without one they live in memory only. Keys are never logged.
class MARROW_EXPORT SecureKeyStore final
{
public:
    // An empty filePath or a master key of the wrong size keeps keys in
    // memory only.
    SecureKeyStore(const QString& filePath, const QByteArray& masterKey);

    bool contains(int keyType, const QString& keyId) const;
    // Empty when there is none.
    QByteArray key(int keyType, const QString& keyId) const;
    // The stored key, or a new random one stored first; empty on failure.
    QByteArray keyOrCreate(int keyType, const QString& keyId);
    // Replaces the key (a key received from another device).
    bool insert(int keyType, const QString& keyId, const QByteArray& key);
    bool isPersistent() const { return m_persistent; }

private:
    using Id = QPair<int, QString>;

    void load();
    bool append(int keyType, const QString& keyId, const QByteArray& key);

    const QString m_filePath;
    const QByteArray m_masterKey;
    bool m_persistent;
    mutable QReadWriteLock m_lock;
    QHash<Id, QByteArray> m_keys;
};
