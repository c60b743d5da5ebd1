#include <gtest/gtest.h>

#include "itemtestsupport.h"
#include "testsupport.h"

#include "itemarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unzip.h>
#include <zip.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using Entries = std::vector<std::pair<QByteArray, QByteArray>>;

// An archive with entries named exactly as given, as another program may write them.
void writeArchive(const QString &path, const Entries &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    ASSERT_TRUE(zip);
    for (const auto &entry : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, entry.first.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, entry.second.constData(), static_cast<unsigned>(entry.second.size())),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

struct StoredEntry
{
    QString name;
    bool utf8Flag;
    QByteArray bytes;
};

std::vector<StoredEntry> readArchive(const QString &path)
{
    std::vector<StoredEntry> entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0);
        QByteArray bytes(static_cast<int>(info.uncompressed_size), '\0');
        unzOpenCurrentFile(zip);
        if (!bytes.isEmpty())
            unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        unzCloseCurrentFile(zip);
        entries.push_back({QString::fromUtf8(name), (info.flag & 0x800) != 0, bytes});
    }
    unzClose(zip);
    return entries;
}

// Every file below `folder`, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    const QDir root(folder);
    std::function<void(const QString &)> walk = [&](const QString &path) {
        for (const QFileInfo &entry :
             QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
            if (entry.isDir() && !entry.isSymLink())
                walk(entry.filePath());
            else
                files.append(root.relativeFilePath(entry.filePath()));
        }
    };
    walk(folder);
    return files;
}

class ItemArchiveTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return m_root.path() + QLatin1Char('/') + QLatin1String(name); }

    testsupport::TemporaryRoot m_root;
};

TEST_F(ItemArchiveTest, AnItemFolderPacksItsContentsAndUnpacksToTheSameFiles)
{
    const QString item = path("item");
    writeFile(item + QStringLiteral("/itemdata"), "{\"md5\":\"x\"}");
    writeFile(item + QStringLiteral("/ft.lst"), "{}");
    writeFile(item + QStringLiteral("/13_1"), QByteArray(200000, 'a'));
    writeFile(item + QStringLiteral("/Bild-ä.png"), "png");
    writeFile(item + QStringLiteral("/sub/a.png"), "inner");
    writeFile(item + QStringLiteral("/.hidden"), "hidden");
    const QString archive = path("item.zip");

    ASSERT_TRUE(zipDirectory(archive, item));
    const std::vector<StoredEntry> entries = readArchive(archive);
    QStringList names;
    for (const StoredEntry &entry : entries) {
        names.append(entry.name);
        EXPECT_TRUE(entry.utf8Flag) << entry.name.toStdString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("13_1"), QStringLiteral("Bild-ä.png"), QStringLiteral("ft.lst"),
                                  QStringLiteral("itemdata"), QStringLiteral("sub/"), QStringLiteral("sub/a.png")}));

    const QString unpacked = path("unpacked");
    ASSERT_TRUE(unzipToDir(archive, unpacked));
    EXPECT_EQ(filesBelow(unpacked), (QStringList{QStringLiteral("13_1"), QStringLiteral("Bild-ä.png"),
                                                 QStringLiteral("ft.lst"), QStringLiteral("itemdata"),
                                                 QStringLiteral("sub/a.png")}));
    for (const char *name : {"itemdata", "13_1", "Bild-ä.png", "sub/a.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(unpacked + QLatin1Char('/') + QString::fromUtf8(name)),
                  readFile(item + QLatin1Char('/') + QString::fromUtf8(name)));
    }
}

TEST_F(ItemArchiveTest, AnEmptyFolderMakesNoArchive)
{
    QDir().mkpath(path("empty"));
    writeFile(path("empty/.hidden"), "only hidden");
    EXPECT_FALSE(zipDirectory(path("empty.zip"), path("empty")));
    EXPECT_FALSE(QFileInfo::exists(path("empty.zip")));
    EXPECT_FALSE(zipDirectory(path("missing.zip"), path("missing")));
    EXPECT_FALSE(QFileInfo::exists(path("missing.zip")));
}

