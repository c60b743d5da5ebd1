#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include "kencryptedparams.h"
#include "khttpaccessencryptapicontent.h"

#include <kaesencrypt.h>
#include <krsaencrypt.h>
#include <ksettings.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

const QByteArray kZeroIv(16, '\0');

// Plays the service: unwraps the key, decrypts "data", answers {"data": <answer encrypted with that key>}.
struct FakeService
{
    QString privateKey;
    QByteArray answer;
    QMutex mutex;
    QList<QByteArray> keys;
    QList<QByteArray> plainData;

    HttpResponse operator()(const HttpRequest &request)
    {
        const QMap<QString, QString> form = request.formFields();
        QByteArray key;
        QByteArray plain;
        if (!KRsaEncrypt::rsaDecrypt(privateKey, form.value(QStringLiteral("tk")), key) ||
            !KAesEncrypt::aesDecryptCBCMode(key, kZeroIv, form.value(QStringLiteral("data")), plain))
            return HttpResponse::text("cannot decrypt", 400);
        {
            QMutexLocker lock(&mutex);
            keys.append(key);
            plainData.append(plain);
        }
        QString cipher;
        KAesEncrypt::aesEncryptCBCMode(key, kZeroIv, answer, cipher);
        return HttpResponse::json(QJsonObject{{QStringLiteral("data"), cipher}, {QStringLiteral("other"), 1}});
    }
};

class EncryptApiContentTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_keys = testsupport::generateRsaKeyPair(); }

    void SetUp() override
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("servicePublicKey"), s_keys.publicKey);
        ASSERT_TRUE(m_server.start());
        m_service->privateKey = s_keys.privateKey;
        m_service->answer = "{\"result\":\"ok\"}";
        auto service = m_service;
        m_server.setHandler([service](const HttpRequest &request) { return (*service)(request); });
    }

    QByteArray postAndWait(KHttpAccessEncryptApiContent &encryptor, const QByteArray &data)
    {
        QNetworkRequest request(m_server.url(QStringLiteral("/client/user/v1/all_info_v6e")));
        QNetworkReply *reply =
            encryptor.post(&m_network, request, data, QStringLiteral("form"), QStringLiteral("pc_client"));
        EXPECT_NE(reply, nullptr);
        if (!reply)
            return QByteArray();
        EXPECT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }));
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

    static testsupport::RsaKeyPair s_keys;
    testsupport::TemporaryRoot m_root;
    TestHttpServer m_server;
    QNetworkAccessManager m_network;
    std::shared_ptr<FakeService> m_service = std::make_shared<FakeService>();
};

testsupport::RsaKeyPair EncryptApiContentTest::s_keys;

TEST_F(EncryptApiContentTest, TheFormCarriesTheWrappedKeyAndTheAnswerDecryptsWithIt)
{
    KHttpAccessEncryptApiContent encryptor;
    const QByteArray body = postAndWait(encryptor, "rmsp=x&sid=a%26b&user_id=7");
    const QByteArray *answer = encryptor.decryptReply(body);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*answer, QByteArray("{\"result\":\"ok\"}"));

    const HttpRequest request = m_server.requests().value(0);
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QMap<QString, QString> form = request.formFields();
    EXPECT_EQ(form.keys(), (QStringList{QStringLiteral("data"), QStringLiteral("format"), QStringLiteral("kv"),
                                        QStringLiteral("rmsp"), QStringLiteral("sk"), QStringLiteral("tk")}));
    EXPECT_EQ(form.value(QStringLiteral("rmsp")), QStringLiteral("pc_client"));
    EXPECT_EQ(form.value(QStringLiteral("kv")), QStringLiteral("20160113"));
    EXPECT_EQ(form.value(QStringLiteral("format")), QStringLiteral("form"));
    EXPECT_TRUE(form.value(QStringLiteral("sk")).isEmpty());
    EXPECT_TRUE(request.body.contains("&sk=&"));
    // The fields go in their fixed order.
    EXPECT_TRUE(request.body.startsWith("rmsp="));
    EXPECT_LT(request.body.indexOf("&tk="), request.body.indexOf("&kv="));
    EXPECT_LT(request.body.indexOf("&data="), request.body.indexOf("&format="));
    EXPECT_EQ(m_service->plainData.value(0), QByteArray("rmsp=x&sid=a%26b&user_id=7"));
    EXPECT_EQ(m_service->keys.value(0).size(), 32);
}

