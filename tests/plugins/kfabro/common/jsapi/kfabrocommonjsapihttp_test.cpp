// The pages' HTTP methods against loopback servers, plain and TLS.
#include "jsapitestsupport.h"

#include "testcrypto.h"
#include "testhttpserver.h"

#include <kfabrocommonhttpaccess.h>

#include <ksettings.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace control = khost::control;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
using testsupport::waitUntil;

namespace {

// The tests drive the page's script object through the recording transport and read the outcome
// from the pushes to its callback. Both servers echo a request as JSON unless a path was given a
// response of its own, so a test can compare what really arrived. Cookies stay in the page's jar
// and carry over from one request of a test to the next.
class PageHttpTest : public JsApiTest
{
protected:
    void SetUp() override
    {
        JsApiTest::SetUp();
        testsupport::trustTestAuthority();
        ASSERT_TRUE(m_plain.start());
        ASSERT_TRUE(m_tls.start());
        m_plain.setHandler([](const HttpRequest &request) { return HttpResponse::echo(request); });
        m_tls.setHandler([](const HttpRequest &request) { return HttpResponse::echo(request); });
    }

    // Sends the request and waits for the push to `callback`.
    control::RecordingJsTransport::Push request(const QString &method, QVariantMap params,
                                                const QString &callback = QStringLiteral("onHttp"))
    {
        params.insert(QStringLiteral("callback"), callback);
        // Tests send several requests under the same callback name; only a rising count shows that
        // the push of this request has come and is not an earlier one.
        const int before = pushCount(callback);
        m_transport.call(&m_runner, method, params);
        // A time-out is recorded as a failure but does not stop the test, since ASSERT cannot be
        // used in a function that returns a value. The push returned is then the previous one, or
        // a default one if there was none.
        EXPECT_TRUE(waitUntil([&] { return pushCount(callback) > before; }, 15000)) << method.toStdString();
        return lastPush(callback);
    }
    int pushCount(const QString &name) const
    {
        int count = 0;
        for (const auto &push : m_transport.pushes())
            count += push.name == name ? 1 : 0;
        return count;
    }
    control::RecordingJsTransport::Push lastPush(const QString &name) const
    {
        // The loop goes from the oldest push to the newest and lets later matches overwrite
        // earlier ones, so the newest remains.
        control::RecordingJsTransport::Push found{};
        for (const auto &push : m_transport.pushes()) {
            if (push.name == name)
                found = push;
        }
        return found;
    }
    // A missing "result" gives an empty object, so a wrong push makes the comparisons fail and not
    // crash.
    static QJsonObject record(const control::RecordingJsTransport::Push &push)
    {
        return push.object().value(QStringLiteral("result")).toObject();
    }
    // The request as the echoing server saw it: the outcome's "data".
    static QJsonObject seen(const control::RecordingJsTransport::Push &push)
    {
        // Holds only for echoed answers: the echo is a JSON object with fields such as method,
        // headers, cookies and body, which the page's method has already parsed.
        return record(push).value(QStringLiteral("data")).toObject();
    }

