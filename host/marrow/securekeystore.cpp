#include "securekeystore.h"

#include "aeadcipher.h"
#include "drive.pb.h"

#include <QLoggingCategory>
#include <QtEndian>

Q_DECLARE_LOGGING_CATEGORY(lcMarrow)

namespace {

const QByteArray g_recordContext("parlo-secure-key");
// A sealed record holds a key id, a key type and a 32-byte key: a few
// hundred bytes. A length field beyond this was never written by append,
// so it tells damage from a record cut short.
constexpr quint32 g_maxRecordSize = 64 * 1024;

} // namespace

SecureKeyStore::SecureKeyStore(const QString& filePath, const QByteArray& masterKey)
    : m_filePath(filePath)
    , m_masterKey(masterKey)
    , m_persistent(!filePath.isEmpty() && masterKey.size() == AeadCipher::KeySize)
{
    if (m_persistent)
        load();
}

bool SecureKeyStore::contains(int keyType, const QString& keyId) const
{
    QReadLocker locker(&m_lock);
    return m_keys.contains(Id(keyType, keyId));
}

QByteArray SecureKeyStore::key(int keyType, const QString& keyId) const
{
    QReadLocker locker(&m_lock);
    return m_keys.value(Id(keyType, keyId));
}

QByteArray SecureKeyStore::keyOrCreate(int keyType, const QString& keyId)
{
    if (keyId.isEmpty())
        return {};
    QWriteLocker locker(&m_lock);
    const Id id(keyType, keyId);
    auto it = m_keys.constFind(id);
    if (it != m_keys.constEnd())
        return it.value();
    const QByteArray key = AeadCipher::generateKey();
    if (key.isEmpty() || (m_persistent && !append(keyType, keyId, key)))
        return {};
    m_keys.insert(id, key);
    return key;
}

bool SecureKeyStore::insert(int keyType, const QString& keyId, const QByteArray& key)
{
    if (keyId.isEmpty() || key.size() != AeadCipher::KeySize)
        return false;
    QWriteLocker locker(&m_lock);
    if (m_keys.value(Id(keyType, keyId)) == key)
        return true;
    if (m_persistent && !append(keyType, keyId, key))
        return false;
    m_keys.insert(Id(keyType, keyId), key);
    return true;
}

// Record: 32-bit big-endian length, then the sealed SecureKey message.
bool SecureKeyStore::append(int keyType, const QString& keyId, const QByteArray& key)
{
    parlo::SecureKey record;
    record.set_key_id(keyId.toStdString());
    record.set_key_type(keyType);
    record.set_key(key.constData(), size_t(key.size()));
    const QByteArray sealed
        = AeadCipher::seal(m_masterKey, QByteArray::fromStdString(record.SerializeAsString()), g_recordContext);
    if (sealed.isEmpty() || sealed.size() > qsizetype(g_maxRecordSize))
        return false;
    QFile file(m_filePath);
    if (!file.open(QIODevice::Append)) {
        qCWarning(lcMarrow) << "cannot write the key file" << m_filePath << file.errorString();
        return false;
    }
    const qint64 end = file.size();
    QByteArray length(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(sealed.size()), length.data());
    const QByteArray bytes = length + sealed;
    if (file.write(bytes) == bytes.size() && file.flush())
        return true;
    // A record cut short by a full disk would be read as damage once a
    // later record follows it: the file ends where it ended before.
    qCWarning(lcMarrow) << "cannot write the key file" << m_filePath << file.errorString();
    file.close();
    if (!QFile::resize(m_filePath, end))
        qCWarning(lcMarrow) << "cannot take back a record cut short in the key file" << m_filePath;
    return false;
}

void SecureKeyStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcMarrow) << "cannot read the key file" << m_filePath << file.errorString();
        m_persistent = false;
        return;
    }
    const QByteArray data = file.readAll();
    qsizetype offset = 0;
    while (offset + 4 <= data.size()) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + offset);
        if (length > quint32(data.size() - offset - 4))
            break;
        QByteArray plain;
        parlo::SecureKey record;
        if (!AeadCipher::open(m_masterKey, data.mid(offset + 4, length), &plain, g_recordContext)
            || !record.ParseFromArray(plain.constData(), int(plain.size()))) {
            // A whole record that does not open means another master key
            // (or tampering): leave the file alone and keep new keys in
            // memory, rather than mix records under two keys.
            qCWarning(lcMarrow) << "the key file does not open with this master key; keys stay in memory";
            m_keys.clear();
            m_persistent = false;
            return;
        }
        m_keys.insert(Id(record.key_type(), QString::fromStdString(record.key_id())),
                      QByteArray::fromStdString(record.key()));
        offset += 4 + length;
    }
    if (offset == data.size())
        return;
    // A record cut short by a crash while it was appended is dropped, so
    // later records append after the last good one; the keys before it
    // stay, and the cut key was never handed out.
    const qsizetype rest = data.size() - offset;
    if (rest < 4 || qFromBigEndian<quint32>(data.constData() + offset) <= g_maxRecordSize) {
        qCWarning(lcMarrow) << "dropping a damaged tail of the key file" << m_filePath;
        file.close();
        QFile::resize(m_filePath, offset);
        return;
    }
    // Anything else is not what a crash leaves: leave the file as it is for
    // whoever looks into it, and append nothing after the damage.
    qCWarning(lcMarrow) << "the key file" << m_filePath << "is damaged after byte" << offset
                        << "(not a record cut short); it is left as it is and new keys stay in memory";
    m_persistent = false;
}
