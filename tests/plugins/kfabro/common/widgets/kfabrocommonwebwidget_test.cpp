// The plug-in page widget in the host's real web view, on pages of ours served
// over loopback https: its load states for its own address, the callbacks it
// holds until the page's script is ready, its pushes, its watchdog and its
// reports.
#include <gtest/gtest.h>

#include "widgetstestsupport.h"

#include "kfabrocommondragablewidget.h"
#include "kfabrocommonindependwidget.h"

#include "kfabroclock.h"

#include <kfabrocore.h>
#include <krt/krt.h>
#include <kpopupwidget.h>
#include <ksettings.h>
#include <kxdocument.h>
#include <kxfabrocore.h>
#include <kxonlinewidget.h>
#include <kxwebviewhost.h>
#include <khost/webviewprocess.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::waitUntil;

// C linkage keeps this function's name unmangled, so code that knows only the name can link to it.
// The web view's process preparation goes here and not into a fixture's SetUp, which would run
// after the application object exists.
extern "C" void kfabroTestBeforeApplication()
{
    khost::webview::prepareProcess();
}

namespace {

// Opens the settings afresh on every call, so it sees what the widget has stored meanwhile. An
// absent key counts as true, which means that false can only come from a stored value.
bool cloneSetting()
{
    KPluginsSettings settings;
    return settings.value(QStringLiteral("webwidget/cefclone"), true).toBool();
}

// Adds to the base fixture the answers that a widget must not take for its page: two error
// statuses, a redirect and an answer that stays out. The pages that load well, /widget.html and
// /shown.html, are not set here.
class WebWidgetTest : public WidgetPageTest
{
protected:
    void SetUp() override
    {
        WidgetPageTest::SetUp();
        server.setResponse("/missing.html", HttpResponse::text("gone", 404));
        server.setResponse("/busy.html", HttpResponse::text("busy", 503));
        // The target is a page that loads well in other tests, so an error page for this path
        // comes from the redirect answer itself and not from where it leads.
        server.setResponse("/moved.html", HttpResponse::text("", 302).withHeader("Location", "/widget.html"));
        // The delay is 120000 ms, four times the longest wait in these tests (30000 ms), so to a
        // test this load never ends.
        server.setResponse("/hang.html", HttpResponse::text("never", 200).withDelay(120000));
    }

