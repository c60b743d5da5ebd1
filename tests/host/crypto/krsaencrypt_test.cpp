/*
 * Checks RSA wrapping of short data with a public key and unwrapping with the private one, the
 * wrapped form being base64 text. The fixture makes one key pair that its tests share and only
 * read. Failing calls must return false and also empty their output argument, so several checks
 * hand in a variable that already holds something.
 */
#include <gtest/gtest.h>

#include "testcrypto.h"

#include <krsaencrypt.h>

namespace {

class KRsaEncryptTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the slow key generation is not repeated for
    // each test.
    static void SetUpTestSuite() { s_keys = testsupport::generateRsaKeyPair(); }
    static testsupport::RsaKeyPair s_keys;
};

testsupport::RsaKeyPair KRsaEncryptTest::s_keys;

TEST_F(KRsaEncryptTest, WrappedDataDecryptsWithThePrivateKeyOnly)
{
    const QByteArray secret("0123456789abcdefghijABCDEFGHIJ12");
    QString wrapped;
    ASSERT_TRUE(KRsaEncrypt::rsaEncrypt(s_keys.publicKey, secret, wrapped));
    EXPECT_EQ(QByteArray::fromBase64(wrapped.toLatin1()).size(), 256); // one 2048-bit block
    QByteArray back;
    ASSERT_TRUE(KRsaEncrypt::rsaDecrypt(s_keys.privateKey, wrapped, back));
    EXPECT_EQ(back, secret);

    const testsupport::RsaKeyPair other = testsupport::generateRsaKeyPair();
    // back still holds the secret from the successful call, so finding it empty afterwards shows
    // that the failed call cleared it.
    EXPECT_FALSE(KRsaEncrypt::rsaDecrypt(other.privateKey, wrapped, back));
    EXPECT_TRUE(back.isEmpty());
}

TEST_F(KRsaEncryptTest, PaddingIsRandomisedSoEqualInputsDiffer)
{
    QString first;
    QString second;
    ASSERT_TRUE(KRsaEncrypt::rsaEncrypt(s_keys.publicKey, "same", first));
    ASSERT_TRUE(KRsaEncrypt::rsaEncrypt(s_keys.publicKey, "same", second));
    EXPECT_NE(first, second);
}

TEST_F(KRsaEncryptTest, TheKeyTextIsBase64OrAPemBlock)
{
    // The DER form of such a key takes 294 bytes, and base64 turns every 3 bytes into 4
    // characters: 294 / 3 * 4 = 392.
    EXPECT_EQ(s_keys.publicKey.size(), 392); // 2048-bit SubjectPublicKeyInfo
    QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\n");
    // PEM bodies are wrapped at 64 characters: six full lines make 384, and mid() returns the
    // remaining 8 for the seventh.
    for (int i = 0; i < s_keys.publicKey.size(); i += 64)
        pem += s_keys.publicKey.mid(i, 64) + QLatin1Char('\n');
    pem += QStringLiteral("-----END PUBLIC KEY-----\n");
    QString wrapped;
    ASSERT_TRUE(KRsaEncrypt::rsaEncrypt(pem, "x", wrapped));
    QByteArray back;
    ASSERT_TRUE(KRsaEncrypt::rsaDecrypt(s_keys.privateKey, wrapped, back));
    EXPECT_EQ(back, QByteArray("x"));
}

TEST_F(KRsaEncryptTest, FailuresLeaveNoOutput)
{
    struct Case
    {
        const char *name;
        QString key;
        QByteArray data;
    };
    // The last case is one byte over: PKCS#1 v1.5 padding takes at least 11 of the 256 bytes in a
    // block, which leaves 245.
    const Case cases[] = {
        {"empty key", QString(), "x"},
        {"not base64", QStringLiteral("!!not a key!!"), "x"},
        {"base64 of no key", QString::fromLatin1(QByteArray("hello world").toBase64()), "x"},
        {"a private key where a public one belongs", s_keys.privateKey, "x"},
        {"data longer than the key allows", s_keys.publicKey, QByteArray(246, 'a')},
    };
    for (const Case &c : cases) {
        QString out = QStringLiteral("stale");
        EXPECT_FALSE(KRsaEncrypt::rsaEncrypt(c.key, c.data, out)) << c.name;
        EXPECT_TRUE(out.isEmpty()) << c.name;
    }
    QByteArray back("stale");
    // "AAAA" is valid base64 but decodes to three bytes, far short of a 256-byte block.
    EXPECT_FALSE(KRsaEncrypt::rsaDecrypt(s_keys.privateKey, QStringLiteral("AAAA"), back));
    EXPECT_TRUE(back.isEmpty());
}

} // namespace
