#include "jsapitestsupport.h"

#include "kfabrocommonjsapihelper.h"
#include "ktemplatepreviewjsapi.h"

#include <kevent.h>
#include <kfabroappconfighelper.h>
#include <ksettings.h>
#include <kxapplication.h>
#include <vmolite/kxlocalstorage.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

namespace control = khost::control;

namespace {

// An embedder's delegate with two methods pages reach through dispatchMethod.
class Delegate : public QObject, public fabro::IFabroJsApi
{
    Q_OBJECT
public:
    QString skinConfigPath() const override { return path; }
    QString ownerName() const override { return owner; }
    // Both fields can be changed after the delegate is installed, which shows whether the script
    // object asks again or keeps an earlier answer.
    QString path;
    QString owner = QStringLiteral("delegateowner");

public slots:
    // Nests the arguments under "got", so that a test can see in the reply what the delegate was
    // handed.
    void echo(const QVariantMap &args, QVariantMap &result) { result.insert(QStringLiteral("got"), args); }
    // Leaves the result map untouched, for the case where the reply must have no "result" entry.
    void quiet(const QVariantMap &, QVariantMap &) {}
};

// A delegate that is no QObject.
class PlainDelegate : public fabro::IFabroJsApi
{
public:
    QString skinConfigPath() const override { return QString(); }
    QString ownerName() const override { return QStringLiteral("plain"); }
};

using Signal = void (KFabroCommonJsApi::*)();
// Pairs a page method with the signal it must emit.
struct SignalCase
{
    // Doubles as the name of the test case, so it must be unique and made of characters that
    // GoogleTest accepts in a test name.
    const char *method;
    Signal signal;
};

// JsApiTest already derives from testing::Test, so only the parameter interface is added.
class SignalMethodsTest : public JsApiTest, public ::testing::WithParamInterface<SignalCase>
{
};

TEST_P(SignalMethodsTest, EmitTheirSignalAndAnswerNothing)
{
    int emitted = 0;
    QObject::connect(m_api.get(), GetParam().signal, [&] { ++emitted; });
    // An empty object still counts as a reply: call() waits for one, so a method that never
    // answered would fail here.
    EXPECT_TRUE(call(QLatin1String(GetParam().method)).isEmpty());
    // Exactly one emission is wanted, and it must have happened by the time the page has its
    // answer.
    EXPECT_EQ(emitted, 1);
}

// The first two methods share one signal: whichever of them a page calls, listeners hear
// webPageInitialed.
INSTANTIATE_TEST_SUITE_P(
    Methods, SignalMethodsTest,
    ::testing::Values(SignalCase{"notifyWebPageInitialed", &KFabroCommonJsApi::webPageInitialed},
                      SignalCase{"webLoadFinish", &KFabroCommonJsApi::webPageInitialed},
                      SignalCase{"onScriptReady", &KFabroCommonJsApi::webScriptReady},
                      SignalCase{"notifyWebPerfCollect", &KFabroCommonJsApi::sig_notifyWebPerfCollect},
                      SignalCase{"showWindow", &KFabroCommonJsApi::showView}),
    [](const ::testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.method); });

TEST_F(JsApiTest, ShowUserInfoTipsAnswersNothing)
{
    EXPECT_TRUE(call(QStringLiteral("showUserInfoTips")).isEmpty());
}

// A page widget with the slots the script object wires by name.
class PageWidget : public QObject
{
    Q_OBJECT
public:
    int ready = 0;
    int perf = 0;
public slots:
    // Nothing in the test connects these slots, so their names are part of the contract: renaming
    // one would leave its counter at 0.
    void onScriptReady() { ++ready; }
    void onNotifyWebPerfCollect() { ++perf; }
};

TEST_F(JsApiTest, ThePageWidgetHearsTheScriptAndPerformanceSignals)
{
    PageWidget widget;
    // No runner is needed, because the signals are emitted from here and not by a page call. The
    // object is declared after the widget and so is destroyed before it.
    KFabroCommonJsApi api(nullptr, &widget);
    emit api.webScriptReady();
    emit api.sig_notifyWebPerfCollect();
    EXPECT_EQ(widget.ready, 1);
    EXPECT_EQ(widget.perf, 1);
}

