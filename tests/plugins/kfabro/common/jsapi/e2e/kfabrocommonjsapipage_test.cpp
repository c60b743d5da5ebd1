// The pages' script object in the host's real web view: pages of ours, served
// over loopback https from an origin listed in "kfabrocommon"/"scriptPageOrigins",
// call its page methods through the view's own transport. Error cases and edge
// values are the recording transport's tests (../).
#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "webviewtestpage.h"

#include "ifabrojsapi.h"
#include "kfabrocommonjsapi.h"
#include "kfabrocommonjsapihelper.h"

#include <kfabrolog.h>
#include <kuserinfohelper.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <khost/webviewprocess.h>
#include <ksettings.h>
#include <kxwebviewcontainer.h>
#include <kdrawing.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <kxdocument.h>

#include <QFileInfo>
#include <QUrl>

#include <QJsonArray>
#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>

#include <memory>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
using testsupport::waitUntil;

// Tests that open HTML pages in an embedded web view, let each page run a batch of script calls
// against a KFabroCommonJsApi object, and then check both the replies and the native state the
// calls changed. The page keeps the record itself: replies grouped by label, callback pushes
// grouped by name, and a done flag that runPage polls, all read back through results(). Host
// services are khost::control records that a test seeds before opening the page and inspects
// afterwards. Order matters: host state is reset before the application object exists, and the
// script object is bound before a page opens.
extern "C" void kfabroTestBeforeApplication()
{
    khost::webview::prepareProcess();
}

namespace {

// Registers the canned response, builds the configured URL and counts the requests, so the three
// agree on one path.
const char kUserInfoPath[] = "/user/v1/all_info_v6";

// An embedder's delegate with a method pages reach through dispatchMethod.
class EchoDelegate : public QObject, public fabro::IFabroJsApi
{
    Q_OBJECT
public:
    QString skinConfigPath() const override { return QString(); }
    QString ownerName() const override { return QStringLiteral("fabro"); }

public slots:
    // Being a slot puts the method in the meta-object, where it can be found by its name as a
    // string. It nests the whole argument map under "got", so a test sees exactly which keys and
    // types arrived, including the "method" key that chose the slot.
    void echo(const QVariantMap &args, QVariantMap &result) { result.insert(QStringLiteral("got"), args); }
};

// Google Test builds a new fixture object for each test, so the counters, the script object and
// the server start fresh. Singletons, settings and host records outlive a fixture, which is why
// SetUp and TearDown reset some of them explicitly.
class ScriptPageTest : public webviewtest::PageTest
{
protected:
    ScriptPageTest() : PageTest(QStringLiteral(KFABRO_JSAPI_TEST_PAGES)) {}

    void SetUp() override
    {
        // Host records are process-wide, so leftovers of an earlier test are dropped before
        // anything here can read them.
        control::resetHostState();
        // The application object is created before the base SetUp and destroyed after the base
        // TearDown, so the web view's whole life falls inside it.
        app.reset(new KCoreApplication);
        PageTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the code below would go on to use a container that may not have been set up.
        if (HasFatalFailure())
            return;
        // The core library loads at its first use in the process and stays:
        // a page here may be the first to reach it, before an insertion test.
        control::setFrameworksDir(QStringLiteral(KFABRO_CORE_STANDIN_FRAMEWORKS));
        // With no parent, nothing else deletes the object, so TearDown does. It is registered with
        // the runner and initialised here, before a test can open a page that calls it.
        api = new KFabroCommonJsApi(container->runner(), nullptr);
        container->runner()->setJsObject(api);
        api->init();
        // The order of this list fixes the meaning of the indexes in emitted. A braced list in a
        // range-for needs one element type, so a signal with different parameters cannot join it
        // and would need a connect of its own.
        for (auto signal : {&KFabroCommonJsApi::webScriptReady, &KFabroCommonJsApi::webPageInitialed,
                            &KFabroCommonJsApi::sig_notifyWebPerfCollect, &KFabroCommonJsApi::showView}) {
            // The index is taken before the append, so the first signal gets 0 and the last 3. The
            // lambda copies it, because the loop variable is gone by the time a signal fires.
            const int index = emitted.size();
            emitted.append(0);
            QObject::connect(api.data(), signal, [this, index] { ++emitted[index]; });
        }
    }

    void TearDown() override
    {
        // The script object goes while the container it was built on still exists, and its signal
        // connections, which capture this fixture, go with it. If a parent window has already
        // destroyed it, the QPointer reads null and the delete does nothing.
        delete api.data();
        PageTest::TearDown();
        // Pages store shared values as a property of this singleton. Setting an invalid QVariant
        // removes a dynamic property, so the next test does not inherit the value.
        KFabroCommonJsApiHelper::instance()->setProperty("pageShared", QVariant());
        // Both singletons are released while the application object is still alive; they would
        // otherwise carry this test's configuration into the next one.
        FabroTr::KUserInfoHelper::releaseInstance();
        KFabroLog::releaseInstance();
        app.reset();
    }

