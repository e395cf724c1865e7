#pragma once

#include "marrow_export.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class DataInfoModel;
class Ferrel;
class RequestTransport;
class SecureKeyStore;
class TidewellHandler;
namespace storage {
class UserStorageProvider;
}

// One signed-in account as the host hands it to feature libraries: its
// server requests, clock, local store, settings, keys, device messages and
// file transfers. Everything it keeps lives in the account's folder.
class MARROW_EXPORT AccountBase : public QObject
{
    Q_OBJECT

public:
    using ReplyCallback = std::function<void(int code, const QByteArray& data)>;

    // The account's folder is dataRoot/<accountId>. A 32-byte masterKey
    // lets node keys persist there, sealed with it; without one they live
    // as long as this object.
    AccountBase(const QString& accountId, const QString& dataRoot, const QByteArray& masterKey = QByteArray(),
                QObject* parent = nullptr);
    ~AccountBase() override;

    QString accountId() const { return m_accountId; }
    QString dataPath() const { return m_dataPath; }

    // Sends a request to the server. The callback runs exactly once, on
    // the account's reply thread, never before this call has returned:
    // code 0 with the reply bytes, or a non-zero code with the error text.
    // Callable from any thread. Without a transport the reply is -1.
    virtual bool sendRequest(int command, const QByteArray& data, ReplyCallback callback, int flags,
                             const QVariantMap& extra);
    // Not owned; must outlive its use, or be detached with nullptr first.
    void setRequestTransport(RequestTransport* transport);

    // The account's clock, ms since the epoch.
    virtual qint64 currentTime();

    storage::UserStorageProvider* storage() const { return m_storage.get(); }
    DataInfoModel* dataInfoModel() const { return m_dataInfo.get(); }

    // Encrypts plain into cipher with the key of (keyType, keyId), made
    // when the account has none yet, and returns that key; an empty key
    // means failure. Callable from any thread.
    QByteArray encrypt(QByteArray& cipher, const QByteArray& plain, const QString& keyId, int keyType);
    // True when plain holds the content; false without the key or when the
    // cipher was altered.
    bool decrypt(QByteArray& plain, const QByteArray& cipher, const QString& keyId, int keyType);
    // Makes encrypt and decrypt fail from now on (or work again), as they
    // do when the key store cannot be read; for tests.
    void setCipherFailures(bool encryptFails, bool decryptFails);
    bool containsSecureKey(const QString& keyId, int keyType) const;
    // A key received from another device of the account.
    bool addSecureKey(const QString& keyId, int keyType, const QByteArray& key);

    TidewellHandler* deviceMsgHandler() const { return m_deviceMessages.get(); }

    virtual Ferrel* transferManager();
    void setTransferManager(Ferrel* ferrel);

    int state() const;
    void setState(int state);

signals:
    // The connection state; 0 is connected and ready.
    void stateChanged(int state);

private:
    struct ReplyChannel;

    const QString m_accountId;
    const QString m_dataPath;
    std::unique_ptr<storage::UserStorageProvider> m_storage;
    std::unique_ptr<DataInfoModel> m_dataInfo;
    std::unique_ptr<SecureKeyStore> m_keys;
    std::unique_ptr<TidewellHandler> m_deviceMessages;
    std::shared_ptr<ReplyChannel> m_replies;
    mutable QMutex m_mutex;
    RequestTransport* m_transport = nullptr;
    Ferrel* m_transferManager = nullptr;
    int m_state = 4;
    std::atomic_bool m_encryptFails{false};
    std::atomic_bool m_decryptFails{false};
};
