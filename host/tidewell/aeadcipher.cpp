#include "aeadcipher.h"

#include <QCoreApplication>
#include <QThread>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

// The host's worker threads use OpenSSL (the cipher calls too, not only the
// random generator) and can still be ending when main returns. OpenSSL's exit
// handler would free its globals under them: their state leaks, or a late
// call crashes. So OpenSSL is set up, when this library loads and before any
// other use, to leave its clean-up to the end of the process.
const bool openSslWithoutExitHandler = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

QByteArray AeadCipher::randomBytes(int count)
{
    if (count <= 0)
        return {};
    QByteArray out(count, Qt::Uninitialized);
    const bool ok = RAND_bytes(bytes(out), count) == 1;
    // The random generator gave this thread libcrypto state. A pool thread
    // may end only after libcrypto's clean-up at process exit, and its
    // state would never be freed: free it now (it is made again on need).
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        OPENSSL_thread_stop();
    if (!ok)
        return {};
    return out;
}

QByteArray AeadCipher::seal(const QByteArray& key, const QByteArray& plain,
                            const QByteArray& associatedData)
{
    if (key.size() != KeySize)
        return {};
    const QByteArray nonce = randomBytes(NonceSize);
    if (nonce.isEmpty())
        return {};
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return {};
    int length = 0;
    if (!associatedData.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(associatedData), int(associatedData.size())) != 1)
        return {};
    QByteArray out(NonceSize + plain.size() + TagSize, Qt::Uninitialized);
    memcpy(out.data(), nonce.constData(), NonceSize);
    unsigned char* cipher = bytes(out) + NonceSize;
    int written = 0;
    if (!plain.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes(plain), int(plain.size())) != 1)
            return {};
        written = length;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + written, &length) != 1)
        return {};
    written += length;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, cipher + written) != 1)
        return {};
    out.truncate(NonceSize + written + TagSize);
    return out;
}

bool AeadCipher::open(const QByteArray& key, const QByteArray& sealed, QByteArray* plain,
                      const QByteArray& associatedData)
{
    if (!plain || key.size() != KeySize || sealed.size() < NonceSize + TagSize)
        return false;
    const int cipherSize = int(sealed.size()) - NonceSize - TagSize;
    const unsigned char* nonce = bytes(sealed);
    const unsigned char* cipher = nonce + NonceSize;
    QByteArray tag = sealed.right(TagSize);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), nonce) != 1)
        return false;
    int length = 0;
    if (!associatedData.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(associatedData), int(associatedData.size())) != 1)
        return false;
    QByteArray out(cipherSize, Qt::Uninitialized);
    int written = 0;
    if (cipherSize > 0) {
        if (EVP_DecryptUpdate(ctx.get(), bytes(out), &length, cipher, cipherSize) != 1)
            return false;
        written = length;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) != 1)
        return false;
    // The tag is checked here; nothing is handed out before it passes.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + written, &length) != 1)
        return false;
    out.truncate(written + length);
    *plain = out;
    return true;
}