    // The user-information service of the signed-in user, on a server of its own.
    void serveUserInformation()
    {
        ASSERT_TRUE(userInfo.start());
        userInfo.setResponse(QLatin1String(kUserInfoPath),
                             HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")},
                                                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("nickname"), QStringLiteral("nick")}}},
                                                 {QStringLiteral("zolq-fabro-request-id"), QStringLiteral("rid-page")}}));
        KPluginsSettings settings;
        // The user-information server of this test runs on loopback, so that is the host listed
        // here. The setting is written and synced before the sign-in and before the helper is
        // built.
        settings.setValue(QStringLiteral("kfabrocommon/accountCookieHosts"), QStringLiteral("127.0.0.1"));
        settings.sync();
        control::signIn({QStringLiteral("u1"), QStringLiteral("sid=S1"), QStringLiteral("S1"), QStringLiteral("n")});
        // Dropping the old instance makes the instance() call below start from a new helper,
        // created after the sign-in and configured with this server's address, with no state kept
        // from an earlier account.
        FabroTr::KUserInfoHelper::releaseInstance();
        FabroTr::KUserInfoConfig config;
        config.clientName = QStringLiteral("fabroclipboard");
        config.moduleName = QStringLiteral("fabroclipboard");
        config.urls = QStringList{userInfo.url(QLatin1String(kUserInfoPath)).toString()};
        FabroTr::KUserInfoHelper::instance()->setConfig(config);
    }

    // Opens the page and waits until its last call has been answered.
    bool runPage(const QString &url)
    {
        // The page is not waited for if it failed to open. Until the page sets "done" the value is
        // undefined and reads as false, so polling continues for at most 30 seconds. Pushes may
        // arrive after "done", hence the separate waits for them in the tests.
        return open(url) && waitUntil([this] { return results().value(QStringLiteral("done")).toBool(); }, 30000);
    }

    // Holds every reply recorded for one label, in a list because a single call can be answered
    // more than once. An unknown label gives an empty array, since each missing JSON step converts
    // to an empty value.
    QJsonArray answers(const QString &label)
    {
        return results().value(QStringLiteral("answers")).toObject().value(label).toArray();
    }
    // The one answer of a call.
    QJsonObject answer(const QString &label)
    {
        // The size check is not fatal. With no reply, at(0) yields an undefined value and the
        // caller gets an empty object, so the recorded size failure is what tells "no answer"
        // apart from a legitimately empty one.
        const QJsonArray list = answers(label);
        EXPECT_EQ(list.size(), 1) << label.toStdString();
        return list.at(0).toObject();
    }
    // Checks the outer "callstatus" of the call and returns its "result". Some results carry a
    // second "callstatus" of their own: a refused settings access is "ok" outside and "error"
    // inside, so callers compare the inner one themselves.
    QJsonValue result(const QString &label)
    {
        const QJsonObject reply = answer(label);
        EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok")) << label.toStdString();
        return reply.value(QStringLiteral("result"));
    }
    // Collects what arrived at one named callback of the page, one element per push. An empty
    // array means none has arrived yet, which is what the waits test for.
    QJsonArray pushes(const QString &name)
    {
        return results().value(QStringLiteral("pushes")).toObject().value(name).toArray();
    }
    // For fields that carry JSON as text inside the JSON reply. Text that does not parse becomes
    // an empty object, so a comparison with expected content fails instead of crashing.
    static QJsonObject parsed(const QJsonValue &text)
    {
        return QJsonDocument::fromJson(text.toString().toUtf8()).object();
    }

    std::unique_ptr<KCoreApplication> app;
    // A QPointer rather than an owning pointer, because a test may give the object a parent window
    // that then deletes it.
    QPointer<KFabroCommonJsApi> api;
    // Emissions of webScriptReady, webPageInitialed, sig_notifyWebPerfCollect, showView.
    QList<int> emitted;
    // Constructed with every fixture but started only by serveUserInformation, so the other tests
    // leave it idle.
    TestHttpServer userInfo{TestHttpServer::Tls::Trusted};
};