    // Asks the widget, not its container. The two can differ: a page whose ready call is refused
    // has a running script in the container while the widget stays unready.
    bool waitReady() { return waitUntil([this] { return widget->isScriptReady(); }, 30000); }
    // Fetches the page's results anew on each call, so it can be polled. A page that has recorded
    // nothing gives an empty array, not an error.
    QJsonArray records() { return pageResults().value("records").toArray(); }
};

TEST_F(WebWidgetTest, APageOfOursIsCalledBackInOrderAfterItReportsReady)
{
    openWidget(allowed + "/widget.html");
    EXPECT_EQ(widget->currentView(), widget->waitingWidget()) << "the skeleton while the page loads";
    EXPECT_NE(qobject_cast<KLiteSkeletonWaitingWidget *>(widget->waitingWidget()), nullptr);
    // The calls with n = 1, 2 and 3 are made before the page reports ready, so they must be held.
    // The count of 3 below shows that equal callback names are neither merged nor replaced.
    for (int n = 1; n <= 3; ++n)
        widget->callbackToJSWhenReady("kxRecord", QStringLiteral("{\"n\":%1}").arg(n), true);
    EXPECT_EQ(widget->pendingCallbackCount(), 3);
    EXPECT_FALSE(widget->isScriptReady());

    ASSERT_TRUE(waitReady());
    EXPECT_EQ(widget->pendingCallbackCount(), 0);
    // Takes the direct way past the queue. The count is read right after the call, with no wait
    // between, so a callback that was queued even briefly would show as 1.
    widget->callbackToJSWhenReady("kxRecord", "{\"n\":4}", true);
    EXPECT_EQ(widget->pendingCallbackCount(), 0) << "delivered at once once ready";
    ASSERT_TRUE(waitUntil([this] { return records().size() == 4; }, 10000));
    // Array comparison respects order, so this also proves that the fourth, direct call did not
    // overtake the three that had been waiting.
    EXPECT_EQ(records(), (QJsonArray{1, 2, 3, 4}));
    EXPECT_FALSE(widget->isErrorPageShown());
    EXPECT_EQ(widget->container()->url(), QUrl(allowed + "/widget.html"));
    EXPECT_TRUE(saveDrawnGrab(widget.get()));
}

TEST_F(WebWidgetTest, ThePageIsShownWhenItSaysItHasInitialisedWithTheStagesOfItsLoad)
{
    QList<bool> finished;
    openWidget(allowed + "/shown.html");
    // Connected before the first wait: the end of the load is delivered while waitUntil runs the
    // event loop, so the list catches it.
    QObject::connect(widget.get(), &KFabroCommonWebWidget::loadFinished, [&](bool ok) { finished << ok; });
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 30000));
    // Compares the whole list, so a second loadFinished for the same load would fail here just as
    // a false would.
    EXPECT_EQ(finished, QList<bool>{true});
    EXPECT_EQ(widget->currentView(), widget->container());
    EXPECT_TRUE(widget->isScriptReady());
    // Browser created, page loaded (its load and its status), script initialised.
    ASSERT_TRUE(waitUntil([] { return perfLoadTypes().contains("jsinit"); }, 10000));
    EXPECT_TRUE(perfLoadTypes().contains("webloadsuc"));
    EXPECT_FALSE(perfLoadTypes().contains("webloadfai"));
    const auto perf = events("fabro_common_webpage_perf");
    // Each performance event sent so far must carry the plug-in's name and the format version. The
    // check for "webloadsuc" above makes sure that the loop does not pass on an empty list.
    for (const auto &event : perf) {
        EXPECT_EQ(event.params.value("pagetype"), "templatePreview");
        EXPECT_EQ(event.params.value("version"), "5.0");
    }
    // The helper keys its records by page object and returns null for a page it has no record of,
    // so the pointer is tested before the stamps are read. The record is still there after the
    // script stage because the widget is alive.
    const KFabroWebPagePerfHelper::PageStamps *stamps = KFabroWebPagePerfHelper::instance()->stampsOf(widget.get());
    ASSERT_NE(stamps, nullptr);
    EXPECT_TRUE(stamps->marked);
    EXPECT_GT(stamps->entranceTime, 0);
    // Stamps are compared with "not earlier than", since two stages may fall in the same
    // millisecond.
    EXPECT_GE(stamps->cefCreateTime, stamps->entranceTime);
    EXPECT_GE(stamps->jsInitTime, stamps->webLoadTime);
    // The waiting widget hid: the load report, once.
    ASSERT_EQ(events("fabro_common_plugin_load").size(), 1);
    EXPECT_EQ(events("fabro_common_plugin_load").first().params.value("result"), "success");
    EXPECT_EQ(events("fabro_common_plugin_load").first().params.value("version"), "2.0");
    // The container is listed under the widget's page flag. The exact list also shows that no
    // container of an earlier test is still registered.
    EXPECT_EQ(KxWebViewHost::instance()->instances("FabroPage"), QList<KxWebViewContainer *>{widget->container()});
    EXPECT_TRUE(saveDrawnGrab(widget.get()));
}

