/*
 * Checks the bridge between a page in the web view and the host's script object, from the page's
 * call through the relay to the answer or push that comes back. The fixture attaches a recording
 * script object to the container's runner; test pages make calls and collect what they receive,
 * which the tests read back as JSON. Around this path the tests check which origins and frames may
 * call, what happens during navigation, and that cookies and certificates are kept apart or
 * refused. Nearly everything is asynchronous, so results are awaited with a time limit.
 */
#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "webviewtestpage.h"

#include <khost/control.h>
#include <khost/webviewprocess.h>
#include <kxwebviewcontainer.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QSet>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <memory>

using testsupport::TestHttpServer;
using testsupport::waitUntil;
using webviewtest::TestJsApi;

// C linkage gives this function a plain symbol name that code outside this source can link to. It
// prepares the process for the web view.
extern "C" void kfabroTestBeforeApplication()
{
    khost::webview::prepareProcess();
}

namespace {

// Adds a recording script object to the page fixture. Tests look at api for what reached the host
// and at results() for what reached the page.
class WebViewContainerTest : public webviewtest::PageTest
{
protected:
    // The delay given for /slowtick.html holds its answer back, which leaves the navigation tests
    // a stretch of time between start and commit.
    WebViewContainerTest() : PageTest(QString(), {{QStringLiteral("/slowtick.html"), 1500}}) {}

    void SetUp() override
    {
        PageTest::SetUp();
        // A failed assertion in the base SetUp only returns from that function. Without this check
        // the code below would go on with a container that may not exist.
        if (HasFatalFailure())
            return;
        api = new TestJsApi(container->runner());
        container->runner()->setJsObject(api);
    }

    void TearDown() override
    {
        // Deleting through the QPointer works in both cases: if the object is already gone the
        // pointer is null, and deleting null does nothing.
        delete api.data();
        PageTest::TearDown();
    }

    QPointer<TestJsApi> api;
};

TEST_F(WebViewContainerTest, CallsOfAnAllowedPageReachTheScriptObjectAndEveryAnswerComesBackInOrder)
{
    ASSERT_TRUE(open(allowed + "/calls.html"));
    // The call "twice" is answered two times and "missing" once, so waiting for these counts
    // ensures that the answers compared below have arrived.
    ASSERT_TRUE(waitUntil([this] { return answerCount("twice") == 2 && answerCount("missing") == 1; }, 10000));
    const QJsonObject page = results();
    const QJsonObject answers = page.value("answers").toObject();

    // Calls made while the document was parsed waited for the channel and
    // arrived in order; the callback travelled as a top-level value.
    EXPECT_EQ(api->calls, (QStringList{"echo", "twice", "pushBack", "pushBack", "pushBack"}));
    const QJsonObject echo = answers.value("echo").toArray().at(0).toObject();
    EXPECT_EQ(echo.value("callstatus").toString(), "ok");
    // The text holds both kinds of quote, so it comes back unchanged only if it is escaped
    // correctly in both directions.
    EXPECT_EQ(echo.value("result").toObject().value("args").toObject(),
              (QJsonObject{{"a", 1}, {"text", "x\"y'z"}}));
    EXPECT_EQ(echo.value("result").toObject().value("callback").toString(), "onPagePush");

    // Both answers of a double answer, the real one first.
    const QJsonArray twice = answers.value("twice").toArray();
    EXPECT_EQ(twice.at(0).toObject().value("result").toObject().value("answer").toInt(), 1);
    EXPECT_EQ(twice.at(1).toObject().value("result").toObject().value("answer").toInt(), 2);

    // A push to a page function gets the parsed envelope, a raw push the text
    // as it is, an event its handlers; nothing is evaluated, built-ins never run.
    const QJsonArray pushes = page.value("pushes").toArray();
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes.at(0).toObject().value("result").toObject().value("n").toInt(), 7);
    // The raw text is itself a valid script statement. Had it been run, results would contain
    // "evaluated", which is checked below after giving it time to happen.
    EXPECT_EQ(page.value("raw").toArray(), (QJsonArray{"kxResults.evaluated = true"}));
    const QJsonArray events = page.value("events").toArray();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).toObject().value("name").toString(), "event.test");
    EXPECT_EQ(events.at(0).toObject().value("value").toObject().value("result").toObject().value("n").toInt(), 8);
    testsupport::processEventsFor(200);
    EXPECT_FALSE(results().contains("evaluated"));
    EXPECT_EQ(answers.value("pushBuiltin").toArray().at(0).toObject().value("callstatus").toString(), "ok");

    // A method the script object lacks is answered with an error.
    EXPECT_EQ(answers.value("missing").toArray().at(0).toObject().value("callstatus").toString(), "error");
    EXPECT_TRUE(refusals.isEmpty());
}

