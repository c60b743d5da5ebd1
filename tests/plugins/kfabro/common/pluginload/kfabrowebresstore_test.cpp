/*
 * Tests the store of downloaded web packages: where they lie on disk, the encrypted "__attr" file
 * that seals a package's record, the check for files changed since the install, and the removal of
 * folders. Each test works in a temporary root with an empty package folder and a fixed install
 * time, from which file times and the limit for the change check are derived. The root path is
 * remembered by the process, so the fixture makes it forget the path before each test.
 */
#include <gtest/gtest.h>

#include "kfabrowebresstore.h"

#include "testsupport.h"

#include <krt/kdes.h>
#include <ksettings.h>

#include <windows.h>

#include <shlobj.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Has to match the format that SetUp parses; the sample record carries the same text as its time.
const QString kInstallTime = QStringLiteral("2024-03-04 10:20:30");

// Makes missing parent folders, so nested names such as "js/app.js" work at once. An existing file
// is truncated and gets the current time as its write time.
void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

void setWriteTime(const QString &path, const QDateTime &time)
{
    // ReadWrite keeps the content, where WriteOnly would empty the file; setFileTime() needs the
    // file to be open.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QString appData()
{
    WCHAR folder[MAX_PATH] = {};
    // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns a QString.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
    return QString::fromUtf16(folder);
}

// Every field is filled with something other than its default, so a test can tell a field that was
// kept from one that was cleared.
KFabroWebresRecord sampleRecord()
{
    KFabroWebresRecord record;
    record.id = QStringLiteral("pkg-9");
    record.name = QStringLiteral("kfonts");
    record.rVersion = QStringLiteral("7.1");
    record.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    record.size = 4096;
    record.time = kInstallTime;
    record.urls = QStringList{QStringLiteral("https://cdn.example.com/a.zip")};
    record.files = QStringList{QStringLiteral("index.html"), QStringLiteral("js/app.js")};
    return record;
}

class WebresStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The root is worked out once per process: under this test's profile.
        forgetWebresRoot();
        m_package = m_root.path() + QStringLiteral("/package");
        QDir().mkpath(m_package);
        m_installed = QDateTime::fromString(kInstallTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    // The limit the updater uses: the install time plus 2 seconds.
    quint64 limit() const { return toFileTime(m_installed.addSecs(2)); }
    void writePackageFile(const QString &name, int secondsAfterInstall)
    {
        writeFile(m_package + QLatin1Char('/') + name);
        // The time is set after the write, which would otherwise replace it with the current time.
        // Negative seconds would date the file before the install.
        setWriteTime(m_package + QLatin1Char('/') + name, m_installed.addSecs(secondsAfterInstall));
    }

    testsupport::TemporaryRoot m_root;
    QString m_package;
    QDateTime m_installed;
};

TEST_F(WebresStoreTest, PackagesLieBelowTheApplicationDataRoot)
{
    const QString parent = appData() + QStringLiteral("/varnex/darnu6/kfabrocommon");
    // Shows that the temporary root starts without the folders, so the ones found below come from
    // this test.
    EXPECT_FALSE(QFileInfo::exists(parent));
    ASSERT_TRUE(QDir().mkpath(parent));
    const QString root = webresPath();
    EXPECT_EQ(root, QDir(parent + QStringLiteral("/webres")).absolutePath());
    EXPECT_TRUE(QFileInfo(root).isDir()) << "the last level is made";
    EXPECT_EQ(webresPath(QStringLiteral("kfonts_7.1")), root + QStringLiteral("/kfonts_7.1"));
    // A name that is "..", or that holds a slash of either kind, gives an empty path instead of
    // one outside the root.
    for (const char *name : {"..", "../x", "a/b", "a\\b"})
        EXPECT_TRUE(webresPath(QLatin1String(name)).isEmpty()) << name;
}

TEST_F(WebresStoreTest, TheSealRoundTripsTheRecordWithoutItsSize)
{
    const KFabroWebresRecord written = sampleRecord();
    ASSERT_TRUE(writeWebresAttr(m_package, written));
    QFile file(m_package + QStringLiteral("/__attr"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray sealed = file.readAll();
    EXPECT_FALSE(sealed.contains("kfonts")) << "nothing in the clear";
    EXPECT_FALSE(sealed.contains("rVersion"));

    KFabroWebresRecord read;
    // Values set beforehand tell fields that are overwritten from those left alone: size goes from
    // 99 to 0, while the name stays "kept".
    read.name = QStringLiteral("kept");
    read.size = 99;
    ASSERT_TRUE(readWebresAttr(m_package, read));
    EXPECT_EQ(read.id, written.id);
    EXPECT_EQ(read.rVersion, written.rVersion);
    EXPECT_EQ(read.md5, written.md5);
    EXPECT_EQ(read.time, written.time);
    EXPECT_EQ(read.urls, written.urls);
    EXPECT_EQ(read.files, written.files);
    EXPECT_EQ(read.size, 0) << "the file holds no size";
    EXPECT_EQ(read.name, QStringLiteral("kept")) << "the name is not read back";
}

TEST_F(WebresStoreTest, AnUnreadableSealLeavesTheRecordAlone)
{
    // encrypt() works in place, so array and otherKey hold the sealed bytes afterwards. The array
    // case decrypts properly and must fail on its JSON type.
    QByteArray array("[1,2]");
    ASSERT_TRUE(krt::KDES::encrypt(webresAttrKey(), array));
    QByteArray otherKey("{\"rVersion\":\"1\"}");
    ASSERT_TRUE(krt::KDES::encrypt(QStringLiteral("otherkey"), otherKey));
    QByteArray plain("{\"rVersion\":\"1\"}");
    const struct
    {
        const char *name;
        bool present;
        QByteArray content;
    } cases[] = {{"missing", false, QByteArray()},
                 {"empty", true, QByteArray()},
                 {"plain JSON", true, plain},
                 {"sealed under another key", true, otherKey},
                 {"a sealed JSON array", true, array}};
    for (const auto &entry : cases) {
        // Clears the previous case's file, so that "missing" really has none whatever the order of
        // the cases.
        QFile::remove(m_package + QStringLiteral("/__attr"));
        if (entry.present)
            writeFile(m_package + QStringLiteral("/__attr"), entry.content);
        KFabroWebresRecord record = sampleRecord();
        EXPECT_FALSE(readWebresAttr(m_package, record)) << entry.name;
        // The readable samples carry version "1", so "7.1" here proves that nothing of a rejected
        // seal reached the record.
        EXPECT_EQ(record.rVersion, QStringLiteral("7.1")) << entry.name;
        EXPECT_EQ(record.size, 4096) << entry.name;
    }
}

TEST_F(WebresStoreTest, TheSealKeyIsASetting)
{
    ASSERT_TRUE(writeWebresAttr(m_package, sampleRecord()));
    {
        // The block ends the settings object, and with it the open group, before the key is read
        // again.
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("webresAttrKey"), QStringLiteral("site-key"));
    }
    EXPECT_EQ(webresAttrKey(), QStringLiteral("site-key"));
    KFabroWebresRecord record;
    EXPECT_FALSE(readWebresAttr(m_package, record)) << "sealed under the default key";
    // Writing again replaces the old seal with one under the new key, which then reads back.
    ASSERT_TRUE(writeWebresAttr(m_package, sampleRecord()));
    EXPECT_TRUE(readWebresAttr(m_package, record));
    EXPECT_EQ(record.id, QStringLiteral("pkg-9"));

    // A key DES cannot take: the opened file stays empty.
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        // This key has 14 characters, while DES works with 8 bytes, as in "site-key".
        settings.setValue(QStringLiteral("webresAttrKey"), QStringLiteral("too long a key"));
    }
    // The failed write costs the earlier seal too: the file that could be read a moment ago now
    // has no content.
    EXPECT_FALSE(writeWebresAttr(m_package, sampleRecord()));
    EXPECT_EQ(QFileInfo(m_package + QStringLiteral("/__attr")).size(), 0);
    // The package folder has to exist already; writing a seal does not make it.
    EXPECT_FALSE(writeWebresAttr(m_root.path() + QStringLiteral("/missing"), sampleRecord()));
    EXPECT_FALSE(QFileInfo::exists(m_root.path() + QStringLiteral("/missing")));
}

TEST_F(WebresStoreTest, TheJsonFormOfTheRecord)
{
    QJsonObject object;
    writeWebresRecord(sampleRecord(), object);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and not in the
    // order of writing.
    EXPECT_EQ(object.keys(),
              (QStringList{QStringLiteral("files"), QStringLiteral("id"), QStringLiteral("md5"),
                           QStringLiteral("name"), QStringLiteral("rVersion"), QStringLiteral("time"),
                           QStringLiteral("urls")}))
        << "no size";

    KFabroWebresRecord record = sampleRecord();
    // Reading from JSON does take the size, cut to a whole number, so 12.9 gives 12, and turns the
    // number 5 in a list into "5". Fields without a key are cleared, not kept, except for the
    // name, which is never taken from here.
    readWebresRecord(QJsonObject{{QStringLiteral("size"), 12.9},
                                 {QStringLiteral("name"), QStringLiteral("ignored")},
                                 {QStringLiteral("urls"), QJsonArray{QStringLiteral("u"), 5}}},
                     record);
    EXPECT_EQ(record.size, 12);
    EXPECT_EQ(record.name, QStringLiteral("kfonts"));
    EXPECT_EQ(record.urls, (QStringList{QStringLiteral("u"), QStringLiteral("5")}));
    EXPECT_TRUE(record.files.isEmpty()) << "missing keys give empty lists";
    EXPECT_TRUE(record.rVersion.isEmpty());
}

TEST_F(WebresStoreTest, FilesWrittenAfterTheInstallCountAsChanged)
{
    writePackageFile(QStringLiteral("index.html"), 0);
    writePackageFile(QStringLiteral("js/app.js"), 1);
    EXPECT_TRUE(isWebresUnchanged(m_package, limit(), QStringList()));

    // The limit is 10:20:32 and itself still counts as unchanged; the next step, at 10:20:33, is
    // past it.
    writePackageFile(QStringLiteral("js/app.js"), 2);
    EXPECT_TRUE(isWebresUnchanged(m_package, limit(), QStringList())) << "within 2 seconds";
    writePackageFile(QStringLiteral("js/app.js"), 3);
    EXPECT_FALSE(isWebresUnchanged(m_package, limit(), QStringList())) << "a nested file 3 seconds late";
    // Back to the install time, so that the exempt files below are the only late ones.
    writePackageFile(QStringLiteral("js/app.js"), 0);

    // The downloaded zip and the seal never count, in any case of their names.
    writePackageFile(QStringLiteral("download.zip"), 60);
    writePackageFile(QStringLiteral("__ATTR"), 60);
    writePackageFile(QStringLiteral("Download.Zip"), 60);
    EXPECT_TRUE(isWebresUnchanged(m_package, limit(), QStringList()));

    EXPECT_FALSE(isWebresUnchanged(m_package, 0, QStringList()))
        << "without an install time everything counts";
    // A package folder that does not exist counts as changed.
    EXPECT_FALSE(isWebresUnchanged(m_root.path() + QStringLiteral("/none"), limit(), QStringList()));
}

TEST_F(WebresStoreTest, AListLimitsTheTestToTheListedFiles)
{
    writePackageFile(QStringLiteral("index.html"), 0);
    writePackageFile(QStringLiteral("js/app.js"), 0);
    // A minute late but harmless while unlisted: the first case passes with it in the folder, and
    // the third fails because it is listed.
    writePackageFile(QStringLiteral("extra.txt"), 60);
    writeFile(m_root.path() + QStringLiteral("/outside.txt"));
    // With the install time on it, this file would pass the time check, so the last two cases can
    // fail only because of where their names point.
    setWriteTime(m_root.path() + QStringLiteral("/outside.txt"), m_installed);
    const struct
    {
        const char *name;
        QStringList files;
        bool unchanged;
    } cases[] = {{"listed files only", {QStringLiteral("index.html"), QStringLiteral("js/app.js")}, true},
                 {"a listed file missing", {QStringLiteral("index.html"), QStringLiteral("gone.js")}, false},
                 {"a listed late file", {QStringLiteral("extra.txt")}, false},
                 {"a name that climbs out", {QStringLiteral("../outside.txt")}, false},
                 {"an absolute name", {m_root.path() + QStringLiteral("/outside.txt")}, false}};
    for (const auto &entry : cases)
        EXPECT_EQ(isWebresUnchanged(m_package, limit(), entry.files), entry.unchanged) << entry.name;
}

TEST_F(WebresStoreTest, FileTimesCountFrom1601)
{
    // File times count steps of 100 nanoseconds from 1601, so the Unix epoch is already a large
    // number. One millisecond adds 10000 steps, as the next line shows.
    EXPECT_EQ(toFileTime(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)), 116444736000000000ull);
    EXPECT_EQ(toFileTime(QDateTime::fromMSecsSinceEpoch(1, Qt::UTC)), 116444736000010000ull);
    // An invalid date gives 0, the limit under which the change check treats each file as changed.
    EXPECT_EQ(toFileTime(QDateTime()), 0u);
    EXPECT_TRUE(isVistaOrLater());
}