// One error answer: the path is appended to the allowed origin, and the name becomes the test's
// suffix, so it must be unique and hold only letters, digits or underscores.
struct ErrorCase
{
    const char *name;
    const char *path;
};

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from
// testing::Test and a second such base would be ambiguous.
class WebWidgetErrorTest : public WebWidgetTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(WebWidgetErrorTest, AnErrorAnswerOfTheOwnAddressShowsTheErrorPage)
{
    QList<bool> finished;
    openWidget(allowed + GetParam().path);
    QObject::connect(widget.get(), &KFabroCommonWebWidget::loadFinished, [&](bool ok) { finished << ok; });
    // Waits for the load to end whatever its flag says; the outcome is judged by the error page
    // and the reported load types below.
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 30000));
    EXPECT_TRUE(widget->isErrorPageShown());
    EXPECT_EQ(widget->container()->url(), QUrl(vmolite::KxCommonWebWidget::getErrorPage()));
    EXPECT_EQ(widget->currentView(), widget->container()) << "the error page is shown";
    EXPECT_TRUE(perfLoadTypes().contains("webloadfai"));
    EXPECT_FALSE(perfLoadTypes().contains("jsinit")) << "an error page is no initialised script";
    // Here the container's readiness is the right one to wait for: the script to be evaluated runs
    // in the error page, which does not count as the widget's own initialised page.
    ASSERT_TRUE(waitUntil([this] { return widget->container()->isScriptReady(); }, 10000));
    EXPECT_EQ(webviewtest::evaluate(*widget->container(), "document.title").toString(), "Page not available");
    EXPECT_TRUE(saveDrawnGrab(widget.get()));
}

// The cases stand for answers 404, 503 and 302. The redirect counts as an error answer even though
// its target would load.
INSTANTIATE_TEST_SUITE_P(Answers, WebWidgetErrorTest,
                         ::testing::Values(ErrorCase{"NotFound", "/missing.html"},
                                           ErrorCase{"Unavailable", "/busy.html"},
                                           ErrorCase{"Redirected", "/moved.html"}),
                         [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

TEST_F(WebWidgetTest, ALoadThatFailsShowsTheErrorPageAndALaterGoodLoadShowsTheWidget)
{
    // Nothing listens there: the load fails.
    testsupport::TestHttpServer closed(testsupport::TestHttpServer::Tls::Trusted);
    ASSERT_TRUE(closed.start());
    const QString gone = closed.url("/widget.html").toString();
    // The server is started only to be given a port that makes a well-formed address, and stopped
    // before the widget opens it, so the connection is refused and no HTTP status ever arrives.
    closed.stop();
    QList<bool> finished;
    openWidget(gone);
    QObject::connect(widget.get(), &KFabroCommonWebWidget::loadFinished, [&](bool ok) { finished << ok; });
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }, 30000));
    EXPECT_TRUE(widget->isErrorPageShown());

    // A retry from the error page that succeeds shows the widget again.
    widget->container()->load(allowed + "/widget.html");
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }, 30000));
    // The first true came while the error page was shown, so the flag alone does not tell a failed
    // address from a good one; a caller has to ask isErrorPageShown as well.
    EXPECT_EQ(finished, (QList<bool>{true, true}));
    EXPECT_EQ(widget->container()->url(), QUrl(allowed + "/widget.html"));
}

TEST_F(WebWidgetTest, ALoadThatNeverEndsTripsTheWatchdogWhichTurnsCloningOffAndReportsTheHang)
{
    // Set before openWidget so that the short delay is already in force when this widget's load
    // begins.
    fabro::detail::setWebWidgetWatchdogDelay(400);
    openWidget(allowed + "/hang.html");
    ASSERT_TRUE(waitUntil([] { return perfLoadTypes().contains("pagehung"); }, 10000));
    // The setting defaults to true, so false here means that the watchdog wrote it.
    EXPECT_FALSE(cloneSetting());
    const auto hung = events("fabro_common_webpage_perf").last();
    // The hang report carries the app id as page type, whereas the load stages carry the plug-in's
    // name "templatePreview". Anything that groups these events by page type has to know both.
    EXPECT_EQ(hung.params.value("pagetype"), "appid-test") << "the hang names the app id";
    EXPECT_EQ(widget->currentView(), widget->waitingWidget());
    EXPECT_FALSE(widget->isErrorPageShown()) << "the page itself is left alone";
    EXPECT_TRUE(saveDrawnGrab(widget.get()));
}

