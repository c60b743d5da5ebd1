#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include "kencryptedparams.h"
#include "kfabroclock.h"
#include "kuserprofessionhelper.h"

#include <kaesencrypt.h>
#include <kcoreapplication.h>
#include <kdownloadmgr.h>
#include <khost/control.h>
#include <krsaencrypt.h>
#include <ksettings.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>

namespace control = khost::control;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

const char kPath[] = "/partner.php/api/startup/v2/pro_recommend/profession_v2";
const qint64 kWeek = 604800000;
const qint64 kNow = 1700000000000;

HttpResponse professionAnswer(const QStringList &groups, const QString &tag, const char *result = "ok")
{
    return HttpResponse::json(
        {{QStringLiteral("result"), QLatin1String(result)},
         {QStringLiteral("data"), QJsonObject{{QStringLiteral("group"), QJsonArray::fromStringList(groups)},
                                              {QStringLiteral("tag"), tag}}}});
}

class ProfessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_keys = testsupport::generateRsaKeyPair(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        fabro::detail::setFixedClock(kNow);
        control::setDeviceIds(QStringLiteral("HDID-1"), QStringLiteral("MC-1"), QStringLiteral("12.1.0.1"));
        control::setDomainUrl(QStringLiteral("fabro"), m_server.url(QString()).toString());
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("servicePublicKey"), s_keys.publicKey);
        m_server.setResponse(
            QLatin1String(kPath),
            professionAnswer({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("t")));
    }
    void TearDown() override { fabro::detail::resetClock(); }

    static void store(const QString &key, const QVariant &value)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kuserprofession"));
        settings.setValue(key, value);
    }
    static QVariant stored(const QString &key)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kuserprofession"));
        return settings.value(key);
    }
    // Profession data as saveProfession writes it.
    static void storeProfession(const QString &group, const QString &tag, qint64 timestamp)
    {
        const QString g = encodeRadix64Text(group);
        const QString t = encodeRadix64Text(tag);
        store(QStringLiteral("timestamp"), timestamp);
        store(QStringLiteral("groups"), QStringList{g});
        store(QStringLiteral("tag"), t);
        store(QStringLiteral("md5"), KUserProfessionHelper::checksum(g, t, timestamp));
    }

    bool answered(int requests)
    {
        return testsupport::waitUntil([&] { return m_server.requestCount() >= requests; });
    }
    // Room for an answer to be handled, where nothing observable may change.
    void settle() { testsupport::processEventsFor(100); }

    static testsupport::RsaKeyPair s_keys;
    testsupport::TemporaryRoot m_root;
    KCoreApplication m_app;
    TestHttpServer m_server;
};

testsupport::RsaKeyPair ProfessionTest::s_keys;

TEST_F(ProfessionTest, AFirstCallAsksTheServiceAndAnswersLater)
{
    KUserProfessionHelper helper;
    EXPECT_EQ(helper.profession(), QStringLiteral("_"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !helper.tag().isEmpty(); }));
    EXPECT_EQ(helper.tag(), QStringLiteral("t"));
    EXPECT_EQ(helper.group(), QStringLiteral("a;b"));
    EXPECT_EQ(helper.profession(), QStringLiteral("t_a;b"));
    EXPECT_EQ(m_server.requestCount(), 1); // fresh now

    const HttpRequest request = m_server.requests().value(0);
    const QUrlQuery query = request.query();
    EXPECT_EQ(query.queryItemValue(QStringLiteral("cv")), QStringLiteral("tag_group"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("rmsp")),
              QStringLiteral("pc_common_client_12.1.0.1_MC-1_"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("kv")), QStringLiteral("20160113"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("len")), QStringLiteral("17"));
    QByteArray key;
    QByteArray payload;
    ASSERT_TRUE(KRsaEncrypt::rsaDecrypt(s_keys.privateKey,
                                        query.queryItemValue(QStringLiteral("sk"), QUrl::FullyDecoded), key));
    ASSERT_TRUE(KAesEncrypt::aesDecryptCBCMode(
        key, QByteArray(16, '\0'), query.queryItemValue(QStringLiteral("en"), QUrl::FullyDecoded), payload));
    EXPECT_EQ(payload, QByteArray("{\"hdid\":\"HDID-1\"}"));
}