TEST_F(EncryptApiContentTest, OneObjectKeepsItsKeyForEveryPost)
{
    KHttpAccessEncryptApiContent encryptor;
    postAndWait(encryptor, "first");
    const QByteArray body = postAndWait(encryptor, "second");
    ASSERT_EQ(m_server.requestCount(), 2);
    EXPECT_EQ(m_server.requests()[0].formFields().value(QStringLiteral("tk")),
              m_server.requests()[1].formFields().value(QStringLiteral("tk")));
    EXPECT_EQ(m_service->keys.value(0), m_service->keys.value(1));
    EXPECT_NE(encryptor.decryptReply(body), nullptr);

    KHttpAccessEncryptApiContent other;
    postAndWait(other, "third");
    EXPECT_NE(m_service->keys.value(2), m_service->keys.value(0));
}

TEST_F(EncryptApiContentTest, DataIsEncryptedUpToItsFirstNul)
{
    KHttpAccessEncryptApiContent encryptor;
    postAndWait(encryptor, QByteArray("visible\0hidden", 14));
    EXPECT_EQ(m_service->plainData.value(0), QByteArray("visible"));
}

TEST_F(EncryptApiContentTest, UnusableAnswersGiveNull)
{
    KHttpAccessEncryptApiContent encryptor;
    const QByteArray good = postAndWait(encryptor, "x");
    ASSERT_EQ(m_service->keys.size(), 1);
    const QByteArray ourKey = m_service->keys.value(0);
    // Data of another key: CBC without a MAC cannot tell a wrong key whose last
    // block happens to end in valid padding (1 in 256), so take another key whose
    // text does not decrypt with ours; there is one among the first few.
    QString foreign;
    for (char other = 'a'; other <= 'z'; ++other) {
        QByteArray scratch;
        KAesEncrypt::aesEncryptCBCMode(QByteArray(32, other), kZeroIv, "secret", foreign);
        if (!KAesEncrypt::aesDecryptCBCMode(ourKey, kZeroIv, foreign, scratch))
            break;
    }
    struct Case
    {
        const char *name;
        QByteArray body;
    };
    const Case cases[] = {
        {"no data member", "{\"result\":\"ok\"}"},
        {"data under another key", QJsonDocument(QJsonObject{{QStringLiteral("data"), foreign}}).toJson()},
        {"data not base64", "{\"data\":\"%%%\"}"},
        {"data not text", "{\"data\":{\"a\":1}}"},
        {"an array", "[{\"data\":\"x\"}]"},
        {"no JSON", "<html>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(encryptor.decryptReply(c.body), nullptr) << c.name;
    EXPECT_NE(encryptor.decryptReply(good), nullptr);
}

TEST_F(EncryptApiContentTest, WithoutPublicKeyNothingIsSent)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    settings.remove(QStringLiteral("servicePublicKey"));
    KHttpAccessEncryptApiContent encryptor;
    QNetworkRequest request(m_server.url(QStringLiteral("/x")));
    EXPECT_EQ(encryptor.post(&m_network, request, "x", QStringLiteral("form"), QStringLiteral("r")), nullptr);
    testsupport::processEventsFor(30);
    EXPECT_EQ(m_server.requestCount(), 0);
    // An object that never posted has no key to decrypt with.
    EXPECT_EQ(encryptor.decryptReply("{\"data\":\"AAAA\"}"), nullptr);
}

} // namespace