TEST_F(WebViewContainerTest, ThePageSeesNoChannelAndTheChannelHoldsOnlyTheRelay)
{
    ASSERT_TRUE(open(allowed + "/calls.html"));
    ASSERT_TRUE(waitUntil([this] { return results().contains("qtInMainWorld"); }));
    // The first check is what the page itself saw and noted; the next one asks again from the host
    // once the page is up.
    EXPECT_EQ(results().value("qtInMainWorld").toString(), "undefined");
    EXPECT_EQ(webviewtest::evaluate(*container, "typeof qt").toString(), "undefined");

    // What the page would find if it reached the channel: a client of our own
    // in the bridge's script world (it takes the transport over, so it is the
    // last thing this test does).
    QFile client(":/qtwebchannel/qwebchannel.js");
    ASSERT_TRUE(client.open(QIODevice::ReadOnly));
    // The client library and the probe are run as one script. The channel's callback fires later,
    // so the probe leaves its findings in window.kxProbe as JSON text, and the host polls for
    // that. The for-in loop also lists inherited members, which is why known ones are filtered out
    // afterwards.
    const QString probe = QString::fromUtf8(client.readAll()) + R"(
        window.kxProbe = null;
        new QWebChannel(qt.webChannelTransport, function (channel) {
            var names = {};
            Object.keys(channel.objects).forEach(function (key) {
                var members = [];
                for (var member in channel.objects[key])
                    members.push(member);
                names[key] = members;
            });
            window.kxProbe = JSON.stringify(names);
        });
        true;)";
    webviewtest::evaluate(*container, probe, QWebEngineScript::ApplicationWorld);
    QString text;
    ASSERT_TRUE(waitUntil([&] {
        text = webviewtest::evaluate(*container, "window.kxProbe", QWebEngineScript::ApplicationWorld).toString();
        return !text.isEmpty();
    }, 10000));
    const QJsonObject objects = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(objects.keys(), QStringList{KxWebViewContainer::relayName()});

    // Leaving aside the client's own members and what every QObject shows
    // (objectName and its signal, destroyed, deleteLater, which the channel
    // refuses for objects it did not make), the relay has its call and its
    // push signal.
    const QSet<QString> ignored{"__id__", "__objectSignals__", "__propertyCache__", "unwrapQObject",
                                "unwrapProperties", "propertyUpdate", "signalEmitted", "objectName",
                                "objectNameChanged", "destroyed", "destroyed(QObject*)", "destroyed()",
                                "deleteLater", "deleteLater()"};
    QStringList own;
    for (const QJsonValue member : objects.value(KxWebViewContainer::relayName()).toArray()) {
        if (!ignored.contains(member.toString()))
            own << member.toString();
    }
    // Sorted because the order in which members are listed does not matter here.
    own.sort();
    // The channel client offers each method and signal under its plain name and its full
    // signature, so two members make four entries.
    EXPECT_EQ(own, (QStringList{"call", "call(QString)", "toPage", "toPage(QString,QString,QString)"}));
}