    TestHttpServer m_plain;
    TestHttpServer m_tls{TestHttpServer::Tls::Trusted};
};

TEST_F(PageHttpTest, AJsonObjectComesBackAsTheResultRecord)
{
    m_plain.setResponse(QStringLiteral("/obj"), HttpResponse::json({{QStringLiteral("n"), 1},
                                                                    {QStringLiteral("zolq-fabro-request-id"),
                                                                     QStringLiteral("r1")}}));
    const QString url = m_plain.url(QStringLiteral("/obj")).toString();
    const auto push = request(QStringLiteral("httpGet"), {{QStringLiteral("url"), url}});
    EXPECT_FALSE(push.raw);
    const QJsonObject outcome = record(push);
    EXPECT_EQ(push.object().keys(), QStringList{QStringLiteral("result")}) << "no envelope status";
    EXPECT_EQ(outcome.value(QStringLiteral("data")).toObject(),
              (QJsonObject{{QStringLiteral("n"), 1},
                           {QStringLiteral("zolq-fabro-request-id"), QStringLiteral("r1")}}));
    EXPECT_EQ(outcome.value(QStringLiteral("error_code")).toString(), QStringLiteral("success"));
    // The default of -1 keeps a missing field from passing as 0.
    EXPECT_EQ(outcome.value(QStringLiteral("network_error_code")).toInt(-1), 0);
    // The times are sent as text; a missing or unreadable one converts to 0 and fails the first
    // comparison.
    const qint64 start = outcome.value(QStringLiteral("network_start_time")).toString().toLongLong();
    const qint64 end = outcome.value(QStringLiteral("network_end_time")).toString().toLongLong();
    EXPECT_GT(start, 0);
    EXPECT_GE(end, start);
    // The push alone does not show that the access has finished, so the test waits until it has
    // left the running ones before it looks at the events.
    EXPECT_TRUE(waitUntil([&] { return m_api->runningHttpAccesses().isEmpty(); }));
    // The request report went out with the body's request id.
    bool reported = false;
    for (const auto &event : control::postedEvents()) {
        if (event.name == QLatin1String("fabro_cloud_api_visit"))
            reported = true;
    }
    EXPECT_TRUE(reported);
}

TEST_F(PageHttpTest, BodiesThatAreNoUsableJsonAreAnsweredAsText)
{
    // Valid JSON is not enough: an empty array and an empty object count as json_error just as
    // plain words do, and only the array with elements is handed on parsed. With json_error the
    // page still gets the body as text, "{}" as the two characters it is.
    const struct
    {
        const char *name;
        QByteArray body;
        const char *errorCode;
        bool array;
    } cases[] = {
        {"a non-empty array", "[1,2]", "success", true}, {"an empty array", "[]", "json_error", false},
        {"an empty object", "{}", "json_error", false},  {"no JSON", "plain words", "json_error", false},
        {"an empty body", "", "json_error", false},
    };
    for (const auto &entry : cases) {
        m_plain.setResponse(QStringLiteral("/body"), HttpResponse::text(entry.body));
        const auto push = request(QStringLiteral("httpGet"),
                                  {{QStringLiteral("url"), m_plain.url(QStringLiteral("/body")).toString()}});
        const QJsonObject outcome = record(push);
        EXPECT_EQ(outcome.value(QStringLiteral("error_code")).toString(), QLatin1String(entry.errorCode))
            << entry.name;
        if (entry.array)
            EXPECT_EQ(outcome.value(QStringLiteral("data")).toArray(), (QJsonArray{1, 2})) << entry.name;
        else
            EXPECT_EQ(outcome.value(QStringLiteral("data")).toString(), QString::fromUtf8(entry.body))
                << entry.name;
    }
}

TEST_F(PageHttpTest, OtherTypesGetTheBodyItselfOrTheFormattedError)
{
    m_plain.setResponse(QStringLiteral("/raw"), HttpResponse::text("<b>as it came</b>"));
    auto push = request(QStringLiteral("httpGet"),
                        {{QStringLiteral("url"), m_plain.url(QStringLiteral("/raw")).toString()},
                         {QStringLiteral("type"), QStringLiteral("text")}});
    // For the type "text" a good answer is pushed as the body alone, with no record around it.
    EXPECT_TRUE(push.raw);
    EXPECT_EQ(push.text, QStringLiteral("<b>as it came</b>"));

    m_plain.setResponse(QStringLiteral("/gone"), HttpResponse::text("missing", 404));
    push = request(QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), m_plain.url(QStringLiteral("/gone")).toString()},
                    {QStringLiteral("type"), QStringLiteral("text")}});
    // A failure has no bare form, so the page gets a record even for the type "text". Its
    // callstatus is ok although the request failed; the 404 shows in error_code and
    // network_error_code, and the server's error body is kept in data.
    EXPECT_FALSE(push.raw);
    EXPECT_EQ(push.object().value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    const QJsonObject outcome = record(push);
    EXPECT_EQ(outcome.value(QStringLiteral("error_code")).toString(), QStringLiteral("network_error"));
    EXPECT_EQ(outcome.value(QStringLiteral("network_error_code")).toInt(),
              int(QNetworkReply::ContentNotFoundError));
    EXPECT_EQ(outcome.value(QStringLiteral("data")).toString(), QStringLiteral("missing"));
}