TEST_F(WebresStoreTest, RemovingAFolderNeverFollowsItsLinks)
{
    writeFile(m_package + QStringLiteral("/a/b/c.txt"));
    writeFile(m_root.path() + QStringLiteral("/outside/keep.txt"));
    // A link to a folder looks like a folder to calls that follow links. Removal has to delete the
    // link itself, or it would empty the folder outside the package.
    ASSERT_TRUE(
        QFile::link(m_root.path() + QStringLiteral("/outside"), m_package + QStringLiteral("/a/link")));
    // The target does not exist, so QFileInfo::exists() is false for this link although it is
    // there. If removal skipped it for that reason, the package folder could not be deleted.
    ASSERT_TRUE(
        QFile::link(m_root.path() + QStringLiteral("/gone"), m_package + QStringLiteral("/dangling")));
    EXPECT_TRUE(removePath(m_package));
    EXPECT_FALSE(QFileInfo::exists(m_package));
    EXPECT_TRUE(QFileInfo::exists(m_root.path() + QStringLiteral("/outside/keep.txt")));

    writeFile(m_root.path() + QStringLiteral("/single.txt"));
    EXPECT_TRUE(removePath(m_root.path() + QStringLiteral("/single.txt")));
    EXPECT_FALSE(QFileInfo::exists(m_root.path() + QStringLiteral("/single.txt")));
    // A path that is already gone counts as removed, so callers need not test for it first.
    EXPECT_TRUE(removePath(m_root.path() + QStringLiteral("/never-there")));
}

} // namespace