// Everything is seeded first, then a single page run makes all the calls, and the checks follow
// group by group. The same page is opened from an unlisted origin in a later test, where none of
// these effects may appear.
TEST_F(ScriptPageTest, APageCallsEveryMethodOfTheFrameTheAccountTheSettingsAndTheSkin)
{
    serveUserInformation();
    control::setFabroAppConfigValue(QStringLiteral("mymodule"), QStringLiteral("switch"), QStringLiteral("On"));
    const QString storage = api->localStoragePath();
    ASSERT_FALSE(storage.isEmpty());
    // Each entry is key, value, stamp: "theme" with "dark" and "11" is later read back as key
    // theme, stamp 11, value dark.
    ASSERT_TRUE(control::seedWebStorage(storage, {{QStringLiteral("theme"), QStringLiteral("dark"), QStringLiteral("11")},
                                                  {QStringLiteral("lang"), QStringLiteral("zh"), QStringLiteral("22")}}));
    control::setSkinName(QStringLiteral("dark"));
    // Only "bg" and "gap" exist in the host theme. The page also asks for "missing" and "none",
    // which must come back with the fallbacks it supplied, "#222222" and "5".
    control::setSkinThemeValue(QStringLiteral("panel"), QStringLiteral("bg"), QStringLiteral("#00ff00"));
    control::setSkinThemeValue(QStringLiteral("panel"), QStringLiteral("gap"), QStringLiteral("12"));
    // A UI event queued before the page registers its handler.
    api->queueUiEvent(QStringLiteral("show"), QStringLiteral("{\"a\":1}"));

    ASSERT_TRUE(runPage(allowed + "/methods.html"));
    EXPECT_TRUE(refusals.isEmpty());

    // The frame: the methods that tell the widget answer empty and emit.
    for (const char *method : {"onScriptReady", "notifyWebPageInitialed", "webLoadFinish", "notifyWebPerfCollect",
                               "showWindow", "showUserInfoTips", "registPushUIEventHandler", "dispatchMethod"})
        EXPECT_EQ(answer(QLatin1String(method)), QJsonObject()) << method;
    // In the order of the connect list: webScriptReady once, webPageInitialed twice,
    // sig_notifyWebPerfCollect once, showView once.
    EXPECT_EQ(emitted, (QList<int>{1, 2, 1, 1}));
    // The event was queued before a handler existed, so its arrival shows that registering
    // delivers the backlog. Its parameters went in as the text {"a":1} and reach the page as an
    // object holding a number.
    EXPECT_EQ(pushes(QStringLiteral("onUiEvent")),
              (QJsonArray{QJsonObject{{QStringLiteral("action"), QStringLiteral("show")},
                                      {QStringLiteral("params"), QJsonObject{{QStringLiteral("a"), 1}}}}}));
    // A sub-handler of the registry, by its name and the method.
    EXPECT_EQ(answer(QStringLiteral("common.report.dataWarehouseSend")),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}}));

    // The account: the user-information state reaches the page as the second
    // answer of its call, after the call's own (empty) one.
    ASSERT_TRUE(waitUntil([this] { return pushes(QStringLiteral("onAccountState")).size() == 1; }, 20000));
    // The call's own reply is empty; the state travels separately to the callback named
    // onAccountState, which is why it is read from pushes.
    EXPECT_EQ(answer(QStringLiteral("getUserAccountInfoState")), QJsonObject());
    EXPECT_EQ(pushes(QStringLiteral("onAccountState")).at(0).toObject(),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                           {QStringLiteral("result"), QJsonObject{{QStringLiteral("state"), QStringLiteral("ok")}}}}));
    // Both the state and the profession have been asked for by now, and the service has still seen
    // only one request.
    EXPECT_EQ(userInfo.requestCount(QLatin1String(kUserInfoPath)), 1);
    EXPECT_TRUE(result(QStringLiteral("getUserProfessionNew")).toObject().value(QStringLiteral("profession")).isString());
    EXPECT_EQ(answer(QStringLiteral("login")), (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}}));
    ASSERT_EQ(control::accountLoginRequests().size(), 1);
    EXPECT_EQ(control::accountLoginRequests().at(0).value(QStringLiteral("from")).toString(), QStringLiteral("page"));
    // The id in the host's login request must equal the one the script object keeps, which ties
    // the request to this object.
    EXPECT_EQ(control::accountLoginRequests().at(0).value(QStringLiteral("confirmId")).toString(), api->loginConfirmId());
    EXPECT_EQ(api->loginCallbackName(), QStringLiteral("onLogin"));
    EXPECT_EQ(answer(QStringLiteral("logout")), (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}}));

    // Settings, common properties and local storage.
    EXPECT_EQ(result(QStringLiteral("getConfig")).toObject(),
              (QJsonObject{{QStringLiteral("message"), QStringLiteral("success")}, {QStringLiteral("value"), QStringLiteral("On")}}));
    EXPECT_EQ(result(QStringLiteral("setPluginRegeditValue")).toObject(),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}}));
    // Read through a separate settings object, to show that the page's write landed under the
    // plug-in's own group and not just in the reply.
    EXPECT_EQ(KPluginsSettings().value(QStringLiteral("pageplugin/PageKey")).toString(), QStringLiteral("mixed"));
    EXPECT_EQ(result(QStringLiteral("getPluginRegeditValue")).toObject(),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}, {QStringLiteral("value"), QStringLiteral("mixed")}}));
    EXPECT_EQ(answer(QStringLiteral("setCommonProperty")), QJsonObject());
    EXPECT_EQ(result(QStringLiteral("getCommonProperty")).toObject(),
              (QJsonObject{{QStringLiteral("n"), 3}, {QStringLiteral("s"), QStringLiteral("x")}}));
    // "lang" is listed first although "theme" was seeded first. The comparison is on the exact
    // text, so the order of entries and of keys matters.
    EXPECT_EQ(result(QStringLiteral("storageBefore")).toString(),
              QStringLiteral("[{\"key\":\"lang\",\"stamp\":\"22\",\"value\":\"zh\"},"
                             "{\"key\":\"theme\",\"stamp\":\"11\",\"value\":\"dark\"}]"));
    EXPECT_EQ(answer(QStringLiteral("localStorageBatchDelete")), QJsonObject());
    EXPECT_EQ(result(QStringLiteral("storageAfter")).toString(),
              QStringLiteral("[{\"key\":\"lang\",\"stamp\":\"22\",\"value\":\"zh\"}]"));
    // The storage itself is checked as well, so a deletion that only changed the page's view would
    // fail here.
    const auto left = control::webStorageEntries(storage);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0).key, QStringLiteral("lang"));

    // The skin: the host theme's values, else the page's fallbacks.
    EXPECT_EQ(result(QStringLiteral("getCurrentSkinName")).toString(), QStringLiteral("dark"));
    // The colour set as "#00ff00" comes back as "rgba(0, 255, 0, 1)", while the fallback for
    // "missing" is returned exactly as the page wrote it. "data" is JSON text, hence parsed().
    EXPECT_EQ(parsed(result(QStringLiteral("getSkinColorConfig")).toObject().value(QStringLiteral("data"))),
              (QJsonObject{{QStringLiteral("panel"), QJsonObject{{QStringLiteral("bg"), QStringLiteral("rgba(0, 255, 0, 1)")},
                                                                 {QStringLiteral("missing"), QStringLiteral("#222222")}}}}));
    EXPECT_EQ(parsed(result(QStringLiteral("getSkinHintConfig")).toObject().value(QStringLiteral("data"))),
              (QJsonObject{{QStringLiteral("panel"), QJsonObject{{QStringLiteral("gap"), QStringLiteral("12")},
                                                                 {QStringLiteral("none"), QStringLiteral("5")}}}}));
}

