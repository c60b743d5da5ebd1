/*
 * Runs the user information service against a loopback https server and checks the callbacks,
 * broadcasts, requests and posted events that follow. SetUp() signs a user in, makes a new service
 * and gives it one URL with a good answer; a test then changes replies, settings or the login
 * before it asks. query() hands back a shared Delivery that the callback fills later, and
 * delivered() waits for that. The encrypted tests build on the same setup, but use another URL and
 * a server handler that decrypts the form and encrypts its answer.
 */
#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include "kfabroclock.h"
#include "kfabroreminddlg.h"
#include "kuserinfohelper.h"

#include <kaesencrypt.h>
#include <kcoreapplication.h>
#include <kdcinfo.h>
#include <khost/control.h>
#include <krsaencrypt.h>
#include <ksettings.h>

#include <QJsonDocument>
#include <QMutex>
#include <QPushButton>
#include <QUrlQuery>

#include <memory>

namespace control = khost::control;
using FabroTr::KUserInfoHelper;
using FabroTr::KUserInfoQueryResult;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

const char kPath[] = "/user/v1/all_info_v6";
const char kSecondPath[] = "/backup/user/v1/all_info_v6";
// The URL alone selects the encrypted query: the rest of the configuration is the same, and
// without a public key the query fails instead of going out in plain form.
const char kEncryptedPath[] = "/client/user/v1/all_info_v6e";

// Both "result" and "data" are needed for state 0; an "ok" without data counts as an error. The
// nickname is a marker that the log check searches for.
HttpResponse goodAnswer(const char *requestId = "rid-1")
{
    return HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")},
                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("nickname"), QStringLiteral("secret-nick")}}},
                               {QStringLiteral("zolq-fabro-request-id"), QLatin1String(requestId)}});
}

// What a callback received.
struct Delivery
{
    // A count and not a flag, so that a second delivery to the same caller shows.
    int calls = 0;
    KUserInfoQueryResult record;
};

class UserInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Over https: the account's session and cookies never travel over plain http.
        testsupport::trustTestAuthority();
        ASSERT_TRUE(m_server.start());
        control::setDeviceIds(QStringLiteral("HDID"), QStringLiteral("MC"), QStringLiteral("12.1.0.1"));
        // The time-out in milliseconds for the attempt at the first URL. Tests that need a quick
        // time-out overwrite it.
        control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("requestAllInfoTimeout0"),
                                        QStringLiteral("3000"));
        // Lets the test server's host receive cookie and session; with an empty list the query
        // goes out without them.
        setSetting("accountCookieHosts", QStringLiteral("127.0.0.1"));
        // Comes before the new service is made: a running service answers a sign-in with a query
        // of its own, which would disturb the request counts.
        signIn();
        // Each test meets the service as a new process does.
        KUserInfoHelper::releaseInstance();
        m_service = KUserInfoHelper::instance();
        ASSERT_NE(m_service, nullptr);
        // Without a configuration the service drops a query and its callback does not run.
        configure({m_server.url(QLatin1String(kPath)).toString()});
        m_server.setResponse(QLatin1String(kPath), goodAnswer());
    }
    // Undoes the fixed clock of the status 429 test, which would otherwise stand still for the
    // tests after it.
    void TearDown() override { fabro::detail::resetClock(); }

    static void setSetting(const char *key, const QVariant &value)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QLatin1String(key), value);
    }

    static void signIn()
    {
        // The session id stands both in the cookie text and as a value of its own: the form's
        // "sid" is checked for S1, the cookie's "tk" for T1.
        control::signIn({QStringLiteral("u1"), QStringLiteral("sid=S1;tk=T1"), QStringLiteral("S1"), QStringLiteral("n")});
    }

    // Replaces the whole configuration. The client name shows up in "rmsp" and as "app_id" in the
    // visit event. One or two URLs are accepted, tried in list order.
    void configure(const QStringList &urls)
    {
        FabroTr::KUserInfoConfig config;
        config.clientName = QStringLiteral("fabroclipboard");
        config.moduleName = QStringLiteral("fabroclipboard");
        config.moduleVersion = QStringLiteral("1.0.0.1");
        config.urls = urls;
        m_service->setConfig(config);
    }

    // Starts a query; the delivery is filled when its callback runs.
    std::shared_ptr<Delivery> query(bool force)
    {
        // The callback shares ownership of the delivery, so one that runs after the test has given
        // up still writes to live memory.
        auto delivery = std::make_shared<Delivery>();
        m_service->getQueryResult(
            [delivery](const KUserInfoQueryResult &record) {
                ++delivery->calls;
                delivery->record = record;
            },
            force);
        EXPECT_EQ(delivery->calls, 0); // never inside the call
        return delivery;
    }

    // The default wait is longer than the 3000 ms request time-out from SetUp(), so a query that
    // times out still delivers within it.
    static bool delivered(const std::shared_ptr<Delivery> &delivery, int timeoutMs = 5000)
    {
        return testsupport::waitUntil([delivery] { return delivery->calls > 0; }, timeoutMs);
    }

    // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
    // missed delivery the test goes on with a default record.
    std::shared_ptr<Delivery> queryAndWait(bool force)
    {
        auto delivery = query(force);
        EXPECT_TRUE(delivered(delivery));
        return delivery;
    }

    // The order of the members counts: the temporary root is built before the application and
    // outlives it, and the listener, declared last, goes first and takes its connections along.
    testsupport::TemporaryRoot m_root;
    KCoreApplication m_app;
    TestHttpServer m_server{TestHttpServer::Tls::Trusted};
    // Not owned by the fixture; releaseInstance() ends it, after which this pointer must not be
    // used.
    KUserInfoHelper *m_service = nullptr;
    // The context of this test's connections to the process-wide service: they
    // end with the test.
    QObject m_listener;
};