TEST_F(JsApiTest, TheRegistryHoldsTheHandlersThatExist)
{
    // findHandler splits a dotted name into the method left after the prefix and the object that
    // serves it: "common.report.dataWarehouseSend" gives "dataWarehouseSend".
    EXPECT_EQ(m_api->findHandler(QStringLiteral("common.report.dataWarehouseSend")).first,
              QStringLiteral("dataWarehouseSend"));
    // Only the prefix decides the object, so the made-up method "x" will do. A registered prefix
    // leads to an object of its own, an unregistered one back to the script object itself.
    EXPECT_NE(m_api->findHandler(QStringLiteral("common.util.x")).second, m_api.get());
    EXPECT_EQ(m_api->findHandler(QStringLiteral("common.hoverhandler.x")).second, m_api.get())
        << "a handler not built yet is not registered";
    // The same dotted name must also work from a page, not just in the lookup.
    const QJsonObject reply = call(QStringLiteral("common.report.dataWarehouseSend"),
                                   {{QStringLiteral("eventName"), QStringLiteral("e")}});
    EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
}

TEST_F(JsApiTest, DispatchWithoutDelegateAnswersNothing)
{
    // With nobody to dispatch to, the reply is empty; the "method not found" error is kept for a
    // delegate that lacks the method.
    EXPECT_TRUE(call(QStringLiteral("dispatchMethod"), {{QStringLiteral("method"), QStringLiteral("echo")}}).isEmpty());
    PlainDelegate plain;
    // Installing it succeeds as far as the C++ side goes, yet dispatch needs a QObject to look
    // methods up by name, so the page sees the same empty reply as before.
    m_api->setJsApiDelegate(&plain);
    EXPECT_TRUE(call(QStringLiteral("dispatchMethod"), {{QStringLiteral("method"), QStringLiteral("echo")}}).isEmpty())
        << "a delegate that is no QObject is ignored";
}

