#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include "kfabrorequester.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

namespace control = khost::control;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

struct Outcome
{
    int successes = 0;
    int errors = 0;
    QByteArray body;
    KFabroRequestErrorInfo error;
};

class RequesterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        control::clearPostedEvents();
        control::signIn({QStringLiteral("u1"), QStringLiteral("sid=S1;token=T1;bad=x=y"), QStringLiteral("S1"),
                         QStringLiteral("nick")});
    }

    KFabroRequester *makeRequester(QVariantMap options, int method = 1, int maxRetry = 0)
    {
        auto *requester = new KFabroRequester(&m_owner, options, QStringLiteral("fabro_font"), QStringLiteral("2.0"),
                                              method, maxRetry);
        QObject::connect(requester, &KFabroRequester::onSuccess, [this](QByteArray body) {
            ++m_outcome.successes;
            m_outcome.body = body;
        });
        QObject::connect(requester, &KFabroRequester::onError, [this](KFabroRequestErrorInfo info) {
            ++m_outcome.errors;
            m_outcome.error = info;
        });
        return requester;
    }

    void run(const QVariantMap &options, int method = 1, int maxRetry = 0)
    {
        KFabroRequester *requester = makeRequester(options, method, maxRetry);
        requester->request();
        EXPECT_EQ(m_outcome.successes + m_outcome.errors, 0); // never inside request()
        ASSERT_TRUE(ended());
    }

    bool ended()
    {
        const bool done = testsupport::waitUntil([this] { return m_outcome.successes + m_outcome.errors > 0; });
        testsupport::processEventsFor(30); // room for a second, wrong signal
        return done;
    }

    QVariantMap options(const QString &pathAndQuery) const
    {
        return {{QStringLiteral("url"), m_server.url(pathAndQuery).toString()}};
    }

    static void setCookieHosts(const QString &hosts)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("accountCookieHosts"), hosts);
    }

    HttpRequest lastRequest() const { return m_server.requests().value(m_server.requestCount() - 1); }

    QList<control::PostedEvent> visits() const
    {
        QList<control::PostedEvent> found;
        for (const auto &event : control::postedEvents()) {
            if (event.name == QLatin1String("fabro_cloud_api_visit"))
                found.append(event);
        }
        return found;
    }

    testsupport::TemporaryRoot m_root;
    KCoreApplication m_app;
    TestHttpServer m_server;
    QObject m_owner;
    Outcome m_outcome;
};

TEST_F(RequesterTest, ASuccessHandsOverTheBodyAndReportsTheRequestId)
{
    m_server.setResponse(QStringLiteral("/api"),
                         HttpResponse::json({{QStringLiteral("zolq-fabro-request-id"), QStringLiteral("req-42")}}));
    run(options(QStringLiteral("/api")));
    EXPECT_EQ(m_outcome.successes, 1);
    EXPECT_EQ(m_outcome.errors, 0);
    EXPECT_EQ(QJsonDocument::fromJson(m_outcome.body).object().value(QStringLiteral("zolq-fabro-request-id")).toString(),
              QStringLiteral("req-42"));
    const auto reports = visits();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].params.value(QStringLiteral("resp_id")), QStringLiteral("req-42"));
    EXPECT_EQ(reports[0].params.value(QStringLiteral("app_id")), QStringLiteral("fabro_font"));
    EXPECT_EQ(reports[0].params.value(QStringLiteral("app_ver")), QStringLiteral("2.0"));
    EXPECT_EQ(reports[0].params.value(QStringLiteral("try_count")), QStringLiteral("1"));
    EXPECT_EQ(reports[0].params.value(QStringLiteral("priv_resp_id")), QStringLiteral("empty"));
    EXPECT_EQ(lastRequest().header("X-Requested-With"), QByteArray("XMLHttpRequest"));
}

TEST_F(RequesterTest, WithoutRetriesAFailureEndsTheCycleAtOnce)
{
    m_server.setResponse(QStringLiteral("/broken"), HttpResponse::text("server says no", 503));
    run(options(QStringLiteral("/broken")), 1, 0);
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(m_outcome.errors, 1);
    EXPECT_EQ(m_outcome.successes, 0);
    EXPECT_EQ(m_outcome.error.errorText, QStringLiteral("net error"));
    EXPECT_EQ(m_outcome.error.errorCode, static_cast<int>(QNetworkReply::ServiceUnavailableError));
    EXPECT_EQ(m_outcome.error.extraCode, 0);
    EXPECT_EQ(m_outcome.error.body, QByteArray("server says no"));
    EXPECT_FALSE(m_outcome.error.errorDetail.isEmpty());
    EXPECT_EQ(m_outcome.error.url, m_server.url(QStringLiteral("/broken")).toString());
}

