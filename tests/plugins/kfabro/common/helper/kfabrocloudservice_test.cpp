#include <gtest/gtest.h>

#include "kfabroclock.h"
#include "kfabrocloudservice.h"
#include "remindtestsupport.h"

#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QWidget>

#include <memory>

namespace control = khost::control;

namespace {

using remindtest::setCachedUser;
using remindtest::setSetting;
using remindtest::setting;

QList<QHash<QString, QString>> popupEvents()
{
    return remindtest::postedEvents(QStringLiteral("fabro_popup_display"));
}

const qint64 kNow = 1700000000000LL;

class CloudServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_app.reset(new KCoreApplication);
        setCachedUser(QStringLiteral("user-1"));
        control::clearPostedEvents();
        fabro::detail::setFixedClock(kNow);
    }
    void TearDown() override { fabro::detail::resetClock(); }

    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
};

TEST_F(CloudServiceTest, TheSwitchIsKeptPerUserAsTimeAndState)
{
    int state = 5;
    EXPECT_FALSE(isCloudServiceSwitchOn(state));
    EXPECT_EQ(state, 0);
    setCloudServiceSwitch(1);
    // "user-1_cloudServiceSwitch" in hexadecimal
    const QString key = QStringLiteral("757365722d315f636c6f756453657276696365537769746368");
    EXPECT_EQ(setting(key).toString(), QStringLiteral("%1_1").arg(kNow));
    EXPECT_TRUE(isCloudServiceSwitchOn(state));
    EXPECT_EQ(state, 1);

    setCachedUser(QStringLiteral("user-2"));
    EXPECT_FALSE(isCloudServiceSwitchOn(state)) << "another user has a switch of their own";

    const struct
    {
        const char *stored;
        bool found;
        int state;
    } cases[] = {
        {"12_0", true, 0}, {"12_-1", true, -1}, {"12", false, 0}, {"1_2_3", false, 0}, {"", false, 0}};
    for (const auto &entry : cases) {
        setSetting(QStringLiteral("757365722d32_cloudServiceSwitch"), QString::fromLatin1(entry.stored));
        state = 9;
        EXPECT_EQ(isCloudServiceSwitchOn(state), entry.found) << entry.stored;
        EXPECT_EQ(state, entry.state) << entry.stored;
    }
}

TEST_F(CloudServiceTest, TheDialogStoresTheUsersChoice)
{
    // Each case is a first showing for the user: closing it leaves the switch undecided.
    const struct
    {
        CloudServiceDialogAnswerer::Answer answer;
        bool stored;
        int state;
    } cases[] = {{CloudServiceDialogAnswerer::Open, true, 1},
                 {CloudServiceDialogAnswerer::OnlyDownload, true, 0},
                 {CloudServiceDialogAnswerer::Close, true, -2}};
    const QString switchKey = QStringLiteral("757365722d315f636c6f756453657276696365537769746368");
    const QString countKey = QStringLiteral("757365722d315f636c6f756453657276696365446c6753686f7754696d65");
    QWidget parent;
    for (const auto &entry : cases) {
        control::clearPostedEvents();
        fabro::detail::setFixedClock(kNow);
        setSetting(switchKey, QString());
        setSetting(countKey, QVariant());
        bool markedWhileShown = false;
        CloudServiceDialogAnswerer answerer([&] {
            markedWhileShown = setting(QStringLiteral("cloudServiceDlgShowing")).toBool();
            return entry.answer;
        });
        EXPECT_TRUE(checkShowCloudServiceDlg(&parent, QStringLiteral("plg"), QStringLiteral("2.0")));
        EXPECT_TRUE(markedWhileShown);
        EXPECT_FALSE(setting(QStringLiteral("cloudServiceDlgShowing")).toBool());
        EXPECT_EQ(setting(QStringLiteral("lastShowCloudServiceDlgTime")).toLongLong(), kNow);
        int state = 7;
        EXPECT_EQ(isCloudServiceSwitchOn(state), entry.stored) << entry.answer;
        EXPECT_EQ(state, entry.state) << entry.answer;
        ASSERT_EQ(answerer.shown.size(), 1);
        EXPECT_EQ(answerer.shown.first().appId, QStringLiteral("plg"));
        EXPECT_EQ(answerer.shown.first().parent, &parent);
        EXPECT_EQ(answerer.shown.first().showCount, 1);
        ASSERT_EQ(popupEvents().size(), 1);
        EXPECT_EQ(popupEvents().first().value(QStringLiteral("show")), QStringLiteral("1"));
        // The next one is too soon, up to 10 seconds after.
        for (const qint64 later : {qint64(9000), qint64(9999)}) {
            fabro::detail::setFixedClock(kNow + later);
            EXPECT_FALSE(checkShowCloudServiceDlg(&parent, QStringLiteral("plg"), QStringLiteral("2.0")))
                << later;
            EXPECT_EQ(popupEvents().last().value(QStringLiteral("show")), QStringLiteral("0"));
            EXPECT_EQ(popupEvents().last().value(QStringLiteral("reason")), QStringLiteral("2"));
        }
        ASSERT_EQ(popupEvents().size(), 3);
        EXPECT_EQ(answerer.shown.size(), 1);
        setSetting(QStringLiteral("lastShowCloudServiceDlgTime"), 0);
    }
}