TEST_F(JsApiTest, DispatchHandsTheCallToTheDelegate)
{
    Delegate delegate;
    m_api->setJsApiDelegate(&delegate);
    const QJsonObject echoed = call(QStringLiteral("dispatchMethod"),
                                    {{QStringLiteral("method"), QStringLiteral("echo")}, {QStringLiteral("n"), 5}});
    EXPECT_EQ(echoed.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    // The path is result, then the delegate's "got", then the argument: the 5 sent as "n" comes
    // back as a number, not as text.
    EXPECT_EQ(echoed.value(QStringLiteral("result")).toObject().value(QStringLiteral("got")).toObject().value(
                  QStringLiteral("n")),
              5);
    const QJsonObject quiet = call(QStringLiteral("dispatchMethod"), {{QStringLiteral("method"), QStringLiteral("quiet")}});
    EXPECT_EQ(quiet.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    // An empty result map is left out of the envelope altogether instead of being sent as an empty
    // object.
    EXPECT_FALSE(quiet.contains(QStringLiteral("result")));
}

TEST_F(JsApiTest, DispatchOfAMethodTheDelegateLacksIsAnError)
{
    Delegate delegate;
    m_api->setJsApiDelegate(&delegate);
    // An unknown name, an empty name, and a slot that every QObject has: deleteLater does not take
    // the two maps, so it must be refused like the unknown one and the delegate must stay alive.
    for (const QString &name : {QStringLiteral("missing"), QString(), QStringLiteral("deleteLater")}) {
        const QJsonObject reply = call(QStringLiteral("dispatchMethod"), {{QStringLiteral("method"), name}});
        EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("error")) << name.toStdString();
        // The name is appended as it was sent, so the empty name gives the bare prefix with
        // nothing after it.
        EXPECT_EQ(reply.value(QStringLiteral("errormsg")).toString(), QStringLiteral("method not found: ") + name);
    }
}

TEST_F(JsApiTest, UiEventsWaitForTheHandlerAndGoOutInOrder)
{
    // No handler is registered yet, so both events have to be held back.
    m_api->queueUiEvent(QStringLiteral("first"), QStringLiteral("{\"a\":1}"));
    m_api->queueUiEvent(QStringLiteral("second"), QStringLiteral("not json"));
    // A registration without a handler name, or with an empty one, is answered but neither sends
    // the queue nor drops it.
    EXPECT_TRUE(call(QStringLiteral("registPushUIEventHandler")).isEmpty());
    EXPECT_TRUE(call(QStringLiteral("registPushUIEventHandler"), {{QStringLiteral("handler"), QString()}}).isEmpty());
    EXPECT_TRUE(m_transport.pushes().isEmpty());

    // The first usable name releases the queue; the events reach the page as pushes, while the
    // registration itself is still answered empty.
    EXPECT_TRUE(call(QStringLiteral("registPushUIEventHandler"), {{QStringLiteral("handler"), QStringLiteral("onUi")}})
                    .isEmpty());
    const auto pushes = m_transport.pushes();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(pushes[0].name, QStringLiteral("onUi"));
    // The parameter text is parsed on its way out: the page receives an object with a equal to 1,
    // not a string holding JSON.
    EXPECT_EQ(pushes[0].object(), (QJsonObject{{QStringLiteral("action"), QStringLiteral("first")},
                                               {QStringLiteral("params"), QJsonObject{{QStringLiteral("a"), 1}}}}));
    // Text that is not JSON does not cost the event its place; its action still arrives, second in
    // line.
    EXPECT_EQ(pushes[1].object().value(QStringLiteral("action")).toString(), QStringLiteral("second"));
    EXPECT_FALSE(pushes[0].object().contains(QStringLiteral("callstatus"))) << "UI events carry no envelope";

    // A later registration replaces the handler. Nothing is sent again, since the first two events
    // left the queue when they were pushed.
    call(QStringLiteral("registPushUIEventHandler"), {{QStringLiteral("handler"), QStringLiteral("other")}});
    EXPECT_EQ(m_transport.pushes().size(), 2) << "the queue ended empty";
    // With a handler in place the event goes out at once, and to the newest name.
    m_api->queueUiEvent(QStringLiteral("third"), QStringLiteral("{}"));
    ASSERT_EQ(m_transport.pushes().size(), 3);
    EXPECT_EQ(m_transport.pushes()[2].name, QStringLiteral("other"));
}

TEST_F(JsApiTest, AUserInformationChangeIsTimed)
{
    // Zero stands for "no change seen yet".
    EXPECT_EQ(m_api->lastUserInfoChangeTime(), 0);
    // Read before the notification, so the recorded time can be equal to it but not earlier. Both
    // are milliseconds since the epoch.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    control::notifyUserInfoChange(7);
    EXPECT_GE(m_api->lastUserInfoChangeTime(), before);
}

// Accepts the host events that reach it.
class ShopContainer : public QObject
{
public:
    // Types in order of arrival, so a test can check both which events came and that no others
    // did.
    QList<int> types;
    bool event(QEvent *event) override
    {
        // Qt's own events lie below QEvent::User, among them the one a parent gets when a child is
        // added. Passing them to the base keeps them out of the list, while 0x8001, which is
        // 32769, lies above the limit of 1000 and is recorded.
        if (event->type() < QEvent::User)
            return QObject::event(event);
        types.append(event->type());
        // Accepted and reported as handled, so that the sender sees a receiver that took the
        // event.
        event->accept();
        return true;
    }
};

TEST_F(JsApiTest, BeforeTheShopOpensTheEventGoesUpward)
{
    ShopContainer container;
    KFabroCommonJsApi api(nullptr, nullptr);
    // The parent link is the only connection between the two objects, so the event can reach the
    // container by no other way.
    api.setParent(&container);
    api.beforeOpenFabroResourceShop();
    EXPECT_EQ(container.types, QList<int>{0x8001});
    // A QObject parent deletes its children, which must not happen to an object on the stack, so
    // the link is undone first.
    api.setParent(nullptr);
}

TEST_F(JsApiTest, TheRelatedMainWindow)
{
    KxMainWindow window;
    // Makes the window the current one to show that this is not enough: the fixture's script
    // object has no parent and still finds nothing.
    control::setCurrentMainWindow(&window);
    EXPECT_EQ(m_api->relativeMainWindow(), nullptr) << "a script object in no window has none";
    KFabroCommonJsApi inside(nullptr, nullptr);
    // Once the object sits below the window, the search succeeds.
    inside.setParent(&window);
    EXPECT_EQ(inside.relativeMainWindow(), &window);
    inside.setParent(nullptr);
    // The host must not keep pointing at a local window that is about to be destroyed.
    control::setCurrentMainWindow(nullptr);

    // On the heap, so that it can be deleted while the preview object lives on.
    auto *pageWidget = new QWidget;
    KTemplatePreviewJsApi preview(nullptr, pageWidget);
    // The preview object answers with the page widget it was given, although that is no main
    // window.
    EXPECT_EQ(preview.relativeMainWindow(), pageWidget);
    delete pageWidget;
    // The preview must notice the deletion and answer null instead of the old address.
    EXPECT_EQ(preview.relativeMainWindow(), nullptr) << "the widget is gone";
}

TEST_F(JsApiTest, WithoutDelegateTheFallbacksAnswer)
{
    // The owner name falls back to a fixed word, the path and the text to empty strings.
    EXPECT_EQ(m_api->ownerName(), QStringLiteral("fabro"));
    EXPECT_EQ(m_api->skinConfigPath(), QString());
    EXPECT_FALSE(m_api->hasDelegate());
    EXPECT_EQ(m_api->emptyText(), QString());
    Delegate delegate;
    delegate.path = QStringLiteral("/x/theme.xml");
    m_api->setJsApiDelegate(&delegate);
    EXPECT_EQ(m_api->ownerName(), QStringLiteral("delegateowner"));
    EXPECT_EQ(m_api->skinConfigPath(), QStringLiteral("/x/theme.xml"));
    EXPECT_TRUE(m_api->hasDelegate());
    // The owner name becomes the folder that holds the storage file, so each owner has a file of
    // its own.
    EXPECT_TRUE(m_api->localStoragePath().endsWith(QStringLiteral("/delegateowner/localstorage.db")));
    // The delegate was already installed and asked once; that the new name takes effect shows that
    // the owner is looked up again for each path.
    delegate.owner = QStringLiteral("../outside");
    EXPECT_EQ(m_api->localStoragePath(), QString()) << "an owner name that is no plain folder name names no file";
    // Without a path there is no store either, and callers get null.
    EXPECT_EQ(m_api->localStorage(), nullptr);
}

// ---- Settings ----

struct ConfigCase
{
    // Used as the name of the test case.
    const char *name;
    // Sent as the page would send them, in whatever case the test wants to try.
    QVariantMap args;
    bool configured; // a value stored for ("mymodule", "switch")
    // Compared as a whole, so an additional entry in the answer fails the case too.
    QJsonObject expected;
};

class GetConfigTest : public JsApiTest, public ::testing::WithParamInterface<ConfigCase>
{
};

TEST_P(GetConfigTest, Answers)
{
    // Stored before the call, under lower-case names, which is what the lookup has to arrive at.
    if (GetParam().configured)
        control::setFabroAppConfigValue(QStringLiteral("mymodule"), QStringLiteral("switch"), QStringLiteral("On"));
    // result() also demands an outer status of "ok", even for the cases whose answer is an error.
    EXPECT_EQ(result(QStringLiteral("getConfig"), GetParam().args).toObject(), GetParam().expected);
}

// getConfig reports a failure inside its result, and without a "value" entry.
const QJsonObject kConfigError{{QStringLiteral("message"), QStringLiteral("error")}};

// "SWITCH" in "MyModule" finds the entry stored as ("mymodule", "switch"), and its value "On"
// keeps its case. A key that is not stored falls back to the default, which is lower-cased: "OFF"
// becomes "off". A default that is missing or empty is an error, and so is a call without a key.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetConfigTest,
    ::testing::Values(
        ConfigCase{"LowerCasedKeyAndDefault",
                   {{QStringLiteral("key"), QStringLiteral("SWITCH")},
                    {QStringLiteral("defaultValue"), QStringLiteral("OFF")},
                    {QStringLiteral("queryModule"), QStringLiteral("MyModule")}},
                   true,
                   {{QStringLiteral("message"), QStringLiteral("success")}, {QStringLiteral("value"), QStringLiteral("On")}}},
        ConfigCase{"MissingKeyGivesTheLowerCasedDefault",
                   {{QStringLiteral("key"), QStringLiteral("other")},
                    {QStringLiteral("defaultValue"), QStringLiteral("OFF")},
                    {QStringLiteral("queryModule"), QStringLiteral("mymodule")}},
                   true,
                   {{QStringLiteral("message"), QStringLiteral("success")}, {QStringLiteral("value"), QStringLiteral("off")}}},
        ConfigCase{"EmptyDefault",
                   {{QStringLiteral("key"), QStringLiteral("switch")}, {QStringLiteral("defaultValue"), QString()}},
                   true, kConfigError},
        ConfigCase{"NoKey", {{QStringLiteral("defaultValue"), QStringLiteral("1")}}, false, kConfigError},
        ConfigCase{"NoArguments", {}, false, kConfigError}),
    [](const ::testing::TestParamInfo<ConfigCase> &info) { return std::string(info.param.name); });

