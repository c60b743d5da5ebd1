// The container's browser start on about:blank, the HTTP status it works out
// for the main frame's pages, the profile shared by containers of one cache
// folder, and the registry of containers by page flag.
#include <gtest/gtest.h>

#include "testsupport.h"
#include "webviewtestpage.h"

#include <kxwebviewcontainer.h>
#include <kxwebviewhost.h>

#include <QNetworkProxy>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include <memory>

using testsupport::HttpResponse;
using testsupport::waitUntil;

namespace {

// One loadFinishedWithCode signal. The container's address is copied inside the slot, because by
// the time a test looks the container may already show another page.
struct Code
{
    QUrl url;
    int code;
    QUrl containerUrl; // the container's address when it was told
};

class WebViewStatusTest : public webviewtest::PageTest
{
protected:
    void SetUp() override
    {
        // The base creates the container and starts the server, so it must run before the
        // responses and connections below.
        PageTest::SetUp();
        server.setResponse("/missing.html", HttpResponse::text("gone", 404));
        server.setResponse("/busy.html", HttpResponse::text("busy", 503));
        server.setResponse("/moved.html",
                           HttpResponse::text("", 302).withHeader("Location", "/plain.html"));
        // The slots write into members of this fixture. PageTest::TearDown deletes the container,
        // and with it these connections, before those members are destroyed.
        QObject::connect(container.get(), &KxWebViewContainer::browserCreated, [this] { ++created; });
        QObject::connect(container.get(), &KxWebViewContainer::loadFinished, [this](bool ok) { loads << ok; });
        QObject::connect(container.get(), &KxWebViewContainer::loadFinishedWithCode,
                         [this](const QUrl &url, int code) { codes.append({url, code, container->url()}); });
    }

    // Gives false if browserCreated has not come exactly once within 20 seconds, so callers assert
    // it before they load a page.
    bool startBlank()
    {
        container->createBrowser("about:blank", 1, 1, QNetworkProxy(), QString(), QString());
        return waitUntil([this] { return created == 1; }, 20000);
    }