// A redirect is not followed (the account's cookies would go along) and its
// body is not the answer: the attempt fails with the status.
TEST_F(RequesterTest, ARedirectIsAFailureWithItsStatus)
{
    m_server.setResponse(QStringLiteral("/target"), HttpResponse::text("followed"));
    const QByteArray target = m_server.url(QStringLiteral("/target")).toEncoded();
    for (const int status : {300, 301, 302, 303, 304, 307, 308}) {
        SCOPED_TRACE(status);
        m_server.clearRequests();
        m_outcome = Outcome();
        const QByteArray body = status == 304 ? QByteArray() : QByteArray("see elsewhere");
        m_server.setResponse(QStringLiteral("/moved"),
                             HttpResponse::text(body, status).withHeader("Location", target));
        run(options(QStringLiteral("/moved")));
        EXPECT_EQ(m_outcome.successes, 0);
        ASSERT_EQ(m_outcome.errors, 1);
        EXPECT_EQ(m_outcome.error.errorText, QStringLiteral("net error"));
        EXPECT_EQ(m_outcome.error.errorCode, static_cast<int>(QNetworkReply::UnknownContentError));
        EXPECT_EQ(m_outcome.error.extraCode, status);
        EXPECT_EQ(m_outcome.error.body, body);
        EXPECT_EQ(m_outcome.error.url, m_server.url(QStringLiteral("/moved")).toString());
        EXPECT_EQ(m_server.requestCount(QStringLiteral("/moved")), 1);
        EXPECT_EQ(m_server.requestCount(QStringLiteral("/target")), 0) << "not followed";
    }
}

TEST_F(RequesterTest, RetriesFollowOneAnotherAndEachIsReported)
{
    m_server.setResponses(QStringLiteral("/flaky"), {HttpResponse::text("a", 500), HttpResponse::text("b", 500),
                                                     HttpResponse::text("fine")});
    run(options(QStringLiteral("/flaky")), 1, 2);
    EXPECT_EQ(m_server.requestCount(), 3);
    EXPECT_EQ(m_outcome.successes, 1);
    EXPECT_EQ(m_outcome.body, QByteArray("fine"));
    const auto reports = visits();
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0].params.value(QStringLiteral("try_count")), QStringLiteral("1"));
    EXPECT_EQ(reports[2].params.value(QStringLiteral("try_count")), QStringLiteral("3"));
    EXPECT_EQ(reports[0].params.value(QStringLiteral("api_result")), QStringLiteral("0"));
    EXPECT_EQ(reports[2].params.value(QStringLiteral("api_result")), QStringLiteral("1"));
}

TEST_F(RequesterTest, ARequestThatAlwaysTimesOutMakesMaxRetryPlusOneAttempts)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(1000));
    QVariantMap opts = options(QStringLiteral("/slow"));
    opts.insert(QStringLiteral("timeout"), 30);
    run(opts, 1, 2);
    EXPECT_TRUE(testsupport::waitUntil([this] { return m_server.requestCount() == 3; }));
    EXPECT_EQ(m_outcome.errors, 1);
    EXPECT_EQ(m_outcome.error.errorText, QStringLiteral("time out"));
    EXPECT_EQ(m_outcome.error.errorCode, 4);
    EXPECT_EQ(m_outcome.error.errorDetail, QStringLiteral("time out"));
    EXPECT_TRUE(m_outcome.error.body.isEmpty());
    EXPECT_EQ(visits().size(), 3);
}

TEST_F(RequesterTest, ATimeOutThatIsNoNumberKeepsTheDefault)
{
    m_server.setResponse(QStringLiteral("/slowish"), HttpResponse::text("worth the wait").withDelay(150));
    QVariantMap opts = options(QStringLiteral("/slowish"));
    opts.insert(QStringLiteral("timeout"), QStringLiteral("soon"));
    run(opts);
    EXPECT_EQ(m_outcome.successes, 1);
    EXPECT_EQ(m_outcome.body, QByteArray("worth the wait"));
}