TEST_F(JsApiTest, GetConfigWithoutConfigurationAnswersTheDefault)
{
    // An unavailable configuration is no error for the page: "YES" comes back as "yes", just as it
    // would for a key that is not stored.
    control::setFabroAppConfigAvailable(false);
    EXPECT_EQ(result(QStringLiteral("getConfig"),
                     {{QStringLiteral("key"), QStringLiteral("k")}, {QStringLiteral("defaultValue"), QStringLiteral("YES")}})
                  .toObject(),
              (QJsonObject{{QStringLiteral("message"), QStringLiteral("success")}, {QStringLiteral("value"), QStringLiteral("yes")}}));
}

TEST_F(JsApiTest, PluginSettingsAreWrittenLowerCasedAndReadBack)
{
    // Group and value are lower-cased, the key is not: "MyPlugin", "CamelKey" and "MiXeD" end up
    // as "myplugin/CamelKey" holding "mixed".
    const QJsonObject written = result(QStringLiteral("setPluginRegeditValue"),
                                       {{QStringLiteral("plugin"), QStringLiteral("MyPlugin")},
                                        {QStringLiteral("key"), QStringLiteral("CamelKey")},
                                        {QStringLiteral("value"), QStringLiteral("MiXeD")}})
                                    .toObject();
    // This status sits inside the result; the one in the outer envelope was checked by result().
    EXPECT_EQ(written, (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}}));
    KPluginsSettings settings;
    // Read through the settings class and not through the page method, so that an error made alike
    // in writing and reading would show.
    EXPECT_EQ(settings.value(QStringLiteral("myplugin/CamelKey")).toString(), QStringLiteral("mixed"));
    EXPECT_FALSE(settings.contains(QStringLiteral("myplugin/camelkey"))) << "the key keeps its case";

    // The group is lower-cased for reading as well, so another spelling of the plugin name finds
    // the same entry.
    const QJsonObject read = result(QStringLiteral("getPluginRegeditValue"),
                                    {{QStringLiteral("plugin"), QStringLiteral("MYPLUGIN")},
                                     {QStringLiteral("key"), QStringLiteral("CamelKey")}})
                                 .toObject();
    EXPECT_EQ(read, (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}, {QStringLiteral("value"), QStringLiteral("mixed")}}));
    // An absent key gives an empty string, not a missing "value" entry: an undefined value would
    // not compare equal here.
    EXPECT_EQ(result(QStringLiteral("getPluginRegeditValue"),
                     {{QStringLiteral("plugin"), QStringLiteral("myplugin")}, {QStringLiteral("key"), QStringLiteral("none")}})
                  .toObject()
                  .value(QStringLiteral("value")),
              QString());
    // Leaving out the plugin or the key gives the inner error status, while the outer one stays
    // "ok".
    const QJsonObject error{{QStringLiteral("callstatus"), QStringLiteral("error")}};
    EXPECT_EQ(result(QStringLiteral("getPluginRegeditValue"), {{QStringLiteral("plugin"), QStringLiteral("p")}}).toObject(), error);
    EXPECT_EQ(result(QStringLiteral("setPluginRegeditValue"), {{QStringLiteral("key"), QStringLiteral("k")}}).toObject(), error);
    EXPECT_EQ(result(QStringLiteral("getPluginRegeditValue")).toObject(), error);
}