TEST_F(PageHttpTest, DeflatedAnswersAreInflatedAndEveryBodyIsBounded)
{
    HttpResponse deflated = HttpResponse::json({{QStringLiteral("packed"), true}});
    deflated.encoding = HttpResponse::Encoding::RawDeflate;
    m_plain.setResponse(QStringLiteral("/deflate"), deflated);
    auto push = request(QStringLiteral("httpGet"),
                        {{QStringLiteral("url"), m_plain.url(QStringLiteral("/deflate")).toString()}});
    EXPECT_EQ(record(push).value(QStringLiteral("data")).toObject(),
              (QJsonObject{{QStringLiteral("packed"), true}}));

    KPluginsSettings settings;
    // The limit of 1000 meets a body of 5000 bytes that is not compressed, which shows that it
    // also holds for answers that need no inflating.
    settings.setValue(QStringLiteral("kfabrocommon/maxInflatedSize"), 1000);
    settings.sync();
    m_plain.setResponse(QStringLiteral("/large"), HttpResponse::text(QByteArray(5000, 'x')));
    push = request(QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), m_plain.url(QStringLiteral("/large")).toString()}});
    // Going over the limit fails the request as a network error, and no shortened body is handed
    // on.
    EXPECT_EQ(record(push).value(QStringLiteral("error_code")).toString(), QStringLiteral("network_error"));
    EXPECT_EQ(record(push).value(QStringLiteral("data")).toString(), QString());
}

TEST_F(PageHttpTest, ATimeOutAnswersOnceAndAMissingOneIsTheAccessDefault)
{
    m_plain.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(1500));
    auto push = request(QStringLiteral("httpGet"),
                        {{QStringLiteral("url"), m_plain.url(QStringLiteral("/slow")).toString()},
                         {QStringLiteral("timeout"), 200}});
    EXPECT_EQ(record(push).value(QStringLiteral("error_code")).toString(), QStringLiteral("timeout"));
    // 4 is the value of QNetworkReply::TimeoutError.
    EXPECT_EQ(record(push).value(QStringLiteral("network_error_code")).toInt(), 4);
    EXPECT_EQ(record(push).value(QStringLiteral("data")).toString(), QString());
    // About 1300 of the server's 1500 ms are left at this point. Waiting 1800 outlasts them, so a
    // second push would have come by the end.
    testsupport::processEventsFor(1800);
    EXPECT_EQ(pushCount(QStringLiteral("onHttp")), 1) << "the late answer is not pushed again";

    // A 0 ms timer would end these before the answer.
    m_plain.setResponse(QStringLiteral("/slow"),
                        HttpResponse::json({{QStringLiteral("ok"), 1}}).withDelay(300));
    // The invalid QVariant means that "timeout" is left out of the parameters, the other one that
    // it is given as 0.
    for (const QVariant &timeout : {QVariant(), QVariant(0)}) {
        QVariantMap params{{QStringLiteral("url"), m_plain.url(QStringLiteral("/slow")).toString()}};
        if (timeout.isValid())
            params.insert(QStringLiteral("timeout"), timeout);
        push = request(QStringLiteral("httpGet"), params);
        EXPECT_EQ(record(push).value(QStringLiteral("error_code")).toString(), QStringLiteral("success"));
    }
}

