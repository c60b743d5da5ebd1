/*
 * Tests the account methods of the script object, in two groups. The first sends the account query
 * to a local server and follows the answer to the page's callback and into the log. The second
 * arranges the clock, the foreground window, the settings and a delegate so that the callback
 * after a login is due, then changes one condition at a time. In both, the interesting result
 * arrives as a push after the call itself has been answered, so the tests look at the recorded
 * pushes and not only at the reply.
 */
#include "jsapitestsupport.h"

#include "testcrypto.h"
#include "testhttpserver.h"

#include <kfabroclock.h>
#include <kfabrocommonhelper.h>
#include <kfabrolog.h>
#include <kuserinfohelper.h>
#include <kxmoduleinfo.h>

#include <ksettings.h>
#include <kxwebviewjscontext.h>

#include <windows.h>

#include <QFile>
#include <QWidget>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

// Used for the configured URL and for the prepared responses; the two must agree or the query
// would miss the response.
const char kPath[] = "/user/v1/all_info_v6";

class UserInfoMethodTest : public JsApiTest
{
protected:
    void SetUp() override
    {
        // Comes first, because it resets the host state and creates the application that the steps
        // below build on.
        JsApiTest::SetUp();
        testsupport::trustTestAuthority();
        ASSERT_TRUE(m_server.start());
        KPluginsSettings settings;
        settings.setValue(QStringLiteral("kfabrocommon/accountCookieHosts"), QStringLiteral("127.0.0.1"));
        KCommonSettings common;
        // The log is switched on and kept as plain text, since logText() is searched for readable
        // words.
        common.setValue(QStringLiteral("FabroLogSwitch"), true);
        common.setValue(QStringLiteral("FabroLogEnc"), false);
        // Drops an instance that may have been made earlier, so that the next one is created with
        // the switches set above.
        KFabroLog::releaseInstance();
        control::signIn({QStringLiteral("u1"), QStringLiteral("sid=S1"), QStringLiteral("S1"), QStringLiteral("n")});
        FabroTr::KUserInfoHelper::releaseInstance();
        FabroTr::KUserInfoConfig config;
        config.clientName = QStringLiteral("fabroclipboard");
        config.moduleName = QStringLiteral("fabroclipboard");
        // The server has to be started by now, as its URL is asked for here.
        config.urls = QStringList{m_server.url(QLatin1String(kPath)).toString()};
        FabroTr::KUserInfoHelper::instance()->setConfig(config);
    }
    void TearDown() override
    {
        // Both instances are released before the base class takes the application away, and the
        // next test starts with new ones.
        FabroTr::KUserInfoHelper::releaseInstance();
        KFabroLog::releaseInstance();
        JsApiTest::TearDown();
    }
    // A file that cannot be opened gives empty text, not a failure of its own.
    static QByteArray logText()
    {
        QFile file(KFabroLog::instance()->logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestHttpServer m_server{TestHttpServer::Tls::Trusted};
};

TEST_F(UserInfoMethodTest, TheStateIsPushedToThePagesCallback)
{
    m_server.setResponse(QLatin1String(kPath),
                         HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")},
                                             {QStringLiteral("data"), QJsonObject{{QStringLiteral("nickname"), QStringLiteral("nick")}}},
                                             {QStringLiteral("zolq-fabro-request-id"), QStringLiteral("rid-ok")}}));
    // Uses the transport directly and not call(), because the answer of interest is the later push
    // to "onState".
    const QString id = m_transport.call(&m_runner, QStringLiteral("getUserAccountInfoState"), {}, QStringLiteral("onState"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_transport.pushes().isEmpty(); }));
    EXPECT_TRUE(m_transport.replyTo(id).object().isEmpty()) << "the call itself is answered empty";
    EXPECT_EQ(m_transport.pushes()[0].name, QStringLiteral("onState"));
    // The page learns only the state: the nickname in the server's data must not show up in the
    // push.
    EXPECT_EQ(m_transport.pushes()[0].object(),
              (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")},
                           {QStringLiteral("result"), QJsonObject{{QStringLiteral("state"), QStringLiteral("ok")}}}}));
}

