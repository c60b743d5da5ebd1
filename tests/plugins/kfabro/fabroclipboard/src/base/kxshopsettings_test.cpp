/*
 * Reads the resource shop's clipboard settings through clpbrd and checks defaults, conversion and
 * the decision to show the copy bubble. Values come from two places: local settings in the
 * temporary root, and a remote configuration simulated by khost::control, which has a cache of its
 * own. The bubble needs both, together with a clock that the fixture holds still. Since clock and
 * cache outlive a test, they are reset around each one, and the cache is also cleared whenever the
 * remote side changes.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include "kfabroclock.h"
#include "kxshopsettings.h"

#include <khost/control.h>
#include <ksettings.h>

#include <QByteArray>
#include <QDateTime>

namespace {

// The fixed current time in milliseconds since the epoch; the bubble cases place their times 60000
// ms before or after it.
const qint64 kNow = 1700000000000;

class ShopSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With a clock that stands still, the case where the set time equals the current time can
        // be tested exactly.
        fabro::detail::setFixedClock(kNow);
        khost::control::clearFabroAppConfigCache();
    }
    void TearDown() override
    {
        fabro::detail::resetClock();
        khost::control::clearFabroAppConfigCache();
    }

    void set(const QString &key, const QVariant &value)
    {
        // Writes into the group that the readers use. The settings object lives only for this
        // call, and no group stays open for the next one.
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("ksmartresourceshop"));
        settings.setValue(key, value);
        settings.endGroup();
    }

    static QString base64(const QByteArray &json) { return QString::fromLatin1(json.toBase64()); }

    testsupport::TemporaryRoot m_root;
};

TEST_F(ShopSettingsTest, WithoutSettingsEveryReaderGivesItsDefault)
{
    EXPECT_FALSE(clpbrd::isListenClipboardOn());
    EXPECT_EQ(clpbrd::clipboardCacheDataNum(), 1000);
    // -1 lies outside the values of a yes or no setting, so a caller can tell "not set" from 0.
    EXPECT_EQ(clpbrd::startHistorySetting(), -1);
    EXPECT_EQ(clpbrd::pickLevel(), 0);
    EXPECT_TRUE(clpbrd::isOnlyFavorite());
    EXPECT_TRUE(clpbrd::isResourceToCloud());
    EXPECT_TRUE(clpbrd::readBubbleIntervalConfig().isEmpty());
    EXPECT_FALSE(clpbrd::canShowCopyBubble()) << "the remote switch defaults to \"0\"";
}

TEST_F(ShopSettingsTest, ValuesAreReadAfreshAndConvertedAsVariantsConvert)
{
    set(QStringLiteral("listenClipbrd"), QStringLiteral("true"));
    set(QStringLiteral("picklevel"), 2);
    set(QStringLiteral("clipbrdCacheDataNum"), QStringLiteral("many"));
    set(QStringLiteral("onlyfavorite"), false);
    EXPECT_TRUE(clpbrd::isListenClipboardOn());
    EXPECT_EQ(clpbrd::pickLevel(), 2);
    // The default of 1000 applies only to a missing key. A value that is present but not numeric
    // converts to 0.
    EXPECT_EQ(clpbrd::clipboardCacheDataNum(), 0) << "a text that is no number";
    EXPECT_FALSE(clpbrd::isOnlyFavorite());
    set(QStringLiteral("picklevel"), 1);
    // The second value is seen at once, so the reader keeps no copy from its first call.
    EXPECT_EQ(clpbrd::pickLevel(), 1);
}

TEST_F(ShopSettingsTest, TheIntervalConfigIsBase64OfAJsonObject)
{
    set(QStringLiteral("bubbleIntervalConfig"),
        base64(R"({"copy_recommend_interval_min":30,"copy_recommend_trriger_count":3})"));
    const QVariantMap config = clpbrd::readBubbleIntervalConfig();
    EXPECT_EQ(config.value(QStringLiteral("copy_recommend_interval_min")).toInt(), 30);
    EXPECT_EQ(config.value(QStringLiteral("copy_recommend_trriger_count")).toInt(), 3);
    set(QStringLiteral("bubbleIntervalConfig"), QStringLiteral(R"({"copy_recommend_interval_min":30})"));
    EXPECT_TRUE(clpbrd::readBubbleIntervalConfig().isEmpty()) << "plain JSON is no base64 of JSON";
}

// One combination of the remote switch and the three local settings. An invalid variant in any of
// the local fields leaves that key unset, which differs from storing false or 0.
struct BubbleCase
{
    const char *name;
    QString remote;
    QVariant switchConfig; // the raw setting; invalid: absent
    QVariant intervalTime;
    QVariant recommend;
    bool expected;
};

TEST_F(ShopSettingsTest, TheBubbleShowsOnlyWhenEverySwitchAllowsIt)
{
    const QString copyOn = base64(R"({"copy":1})");
    // The set time is inclusive: the bubble shows when it equals the current time, and one minute
    // ahead blocks it. A missing time or a missing recommend value does not block, but a missing
    // "copy" entry does. Each refusing row changes one condition of the first, so a failure points
    // at that condition.
    const BubbleCase cases[] = {
        {"AllAllow", "1", copyOn, kNow - 60000, QVariant(), true},
        {"TheTimeIsAMinuteAway", "1", copyOn, kNow + 60000, QVariant(), false},
        {"TheTimeIsNow", "1", copyOn, kNow, QVariant(), true},
        {"TheRemoteSwitchIsOff", "0", copyOn, kNow - 60000, QVariant(), false},
        {"TheSwitchesArePlainJson", "1", QStringLiteral(R"({"copy":1})"), kNow - 60000, QVariant(), false},
        {"TheCopySwitchIsOff", "1", base64(R"({"copy":0})"), kNow - 60000, QVariant(), false},
        {"TheCopySwitchIsMissing", "1", base64(R"({"paste":1})"), kNow - 60000, QVariant(), false},
        {"TheUserSaidNo", "1", copyOn, kNow - 60000, false, false},
        {"NoTimeIsSet", "1", copyOn, QVariant(), true, true},
    };
    for (const BubbleCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The cases share one settings store, so the group is removed first; otherwise a key that
        // this case leaves out would keep the previous case's value. sync() carries the removal
        // out before new values are written.
        KPluginsSettings settings;
        settings.remove(QStringLiteral("ksmartresourceshop"));
        settings.sync();
        if (entry.switchConfig.isValid())
            set(QStringLiteral("bubbleSwitchConfig"), entry.switchConfig);
        if (entry.intervalTime.isValid())
            set(QStringLiteral("bubbleIntervalTime"), entry.intervalTime);
        if (entry.recommend.isValid())
            set(QStringLiteral("recommend"), entry.recommend);
        khost::control::setFabroAppConfigValue(QStringLiteral("ksmartresourceshop"),
                                               QStringLiteral("showBubble"), entry.remote);
        // Cleared after the new remote value is set, so that the reader cannot answer from the
        // value cached in the previous case.
        khost::control::clearFabroAppConfigCache();
        EXPECT_EQ(clpbrd::canShowCopyBubble(), entry.expected);
    }
}

TEST_F(ShopSettingsTest, WithoutTheRemoteConfigurationTheBubbleStaysHidden)
{
    set(QStringLiteral("bubbleSwitchConfig"), base64(R"({"copy":1})"));
    khost::control::setFabroAppConfigValue(QStringLiteral("ksmartresourceshop"), QStringLiteral("showBubble"),
                                           QStringLiteral("1"));
    // The stored remote value is "1" and the local switch is on, so only the missing configuration
    // can hide the bubble.
    khost::control::setFabroAppConfigAvailable(false);
    EXPECT_FALSE(clpbrd::canShowCopyBubble());
    khost::control::setFabroAppConfigAvailable(true);
    // Drops what was remembered while the configuration was unavailable. The same settings then
    // show the bubble, which proves that nothing else had hidden it.
    khost::control::clearFabroAppConfigCache();
    EXPECT_TRUE(clpbrd::canShowCopyBubble());
}

} // namespace