TEST_F(WebWidgetTest, TheWatchdogDoesNothingForAReadyPageOrAWidgetThatIsGone)
{
    fabro::detail::setWebWidgetWatchdogDelay(300);
    openWidget(allowed + "/hang.html");
    // The page will not answer, so the ready slot is called by hand. It must disarm the watchdog
    // even though the load itself is still open.
    widget->onScriptReady();
    // Waits 600 ms, twice the watchdog's delay, so a timer still armed would have fired by now.
    testsupport::processEventsFor(600);
    EXPECT_TRUE(cloneSetting());
    EXPECT_FALSE(perfLoadTypes().contains("pagehung"));

    openWidget(allowed + "/hang.html");
    // The widget goes before its 300 ms are over. The wait that follows runs past that moment, so
    // a watchdog that outlived its widget would act on a destroyed object or leave a report.
    widget.reset();
    testsupport::processEventsFor(600);
    EXPECT_TRUE(cloneSetting());
    EXPECT_FALSE(perfLoadTypes().contains("pagehung"));
}

TEST_F(WebWidgetTest, CallbacksWaitingWhenTheWidgetGoesAreDroppedUnrun)
{
    openWidget(allowed + "/hang.html");
    widget->callbackToJSWhenReady("kxRecord", "{\"n\":1}", true);
    // A QPointer turns null when its object is destroyed. It is checked as non-null first, since a
    // pointer that was null all along would make the later check meaningless.
    QPointer<KTemplatePreviewJsApi> api = widget->api;
    ASSERT_TRUE(api);
    widget.reset();
    EXPECT_FALSE(api) << "the script object goes with its widget";
    // Lets the event loop run once the widget is gone, so that a callback still scheduled would
    // get its chance to run and show itself.
    testsupport::processEventsFor(100);
}

TEST_F(WebWidgetTest, TheSkinChangeIsPushedAsCallbackAndEventAndResetsTheSkeleton)
{
    openWidget(allowed + "/widget.html");
    ASSERT_TRUE(waitReady());
    // The widget's readiness and the container's are waited for separately, because the push needs
    // the first and reading results from the page needs the second.
    ASSERT_TRUE(waitUntil([this] { return widget->container()->isScriptReady(); }, 10000));
    auto *skeleton = qobject_cast<KLiteSkeletonWaitingWidgetBase *>(widget->waitingWidget());
    ASSERT_NE(skeleton, nullptr);
    // The theme value is stored before the skin changes, because the change is what makes the
    // skeleton read it. The colour is checked without a wait, so the skeleton has to update within
    // the changeSkin call.
    control::setSkinThemeValue("KLiteSkeleton", "baseColor", "#223344");
    control::changeSkin("dark");
    EXPECT_EQ(skeleton->baseColor(), QColor("#223344"));
    ASSERT_TRUE(waitUntil([this] { return !pageResults().value("events").toArray().isEmpty(); }, 10000));
    // Both arrays are compared whole: one skin change gives exactly one event and exactly one
    // callback. The wait above is for the event only, so the callback must not arrive later than
    // the event.
    EXPECT_EQ(pageResults().value("events").toArray(), (QJsonArray{QJsonObject{{"callstatus", "ok"}}}));
    EXPECT_EQ(pageResults().value("pushes").toArray(), (QJsonArray{QJsonObject{{"name", "onSkinChanged"}}}));
    // The theme and the skin name belong to the process, not to this fixture's widget, so they are
    // put back for the tests that follow.
    control::clearSkinTheme();
    control::setSkinName("");
}

