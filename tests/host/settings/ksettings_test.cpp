/*
 * Checks where settings files and suite folders are placed, and how the profile root and the
 * application name are chosen. Most tests use a temporary root; the environment test sets up the
 * root by hand, because it is the choice of root that it checks.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <khost/control.h>
#include <khost/khostprofile.h>
#include <krt/krt.h>
#include <ksettings.h>

#include <QDir>
#include <QFileInfo>

namespace {

TEST(HostProfile, SettingsLiveUnderTheProfileRoot)
{
    testsupport::TemporaryRoot root;
    {
        // The inner scope destroys the writer before the file is looked for and read by a second
        // object, so the value has to come from storage.
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("multiclipboard"));
        settings.setValue(QStringLiteral("postDelay"), 150);
        settings.endGroup();
    }
    EXPECT_TRUE(KPluginsSettings::filePath(QSettings::UserScope).startsWith(root.profileDir()));
    EXPECT_TRUE(QFileInfo::exists(KPluginsSettings::filePath(QSettings::UserScope)));
    KPluginsSettings reread;
    // A group and its key are joined by a slash when read without beginGroup.
    EXPECT_EQ(reread.value(QStringLiteral("multiclipboard/postDelay")).toInt(), 150);
    EXPECT_NE(KCommonSettings::filePath(QSettings::UserScope),
              KPluginsSettings::filePath(QSettings::UserScope));
    EXPECT_NE(KCommonSettings::filePath(QSettings::UserScope),
              KCommonSettings::filePath(QSettings::SystemScope));
}

TEST(HostProfile, EnvironmentVariableNamesTheRootWhenNoneIsSet)
{
    QTemporaryDir dir;
    qputenv("KFABRO_HOST_ROOT", dir.path().toLocal8Bit());
    // An empty root means none is set, which lets the environment variable decide.
    khost::HostProfile::setRoot(QString());
    EXPECT_EQ(khost::HostProfile::configDir(), dir.path() + QStringLiteral("/config"));
    // Removed again so that later tests in this process do not pick up a folder that is deleted
    // with dir.
    qunsetenv("KFABRO_HOST_ROOT");
}

TEST(Krt, AppNameDefaultsToTheWordProcessorAndCanBeSet)
{
    testsupport::TemporaryRoot root;
    EXPECT_EQ(krt::appName(), QStringLiteral("zolq"));
    khost::control::setAppName(QStringLiteral("qir"));
    EXPECT_EQ(krt::appName(), QStringLiteral("qir"));
}

TEST(Krt, OfficeHomeIsCreatedUnderTheProfile)
{
    testsupport::TemporaryRoot root;
    const QString home = krt::dirs::officeHome();
    EXPECT_TRUE(home.startsWith(root.profileDir()));
    EXPECT_TRUE(QDir(home).exists());
}

} // namespace