TEST_F(ProfessionTest, AnAnswerIsStoredEncodedWithItsChecksumAndTime)
{
    KUserProfessionHelper helper;
    helper.profession();
    ASSERT_TRUE(testsupport::waitUntil([] { return stored(QStringLiteral("md5")).isValid(); }));
    const QStringList groups = stored(QStringLiteral("groups")).toStringList();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_NE(groups[0], QStringLiteral("a;b"));
    EXPECT_EQ(decodeRadix64Text(groups[0]), QStringLiteral("a;b"));
    EXPECT_EQ(decodeRadix64Text(stored(QStringLiteral("tag")).toString()), QStringLiteral("t"));
    EXPECT_EQ(stored(QStringLiteral("timestamp")).toLongLong(), kNow);
    EXPECT_EQ(stored(QStringLiteral("md5")).toString(),
              KUserProfessionHelper::checksum(groups[0], stored(QStringLiteral("tag")).toString(), kNow));

    KUserProfessionHelper another; // a new run of the module reads what was stored
    EXPECT_EQ(another.profession(), QStringLiteral("t_a;b"));
    EXPECT_EQ(m_server.requestCount(), 1);
}

TEST_F(ProfessionTest, StoredDataIsFreshForExactlySevenDays)
{
    storeProfession(QStringLiteral("g1;g2"), QStringLiteral("tag"), kNow - kWeek);
    KUserProfessionHelper helper;
    EXPECT_EQ(helper.profession(), QStringLiteral("tag_g1;g2"));
    settle();
    EXPECT_EQ(m_server.requestCount(), 0);

    fabro::detail::setFixedClock(kNow + 1);
    EXPECT_EQ(helper.profession(),
              QStringLiteral("tag_")); // stale: the tag stays, the groups wait for the answer
    ASSERT_TRUE(answered(1));
}

TEST_F(ProfessionTest, DamagedStoredDataCountsAsStale)
{
    struct Case
    {
        const char *name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"checksum", [] { store(QStringLiteral("md5"), QStringLiteral("0123")); }},
        {"tag edited", [] { store(QStringLiteral("tag"), encodeRadix64Text(QStringLiteral("admin"))); }},
        {"two group elements",
         [] {
             store(QStringLiteral("groups"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
         }},
    };
    int requests = 0;
    for (const Case &c : cases) {
        storeProfession(QStringLiteral("g"), QStringLiteral("tag"), kNow);
        c.damage();
        KUserProfessionHelper helper;
        EXPECT_EQ(helper.profession(), QStringLiteral("_")) << c.name;
        ASSERT_TRUE(answered(++requests)) << c.name;
        settle();
    }
}

TEST_F(ProfessionTest, AnAnswerThatIsNotOkIsNotStoredAsFresh)
{
    struct Case
    {
        const char *name;
        HttpResponse response;
    };
    const Case cases[] = {
        {"result error", professionAnswer({QStringLiteral("x")}, QStringLiteral("y"), "error")},
        {"no JSON", HttpResponse::text("maintenance")},
        {"download error", HttpResponse::text("", 500)},
    };
    int requests = 0;
    for (const Case &c : cases) {
        m_server.setResponse(QLatin1String(kPath), c.response);
        KUserProfessionHelper helper;
        helper.profession();
        ASSERT_TRUE(answered(++requests)) << c.name;
        settle();
        EXPECT_FALSE(stored(QStringLiteral("timestamp")).isValid()) << c.name;
        EXPECT_EQ(helper.profession(), QStringLiteral("_")) << c.name;
        ASSERT_TRUE(answered(++requests)) << c.name; // and the next call asks again
        settle();
    }
}

TEST_F(ProfessionTest, WithoutServiceAddressTheRequestFailsAndNothingIsStored)
{
    control::setDomainUrl(QStringLiteral("fabro"), QString());
    KUserProfessionHelper helper;
    EXPECT_EQ(helper.profession(), QStringLiteral("_"));
    settle();
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_FALSE(stored(QStringLiteral("timestamp")).isValid());
}

// ---- Group-match answers ----

class GroupMatchTest : public ProfessionTest
{
protected:
    // A download task whose answer reaches the helper's group-match slots by name.
    void queryGroupMatch(KUserProfessionHelper &helper, const QString &argInclude, const HttpResponse &answer)
    {
        m_server.setResponse(QStringLiteral("/match"), answer);
        KDownloadParams params;
        params.setUrl(m_server.url(QStringLiteral("/match")).toString());
        auto *task = new KDownloadTask;
        task->attach(KDownloadMgr::defaultInstance()->createTask(params));
        task->setProperty("argInclude", argInclude);
        QObject::connect(task, SIGNAL(onSuccess(TASKID, QString)), &helper,
                         SLOT(onQueryGroupMatchSuccess(TASKID, QString)));
        QObject::connect(task, SIGNAL(onError(TASKID, KDownloadErrorInfo)), &helper,
                         SLOT(onQueryGroupMatchError(TASKID, KDownloadErrorInfo)));
        QPointer<KDownloadTask> watch(task);
        task->run();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !watch; })); // the helper deletes the task
    }

    static void storeCache(const QJsonArray &caches)
    {
        const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("caches"), caches}}).toJson();
        store(QStringLiteral("groupMatchQueryCache"), QStringList{QString::fromLatin1(text.toHex())});
    }
};