TEST_F(WebWidgetTest, DocumentChangesArePushedAtMostOncePerPeriod)
{
    openWidget(allowed + "/widget.html");
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(waitUntil([this] { return widget->container()->isScriptReady(); }, 10000));
    // Counts by name, since the page's list of pushes may hold other kinds too. Each comparison
    // adds 1 or 0.
    const auto documentPushes = [this] {
        int count = 0;
        for (const QJsonValue &push : pageResults().value("pushes").toArray())
            count += push.toObject().value("name") == "onDocumentChanged";
        return count;
    };
    KxDocument *first = control::openDocument("first");
    EXPECT_TRUE(widget->isDocumentTimerActive());
    // The second change falls into the period that the first one opened, so two opened documents
    // give one push.
    control::openDocument("second");
    ASSERT_TRUE(waitUntil([&] { return documentPushes() == 1; }, 10000));
    // The period ends by itself: the next activation reaches the page.
    ASSERT_TRUE(waitUntil([this] { return !widget->isDocumentTimerActive(); }, 5000));
    // Opening "second" made it the current document, so going back to "first" is a real change.
    // With the period over, it brings the count from 1 to 2.
    control::activateDocument(first);
    ASSERT_TRUE(waitUntil([&] { return documentPushes() == 2; }, 10000));
    // Leaves time for a surplus push to arrive; without it the count of 2 would only show that
    // there were at least two.
    testsupport::processEventsFor(200);
    EXPECT_EQ(documentPushes(), 2);
}

TEST_F(WebWidgetTest, TheShowReportGoesOutOncePerProcess)
{
    openWidget(allowed + "/shown.html");
    // The start is put 50 ms into the past, so the reported total has a known lower bound of 50.
    // Both properties are set before the page is shown, as the report reads them at that point.
    widget->setProperty("startLoadTime", fabro::currentMSecsSinceEpoch() - 50);
    widget->setProperty("needDownload", true);
    ASSERT_TRUE(waitUntil([this] { return widget->isScriptReady(); }, 30000));
    ASSERT_TRUE(waitUntil([this] { return widget->currentView() == widget->container(); }, 30000));
    // A second widget in the same process goes through the same stages and is waited for until it
    // is shown, so the single event below means that its report was held back and not merely late.
    auto second = std::make_unique<TestPageWidget>();
    second->setProperty("startLoadTime", fabro::currentMSecsSinceEpoch());
    second->init(allowed + "/shown.html", "appid-second", false, CefWebViewJSApiDefault);
    ASSERT_TRUE(waitUntil([&] { return second->isScriptReady() && second->currentView() == second->container(); }, 30000));
    const auto shows = events("fabro_common_plugin_show");
    ASSERT_EQ(shows.size(), 1);
    EXPECT_EQ(shows.first().params.value("plugin_name"), "templatePreview");
    EXPECT_EQ(shows.first().params.value("contain_download"), "true");
    EXPECT_EQ(shows.first().params.value("version"), "1.0");
    EXPECT_GE(shows.first().params.value("plugin_total").toLongLong(), 50);
    second.reset();
}