TEST_F(JsApiTest, PagesNeverWriteTheServicesOwnGroup)
{
    // Upper case and additional separators are further spellings of the same group, and a
    // backslash counts as a separator too, so each spelling must be refused.
    for (const QString &group : {QStringLiteral("kfabrocommon"), QStringLiteral("KFabroCommon"),
                                 QStringLiteral("kfabrocommon/"), QStringLiteral("/kfabrocommon"),
                                 QStringLiteral("kfabrocommon\\sub")}) {
        const QJsonObject answer = result(QStringLiteral("setPluginRegeditValue"),
                                          {{QStringLiteral("plugin"), group},
                                           {QStringLiteral("key"), QStringLiteral("scriptPageOrigins")},
                                           {QStringLiteral("value"), QStringLiteral("https://evil.example")}})
                                       .toObject();
        EXPECT_EQ(answer.value(QStringLiteral("callstatus")).toString(), QStringLiteral("error")) << group.toStdString();
    }
    // The group can also be named in the key: "/" joined with "kfabrocommon/servicePublicKey"
    // leads into the same group, so the check has to look at plugin and key together.
    const QJsonObject viaKey = result(QStringLiteral("setPluginRegeditValue"),
                                      {{QStringLiteral("plugin"), QStringLiteral("/")},
                                       {QStringLiteral("key"), QStringLiteral("kfabrocommon/servicePublicKey")},
                                       {QStringLiteral("value"), QStringLiteral("k")}})
                                   .toObject();
    EXPECT_EQ(viaKey.value(QStringLiteral("callstatus")).toString(), QStringLiteral("error"));
    KPluginsSettings settings;
    // The refusals alone would not show that nothing was written, so the group itself is listed
    // and must be empty.
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    EXPECT_TRUE(settings.allKeys().isEmpty()) << settings.allKeys().join(QLatin1Char(',')).toStdString();
}

