/*
 * Checks the set-up order, page switching and teardown of the common web widget. A derived widget
 * notes each virtual step as it is called and supplies its own script object and waiting widget.
 * The tests call init, compare the steps made inside it, and then wait for the page, since loading
 * and the page's calls arrive later through the event loop. Pages come from the shared page
 * fixture.
 */
#include <gtest/gtest.h>

#include "testsupport.h"
#include "webviewtestpage.h"

#include <kxcommonwebwidget.h>
#include <kxwebviewcontainer.h>

#include <QJsonArray>
#include <QLabel>
#include <QStackedLayout>
#include <QWebEngineView>

#include <memory>

using testsupport::waitUntil;
using webviewtest::TestJsApi;

namespace {

// A page widget that writes down each step of its set-up as it runs.
class RecordingWebWidget : public vmolite::KxCommonWebWidget
{
public:
    QStringList steps;
    // These are QPointers because the objects can be destroyed along with the widget; the pointers
    // then turn null instead of dangling.
    QPointer<TestJsApi> api;
    QPointer<QWidget> waiting;
    // Whether the container existed when the script object was made.
    bool containerAtJsObject = false;

    QWidget *currentWidget() const { return stackedLayout()->currentWidget(); }

protected:
    void initJsObject() override
    {
        // Each override notes its step before doing any work, so steps triggered from within a
        // base class call are listed after the step that caused them.
        steps << "initJsObject";
        containerAtJsObject = container() != nullptr;
        // The script object is built on the container's runner, so the container has to exist by
        // now.
        api = new TestJsApi(container()->runner());
        setJsObject(api);
    }
    QWidget *createWaitingWidget() override
    {
        steps << "createWaitingWidget";
        waiting = new QLabel("waiting");
        return waiting;
    }
    void initWebView() override
    {
        steps << "initWebView";
        KxCommonWebWidget::initWebView();
    }
    void loadWebView() override
    {
        steps << "loadWebView";
        KxCommonWebWidget::loadWebView();
    }
    // This step and the next are only noted; the base class versions are not called.
    void handleInit() override { steps << "handleInit"; }
    void onBrowserCreated() override { steps << "onBrowserCreated"; }
    void onLoadedFinished(bool ok) override
    {
        steps << QStringLiteral("onLoadedFinished(%1)").arg(ok ? "true" : "false");
        // The base class still has to run, as the tests expect the container to replace the
        // waiting widget once the page has loaded.
        KxCommonWebWidget::onLoadedFinished(ok);
    }
};

// Owns the widget under test. It is constructed with the fixture, but has no page until a test
// calls init.
class CommonWebWidgetTest : public webviewtest::PageTest
{
protected:
    void TearDown() override
    {
        // The widget goes first, so its page is no longer there when the base fixture tears down
        // what it set up.
        widget.reset();
        PageTest::TearDown();
    }

    std::unique_ptr<RecordingWebWidget> widget{new RecordingWebWidget};
};

TEST_F(CommonWebWidgetTest, InitMakesTheContainerAndScriptObjectThenWaitsThenLoadsAndShowsThePageWhenLoaded)
{
    widget->init(allowed + "/calls.html", "appid", true, CefWebViewJSApiDefault);

    // Inside init: the container before its script object, the waiting widget
    // before the load, the derived widget's own step last.
    EXPECT_EQ(widget->steps, (QStringList{"initWebView", "initJsObject", "createWaitingWidget", "loadWebView", "handleInit"}));
    EXPECT_TRUE(widget->containerAtJsObject);
    ASSERT_NE(widget->container(), nullptr);
    EXPECT_EQ(widget->jsObject(), widget->api.data());
    EXPECT_EQ(widget->pageUrl(), allowed + "/calls.html");
    EXPECT_EQ(widget->appId(), "appid");
    EXPECT_TRUE(widget->takeFocus());
    EXPECT_EQ(widget->currentWidget(), widget->waiting.data()) << "the waiting widget until the page has loaded";

    // Loading finishes after init has returned, so the result is awaited through the event loop
    // for a limited time.
    ASSERT_TRUE(waitUntil([this] { return widget->steps.contains("onLoadedFinished(true)"); }, 20000));
    EXPECT_LT(widget->steps.indexOf("onBrowserCreated"), widget->steps.indexOf("onLoadedFinished(true)"));
    EXPECT_EQ(widget->currentWidget(), widget->container());

    // The page's calls reach the widget's script object.
    ASSERT_TRUE(waitUntil([this] { return widget->api && widget->api->calls.contains("echo"); }, 10000));
}

TEST_F(CommonWebWidgetTest, TheErrorPageIsAHostPageThatLoadsAndMayCallTheBridge)
{
    // The address is a Qt resource, so this page needs no server and belongs to none of the web
    // origins.
    const QString errorPage = vmolite::KxCommonWebWidget::getErrorPage();
    EXPECT_TRUE(errorPage.startsWith("qrc:/")) << errorPage.toStdString();
    widget->init(errorPage, QString(), false, CefWebViewJSApiDefault);
    ASSERT_TRUE(waitUntil([this] { return widget->steps.contains("onLoadedFinished(true)"); }, 20000));
    // A finished load does not mean that the script side is up, and the call made below needs it,
    // so readiness is awaited separately.
    ASSERT_TRUE(waitUntil([this] { return widget->container()->isScriptReady(); }, 10000));
    EXPECT_EQ(widget->container()->webView()->title(), "Page not available");
    EXPECT_EQ(webviewtest::evaluate(*widget->container(),
                                    "document.body ? document.body.textContent.trim() : ''").toString(),
              "The page could not be loaded.");
    // A host page: its calls are let through.
    webviewtest::evaluate(*widget->container(), "cefQuery.call('tick', {page: 'error'}); true;");
    ASSERT_TRUE(waitUntil([this] { return widget->api && widget->api->calls.contains("tick"); }, 10000));
    EXPECT_EQ(widget->api->arguments.last().value("page").toString(), "error");
}

TEST_F(CommonWebWidgetTest, TheScriptObjectGoesWithTheWidget)
{
    widget->init(allowed + "/plain.html", QString(), false, CefWebViewJSApiDefault);
    // Copies are taken because the widget that holds the originals is about to be destroyed. Both
    // copies must read null afterwards, which proves that the widget took its script object and
    // container with it.
    QPointer<TestJsApi> api = widget->api;
    QPointer<KxWebViewContainer> container = widget->container();
    ASSERT_TRUE(api);
    widget.reset();
    EXPECT_FALSE(api);
    EXPECT_FALSE(container);
}

} // namespace