TEST_F(WebWidgetTest, UserInformationReachesOnlyAllowedPagesAndIsNeverLogged)
{
    KCommonSettings settings;
    settings.setValue("FabroLogSwitch", true);
    settings.setValue("FabroLogEnc", false);
    settings.sync();
    // Drops the log object that may already exist, so the next one starts with the settings just
    // stored: logging on and plain text, without which the searches in the file at the end could
    // not work.
    KFabroLog::releaseInstance();
    const QVariantMap info{{"nickname", "secret-nick"}, {"zolq-fabro-request-id", "rid-42"}};

    openWidget(allowed + "/widget.html");
    ASSERT_TRUE(waitReady());
    widget->onUserInfoUpdate(info);
    ASSERT_TRUE(waitUntil([this] { return !pageResults().value("pushes").toArray().isEmpty(); }, 10000));
    const QJsonObject push = pageResults().value("pushes").toArray().first().toObject();
    EXPECT_EQ(push.value("name"), "onAllInfoUpdate");
    EXPECT_EQ(push.value("value").toObject().value("callstatus"), "ok");
    EXPECT_EQ(push.value("value").toObject().value("result").toObject().value("nickname"), "secret-nick");

    // Without a request id the log line names nothing else.
    widget->onUserInfoUpdate({{"nickname", "secret-nick"}});

    // A page of an origin the rule does not allow gets other pushes, but no user information.
    openWidget(other + "/widget.html");
    // The widget's own readiness cannot be the signal here, because this page's ready call is
    // refused. The address, the container's script and the presence of "records" together show
    // that the new page is up.
    ASSERT_TRUE(waitUntil([this] {
        return widget->container()->url() == QUrl(other + "/widget.html") && widget->container()->isScriptReady() &&
               pageResults().contains("records");
    }, 30000));
    EXPECT_FALSE(widget->isScriptReady()) << "its call is refused";
    // Makes the widget ready by hand. Otherwise the user information might be missing just because
    // it was still being held, not because of the page's origin.
    widget->onScriptReady();
    widget->onUserInfoUpdate(info);
    // A control: this ordinary callback is sent after the user information and arrives, so the way
    // to the page is open and the empty list of pushes comes from the origin rule.
    widget->callbackToJSWhenReady("kxRecord", "{\"n\":5}", true);
    ASSERT_TRUE(waitUntil([this] { return records().size() == 1; }, 10000));
    testsupport::processEventsFor(300);
    EXPECT_TRUE(pageResults().value("pushes").toArray().isEmpty());

    QFile log(KFabroLog::instance()->logFilePath());
    // A log that cannot be opened gives an empty text. The search for the request id then fails,
    // so a missing file cannot pass as one without the nickname.
    const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    EXPECT_TRUE(text.contains("KFabroCommonWebWidget::onAllInfoUpdate callback to js result requestId: rid-42"));
    EXPECT_FALSE(text.contains("secret-nick"));
}

TEST_F(WebWidgetTest, TheServicesBroadcastIsPushedOnlyWhileTheServiceHoldsUserInformation)
{
    const QString path = QStringLiteral("/user/v1/all_info_v6");
    testsupport::TestHttpServer userInfo(testsupport::TestHttpServer::Tls::Trusted);
    ASSERT_TRUE(userInfo.start());
    userInfo.setResponse(path, HttpResponse::json({{"result", "ok"},
                                                   {"data", QJsonObject{{"nickname", "svc-nick"}}},
                                                   {"zolq-fabro-request-id", "rid-svc"}}));
    KPluginsSettings settings;
    settings.setValue("kfabrocommon/accountCookieHosts", "127.0.0.1");
    settings.sync();
    control::signIn({"u1", "sid=S1", "S1", "n"});
    // A released helper starts again without any answer, which the first half of this test depends
    // on. The configuration is given to the new instance afterwards.
    FabroTr::KUserInfoHelper::releaseInstance();
    FabroTr::KUserInfoConfig config;
    config.clientName = QStringLiteral("fabroclipboard");
    config.moduleName = QStringLiteral("fabroclipboard");
    config.urls = QStringList{userInfo.url(path).toString()};
    FabroTr::KUserInfoHelper::instance()->setConfig(config);
    EXPECT_TRUE(FabroTr::KUserInfoHelper::isListedPlugin()) << "an address list of the add-on's own";

    openWidget(allowed + "/widget.html");
    ASSERT_TRUE(waitReady());
    // The signal is emitted from outside while the service holds nothing, so the widget must look
    // at the service's state and not just at what the signal carries.
    emit FabroTr::KUserInfoHelper::instance()->broadcastUserInfo({{"nickname", "early"}});
    testsupport::processEventsFor(300);
    EXPECT_TRUE(pageResults().value("pushes").toArray().isEmpty()) << "the service holds no answer yet";

    // Now a real query fetches the server's answer and the service holds it by the time it
    // broadcasts, so the push goes through.
    FabroTr::KUserInfoHelper::instance()->refreshQuery(true);
    ASSERT_TRUE(waitUntil([this] { return !pageResults().value("pushes").toArray().isEmpty(); }, 15000));
    const QJsonObject push = pageResults().value("pushes").toArray().first().toObject();
    EXPECT_EQ(push.value("name"), "onAllInfoUpdate");
    EXPECT_TRUE(QJsonDocument(push).toJson().contains("svc-nick"));
    userInfo.stop();
}

