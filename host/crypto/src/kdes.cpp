/*
 * Encrypts and decrypts a byte array in place with DES-CBC. A cipher object built on first use
 * holds the library context, its providers and the fetched algorithm, and every later call shares
 * it. Encrypting puts a random vector in front of the cipher bytes; decrypting splits it off
 * again, so the two methods must agree on that layout. The caller's data is replaced only after
 * the whole run has succeeded.
 */
#include <krt/kdes.h>

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <memory>

namespace {

const int kBlockSize = 8;

// Single DES lives in OpenSSL's legacy provider; it is loaded into a context of
// our own rather than the default one, which the rest of the process shares.
class DesCipher
{
public:
    // Each failed step leaves the remaining members null, so the one sign of failure is a null
    // cipher().
    DesCipher()
    {
        m_context = OSSL_LIB_CTX_new();
        if (!m_context)
            return;
        m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
        m_default = OSSL_PROVIDER_load(m_context, "default");
        if (m_legacy && m_default)
            m_cipher = EVP_CIPHER_fetch(m_context, "DES-CBC", nullptr);
    }
    ~DesCipher()
    {
        // Released in reverse order of creation: the cipher comes from a provider, and the
        // providers live in the context.
        EVP_CIPHER_free(m_cipher);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_context);
    }
    // The members are owning raw pointers; a copy would release them a second time.
    DesCipher(const DesCipher &) = delete;
    DesCipher &operator=(const DesCipher &) = delete;

    const EVP_CIPHER *cipher() const { return m_cipher; }

private:
    OSSL_LIB_CTX *m_context = nullptr;
    OSSL_PROVIDER *m_legacy = nullptr;
    OSSL_PROVIDER *m_default = nullptr;
    EVP_CIPHER *m_cipher = nullptr;
};

const EVP_CIPHER *desCipher()
{
    // Initialised once, even when several threads arrive together. A failed load is not tried
    // again: the cipher then stays null for the life of the process.
    static DesCipher cipher;
    return cipher.cipher();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool runCipher(const QByteArray &key, const QByteArray &iv, const char *input, int size, bool encrypt,
               QByteArray &output)
{
    const EVP_CIPHER *cipher = desCipher();
    // The key is counted in UTF-8 bytes, not characters: four two-byte characters pass, eight of
    // them do not.
    if (!cipher || key.size() != kBlockSize || iv.size() != kBlockSize)
        return false;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return false;
    if (EVP_CipherInit_ex2(context.get(), cipher, reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0,
                           nullptr) != 1)
        return false;
    QByteArray buffer(size + kBlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(buffer.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(input),
                         size) != 1)
        return false;
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return false;
    buffer.resize(written + finalWritten);
    output = buffer;
    return true;
}

} // namespace

namespace krt {

bool KDES::encrypt(const QString &key, QByteArray &data)
{
    QByteArray iv(kBlockSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), kBlockSize) != 1)
        return false;
    QByteArray cipherText;
    if (!runCipher(key.toUtf8(), iv, data.constData(), data.size(), true, cipherText))
        return false;
    // A 5-byte text ends up as 16 bytes (8 of vector, 8 of padded block) and an 8-byte text as 24,
    // because padding always adds at least one byte.
    data = iv + cipherText;
    return true;
}

bool KDES::decrypt(const QString &key, QByteArray &data)
{
    // Even an empty text encrypts to one padding block, so the shortest valid input is 16 bytes;
    // 20 is refused as it is not whole blocks.
    if (data.size() < 2 * kBlockSize || data.size() % kBlockSize != 0)
        return false;
    QByteArray plain;
    // The input pointer refers into data itself, so the result goes to a separate array and data
    // is overwritten only afterwards.
    if (!runCipher(key.toUtf8(), data.left(kBlockSize), data.constData() + kBlockSize,
                   data.size() - kBlockSize, false, plain))
        return false;
    data = plain;
    return true;
}

} // namespace krt