TEST_F(GroupMatchTest, AnswersAreCachedAndSurviveARestart)
{
    KUserProfessionHelper helper;
    queryGroupMatch(
        helper, QStringLiteral("design"),
        HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")},
                            {QStringLiteral("data"), QJsonArray{QStringLiteral("x"), QStringLiteral("y")}}}));
    queryGroupMatch(helper, QStringLiteral("none"),
                    HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")},
                                        {QStringLiteral("data"), QJsonArray()}}));
    queryGroupMatch(helper, QStringLiteral("failed"), HttpResponse::text("no"));
    const auto cache = helper.groupMatchCache();
    ASSERT_EQ(cache.size(), 3);
    EXPECT_TRUE(cache.value(QStringLiteral("design")).bMatch);
    EXPECT_EQ(cache.value(QStringLiteral("design")).result,
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_FALSE(cache.value(QStringLiteral("none")).bMatch);
    EXPECT_TRUE(cache.value(QStringLiteral("none")).result.isEmpty());
    EXPECT_FALSE(cache.value(QStringLiteral("failed")).bMatch);
    EXPECT_EQ(cache.value(QStringLiteral("design")).tsLast, kNow);

    const QStringList saved = stored(QStringLiteral("groupMatchQueryCache")).toStringList();
    ASSERT_EQ(saved.size(), 1);
    const QJsonArray caches = QJsonDocument::fromJson(QByteArray::fromHex(saved[0].toLatin1()))
                                  .object()
                                  .value(QStringLiteral("caches"))
                                  .toArray();
    ASSERT_EQ(caches.size(), 3);
    EXPECT_EQ(caches[0].toObject().value(QStringLiteral("argInclude")).toString(), QStringLiteral("design"));
    EXPECT_EQ(caches[0].toObject().value(QStringLiteral("result")).toString(), QStringLiteral("x|y"));
    EXPECT_EQ(caches[2].toObject().value(QStringLiteral("result")).toString(), QString());
    EXPECT_EQ(saved[0], saved[0].toLower());

    KUserProfessionHelper restarted;
    EXPECT_EQ(restarted.groupMatchCache().value(QStringLiteral("design")).result,
              cache.value(QStringLiteral("design")).result);
    // An empty result comes back as one empty element.
    EXPECT_EQ(restarted.groupMatchCache().value(QStringLiteral("none")).result, QStringList{QString()});
}

TEST_F(GroupMatchTest, EntriesSevenDaysOldAreDroppedAtLoad)
{
    auto entry = [](const char *arg, qint64 tsLast) {
        return QJsonObject{{QStringLiteral("argInclude"), QLatin1String(arg)},
                           {QStringLiteral("bMatch"), true},
                           {QStringLiteral("tsLast"), tsLast},
                           {QStringLiteral("result"), QStringLiteral("r")}};
    };
    storeCache({entry("exactly a week", kNow - kWeek), entry("a week less one", kNow - kWeek + 1)});
    KUserProfessionHelper helper;
    EXPECT_EQ(helper.groupMatchCache().keys(), QStringList{QStringLiteral("a week less one")});
}

TEST_F(GroupMatchTest, UnreadableCachesLoadNothing)
{
    const QString goodHex = QString::fromLatin1(
        QJsonDocument(QJsonObject{{QStringLiteral("caches"),
                                   QJsonArray{QJsonObject{{QStringLiteral("argInclude"), QStringLiteral("k")},
                                                          {QStringLiteral("tsLast"), kNow}}}}})
            .toJson()
            .toHex());
    const QVariant cases[] = {QStringList{goodHex, goodHex}, QStringList{QStringLiteral("zz") + goodHex},
                              QStringList{QString::fromLatin1(QByteArray("{broken").toHex())}};
    for (const QVariant &value : cases) {
        store(QStringLiteral("groupMatchQueryCache"), value);
        KUserProfessionHelper helper;
        EXPECT_TRUE(helper.groupMatchCache().isEmpty());
    }
    store(QStringLiteral("groupMatchQueryCache"), QStringList{goodHex});
    KUserProfessionHelper helper;
    EXPECT_EQ(helper.groupMatchCache().size(), 1);
}

TEST_F(GroupMatchTest, SlotsIgnoreSendersThatAreNoDownloadTasks)
{
    KUserProfessionHelper helper;
    QMetaObject::invokeMethod(&helper, "onQueryGroupMatchSuccess", Q_ARG(TASKID, 1),
                              Q_ARG(QString, QString()));
    QMetaObject::invokeMethod(&helper, "onQueryInfoSuccess", Q_ARG(TASKID, 1), Q_ARG(QString, QString()));
    EXPECT_TRUE(helper.groupMatchCache().isEmpty());
    EXPECT_FALSE(stored(QStringLiteral("timestamp")).isValid());
}

} // namespace
