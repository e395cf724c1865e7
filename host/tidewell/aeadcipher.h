#pragma once

#include "tidewell_export.h"

#include <QByteArray>
#include <QString>

// AES-256-GCM with a random 96-bit nonce per message. A sealed message is
// nonce, cipher text and 128-bit tag, in that order; the optional
// associated data binds it to its context (a key id, a device id) without
// being carried.
class TIDEWELL_EXPORT AeadCipher final
{
public:
    static constexpr int KeySize = 32;
    static constexpr int NonceSize = 12;
    static constexpr int TagSize = 16;

    // Cryptographically random bytes; empty when the generator fails.
    static QByteArray randomBytes(int count);
    static QByteArray generateKey() { return randomBytes(KeySize); }

    // Empty on failure (a key of the wrong size, a generator failure).
    static QByteArray seal(const QByteArray& key, const QByteArray& plain,
                           const QByteArray& associatedData = {});
    // False when the key is wrong, the message was altered or truncated,
    // or the associated data differs; plain is then left untouched.
    static bool open(const QByteArray& key, const QByteArray& sealed, QByteArray* plain,
                     const QByteArray& associatedData = {});

    // Associated data naming an id and a number, e.g. a key id and its type.
    static QByteArray context(const QString& id, int number)
    {
        return id.toUtf8() + '\0' + QByteArray::number(number);
    }
};