TEST_F(UserInfoTest, AGoodAnswerIsDeliveredBroadcastAndReported)
{
    QList<QVariantMap> broadcasts;
    QObject::connect(m_service, &KUserInfoHelper::broadcastUserInfo, &m_listener,
                     [&broadcasts](const QVariantMap &info) { broadcasts.append(info); });
    // Events and messages collect in process-wide lists, so what came before is dropped and the
    // checks below see this query alone.
    control::clearPostedEvents();
    control::clearLoggedMessages();
    auto delivery = queryAndWait(true);
    EXPECT_EQ(delivery->calls, 1);
    EXPECT_EQ(delivery->record.state(), 0);
    EXPECT_EQ(delivery->record.stateName(), QStringLiteral("ok"));
    EXPECT_EQ(delivery->record.requestId(), QStringLiteral("rid-1"));
    // The name misleads on success: the reason is then the request id of the answer.
    EXPECT_EQ(m_service->failReason(), QStringLiteral("rid-1"));
    EXPECT_EQ(delivery->record.config().clientName, QStringLiteral("fabroclipboard"));
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(broadcasts.size(), 1);
    EXPECT_EQ(broadcasts[0].value(QStringLiteral("result")).toString(), QStringLiteral("ok"));

    // value(0) gives an empty request when none arrived, so the checks below fail without reading
    // past the list.
    const HttpRequest request = m_server.requests().value(0);
    EXPECT_EQ(request.method, QByteArray("POST"));
    const QMap<QString, QString> form = request.formFields();
    EXPECT_EQ(form.value(QStringLiteral("rmsp")), QStringLiteral("pc_fabroclipboard_app_12.1.0.1_MC_HDID"));
    EXPECT_EQ(form.value(QStringLiteral("sid")), QStringLiteral("S1"));
    EXPECT_EQ(form.value(QStringLiteral("user_id")), QStringLiteral("u1"));
    EXPECT_TRUE(form.contains(QStringLiteral("pid")));
    // The parsed form no longer tells the order of the fields, so the raw body is checked for
    // "rmsp" coming first.
    EXPECT_TRUE(request.body.startsWith("rmsp="));
    EXPECT_EQ(request.header("X_REQUESTED_WITH"), QByteArray("XMLHttpRequest"));
    EXPECT_EQ(request.cookies().value(QStringLiteral("tk")), QStringLiteral("T1"));

    QList<control::PostedEvent> visits;
    for (const auto &event : control::postedEvents()) {
        if (event.name == QLatin1String("fabro_cloud_api_visit"))
            visits.append(event);
    }
    ASSERT_EQ(visits.size(), 1);
    EXPECT_EQ(visits[0].params.value(QStringLiteral("app_id")), QStringLiteral("fabroclipboard"));
    // Attempts are counted from 1.
    EXPECT_EQ(visits[0].params.value(QStringLiteral("try_count")), QStringLiteral("1"));
    EXPECT_EQ(visits[0].params.value(QStringLiteral("resp_id")), QStringLiteral("rid-1"));
    EXPECT_EQ(visits[0].params.value(QStringLiteral("al_method")), QStringLiteral("post"));

    // The answer carries user information: the log names its length, never its content.
    for (const auto &message : control::loggedMessages()) {
        EXPECT_EQ(message.tag, QStringLiteral("KUserInfoHelper"));
        EXPECT_FALSE(message.text.contains(QLatin1String("secret-nick"))) << qPrintable(message.text);
    }
}

