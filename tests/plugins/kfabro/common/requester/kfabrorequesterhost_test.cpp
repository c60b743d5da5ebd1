/*
 * Sends real requests through KFabroRequesterHost::request to a local TLS server and checks the
 * callbacks, what the server received and which events were posted. The fixture signs an account
 * in and lists the loopback address as a cookie host, so the tests begin from one known state. A
 * request returns before its answer arrives, so the tests run the event loop until a callback or
 * an event shows up, and often a little longer to catch a repeat.
 */
#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include "kfabrorequesterhost.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

class RequesterHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::trustTestAuthority(); // the account's cookies travel over https only
        ASSERT_TRUE(m_server.start());
        // Posted events are read through free functions, not from the fixture; without clearing
        // them, an event left by an earlier test would break the exact count below.
        control::clearPostedEvents();
        control::signIn({QStringLiteral("u1"), QStringLiteral("sid=S1"), QStringLiteral("S1"), QString()});
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("accountCookieHosts"), QStringLiteral("127.0.0.1"));
    }

    // Declared first, so it is built before the application and the server and destroyed after
    // them.
    testsupport::TemporaryRoot m_root;
    KCoreApplication m_app;
    TestHttpServer m_server{TestHttpServer::Tls::Trusted};
};

TEST_F(RequesterHostTest, TheSuccessCallbackRunsOnceWithTheBody)
{
    m_server.setResponse(QStringLiteral("/ok"), HttpResponse::text("body"));
    int successes = 0;
    int errors = 0;
    QByteArray body;
    fabro::KFabroRequesterHost::request(
        m_server.url(QStringLiteral("/ok")),
        {{QStringLiteral("plgName"), QStringLiteral("kfabrocore")}, {QStringLiteral("plgVersion"), QStringLiteral("9")}},
        1,
        [&](const QByteArray &data) {
            ++successes;
            body = data;
        },
        [&](KFabroRequestErrorInfo) { ++errors; }, 5000, 0, false);
    // Still zero right after the call: the answer is delivered from the event loop, never inside
    // request().
    EXPECT_EQ(successes, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return successes > 0; }));
    // Keeps the loop running a little longer, so a second call of either callback would be
    // counted.
    testsupport::processEventsFor(30);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(body, QByteArray("body"));
    // The defaults: the account's cookies (to a service host) and the caller named in the report.
    EXPECT_EQ(m_server.requests().value(0).cookies().value(QStringLiteral("sid")), QStringLiteral("S1"));
    const auto events = control::postedEvents();
    // One request posts one event; its app_id and app_ver come from the plgName and plgVersion
    // options.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].params.value(QStringLiteral("app_id")), QStringLiteral("kfabrocore"));
    EXPECT_EQ(events[0].params.value(QStringLiteral("app_ver")), QStringLiteral("9"));
}

TEST_F(RequesterHostTest, ExtraOptionsReplaceTheBuiltOnes)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(300));
    int errors = 0;
    KFabroRequestErrorInfo error;
    // The option 20 has to win over the argument 5000: the answer is delayed by 300, so only the
    // shorter limit can end this request in an error.
    fabro::KFabroRequesterHost::request(
        m_server.url(QStringLiteral("/slow")),
        {{QStringLiteral("timeout"), 20}, {QStringLiteral("defaultCookie"), false}}, 1, [](const QByteArray &) {},
        [&](KFabroRequestErrorInfo info) {
            ++errors;
            error = info;
        },
        5000, 0, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return errors > 0; }));
    // Runs past the delay of 300, so a second error call caused by the late answer would be
    // counted.
    testsupport::processEventsFor(400);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(error.errorCode, 4);
    EXPECT_FALSE(m_server.requests().value(0).hasHeader("Cookie"));
}

TEST_F(RequesterHostTest, RawBodiesGoAsGiven)
{
    int successes = 0;
    // The "=" and "&" must reach the server unescaped. The error callback is null here, while the
    // success callback is still called.
    fabro::KFabroRequesterHost::request(m_server.url(QStringLiteral("/echo")),
                                        {{QStringLiteral("data"), QStringLiteral("a=1&b")}}, 2,
                                        [&](const QByteArray &) { ++successes; }, nullptr, 5000, 0, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return successes > 0; }));
    EXPECT_EQ(m_server.requests().value(0).body, QByteArray("a=1&b"));
}

TEST_F(RequesterHostTest, EmptyCallbacksAreAllowed)
{
    m_server.setResponse(QStringLiteral("/missing"), HttpResponse::text("", 404));
    fabro::KFabroRequesterHost::request(m_server.url(QStringLiteral("/missing")), {}, 1, nullptr, nullptr, 5000, 0,
                                        false);
    // With both callbacks null, the posted event is the only sign that the request has finished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !control::postedEvents().isEmpty(); }));
    testsupport::processEventsFor(30);
    // A request sent again after the 404 would raise this count above one.
    EXPECT_EQ(m_server.requestCount(), 1);
}

} // namespace
