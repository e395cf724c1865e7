// Device messages: one sealed copy per device, readable only by it.
#include "aeadcipher.h"
#include "tidewellhandler.h"

#include <QTest>

class TestTidewell : public QObject
{
    Q_OBJECT

private slots:
    void cipherRoundTrip();
    void messagesPerDevice();
    void nothingToBuild();
};

void TestTidewell::cipherRoundTrip()
{
    const QByteArray key = AeadCipher::generateKey();
    const QByteArray sealed = AeadCipher::seal(key, "secret", "ctx");
    // The sealed form is the nonce, the text at its own length (6 bytes here) and the tag, with no
    // padding.
    QCOMPARE(sealed.size(), AeadCipher::NonceSize + 6 + AeadCipher::TagSize);
    QByteArray plain;
    QVERIFY(AeadCipher::open(key, sealed, &plain, "ctx"));
    QCOMPARE(plain, QByteArray("secret"));
    // The context is not carried in the sealed bytes but is bound to them, so the opener has to
    // supply the same one.
    QVERIFY(!AeadCipher::open(key, sealed, &plain, "other"));
    QVERIFY(!AeadCipher::open(AeadCipher::generateKey(), sealed, &plain, "ctx"));
    // A key of the wrong length yields an empty result. An empty text still seals to something
    // that opens, so an empty result always means failure.
    QVERIFY(AeadCipher::seal("short key", "x").isEmpty());
    const QByteArray empty = AeadCipher::seal(key, QByteArray());
    QVERIFY(AeadCipher::open(key, empty, &plain));
    QVERIFY(plain.isEmpty());
    // Two seals of one text differ (fresh nonce).
    QVERIFY(AeadCipher::seal(key, "secret", "ctx") != sealed);
}

// The laptop knows the phone's key and seals for both; the phone's handler knows only its own.
void TestTidewell::messagesPerDevice()
{
    const TidewellHandler::Device laptop{"laptop", AeadCipher::generateKey()};
    const TidewellHandler::Device phone{"phone", AeadCipher::generateKey()};
    TidewellHandler handler(laptop);
    handler.setOtherDevices({phone});
    TidewellHandler onPhone(phone);

    google::protobuf::RepeatedPtrField<parlo::Tidewell> messages;
    // The sender's own device comes first, then the others, so index 0 is for the laptop and index
    // 1 for the phone.
    QVERIFY(handler.createAccountDeviceMsgs(&messages, "keys", 7, false, QString()));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(QString::fromStdString(messages.Get(0).device_id()), QStringLiteral("laptop"));
    QCOMPARE(messages.Get(1).type(), 7);
    QVERIFY(QByteArray::fromStdString(messages.Get(1).payload()).indexOf("keys") < 0);

    QByteArray payload;
    QVERIFY(onPhone.openDeviceMsg(messages.Get(1), &payload));
    QCOMPARE(payload, QByteArray("keys"));
    QVERIFY(!onPhone.openDeviceMsg(messages.Get(0), &payload));
    QVERIFY(handler.openDeviceMsg(messages.Get(0), &payload));
    // A message retargeted to another device or type does not open.
    parlo::Tidewell forged = messages.Get(0);
    forged.set_device_id("phone");
    QVERIFY(!onPhone.openDeviceMsg(forged, &payload));
    forged = messages.Get(1);
    // The device and key still match here, so only the type being bound to the sealed payload can
    // make this fail.
    forged.set_type(8);
    QVERIFY(!onPhone.openDeviceMsg(forged, &payload));

    messages.Clear();
    // With true the sender's own device is left out, and the phone alone remains.
    QVERIFY(handler.createAccountDeviceMsgs(&messages, "k", 7, true, QString()));
    QCOMPARE(messages.size(), 1);
    // Naming a device limits the result to it. The message is added to those already in the list:
    // 1 + 1 = 2.
    QVERIFY(handler.createAccountDeviceMsgs(&messages, "k", 7, false, "laptop"));
    QCOMPARE(messages.size(), 2);
}

void TestTidewell::nothingToBuild()
{
    TidewellHandler handler({"laptop", AeadCipher::generateKey()});
    google::protobuf::RepeatedPtrField<parlo::Tidewell> messages;
    // The only known device is the sender itself, and it is left out, so there is nobody to write
    // to; that is a failure and not an empty success.
    QVERIFY(!handler.createAccountDeviceMsgs(&messages, "k", 7, true, QString()));
    QVERIFY(!handler.createAccountDeviceMsgs(&messages, "k", 7, false, "tablet"));
    QVERIFY(!handler.createAccountDeviceMsgs(nullptr, "k", 7, false, QString()));
    QCOMPARE(messages.size(), 0);
    // An unusable key does not stop the handler from being built; it shows only when a message has
    // to be sealed.
    TidewellHandler broken({"laptop", "not a key"});
    QVERIFY(!broken.createAccountDeviceMsgs(&messages, "k", 7, false, QString()));
}

QTEST_GUILESS_MAIN(TestTidewell)
#include "tst_tidewell.moc"