TEST_F(WebWidgetTest, TheCoreLibrarysBroadcastReachesThePage)
{
    fabro::KxFabroCore *core = fabro::KxFabroCore::instance();
    ASSERT_NE(core, nullptr);
    auto *broadcaster = qobject_cast<KFabroUserInfoBroadcaster *>(core->userInfoBroadcaster());
    ASSERT_NE(broadcaster, nullptr) << "the stand-in core is loaded";
    openWidget(allowed + "/widget.html");
    ASSERT_TRUE(waitReady());
    // No stored answer is needed on this path: the signal's own map is what reaches the page,
    // unlike the service's broadcast in the test before.
    emit broadcaster->broadcastUserInfo({{"nickname", "core-nick"}});
    ASSERT_TRUE(waitUntil([this] { return !pageResults().value("pushes").toArray().isEmpty(); }, 10000));
    EXPECT_EQ(pageResults().value("pushes").toArray().first().toObject().value("value").toObject()
                  .value("result").toObject().value("nickname"),
              "core-nick");
}

TEST_F(WebWidgetTest, TheCallbackSlotSendsTheFormattedEnvelopeWhenReady)
{
    openWidget(allowed + "/widget.html");
    // Takes a map where callbackToJSWhenReady takes finished JSON text, but shares its queue: made
    // before the page is ready, the call is held and counted.
    widget->callbackToJS("kxRecord", {{"n", 7}});
    EXPECT_EQ(widget->pendingCallbackCount(), 1);
    ASSERT_TRUE(waitReady());
    // The envelope's result holds the map.
    ASSERT_TRUE(waitUntil([this] { return records().size() == 1; }, 10000));
    EXPECT_EQ(records(), QJsonArray{7});
}

// One plug-in name and whether showing its page must leave a mark; an unmarked case expects an
// empty string.
struct MarkCase
{
    const char *name;
    const char *plugin;
    bool marked;
};

class DisplayMarkTest : public WidgetPageTest, public ::testing::WithParamInterface<MarkCase>
{
};

TEST_P(DisplayMarkTest, AShownPageOfAListedPluginLeavesItsMark)
{
    // The application's name picks the entry under "external" and is lowered for it: "Zolq" is
    // looked up as "zolq".
    QCoreApplication::setApplicationName("Zolq");
    auto page = std::make_unique<TestPageWidget>(nullptr, GetParam().plugin);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    KPluginsSettings settings;
    const QString stored = settings.value("kfabroresourceshop/displayMarkEncrypt").toString();
    // The stored value is Base64 text around a JSON object. When nothing was stored, each step
    // yields an empty value, so the unmarked cases end at an empty string without a special
    // branch.
    const QJsonObject marks = QJsonDocument::fromJson(QByteArray::fromBase64(stored.toLatin1())).object();
    const QString mark = marks.value("external").toObject().value("zolq").toObject().value("displayMarkEncrypt").toString();
    EXPECT_EQ(mark, GetParam().marked ? QString(GetParam().plugin) : QString());
    QCoreApplication::setApplicationName(QString());
}

// The names show how the match works: a digit at the end is accepted, while a capital first letter
// is not.
INSTANTIATE_TEST_SUITE_P(Plugins, DisplayMarkTest,
                         ::testing::Values(MarkCase{"Listed", "konlineicon", true},
                                           MarkCase{"ListedWithDigit", "konlineicon2", true},
                                           MarkCase{"Picture", "kfabropicture", true},
                                           MarkCase{"CapitalLetter", "Konlineicon", false},
                                           MarkCase{"Other", "templatePreview", false}),
                         [](const ::testing::TestParamInfo<MarkCase> &info) { return std::string(info.param.name); });