TEST_F(PageHttpTest, HeadersAndCookiesAsTheServerSeesThem)
{
    const QString url = m_plain.url(QStringLiteral("/echo?q=1")).toString();
    auto push = request(QStringLiteral("httpGet"), {{QStringLiteral("url"), url}});
    QJsonObject headers = seen(push).value(QStringLiteral("headers")).toObject();
    // The page set no header, so this one is the method's own default. The echo lists header names
    // in lower case.
    EXPECT_EQ(headers.value(QStringLiteral("x-requested-with")).toString(), QStringLiteral("XMLHttpRequest"));

    push = request(
        QStringLiteral("httpGet"),
        {{QStringLiteral("url"), url},
         {QStringLiteral("header"), QVariantMap{{QStringLiteral("X-Requested-With"), QStringLiteral("page")},
                                                {QStringLiteral("X-Page"), QStringLiteral("v")}}},
         {QStringLiteral("cookie"), QVariantMap{{QStringLiteral("pc"), QStringLiteral("1")}}}});
    headers = seen(push).value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("x-requested-with")).toString(), QStringLiteral("page"));
    EXPECT_EQ(headers.value(QStringLiteral("x-page")).toString(), QStringLiteral("v"));
    EXPECT_EQ(seen(push).value(QStringLiteral("cookies")).toObject(),
              (QJsonObject{{QStringLiteral("pc"), QStringLiteral("1")}}));

    // The jar keeps the page's cookie; an empty map with "eraseHisCookie" deletes nothing.
    push = request(QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), url}, {QStringLiteral("eraseHisCookie"), true}});
    // This request names no cookie, so pc=1 came out of the jar, and the flag alone left it there.
    EXPECT_EQ(seen(push).value(QStringLiteral("cookies")).toObject(),
              (QJsonObject{{QStringLiteral("pc"), QStringLiteral("1")}}));
    push = request(QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), url},
                    {QStringLiteral("eraseHisCookie"), true},
                    {QStringLiteral("cookie"), QVariantMap{{QStringLiteral("other"), QStringLiteral("2")}}}});
    // With a cookie in the map the flag takes effect: pc is gone and only the new cookie arrives.
    EXPECT_EQ(seen(push).value(QStringLiteral("cookies")).toObject(),
              (QJsonObject{{QStringLiteral("other"), QStringLiteral("2")}}));

    // Post bodies: the form encoding of a map, or the raw text.
    push = request(QStringLiteral("httpPost"),
                   {{QStringLiteral("url"), url},
                    {QStringLiteral("data"), QVariantMap{{QStringLiteral("a"), QStringLiteral("x&y=z")}}}});
    EXPECT_EQ(seen(push).value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    // The value holds & and =, the separators of form encoding. Unescaped it would arrive as two
    // fields, a=x and y=z; a single field shows that it was escaped.
    EXPECT_EQ(seen(push).value(QStringLiteral("form")).toObject(),
              (QJsonObject{{QStringLiteral("a"), QStringLiteral("x&y=z")}}));
    push = request(QStringLiteral("httpPost"), {{QStringLiteral("url"), url},
                                                {QStringLiteral("bRawData"), true},
                                                {QStringLiteral("data"), QStringLiteral("{\"raw\":1}")}});
    // With "bRawData" the text itself is the body, so braces and quotes arrive unchanged and not
    // form encoded.
    EXPECT_EQ(seen(push).value(QStringLiteral("body")).toString(), QStringLiteral("{\"raw\":1}"));
    push = request(QStringLiteral("httpDelete"), {{QStringLiteral("url"), url}});
    EXPECT_EQ(seen(push).value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));

    // "bEncode" false: the text is decoded before it is parsed strictly.
    push = request(QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), m_plain.url(QStringLiteral("/x%41")).toString()},
                    {QStringLiteral("bEncode"), false}});
    EXPECT_EQ(seen(push).value(QStringLiteral("path")).toString(), QStringLiteral("/xA"));
    // The server has counted the earlier requests of this test, so the 0 below needs a fresh
    // start.
    m_plain.clearRequests();
    // A decoded space is no strict address: refused, never sent.
    push = request(QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), m_plain.url(QStringLiteral("/a%20b")).toString()},
                    {QStringLiteral("bEncode"), false}});
    // A refusal still pushes an outcome; without one, request() would run into its limit of 15 s.
    EXPECT_EQ(record(push).value(QStringLiteral("error_code")).toString(), QStringLiteral("network_error"));
    EXPECT_EQ(m_plain.requestCount(), 0);
}

