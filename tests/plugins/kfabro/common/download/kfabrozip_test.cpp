#include <gtest/gtest.h>

#include "kfabrozip.h"

#include "testsupport.h"
#include "ziptesting.h"

#include <ksettings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using ziptesting::zipOf;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class KFabroZipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = m_root.path() + QStringLiteral("/target");
        QDir().mkpath(m_folder);
        m_archive = m_folder + QStringLiteral("/download.zip");
    }

    void writeArchive(const QByteArray &bytes)
    {
        QFile file(m_archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray zip(const QList<QPair<QByteArray, QByteArray>> &entries)
    {
        return zipOf(entries, m_root.path() + QStringLiteral("/scratch.zip"));
    }

    testsupport::TemporaryRoot m_root;
    QString m_folder;
    QString m_archive;
};

TEST_F(KFabroZipTest, EveryEntryLandsInsideTheFolderReplacingOldFiles)
{
    QDir().mkpath(m_folder + QStringLiteral("/js"));
    QFile old(m_folder + QStringLiteral("/js/app.js"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old and longer");
    old.close();
    writeArchive(zip({{"version", "1.2.0"}, {"js/", ""}, {"js/app.js", "new"}, {"css/deep/a.css", "css"}}));

    EXPECT_EQ(fabro::unzipAllZipEntries(m_archive, m_folder), 0);
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/version")), QByteArray("1.2.0"));
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/js/app.js")), QByteArray("new"));
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/css/deep/a.css")), QByteArray("css"));
    EXPECT_TRUE(QFileInfo::exists(m_archive)) << "the archive stays";
}

TEST_F(KFabroZipTest, EntriesThatWouldLeaveTheFolderStopTheExtraction)
{
    const QString outside = m_root.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, m_folder + QStringLiteral("/linked")));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/victim.txt"), m_folder + QStringLiteral("/planted.txt")));
    const struct
    {
        const char *name;
        QByteArray entry;
    } cases[] = {{"the parent folder", "../evil.txt"},
                 {"a nested climb", "a/../../evil.txt"},
                 {"a backslash climb", "a\\..\\..\\evil.txt"},
                 {"an absolute path", "/tmp/kfabro-evil.txt"},
                 {"a drive", "C:evil.txt"},
                 {"the archive itself", "download.zip"},
                 {"through a linked folder", "linked/evil.txt"},
                 {"a new folder below a linked folder", "linked/new/evil.txt"},
                 {"over a planted link", "planted.txt"}};
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        const QByteArray bytes = zip({{"first.txt", "1"}, {entry.entry, "evil"}, {"after.txt", "2"}});
        writeArchive(bytes);
        EXPECT_EQ(fabro::unzipAllZipEntries(m_archive, m_folder), int(fabro::ZipUnsafeEntry));
        EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/first.txt")))
            << "entries before it are kept";
        EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/after.txt")))
            << "the first refusal ends it";
        EXPECT_EQ(readFile(m_archive), bytes);
        QFile::remove(m_folder + QStringLiteral("/first.txt"));
    }
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists(m_root.path() + QStringLiteral("/evil.txt")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kfabro-evil.txt")));
}

TEST_F(KFabroZipTest, UnreadableEmptyAndOversizedArchivesFail)
{
    writeArchive("not a zip");
    EXPECT_EQ(fabro::unzipAllZipEntries(m_archive, m_folder), -1);
    writeArchive(zip({}));
    EXPECT_EQ(fabro::unzipAllZipEntries(m_archive, m_folder), int(fabro::ZipNoEntry));

    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("maxInflatedSize"), 1024 * 1024);
    }
    // Two entries under the bound each, above it together.
    const QByteArray part(700 * 1024, '\0');
    writeArchive(zip({{"a.bin", part}, {"b.bin", part}}));
    EXPECT_EQ(fabro::unzipAllZipEntries(m_archive, m_folder), int(fabro::ZipTooLarge));
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/a.bin")));
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/b.bin"))) << "the cut entry is removed";
}

TEST_F(KFabroZipTest, TheFirstEntryAloneIsExtractedUnderItsName)
{
    writeArchive(zip({{"font.ttf", "glyphs"}, {"second.txt", "2"}}));
    QString name;
    EXPECT_EQ(fabro::unzipFirstZipEntry(m_archive, m_folder, name), 0);
    EXPECT_EQ(name, QStringLiteral("font.ttf"));
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/font.ttf")), QByteArray("glyphs"));
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/second.txt")));

    writeArchive(zip({{"folder/", ""}}));
    name.clear();
    EXPECT_EQ(fabro::unzipFirstZipEntry(m_archive, m_folder, name), int(fabro::ZipUnsafeEntry));
    EXPECT_TRUE(name.isEmpty());
}

} // namespace