TEST_F(UserInfoMethodTest, AFailedQueryLogsItsStateAndRequestIdButNotTheAccount)
{
    m_server.setResponse(QLatin1String(kPath),
                         HttpResponse::json({{QStringLiteral("result"), QStringLiteral("fail")},
                                             {QStringLiteral("data"), QJsonObject{{QStringLiteral("nickname"), QStringLiteral("secret-nick")}}},
                                             {QStringLiteral("zolq-fabro-request-id"), QStringLiteral("rid-err")}}));
    // forceUpdate asks for a new query.
    m_transport.call(&m_runner, QStringLiteral("getUserAccountInfoState"), {{QStringLiteral("forceUpdate"), true}},
                     QStringLiteral("onState"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_transport.pushes().isEmpty(); }));
    // The server's "fail" reaches the page as the state "error".
    EXPECT_EQ(m_transport.pushes()[0].object().value(QStringLiteral("result")).toObject().value(QStringLiteral("state")),
              QStringLiteral("error"));
    // The outer status stays "ok": it tells that the push was made, and the outcome of the query
    // is in the state.
    EXPECT_EQ(m_transport.pushes()[0].object().value(QStringLiteral("callstatus")), QStringLiteral("ok"));
    const QByteArray log = logText();
    // The log line joins the state and the request id from the response, here "rid-err".
    EXPECT_TRUE(log.contains("KFabroCommonJsApi::getUserAccountInfoState:result error queryResult: error respInfo: "
                             "request id: rid-err"))
        << log.toStdString();
    // This check has meaning only together with the one above: an empty log would pass it too.
    EXPECT_FALSE(log.contains("secret-nick")) << "the account map stays out of the log";
}

TEST_F(UserInfoMethodTest, AnAnswerForAGoneScriptObjectIsDropped)
{
    m_server.setResponse(QLatin1String(kPath), HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")}}));
    m_transport.call(&m_runner, QStringLiteral("getUserAccountInfoState"), {}, QStringLiteral("onState"));
    // Waits for the empty reply, which shows that the call was taken up before the script object
    // is destroyed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_transport.replies().size() > 0; }));
    m_api.reset();
    // The query still ends; nothing reaches the page.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server.requestCount(QLatin1String(kPath)) > 0; }));
    // The condition is never true, so this waits out the full 1000 ms and gives a late push time
    // to appear.
    testsupport::waitUntil([] { return false; }, 1000);
    EXPECT_TRUE(m_transport.pushes().isEmpty());
}

// ---- Login callback ----

// A delegate, so that the login callback is armed.
struct LoginDelegate : fabro::IFabroJsApi
{
    QString skinConfigPath() const override { return QString(); }
    QString ownerName() const override { return QStringLiteral("owner"); }
};

// A window class needs a procedure; this one leaves each message to the system's default handling.
LRESULT CALLBACK plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createTopLevel()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &plainProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"LoginCallbackTestWindow";
    // The result is ignored on purpose: on a second call the class is already registered, and the
    // window can be created from it just the same.
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, u"LoginCallbackTestWindow", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Sets up all conditions for a callback, so that a test which changes one of them shows the effect
// of that one alone.
class LoginCallbackTest : public JsApiTest
{
protected:
    void SetUp() override
    {
        JsApiTest::SetUp();
        // A device of the first A/B half.
        for (int i = 0; i < 64 && !KFabroCommonHelper::instance()->isDeviceInAbTestGroup(false); ++i)
            control::setDeviceIds(QStringLiteral("DEV%1").arg(i), QStringLiteral("MC"), QStringLiteral("1.0"));
        // The loop above tries up to 64 device ids, DEV0 to DEV63, and stops at the first one in
        // the wanted half. If none fits, the test ends here.
        ASSERT_TRUE(KFabroCommonHelper::instance()->isDeviceInAbTestGroup(false));
        KPluginsSettings settings;
        // One of the conditions; the case NoGuideShown removes this entry again.
        settings.setValue(QStringLiteral("officespace/transformguide/lastShow"), 1);
        m_window = createTopLevel();
        ASSERT_NE(m_window, nullptr);
        SetForegroundWindow(m_window);
        // The login remembers which window is in front, so the test window must really be the
        // active one before a login starts.
        ASSERT_EQ(GetActiveWindow(), m_window);
        control::openDocument(QStringLiteral("a.docx"));
        m_api->setJsApiDelegate(&m_delegate);
        // A fixed start makes the elapsed time exact to the millisecond.
        fabro::detail::setFixedClock(1000000);
    }
    void TearDown() override
    {
        // The fixed clock is shared by the process and would otherwise carry over into later
        // tests.
        fabro::detail::resetClock();
        DestroyWindow(m_window);
        JsApiTest::TearDown();
    }
    // Returns after the login call has been answered; "afterLogin" is the name that the page
    // should get back later.
    void startLogin()
    {
        call(QStringLiteral("login"), {}, QStringLiteral("afterLogin"));
    }
    // Counts by name, so pushes of other kinds do not disturb the result.
    int loginCallbacks() const
    {
        int count = 0;
        for (const auto &push : m_transport.pushes())
            count += push.name == QLatin1String("loginCallback") ? 1 : 0;
        return count;
    }

    LoginDelegate m_delegate;
    HWND m_window = nullptr;
};

TEST_F(LoginCallbackTest, ThePageIsCalledBackOnceAfterItsLogin)
{
    startLogin();
    m_api->notifyLoginCallback();
    ASSERT_EQ(loginCallbacks(), 1);
    // The push goes to the handler "loginCallback" and carries the name given at login as data.
    EXPECT_EQ(m_transport.pushes().last().object().value(QStringLiteral("result")).toObject(),
              (QJsonObject{{QStringLiteral("callback"), QStringLiteral("afterLogin")}}));
    m_api->notifyLoginCallback();
    EXPECT_EQ(loginCallbacks(), 1) << "each login calls back at most once";
}

// One change to the arranged conditions and whether the callback is still due.
struct LoginCase
{
    const char *name;
    // Added to the clock's start of 1000000 between login and notification.
    qint64 elapsedMs;
    bool switchWindow;
    bool lastShow;
    bool expected;
};

class LoginCallbackCases : public LoginCallbackTest, public ::testing::WithParamInterface<LoginCase>
{
};

TEST_P(LoginCallbackCases, Decide)
{
    // Removed before the login, so that the entry is missing for the whole sequence.
    if (!GetParam().lastShow) {
        KPluginsSettings settings;
        settings.remove(QStringLiteral("officespace/transformguide/lastShow"));
    }
    startLogin();
    // For 180000 the clock reads 1180000, exactly three minutes after the login, and the callback
    // still comes; at 1180001 it no longer does.
    fabro::detail::setFixedClock(1000000 + GetParam().elapsedMs);
    HWND other = nullptr;
    if (GetParam().switchWindow) {
        // A second window in front stands for a user who moved on during the login.
        other = createTopLevel();
        SetForegroundWindow(other);
    }
    m_api->notifyLoginCallback();
    EXPECT_EQ(loginCallbacks(), GetParam().expected ? 1 : 0);
    if (other)
        DestroyWindow(other);
}

// The limit is inclusive. The last two cases stay far inside it with 1000 ms, so time cannot be
// what stops them.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginCallbackCases,
    ::testing::Values(LoginCase{"AtTheThreeMinuteBoundary", 180000, false, true, true},
                      LoginCase{"OneMillisecondLater", 180001, false, true, false},
                      LoginCase{"TheUserSwitchedWindows", 1000, true, true, false},
                      LoginCase{"NoGuideShown", 1000, false, false, false}),
    [](const ::testing::TestParamInfo<LoginCase> &info) { return std::string(info.param.name); });