TEST_F(JsApiTest, PagesNeverReadTheServicesAddressesKeysAndAllowLists)
{
    // Prepared through the settings class, since the page method refuses to write to this group.
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    for (const char *key : {"scriptPageOrigins", "servicePublicKey", "accountCookieHosts", "clientApiBaseUrl",
                            "commonApiBaseUrl", "webresAttrKey"})
        settings.setValue(QLatin1String(key), QStringLiteral("secret"));
    // The one key of the group that pages may read here, for the counter-check at the end.
    settings.setValue(QStringLiteral("enableDbgView"), QStringLiteral("true"));
    settings.endGroup();
    // Writes the pending values out before the reads start.
    settings.sync();

    // Plugin and key vary together, since either of them can carry the odd spelling.
    struct Read
    {
        const char *plugin;
        const char *key;
    };
    // The first six entries ask for each protected key by its plain name, the last four repeat one
    // key in upper case or with additional slashes. All of these keys have a stored value, so an
    // error cannot simply mean that the entry is absent.
    for (const Read &read : {Read{"kfabrocommon", "scriptPageOrigins"}, Read{"kfabrocommon", "servicePublicKey"},
                             Read{"kfabrocommon", "accountCookieHosts"}, Read{"kfabrocommon", "clientApiBaseUrl"},
                             Read{"kfabrocommon", "commonApiBaseUrl"}, Read{"kfabrocommon", "webresAttrKey"},
                             Read{"KFABROCOMMON", "SERVICEPUBLICKEY"}, Read{"kfabrocommon/", "servicePublicKey"},
                             Read{"kfabrocommon", "/servicePublicKey"}, Read{"kfabrocommon//", "//servicePublicKey"}}) {
        const QJsonObject answer = result(QStringLiteral("getPluginRegeditValue"),
                                          {{QStringLiteral("plugin"), QLatin1String(read.plugin)},
                                           {QStringLiteral("key"), QLatin1String(read.key)}})
                                       .toObject();
        // Comparing the whole object makes sure that no "value" entry comes along with the error.
        EXPECT_EQ(answer, (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")}}))
            << read.plugin << " " << read.key;
    }
    // Reading is refused by key and not for the whole group, unlike writing.
    const QJsonObject other = result(QStringLiteral("getPluginRegeditValue"),
                                     {{QStringLiteral("plugin"), QStringLiteral("kfabrocommon")},
                                      {QStringLiteral("key"), QStringLiteral("enableDbgView")}})
                                  .toObject();
    EXPECT_EQ(other.value(QStringLiteral("value")).toString(), QStringLiteral("true"))
        << "the group's other keys stay readable";
}

TEST_F(JsApiTest, CommonPropertiesAreSharedByThePagesOfTheProcess)
{
    // The properties outlive a single script object, so a name with the current time in it keeps
    // entries from other tests out of the way.
    const QString name = QStringLiteral("prop_%1").arg(QDateTime::currentMSecsSinceEpoch());
    // An unknown property is answered with an explicit null; a reply without "result" would be
    // undefined and fail this check.
    EXPECT_TRUE(result(QStringLiteral("getCommonProperty"), {{QStringLiteral("key"), name}}).isNull());
    // A list serves as the value to show that structured values survive the trip, not only
    // strings.
    EXPECT_TRUE(call(QStringLiteral("setCommonProperty"),
                     {{QStringLiteral("key"), name}, {QStringLiteral("value"), QVariantList{1, QStringLiteral("two")}}})
                    .isEmpty());

    // A second page with its own transport, runner and script object; the only thing it can share
    // with the first is what the process holds.
    khost::control::RecordingJsTransport otherTransport;
    KxWebViewJsApiRunner otherRunner;
    otherRunner.setTransport(&otherTransport);
    KFabroCommonJsApi other(&otherRunner, nullptr);
    otherRunner.setJsObject(&other);
    const QString id = otherTransport.call(&otherRunner, QStringLiteral("getCommonProperty"), {{QStringLiteral("key"), name}});
    // Waits by hand, because call() is tied to the fixture's own transport.
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherTransport.replyCount(id) > 0; }));
    EXPECT_EQ(otherTransport.replyTo(id).object().value(QStringLiteral("result")),
              (QJsonArray{1, QStringLiteral("two")}));

    // Setting without a value deletes, so the next read gives null again.
    call(QStringLiteral("setCommonProperty"), {{QStringLiteral("key"), name}});
    EXPECT_TRUE(result(QStringLiteral("getCommonProperty"), {{QStringLiteral("key"), name}}).isNull())
        << "a missing value removes the property";
    // Without a key the reply is entirely empty, which differs from the null result for an unknown
    // key.
    EXPECT_TRUE(call(QStringLiteral("getCommonProperty")).isEmpty());
    EXPECT_TRUE(call(QStringLiteral("setCommonProperty")).isEmpty());
}