// The reminder dialogs' click reports carry the last query's result as
// "resp_id" while the service exists, and no such field once it is gone.
TEST_F(UserInfoTest, TheRemindersReportTheLastResultWhileTheServiceLives)
{
    queryAndWait(true);
    // Each call clears the events first, so a report found afterwards belongs to the dialog made
    // here.
    const auto clickReport = [] {
        control::clearPostedEvents();
        KFabroRemindDlg dialog(nullptr, QString(), QString(), QString(), QString());
        auto *know = dialog.findChild<QPushButton *>(QStringLiteral("knowButton"));
        if (!know)
            return QHash<QString, QString>();
        // Emitting the signal stands in for a click; the dialog need not be shown.
        emit know->pressed();
        for (const auto &event : control::postedEvents()) {
            if (event.name == QLatin1String("fabro_popup_click"))
                return event.params;
        }
        return QHash<QString, QString>();
    };
    // The fallback "none" tells a missing field from an empty one.
    EXPECT_EQ(clickReport().value(QStringLiteral("resp_id"), QStringLiteral("none")), QStringLiteral("rid-1"));
    KUserInfoHelper::releaseInstance();
    m_service = nullptr;
    const QHash<QString, QString> after = clickReport();
    // Shows that a report was posted at all; without this check the missing "resp_id" would also
    // hold for the empty hash that clickReport() returns when it finds no event.
    EXPECT_EQ(after.value(QStringLiteral("button")), QStringLiteral("know"));
    EXPECT_FALSE(after.contains(QStringLiteral("resp_id")));
}

// The reason is the answer's request id where there is one, even for a failure, else a network
// reason. An answer that has neither gives "", unlike the "empty" that tests below expect when no
// request went out or decryption failed.
TEST_F(UserInfoTest, TheSituationsOfAnAttemptGiveTheirStatesAndReasons)
{
    struct Case
    {
        const char *name;
        HttpResponse response;
        int timeoutMs;
        int state;
        const char *stateName;
        const char *reason;
    };
    // The server closes the connection without answering, which gives a network error that is no
    // time-out.
    HttpResponse dropped;
    dropped.dropConnection = true;
    const Case cases[] = {
        {"good answer", goodAnswer("rid-good"), 3000, 0, "ok", "rid-good"},
        {"no_login answer",
         HttpResponse::json({{QStringLiteral("result"), QStringLiteral("error")},
                             {QStringLiteral("msg"), QStringLiteral("no_login")},
                             {QStringLiteral("zolq-fabro-request-id"), QStringLiteral("rid-nl")}}),
         3000, 2, "nologin", "rid-nl"},
        {"no_hardwar_net answer",
         HttpResponse::json({{QStringLiteral("msg"), QStringLiteral("no_hardwar_net")}}), 3000, 3, "noHardwareNet",
         "network_no_hardware_net"},
        {"network error without answer", dropped, 3000, 1, "error", "network_error"},
        {"time-out", HttpResponse::text("late").withDelay(1000), 50, 1, "error", "network_timeout"},
        {"answer that is no JSON", HttpResponse::text("<html>"), 3000, 1, "error", ""},
        {"ok without data", HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")}}), 3000, 1, "error",
         ""},
    };
    for (const Case &c : cases) {
        // The previous row's time-out must not linger in the cache, or the 50 ms of the time-out
        // row would carry over to the rows after it.
        control::clearFabroAppConfigCache();
        control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("requestAllInfoTimeout0"),
                                        QString::number(c.timeoutMs));
        m_server.setResponse(QLatin1String(kPath), c.response);
        // Forced, because a good or "nologin" record from an earlier row would otherwise answer
        // without a request.
        auto delivery = queryAndWait(true);
        EXPECT_EQ(delivery->record.state(), c.state) << c.name;
        EXPECT_EQ(delivery->record.stateName(), QLatin1String(c.stateName)) << c.name;
        EXPECT_EQ(delivery->record.failReason(), QLatin1String(c.reason)) << c.name;
    }
}