    int created = 0;
    QList<bool> loads;
    QList<Code> codes;
};

TEST_F(WebViewStatusTest, TheBrowserIsCreatedByTheFirstLoadOfAboutBlankWhichIsNoPageLoad)
{
    ASSERT_TRUE(startBlank());
    // A signal that must not come cannot be waited for, so events run for 300 ms to give a stray
    // one time to show.
    testsupport::processEventsFor(300);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(loads.isEmpty()) << "the blank start is not a page load";
    EXPECT_TRUE(codes.isEmpty());

    container->load(allowed + "/plain.html");
    ASSERT_TRUE(waitUntil([this] { return !loads.isEmpty(); }, 20000));
    // Comparing the whole list also catches a late report of the blank start, which would make it
    // two entries long.
    EXPECT_EQ(loads, QList<bool>{true});
    EXPECT_EQ(created, 1);
}

// The two paths differ only for a redirect, where the request goes to one address and the
// container ends at another.
struct StatusCase
{
    const char *name;
    const char *path;
    int code;
    const char *shownPath; // where the container ends, and which it reports
};

class WebViewStatusCodeTest : public WebViewStatusTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(WebViewStatusCodeTest, ThePageOwnAddressIsReportedWithItsStatusWhileTheContainerShowsIt)
{
    ASSERT_TRUE(startBlank());
    container->load(allowed + GetParam().path);
    const QUrl page(allowed + GetParam().shownPath);
    // Waits for the report of this one address and not for the first report of any, so a report
    // for another address cannot end the wait.
    ASSERT_TRUE(waitUntil([&] {
        for (const Code &code : qAsConst(codes)) {
            if (code.url == page)
                return true;
        }
        // On a timeout the text tells how far the load came: -1 means none finished, 0 that the
        // first one failed, 1 that it succeeded.
        return false;
    }, 20000)) << loads.size() << " loads, first " << (loads.isEmpty() ? -1 : int(loads.first()));
    const auto it = std::find_if(codes.cbegin(), codes.cend(), [&](const Code &code) { return code.url == page; });
    // For /moved.html this expects 302, the status of the redirect, together with the address of
    // /plain.html, which itself answers 200.
    EXPECT_EQ(it->code, GetParam().code);
    EXPECT_EQ(it->containerUrl, page) << "told while the container's address is still the page's";
}

// The last argument turns each case's name into the test's suffix. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Codes, WebViewStatusCodeTest,
                         ::testing::Values(StatusCase{"Found", "/plain.html", 200, "/plain.html"},
                                           StatusCase{"Missing", "/missing.html", 404, "/missing.html"},
                                           StatusCase{"Unavailable", "/busy.html", 503, "/busy.html"},
                                           StatusCase{"Redirected", "/moved.html", 302, "/plain.html"}),
                         [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST_F(WebViewStatusTest, ARedirectIsReportedOnceAfterTheLoadAndItsTargetIsNotAskedAgain)
{
    ASSERT_TRUE(startBlank());
    container->load(allowed + "/moved.html");
    const QUrl target(allowed + "/plain.html");
    ASSERT_TRUE(waitUntil([&] { return !codes.isEmpty(); }, 20000));
    // The wait ended on the first status, so a load that is missing here would have been reported
    // too late.
    EXPECT_EQ(loads, QList<bool>{true}) << "the load is reported before its status";
    // Leaves time for a second report or a further request, either of which would break the counts
    // below.
    testsupport::processEventsFor(500);
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.first().url, target);
    EXPECT_EQ(codes.first().code, 302);
    // The one request is the view's own, made when it followed the redirect. Asking for the status
    // separately would make it two.
    EXPECT_EQ(server.requestCount("/plain.html"), 1) << "no probe after a redirect";
}

TEST_F(WebViewStatusTest, APageLeftBeforeItsStatusArrivesIsNotReported)
{
    ASSERT_TRUE(startBlank());
    // The view gets the page at once; the status asked after the load comes late.
    server.setResponses("/late.html", {HttpResponse::text(webviewtest::pageFile("plain.html")),
                                       HttpResponse::text("gone", 404).withDelay(1500)});
    const QUrl page(allowed + "/late.html");
    container->load(page.toString());
    ASSERT_TRUE(waitUntil([this] { return !loads.isEmpty(); }, 20000));
    // Leaves the page after its load has finished but while the second answer, held back for 1500
    // ms, is still on its way.
    container->load("about:blank");
    // Must be longer than the 1500 ms delay, or the test would end before the late answer could be
    // wrongly reported.
    testsupport::processEventsFor(2500);
    for (const Code &code : qAsConst(codes))
        EXPECT_NE(code.url, page) << code.code;
}

TEST_F(WebViewStatusTest, ContainersOfOneCacheFolderShareOneProfileThatGoesWithTheLast)
{
    // Declared before the containers, so that the folder is removed only after they are gone, even
    // when an assertion ends the test early.
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    auto first = std::make_unique<KxWebViewContainer>();
    auto second = std::make_unique<KxWebViewContainer>();
    auto third = std::make_unique<KxWebViewContainer>();
    ASSERT_TRUE(first->createBrowser("about:blank", 1, 1, QNetworkProxy(), cache.path() + "/fabros", QString()));
    // The same folder as the first one's but for the trailing slash, so the profile has to be
    // found by folder and not by the text of the path.
    ASSERT_TRUE(second->createBrowser("about:blank", 1, 1, QNetworkProxy(), cache.path() + "/fabros/", QString()));
    ASSERT_TRUE(third->createBrowser("about:blank", 1, 1, QNetworkProxy(), cache.path() + "/other", QString()));
    EXPECT_EQ(first->profile(), second->profile());
    EXPECT_NE(first->profile(), third->profile());
    // A QPointer turns null when its object is deleted, so it can watch the profile without
    // keeping it alive.
    QPointer<QWebEngineProfile> shared = first->profile();
    first.reset();
    EXPECT_TRUE(shared) << "the second container still uses it";
    second.reset();
    EXPECT_FALSE(shared);
}

TEST_F(WebViewStatusTest, TheHostKeepsLiveContainersByFlagOnce)
{
    auto first = std::make_unique<KxWebViewContainer>();
    auto second = std::make_unique<KxWebViewContainer>();
    const QString flag = QStringLiteral("StatusTestPage");
    KxWebViewHost::instance()->addInstance(flag, first.get(), QString());
    // Adding the same container under the same flag again must leave one entry, while the second
    // container may stand under two flags.
    KxWebViewHost::instance()->addInstance(flag, first.get(), QString());
    KxWebViewHost::instance()->addInstance(flag, second.get(), QString());
    KxWebViewHost::instance()->addInstance(QStringLiteral("OtherPage"), second.get(), QString());
    EXPECT_EQ(KxWebViewHost::instance()->instances(flag), (QList<KxWebViewContainer *>{first.get(), second.get()}));
    // Nothing takes the container out of the registry by hand; deleting it has to be enough, or
    // the list would hold a dangling pointer.
    first.reset();
    EXPECT_EQ(KxWebViewHost::instance()->instances(flag), (QList<KxWebViewContainer *>{second.get()}));
}

} // namespace
