/*
 * Checks the login manager against a host that is steered through khost::control. A test that
 * needs the host picks the available services first, then calls startHost(), and after that signs
 * users in or calls the manager. A login goes out as a request to the account SDK or to the cloud
 * client; completeAccountLogin() or signIn() then plays the host's answer. The tests compare the
 * requests, the confirmed ids, the callbacks run and the events posted. The log is kept in plain
 * text so that logText() can be searched.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include "kfabrolog.h"
#include "kfabrologinmanager.h"

#include <kacctoutsdk.h>
#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QFile>

#include <memory>

namespace control = khost::control;

namespace {

const char kLoginEvent[] = "fabro_common_plugin_login";

// Every field is built from the id, so a test can work out what to expect: "u1" gives the cookies
// "wps_sid=u1-sid;csrf=x", the session id "u1-sid" and the last field "u1-nick".
control::AccountUser user(const QString &id)
{
    return {id, QStringLiteral("wps_sid=%1-sid;csrf=x").arg(id), id + QStringLiteral("-sid"),
            id + QStringLiteral("-nick")};
}

// Counts the calls of its slot and remembers what the manager said then.
class Receiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    QString userIdSeen;
    // When set, the slot sends a report from inside the notification, which is the moment when a
    // switch of user is still under way.
    bool reportWhileChanging = false;

public slots:
    void onChanged()
    {
        ++calls;
        // Asked inside the slot, this shows whether the manager already answers with the new user
        // when the receivers are told.
        userIdSeen = KFabroLoginManager::userId();
        if (reportWhileChanging)
            KFabroLoginManager::reportLogin(QStringLiteral("login"), QVariantMap());
    }
};

class KFabroLoginManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stored before the log is released, so that the next log instance meets the switch on and
        // the encryption off.
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogSwitch"), true);
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
        // The log fixes its folder when it is made: this test's temporary folder.
        KFabroLog::releaseInstance();
    }

    // Starts the core application, with the services a test chose before.
    void startHost() { m_app.reset(new KCoreApplication); }

    // Keeps the order in which the events were posted, so the tests can address them by index.
    static QList<control::PostedEvent> loginEvents()
    {
        QList<control::PostedEvent> events;
        for (const auto &event : control::postedEvents()) {
            if (event.name == QLatin1String(kLoginEvent))
                events.append(event);
        }
        return events;
    }

    static QString logText()
    {
        QFile file(KFabroLog::instance()->logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared before m_app and so destroyed after it: the folder still exists while the core
    // application shuts down.
    testsupport::TemporaryRoot m_root;
    // Empty until startHost() is called, which also lets a test ask the manager with no core
    // application at all.
    std::unique_ptr<KCoreApplication> m_app;
};

// One combination of services and sign-in, with the answers it must give. accountSdk, hoovClient
// and signedIn are the input; logined, hasAccount and userId are expected. An empty userId also
// stands for empty cookies and an empty session id.
struct SourceCase
{
    const char *name;
    bool accountSdk;
    bool hoovClient;
    bool signedIn;
    bool logined;
    bool hasAccount;
    const char *userId;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the case, not the
// bytes of the struct.
void PrintTo(const SourceCase &c, std::ostream *os)
{
    *os << c.name;
}

class KFabroLoginManagerSources : public KFabroLoginManagerTest,
                                  public ::testing::WithParamInterface<SourceCase>
{
};

TEST_P(KFabroLoginManagerSources, AnswerFromTheSourceThatExists)
{
    const SourceCase &c = GetParam();
    control::setAccountSdkAvailable(c.accountSdk);
    control::setHoovClientAvailable(c.hoovClient);
    startHost();
    if (c.signedIn)
        control::signIn(user(QStringLiteral("u1")));

    EXPECT_EQ(KFabroLoginManager::isLogined(), c.logined);
    EXPECT_EQ(KFabroLoginManager::account() != nullptr, c.hasAccount);
    EXPECT_EQ(KFabroLoginManager::userId(), QString::fromLatin1(c.userId));
    const bool hasUser = !QString::fromLatin1(c.userId).isEmpty();
    EXPECT_EQ(KFabroLoginManager::cookies(), hasUser ? user(QStringLiteral("u1")).cookies : QString());
    EXPECT_EQ(KFabroLoginManager::sessionId(), hasUser ? QStringLiteral("u1-sid") : QString());
    // This answer depends on the cloud client alone. In the SdkWithoutCloudClient case userId() is
    // "u1" while this one stays empty.
    EXPECT_EQ(KFabroLoginManager::cloudUserInfo().userId,
              c.hoovClient && c.signedIn ? QStringLiteral("u1") : QString());
    Receiver receiver;
    // A connection needs one of the two services but no signed-in user, so the Neither case is the
    // one that expects false.
    EXPECT_EQ(KFabroLoginManager::connectLoginStatusChanged(&receiver, SLOT(onChanged())),
              c.accountSdk || c.hoovClient);
    EXPECT_EQ(KFabroLoginManager::connectUserInfoChanged(&receiver, SLOT(onChanged())),
              c.accountSdk || c.hoovClient);
}

// The values follow the order of the members of SourceCase. An account object is expected exactly
// where the SDK exists, so CloudClientWithoutSdk is logged in without one. In the Neither case a
// user does sign in, but there is no service left through which the manager could see it.
const SourceCase kSourceCases[] = {
    {"SdkSignedIn", true, true, true, true, true, "u1"},
    {"SdkSignedOut", true, true, false, false, true, ""},
    {"CloudClientWithoutSdk", false, true, true, true, false, "u1"},
    {"CloudClientSignedOut", false, true, false, false, false, ""},
    {"SdkWithoutCloudClient", true, false, true, true, true, "u1"},
    {"Neither", false, false, true, false, false, ""},
};

// The case name becomes part of the test's name, so a new row needs a unique one made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, KFabroLoginManagerSources, ::testing::ValuesIn(kSourceCases),
                         [](const ::testing::TestParamInfo<SourceCase> &info) { return info.param.name; });

TEST_F(KFabroLoginManagerTest, WithoutAnyCoreApplicationNobodyIsSignedIn)
{
    // startHost() is left out on purpose: without a KCoreApplication the queries must answer as if
    // nobody were signed in, and the connection must be refused, without a crash.
    EXPECT_FALSE(KFabroLoginManager::isLogined());
    EXPECT_TRUE(KFabroLoginManager::userId().isEmpty());
    EXPECT_EQ(KFabroLoginManager::account(), nullptr);
    Receiver receiver;
    EXPECT_FALSE(KFabroLoginManager::connectLoginStatusChanged(&receiver, SLOT(onChanged())));
}

TEST_F(KFabroLoginManagerTest, CachedUserIdComesFromTheCloudSettings)
{
    // Empty at first, so the value found below can only come from the settings. No host is
    // started, as the cached id does not need one.
    EXPECT_TRUE(KFabroLoginManager::cachedUserId().isEmpty());
    KZOLQCloudSafeSettings settings;
    settings.setValue(QStringLiteral("userinfo/userid"), QStringLiteral("cached-7"));
    settings.sync();
    EXPECT_EQ(KFabroLoginManager::cachedUserId(), QStringLiteral("cached-7"));
}

TEST_F(KFabroLoginManagerTest, SdkLoginIsConfirmedReportedAndCalledBackAfterTheChange)
{
    startHost();
    int callbacks = 0;
    // Of these arguments, src and confirmId must not reach the SDK as given: the manager puts its
    // own values there, while loginSrc passes through unchanged.
    const QVariantMap args{{QStringLiteral("loginSrc"), QStringLiteral("banner")},
                           {QStringLiteral("from"), QStringLiteral("home")},
                           {QStringLiteral("src"), QStringLiteral("page")},
                           {QStringLiteral("confirmId"), QStringLiteral("forged")}};
    KFabroLoginManager::login(args, [&] { ++callbacks; });

    const auto requests = control::accountLoginRequests();
    ASSERT_EQ(requests.size(), 1);
    // Kept for the comparison after the change, where exactly this id has to be confirmed to the
    // SDK.
    const QString confirmId = requests[0].value(QStringLiteral("confirmId")).toString();
    EXPECT_FALSE(confirmId.isEmpty());
    EXPECT_NE(confirmId, QStringLiteral("forged"));
    EXPECT_EQ(requests[0].value(QStringLiteral("src")), QStringLiteral("commonweb"));
    EXPECT_EQ(requests[0].value(QStringLiteral("loginSrc")), QStringLiteral("banner"));
    ASSERT_EQ(loginEvents().size(), 1);
    EXPECT_EQ(loginEvents()[0].params.value(QStringLiteral("action")), QStringLiteral("login"));
    // Sending the request does not run the callback; it waits for the change of the login state.
    EXPECT_EQ(callbacks, 0);

    ASSERT_TRUE(control::completeAccountLogin(user(QStringLiteral("u2"))));
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(control::confirmedLoginIds(), QStringList{confirmId});
    const auto events = loginEvents();
    ASSERT_EQ(events.size(), 2);
    // loginsrc and from repeat the arguments of the login call, so the manager has to keep those
    // arguments together with the callback until the change arrives.
    const auto &logined = events[1].params;
    EXPECT_EQ(logined.value(QStringLiteral("action")), QStringLiteral("logined"));
    EXPECT_EQ(logined.value(QStringLiteral("islogin")), QStringLiteral("1"));
    EXPECT_EQ(logined.value(QStringLiteral("loginsrc")), QStringLiteral("banner"));
    EXPECT_EQ(logined.value(QStringLiteral("from")), QStringLiteral("home"));

    // The change ended the pending login: a second change does nothing more.
    control::signIn(user(QStringLiteral("u2")));
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(control::confirmedLoginIds().size(), 1);
    EXPECT_EQ(loginEvents().size(), 2);
}

TEST_F(KFabroLoginManagerTest, ALoginWithoutArgumentsIsCalledBackButNotReportedAsLogined)
{
    startHost();
    int callbacks = 0;
    KFabroLoginManager::login(QVariantMap(), [&] { ++callbacks; });
    ASSERT_EQ(control::accountLoginRequests().size(), 1);
    ASSERT_TRUE(control::completeAccountLogin(user(QStringLiteral("u1"))));
    EXPECT_EQ(callbacks, 1);
    // Still just the event posted with the request. An empty argument map suppresses the "logined"
    // report but not the callback.
    ASSERT_EQ(loginEvents().size(), 1);
    EXPECT_EQ(loginEvents()[0].params.value(QStringLiteral("action")), QStringLiteral("login"));
}

TEST_F(KFabroLoginManagerTest, TheFirstChangeCompletesTheLoginItNamesAndForgetsTheOther)
{
    startHost();
    int first = 0;
    int second = 0;
    KFabroLoginManager::login({{QStringLiteral("from"), QStringLiteral("a")}}, [&] { ++first; });
    KFabroLoginManager::login({{QStringLiteral("from"), QStringLiteral("b")}}, [&] { ++second; });
    const auto requests = control::accountLoginRequests();
    ASSERT_EQ(requests.size(), 2);

    // The index picks the request that the host answers, here the first one. Its callback runs and
    // its id is confirmed, and the same change drops the second login, which is still waiting.
    ASSERT_TRUE(control::completeAccountLogin(user(QStringLiteral("u1")), 0));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(control::confirmedLoginIds(),
              QStringList{requests[0].value(QStringLiteral("confirmId")).toString()});

    // The host can still answer the second request, but the manager has nothing pending for it any
    // more, so neither the callback nor a confirmation follows.
    ASSERT_TRUE(control::completeAccountLogin(user(QStringLiteral("u1")), 1));
    EXPECT_EQ(second, 0);
    EXPECT_EQ(control::confirmedLoginIds().size(), 1);
}

TEST_F(KFabroLoginManagerTest, AChangeThatAnswersNoLoginClearsThePendingOnes)
{
    startHost();
    int callbacks = 0;
    KFabroLoginManager::login({{QStringLiteral("from"), QStringLiteral("a")}}, [&] { ++callbacks; });
    // This sign-in belongs to no request. It is still a change, and that is enough to forget the
    // pending login, so the matching answer on the next line comes too late.
    control::signIn(user(QStringLiteral("other")));
    ASSERT_TRUE(control::completeAccountLogin(user(QStringLiteral("u1"))));
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(control::confirmedLoginIds().isEmpty());
}

TEST_F(KFabroLoginManagerTest, ALoginStartedByTheCallbackStaysPendingForTheNextChange)
{
    startHost();
    int second = 0;
    KFabroLoginManager::login({{QStringLiteral("from"), QStringLiteral("a")}}, [&] {
        // This login starts while the change for the outer one is being handled. If the pending
        // logins were cleared after the callback had run, it would be lost and second would stay
        // 0.
        KFabroLoginManager::login({{QStringLiteral("from"), QStringLiteral("b")}}, [&] { ++second; });
    });
    ASSERT_TRUE(control::completeAccountLogin(user(QStringLiteral("u1"))));
    ASSERT_EQ(control::accountLoginRequests().size(), 2);
    ASSERT_TRUE(control::completeAccountLogin(user(QStringLiteral("u1"))));
    EXPECT_EQ(second, 1);
}

TEST_F(KFabroLoginManagerTest, ASwitchOfUserReachesTheReceiversAndIsReportedAsSwitching)
{
    startHost();
    control::signIn(user(QStringLiteral("alice")));
    Receiver receiver;
    receiver.reportWhileChanging = true;
    ASSERT_TRUE(KFabroLoginManager::connectLoginStatusChanged(&receiver, SLOT(onChanged())));
    // Events posted so far are dropped, so that index 0 below is the report sent by the slot.
    control::clearPostedEvents();

    control::switchUser(user(QStringLiteral("bob")));
    // A switch is one notification, not a sign-out followed by a sign-in.
    EXPECT_EQ(receiver.calls, 1);
    EXPECT_EQ(receiver.userIdSeen, QStringLiteral("bob"));
    ASSERT_EQ(loginEvents().size(), 1);
    EXPECT_EQ(loginEvents()[0].params.value(QStringLiteral("isswitching")), QStringLiteral("1"));

    // The same report sent after the switch says "0", so the flag holds only while the receivers
    // are being told.
    KFabroLoginManager::reportLogin(QStringLiteral("login"), QVariantMap());
    EXPECT_EQ(loginEvents().last().params.value(QStringLiteral("isswitching")), QStringLiteral("0"));

    control::signOut();
    // Signing out is a change too, and the receiver already finds an empty user id when it is
    // called.
    EXPECT_EQ(receiver.calls, 2);
    EXPECT_TRUE(receiver.userIdSeen.isEmpty());
    EXPECT_FALSE(KFabroLoginManager::isLogined());
}

TEST_F(KFabroLoginManagerTest, CloudClientLoginDescribesItsSourceAndStoresNothing)
{
    // With the SDK away, a login takes the second path, through the cloud client.
    control::setAccountSdkAvailable(false);
    startHost();
    int callbacks = 0;
    KFabroLoginManager::login(QVariantMap(), [&] { ++callbacks; });
    KFabroLoginManager::login({{QStringLiteral("from"), QStringLiteral("f")},
                               {QStringLiteral("qrcode"), QStringLiteral("q")},
                               {QStringLiteral("bizSrc"), QStringLiteral("b")},
                               {QStringLiteral("bizSrcDetail"), QStringLiteral("d")},
                               {QStringLiteral("loginSrc"), QStringLiteral("page")}},
                              [&] { ++callbacks; });
    const auto requests = control::hoovLoginRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].mode, 0);
    // The source text has a fixed order of fields, and "-" stands for each argument that was not
    // given. loginSrc is not part of it and travels separately.
    EXPECT_EQ(requests[0].source, QStringLiteral("bizSrc:-|bizSrcDetail:-|qrcode:-|from:-"));
    EXPECT_TRUE(requests[0].loginSrc.isEmpty());
    EXPECT_EQ(requests[1].source, QStringLiteral("bizSrc:b|bizSrcDetail:d|qrcode:q|from:f"));
    EXPECT_EQ(requests[1].loginSrc, QStringLiteral("page"));
    EXPECT_TRUE(control::accountLoginRequests().isEmpty());

    control::signIn(user(QStringLiteral("u1")));
    // No callback is kept on this path, so the change runs neither of the two, and the event count
    // below stays at the two sent with the requests.
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(KFabroLoginManager::isLogined());
    EXPECT_EQ(loginEvents().size(), 2);
    EXPECT_TRUE(logText().contains(QStringLiteral("login(cloudservice): page")));
}

TEST_F(KFabroLoginManagerTest, WithNeitherSourceALoginIsReportedAndLoggedAsFailed)
{
    control::setAccountSdkAvailable(false);
    control::setHoovClientAvailable(false);
    startHost();
    // The "login" event is posted even though no service can take the request. Its islogin is "0",
    // and an error line goes to the log.
    KFabroLoginManager::login({{QStringLiteral("loginSrc"), QStringLiteral("x")}}, [] {});
    ASSERT_EQ(loginEvents().size(), 1);
    EXPECT_EQ(loginEvents()[0].params.value(QStringLiteral("islogin")), QStringLiteral("0"));
    EXPECT_TRUE(logText().contains(QStringLiteral(" error login failed")));
}

TEST_F(KFabroLoginManagerTest, APagesOwnLoginIsReportedWhenTheSdkNamesItsConfirmId)
{
    startHost();
    // Here the id comes from the page. The same arguments go to the manager and to the SDK,
    // because the manager can recognise the answer only by that id.
    const QVariantMap args{{QStringLiteral("confirmId"), QStringLiteral("web-1")},
                           {QStringLiteral("loginSrc"), QStringLiteral("page")}};
    KFabroLoginManager::loginFromWeb(args);
    ASSERT_EQ(loginEvents().size(), 1);
    // The page asked the host itself; the host answers that request.
    KCoreApplication::instance()->getAccountSDK()->login(args);
    ASSERT_TRUE(control::completeAccountLogin(user(QStringLiteral("u1"))));
    const auto events = loginEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].params.value(QStringLiteral("action")), QStringLiteral("logined"));
    EXPECT_EQ(events[1].params.value(QStringLiteral("loginsrc")), QStringLiteral("page"));
    // Not a login this module started: nothing is confirmed to the SDK.
    EXPECT_TRUE(control::confirmedLoginIds().isEmpty());
}

TEST_F(KFabroLoginManagerTest, TheReportCarriesEveryFieldAndLogoutSignsNobodyOut)
{
    startHost();
    control::signIn(user(QStringLiteral("u1")));
    // Without this, events from the sign-in could be counted along with the report.
    control::clearPostedEvents();
    KFabroLoginManager::reportLogout({{QStringLiteral("logoutSrc"), QStringLiteral("menu")},
                                      {QStringLiteral("qrcode"), QStringLiteral("q")},
                                      {QStringLiteral("bizSrc"), QStringLiteral("b")},
                                      {QStringLiteral("bizSrcDetail"), QStringLiteral("d")}});
    // The call only reports a logout; the user stays signed in, which is also why islogin is "1"
    // below.
    EXPECT_TRUE(KFabroLoginManager::isLogined());
    const auto events = control::postedEvents();
    ASSERT_EQ(events.size(), 1);
    const control::PostedEvent &event = events[0];
    EXPECT_EQ(event.name, QLatin1String(kLoginEvent));
    EXPECT_EQ(event.first, 0u);
    EXPECT_EQ(event.second, 0u);
    EXPECT_EQ(event.probability, 1u);
    EXPECT_TRUE(event.flag);
    // The whole map is compared, so a missing field fails the test and so does an extra one.
    // Fields without an argument, here loginsrc and from, must be present with an empty value.
    const QHash<QString, QString> expected{
        {QStringLiteral("version"), QStringLiteral("1.0")},
        {QStringLiteral("action"), QStringLiteral("logout")},
        {QStringLiteral("islogin"), QStringLiteral("1")},
        {QStringLiteral("isswitching"), QStringLiteral("0")},
        {QStringLiteral("loginsrc"), QString()},
        {QStringLiteral("logoutsrc"), QStringLiteral("menu")},
        {QStringLiteral("from"), QString()},
        {QStringLiteral("qrcode"), QStringLiteral("q")},
        {QStringLiteral("bizsrc"), QStringLiteral("b")},
        {QStringLiteral("bizsrcdetail"), QStringLiteral("d")},
        {QStringLiteral("plugin"), QStringLiteral("login_test")},
    };
    EXPECT_EQ(event.params, expected);
}

TEST_F(KFabroLoginManagerTest, NothingIsReportedWithoutAStatisticsChannel)
{
    control::setStatisticsAvailable(false);
    startHost();
    KFabroLoginManager::reportLogin(QStringLiteral("login"), QVariantMap());
    // The report is dropped without an error when there is no channel to take it.
    EXPECT_TRUE(control::postedEvents().isEmpty());
}

TEST_F(KFabroLoginManagerTest, TheLoginLogLineLeavesSecretsOut)
{
    startHost();
    // One secret is inside a cookie text and the other has a key of its own. Both values contain
    // "SECRET", so a single search of the log covers them.
    KFabroLoginManager::login({{QStringLiteral("loginSrc"), QStringLiteral("banner")},
                               {QStringLiteral("cookie"), QStringLiteral("wps_sid=SECRET1")},
                               {QStringLiteral("wps_sid"), QStringLiteral("SECRET2")}},
                              [] {});
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("login(accountsdk): ")));
    EXPECT_TRUE(log.contains(QStringLiteral("\"loginSrc\":\"banner\"")));
    // The caller gave no src, so the line shows the arguments after the manager has filled in its
    // own.
    EXPECT_TRUE(log.contains(QStringLiteral("\"src\":\"commonweb\"")));
    EXPECT_FALSE(log.contains(QStringLiteral("SECRET")));
    // The SDK itself still gets what the page gave.
    EXPECT_EQ(control::accountLoginRequests().value(0).value(QStringLiteral("wps_sid")),
              QStringLiteral("SECRET2"));
}

TEST_F(KFabroLoginManagerTest, StoredCallbacksMustBeCallable)
{
    startHost();
    // Calling an empty std::function throws std::bad_function_call, so the manager has to test the
    // callback before it runs it.
    KFabroLoginManager::login({{QStringLiteral("from"), QStringLiteral("a")}}, std::function<void()>());
    // The change finds no callback and nothing breaks.
    EXPECT_TRUE(control::completeAccountLogin(user(QStringLiteral("u1"))));
    // A missing callback does not stop the confirmation to the SDK.
    EXPECT_EQ(control::confirmedLoginIds().size(), 1);
}

} // namespace

#include "kfabrologinmanager_test.moc"
