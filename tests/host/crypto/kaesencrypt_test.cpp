/*
 * Drives key generation and CBC encryption and decryption through static calls that return a bool
 * and write their result to an output argument. Ciphertext travels as base64 text, so the size and
 * known-answer checks decode it first. The calls share no object: key and IV are passed in again
 * for decryption, which has to get the same pair that encrypted the text.
 */
#include <gtest/gtest.h>

#include <kaesencrypt.h>

#include <QRegularExpression>

namespace {

const QByteArray kIv(16, '\0');

TEST(KAesEncrypt, GeneratedKeysHaveTheLengthAndAlphabetAndDiffer)
{
    QByteArray first;
    QByteArray second;
    ASSERT_TRUE(KAesEncrypt::generateAesKey(first, 32));
    ASSERT_TRUE(KAesEncrypt::generateAesKey(second, 32));
    EXPECT_EQ(first.size(), 32);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$")).match(QString::fromLatin1(first)).hasMatch());
    EXPECT_NE(first, second);
    QByteArray none;
    EXPECT_FALSE(KAesEncrypt::generateAesKey(none, 0));
}

TEST(KAesEncrypt, EncryptedTextDecryptsBack)
{
    const QByteArray key("0123456789abcdef0123456789abcdef");
    // The sizes sit around the 16-byte block: 0 and 1 byte encrypt to 16 bytes, 16 bytes to 32,
    // and 1000 bytes to (62 + 1) * 16 = 1008.
    for (const QByteArray &plain :
         {QByteArray(""), QByteArray("x"), QByteArray(16, 'a'), QByteArray(1000, 'z')}) {
        QString text;
        ASSERT_TRUE(KAesEncrypt::aesEncryptCBCMode(key, kIv, plain, text));
        QByteArray back;
        ASSERT_TRUE(KAesEncrypt::aesDecryptCBCMode(key, kIv, text, back)) << plain.size();
        EXPECT_EQ(back, plain);
        // PKCS#7: always at least one byte of padding, so a whole block more for aligned input.
        EXPECT_EQ(QByteArray::fromBase64(text.toLatin1()).size(), (plain.size() / 16 + 1) * 16);
    }
}

TEST(KAesEncrypt, KnownAnswerOfAes256Cbc)
{
    // NIST SP 800-38A F.2.5, first block, with PKCS#7 padding appended by the cipher.
    const QByteArray key =
        QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a");
    QString text;
    ASSERT_TRUE(KAesEncrypt::aesEncryptCBCMode(key, iv, plain, text));
    // The 16-byte input yields two blocks, the second holding nothing but padding, so the
    // comparison takes the first 16 bytes.
    EXPECT_EQ(QByteArray::fromBase64(text.toLatin1()).left(16).toHex(),
              QByteArray("f58c4c04d6e5f1ba779eabfb5f7bfbd6"));
}

TEST(KAesEncrypt, BadKeysIvsAndTextsFail)
{
    QString text;
    EXPECT_FALSE(KAesEncrypt::aesEncryptCBCMode(QByteArray(15, 'k'), kIv, "data", text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(KAesEncrypt::aesEncryptCBCMode(QByteArray(32, 'k'), QByteArray(8, '\0'), "data", text));
    QByteArray out;
    EXPECT_FALSE(
        KAesEncrypt::aesDecryptCBCMode(QByteArray(32, 'k'), kIv, QStringLiteral("not base64!"), out));
    ASSERT_TRUE(KAesEncrypt::aesEncryptCBCMode(QByteArray(32, 'k'), kIv, "data", text));
    // Key, IV and text are fixed, so the outcome is the same on every run; a random wrong key
    // could now and then end in valid padding.
    EXPECT_FALSE(KAesEncrypt::aesDecryptCBCMode(QByteArray(32, 'j'), kIv, text, out));
}

} // namespace