TEST_F(RequesterTest, AccountCookiesGoToTheServiceHostsOverHttpsOnly)
{
    testsupport::trustTestAuthority();
    TestHttpServer secure(TestHttpServer::Tls::Trusted);
    ASSERT_TRUE(secure.start());
    QVariantMap opts{{QStringLiteral("url"), secure.url(QStringLiteral("/echo")).toString()},
                     {QStringLiteral("defaultCookie"), true}};
    run(opts);
    EXPECT_FALSE(secure.requests().value(0).hasHeader("Cookie")); // 127.0.0.1 is no service host yet

    setCookieHosts(QStringLiteral("127.0.0.1"));
    m_outcome = Outcome();
    run(opts);
    const QMap<QString, QString> cookies = secure.requests().value(1).cookies();
    EXPECT_EQ(cookies.value(QStringLiteral("sid")), QStringLiteral("S1"));
    EXPECT_EQ(cookies.value(QStringLiteral("token")), QStringLiteral("T1"));
    EXPECT_FALSE(cookies.contains(QStringLiteral("bad"))); // "bad=x=y" splits into three

    // The same service host over plain http: anyone on the way could read them.
    m_outcome = Outcome();
    QVariantMap plain = options(QStringLiteral("/echo"));
    plain.insert(QStringLiteral("defaultCookie"), true);
    run(plain);
    EXPECT_EQ(m_outcome.successes, 1);
    EXPECT_FALSE(lastRequest().hasHeader("Cookie"));
}

TEST_F(RequesterTest, AnExplicitCookieMapReplacesTheAccountCookies)
{
    setCookieHosts(QStringLiteral("127.0.0.1"));
    QVariantMap opts = options(QStringLiteral("/echo"));
    opts.insert(QStringLiteral("defaultCookie"), true);
    opts.insert(QStringLiteral("cookie"), QVariantMap{{QStringLiteral("own"), QStringLiteral("1")}});
    run(opts);
    EXPECT_EQ(lastRequest().cookies(), (QMap<QString, QString>{{QStringLiteral("own"), QStringLiteral("1")}}));
}

TEST(ReplaceCookie, AnEmptyValueOnlyRemoves)
{
    QList<QNetworkCookie> list{QNetworkCookie("a", "1"), QNetworkCookie("b", "2"), QNetworkCookie("a", "3")};
    KFabroRequester::replaceCookie(QStringLiteral("a"), QString(), list);
    ASSERT_EQ(list.size(), 1);
    KFabroRequester::replaceCookie(QStringLiteral("b"), QStringLiteral("new"), list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].value(), QByteArray("new"));
}

TEST_F(RequesterTest, TheJarsCookieIsTakenOutBeforeTheNextAttempt)
{
    HttpResponse setter = HttpResponse::text("fail", 500);
    setter.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("gone=fromserver; Path=/")));
    m_server.setResponses(QStringLiteral("/cookie"), {setter, HttpResponse::text("ok")});
    QVariantMap opts = options(QStringLiteral("/cookie"));
    opts.insert(QStringLiteral("cookie"), QVariantMap{{QStringLiteral("gone"), QString()}, {QStringLiteral("k"), 1}});
    run(opts, 1, 1);
    ASSERT_EQ(m_server.requestCount(), 2);
    EXPECT_EQ(lastRequest().cookies(), (QMap<QString, QString>{{QStringLiteral("k"), QStringLiteral("1")}}));
}

TEST_F(RequesterTest, HeaderOptionsComeAfterTheFixedOneAndMayReplaceIt)
{
    QVariantMap opts = options(QStringLiteral("/echo"));
    opts.insert(QStringLiteral("header"), QVariantMap{{QStringLiteral("X-Requested-With"), QStringLiteral("page")},
                                                      {QStringLiteral("X-Own"), QStringLiteral("v")}});
    run(opts);
    EXPECT_EQ(lastRequest().header("X-Requested-With"), QByteArray("page"));
    EXPECT_EQ(lastRequest().header("X-Own"), QByteArray("v"));
}