TEST_F(UserInfoTest, ATimeOutRecordsTheTimeOutCode)
{
    control::clearFabroAppConfigCache();
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("requestAllInfoTimeout0"),
                                    QStringLiteral("30"));
    m_server.setResponse(QLatin1String(kPath), HttpResponse::text("late").withDelay(1000));
    auto delivery = queryAndWait(true);
    EXPECT_TRUE(delivery->record.resultMap().value(QStringLiteral("network_timeout")).toBool());
    // 4 is the value of QNetworkReply::TimeoutError, so the record tells a time-out from other
    // network failures by its code too.
    EXPECT_EQ(delivery->record.resultMap().value(QStringLiteral("network_error")).toInt(), 4);
}

// If "fast" were read as 0 or some tiny number, the answer delayed by 150 ms would come too late.
// The test shows that the default is longer than that, not how long it is.
TEST_F(UserInfoTest, ATimeOutSettingThatIsNoNumberKeepsTheDefault)
{
    control::clearFabroAppConfigCache();
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("requestAllInfoTimeout0"),
                                    QStringLiteral("fast"));
    m_server.setResponse(QLatin1String(kPath), goodAnswer().withDelay(150));
    auto delivery = queryAndWait(true);
    EXPECT_EQ(delivery->record.state(), 0);
}

TEST_F(UserInfoTest, NobodySignedInEndsAsNoLoginWithoutRequest)
{
    control::signOut();
    // The listener connects after the sign-out, so the broadcast of the sign-out itself is not in
    // this list.
    QList<QVariantMap> broadcasts;
    QObject::connect(m_service, &KUserInfoHelper::broadcastUserInfo, &m_listener,
                     [&broadcasts](const QVariantMap &info) { broadcasts.append(info); });
    // Forced: the record is reset, so the attempt checks the login three times,
    // 500 ms apart, before it gives up.
    auto delivery = query(true);
    // By 600 ms the checks at 0 and 500 ms have passed, so a delivery now would mean that the
    // third was skipped.
    testsupport::processEventsFor(600); // the last check comes at 1000 ms
    EXPECT_EQ(delivery->calls, 0);
    ASSERT_TRUE(delivered(delivery));
    EXPECT_EQ(delivery->record.state(), 2);
    EXPECT_EQ(delivery->record.stateName(), QStringLiteral("nologin"));
    EXPECT_EQ(delivery->record.failReason(), QStringLiteral("empty"));
    EXPECT_EQ(m_server.requestCount(), 0);
    ASSERT_FALSE(broadcasts.isEmpty());
    EXPECT_TRUE(broadcasts.last().isEmpty());

    // The "nologin" record is usable: the next question is answered from it.
    auto again = queryAndWait(false);
    EXPECT_EQ(again->record.state(), 2);
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(UserInfoTest, ASignInDuringTheRechecksLetsTheAttemptProceed)
{
    control::signOut();
    auto delivery = query(true);
    testsupport::processEventsFor(200); // between the first and the second check
    EXPECT_EQ(delivery->calls, 0);
    signIn();
    // The next check, at 500 ms, finds the user and sends the request.
    ASSERT_TRUE(delivered(delivery));
    EXPECT_EQ(delivery->record.state(), 0);
    // Leaves time for a second request to arrive before the count is checked.
    testsupport::processEventsFor(100);
    // The sign-in's own refresh joined the running query and was answered from its record.
    EXPECT_EQ(m_server.requestCount(), 1);
}

TEST_F(UserInfoTest, SigningOutBroadcastsAnEmptyMapAndTheNextQueryIsAnsweredAsNoLogin)
{
    queryAndWait(true);
    QList<QVariantMap> broadcasts;
    QObject::connect(m_service, &KUserInfoHelper::broadcastUserInfo, &m_listener,
                     [&broadcasts](const QVariantMap &info) { broadcasts.append(info); });
    control::signOut();
    // Checked without running the event loop, so the broadcast has to go out during the sign-out
    // itself.
    ASSERT_EQ(broadcasts.size(), 1);
    EXPECT_TRUE(broadcasts[0].isEmpty());
    // Taken after the sign-out, so the comparison below covers the unforced query alone.
    const int requests = m_server.requestCount();
    auto delivery = queryAndWait(false);
    EXPECT_EQ(delivery->record.state(), 2);
    EXPECT_EQ(m_server.requestCount(), requests);
}

TEST_F(UserInfoTest, SigningInQueriesAgainOnItsOwn)
{
    control::signOut();
    // Answered from the "nologin" record without a request, so the one request counted below comes
    // from the sign-in.
    auto cached = queryAndWait(false);
    ASSERT_EQ(cached->record.state(), 2);
    QList<QVariantMap> broadcasts;
    QObject::connect(m_service, &KUserInfoHelper::broadcastUserInfo, &m_listener,
                     [&broadcasts](const QVariantMap &info) { broadcasts.append(info); });
    signIn();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !broadcasts.isEmpty(); }));
    EXPECT_EQ(broadcasts.last().value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(m_service->queryResult().state(), 0);
}

