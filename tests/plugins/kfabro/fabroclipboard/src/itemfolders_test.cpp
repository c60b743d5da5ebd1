#include <gtest/gtest.h>

#include "testsupport.h"

#include "itemfolders.h"

#include <krt/krt.h>

#include <QDir>
#include <QFileInfo>

namespace {

class ItemFoldersTest : public ::testing::Test
{
protected:
    testsupport::TemporaryRoot m_root;
};

TEST_F(ItemFoldersTest, TheClipboardHomeLiesInTheOfficeHomeAndIsCreated)
{
    const QString home = getClipboardHomeDir();
    EXPECT_EQ(home, krt::dirs::officeHome() + QStringLiteral("/fabroclipboard/"));
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_EQ(home + QStringLiteral("clipbrd.db"),
              krt::dirs::officeHome() + QStringLiteral("/fabroclipboard/clipbrd.db"));
}

TEST_F(ItemFoldersTest, AUsersCollectFolderIsCreatedWithItsParents)
{
    const QString collect = getUserCollectDir(QStringLiteral("u42"));
    EXPECT_EQ(collect, QDir(getClipboardHomeDir()).absolutePath() + QStringLiteral("/u42/collect/"));
    EXPECT_TRUE(QFileInfo(collect).isDir());
    EXPECT_EQ(getUserClipboardDir(QStringLiteral("u42")),
              QDir(getClipboardHomeDir()).absolutePath() + QStringLiteral("/u42/"));
}

TEST_F(ItemFoldersTest, AnEmptyUserHasNoCollectFolder)
{
    const QStringList before = QDir(getClipboardHomeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(getUserCollectDir(QString()), QString());
    EXPECT_EQ(QDir(getClipboardHomeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(getUserClipboardDir(QString()), getClipboardHomeDir());
}

} // namespace