// A feature pane asks about a selected picture of the document of its window.
TEST_F(ScriptPageTest, AFeaturePaneAsksAboutTheSelectedPicture)
{
    // The application name is process-wide, so it is cleared again at the end of the test.
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    KxMainWindow window;
    control::setCurrentMainWindow(&window);
    // Makes the window the script object's parent for this test. A QObject deletes its children,
    // so the parent is removed again before the local window goes out of scope.
    api->setParent(&window);
    KxDocument *document = control::openDocument(QStringLiteral("Plan.wps"));
    document->setParagraphs({{QStringLiteral("Garden plan"), 1}});
    auto picture = KxShapePtr::create();
    picture->type = 13;
    QImage image(320, 240, QImage::Format_ARGB32);
    image.fill(Qt::green);
    picture->picture = drawing::PictureLayer(image, 1);
    document->insertShape(0, picture);
    // The selection is set after the shape has been inserted into the document and before the page
    // opens, since the page's calls ask about the current selection.
    control::selectModelShapes(&window, document, {picture});

    ASSERT_TRUE(runPage(allowed + "/feature.html"));
    // The sub-handler's results carry no "callstatus": the reply holds what the method wrote.
    auto featureResult = [this](const QString &label) {
        const QJsonObject reply = answer(label);
        // Comparing the full key list rejects any extra key, including a stray "callstatus".
        EXPECT_EQ(reply.keys(), QStringList{QStringLiteral("result")}) << label.toStdString();
        return reply.value(QStringLiteral("result")).toObject();
    };
    EXPECT_TRUE(refusals.isEmpty());
    const QJsonObject support = featureResult(QStringLiteral("common.fabrofeature.getFabroShapeSupportInfo"));
    EXPECT_EQ(support.value(QStringLiteral("type")).toString(), QStringLiteral("pictures"));
    // The test never assigns this id; it compares the page's value with the one the shape object
    // holds.
    EXPECT_EQ(support.value(QStringLiteral("shapeId")).toInt(), picture->id);
    EXPECT_EQ(support.value(QStringLiteral("shapeCount")).toInt(), 1);
    // The default "x" separates two cases: a missing or non-string "diagramId" reads as "x" and
    // fails, while an empty string that is present passes.
    EXPECT_EQ(support.value(QStringLiteral("diagramId")).toString(QStringLiteral("x")), QString());
    // The list is JSON text inside the reply and is compared as an array, so the order of the
    // features counts too.
    EXPECT_EQ(QJsonDocument::fromJson(support.value(QStringLiteral("fabrofeatures")).toString().toUtf8()).array(),
              (QJsonArray{QStringLiteral("pictures"), QStringLiteral("pictureframe"), QStringLiteral("picturemask"),
                          QStringLiteral("placingpicture"), QStringLiteral("creativecrop"), QStringLiteral("partialzoom")}));
    EXPECT_TRUE(answer(QStringLiteral("common.fabrofeature.getFabroFeatureInfoMap")).value(QStringLiteral("result")).isObject());
    // Unlike the successful sub-handler replies, a failed lookup does carry "callstatus", and its
    // message names the method that was asked for rather than the page's label.
    EXPECT_EQ(answer(QStringLiteral("unknownFeature")),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                           {QStringLiteral("errormsg"), QStringLiteral("method not found: getCurrentMagnifyingInfo")}}));
    const QJsonObject canOpen = featureResult(QStringLiteral("common.fabrofeature.canOpenFabroFeature"));
    EXPECT_TRUE(canOpen.value(QStringLiteral("canOpen")).isBool());
    for (const char *label : {"common.fabrofeature.openFabroFeature", "common.fabrofeature.reportResourceUse",
                              "common.fabrofeature.moduleItemsChange"})
        EXPECT_EQ(answer(QLatin1String(label)), QJsonObject()) << label;
    // Here "result" must be present and empty, whereas the three calls above answer with no
    // "result" at all.
    EXPECT_EQ(featureResult(QStringLiteral("common.fabrofeature.getKLMInfo")), QJsonObject());
    const auto events = control::postedEvents();
    // Searched by name because other events may be posted during the same run.
    const auto use = std::find_if(events.cbegin(), events.cend(), [](const control::PostedEvent &event) {
        return event.name == QLatin1String("fabro_infeature_use");
    });
    // Fatal, because the lines below dereference the iterator.
    ASSERT_NE(use, events.cend());
    EXPECT_EQ(use->params.value(QStringLiteral("klm")), QStringLiteral("crop.pane.list.btn"));
    EXPECT_EQ(use->params.value(QStringLiteral("extra")), QStringLiteral("1"));

    // The match parameters arrive at the page's callback; the call itself answers nothing.
    ASSERT_TRUE(waitUntil([this] { return pushes(QStringLiteral("onMatch")).size() == 1; }, 20000));
    EXPECT_EQ(answer(QStringLiteral("getMatchParams")), QJsonObject());
    const QJsonObject match = pushes(QStringLiteral("onMatch")).at(0).toObject();
    EXPECT_EQ(match.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(match.value(QStringLiteral("result")).isObject());
    // Undone while the window still exists: the script object outlives this function until
    // TearDown, and the host would otherwise keep pointers to a destroyed local.
    api->setParent(nullptr);
    control::setCurrentMainWindow(nullptr);
    control::clearShapeSelection(&window);
    QCoreApplication::setApplicationName(QString());
}

