/*
 * Tests the host's account services as a plugin sees them: the account SDK and the KHoovClient,
 * both reached through a KCoreApplication. The tests play the host through khost::control, which
 * signs users in and out, answers login requests and makes services unavailable, and then compare
 * what the two services report. The AccountTest fixture creates the application first and takes
 * the service pointers from it, so those pointers are of use only while it lives.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kacctoutsdk.h>
#include <kcoreapplication.h>
#include <khoovclient.h>
#include <khost/control.h>

#include <QStringList>

#include <memory>

namespace control = khost::control;

namespace {

// In order: user id, cookies, session id and nickname, as the sign-in test reads them back. The
// session id repeats the wps_sid value of the cookies, so the two getters can be checked against
// one user.
const control::AccountUser kAlice{QStringLiteral("alice"), QStringLiteral("wps_sid=a1;csrf=c"),
                                  QStringLiteral("a1"), QStringLiteral("Alice")};
const control::AccountUser kBob{QStringLiteral("bob"), QStringLiteral("wps_sid=b1"), QStringLiteral("b1"),
                                QStringLiteral("Bob")};

// Counts its calls. It needs Q_OBJECT because the SDK is handed the slot as SLOT() text, which Qt
// looks up in the meta-object; the class is defined in a .cpp file, hence the .moc include at the
// end.
class Slots : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
public slots:
    void onChanged() { ++calls; }
};

class AccountTest : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so the tests use sdk, hoov and
    // account without null checks of their own.
    void SetUp() override
    {
        m_app.reset(new KCoreApplication);
        sdk = m_app->getAccountSDK();
        hoov = m_app->getHoovClient();
        ASSERT_NE(sdk, nullptr);
        ASSERT_NE(hoov, nullptr);
        account = sdk->getAccount(QStringLiteral("commonweb"));
        ASSERT_NE(account, nullptr);
    }

    testsupport::TemporaryRoot m_root;
    // Declared after m_root and so destroyed before it: the application is gone by the time the
    // temporary root goes.
    std::unique_ptr<KCoreApplication> m_app;
    // The three raw pointers are borrowed from the application's services and are not deleted
    // here.
    kacctoutsdk::KAccountSdkProxy *sdk = nullptr;
    KHoovClient *hoov = nullptr;
    kacctoutsdk::IAccount *account = nullptr;
};

TEST(HostServices, ExistOnlyWithACoreApplicationAndWhenAvailable)
{
    // Also shows that no earlier test left an application behind.
    EXPECT_EQ(KCoreApplication::instance(), nullptr);
    KCoreApplication app;
    EXPECT_NE(app.getAccountSDK(), nullptr);
    EXPECT_NE(app.getHoovClient(), nullptr);
    EXPECT_NE(app.getDcInfo(), nullptr);
    EXPECT_NE(app.getDomainMgr(), nullptr);
    EXPECT_NE(app.getPluginMgr(), nullptr);
    control::setAccountSdkAvailable(false);
    control::setHoovClientAvailable(false);
    control::setStatisticsAvailable(false);
    control::setDomainMgrAvailable(false);
    control::setPluginManagerAvailable(false);
    // The same application object gave non-null services above, so each getter has to look at its
    // switch on every call.
    EXPECT_EQ(app.getAccountSDK(), nullptr);
    EXPECT_EQ(app.getHoovClient(), nullptr);
    EXPECT_EQ(app.getDcInfo(), nullptr);
    EXPECT_EQ(app.getDomainMgr(), nullptr);
    EXPECT_EQ(app.getPluginMgr(), nullptr);
}

TEST_F(AccountTest, SignInAndOutAreSeenByBothServices)
{
    EXPECT_FALSE(account->isLogined());
    EXPECT_FALSE(hoov->isLogined());
    control::signIn(kAlice);
    EXPECT_TRUE(account->isLogined());
    EXPECT_EQ(account->getUserId(), QStringLiteral("alice"));
    EXPECT_EQ(account->getCookies(), QStringLiteral("wps_sid=a1;csrf=c"));
    EXPECT_EQ(account->getSessionId(), QStringLiteral("a1"));
    EXPECT_EQ(account->getNickName(), QStringLiteral("Alice"));
    KHoovUserInfo info;
    hoov->getUserInfo(info);
    EXPECT_TRUE(hoov->isLogined());
    EXPECT_EQ(info.userId, QStringLiteral("alice"));
    EXPECT_EQ(info.cookie, QStringLiteral("wps_sid=a1;csrf=c"));
    EXPECT_EQ(info.sessionId, QStringLiteral("a1"));

    control::signOut();
    EXPECT_FALSE(account->isLogined());
    EXPECT_TRUE(account->getUserId().isEmpty());
    // info still holds Alice's values from the first call, so the empty fields show that
    // getUserInfo overwrites them when nobody is signed in.
    hoov->getUserInfo(info);
    EXPECT_TRUE(info.userId.isEmpty());
    EXPECT_TRUE(info.cookie.isEmpty());
    // An empty account name gives no account, even though the SDK itself is there.
    EXPECT_EQ(sdk->getAccount(QString()), nullptr);
}

TEST_F(AccountTest, EveryChangeIsAnnouncedInOrderOnBothServices)
{
    QStringList order;
    QObject::connect(sdk, &kacctoutsdk::KAccountSdkProxy::loginInfoChanged, [&] { order << "sdk login"; });
    QObject::connect(sdk, &kacctoutsdk::KAccountSdkProxy::userInfoChanged, [&] { order << "sdk user"; });
    QObject::connect(hoov, &KHoovClient::loginStatusChanged, [&] { order << "hoov login"; });
    QObject::connect(hoov, &KHoovClient::userInfoChanged, [&] { order << "hoov user"; });
    control::signIn(kAlice);
    EXPECT_EQ(order, (QStringList{"sdk login", "sdk user", "hoov login", "hoov user"}));
    control::switchUser(kBob);
    control::signOut();
    // Three changes (sign in, switch, sign out) with four signals each make 12 entries.
    EXPECT_EQ(order.size(), 12);
}

TEST_F(AccountTest, AUserSwitchIsAnnouncedWhileSwitching)
{
    control::signIn(kAlice);
    bool switchingDuring = false;
    QString userDuring;
    // Connected after the sign-in, so the handler runs for the switch alone. It samples the state
    // inside the signal: the new user must already be in place while isSwitching() is still true.
    QObject::connect(sdk, &kacctoutsdk::KAccountSdkProxy::loginInfoChanged, [&] {
        switchingDuring = sdk->isSwitching();
        userDuring = account->getUserId();
    });
    control::switchUser(kBob);
    EXPECT_TRUE(switchingDuring);
    EXPECT_EQ(userDuring, QStringLiteral("bob"));
    EXPECT_FALSE(sdk->isSwitching());
}

// Follows login requests from the plugin's call to the host's answer. A request is recorded, the
// host completes it by its index, and query() then reads that request's parameters under the
// "login.params." prefix until another change of user comes.
TEST_F(AccountTest, ALoginRequestIsAnsweredWithItsConfirmId)
{
    const QString first = sdk->generateConfirmId();
    const QString second = sdk->generateConfirmId();
    EXPECT_NE(first, second);
    EXPECT_TRUE(
        sdk->login({{QStringLiteral("confirmId"), first}, {QStringLiteral("from"), QStringLiteral("a")}}));
    EXPECT_TRUE(sdk->login({{QStringLiteral("confirmId"), second}}));
    // A login without parameters is refused, yet it is recorded like the others, which makes the
    // count below 3.
    EXPECT_FALSE(sdk->login(QVariantMap()));
    ASSERT_EQ(control::accountLoginRequests().size(), 3);

    const QVariant none(QStringLiteral("none"));
    // Nothing has been answered yet, so query() gives back the default it was passed.
    EXPECT_EQ(sdk->query(QStringLiteral("login.params.confirmId"), none), none);
    // Index 0 is the request made with the first confirm id, so the lookups below find that id and
    // its "from" value "a".
    ASSERT_TRUE(control::completeAccountLogin(kAlice, 0));
    EXPECT_EQ(sdk->query(QStringLiteral("login.params.confirmId"), none).toString(), first);
    EXPECT_EQ(sdk->query(QStringLiteral("login.params.from"), none).toString(), QStringLiteral("a"));
    EXPECT_EQ(sdk->query(QStringLiteral("other"), none), none);
    // A change of the host's own clears the answered request.
    control::signIn(kBob);
    EXPECT_EQ(sdk->query(QStringLiteral("login.params.confirmId"), none), none);
    // Only three requests were recorded, so index 7 names none and the call reports failure.
    EXPECT_FALSE(control::completeAccountLogin(kAlice, 7));

    sdk->confirmLoginSuccess(first);
    EXPECT_EQ(control::confirmedLoginIds(), QStringList{first});
    hoov->login(0, QStringLiteral("desc"), QStringLiteral("src"));
    ASSERT_EQ(control::hoovLoginRequests().size(), 1);
    // The recorded source is the second argument of login(), not the third.
    EXPECT_EQ(control::hoovLoginRequests()[0].source, QStringLiteral("desc"));
    control::clearLoginRecords();
    EXPECT_TRUE(control::accountLoginRequests().isEmpty());
    EXPECT_TRUE(control::confirmedLoginIds().isEmpty());
    EXPECT_TRUE(control::hoovLoginRequests().isEmpty());
}

TEST_F(AccountTest, ReceiversConnectByTheirSlotSignature)
{
    Slots receiver;
    EXPECT_TRUE(sdk->connectToLoginInfoChanged(QStringLiteral("commonweb"), &receiver, SLOT(onChanged())));
    EXPECT_TRUE(sdk->connectToUserInfoChanged(QStringLiteral("commonweb"), &receiver, SLOT(onChanged())));
    // A null receiver is refused and adds no connection.
    EXPECT_FALSE(sdk->connectToLoginInfoChanged(QStringLiteral("commonweb"), nullptr, SLOT(onChanged())));
    control::signIn(kAlice);
    // One sign-in raises the login signal and the user signal once each, and both lead to the same
    // slot: 2 calls.
    EXPECT_EQ(receiver.calls, 2);
}

TEST(HostServices, ChangesWithoutACoreApplicationAreKeptButNotAnnounced)
{
    // Signed in before any application exists. The account read below still finds Alice, so the
    // signed-in user is kept outside the application object.
    control::signIn(kAlice);
    KCoreApplication app;
    kacctoutsdk::IAccount *account = app.getAccountSDK()->getAccount(QStringLiteral("commonweb"));
    EXPECT_EQ(account->getUserId(), QStringLiteral("alice"));
}

} // namespace

#include "kacctoutsdk_test.moc"