TEST_F(CloudServiceTest, NoDialogWhileAnotherIsMarkedAsShowing)
{
    setSetting(QStringLiteral("cloudServiceDlgShowing"), true);
    CloudServiceDialogAnswerer answerer([] { return CloudServiceDialogAnswerer::Open; });
    EXPECT_FALSE(checkShowCloudServiceDlg(nullptr, QString(), QString()));
    EXPECT_TRUE(answerer.shown.isEmpty());
    ASSERT_EQ(popupEvents().size(), 1);
    EXPECT_EQ(popupEvents().first().value(QStringLiteral("reason")), QStringLiteral("1"));

    setSetting(QStringLiteral("cloudServiceDlgShowing"), false);
    fabro::detail::setFixedClock(9999);
    EXPECT_FALSE(checkShowCloudServiceDlg(nullptr, QString(), QString()))
        << "less than 10 seconds after time 0";
    fabro::detail::setFixedClock(10000);
    EXPECT_TRUE(checkShowCloudServiceDlg(nullptr, QString(), QString())) << "10 seconds after time 0";
    EXPECT_EQ(answerer.shown.size(), 1);
}

TEST_F(CloudServiceTest, ReadingTheSwitchLeavesTheValueAloneWhenNothingIsStored)
{
    const struct
    {
        const char *stored;
        bool found;
        int value;
    } cases[] = {
        {nullptr, false, 7}, {"12", false, 7}, {"1_2_3", false, 7}, {"12_1", true, 1}, {"12_-2", true, -2}};
    for (const auto &entry : cases) {
        if (entry.stored)
            setSetting(QStringLiteral("757365722d31_cloudServiceSwitch"), QString::fromLatin1(entry.stored));
        int value = 7;
        EXPECT_EQ(readCloudServiceSwitch(value), entry.found) << (entry.stored ? entry.stored : "nothing");
        EXPECT_EQ(value, entry.value) << (entry.stored ? entry.stored : "nothing");
    }
}

TEST_F(CloudServiceTest, EveryDecisionReportsTheApplicationAndThePlugin)
{
    control::setAppName(QStringLiteral("qir"));
    CloudServiceDialogAnswerer answerer([] { return CloudServiceDialogAnswerer::Close; });
    EXPECT_TRUE(checkShowCloudServiceDlg(nullptr, QStringLiteral("plg"), QStringLiteral("2.0")));
    EXPECT_FALSE(checkShowCloudServiceDlg(nullptr, QStringLiteral("plg"), QStringLiteral("2.0")));
    const auto events = popupEvents();
    ASSERT_EQ(events.size(), 2);
    for (const auto &event : events) {
        EXPECT_EQ(event.value(QStringLiteral("mod_name")), QStringLiteral("qir"));
        EXPECT_EQ(event.value(QStringLiteral("app_id")), QStringLiteral("plg"));
        EXPECT_EQ(event.value(QStringLiteral("app_ver")), QStringLiteral("2.0"));
        EXPECT_EQ(event.value(QStringLiteral("name")), QStringLiteral("cloud_service"));
    }
    control::setAppName(QStringLiteral("zolq"));
}

} // namespace
