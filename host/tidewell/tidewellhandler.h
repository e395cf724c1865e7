#pragma once

#include "tidewell_export.h"

#include "drive.pb.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>


// Builds the device messages that carry secrets (new node keys) to the
// devices of one account: the payload is sealed once per device with that
// device's key, so the server relays messages it cannot read.
class TIDEWELL_EXPORT TidewellHandler final
{
public:
    struct Device
    {
        QString id;
        QByteArray key; // AeadCipher::KeySize bytes
    };

    explicit TidewellHandler(const Device& currentDevice);

    Device currentDevice() const;
    // The account's other devices, as the host learns them from the server.
    void setOtherDevices(const QList<Device>& devices);
    QList<Device> otherDevices() const;

    // Appends one message per device of the account (this device included
    // unless skipCurrentDevice; only the device named by onlyDeviceId when
    // that is not empty). False when no message was built. Thread-safe.
    bool createAccountDeviceMsgs(google::protobuf::RepeatedPtrField<parlo::Tidewell>* messages,
                                 const QByteArray& payload, int type, bool skipCurrentDevice,
                                 const QString& onlyDeviceId);

    // The payload of a message addressed to this device; false when it is
    // for another device or does not open with this device's key.
    bool openDeviceMsg(const parlo::Tidewell& message, QByteArray* payload) const;

private:
    mutable QMutex m_mutex;
    Device m_current;
    QList<Device> m_others;
};