// Header and cookie maps come from pages and service answers: a line break in
// a name or value would add headers of its own, so the request is refused.
TEST_F(RequesterTest, HeadersAndCookiesWithLineBreaksAreRefused)
{
    struct Case
    {
        const char *name;
        const char *key;
        QVariantMap map;
    };
    const Case cases[] = {
        {"header value with CR LF", "header",
         {{QStringLiteral("X-Own"), QStringLiteral("v\r\nX-Injected: 1")}}},
        {"header value with LF", "header", {{QStringLiteral("X-Own"), QStringLiteral("v\nX-Injected: 1")}}},
        {"header name with CR LF", "header", {{QStringLiteral("X-A: 1\r\nX-Injected"), QStringLiteral("v")}}},
        {"cookie value with CR LF", "cookie",
         {{QStringLiteral("c"), QStringLiteral("1\r\nX-Injected: 1")}}},
        {"cookie value with a lone CR", "cookie", {{QStringLiteral("c"), QStringLiteral("1\rX")}}},
        {"header value with NUL", "header", {{QStringLiteral("X-Own"), QString(QStringLiteral("v")) + QChar(u'\0')}}},
    };
    for (const Case &c : cases) {
        m_outcome = Outcome();
        QVariantMap opts = options(QStringLiteral("/echo"));
        opts.insert(QLatin1String(c.key), c.map);
        control::clearPostedEvents();
        run(opts, 1, 2);
        EXPECT_EQ(m_outcome.errors, 1) << c.name;
        EXPECT_EQ(m_outcome.successes, 0) << c.name;
        EXPECT_EQ(m_outcome.error.errorText, QStringLiteral("net error")) << c.name;
        EXPECT_EQ(m_outcome.error.errorCode, static_cast<int>(QNetworkReply::ProtocolInvalidOperationError))
            << c.name;
        EXPECT_TRUE(m_outcome.error.errorDetail.contains(QLatin1String(c.key))) << c.name;
        EXPECT_TRUE(visits().isEmpty()) << c.name; // nothing was sent, nothing visited
    }
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(RequesterTest, OnlyHttpAndHttpsAddressesAreRequested)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("secret.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("local secret");
    }
    const QString urls[] = {QUrl::fromLocalFile(file).toString(), QStringLiteral("qrc:/x.json"),
                            QStringLiteral("data:text/plain,hello"), QStringLiteral("ftp://127.0.0.1/x"),
                            QStringLiteral("no address")};
    for (const QString &url : urls) {
        m_outcome = Outcome();
        run({{QStringLiteral("url"), url}});
        EXPECT_EQ(m_outcome.successes, 0) << url.toStdString();
        EXPECT_EQ(m_outcome.errors, 1) << url.toStdString();
        EXPECT_EQ(m_outcome.error.errorCode, static_cast<int>(QNetworkReply::ProtocolUnknownError))
            << url.toStdString();
        EXPECT_EQ(m_outcome.error.url, url) << url.toStdString();
        EXPECT_TRUE(m_outcome.error.body.isEmpty()) << url.toStdString();
    }
}

TEST_F(RequesterTest, ARefusalOfAnEarlierCycleIsDropped)
{
    QVariantMap opts = options(QStringLiteral("/echo"));
    opts.insert(QStringLiteral("header"), QVariantMap{{QStringLiteral("X"), QStringLiteral("a\nb")}});
    KFabroRequester *requester = makeRequester(opts);
    requester->request();
    requester->request(); // a new cycle before the first refusal was delivered
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_outcome.errors, 1);
}

// Answers in every coding reach onSuccess inflated once, whether the caller
// named its own "Accept-Encoding" or left it to the requester.
TEST_F(RequesterTest, EncodedAnswersArriveInflatedOnce)
{
    const QByteArray body("{\"code\":1}");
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
    const QByteArray callerChoices[] = {QByteArray(), QByteArray("gzip, deflate"), QByteArray("deflate")};
    for (const QByteArray &own : callerChoices) {
        for (const Case &c : cases) {
            const std::string name = std::string(c.name) + ", caller's Accept-Encoding \"" + own.toStdString() + "\"";
            HttpResponse response = HttpResponse::text(body);
            response.encoding = c.encoding;
            response.contentEncoding = c.header;
            m_server.setResponse(QStringLiteral("/coded"), response);
            m_outcome = Outcome();
            QVariantMap opts = options(QStringLiteral("/coded"));
            if (!own.isEmpty())
                opts.insert(QStringLiteral("header"),
                            QVariantMap{{QStringLiteral("Accept-Encoding"), QString::fromLatin1(own)}});
            run(opts);
            EXPECT_EQ(m_outcome.successes, 1) << name;
            EXPECT_EQ(m_outcome.body, body) << name;
            EXPECT_EQ(lastRequest().header("Accept-Encoding"), own.isEmpty() ? QByteArray("gzip, deflate") : own)
                << name;
        }
    }
}