// The unforced query leaves the request count at 1. query() also checks that a cached answer
// arrives after the call has returned and not within it.
TEST_F(UserInfoTest, AUsableCacheAnswersLaterWithoutRequest)
{
    queryAndWait(true);
    ASSERT_EQ(m_server.requestCount(), 1);
    auto delivery = queryAndWait(false);
    EXPECT_EQ(delivery->record.state(), 0);
    EXPECT_EQ(m_server.requestCount(), 1);
}

TEST_F(UserInfoTest, CallersDuringAQueryJoinIt)
{
    // The delay keeps the first query running while the second caller arrives.
    m_server.setResponse(QLatin1String(kPath), goodAnswer().withDelay(200));
    QStringList order;
    auto first = query(true);
    auto second = query(false);
    QObject::connect(m_service, &KUserInfoHelper::broadcastUserInfo, &m_listener,
                     [&order] { order << QStringLiteral("broadcast"); });
    // Waiting for the second caller is enough: both are answered from one record, which the equal
    // request ids confirm.
    ASSERT_TRUE(delivered(second));
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(second->record.requestId(), first->record.requestId());

    // A forced caller that joins queries again once the running query has ended.
    auto third = query(true);
    auto fourth = query(true);
    ASSERT_TRUE(delivered(fourth));
    EXPECT_EQ(third->calls, 1);
    // One request for the first pair and two for the second: the third caller's query and the
    // repeat for the fourth. The third caller still gets a single call.
    EXPECT_EQ(m_server.requestCount(), 3);
}

