/*
 * Checks that opening a profile creates its folders and then points the host layer and TMP into
 * it, and that the capture settings land there too. Opening comes first in each test, because the
 * settings are written to wherever the host layer points at that time. A refused profile must
 * leave the earlier root in place and name the folder that stopped it.
 */
#include "hostprofilesetup.h"

#include "testsupport.h"

#include <khost/khostprofile.h>
#include <ksettings.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The profile root and TMP belong to the whole process, so TearDown resets the one and puts the
// other back. Otherwise a later test would work in a folder that is removed with this fixture.
class HostProfileSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldTmp = qgetenv("TMP");
    }
    void TearDown() override
    {
        khost::HostProfile::setRoot(QString());
        qputenv("TMP", m_oldTmp);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Makes the missing parent folders first, then an empty file, which can stand where a folder
    // is needed.
    static void makeFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
};

} // namespace

TEST_F(HostProfileSetupTest, PointsTheHostLayerAndTmpIntoTheProfile)
{
    HostProfileSetup setup;
    QString error;
    // Neither "new" nor "new/profile" exists yet, so open() has to make both levels.
    ASSERT_TRUE(setup.open(path(QStringLiteral("new/profile")), &error)) << error.toStdString();
    EXPECT_EQ(setup.root(), path(QStringLiteral("new/profile")));
    EXPECT_EQ(khost::HostProfile::root(), setup.root());
    EXPECT_EQ(khost::HostProfile::dataDir(), setup.root() + QStringLiteral("/data"));
    EXPECT_EQ(khost::HostProfile::configDir(), setup.root() + QStringLiteral("/config"));
    EXPECT_EQ(QString::fromLocal8Bit(qgetenv("TMP")), setup.tempDir());
    EXPECT_TRUE(QFileInfo(setup.tempDir()).isDir());
    // Lists files only, hidden ones included; the folders that open() makes in the root do not
    // count.
    EXPECT_TRUE(QDir(setup.root()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "the writable check leaves nothing behind";
}

TEST_F(HostProfileSetupTest, RefusesAProfileThatCannotBeWrittenAndNamesTheFolder)
{
    // Folders that cannot be made because a file stands where a folder must be:
    // refused whoever runs the test (file modes do not stop the superuser).
    const struct
    {
        const char *name;
        QString blockingFile;
        QString root;
        // The folder the message must name: the root itself in the first two cases, the blocked
        // subfolder in the last two.
        QString namedFolder;
    } cases[] = {
        {"the root below a file", path(QStringLiteral("a/file")), path(QStringLiteral("a/file/profile")),
         path(QStringLiteral("a/file/profile"))},
        {"the root is a file", path(QStringLiteral("b/profile")), path(QStringLiteral("b/profile")),
         path(QStringLiteral("b/profile"))},
        {"its data folder is a file", path(QStringLiteral("c/profile/data")), path(QStringLiteral("c/profile")),
         path(QStringLiteral("c/profile/data"))},
        {"its temporary folder is a file", path(QStringLiteral("d/profile/tmp")), path(QStringLiteral("d/profile")),
         path(QStringLiteral("d/profile/tmp"))},
    };
    // Sets a known root, so that a refused open() that had changed it would be noticed.
    khost::HostProfile::setRoot(path(QStringLiteral("before")));
    for (const auto &c : cases) {
        // The cases live under a, b, c and d, so one case's blocking file does not stand in
        // another's way.
        makeFile(c.blockingFile);
        HostProfileSetup setup;
        QString error;
        EXPECT_FALSE(setup.open(c.root, &error)) << c.name;
        EXPECT_EQ(error, QStringLiteral("the profile folder %1 cannot be written").arg(c.namedFolder)) << c.name;
        EXPECT_EQ(khost::HostProfile::root(), path(QStringLiteral("before"))) << c.name << ": nothing is pointed at it";
    }
}

TEST_F(HostProfileSetupTest, WritesTheSettingsThatSwitchCaptureOn)
{
    HostProfileSetup setup;
    QString error;
    ASSERT_TRUE(setup.open(path(QStringLiteral("profile")), &error));
    ASSERT_TRUE(HostProfileSetup::writeCaptureSettings());
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("ksmartresourceshop"));
    EXPECT_TRUE(settings.value(QStringLiteral("listenClipbrd")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("picklevel")).toInt(), 1);
    // Shows that the settings file read above belongs to the test's profile and not to the user's
    // own configuration.
    EXPECT_TRUE(QFileInfo(KPluginsSettings::filePath(QSettings::UserScope)).absoluteFilePath().startsWith(setup.root()));
}
