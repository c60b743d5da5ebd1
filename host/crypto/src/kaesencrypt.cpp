/*
 * Encrypts and decrypts byte arrays with AES-CBC and makes random alphanumeric keys. Both
 * directions share one routine that picks the cipher from the key length, checks the
 * initialisation vector and runs the input in a single pass; the public methods add the base64
 * step, after encrypting and before decrypting. No state is kept between calls, so a caller must
 * hand the same key and vector to both directions.
 */
#include <kaesencrypt.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

// Null for a key length AES does not have; runCipher turns that into a failure before any key byte
// is read.
const EVP_CIPHER *cipherForKey(const QByteArray &key)
{
    switch (key.size()) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs the whole of `input` through the cipher; false on any failure.
bool runCipher(const QByteArray &key, const QByteArray &iv, const QByteArray &input, bool encrypt,
               QByteArray &output)
{
    const EVP_CIPHER *cipher = cipherForKey(key);
    if (!cipher || iv.size() != 16)
        return false;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return false;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1)
        return false;
    // One spare block holds the padding: 20 input bytes become 32, within a buffer of 36, and 16
    // bytes also become 32, since a full padding block is added. The resize below trims the rest.
    QByteArray buffer(input.size() + EVP_CIPHER_block_size(cipher), Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto *out = reinterpret_cast<unsigned char *>(buffer.data());
    if (EVP_CipherUpdate(context.get(), out, &written,
                         reinterpret_cast<const unsigned char *>(input.constData()), input.size()) != 1)
        return false;
    // When decrypting, this step checks the padding, so a wrong key or a length that is not whole
    // blocks usually shows up only here. The output is assigned after it, so a failed run hands
    // out no partial text.
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return false;
    buffer.resize(written + finalWritten);
    output = buffer;
    return true;
}

} // namespace

bool KAesEncrypt::generateAesKey(QByteArray &key, int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Less one for the terminating null, which leaves 62 symbols.
    const int alphabetSize = static_cast<int>(sizeof(alphabet) - 1);
    if (length <= 0)
        return false;
    QByteArray result;
    result.reserve(length);
    // Rejected bytes make the yield of a batch vary, so batches are drawn until the key is full.
    // Byte 61 gives '9', 62 wraps to 'A', and 247, the highest accepted, gives '9' again.
    while (result.size() < length) {
        unsigned char random[64];
        if (RAND_bytes(random, sizeof(random)) != 1)
            return false;
        for (unsigned char byte : random) {
            // 248 = 4 * 62: rejecting the rest keeps every symbol equally likely.
            if (byte >= 248 || result.size() >= length)
                continue;
            result.append(alphabet[byte % alphabetSize]);
        }
    }
    // Assigned only once complete: on failure the caller's key is unchanged.
    key = result;
    return true;
}

bool KAesEncrypt::aesEncryptCBCMode(const QByteArray &key, const QByteArray &iv, const QByteArray &data,
                                    QString &out)
{
    QByteArray cipherText;
    if (!runCipher(key, iv, data, true, cipherText)) {
        out.clear();
        return false;
    }
    out = QString::fromLatin1(cipherText.toBase64());
    return true;
}

bool KAesEncrypt::aesDecryptCBCMode(const QByteArray &key, const QByteArray &iv, const QString &text,
                                    QByteArray &out)
{
    const QByteArray encoded = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return false;
    return runCipher(key, iv, decoded.decoded, false, out);
}