// The first URL has 40 ms and answers after 1000, so it fails. The second answers after 150 ms,
// which would fail as well if the 40 ms applied to it.
TEST_F(UserInfoTest, AFailedFirstUrlLeadsToTheSecondWithItsOwnTimeOut)
{
    control::clearFabroAppConfigCache();
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("requestAllInfoTimeout0"),
                                    QStringLiteral("40"));
    m_server.setResponse(QLatin1String(kPath), goodAnswer().withDelay(1000));
    m_server.setResponse(QLatin1String(kSecondPath), goodAnswer("rid-second").withDelay(150));
    configure({m_server.url(QLatin1String(kPath)).toString(), m_server.url(QLatin1String(kSecondPath)).toString()});
    control::clearPostedEvents();
    auto delivery = queryAndWait(true);
    EXPECT_EQ(delivery->record.state(), 0);
    EXPECT_EQ(delivery->record.requestId(), QStringLiteral("rid-second"));
    EXPECT_EQ(m_server.requestCount(QLatin1String(kSecondPath)), 1);
    QStringList tries;
    for (const auto &event : control::postedEvents()) {
        if (event.name == QLatin1String("fabro_cloud_api_visit"))
            tries << event.params.value(QStringLiteral("try_count"));
    }
    // The failed attempt posts its visit event too, so one query leaves two events.
    EXPECT_EQ(tries, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

// A status 500 is not tried again at the same URL.
TEST_F(UserInfoTest, WithOneUrlAFailedAttemptEndsTheQuery)
{
    m_server.setResponse(QLatin1String(kPath), HttpResponse::text("bad", 500));
    auto delivery = queryAndWait(true);
    EXPECT_EQ(delivery->record.state(), 1);
    EXPECT_EQ(m_server.requestCount(), 1);
}

// The list is refused as a whole: the first two URLs are not tried either, and the caller still
// gets its callback.
TEST_F(UserInfoTest, MoreThanTwoUrlsAreRefused)
{
    const QString url = m_server.url(QLatin1String(kPath)).toString();
    configure({url, url, url});
    auto delivery = queryAndWait(true);
    EXPECT_EQ(delivery->record.state(), 1);
    EXPECT_EQ(delivery->record.failReason(), QStringLiteral("empty"));
    EXPECT_EQ(m_server.requestCount(), 0);
}

// The clock is fixed before the first request, since the hold is measured from the time the 429
// came in. At 29999 ms the query is held, at exactly 30000 ms it goes out again.
TEST_F(UserInfoTest, Status429HoldsRequestsBackForThirtySeconds)
{
    fabro::detail::setFixedClock(1700000000000);
    m_server.setResponse(QLatin1String(kPath), HttpResponse::text("slow down", 429));
    auto first = queryAndWait(true);
    EXPECT_EQ(first->record.state(), 1);
    ASSERT_EQ(m_server.requestCount(), 1);

    fabro::detail::setFixedClock(1700000000000 + 29999);
    // The server would now answer well, so state 1 can come only from the hold. A held query still
    // delivers, with the reason "empty".
    m_server.setResponse(QLatin1String(kPath), goodAnswer());
    auto held = queryAndWait(true);
    EXPECT_EQ(held->record.state(), 1);
    EXPECT_EQ(held->record.failReason(), QStringLiteral("empty"));
    EXPECT_EQ(m_server.requestCount(), 1);

    fabro::detail::setFixedClock(1700000000000 + 30000);
    auto after = queryAndWait(true);
    EXPECT_EQ(after->record.state(), 0);
    EXPECT_EQ(m_server.requestCount(), 2);
}

// The user id is no credential here: it goes out even when cookie and session are held back.
TEST_F(UserInfoTest, CredentialsGoOnlyToTheServiceHosts)
{
    setSetting("accountCookieHosts", QString());
    queryAndWait(true);
    const HttpRequest request = m_server.requests().value(0);
    EXPECT_FALSE(request.hasHeader("Cookie"));
    EXPECT_TRUE(request.formFields().value(QStringLiteral("sid")).isEmpty());
    EXPECT_EQ(request.formFields().value(QStringLiteral("user_id")), QStringLiteral("u1"));
}

TEST_F(UserInfoTest, PlainHttpCarriesNeitherSessionNorCookiesEvenToAServiceHost)
{
    // Built without the TLS argument, so it speaks plain http.
    TestHttpServer plain;
    ASSERT_TRUE(plain.start());
    plain.setResponse(QLatin1String(kPath), goodAnswer());
    configure({plain.url(QLatin1String(kPath)).toString()});
    auto delivery = queryAndWait(true);
    // Holding the credentials back does not fail the query; it is sent and answered as usual.
    EXPECT_EQ(delivery->record.state(), 0);
    const HttpRequest request = plain.requests().value(0);
    EXPECT_FALSE(request.hasHeader("Cookie"));
    EXPECT_TRUE(request.formFields().value(QStringLiteral("sid")).isEmpty());
    EXPECT_EQ(request.formFields().value(QStringLiteral("user_id")), QStringLiteral("u1"));
}

// Whatever the coding, the answer is inflated once and read.
TEST_F(UserInfoTest, EncodedAnswersAreReadOnce)
{
    // "deflate" stands for two codings, with and without the zlib wrapper, so the header does not
    // settle which one it is and the data itself has to.
    struct Case
    {
        const char *name;
        HttpResponse::Encoding encoding;
        QByteArray header;
    };
    const Case cases[] = {
        {"zlib wrapped", HttpResponse::Encoding::Zlib, "deflate"},
        {"raw deflate", HttpResponse::Encoding::RawDeflate, "deflate"},
        {"gzip", HttpResponse::Encoding::Gzip, "gzip"},
        {"identity", HttpResponse::Encoding::Identity, ""},
    };
    for (const Case &c : cases) {
        HttpResponse answer = goodAnswer("rid-enc");
        answer.encoding = c.encoding;
        answer.contentEncoding = c.header;
        m_server.setResponse(QLatin1String(kPath), answer);
        // Makes value(0) below the request of this row.
        m_server.clearRequests();
        auto delivery = queryAndWait(true);
        EXPECT_EQ(delivery->record.state(), 0) << c.name;
        EXPECT_EQ(delivery->record.requestId(), QStringLiteral("rid-enc")) << c.name;
        // A request that sets this header itself turns off Qt's own decompression, so inflating
        // the answer is then the service's task.
        EXPECT_EQ(m_server.requests().value(0).header("Accept-Encoding"), QByteArray("gzip, deflate")) << c.name;
    }
}

TEST_F(UserInfoTest, AfterTheQuitTheServiceIsGoneAndARunningQueryStillEnds)
{
    control::clearFabroAppConfigCache();
    // The answer takes 2000 ms, so the time-out at 100 ms is what ends the running query.
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("requestAllInfoTimeout0"),
                                    QStringLiteral("100"));
    m_server.setResponse(QLatin1String(kPath), goodAnswer().withDelay(2000));
    auto delivery = query(true);
    // The quit has to come while the request is under way, not before it was sent.
    ASSERT_TRUE(testsupport::waitUntil([this] { return m_server.requestCount() == 1; }));
    // The slot is called by name, and the direct connection finishes it before the next line runs.
    QMetaObject::invokeMethod(m_service, "onTerm", Qt::DirectConnection);
    EXPECT_EQ(KUserInfoHelper::instance(), nullptr);
    ASSERT_TRUE(delivered(delivery));
    EXPECT_EQ(delivery->record.state(), 1);
    EXPECT_EQ(delivery->record.failReason(), QStringLiteral("network_timeout"));
    // The object still answers through the old pointer although instance() gives null, but it
    // sends no further request.
    auto later = queryAndWait(true);
    EXPECT_EQ(m_server.requestCount(), 1);
    KUserInfoHelper::configureClient(QString(), QString()); // does nothing now
}