TEST_F(PageHttpTest, TheAccountsCookiesGoOnlyToTheServicesHttpsHosts)
{
    KPluginsSettings settings;
    // Enters the loopback address as a host that gets the account's cookies. It covers both
    // servers, so for the first two requests it is the scheme that decides.
    settings.setValue(QStringLiteral("kfabrocommon/accountCookieHosts"), QStringLiteral("127.0.0.1"));
    settings.sync();
    // The second field is written like a Cookie header; each of its two pairs has to arrive as a
    // cookie of its own.
    control::signIn({QStringLiteral("u1"), QStringLiteral("wps_sid=S1; csrf=C1"), QStringLiteral("S1"),
                     QStringLiteral("n")});

    auto push = request(QStringLiteral("httpGet"),
                        {{QStringLiteral("url"), m_tls.url(QStringLiteral("/echo")).toString()}});
    EXPECT_EQ(seen(push).value(QStringLiteral("cookies")).toObject(),
              (QJsonObject{{QStringLiteral("wps_sid"), QStringLiteral("S1")},
                           {QStringLiteral("csrf"), QStringLiteral("C1")}}));
    push = request(QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), m_plain.url(QStringLiteral("/echo")).toString()}});
    EXPECT_TRUE(seen(push).value(QStringLiteral("cookies")).toObject().isEmpty()) << "never over plain http";

    // Never into the page's jar: gone from the next request once the user signs out.
    control::signOut();
    // The same address as in the first request. Had that one stored the account's cookies in the
    // page's jar, they would be sent again now.
    push = request(QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), m_tls.url(QStringLiteral("/echo")).toString()}});
    EXPECT_TRUE(seen(push).value(QStringLiteral("cookies")).toObject().isEmpty());
}

TEST_F(PageHttpTest, CookiesAServerSetsStayInThatPagesJar)
{
    m_plain.setResponse(QStringLiteral("/set"),
                        HttpResponse::text("{\"set\":1}").withHeader("Set-Cookie", "sess=abc; Path=/"));
    request(QStringLiteral("httpGet"),
            {{QStringLiteral("url"), m_plain.url(QStringLiteral("/set")).toString()}});
    auto push = request(QStringLiteral("httpGet"),
                        {{QStringLiteral("url"), m_plain.url(QStringLiteral("/echo")).toString()}});
    // The cookie was set at /set with Path=/, which makes it valid for /echo too.
    EXPECT_EQ(seen(push).value(QStringLiteral("cookies")).toObject(),
              (QJsonObject{{QStringLiteral("sess"), QStringLiteral("abc")}}));

    // Another page's script object has a jar of its own.
    control::RecordingJsTransport transport;
    // Declared after the transport and before the script object. Destruction runs backwards, so
    // the object goes before the runner and the transport it works with.
    KxWebViewJsApiRunner runner;
    runner.setTransport(&transport);
    KFabroCommonJsApi other(&runner, nullptr);
    runner.setJsObject(&other);
    transport.call(&runner, QStringLiteral("httpGet"),
                   {{QStringLiteral("url"), m_plain.url(QStringLiteral("/echo")).toString()},
                    {QStringLiteral("callback"), QStringLiteral("cb")}});
    // first() needs a list that is not empty, so a missing push has to end the test here.
    ASSERT_TRUE(waitUntil([&] { return !transport.pushes().isEmpty(); }, 15000));
    const QJsonObject otherSeen = transport.pushes()
                                      .first()
                                      .object()
                                      .value(QStringLiteral("result"))
                                      .toObject()
                                      .value(QStringLiteral("data"))
                                      .toObject();
    // Both pages ask the same host, so only a separate jar explains that sess is missing.
    EXPECT_TRUE(otherSeen.value(QStringLiteral("cookies")).toObject().isEmpty());
}