// With no delegate set, dispatchMethod answers an empty object, as the first test checks. Here the
// delegate is set before the page opens and its output becomes the "result".
TEST_F(ScriptPageTest, APageReachesTheEmbeddersDelegate)
{
    EchoDelegate delegate;
    api->setJsApiDelegate(&delegate);
    ASSERT_TRUE(runPage(allowed + "/dispatch.html"));
    const QJsonObject reply = answer(QStringLiteral("dispatchMethod"));
    EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    // The arguments arrive whole: the number stays a number, and the quote in a"b survives the
    // trip from script to C++ and back.
    EXPECT_EQ(reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("got")).toObject(),
              (QJsonObject{{QStringLiteral("method"), QStringLiteral("echo")}, {QStringLiteral("n"), 1},
                           {QStringLiteral("text"), QStringLiteral("a\"b")}}));
    // The script object lives on until TearDown while the delegate is a local, so the pointer is
    // cleared before it dangles.
    api->setJsApiDelegate(nullptr);
}

// Access is decided by settings group: the page may write under "pageplugin" but neither read nor
// write under "kfabrocommon", the group that holds the list of allowed origins itself.
TEST_F(ScriptPageTest, AnAllowedPageCanNeitherWidenTheRuleNorReadTheServicesSettings)
{
    KPluginsSettings seeded;
    seeded.setValue(QStringLiteral("kfabrocommon/servicePublicKey"), QStringLiteral("the-service-key"));
    seeded.sync();
    ASSERT_TRUE(runPage(allowed + "/protected.html"));
    // This is the inner record. The call as a whole still succeeds, so result() accepts its outer
    // "ok" and the refusal shows only inside.
    const QJsonObject refused{{QStringLiteral("callstatus"), QStringLiteral("error")}};
    for (const char *label : {"writeOrigins", "writeOther", "readOrigins", "readKey"})
        EXPECT_EQ(result(QLatin1String(label)).toObject(), refused) << label;

    KPluginsSettings settings;
    // Brings the object up to date with the stored values before they are compared.
    settings.sync();
    EXPECT_EQ(settings.value(QStringLiteral("kfabrocommon/scriptPageOrigins")).toString(), allowed);
    EXPECT_FALSE(settings.contains(QStringLiteral("kfabrocommon/pageChosen")));
    EXPECT_EQ(settings.value(QStringLiteral("kfabrocommon/servicePublicKey")).toString(), QStringLiteral("the-service-key"));
    // The page is still allowed, and its own group is its to write.
    EXPECT_EQ(result(QStringLiteral("writeOwn")).toObject(), (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}}));
    EXPECT_EQ(settings.value(QStringLiteral("pageplugin/after")).toString(), QStringLiteral("yes"));
    EXPECT_TRUE(refusals.isEmpty());
}

