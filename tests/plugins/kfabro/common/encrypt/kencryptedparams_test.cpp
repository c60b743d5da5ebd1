#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testsupport.h"

#include "kencryptedparams.h"

#include <kaesencrypt.h>
#include <krsaencrypt.h>
#include <ksettings.h>

#include <QUrlQuery>

namespace {

const QByteArray kZeroIv(16, '\0');

class EncryptedParamsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_keys = testsupport::generateRsaKeyPair(); }
    void SetUp() override { setPublicKey(s_keys.publicKey); }

    static void setPublicKey(const QString &key)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("servicePublicKey"), key);
    }

    // The payload as the service reads it back from sk and en.
    static QByteArray decrypt(const QString &sk, const QString &en)
    {
        QByteArray key;
        QByteArray plain;
        if (!KRsaEncrypt::rsaDecrypt(s_keys.privateKey, sk, key) ||
            !KAesEncrypt::aesDecryptCBCMode(key, kZeroIv, en, plain))
            return QByteArray("<failed>");
        return plain;
    }

    static testsupport::RsaKeyPair s_keys;
    testsupport::TemporaryRoot m_root;
};

testsupport::RsaKeyPair EncryptedParamsTest::s_keys;

TEST_F(EncryptedParamsTest, TheParameterSetDecryptsAndEveryCallHasItsOwnKey)
{
    QVariantMap first;
    QVariantMap second;
    rsaAesEncryptPayload(QStringLiteral("{\"hdid\":\"abc\"}"), first);
    rsaAesEncryptPayload(QStringLiteral("{\"hdid\":\"abc\"}"), second);
    EXPECT_EQ(first.value(QStringLiteral("kv")).toString(), QStringLiteral("20160113"));
    EXPECT_EQ(decrypt(first.value(QStringLiteral("sk")).toString(), first.value(QStringLiteral("en")).toString()),
              QByteArray("{\"hdid\":\"abc\"}"));
    QByteArray firstKey;
    QByteArray secondKey;
    KRsaEncrypt::rsaDecrypt(s_keys.privateKey, first.value(QStringLiteral("sk")).toString(), firstKey);
    KRsaEncrypt::rsaDecrypt(s_keys.privateKey, second.value(QStringLiteral("sk")).toString(), secondKey);
    EXPECT_NE(firstKey, secondKey);
}

TEST_F(EncryptedParamsTest, ThePayloadEndsAtItsFirstNul)
{
    QVariantMap params;
    rsaAesEncryptPayload(QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("def"), params);
    EXPECT_EQ(decrypt(params.value(QStringLiteral("sk")).toString(), params.value(QStringLiteral("en")).toString()),
              QByteArray("abc"));
}

TEST_F(EncryptedParamsTest, TheParameterTextCountsUtf16UnitsAndEncodesItsValues)
{
    const QString payload = QStringLiteral("\u4e2d\u6587\u5b57");
    const QString text = buildEncryptedParamText(payload);
    ASSERT_TRUE(text.startsWith(QStringLiteral("kv=20160113&sk=")));
    const QUrlQuery query(text);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].first, QStringLiteral("kv"));
    EXPECT_EQ(items[1].first, QStringLiteral("sk"));
    EXPECT_EQ(items[2].first, QStringLiteral("len"));
    EXPECT_EQ(items[2].second, QStringLiteral("3")) << qPrintable(text);
    EXPECT_EQ(items[3].first, QStringLiteral("en"));
    // Base64's "+", "/" and "=" are escaped, so nothing in sk or en splits the text.
    EXPECT_FALSE(text.section(QLatin1Char('&'), 1).contains(QLatin1Char('+')));
    EXPECT_EQ(decrypt(items[1].second, items[3].second), payload.toUtf8());
}

TEST_F(EncryptedParamsTest, WithoutAUsableKeyNothingComesOut)
{
    setPublicKey(QStringLiteral("not a key"));
    QVariantMap params{{QStringLiteral("keep"), 1}};
    rsaAesEncryptPayload(QStringLiteral("x"), params);
    EXPECT_EQ(params, (QVariantMap{{QStringLiteral("keep"), 1}}));
    EXPECT_TRUE(buildEncryptedParamText(QStringLiteral("x")).isEmpty());
}

TEST(Radix64Text, TextsComeBackAsTheyWent)
{
    for (const QString &text : {QStringLiteral("designer"), QStringLiteral("a;b;c"), QStringLiteral("\u8bbe\u8ba1"),
                                QStringLiteral("x")}) {
        const QString encoded = encodeRadix64Text(text);
        EXPECT_NE(encoded, text);
        EXPECT_EQ(decodeRadix64Text(encoded), text);
    }
    EXPECT_TRUE(encodeRadix64Text(QString()).isEmpty());
    EXPECT_TRUE(decodeRadix64Text(QString()).isEmpty());
    EXPECT_TRUE(decodeRadix64Text(QStringLiteral("***")).isEmpty());
}

} // namespace
