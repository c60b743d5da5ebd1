#include <gtest/gtest.h>

#include <krt/kdes.h>

namespace {

const QString kKey = QStringLiteral("12345678");

TEST(KDES, EncryptedBytesDecryptBackUnderTheSameKey)
{
    for (const QByteArray &plain :
         {QByteArray(), QByteArray("{}"), QByteArray(8, 'a'), QByteArray(1000, 'z')}) {
        QByteArray data = plain;
        ASSERT_TRUE(krt::KDES::encrypt(kKey, data)) << plain.size();
        // The vector, then PKCS#7: a whole block more for aligned input.
        EXPECT_EQ(data.size(), 8 + (plain.size() / 8 + 1) * 8);
        ASSERT_TRUE(krt::KDES::decrypt(kKey, data));
        EXPECT_EQ(data, plain);
    }
}

TEST(KDES, EachEncryptionHasAVectorOfItsOwn)
{
    QByteArray first("same text");
    QByteArray second("same text");
    ASSERT_TRUE(krt::KDES::encrypt(kKey, first));
    ASSERT_TRUE(krt::KDES::encrypt(kKey, second));
    EXPECT_NE(first, second);
}

// The classic text of FIPS 81 under our key, as the openssl tool enciphers it:
// printf 'Now is the time for all ' | openssl enc -des-cbc -provider legacy
//     -provider default -K 3132333435363738 -iv 1234567890abcdef
TEST(KDES, KnownAnswerOfDesCbc)
{
    QByteArray data = QByteArray::fromHex("1234567890abcdef"
                                          "21c757000b85c58472a16081708d095e32b43f57ecdd333afd13f2639a6a93e3");
    ASSERT_TRUE(krt::KDES::decrypt(kKey, data));
    EXPECT_EQ(data, QByteArray("Now is the time for all "));
}

TEST(KDES, BadKeysAndTextsLeaveTheDataAlone)
{
    QByteArray data("plain");
    EXPECT_FALSE(krt::KDES::encrypt(QStringLiteral("short"), data));
    EXPECT_FALSE(krt::KDES::encrypt(QStringLiteral("1234567\u00e9"), data)) << "nine bytes of UTF-8";
    EXPECT_EQ(data, QByteArray("plain"));

    ASSERT_TRUE(krt::KDES::encrypt(kKey, data));
    const QByteArray sealed = data;
    const QByteArray bad[] = {sealed.left(8), sealed.left(sealed.size() - 1), QByteArray()};
    for (QByteArray text : bad) {
        const QByteArray before = text;
        EXPECT_FALSE(krt::KDES::decrypt(kKey, text)) << text.size();
        EXPECT_EQ(text, before);
    }
    // Under the wrong key the padding fails nearly always; count the exceptions.
    // DES ignores the lowest bit of every key byte, so the keys differ in a
    // higher one: 64 distinct keys, of which a few may pass the padding check
    // by chance (the bound keeps that chance below one in a billion).
    int accepted = 0;
    for (int i = 0; i < 64; ++i) {
        QByteArray text = sealed;
        const QString key = QStringLiteral("abcdef") + QChar('A' + 2 * (i / 8)) + QChar('a' + 2 * (i % 8));
        if (krt::KDES::decrypt(key, text)) {
            ++accepted;
            EXPECT_NE(text, QByteArray("plain"));
        } else {
            EXPECT_EQ(text, sealed);
        }
    }
    EXPECT_LT(accepted, 16);
}

} // namespace
