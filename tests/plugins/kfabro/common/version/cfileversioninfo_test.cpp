#include <gtest/gtest.h>

#include "cfileversioninfo.h"

#include <QString>

namespace {

std::u16string wide(const char *path)
{
    return QString::fromLocal8Bit(path).toStdU16String();
}

QString text(const std::u16string &entry)
{
    return QString::fromStdU16String(entry);
}

TEST(CFileVersionInfo, ReadsTheEntriesOfTheFirstTranslationOnly)
{
    const std::u16string path = wide(VERSION_FIXTURE_TABLES);
    const CFileVersionInfo info(path.c_str());
    EXPECT_EQ(text(info.fileVersion), QStringLiteral("6, 1, 0, 2"));
    EXPECT_EQ(info.getFileVersion(), QStringLiteral("6.1.0.2"));
    EXPECT_EQ(text(info.productName), QStringLiteral("Fixture \"quoted\" \\ back"));
    // Only the second translation's table has a company name.
    EXPECT_TRUE(info.companyName.empty());
    EXPECT_TRUE(info.comments.empty());
    EXPECT_TRUE(info.specialBuild.empty());
}

TEST(CFileVersionInfo, AnotherTranslationCanBeReadOnRequest)
{
    const std::u16string path = wide(VERSION_FIXTURE_TABLES);
    CFileVersionInfo info(path.c_str());
    EXPECT_EQ(info.readStringEntries(path.c_str(), 0x04b00804u), S_OK);
    EXPECT_EQ(text(info.companyName), QStringLiteral("Other"));
    EXPECT_EQ(info.getFileVersion(), QStringLiteral("9.9.9.9"));
    // A language the resource lacks empties every entry.
    EXPECT_EQ(info.readStringEntries(path.c_str(), 0x04b00411u), S_OK);
    EXPECT_TRUE(info.fileVersion.empty());
    EXPECT_TRUE(info.companyName.empty());
}

TEST(CFileVersionInfo, AFileWithoutAVersionResourceLeavesEverythingEmpty)
{
    const std::u16string path = wide(VERSION_FIXTURE_PLAIN);
    CFileVersionInfo info(path.c_str());
    EXPECT_TRUE(info.fileVersion.empty());
    EXPECT_TRUE(info.productName.empty());
    EXPECT_TRUE(info.getFileVersion().isEmpty());
    EXPECT_EQ(info.readVersionInfo(path.c_str()), E_OUTOFMEMORY);
    const std::u16string missing = u"/nonexistent/file.so";
    EXPECT_EQ(info.readVersionInfo(missing.c_str()), E_OUTOFMEMORY);
}

// Without a translation table there is no language to read the entries in:
// they stay empty, though the string table holds them.
TEST(CFileVersionInfo, AResourceWithoutTranslationsLeavesTheEntriesEmpty)
{
    const std::u16string path = wide(VERSION_FIXTURE_NOTRANSLATION);
    CFileVersionInfo info(path.c_str());
    EXPECT_TRUE(info.fileVersion.empty());
    EXPECT_TRUE(info.productName.empty());
    EXPECT_TRUE(info.getFileVersion().isEmpty());
    EXPECT_EQ(info.readVersionInfo(path.c_str()), E_FAIL);
    EXPECT_TRUE(info.fileVersion.empty());
    // Asked for the table's language directly, the entries are there.
    EXPECT_EQ(info.readStringEntries(path.c_str(), 0x04b00409u), S_OK);
    EXPECT_EQ(info.getFileVersion(), QStringLiteral("7.0.0.1"));
    EXPECT_EQ(text(info.productName), QStringLiteral("Untranslated"));
}

TEST(CFileVersionInfo, AFileThatCannotBeReadKeepsWhatWasRead)
{
    const std::u16string path = wide(VERSION_FIXTURE_TABLES);
    CFileVersionInfo info(path.c_str());
    const std::u16string missing = u"/nonexistent/file.so";
    EXPECT_EQ(info.readStringEntries(missing.c_str(), 0x04b00409u), E_OUTOFMEMORY);
    EXPECT_EQ(info.getFileVersion(), QStringLiteral("6.1.0.2"));
}

TEST(CFileVersionInfo, ANullPathMeansTheExecutable)
{
    const CFileVersionInfo info(nullptr);
    EXPECT_EQ(info.getFileVersion(), QStringLiteral("2.0.0.1"));
    EXPECT_EQ(text(info.originalFilename), QStringLiteral("version_test"));
}

TEST(CFileVersionInfo, CommaVersionsBecomeDotted)
{
    struct Case
    {
        const char16_t *stored;
        const char *dotted;
    };
    const Case cases[] = {
        {u"1,2,3,4", "1.2.3.4"},
        {u"1, 2, 3, 4", "1.2.3.4"},
        {u"1.2.3.4", "1.2.3.4"},
        {u"12, 0, 7", "12.0.7.0"},  // missing parts are 0
        {u"3, x, 5, 6", "3.0.0.0"}, // the scan stops at the first mismatch
        {u"1,2,3,4,5", "1.2.3.4"},  // only the first four count
        {u"", ""},
        {u"build 7", "build 7"},
    };
    CFileVersionInfo info(u"/nonexistent");
    for (const Case &c : cases) {
        info.fileVersion = c.stored;
        EXPECT_EQ(info.getFileVersion(), QString::fromLatin1(c.dotted)) << c.dotted;
    }
}

} // namespace
