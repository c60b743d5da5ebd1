/*
 * Checks the rule that a scene recommendation is offered once for each pair of application and
 * suffix, and that the use is remembered in an ini file. Every test starts with a fresh root
 * folder, the application name "vyp" and no remote switches, then calls the functions and reads
 * the file back. Availability of the switch service and its wrapper is process-wide state, so
 * TearDown turns both on again.
 */
#include <gtest/gtest.h>

#include "kfabroscenerecommend.h"

#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace control = khost::control;

namespace {

class SceneRecommendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_app.reset(new KCoreApplication);
        // With no switch set the feature counts as on, which is why most tests here need not set
        // one.
        control::clearRemoteSwitches();
        control::setAppName(QStringLiteral("vyp"));
    }
    void TearDown() override
    {
        control::clearRemoteSwitches();
        control::setKicWrapperAvailable(true);
        control::setKicSettingsAvailable(true);
    }

    // Opens the file again for each check. QSettings cannot be copied, so this must stay a plain
    // return of a temporary, which C++17 builds directly in the caller.
    QSettings record() const { return QSettings(sceneRecommendIniPath(), QSettings::IniFormat); }

    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
};

TEST_F(SceneRecommendTest, RecordFileLiesInTheOfficeDataFolder)
{
    const QString path = sceneRecommendIniPath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/kfabrocommon/default.ini"))) << path.toStdString();
    // Asking for the path is enough for the folder to exist; nothing has been recorded yet.
    EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir());
}

TEST_F(SceneRecommendTest, TrueOncePerApplicationAndSuffix)
{
    // The first call answers true and uses up the pair, so the same question right after answers
    // false. Another suffix or another application name makes a new pair.
    EXPECT_TRUE(isSceneRecommendEnabled(QStringLiteral("_pic")));
    EXPECT_FALSE(isSceneRecommendEnabled(QStringLiteral("_pic")));
    EXPECT_TRUE(isSceneRecommendEnabled(QStringLiteral("_chart")));
    control::setAppName(QStringLiteral("zolq"));
    EXPECT_TRUE(isSceneRecommendEnabled(QStringLiteral("_pic")));
    EXPECT_FALSE(isSceneRecommendEnabled(QStringLiteral("_pic")));
    // The default is true, so a false can only come from an entry "vyp_pic" that was really
    // written.
    EXPECT_FALSE(record().value(QStringLiteral("vyp_pic"), true).toBool());
}

TEST_F(SceneRecommendTest, SwitchOffAnswersFalseAndWritesNothing)
{
    control::setRemoteSwitch(QStringLiteral("type.scene_recommend"), false);
    EXPECT_FALSE(isSceneRecommendEnabled(QStringLiteral("_pic")));
    // The recording function obeys the switch as well, and the file must stay without a single
    // key.
    recordSceneRecommend(QStringLiteral("pic"), QStringLiteral("kfabro"));
    EXPECT_TRUE(record().allKeys().isEmpty());
    control::setRemoteSwitch(QStringLiteral("type.scene_recommend"), true);
    // Still true after the refused call above: an answer given while the switch is off does not
    // use up the one time.
    EXPECT_TRUE(isSceneRecommendEnabled(QStringLiteral("_pic")));
}

TEST_F(SceneRecommendTest, MissingSwitchServiceAnswersFalse)
{
    // Each dependency is taken away on its own while the others are there, so each has to be
    // handled separately. The last step removes the application object itself.
    control::setKicSettingsAvailable(false);
    EXPECT_FALSE(isSceneRecommendEnabled(QStringLiteral("_pic")));
    control::setKicSettingsAvailable(true);
    control::setKicWrapperAvailable(false);
    EXPECT_FALSE(isSceneRecommendEnabled(QStringLiteral("_pic")));
    control::setKicWrapperAvailable(true);
    m_app.reset();
    EXPECT_FALSE(isSceneRecommendEnabled(QStringLiteral("_pic")));
}

TEST_F(SceneRecommendTest, RecordWritesTimeAndModule)
{
    // One second of room, so that a stored time with less precision than the clock does not come
    // out as earlier.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    recordSceneRecommend(QStringLiteral("taskpane_pic"), QStringLiteral("kfabrotaskpane"));
    const QSettings file = record();
    // The first argument names the group and the second is stored as its module.
    EXPECT_EQ(file.value(QStringLiteral("taskpane_pic/module")).toString(), QStringLiteral("kfabrotaskpane"));
    const QDateTime time = file.value(QStringLiteral("taskpane_pic/time")).toDateTime();
    EXPECT_TRUE(time.isValid());
    EXPECT_GE(time, before);
}

} // namespace
