/*
 * Drives a script bridge from the page's side, with a transport that records what goes back. A
 * call names a method by a dotted path; the runner queues it, finds the handler and slot from the
 * event loop, and sends the slot's reply under the id of the call. PageApi is the root of the
 * handler tree and SubHandler objects hang below it under registered names. Tests therefore make a
 * call, wait for its id to be answered, and then look at the reply or at what the handlers noted.
 * Pushes to the page belong to no call and are recorded apart from replies.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <khost/recordingjstransport.h>
#include <kxcommonjsapi.h>
#include <kxwebviewjsapirunner.h>
#include <kxwebviewjscontext.h>

#include <QJsonArray>
#include <QPointer>

using khost::control::RecordingJsTransport;

namespace {

// A handler below the root that sends its arguments back. It also keeps them in lastArgs, so a
// test can tell which of two instances a path led to.
class SubHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    using KxWebViewJSApiHandler::KxWebViewJSApiHandler;
    QVariantMap lastArgs;

public slots:
    void echo(KxWebViewJSContext &context)
    {
        lastArgs = parseContextArgs(context, true);
        context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
        context.reply().insert(QStringLiteral("args"), QJsonObject::fromVariantMap(lastArgs));
    }
};

class PageApi : public vmolite::KxCommonJsApi
{
    Q_OBJECT
public:
    using vmolite::KxCommonJsApi::KxCommonJsApi;
    QStringList calls;
    // A copy of the context of a call to later(), kept so that the call can be answered after the
    // slot has returned.
    KxWebViewJSContext stored;
    QPointer<SubHandler> sub;
    QPointer<SubHandler> nested;

    // Builds two levels. The first registered name itself holds a dot, so "common.sub.inner.echo"
    // resolves as "common.sub" on this object, then "inner" on the first handler, then its slot
    // echo.
    void initHandlers() override
    {
        sub = new SubHandler(this, this);
        setHandler(QStringLiteral("common.sub"), sub);
        nested = new SubHandler(sub, this);
        sub->setHandler(QStringLiteral("inner"), nested);
    }

public slots:
    void answer(KxWebViewJSContext &context)
    {
        calls << QStringLiteral("answer");
        setResult(context, QVariantMap{{QStringLiteral("n"), parseContextArgs(context).value(QStringLiteral("n"))}});
    }
    void later(KxWebViewJSContext &context)
    {
        calls << QStringLiteral("later");
        // Without this the bridge would answer as soon as the slot returns, as it does for
        // silent(), and the later answer would be a second reply to the same call.
        context.setDefaultPublishResult(false);
        stored = context;
    }
    void silent(KxWebViewJSContext &) { calls << QStringLiteral("silent"); }
    // Destroys the object while its own slot is running, so nothing may touch it after the slot
    // returns.
    void selfDestruct(KxWebViewJSContext &) { delete this; }

signals:
    // Takes the same parameter as the callable slots, so a refusal can only come from its being a
    // signal and not from its signature.
    void notAMethod(KxWebViewJSContext &context);
};

// Connects transport, runner and script object. m_api is a QPointer because a slot may delete the
// object during a test; it is then null and the delete in TearDown does nothing.
class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_runner.setTransport(&m_transport);
        m_api = new PageApi(nullptr);
        m_runner.setJsObject(m_api);
    }
    void TearDown() override { delete m_api; }

    // Sends a call as the page would and returns its id, which is the key to its reply in the
    // transport.
    QString call(const QString &method, const QVariantMap &params = QVariantMap(), const QString &callback = {})
    {
        return m_transport.call(&m_runner, method, params, callback);
    }
    // Runs the event loop until the call has a reply, and answers false if none comes in time.
    // Queued calls need this loop to run at all.
    bool replied(const QString &id) { return testsupport::waitUntil([&] { return m_transport.replyCount(id) > 0; }); }

    RecordingJsTransport m_transport;
    KxWebViewJsApiRunner m_runner;
    QPointer<PageApi> m_api;
};

TEST_F(BridgeTest, ACallReachesItsSlotLaterAndItsReplyGoesBack)
{
    const QString id = call(QStringLiteral("answer"), {{QStringLiteral("n"), 5}});
    EXPECT_TRUE(m_api->calls.isEmpty()); // never inside the page's call
    ASSERT_TRUE(replied(id));
    const QJsonObject reply = m_transport.replyTo(id).object();
    EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("n")).toInt(), 5);
}

TEST_F(BridgeTest, CallsArriveInOrder)
{
    const QString first = call(QStringLiteral("silent"));
    call(QStringLiteral("answer"));
    const QString last = call(QStringLiteral("silent"));
    // Calls run in the order they were made, so once the last has its reply the first two are done
    // as well.
    ASSERT_TRUE(replied(last));
    EXPECT_EQ(m_api->calls, (QStringList{QStringLiteral("silent"), QStringLiteral("answer"), QStringLiteral("silent")}));
    // A method that writes nothing still answers, with an empty reply.
    EXPECT_TRUE(m_transport.replyTo(first).object().isEmpty());
}

TEST_F(BridgeTest, RegisteredNamesLeadToSubHandlersDownTheTree)
{
    const QString id = call(QStringLiteral("common.sub.echo"), {{QStringLiteral("a"), QStringLiteral("b")}});
    const QString inner = call(QStringLiteral("common.sub.inner.echo"), {{QStringLiteral("x"), 1}});
    ASSERT_TRUE(replied(inner));
    EXPECT_EQ(m_api->sub->lastArgs.value(QStringLiteral("a")).toString(), QStringLiteral("b"));
    EXPECT_EQ(m_api->nested->lastArgs.value(QStringLiteral("x")).toInt(), 1);
    EXPECT_EQ(m_transport.replyTo(id).object().value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(m_api->isHandlersValid());
}

TEST_F(BridgeTest, OnlySlotsTakingTheContextAreCallable)
{
    // The cases fail for different reasons: a signal, a slot without the context parameter, an
    // unknown name, a slot that the root has but the sub-handler lacks, and an unregistered path.
    // Each gets an error reply that names the method, so the page is not left waiting.
    for (const char *method : {"notAMethod", "deleteLater", "nothing", "common.sub.answer", "common.missing.echo"}) {
        const QString id = call(QLatin1String(method));
        ASSERT_TRUE(replied(id)) << method;
        const QJsonObject reply = m_transport.replyTo(id).object();
        EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("error")) << method;
        EXPECT_TRUE(reply.value(QStringLiteral("errormsg")).toString().contains(QLatin1String(method))) << method;
    }
    // The object is still there, so the page's deleteLater was turned away and not run.
    EXPECT_TRUE(m_api);
}

TEST_F(BridgeTest, AMethodCanAnswerLaterFromACopyOrAStoredText)
{
    const QString id = call(QStringLiteral("later"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_api->calls.isEmpty(); }));
    // The slot has run by now. These 20 ms give an unwanted automatic reply time to show up before
    // the count of 0 is checked.
    testsupport::processEventsFor(20);
    EXPECT_EQ(m_transport.replyCount(id), 0);

    KxWebViewJSContext rebuilt;
    ASSERT_TRUE(rebuilt.parse(m_api->stored.toText()));
    // A failed parse must leave the context as it was: the reply published below still reaches the
    // id taken from the stored text.
    EXPECT_FALSE(rebuilt.parse(QStringLiteral("{}")));
    rebuilt.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    m_api->publishResult(rebuilt);
    // No waiting here: publishResult hands the reply to the transport before it returns.
    ASSERT_EQ(m_transport.replyCount(id), 1);
    EXPECT_EQ(m_transport.replyTo(id).object().value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
}

TEST_F(BridgeTest, PushesCarryJsonOrRawText)
{
    m_api->callbackToJS(QStringLiteral("onEvent"), m_api->formatResult(QVariantMap{{QStringLiteral("k"), 1}}), true);
    m_api->callbackToJSRaw(QStringLiteral("onBody"), QStringLiteral("plain body"), true);
    m_api->callbackToJS(QString(), QStringLiteral("{}"), true); // no name, no push
    const auto pushes = m_transport.pushes();
    // Three pushes were tried and two arrived, the one without a name being dropped. The raw flag
    // tells the page whether to take the text as JSON or as it stands.
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(pushes[0].name, QStringLiteral("onEvent"));
    EXPECT_FALSE(pushes[0].raw);
    EXPECT_EQ(pushes[0].object().value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(pushes[0].object().value(QStringLiteral("result")).toObject().value(QStringLiteral("k")).toInt(), 1);
    EXPECT_TRUE(pushes[1].raw);
    EXPECT_EQ(pushes[1].text, QStringLiteral("plain body"));
}

TEST_F(BridgeTest, ASlotMayDeleteItsScriptObject)
{
    const QString id = call(QStringLiteral("selfDestruct"));
    // This call is already queued when the first one deletes the object. It must be dropped
    // without a reply, as must the call that did the deleting.
    call(QStringLiteral("answer"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_api; }));
    testsupport::processEventsFor(20);
    EXPECT_EQ(m_transport.replyCount(id), 0);
    EXPECT_TRUE(m_transport.replies().isEmpty());
}

TEST_F(BridgeTest, FormBodiesKeepReservedCharactersOfValues)
{
    const QByteArray body = m_api->organizePostData(
        {{QStringLiteral("b"), QStringLiteral("x&y=z")}, {QStringLiteral("a"), QStringLiteral("1 + 1")}});
    // The map gives the fields in key order, so a comes before b. Reserved characters in values
    // are escaped: "1 + 1" becomes 1%20%2B%201 and "x&y=z" becomes x%26y%3Dz, which leaves the
    // bare & and = as separators.
    EXPECT_EQ(body, QByteArray("a=1%20%2B%201&b=x%26y%3Dz"));
    const auto cookies = m_api->organizeCookieData({{QStringLiteral("sid"), QStringLiteral("v")}, {QString(), 1}});
    // Two entries went in; the one with an empty name gives no cookie.
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_EQ(cookies[0].name(), QByteArray("sid"));
    EXPECT_EQ(m_api->formatResult(QStringLiteral("result"), 3), QStringLiteral("{\"callstatus\":\"ok\",\"result\":3}"));
    EXPECT_EQ(m_api->errorCodeString(8), QStringLiteral("timeout"));
}

TEST_F(BridgeTest, LoginAsksTheAccountServiceWithAConfirmId)
{
    KCoreApplication app;
    khost::control::clearLoginRecords();
    const QString id = call(QStringLiteral("login"), {{QStringLiteral("loginSrc"), QStringLiteral("page")}},
                            QStringLiteral("onLogin"));
    ASSERT_TRUE(replied(id));
    const auto requests = khost::control::accountLoginRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].value(QStringLiteral("loginSrc")).toString(), QStringLiteral("page"));
    // The page sent no confirmId. The object made one, added it to the request and kept it, so a
    // login result can be matched to this request.
    EXPECT_EQ(requests[0].value(QStringLiteral("confirmId")).toString(), m_api->loginConfirmId());
    EXPECT_FALSE(m_api->loginConfirmId().isEmpty());
    EXPECT_EQ(m_api->loginCallbackName(), QStringLiteral("onLogin"));
}

} // namespace

#include "kxwebviewjsbridge_test.moc"