TEST_F(RequesterTest, AnAnswerInflatingBeyondTheBoundEndsWithAnError)
{
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("maxInflatedSize"), 65536);
    }
    HttpResponse response = HttpResponse::text(QByteArray(65537, ' '));
    response.encoding = HttpResponse::Encoding::Gzip;
    response.contentEncoding = "gzip";
    m_server.setResponse(QStringLiteral("/bomb"), response);
    run(options(QStringLiteral("/bomb")));
    EXPECT_EQ(m_outcome.errors, 1);
    EXPECT_EQ(m_outcome.error.errorCode, static_cast<int>(QNetworkReply::UnknownContentError));
    EXPECT_TRUE(m_outcome.error.errorDetail.contains(QStringLiteral("65536")));
    EXPECT_TRUE(m_outcome.error.body.isEmpty());
}

TEST_F(RequesterTest, UrlsAreTakenLenientlyOrAsEncoded)
{
    const QString base = m_server.url(QStringLiteral("/")).toString();
    QVariantMap opts{{QStringLiteral("url"), base + QStringLiteral("a%2Fb/\u00fc?q=x%20y") + QChar(u'\0') + "tail"},
                     {QStringLiteral("bEncode"), false}};
    run(opts);
    EXPECT_EQ(lastRequest().target, QByteArray("/a%2Fb/%C3%BC?q=x%20y"));

    m_outcome = Outcome();
    opts.insert(QStringLiteral("bEncode"), true);
    opts.insert(QStringLiteral("url"), base + QStringLiteral("p q"));
    run(opts);
    EXPECT_EQ(lastRequest().target, QByteArray("/p%20q"));
}

TEST_F(RequesterTest, FormBodiesAreEncodedInKeyOrderAndKeepTheirValues)
{
    EXPECT_EQ(KFabroRequester::encodeFormData({{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), 1}}),
              QByteArray("a=1&b=2"));
    QVariantMap opts = options(QStringLiteral("/echo"));
    opts.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("q"), QStringLiteral("a&b=c+d")},
                                                    {QStringLiteral("name"), QStringLiteral("\u4e2d")}});
    run(opts, 2);
    EXPECT_EQ(lastRequest().method, QByteArray("POST"));
    EXPECT_EQ(lastRequest().formFields().value(QStringLiteral("q")), QStringLiteral("a&b=c+d"));
    EXPECT_EQ(lastRequest().formFields().value(QStringLiteral("name")), QStringLiteral("\u4e2d"));
}

TEST_F(RequesterTest, RawBodiesAndEveryMethodReachTheServer)
{
    struct Case
    {
        int method;
        const char *sent;
    };
    const Case cases[] = {{1, "GET"}, {2, "POST"}, {3, "PUT"}, {4, "DELETE"}};
    for (const Case &c : cases) {
        m_outcome = Outcome();
        QVariantMap opts = options(QStringLiteral("/echo"));
        opts.insert(QStringLiteral("bRawData"), true);
        opts.insert(QStringLiteral("data"), QStringLiteral("{\"raw\":true}"));
        run(opts, c.method);
        EXPECT_EQ(lastRequest().method, QByteArray(c.sent));
        if (c.method == 2 || c.method == 3) {
            EXPECT_EQ(lastRequest().body, QByteArray("{\"raw\":true}"));
        }
    }
}

TEST_F(RequesterTest, UnknownMethodsAndEmptyOptionsSendAndEmitNothing)
{
    makeRequester(options(QStringLiteral("/echo")), 9)->request();
    makeRequester(QVariantMap(), 1)->request();
    testsupport::processEventsFor(100);
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_EQ(m_outcome.successes + m_outcome.errors, 0);
}

TEST_F(RequesterTest, DeletingTheRequesterAbortsItsAttempt)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(300));
    QPointer<KFabroRequester> requester = makeRequester(options(QStringLiteral("/slow")));
    requester->request();
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server.requestCount() == 1; }));
    delete requester;
    testsupport::processEventsFor(400);
    EXPECT_EQ(m_outcome.successes + m_outcome.errors, 0);
}

TEST_F(RequesterTest, AReceiverMayDeleteTheRequesterInItsSlot)
{
    m_server.setResponse(QStringLiteral("/x"), HttpResponse::text("x"));
    QPointer<KFabroRequester> requester = makeRequester(options(QStringLiteral("/x")));
    QObject::connect(requester.data(), &KFabroRequester::onSuccess, [&requester] { delete requester; });
    requester->request();
    ASSERT_TRUE(ended());
    EXPECT_FALSE(requester);
    EXPECT_EQ(m_outcome.successes, 1);
}

} // namespace