TEST_F(WebViewContainerTest, APageOfAnOriginNotListedIsAnsweredPageNotAllowedAndNothingRuns)
{
    // The log is shared by the whole process, so older lines are dropped before the refusals are
    // counted.
    khost::control::clearLoggedMessages();
    ASSERT_TRUE(open(other + "/calls.html"));
    ASSERT_TRUE(waitUntil([this] { return answerCount("missing") == 1; }, 10000));
    // Extra time for a second answer to turn up: "twice" gets two answers when allowed, but a
    // refused call must get exactly one.
    testsupport::processEventsFor(200);
    const QJsonObject answers = results().value("answers").toObject();
    for (const QString &key : answers.keys()) {
        const QJsonArray list = answers.value(key).toArray();
        ASSERT_EQ(list.size(), 1) << key.toStdString();
        EXPECT_EQ(list.at(0).toObject(), (QJsonObject{{"callstatus", "error"}, {"errormsg", "page not allowed"}}))
            << key.toStdString();
    }
    // The page makes six calls: the five that an allowed page gets through to the script object,
    // and the missing method. Each refused call gives one answer, one signal and one log line, so
    // all three counts are 6.
    EXPECT_EQ(answers.size(), 6);
    EXPECT_TRUE(api->calls.isEmpty());
    EXPECT_TRUE(results().value("pushes").toArray().isEmpty());
    EXPECT_EQ(refusals.size(), 6);
    int lines = 0;
    for (const auto &message : khost::control::loggedMessages())
        lines += message.text == "page not allowed: " + other ? 1 : 0;
    EXPECT_EQ(lines, 6);
}

TEST_F(WebViewContainerTest, TheSettingListsSeveralOriginsSeparatedByCommas)
{
    // The matching origin stands in the middle with blanks around it, so the list must be split at
    // commas and its entries trimmed for the page to be allowed.
    webviewtest::setAllowedOrigins("https://example.invalid, " + other + " ,https://127.0.0.2");
    ASSERT_TRUE(open(other + "/calls.html"));
    ASSERT_TRUE(waitUntil([this] { return answerCount("missing") == 1; }, 10000));
    // The same five calls as with a single listed origin; the missing method never reaches the
    // script object.
    EXPECT_EQ(api->calls.size(), 5);
    EXPECT_TRUE(refusals.isEmpty());
}