// Opens the page used by the first test, so the refused calls are the very ones shown there to
// have an effect.
TEST_F(ScriptPageTest, APageOfAnOriginNotListedReachesNoMethod)
{
    const QString storage = api->localStoragePath();
    ASSERT_TRUE(control::seedWebStorage(storage, {{QStringLiteral("theme"), QStringLiteral("dark"), QStringLiteral("11")}}));
    ASSERT_TRUE(runPage(other + "/methods.html"));
    const QJsonObject notAllowed{{QStringLiteral("callstatus"), QStringLiteral("error")},
                                 {QStringLiteral("errormsg"), QStringLiteral("page not allowed")}};
    const QJsonObject all = results().value(QStringLiteral("answers")).toObject();
    // Guards the loop below, which would pass without checking anything if the page had recorded
    // no answers.
    EXPECT_EQ(all.size(), 24);
    for (const QString &label : all.keys())
        EXPECT_EQ(answer(label), notAllowed) << label.toStdString();
    // A refused call must also leave no trace: no signal, no login request, no setting, no shared
    // property, and the seeded storage entry still there although the page asks for deletions.
    EXPECT_EQ(emitted, (QList<int>{0, 0, 0, 0}));
    EXPECT_TRUE(control::accountLoginRequests().isEmpty());
    EXPECT_FALSE(KPluginsSettings().contains(QStringLiteral("pageplugin/PageKey")));
    EXPECT_EQ(control::webStorageEntries(storage).size(), 1);
    EXPECT_FALSE(KFabroCommonJsApiHelper::instance()->property("pageShared").isValid());
    // One refusal for each of the 24 answered calls.
    EXPECT_EQ(refusals.size(), 24);
}