TEST_F(UserInfoTest, AnUnconfiguredServiceDropsTheCall)
{
    m_service->setConfig(FabroTr::KUserInfoConfig());
    // query() and not queryAndWait(), as the callback is expected not to come.
    auto delivery = query(true);
    testsupport::processEventsFor(100);
    EXPECT_EQ(delivery->calls, 0);
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_TRUE(KUserInfoHelper::usesOwnQuery());
}

// ---- The encrypted query ----

class EncryptedUserInfoTest : public UserInfoTest
{
protected:
    // One key pair serves the whole suite, as generating RSA keys is slow.
    static void SetUpTestSuite() { s_keys = testsupport::generateRsaKeyPair(); }

    void SetUp() override
    {
        // The base sets up server, login and service first; the lines below then replace its URL
        // and add the key.
        UserInfoTest::SetUp();
        setSetting("servicePublicKey", s_keys.publicKey);
        configure({m_server.url(QLatin1String(kEncryptedPath)).toString()});
        // The handler takes copies of the shared pointer and the key and not the fixture, so it
        // does not depend on the fixture's lifetime.
        auto seen = m_seenForm;
        const QString privateKey = s_keys.privateKey;
        m_server.setHandler([seen, privateKey](const HttpRequest &request) {
            const QMap<QString, QString> form = request.formFields();
            QByteArray key;
            QByteArray plain;
            // "tk" holds the AES key, encrypted with the public RSA key, and "data" the real form,
            // encrypted with that AES key.
            KRsaEncrypt::rsaDecrypt(privateKey, form.value(QStringLiteral("tk")), key);
            KAesEncrypt::aesDecryptCBCMode(key, QByteArray(16, '\0'), form.value(QStringLiteral("data")), plain);
            {
                // The lock guards the text between this handler and the test that reads it.
                QMutexLocker lock(&seen->mutex);
                seen->plain = plain;
            }
            const QByteArray answer = request.header("X-Answer").isEmpty() ? goodAnswer("rid-enc").body : QByteArray();
            QString cipher;
            // The answer is encrypted with the key the client sent, so the client can read it
            // without a second key exchange.
            KAesEncrypt::aesEncryptCBCMode(key, QByteArray(16, '\0'), answer, cipher);
            return HttpResponse::json({{QStringLiteral("data"), seen->garble ? QStringLiteral("garbled") : cipher}});
        });
    }

