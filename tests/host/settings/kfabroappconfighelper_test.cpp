/*
 * Checks how the app config helper picks between a configured text, a cached one and the caller's
 * default. Values are set through the control interface and read back through the fixture, while a
 * controllable clock makes cache expiry testable without waiting.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kfabroappconfighelper.h>
#include <khost/control.h>

namespace control = khost::control;

namespace {

class AppConfigTest : public ::testing::Test
{
protected:
    QString read(const char *key, bool force = false)
    {
        // Every read uses the same group, the default "dflt" and a cache time of 3600 seconds;
        // only the key and the force flag vary.
        return fabro::KFabroAppconfigHelper::Instance()->getFabroAppConfig(
            QStringLiteral("KFabroCommon"), QLatin1String(key), QStringLiteral("dflt"), force, 3600);
    }

    void SetUp() override { control::clearFabroAppConfigCache(); }
    // Availability outlasts a single test, so it is switched back on for whichever test runs next.
    void TearDown() override { control::setFabroAppConfigAvailable(true); }

    testsupport::TemporaryRoot m_root;
};

TEST_F(AppConfigTest, AnswersTheConfiguredTextOrTheDefault)
{
    ASSERT_NE(fabro::KFabroAppconfigHelper::Instance(), nullptr);
    EXPECT_EQ(read("requestAllInfoTimeout0"), QStringLiteral("dflt"));
    // The read above has already cached the group without this key. Unless the cache is cleared,
    // the new value would stay hidden.
    control::clearFabroAppConfigCache();
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("requestAllInfoTimeout0"),
                                    QStringLiteral("750"));
    EXPECT_EQ(read("requestAllInfoTimeout0"), QStringLiteral("750"));
    EXPECT_EQ(read("other"), QStringLiteral("dflt"));
}

TEST_F(AppConfigTest, AGroupIsCachedForItsCacheTime)
{
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("key"), QStringLiteral("old"));
    EXPECT_EQ(read("key"), QStringLiteral("old"));
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("key"), QStringLiteral("new"));
    // 3599 seconds is one short of the cache time, so the old text is still answered. The next
    // second brings the age to exactly 3600, which already counts as expired.
    control::advanceFabroAppConfigClock(3599 * 1000);
    EXPECT_EQ(read("key"), QStringLiteral("old"));
    control::advanceFabroAppConfigClock(1000);
    EXPECT_EQ(read("key"), QStringLiteral("new"));
}

TEST_F(AppConfigTest, ForcedReadsSkipTheCache)
{
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("key"), QStringLiteral("old"));
    EXPECT_EQ(read("key"), QStringLiteral("old"));
    control::setFabroAppConfigValue(QStringLiteral("KFabroCommon"), QStringLiteral("key"), QStringLiteral("new"));
    EXPECT_EQ(read("key", true), QStringLiteral("new"));
}

TEST_F(AppConfigTest, TheComponentCanBeAbsent)
{
    control::setFabroAppConfigAvailable(false);
    EXPECT_EQ(fabro::KFabroAppconfigHelper::Instance(), nullptr);
}

} // namespace