TEST_F(WebViewContainerTest, CallsBetweenTheStartAndTheCommitOfANavigationToAnotherOriginAreRefused)
{
    // Both origins are listed, so a refusal in this test can only come from the navigation and not
    // from the list.
    webviewtest::setAllowedOrigins(allowed + "," + other);
    ASSERT_TRUE(open(allowed + "/tick.html"));
    // A few accepted calls first prove that the page is calling steadily before the navigation
    // starts.
    ASSERT_TRUE(waitUntil([this] { return api->calls.size() >= 3; }, 10000));
    khost::control::clearLoggedMessages();

    // The next page's answer is held back: the first page keeps calling
    // while the navigation waits.
    int acceptedWhenRefused = -1;
    // Remembers how many calls had been accepted when the first refusal came; -1 means none so
    // far. The later refusals leave the number alone.
    QObject::connect(container.get(), &KxWebViewContainer::callRefused, [&] {
        if (acceptedWhenRefused < 0)
            acceptedWhenRefused = api->calls.size();
    });
    container->load(other + "/slowtick.html");
    auto fromNextPage = [this] {
        for (const QVariantMap &args : api->arguments) {
            if (args.value("page").toString().contains("slowtick"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(fromNextPage, 20000));
    EXPECT_GE(refusals.size(), 1);
    // Guards the loop below, which uses this number as its starting index.
    ASSERT_GE(acceptedWhenRefused, 0);
    // Once refusing began, no call of the first page was taken.
    int firstPageAfter = 0;
    // Arguments are stored in order of arrival, so if 3 calls were accepted before the first
    // refusal, checking starts at index 3. The slash in "/tick.html" matters: without it the text
    // would also match the address of slowtick.html.
    for (int i = acceptedWhenRefused; i < api->arguments.size(); ++i)
        firstPageAfter += api->arguments.at(i).value("page").toString().contains("/tick.html") ? 1 : 0;
    EXPECT_EQ(firstPageAfter, 0);
    bool logged = false;
    for (const auto &message : khost::control::loggedMessages())
        logged = logged || message.text.contains("during navigation to " + other);
    EXPECT_TRUE(logged);

    // After the commit the new page is answered again.
    const int refusedAtCommit = refusals.size();
    const int callsAtCommit = api->calls.size();
    // Five more accepted calls without a new refusal show that refusing ended with the commit.
    ASSERT_TRUE(waitUntil([&] { return api->calls.size() >= callsAtCommit + 5; }, 10000));
    EXPECT_EQ(refusals.size(), refusedAtCommit);
}

TEST_F(WebViewContainerTest, ANavigationWithinTheOriginRefusesNothing)
{
    ASSERT_TRUE(open(allowed + "/tick.html"));
    ASSERT_TRUE(waitUntil([this] { return api->calls.size() >= 3; }, 10000));
    // The same slow page as in the test above, so there is again time for calls during the
    // navigation, but the origin stays the same and they must go through.
    container->load(allowed + "/slowtick.html");
    auto fromNextPage = [this] {
        for (const QVariantMap &args : api->arguments) {
            if (args.value("page").toString().contains("slowtick"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(fromNextPage, 20000));
    EXPECT_TRUE(refusals.isEmpty());
}

TEST_F(WebViewContainerTest, FramesOfThePageOriginCallAndFramesOfOthersGetNoTransport)
{
    // The address of the foreign frame travels inside the query, so it is percent-encoded to keep
    // its own punctuation from being read as part of the outer address.
    ASSERT_TRUE(open(allowed + "/frames.html?cross=" + QUrl::toPercentEncoding(other + "/frame.html")));
    ASSERT_TRUE(waitUntil([this] { return results().value("frames").toArray().size() == 2; }, 15000));
    QJsonObject same;
    QJsonObject cross;
    // The two frames may report in either order, so the reports are told apart by their origin.
    for (const QJsonValue value : results().value("frames").toArray()) {
        const QJsonObject report = value.toObject();
        (report.value("origin").toString() == allowed ? same : cross) = report;
    }
    EXPECT_EQ(same.value("api").toString(), "object");
    EXPECT_EQ(same.value("answer").toObject().value("result").toObject().value("args").toObject(),
              (QJsonObject{{"from", allowed}}));
    EXPECT_EQ(cross.value("origin").toString(), other);
    EXPECT_EQ(cross.value("api").toString(), "undefined");
    EXPECT_EQ(cross.value("qt").toString(), "undefined");
    // Exactly one call arrived, that of the frame sharing the page's origin.
    EXPECT_EQ(api->calls, QStringList{"echo"});
}

TEST_F(WebViewContainerTest, PushesWaitForThePageSideAndThoseOfADocumentLeftAreDropped)
{
    // Sent before the page side is up: kept, then delivered.
    container->createBrowser(allowed + "/plain.html", 1, 1, QNetworkProxy(), QString(), QString());
    // Pushed straight after createBrowser without waiting for the load, so it has to be queued.
    api->callbackToJS("onLatePush", R"({"n":1})", true);
    ASSERT_TRUE(waitUntil([this] { return results().value("pushes").toArray().size() == 1; }, 20000));
    EXPECT_EQ(results().value("pushes").toArray().at(0).toObject().value("n").toInt(), 1);

    // Waiting for a document that is left before it is ready: dropped.
    container->load(allowed + "/plain.html?first");
    // Belongs to the document with the query "first", which the next load replaces before its page
    // side is awaited.
    api->callbackToJS("onLatePush", R"({"n":2})", true);
    container->load(allowed + "/plain.html?second");
    api->callbackToJS("onLatePush", R"({"n":3})", true);
    // Both conditions are needed: the query shows that the second document is in place, and the
    // count that its push has arrived.
    ASSERT_TRUE(waitUntil([this] {
        return container->url().query() == "second" && results().value("pushes").toArray().size() == 1;
    }, 20000));
    // Gives the dropped push time to appear after all; the exact comparison that follows would
    // then fail.
    testsupport::processEventsFor(300);
    EXPECT_EQ(results().value("pushes").toArray(), (QJsonArray{QJsonObject{{"n", 3}}}));
}

TEST_F(WebViewContainerTest, TheViewsCookiesStayApartFromTheScriptObjectsJar)
{
    QStringList viewCookies;
    // The cookie store is reached through the container's profile, so listening starts from the
    // signal that the browser has been created.
    QObject::connect(container.get(), &KxWebViewContainer::browserCreated, [&] {
        QObject::connect(container->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                         [&](const QNetworkCookie &cookie) { viewCookies << QString::fromUtf8(cookie.name()); });
    });
    const QUrl page(allowed + "/cookie.html");
    // The jar's cookie is set for the very page that is loaded. A shared store would therefore
    // send it along with the page's request.
    api->networkAccessManager()->cookieJar()->setCookiesFromUrl(
        {QNetworkCookie("jarcookie", "fromjar")}, page);
    container->createBrowser(page.toString(), 1, 1, QNetworkProxy(), QString(), QString());
    ASSERT_TRUE(waitUntil([this] { return server.requestCount("/cookie-probe") == 1; }, 20000));
    // Cookie notifications arrive on their own schedule, so the probe request reaching the server
    // does not mean that they have been delivered.
    ASSERT_TRUE(waitUntil([&] { return viewCookies.size() >= 2; }, 5000));
    EXPECT_TRUE(viewCookies.contains("viewcookie"));
    EXPECT_TRUE(viewCookies.contains("pagecookie"));

    const QMap<QString, QString> sent = server.requests("/cookie-probe").at(0).cookies();
    // The request carries the view's own cookie, which shows that cookies work at all and that the
    // missing jar cookie means separation.
    EXPECT_EQ(sent.value("viewcookie"), "fromserver");
    EXPECT_FALSE(sent.contains("jarcookie"));
    QStringList jar;
    for (const QNetworkCookie &cookie : api->networkAccessManager()->cookieJar()->cookiesForUrl(page))
        jar << QString::fromUtf8(cookie.name());
    // The other direction: an exact match shows that neither of the view's cookies went into the
    // jar.
    EXPECT_EQ(jar, QStringList{"jarcookie"});
}

TEST_F(WebViewContainerTest, APageOfAnUntrustedAuthorityDoesNotLoad)
{
    TestHttpServer untrusted(TestHttpServer::Tls::Untrusted);
    webviewtest::servePages(untrusted);
    ASSERT_TRUE(untrusted.start());
    // This origin is put on the list, so the failed load is due to the certificate and not to the
    // origin.
    webviewtest::setAllowedOrigins(QStringLiteral("https://127.0.0.1:%1").arg(untrusted.port()));
    bool finished = false;
    // Starts as true, so that false below can only have come from the signal.
    bool ok = true;
    QObject::connect(container.get(), &KxWebViewContainer::loadFinished, [&](bool result) {
        finished = true;
        ok = result;
    });
    container->createBrowser(untrusted.url("/calls.html").toString(), 1, 1, QNetworkProxy(), QString(), QString());
    ASSERT_TRUE(waitUntil([&] { return finished; }, 20000));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(api->calls.isEmpty());
    // The connection is given up before any HTTP request is sent, so the server never sees the
    // page being asked for.
    EXPECT_EQ(untrusted.requestCount("/calls.html"), 0);
}

} // namespace
