/*
 * Sets up one account's services in its folder and carries server replies from the transport to a
 * single reply executor, where the callbacks run. encrypt() and decrypt() look up a key by type
 * and id and pass both on as context for the cipher. m_mutex guards the transport, the transfer
 * manager and the state. The reply channel has a mutex of its own because pending replies can
 * outlive the account.
 */
#include "accountbase.h"

#include "aeadcipher.h"
#include "datainfomodel.h"
#include "requesttransport.h"
#include "securekeystore.h"
#include "serialexecutor.h"
#include "tidewellhandler.h"
#include "userstorageprovider.h"
#include "util.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QSemaphore>

#include <atomic>

Q_LOGGING_CATEGORY(lcMarrow, "marrow")

// Replies are handed to the account's own reply thread; once the account
// is going away, late replies find no executor and are dropped.
struct AccountBase::ReplyChannel
{
    QMutex mutex;
    std::unique_ptr<SerialExecutor> executor;
};

AccountBase::AccountBase(const QString& accountId, const QString& dataRoot, const QByteArray& masterKey,
                         QObject* parent)
    : QObject(parent)
    , m_accountId(accountId)
    , m_dataPath(QDir(dataRoot).filePath(Util::safeFileName(accountId)))
    , m_replies(std::make_shared<ReplyChannel>())
{
    // The folder has to exist before the stores below are given paths inside it.
    QDir().mkpath(m_dataPath);
    const QDir dir(m_dataPath);
    m_storage = std::make_unique<storage::UserStorageProvider>(m_dataPath);
    m_dataInfo = std::make_unique<DataInfoModel>(dir.filePath(QStringLiteral("datainfo.json")));
    m_keys = std::make_unique<SecureKeyStore>(dir.filePath(QStringLiteral("securekeys.dat")), masterKey);
    // The device id and key are generated anew for each account object, not read from the
    // account's folder.
    m_deviceMessages = std::make_unique<TidewellHandler>(
        TidewellHandler::Device{QStringLiteral("device-") + Util::uuid(), AeadCipher::generateKey()});
    m_replies->executor = std::make_unique<SerialExecutor>(QStringLiteral("marrow_reply"),
                                                           SerialExecutor::OnStop::Discard);
}

// QObject's destructor would delete the children only after this class's members are gone, so the
// body does it. The loop fetches the list afresh each round because a deleted child removes itself
// from it, and may take siblings along.
AccountBase::~AccountBase()
{
    std::unique_ptr<SerialExecutor> executor;
    {
        // The executor is taken out under the lock but destroyed after it. A callback still
        // running may call sendRequest(), whose reply can need this same mutex.
        QMutexLocker locker(&m_replies->mutex);
        executor = std::move(m_replies->executor);
    }
    executor.reset();
    // Children (the feature libraries, the transfer manager) go while the
    // account they use is still whole.
    while (!children().isEmpty())
        delete children().constFirst();
}

bool AccountBase::sendRequest(int command, const QByteArray& data, ReplyCallback callback, int flags,
                              const QVariantMap& extra)
{
    Q_UNUSED(flags)
    Q_UNUSED(extra)
    // The gate holds a reply back until this call has returned, however
    // fast the transport answers.
    auto gate = std::make_shared<QSemaphore>(0);
    // The first answer sets the flag; a second one, even from another thread at the same moment,
    // is dropped, so the callback cannot run twice.
    auto answered = std::make_shared<std::atomic_bool>(false);
    // The reply captures this weak pointer and not the account, so a transport that answers late
    // touches no deleted object.
    std::weak_ptr<ReplyChannel> channel = m_replies;
    RequestTransport::Reply reply = [channel, gate, answered, callback = std::move(callback)](
                                        int code, const QByteArray& bytes) {
        if (answered->exchange(true))
            return;
        const std::shared_ptr<ReplyChannel> replies = channel.lock();
        if (!replies)
            return;
        // Held across post() so the destructor cannot take the executor away between the check and
        // its use.
        QMutexLocker locker(&replies->mutex);
        if (!replies->executor)
            return;
        replies->executor->post([gate, callback, code, bytes] {
            // Waits here if the transport answered inside request(); the release at the end of
            // sendRequest() lets it go on. Each request has its own gate.
            gate->acquire();
            gate->release();
            if (callback)
                callback(code, bytes);
        });
    };
    RequestTransport* transport = nullptr;
    {
        // Only the pointer is read under the lock. request() runs without it, so a transport that
        // answers at once may call back into the account.
        QMutexLocker locker(&m_mutex);
        transport = m_transport;
    }
    // With no transport the error takes the same route as a real reply, so the callback still runs
    // on the reply thread and after this call.
    if (transport)
        transport->request(command, data, std::move(reply));
    else
        reply(-1, QByteArrayLiteral("not connected"));
    gate->release();
    // Tells whether there was a transport to hand the request to, not whether the server accepted
    // it.
    return transport != nullptr;
}

void AccountBase::setRequestTransport(RequestTransport* transport)
{
    QMutexLocker locker(&m_mutex);
    m_transport = transport;
}

qint64 AccountBase::currentTime()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QByteArray AccountBase::encrypt(QByteArray& cipher, const QByteArray& plain, const QString& keyId, int keyType)
{
    if (m_encryptFails)
        return {};
    const QByteArray key = m_keys->keyOrCreate(keyType, keyId);
    if (key.isEmpty())
        return {};
    // Binds the cipher text to its key id and type.
    const QByteArray sealed = AeadCipher::seal(key, plain, AeadCipher::context(keyId, keyType));
    if (sealed.isEmpty())
        return {};
    // Assigned only on success: when an empty key is returned, the caller's cipher is unchanged.
    cipher = sealed;
    return key;
}

bool AccountBase::decrypt(QByteArray& plain, const QByteArray& cipher, const QString& keyId, int keyType)
{
    if (m_decryptFails)
        return false;
    // Uses key(), not keyOrCreate(): a newly made key could not open existing cipher text and
    // would only leave a useless entry.
    const QByteArray key = m_keys->key(keyType, keyId);
    return !key.isEmpty() && AeadCipher::open(key, cipher, &plain, AeadCipher::context(keyId, keyType));
}

void AccountBase::setCipherFailures(bool encryptFails, bool decryptFails)
{
    m_encryptFails = encryptFails;
    m_decryptFails = decryptFails;
}

bool AccountBase::containsSecureKey(const QString& keyId, int keyType) const
{
    return m_keys->contains(keyType, keyId);
}

bool AccountBase::addSecureKey(const QString& keyId, int keyType, const QByteArray& key)
{
    return m_keys->insert(keyType, keyId, key);
}

Ferrel* AccountBase::transferManager()
{
    QMutexLocker locker(&m_mutex);
    return m_transferManager;
}

void AccountBase::setTransferManager(Ferrel* ferrel)
{
    QMutexLocker locker(&m_mutex);
    m_transferManager = ferrel;
}

int AccountBase::state() const
{
    QMutexLocker locker(&m_mutex);
    return m_state;
}

void AccountBase::setState(int state)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_state == state)
            return;
        m_state = state;
    }
    // Emitted after the lock is released, because a directly connected slot may call state().
    // Setting the current value emits nothing: a first setState(4) is silent, as m_state starts at
    // 4.
    emit stateChanged(state);
}
