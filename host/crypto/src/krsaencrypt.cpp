/*
 * Encrypts with an RSA public key and decrypts with the private one, with cipher texts carried as
 * base64. Key texts are reduced to their DER bytes, parsed by OpenSSL and accepted only if they
 * are RSA; one shared routine then does either operation with PKCS#1 v1.5 padding. Smart pointers
 * own the key and the context, so early returns release both.
 */
#include <krsaencrypt.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QRegularExpression>

#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// The DER bytes of a key text: base64 alone, or the body of a PEM block.
QByteArray keyDer(const QString &text)
{
    QString body = text;
    body.remove(QRegularExpression(QStringLiteral("-----[A-Z ]+-----")));
    body.remove(QRegularExpression(QStringLiteral("\\s")));
    const auto decoded =
        QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Any character left over that is not base64 aborts the decoding; the empty result makes
    // readKey return a null key.
    return decoded ? decoded.decoded : QByteArray();
}

Key readKey(const QString &text, bool isPrivate)
{
    const QByteArray der = keyDer(text);
    if (der.isEmpty())
        return Key(nullptr, &EVP_PKEY_free);
    // The d2i functions advance the pointer they are given, so they get this separate one while
    // der keeps the bytes alive.
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    EVP_PKEY *key =
        isPrivate ? d2i_AutoPrivateKey(nullptr, &bytes, der.size()) : d2i_PUBKEY(nullptr, &bytes, der.size());
    // Only RSA keys: another kind would make the padding below meaningless.
    if (key && EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return Key(key, &EVP_PKEY_free);
}

// Borrows the key; the caller keeps ownership. The padding can be set only after the init call,
// which fixes the operation.
bool runRsa(EVP_PKEY *key, bool encrypt, const QByteArray &input, QByteArray &output)
{
    KeyContext context(EVP_PKEY_CTX_new(key, nullptr), &EVP_PKEY_CTX_free);
    if (!context)
        return false;
    if ((encrypt ? EVP_PKEY_encrypt_init(context.get()) : EVP_PKEY_decrypt_init(context.get())) != 1)
        return false;
    if (EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
    size_t length = 0;
    auto step = [&](unsigned char *out, size_t *outLength) {
        return encrypt ? EVP_PKEY_encrypt(context.get(), out, outLength, in, input.size())
                       : EVP_PKEY_decrypt(context.get(), out, outLength, in, input.size());
    };
    // Without an output buffer the call only reports the size needed. For a 2048-bit key that is
    // 256 bytes, which take at most 245 bytes of data when encrypting.
    if (step(nullptr, &length) != 1)
        return false;
    QByteArray buffer(static_cast<int>(length), Qt::Uninitialized);
    if (step(reinterpret_cast<unsigned char *>(buffer.data()), &length) != 1)
        return false;
    // When decrypting, the first length is an upper bound and the second call stores the true one:
    // a 16-byte text shrinks the buffer from 256 to 16.
    buffer.resize(static_cast<int>(length));
    output = buffer;
    return true;
}

} // namespace

bool KRsaEncrypt::rsaEncrypt(const QString &publicKey, const QByteArray &data, QString &out)
{
    // Cleared before the key is read, so publicKey must not be the same object as out.
    out.clear();
    Key key = readKey(publicKey, false);
    QByteArray cipherText;
    if (!key || !runRsa(key.get(), true, data, cipherText))
        return false;
    out = QString::fromLatin1(cipherText.toBase64());
    return true;
}

bool KRsaEncrypt::rsaDecrypt(const QString &privateKey, const QString &text, QByteArray &out)
{
    out.clear();
    Key key = readKey(privateKey, true);
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Checked before the RSA step, which would otherwise be handed a null key or no cipher bytes;
    // out is already empty by then.
    if (!key || !decoded || decoded.decoded.isEmpty())
        return false;
    return runRsa(key.get(), false, decoded.decoded, out);
}