class EmbeddingTest : public WidgetPageTest
{
};

TEST_F(EmbeddingTest, APageIsEmbeddedUnlessItsOnlineFrameSaysNoOrItsParentIsAPopup)
{
    KxOnlineWidget online;
    // Parents are declared before their children, so the children are destroyed first and leave
    // their parent's list. In the other order the parent would delete an object that lives on the
    // stack.
    QWidget middle(&online);
    TestPageWidget inOnline(&middle);
    EXPECT_TRUE(inOnline.isEmbedding());
    // Set after the page was made and still effective, so the answer is worked out at each call
    // and not kept from construction.
    online.setProperty("NoEmbeding", true);
    EXPECT_FALSE(inOnline.isEmbedding());

    KPopupWidget popup;
    TestPageWidget inPopup(&popup);
    EXPECT_FALSE(inPopup.isEmbedding()) << "a popup without online frame";

    KFabroCommonIndependWidget independ;
    TestPageWidget inIndepend(&independ);
    EXPECT_FALSE(inIndepend.isEmbedding());

    TestPageWidget alone;
    EXPECT_TRUE(alone.isEmbedding());
    EXPECT_EQ(alone.pageMode(), -1);
    EXPECT_EQ(alone.property("qtspyName").toString(), "FabroCommonWebWidget");
    EXPECT_EQ(alone.pageFlag(), "FabroPage");
}

// A folder kind with the path expected for it; an empty tail means that the kind has no folder.
struct FolderCase
{
    int kind;
    const char *tail; // below varnexHome, or (kind 4) below the frameworks
};

class AddonFolderTest : public ::testing::TestWithParam<FolderCase>
{
protected:
    testsupport::TemporaryRoot root;
};

TEST_P(AddonFolderTest, EachKindHasItsFolder)
{
    QCoreApplication::setApplicationName("qir");
    control::setSuiteVersion("12.1.0.99");
    const QString expected =
        QString(GetParam().tail).isEmpty()
            ? QString()
            : (GetParam().kind == 4 ? krt::dirs::frameworks() : krt::dirs::varnexHome()) + GetParam().tail;
    // Asked with false first, which must only name the folder. The order matters, because the call
    // with true creates it and would hide an unwanted creation here.
    EXPECT_EQ(KFabroCommonWebWidget::addonFolderPath(GetParam().kind, false), expected);
    if (!expected.isEmpty() && GetParam().kind != 4) {
        EXPECT_FALSE(QDir(expected).exists());
        EXPECT_EQ(KFabroCommonWebWidget::addonFolderPath(GetParam().kind, true), expected);
        EXPECT_TRUE(QDir(expected).exists());
    }
    QCoreApplication::setApplicationName(QString());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AddonFolderTest,
                         ::testing::Values(FolderCase{0, "/zolq/addons/list/win-i386/12.1.0.99/qir"},
                                           FolderCase{1, "/zolq/addons/list/win-i386/12.1.0.99"},
                                           FolderCase{2, "/zolq/addons/pool/win-i386"},
                                           FolderCase{3, "/zolq/addons/data/win-i386"},
                                           FolderCase{4, "/addons"}, FolderCase{5, ""}, FolderCase{6, ""},
                                           FolderCase{7, ""},
                                           FolderCase{8, "/zolq/addons/list/win-i386/12.1.0.99/zolqoffice"},
                                           FolderCase{9, ""}, FolderCase{-1, ""}),
                         [](const ::testing::TestParamInfo<FolderCase> &info) {
                             // A minus sign is not allowed in a test name, so -1 becomes
                             // "Kind100", which clashes with none of the kinds 0 to 9.
                             return "Kind" + std::to_string(info.param.kind < 0 ? 100 : info.param.kind);
                         });

} // namespace