    // What the handler decrypted, and a switch for spoiling its answer. A test sets the switch
    // before it starts the query.
    struct Seen
    {
        QMutex mutex;
        QByteArray plain;
        bool garble = false;
    };

    // Static because each test gets a fixture object of its own, while the keys have to last for
    // the suite.
    static testsupport::RsaKeyPair s_keys;
    std::shared_ptr<Seen> m_seenForm = std::make_shared<Seen>();
};

testsupport::RsaKeyPair EncryptedUserInfoTest::s_keys;

TEST_F(EncryptedUserInfoTest, TheQueryTravelsEncryptedAndWithoutCookie)
{
    auto delivery = queryAndWait(true);
    EXPECT_EQ(delivery->record.state(), 0);
    EXPECT_EQ(delivery->record.requestId(), QStringLiteral("rid-enc"));
    const HttpRequest request = m_server.requests().value(0);
    // The host is on the cookie list, so it is the encrypted query itself that leaves the cookie
    // out.
    EXPECT_FALSE(request.hasHeader("Cookie"));
    EXPECT_FALSE(request.hasHeader("X_REQUESTED_WITH"));
    EXPECT_EQ(request.formFields().value(QStringLiteral("format")), QStringLiteral("form"));
    // "format" and "rmsp" stay readable in the outer form; session and user id are looked for in
    // the decrypted part.
    EXPECT_EQ(request.formFields().value(QStringLiteral("rmsp")), QStringLiteral("pc_fabroclipboard_app_12.1.0.1_MC_HDID"));
    QMutexLocker lock(&m_seenForm->mutex);
    // The decrypted text is itself a form of the kind "name=value&name=value".
    const QUrlQuery inner(QString::fromUtf8(m_seenForm->plain));
    EXPECT_EQ(inner.queryItemValue(QStringLiteral("sid")), QStringLiteral("S1"));
    EXPECT_EQ(inner.queryItemValue(QStringLiteral("user_id")), QStringLiteral("u1"));
}

// The request succeeds and its JSON can be read, but "data" is no valid cipher text. The record
// then carries "decrypt_error" and the state of a failed attempt.
TEST_F(EncryptedUserInfoTest, AnAnswerThatDoesNotDecryptIsAnErrorWithoutReason)
{
    m_seenForm->garble = true;
    auto delivery = queryAndWait(true);
    EXPECT_EQ(delivery->record.state(), 1);
    EXPECT_TRUE(delivery->record.resultMap().value(QStringLiteral("decrypt_error")).toBool());
    EXPECT_EQ(delivery->record.failReason(), QStringLiteral("empty"));
}

// The access ends by its timer; with no answer to decrypt the record keeps no
// network keys, so the reason is "empty", as for any failed decryption.
TEST_F(EncryptedUserInfoTest, WithoutPublicKeyNothingIsSentAndTheAttemptFails)
{
    setSetting("servicePublicKey", QString());
    control::clearFabroAppConfigCache();
    // The attempt lasts until its timer fires, so a short time-out keeps the test quick.
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("requestAllInfoTimeout0"),
                                    QStringLiteral("30"));
    auto delivery = queryAndWait(true);
    EXPECT_EQ(delivery->record.state(), 1);
    EXPECT_EQ(delivery->record.failReason(), QStringLiteral("empty"));
    EXPECT_EQ(m_server.requestCount(), 0);
}

} // namespace