TEST_F(PageHttpTest, RefusedRequestsAreAnsweredAndNeverSent)
{
    const QString good = m_plain.url(QStringLiteral("/echo")).toString();
    // There are two kinds of refusal. An address that is missing or neither http nor https gives
    // ProtocolUnknownError; a header or cookie with a control character gives
    // ProtocolInvalidOperationError. A CR LF inside a value would end the header line and turn the
    // rest into another header. The NUL case passes a length of 3, because the text would
    // otherwise stop at the NUL and become a plain "a".
    const struct
    {
        const char *name;
        QVariantMap params;
        int networkError;
    } cases[] = {
        {"a local file",
         {{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}},
         QNetworkReply::ProtocolUnknownError},
        {"a resource",
         {{QStringLiteral("url"), QStringLiteral("qrc:/pages/x.html")}},
         QNetworkReply::ProtocolUnknownError},
        {"ftp",
         {{QStringLiteral("url"), QStringLiteral("ftp://127.0.0.1/x")}},
         QNetworkReply::ProtocolUnknownError},
        {"data",
         {{QStringLiteral("url"), QStringLiteral("data:text/plain,hi")}},
         QNetworkReply::ProtocolUnknownError},
        {"no address",
         {{QStringLiteral("type"), QStringLiteral("json")}},
         QNetworkReply::ProtocolUnknownError},
        {"a header value with CR LF",
         {{QStringLiteral("url"), good},
          {QStringLiteral("header"),
           QVariantMap{{QStringLiteral("X-A"), QStringLiteral("v\r\nX-Injected: 1")}}}},
         QNetworkReply::ProtocolInvalidOperationError},
        {"a header name with LF",
         {{QStringLiteral("url"), good},
          {QStringLiteral("header"), QVariantMap{{QStringLiteral("X-A\nB"), QStringLiteral("v")}}}},
         QNetworkReply::ProtocolInvalidOperationError},
        {"a cookie with NUL",
         {{QStringLiteral("url"), good},
          {QStringLiteral("cookie"), QVariantMap{{QStringLiteral("c"), QString::fromUtf8("a\0b", 3)}}}},
         QNetworkReply::ProtocolInvalidOperationError},
    };
    for (const auto &entry : cases) {
        m_plain.clearRequests();
        const auto push = request(QStringLiteral("httpGet"), entry.params);
        EXPECT_EQ(record(push).value(QStringLiteral("error_code")).toString(),
                  QStringLiteral("network_error"))
            << entry.name;
        EXPECT_EQ(record(push).value(QStringLiteral("network_error_code")).toInt(), entry.networkError)
            << entry.name;
        EXPECT_EQ(m_plain.requestCount(), 0) << entry.name;
        // No access may stay behind for a request that was not sent, as no network answer would
        // come to end it.
        EXPECT_TRUE(m_api->runningHttpAccesses().isEmpty()) << entry.name;
    }
}

TEST_F(PageHttpTest, WithoutCallbackTheRequestRunsAndNothingIsPushed)
{
    // request() adds a callback to whatever it sends, so the transport is called directly.
    m_transport.call(&m_runner, QStringLiteral("httpGet"),
                     {{QStringLiteral("url"), m_plain.url(QStringLiteral("/echo")).toString()}});
    // Arrival at the server shows that the request ran. The empty push list means something only
    // after the access has ended as well.
    ASSERT_TRUE(waitUntil([&] { return m_plain.requestCount() == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return m_api->runningHttpAccesses().isEmpty(); }, 10000));
    EXPECT_TRUE(m_transport.pushes().isEmpty());
    // No arguments: nothing at all, the reply empty.
    EXPECT_EQ(call(QStringLiteral("httpGet")), QJsonObject());
}

TEST_F(PageHttpTest, APageThatGoesTakesItsRunningRequestsWithIt)
{
    m_plain.setResponse(QStringLiteral("/slow"), HttpResponse::text("{\"late\":1}").withDelay(800));
    m_transport.call(&m_runner, QStringLiteral("httpGet"),
                     {{QStringLiteral("url"), m_plain.url(QStringLiteral("/slow")).toString()},
                      {QStringLiteral("callback"), QStringLiteral("onHttp")},
                      {QStringLiteral("timeout"), 600}});
    // The page has to go while the request is open, so the test waits until the server has it; the
    // answer is held back for 800 ms.
    ASSERT_TRUE(waitUntil([&] { return m_plain.requestCount() == 1; }, 10000));
    const QVector<KFabroCommonHttpAccess *> running = m_api->runningHttpAccesses();
    ASSERT_EQ(running.size(), 1);
    // QPointer turns null when its object is deleted, so both can still be asked after m_api is
    // gone.
    QPointer<KFabroCommonHttpAccess> access(running.first());
    QPointer<QNetworkReply> reply(access->reply());
    // Destroys the script object and, within this call, its access. The fixture's transport stays,
    // so a late push would still be recorded.
    m_api.reset();
    EXPECT_TRUE(access.isNull()) << "an access left behind would run its timer and leak";
    // 1200 ms outlast both the time-out of 600 and the answer at 800, either of which could have
    // caused a push. The reply is checked only after the deferred deletes have run, since unlike
    // the access it need not be gone at once.
    testsupport::processEventsFor(1200);
    testsupport::deliverDeferredDeletes();
    EXPECT_TRUE(reply.isNull());
    EXPECT_TRUE(m_transport.pushes().isEmpty());
}

} // namespace