TEST_F(ItemArchiveTest, PackingReplacesAnEarlierArchive)
{
    writeFile(path("item/a"), "new");
    writeFile(path("item.zip"), "an old file that is no archive");
    ASSERT_TRUE(zipDirectory(path("item.zip"), path("item")));
    const std::vector<StoredEntry> entries = readArchive(path("item.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, QByteArray("new"));
}

TEST_F(ItemArchiveTest, EveryEntryLandsInsideTheTargetFolder)
{
    struct Case
    {
        const char *stored;
        const char *landsAt;
    };
    const Case cases[] = {
        {"../../evil", "evil"},
        {"sub/../../../up", "up"},
        {"/absolute", "absolute"},
        {"//server/share", "server/share"},
        {"C:/drive", "drive"},
        {"C:\\windows\\name", "windows/name"},
        {"C:drive-relative", "drive-relative"},
        {"..\\..\\backslashes", "backslashes"},
        {"a/./b", "a/b"},
        {"x/..", ""},
        {"plain", "plain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(extractionName(QLatin1String(c.stored)), QLatin1String(c.landsAt));
    }

    Entries entries;
    for (const Case &c : cases) {
        if (*c.landsAt)
            entries.emplace_back(QByteArray(c.stored), QByteArray(c.landsAt));
    }
    writeArchive(path("evil.zip"), entries);
    const QString target = path("deep/er/target");
    ASSERT_TRUE(unzipToDir(path("evil.zip"), target));
    for (const Case &c : cases) {
        if (!*c.landsAt)
            continue;
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(readFile(target + QLatin1Char('/') + QLatin1String(c.landsAt)), QByteArray(c.landsAt));
    }
    EXPECT_EQ(filesBelow(path("deep")).size(), entries.size());
    EXPECT_EQ(filesBelow(m_root.path()).filter(QStringLiteral("evil")).size(), 2);
}

TEST_F(ItemArchiveTest, AnEntryWithNoNameLeftFailsTheExtraction)
{
    writeArchive(path("bad.zip"), {{"first", "1"}, {"../..", "nameless"}, {"after", "3"}});
    EXPECT_FALSE(unzipToDir(path("bad.zip"), path("target")));
    EXPECT_EQ(readFile(path("target/first")), QByteArray("1"));
    EXPECT_FALSE(QFileInfo::exists(path("target/after")));
    EXPECT_EQ(filesBelow(m_root.path()).filter(QStringLiteral("nameless")), QStringList());

    writeArchive(path("folders.zip"), {{"../", ""}, {"sub/", ""}, {"sub/x", "x"}});
    EXPECT_TRUE(unzipToDir(path("folders.zip"), path("folders")));
    EXPECT_EQ(filesBelow(path("folders")), QStringList{QStringLiteral("sub/x")});
}

TEST_F(ItemArchiveTest, ALinkInTheTargetFolderDoesNotLeadAnEntryOut)
{
    const QString target = path("target");
    QDir().mkpath(target);
    QDir().mkpath(path("outside"));
    ASSERT_TRUE(QFile::link(path("outside"), target + QStringLiteral("/out")));
    writeArchive(path("link.zip"), {{"out/x", "escaped"}});
    EXPECT_FALSE(unzipToDir(path("link.zip"), target));
    EXPECT_FALSE(QFileInfo::exists(path("outside/x")));
}

TEST_F(ItemArchiveTest, ExtractionReplacesFilesAndCreatesTheTarget)
{
    writeArchive(path("a.zip"), {{"itemdata", "new"}, {"sub/deeper/file", "deep"}});
    writeFile(path("target/itemdata"), "old and longer");
    ASSERT_TRUE(unzipToDir(path("a.zip"), path("target")));
    EXPECT_EQ(readFile(path("target/itemdata")), QByteArray("new"));
    EXPECT_EQ(readFile(path("target/sub/deeper/file")), QByteArray("deep"));

    ASSERT_TRUE(unzipToDir(path("a.zip"), path("fresh/target")));
    EXPECT_EQ(readFile(path("fresh/target/itemdata")), QByteArray("new"));
}

TEST_F(ItemArchiveTest, ArchivesThatCannotBeReadFailAndOneWithoutEntriesSucceeds)
{
    writeArchive(path("none.zip"), {});
    EXPECT_TRUE(unzipToDir(path("none.zip"), path("none")));
    EXPECT_TRUE(QFileInfo(path("none")).isDir());

    writeFile(path("junk.zip"), "this is not an archive");
    EXPECT_FALSE(unzipToDir(path("junk.zip"), path("junk")));
    EXPECT_FALSE(unzipToDir(path("missing.zip"), path("missing")));
    EXPECT_FALSE(unzipToDir(path("none.zip"), QString()));

    // A damaged entry shows as a CRC mismatch at its end.
    writeArchive(path("damaged.zip"), {{"file", QByteArray(1000, 'z')}});
    QByteArray bytes = readFile(path("damaged.zip"));
    const int data = bytes.indexOf("file") + 4;
    ASSERT_GT(data, 4);
    bytes[data + 2] = static_cast<char>(bytes[data + 2] ^ 0x55);
    writeFile(path("damaged.zip"), bytes);
    EXPECT_FALSE(unzipToDir(path("damaged.zip"), path("damaged")));
}

} // namespace