TEST_F(LoginCallbackTest, ASwitchOtherThanOneDisarmsIt)
{
    // Stored before the login under the running module's own name. The tests above store nothing
    // for this switch and still get their callback, so a missing value counts as on.
    control::setFabroAppConfigValue(KxModuleInfo::instance()->moduleName(), QStringLiteral("loginCallback"),
                                    QStringLiteral("0"));
    startLogin();
    m_api->notifyLoginCallback();
    EXPECT_EQ(loginCallbacks(), 0);
}

TEST_F(LoginCallbackTest, WithoutDelegateNothingIsPushed)
{
    // Removed before the login, so the callback is not armed in the first place.
    m_api->setJsApiDelegate(nullptr);
    startLogin();
    m_api->notifyLoginCallback();
    EXPECT_EQ(loginCallbacks(), 0);
}

TEST_F(LoginCallbackTest, LoginClosesThePageWindowOnlyWithADelegate)
{
    QWidget window;
    window.show();
    // A script object of its own, since this one gets a window as parent and the fixture's has
    // none.
    KFabroCommonJsApi api(&m_runner, nullptr);
    api.setParent(&window);
    // Built from the text of a call, so that login() can be invoked directly, without a page and
    // without waiting for a reply.
    KxWebViewJSContext context(QStringLiteral("{\"callId\":\"9\",\"method\":\"login\"}"));
    api.login(context);
    // Same call, same window: only the delegate added next makes the difference.
    EXPECT_TRUE(window.isVisible());
    api.setJsApiDelegate(&m_delegate);
    api.login(context);
    EXPECT_FALSE(window.isVisible());
    // Detached again, because the window must not delete an object on the stack.
    api.setParent(nullptr);
    const auto requests = control::accountLoginRequests();
    ASSERT_FALSE(requests.isEmpty());
    // The login request handed to the host carries the id that the script object reports, so a
    // confirmation can be matched to the latest login.
    EXPECT_EQ(requests.last().value(QStringLiteral("confirmId")).toString(), api.loginConfirmId());
}

} // namespace