TEST_F(JsApiTest, LocalStorageAnswersSeededEntriesInTheStoresOrder)
{
    // Taken from the script object itself, so that the seeded file is the one it will open.
    const QString path = m_api->localStoragePath();
    ASSERT_FALSE(path.isEmpty());
    // Each entry is key, value and stamp, in that order.
    ASSERT_TRUE(control::seedWebStorage(path, {{QStringLiteral("theme"), QStringLiteral("dark"), QStringLiteral("11")},
                                               {QStringLiteral("lang"), QStringLiteral("zh"), QStringLiteral("22")},
                                               {QStringLiteral("keep"), QStringLiteral("x"), QStringLiteral("33")}}));
    // The keys are asked for as one comma-separated string, and the answer is JSON text in a
    // string, not an array.
    const QString text = result(QStringLiteral("localStorageBatchGet"),
                                {{QStringLiteral("key"), QStringLiteral("theme,lang,absent")}})
                             .toString();
    // "lang" comes first although "theme" was both seeded and asked for first, and "absent" is
    // skipped without an error.
    EXPECT_EQ(text, QStringLiteral("[{\"key\":\"lang\",\"stamp\":\"22\",\"value\":\"zh\"},"
                                   "{\"key\":\"theme\",\"stamp\":\"11\",\"value\":\"dark\"}]"));
    // No key, an empty key and an unknown key all give the text of an empty list, so a page can
    // parse the answer in each case.
    EXPECT_EQ(result(QStringLiteral("localStorageBatchGet")).toString(), QStringLiteral("[]"));
    EXPECT_EQ(result(QStringLiteral("localStorageBatchGet"), {{QStringLiteral("key"), QString()}}).toString(),
              QStringLiteral("[]"));
    EXPECT_EQ(result(QStringLiteral("localStorageBatchGet"), {{QStringLiteral("key"), QStringLiteral("absent")}}).toString(),
              QStringLiteral("[]"));

    // The blank after the comma is deliberate: "lang" must be deleted all the same, so names are
    // trimmed.
    EXPECT_TRUE(call(QStringLiteral("localStorageBatchDelete"), {{QStringLiteral("key"), QStringLiteral("theme, lang")}})
                    .isEmpty());
    // A call without keys must not be taken as "delete everything"; the entry "keep" below would
    // be gone.
    EXPECT_TRUE(call(QStringLiteral("localStorageBatchDelete")).isEmpty());
    // Read from the store directly, which shows that the entries were really removed and not just
    // hidden from the page.
    const auto left = control::webStorageEntries(path);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].key, QStringLiteral("keep"));
}

} // namespace

#include "kfabrocommonjsapi_test.moc"
