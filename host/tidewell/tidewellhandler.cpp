/*
 * Seals a payload separately for each target device of an account, and opens messages addressed to
 * the current device. Both directions take their associated data from the same helper, as a
 * message only opens when id and type match those it was sealed with. The mutex guards the current
 * device and the list of the others; encryption and decryption work on copies, outside the lock.
 */
#include "tidewellhandler.h"

#include "aeadcipher.h"
#include "drive.pb.h"

namespace {

// Binds a sealed payload to its recipient and kind, so a message cannot be
// replayed to another device or read as another type.
QByteArray associatedData(const QString& deviceId, int type)
{
    return AeadCipher::context(deviceId, type);
}

} // namespace

TidewellHandler::TidewellHandler(const Device& currentDevice)
    : m_current(currentDevice)
{
}

TidewellHandler::Device TidewellHandler::currentDevice() const
{
    QMutexLocker locker(&m_mutex);
    return m_current;
}

void TidewellHandler::setOtherDevices(const QList<Device>& devices)
{
    QMutexLocker locker(&m_mutex);
    m_others = devices;
}

QList<TidewellHandler::Device> TidewellHandler::otherDevices() const
{
    QMutexLocker locker(&m_mutex);
    return m_others;
}

bool TidewellHandler::createAccountDeviceMsgs(google::protobuf::RepeatedPtrField<parlo::Tidewell>* messages,
                                              const QByteArray& payload, int type, bool skipCurrentDevice,
                                              const QString& onlyDeviceId)
{
    if (!messages)
        return false;
    QList<Device> targets;
    QString sender;
    {
        QMutexLocker locker(&m_mutex);
        sender = m_current.id;
        if (!skipCurrentDevice)
            targets.append(m_current);
        targets.append(m_others);
    }
    bool built = false;
    for (const Device& device : std::as_const(targets)) {
        // With skipCurrentDevice set, an onlyDeviceId naming this device matches nothing unless
        // the others list it too, and the result is false.
        if (!onlyDeviceId.isEmpty() && device.id != onlyDeviceId)
            continue;
        // A device whose payload cannot be sealed is skipped and the rest still get theirs, so
        // true means at least one message was built, not one per target.
        const QByteArray sealed = AeadCipher::seal(device.key, payload, associatedData(device.id, type));
        if (sealed.isEmpty())
            continue;
        parlo::Tidewell* message = messages->Add();
        message->set_device_id(device.id.toStdString());
        message->set_type(type);
        message->set_payload(sealed.constData(), size_t(sealed.size()));
        message->set_sender_device_id(sender.toStdString());
        built = true;
    }
    return built;
}

bool TidewellHandler::openDeviceMsg(const parlo::Tidewell& message, QByteArray* payload) const
{
    const Device device = currentDevice();
    if (QString::fromStdString(message.device_id()) != device.id)
        return false;
    const QByteArray sealed = QByteArray::fromStdString(message.payload());
    return AeadCipher::open(device.key, sealed, payload, associatedData(device.id, message.type()));
}