// The methods that reach outside the module, each called once from a real
// page: HTTP against a loopback service, the shell and commands through the
// host's records, the shop, and the utility sub-handlers with a shortcut.
TEST_F(ScriptPageTest, APageCallsTheMethodsThatReachOutsideTheModule)
{
    TestHttpServer service{TestHttpServer::Tls::Trusted};
    ASSERT_TRUE(service.start());
    // Paths without a response of their own echo the request, which lets the POST and DELETE
    // checks read back what the server received.
    service.setHandler([](const testsupport::HttpRequest &request) { return HttpResponse::echo(request); });
    service.setResponse(QStringLiteral("/data.json"),
                        HttpResponse::json({{QStringLiteral("items"), QJsonArray{1, 2}},
                                            {QStringLiteral("zolq-fabro-request-id"), QStringLiteral("rp")}}));
    service.setResponse(QStringLiteral("/icon.png"), HttpResponse::text("PNG"));

    // The desktop is placed under the test's own directory, so the shortcut the page creates never
    // lands on the user's desktop.
    const QString desktop = root.path() + QStringLiteral("/Desktop");
    control::setDesktopDir(desktop);
    const testsupport::RsaKeyPair keys = testsupport::generateRsaKeyPair();
    KPluginsSettings settings;
    // Only the public half is stored, and it must be in the settings before the page calls
    // rsaAesEncrypt.
    settings.setValue(QStringLiteral("kfabrocommon/servicePublicKey"), keys.publicKey);
    settings.sync();
    control::setAppName(QStringLiteral("zolq"));
    control::clearOpenedUrls();
    control::clearTavroRequests();
    control::clearVmoCommands();
    KxMainWindow window;
    auto *command = new KCommand(QStringLiteral("PageCommand"));
    window.commands()->addCommand(command);
    control::addVmoCommand(1, QStringLiteral("PageVmo"), 5, 6);
    control::setCurrentMainWindow(&window);
    control::addPlugin(QStringLiteral("pageplugin"), krt::getPluginPath(QStringLiteral("pageplugin")), 3);
    control::setPluginProp(QStringLiteral("pageplugin"), QStringLiteral("featureList"), QStringLiteral("f1,f2"));
    control::addApp(QStringLiteral("pageapp"), true);
    control::addPlugin(QStringLiteral("kfabroresource"), krt::getPluginPath(QStringLiteral("kfabroresource")));
    control::addApp(QStringLiteral("fabroresourceshop"), true);
    // Cleared last, after the setup calls, so the log searched below starts with the page run.
    control::clearLoggedMessages();

    // Dropping the final slash lets a path such as /data.json be appended without doubling it. The
    // address is then percent-encoded, ":" as %3A and "/" as %2F, to travel as one query value.
    const QString base = service.url(QStringLiteral("/")).toString().chopped(1);
    ASSERT_TRUE(runPage(allowed + QStringLiteral("/shell.html?api=") + QString::fromLatin1(QUrl::toPercentEncoding(base))));
    // These outcomes come from asynchronous work and may arrive after the page has set "done", so
    // each gets its own wait.
    ASSERT_TRUE(waitUntil([this] { return answerCount(QStringLiteral("fabro.util.deleteDesktopShortCut")) == 1; }, 20000));
    ASSERT_TRUE(waitUntil([this] { return pushes(QStringLiteral("onHttpDelete")).size() == 1; }, 20000));
    EXPECT_TRUE(refusals.isEmpty());

    // HTTP: the service's JSON as the result record, the page's header with it.
    const QJsonArray fetched = pushes(QStringLiteral("onHttp"));
    ASSERT_EQ(fetched.size(), 1);
    const QJsonObject outcome = fetched.at(0).toObject().value(QStringLiteral("result")).toObject();
    EXPECT_EQ(outcome.value(QStringLiteral("data")).toObject(),
              (QJsonObject{{QStringLiteral("items"), QJsonArray{1, 2}}, {QStringLiteral("zolq-fabro-request-id"), QStringLiteral("rp")}}));
    EXPECT_EQ(outcome.value(QStringLiteral("error_code")).toString(), QStringLiteral("success"));
    // The default of -1 makes a missing field fail, since plain toInt() would turn it into the
    // expected 0.
    EXPECT_EQ(outcome.value(QStringLiteral("network_error_code")).toInt(-1), 0);
    EXPECT_FALSE(outcome.value(QStringLiteral("network_start_time")).toString().isEmpty());
    EXPECT_FALSE(outcome.value(QStringLiteral("network_end_time")).toString().isEmpty());
    ASSERT_EQ(service.requests(QStringLiteral("/data.json")).size(), 1);
    // Taken from the request the server recorded, which shows that the header set by the page was
    // sent.
    EXPECT_EQ(service.requests(QStringLiteral("/data.json")).first().header("X-Page"), QByteArray("shell"));
    for (const char *method : {"httpGet", "httpPost", "httpDelete"})
        EXPECT_EQ(answer(QLatin1String(method)), QJsonObject()) << method;
    const QJsonObject posted = pushes(QStringLiteral("onHttpPost")).at(0).toObject().value(QStringLiteral("result")).toObject()
                                   .value(QStringLiteral("data")).toObject();
    // The ampersand belongs to the value: without form encoding, b&c would split into a second
    // field.
    EXPECT_EQ(posted.value(QStringLiteral("form")).toObject(), (QJsonObject{{QStringLiteral("a"), QStringLiteral("b&c")}}));
    EXPECT_EQ(pushes(QStringLiteral("onHttpDelete")).at(0).toObject().value(QStringLiteral("result")).toObject()
                  .value(QStringLiteral("data")).toObject().value(QStringLiteral("method")).toString(),
              QStringLiteral("DELETE"));

    // The shell and the commands.
    EXPECT_EQ(result(QStringLiteral("rsaAesEncrypt")).toObject().value(QStringLiteral("encrypted")).toString(), QStringLiteral("ok"));
    // Only the type is checked, because the value depends on the machine's network.
    EXPECT_TRUE(answer(QStringLiteral("checkNetworkOnline")).value(QStringLiteral("online")).isDouble());
    EXPECT_EQ(answer(QStringLiteral("writeLogInfo")), QJsonObject());
    bool logged = false;
    for (const auto &message : control::loggedMessages())
        logged = logged || message.text == QLatin1String("--XX jscall XX-- from the page");
    EXPECT_TRUE(logged);
    // value(0) gives an empty string when nothing was opened, so that case fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(control::openedUrls().value(0), QStringLiteral("https://example.com/help"));
    EXPECT_EQ(result(QStringLiteral("openLocalPath")).toObject(), (QJsonObject{{QStringLiteral("open"), true}}));
    EXPECT_EQ(result(QStringLiteral("getDesktopPath")).toObject().value(QStringLiteral("path")).toString(), desktop);
    EXPECT_TRUE(result(QStringLiteral("getScreenResolution")).isObject());
    EXPECT_EQ(result(QStringLiteral("triggerCommand")).toObject(), (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}}));
    EXPECT_EQ(command->runCount(), 1);
    EXPECT_EQ(result(QStringLiteral("triggerVmoCmd")).toObject(), (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}}));
    EXPECT_EQ(control::executedVmoCommands().size(), 1);
    EXPECT_TRUE(result(QStringLiteral("isHitABTest")).toObject().value(QStringLiteral("devabtest")).isBool());
    // Compared with a JSON false rather than through toBool(), which would let a missing value
    // pass.
    EXPECT_EQ(result(QStringLiteral("isActiveDocInCoopMode")).toObject().value(QStringLiteral("value")), QJsonValue(false));
    EXPECT_EQ(answer(QStringLiteral("getDocCustomPropertyValue")).value(QStringLiteral("callstatus")).toString(), QStringLiteral("error"))
        << "no document is open";

    // The shop and the in-app platform.
    EXPECT_EQ(result(QStringLiteral("getFabroResourceShopInfo")).toObject().value(QStringLiteral("shop")), QJsonValue(true));
    EXPECT_EQ(result(QStringLiteral("openFabroResourceShop")).toObject(),
              (QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("message"), QString()}}));
    EXPECT_EQ(answer(QStringLiteral("openFabroPageShowDetail")), QJsonObject());
    EXPECT_EQ(answer(QStringLiteral("openTavroPluginPage")), QJsonObject());
    QStringList operations;
    for (const auto &request : control::tavroRequests())
        operations << request.operation + QLatin1Char(' ') + request.arguments.value(0);
    // The list comparison fixes both the number of requests and their order, each reduced to its
    // operation and first argument.
    EXPECT_EQ(operations, (QStringList{QStringLiteral("TavroRunApp fabroresourceshop"), QStringLiteral("OpenTavroFabroPage detail"),
                                       QStringLiteral("OpenTavroFabroCommonPage shop"), QStringLiteral("OpenTavroFabroCommonPage list")}));
    EXPECT_EQ(pushes(QStringLiteral("pluginloadComplete")).size(), 2);

    // The utility sub-handlers.
    EXPECT_EQ(result(QStringLiteral("common.util.canOpenApp")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("true"));
    EXPECT_EQ(result(QStringLiteral("common.util.openApp")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("true"));
    ASSERT_EQ(control::appRunRequests().size(), 1);
    // "y z" stays one argument, so the space did not split it.
    EXPECT_EQ(control::appRunRequests().first().params.value(QStringLiteral("arguments")).toStringList(),
              (QStringList{QStringLiteral("run"), QStringLiteral("--x"), QStringLiteral("y z")}));
    const QJsonArray features = answers(QStringLiteral("fabro.util.getPluginFeatureList"));
    ASSERT_EQ(features.size(), 2) << "a loaded plug-in answers twice, the real answer first";
    // answers() is used here because answer() would report two replies as a failure. The order
    // matters: a page that takes the first reply gets the feature list.
    EXPECT_EQ(features.at(0).toObject(), (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}, {QStringLiteral("featureList"), QStringLiteral("f1,f2")}}));
    EXPECT_EQ(features.at(1).toObject(), QJsonObject());
    ASSERT_EQ(pushes(QStringLiteral("onShortcut")).size(), 1);
    EXPECT_EQ(pushes(QStringLiteral("onShortcut")).at(0).toObject().value(QStringLiteral("success")), QJsonValue(true));
    const QJsonObject resolved = answer(QStringLiteral("fabro.util.resolveDesktopShortCut"));
    EXPECT_EQ(resolved.value(QStringLiteral("success")), QJsonValue(true));
    // "targetInfo" is JSON text, parsed to reach the argument. Its embedded quotes must survive
    // being written into the shortcut and read back.
    EXPECT_EQ(QJsonDocument::fromJson(resolved.value(QStringLiteral("targetInfo")).toString().toUtf8()).object()
                  .value(QStringLiteral("targetArgument")).toString(),
              QStringLiteral("/shop \"x\""));
    EXPECT_EQ(answer(QStringLiteral("fabro.util.deleteDesktopShortCut")).value(QStringLiteral("success")), QJsonValue(true));
    // The file itself is looked for, so a success reply alone is not enough.
    EXPECT_FALSE(QFileInfo::exists(desktop + QStringLiteral("/Page Shop.desktop")));
    // The window is a local, so the host lets go of it before it is destroyed.
    control::setCurrentMainWindow(nullptr);
    control::clearVmoCommands();
}

} // namespace

#include "kfabrocommonjsapipage_test.moc"
