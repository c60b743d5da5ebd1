/*
 * Names, creates, copies, measures and removes clipboard item folders on a real file system below
 * a temporary root. Folder getters create what they return, while the path builders only join
 * checked parts and answer an unacceptable id or name with an empty string. Collecting builds on
 * both: it copies a history item into the user's collect folder once, and clears the target again
 * when the copy fails. Removal reports whether the path is gone, not whether there was something
 * to delete. Listing, copying and measuring pass over hidden entries, but removal takes them too.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"
#include "itemtestsupport.h"
#include "testsupport.h"

#include "itemfolders.h"

#include <krt/krt.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Has the accepted form of 32 lower-case hex digits. It is only a folder name here; no test needs
// content that hashes to it.
const char kMd5[] = "0123456789abcdef0123456789abcdef";

QString md5()
{
    return QLatin1String(kMd5);
}

// The test framework builds a new fixture for each test, so each starts with its own temporary
// root and no folders left by another.
class ItemFoldersTest : public ::testing::Test
{
protected:
    // absolutePath() drops the trailing separator, which is why the expected paths add "/default/"
    // with a leading one. The call also creates the home folder, since it goes through the getter.
    QString home() const { return QDir(getClipboardHomeDir()).absolutePath(); }
    QString temp() const { return m_root.tempDir(); }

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

// Callers append names to what a getter returns: its trailing separator, or
// its absence, is what they rely on.
TEST_F(ItemFoldersTest, EachGetterGivesItsFolderWithItsTrailingSeparatorAndCreatesIt)
{
    // The getter is a std::function so that plain functions and lambdas with a bound user id or
    // flag fit into one table.
    struct Case
    {
        const char *name;
        std::function<QString()> getter;
        QString expected;
    };
    // The two cloud download folders come without a trailing separator, unlike the others. A
    // caller that appends a name to them directly would get "cloudfilesname" beside the folder
    // instead of a file in it.
    const Case cases[] = {
        {"history", getDefaultItemDir, home() + QStringLiteral("/default/")},
        {"storage", getStorageDir, home() + QStringLiteral("/default/storage/")},
        {"user", [] { return getUserClipboardDir(QStringLiteral("u42")); }, home() + QStringLiteral("/u42/")},
        {"collect", [] { return getUserCollectDir(QStringLiteral("u42")); },
         home() + QStringLiteral("/u42/collect/")},
        {"temporary", getClipboardTempDir, temp() + QStringLiteral("/fabroclipboard/")},
        {"cloud downloads", getCloudFilesDir, temp() + QStringLiteral("/fabroclipboard/cloudfiles")},
        {"automatic cloud downloads", getAutoCloudFilesDir,
         temp() + QStringLiteral("/fabroclipboard/autocloudfiles")},
        {"base of history items", [] { return getItemBaseDir(false); }, home() + QStringLiteral("/default/")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is checked on the result of this one call, so it is the getter itself that
        // must have made it.
        const QString path = c.getter();
        EXPECT_EQ(path, c.expected);
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
}

// A folder that went while the module runs (the user removed it) is made
// again by the next getter.
TEST_F(ItemFoldersTest, AGetterMakesItsFolderAgainAfterItWent)
{
    const QString history = getDefaultItemDir();
    // Takes away the home folder with everything below it, so the next getter has to make the
    // missing parents as well as its own folder. The assertions stop the test if anything
    // survived, as the later checks would then prove nothing.
    ASSERT_TRUE(QDir(home()).removeRecursively());
    ASSERT_FALSE(QFileInfo::exists(history));
    EXPECT_EQ(getDefaultItemDir(), history);
    EXPECT_TRUE(QFileInfo(history).isDir());
    EXPECT_TRUE(QFileInfo(getClipboardHomeDir()).isDir());
}

TEST_F(ItemFoldersTest, AnEmptyUserHasNoCollectFolder)
{
    // The listing is taken after the getter has made the home folder. Comparing it again later
    // shows that the refused request left no stray folder behind.
    const QStringList before = QDir(getClipboardHomeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(getUserCollectDir(QString()), QString());
    EXPECT_EQ(QDir(getClipboardHomeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // Without a user this getter falls back to the home folder, whereas getUserCollectDir gives an
    // empty string. An empty result is therefore no test for a missing user here.
    EXPECT_EQ(getUserClipboardDir(QString()), getClipboardHomeDir());
}

TEST_F(ItemFoldersTest, CollectedItemsLieInTheSignedInUsersCollectFolder)
{
    EXPECT_EQ(getItemBaseDir(true), QString());
    EXPECT_EQ(itemFolderPath(md5(), true), QString());
    {
        // The sign-in lasts until the end of this block. The empty result after it shows that the
        // user is looked up at each call and not remembered.
        testsupport::SignedInUser user(QStringLiteral("u7"));
        EXPECT_EQ(getItemBaseDir(true), home() + QStringLiteral("/u7/collect/"));
        EXPECT_EQ(itemFolderPath(md5(), true), home() + QStringLiteral("/u7/collect/") + md5());
        // History items stay in the shared default folder, whoever is signed in.
        EXPECT_EQ(itemFolderPath(md5(), false), home() + QStringLiteral("/default/") + md5());
    }
    EXPECT_EQ(getItemBaseDir(true), QString());
}

TEST_F(ItemFoldersTest, AUserIdThatIsNoFolderNameNamesNoFolder)
{
    // The ids contain separators, parent references or a colon. Joined without a check, "../u"
    // would name a folder beside the clipboard home, which is the place looked at after the loop.
    for (const char *id : {"../u", "a/b", "a\\b", "..", "c:x"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(getUserClipboardDir(QLatin1String(id)), QString());
        EXPECT_EQ(getUserCollectDir(QLatin1String(id)), QString());
        EXPECT_EQ(collectItemFolderPath(QLatin1String(id), md5()), QString());
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(getClipboardHomeDir()).filePath(QStringLiteral("../u"))));
}

TEST_F(ItemFoldersTest, OnlyAnMd5OfLowerCaseHexNamesAnItemFolder)
{
    struct Case
    {
        const char *text;
        bool accepted;
    };
    // Each refused text differs from the accepted form in its own way: upper case, 31 or 33
    // characters, a letter past f. "../3456789abcdef0123456789abcdef" has exactly 32 characters,
    // so a length check alone would let it climb out of the base folder. The trailing newline
    // catches a pattern whose end anchor also matches before a final line break.
    const Case cases[] = {
        {kMd5, true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdef0123456789abcdeg", false},
        {"../3456789abcdef0123456789abcdef", false},
        {"0123456789abcdef0123456789abcdef\n", false},
        {"", false},
        {"{6c7ea8a8-b3b6-4a3e-8a61-1a0c5a1f2b3c}", false},
    };
    const QString base = getDefaultItemDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isItemMd5(QLatin1String(c.text)), c.accepted);
        // The base already ends with a separator, so the digest is appended directly.
        EXPECT_EQ(itemFolderIn(base, QLatin1String(c.text)),
                  c.accepted ? base + QLatin1String(c.text) : QString());
    }
    // A valid digest does not help when the base is empty: the result would be a relative path,
    // resolved against the current directory.
    EXPECT_EQ(itemFolderIn(QString(), md5()), QString());
}

TEST_F(ItemFoldersTest, OnlyABracedUuidIsAFolderId)
{
    struct Case
    {
        const char *text;
        bool accepted;
    };
    // Unlike the item digest, a folder id may be in either case. The braces, the hyphens and the
    // full length of the last group are required.
    const Case cases[] = {
        {"{6c7ea8a8-b3b6-4a3e-8a61-1a0c5a1f2b3c}", true},
        {"{6C7EA8A8-B3B6-4A3E-8A61-1A0C5A1F2B3C}", true},
        {"6c7ea8a8-b3b6-4a3e-8a61-1a0c5a1f2b3c", false},
        {"{6c7ea8a8-b3b6-4a3e-8a61-1a0c5a1f2b3}", false},
        {"{6c7ea8a8b3b64a3e8a611a0c5a1f2b3c}", false},
        {"{../../../../../../../../../../../../..}", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isFolderId(QLatin1String(c.text)), c.accepted);
    }
}

TEST_F(ItemFoldersTest, AFileOfAnItemFolderIsABareNameJoinedWithTheSeparator)
{
    // An item folder comes without a trailing separator, so itemFilePath has to add one. The
    // temporary and storage getters end with theirs, and the last two checks append the name
    // directly.
    const QString folder = itemFolderIn(getDefaultItemDir(), md5());
    EXPECT_EQ(itemFilePath(folder, QStringLiteral("itemdata")), folder + QStringLiteral("/itemdata"));
    EXPECT_EQ(itemFilePath(folder, QStringLiteral("13_1")), folder + QStringLiteral("/13_1"));
    // The three builders refuse the same names. The empty name and "." matter as well, because
    // they would yield the folder itself where a file is expected.
    for (const char *name : {"", ".", "..", "../itemdata", "a/b", "a\\b", "/etc/passwd", "C:x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(itemFilePath(folder, QLatin1String(name)), QString());
        EXPECT_EQ(clipboardTempFilePath(QLatin1String(name)), QString());
        EXPECT_EQ(storageFilePath(QLatin1String(name)), QString());
    }
    // An empty folder joined with the separator would give "/itemdata", a file at the root of the
    // file system.
    EXPECT_EQ(itemFilePath(QString(), QStringLiteral("itemdata")), QString());
    EXPECT_EQ(clipboardTempFilePath(QStringLiteral("{x}")), getClipboardTempDir() + QStringLiteral("{x}"));
    EXPECT_EQ(storageFilePath(QStringLiteral("{x}")), getStorageDir() + QStringLiteral("{x}"));
}

TEST_F(ItemFoldersTest, APathIsInsideAFolderOnlyAfterDotsAndLinksAreResolved)
{
    const QString folder = m_root.path() + QStringLiteral("/box");
    QDir().mkpath(folder + QStringLiteral("/sub"));
    // "out" leads to the parent of the box, so "/out/a.png" looks inside by its text but resolves
    // to a file beside the box. "dangling" leads to a place that does not exist, and still has to
    // count as outside.
    ASSERT_TRUE(QFile::link(m_root.path(), folder + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(m_root.path() + QStringLiteral("/nowhere"), folder + QStringLiteral("/dangling")));
    struct Case
    {
        const char *relative;
        bool inside;
    };
    // The folder itself counts as inside, and so do paths whose parts do not exist yet. The last
    // row has no leading separator: appended to ".../box" it becomes ".../boxx/a.png", a sibling
    // that a bare prefix comparison would accept.
    const Case cases[] = {
        {"", true},
        {"/a.png", true},
        {"/sub/../a.png", true},
        {"/missing/deeper/a.png", true},
        {"/../a.png", false},
        {"/sub/../../a.png", false},
        {"/out/a.png", false},
        {"/dangling/a.png", false},
        {"x/a.png", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(isPathInside(folder + QLatin1String(c.relative), folder), c.inside);
    }
}

TEST_F(ItemFoldersTest, CopyingAFolderKeepsFilesAlreadyAtTheTarget)
{
    const QString source = m_root.path() + QStringLiteral("/source");
    const QString target = m_root.path() + QStringLiteral("/target");
    writeFile(source + QStringLiteral("/itemdata"), "new");
    writeFile(source + QStringLiteral("/13_1"), "text");
    writeFile(source + QStringLiteral("/sub/a.png"), "png");
    writeFile(source + QStringLiteral("/.hidden"), "hidden");
    writeFile(target + QStringLiteral("/itemdata"), "old");

    // Neither the kept "old" file nor the skipped hidden one counts as a failure; the result is
    // still true.
    EXPECT_TRUE(copyDirectory(source, target));
    EXPECT_EQ(readFile(target + QStringLiteral("/itemdata")), QByteArray("old"));
    EXPECT_EQ(readFile(target + QStringLiteral("/13_1")), QByteArray("text"));
    EXPECT_EQ(readFile(target + QStringLiteral("/sub/a.png")), QByteArray("png"));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/.hidden")));

    EXPECT_FALSE(copyDirectory(m_root.path() + QStringLiteral("/missing"), target));
    EXPECT_FALSE(copyDirectory(QString(), target));
}

TEST_F(ItemFoldersTest, ACopyThatCannotWriteAFileReportsFalse)
{
    const QString source = m_root.path() + QStringLiteral("/source");
    const QString target = m_root.path() + QStringLiteral("/target");
    writeFile(source + QStringLiteral("/13_1"), "text");
    // A folder where the file should go stops the copy of that file.
    QDir().mkpath(target + QStringLiteral("/sub"));
    writeFile(source + QStringLiteral("/sub"), "a file, not a folder");
    EXPECT_FALSE(copyDirectory(source, target));
    // copyDirectory does not undo what it has copied. Clearing up after a failed collect is left
    // to copyItemToCollectDir.
    EXPECT_EQ(readFile(target + QStringLiteral("/13_1")), QByteArray("text"));
}

TEST_F(ItemFoldersTest, CollectingCopiesTheHistoryItemOnceAndNeverRefreshesIt)
{
    const QString history = itemFolderIn(getDefaultItemDir(), md5());
    writeFile(history + QStringLiteral("/itemdata"), "first");
    writeFile(history + QStringLiteral("/sub/a.png"), "png");
    const QString collected = collectItemFolderPath(QStringLiteral("u1"), md5());

    EXPECT_TRUE(copyItemToCollectDir(QStringLiteral("u1"), md5()));
    EXPECT_EQ(readFile(collected + QStringLiteral("/itemdata")), QByteArray("first"));
    EXPECT_EQ(readFile(collected + QStringLiteral("/sub/a.png")), QByteArray("png"));

    // Changes one file and adds another before collecting again. copyDirectory alone would keep
    // the old itemdata but bring over 13_1; its absence shows that an item already collected is
    // not copied into at all.
    writeFile(history + QStringLiteral("/itemdata"), "changed");
    writeFile(history + QStringLiteral("/13_1"), "more");
    EXPECT_TRUE(copyItemToCollectDir(QStringLiteral("u1"), md5()));
    EXPECT_EQ(readFile(collected + QStringLiteral("/itemdata")), QByteArray("first"));
    EXPECT_FALSE(QFileInfo::exists(collected + QStringLiteral("/13_1")));
}

TEST_F(ItemFoldersTest, CollectingFailsWithoutAUserAHistoryItemOrAValidMd5)
{
    // Well formed, but without a history folder, so the failure comes from the missing source and
    // not from the digest check.
    const QString otherMd5 = QStringLiteral("ffffffffffffffffffffffffffffffff");
    EXPECT_FALSE(copyItemToCollectDir(QString(), md5()));
    EXPECT_FALSE(copyItemToCollectDir(QStringLiteral("u1"), otherMd5));
    EXPECT_FALSE(QFileInfo::exists(collectItemFolderPath(QStringLiteral("u1"), otherMd5)));
    EXPECT_FALSE(copyItemToCollectDir(QStringLiteral("u1"), QStringLiteral("../default")));
    // A refused collect must not leave even an empty item folder, which would later pass for a
    // collected item.
    EXPECT_EQ(QDir(getUserCollectDir(QStringLiteral("u1"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

// The collect folder's path is longer than the history folder's: a history
// file whose path just fits has no path at the target, whoever runs the test.
TEST_F(ItemFoldersTest, AFailedCollectLeavesNoPartialCopy)
{
    // With 200 characters, "/<user>/collect/" is 210 long against 9 for "/default/", so a path
    // grows by 201 when it is collected.
    const QString userId(200, QLatin1Char('u'));
    QString deep = itemFolderIn(getDefaultItemDir(), md5());
    writeFile(deep + QStringLiteral("/itemdata"), "data");
    // Each round adds 201 characters, keeping single names below the usual limit of 255. The loop
    // ends at 3900 or more; with "/file" and the extra 201 the target path has at least 4106
    // characters, beyond the 4096 that Linux allows.
    while (deep.size() < 3900)
        deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    writeFile(deep + QStringLiteral("/file"), "far down");
    // If the history file itself did not fit, the collect would fail for another reason, so the
    // test stops here.
    ASSERT_TRUE(QFileInfo::exists(deep + QStringLiteral("/file")));

    EXPECT_FALSE(copyItemToCollectDir(userId, md5()));
    // itemdata could be copied before the deep file failed. Left in place, that partial folder
    // would be taken for a collected item by the next attempt and never completed. The user's
    // collect folder around it stays.
    EXPECT_FALSE(QFileInfo::exists(collectItemFolderPath(userId, md5())));
    EXPECT_TRUE(QFileInfo(getUserCollectDir(userId)).isDir());
}

TEST_F(ItemFoldersTest, RemovingAFolderRemovesHiddenEntriesAndReportsWhatIsLeft)
{
    const QString folder = m_root.path() + QStringLiteral("/item");
    writeFile(folder + QStringLiteral("/itemdata"), "x");
    writeFile(folder + QStringLiteral("/.hidden"), "x");
    // A hidden folder below a visible one: entries missed by a plain listing would keep their
    // parents from being deleted.
    writeFile(folder + QStringLiteral("/Sub/.deeper/a"), "x");
    EXPECT_TRUE(removeOutdatedPath(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));

    const QString file = m_root.path() + QStringLiteral("/file");
    writeFile(file, "x");
    EXPECT_TRUE(removeOutdatedPath(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    // The file is already gone, and that is success: the result answers whether the path is absent
    // now.
    EXPECT_TRUE(removeOutdatedPath(file));
}

TEST_F(ItemFoldersTest, RemovingNeverFollowsALinkOutOfTheFolder)
{
    const QString outside = m_root.path() + QStringLiteral("/outside");
    writeFile(outside + QStringLiteral("/keep"), "x");
    const QString folder = m_root.path() + QStringLiteral("/item");
    writeFile(folder + QStringLiteral("/itemdata"), "x");
    // The link itself has to go with the folder, but what it leads to must survive.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link")));

    EXPECT_TRUE(removeOutdatedPath(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep")));
}

TEST_F(ItemFoldersTest, AnEmptyPathRemovesNothing)
{
    const QString cwd = QDir::currentPath();
    // An empty path given to QDir means the current directory. Moving there puts "keep" in reach
    // of a removal that lets the empty path through.
    QDir::setCurrent(m_root.path());
    writeFile(m_root.path() + QStringLiteral("/keep"), "x");
    EXPECT_FALSE(removeOutdatedPath(QString()));
    EXPECT_TRUE(QFileInfo::exists(m_root.path() + QStringLiteral("/keep")));
    EXPECT_EQ(listDirEntries(QString()), QStringList());
    EXPECT_EQ(getFolderSize(QString()), 0);
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(cwd);
}

TEST_F(ItemFoldersTest, RemovingACollectedItemReportsWhetherItIsGone)
{
    const QString collected = collectItemFolderPath(QStringLiteral("u1"), md5());
    writeFile(collected + QStringLiteral("/itemdata"), "x");
    writeFile(collected + QStringLiteral("/.hidden"), "x");
    EXPECT_TRUE(removeCollectItemDir(QStringLiteral("u1"), md5()));
    EXPECT_FALSE(QFileInfo::exists(collected));
    EXPECT_TRUE(removeCollectItemDir(QStringLiteral("u1"), md5()));
    // Without a user there is no collected item, which counts as gone. The malformed digest below
    // is reported as false instead, since ".." would name the user's own folder.
    EXPECT_TRUE(removeCollectItemDir(QString(), md5()));
    EXPECT_FALSE(removeCollectItemDir(QStringLiteral("u1"), QStringLiteral("..")));
    EXPECT_TRUE(QFileInfo(getUserCollectDir(QStringLiteral("u1"))).isDir());
}

TEST_F(ItemFoldersTest, RemovalThatLeavesSomethingReportsFalse)
{
    // A file that the system refuses to delete, for any user.
    EXPECT_FALSE(removeOutdatedPath(QStringLiteral("/proc/self/mem")));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/self/mem")));
}

TEST_F(ItemFoldersTest, EntriesAreListedByNameWithoutRegardToCaseAndWithoutHiddenOnes)
{
    const QString folder = m_root.path() + QStringLiteral("/list");
    writeFile(folder + QStringLiteral("/b"), "x");
    writeFile(folder + QStringLiteral("/A/x"), "x");
    writeFile(folder + QStringLiteral("/C"), "x");
    writeFile(folder + QStringLiteral("/.hidden"), "x");
    // Sorting by character code would put "C" before "b". The result holds full paths of direct
    // entries only: "A" is listed, "A/x" is not.
    EXPECT_EQ(listDirEntries(folder), (QStringList{folder + QStringLiteral("/A"), folder + QStringLiteral("/b"),
                                                   folder + QStringLiteral("/C")}));
}

TEST_F(ItemFoldersTest, TheFolderSizeCountsEveryFileButHiddenOnes)
{
    const QString history = getDefaultItemDir();
    writeFile(history + md5() + QStringLiteral("/13_1"), QByteArray(100, 'x'));
    writeFile(history + md5() + QStringLiteral("/sub/deeper/a"), QByteArray(20, 'x'));
    writeFile(history + md5() + QStringLiteral("/.hidden"), QByteArray(1000, 'x'));
    writeFile(history + QStringLiteral(".cache/b"), QByteArray(1000, 'x'));
    writeFile(history + QStringLiteral("storage/{s}"), QByteArray(3, 'x'));
    // 100 + 20 bytes; the 1000 of the hidden file are left out.
    EXPECT_EQ(getFolderSize(history + md5()), 120);
    // The item's 120 plus 3 from the storage folder, which lies within the history folder. A
    // hidden folder is skipped with its contents, so ".cache/b" adds nothing.
    EXPECT_EQ(getHistoryFolderSize(), 123);
}

TEST_F(ItemFoldersTest, ALinkToAParentFolderDoesNotMakeAWalkEndless)
{
    const QString folder = m_root.path() + QStringLiteral("/loop");
    writeFile(folder + QStringLiteral("/a"), QByteArray(5, 'x'));
    // The link leads back to its own folder. A walk that followed it would meet "a" again on each
    // round and count 5 bytes more each time.
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("/self")));
    EXPECT_EQ(getFolderSize(folder), 5);
    EXPECT_TRUE(copyDirectory(folder, m_root.path() + QStringLiteral("/copy")));
    EXPECT_EQ(readFile(m_root.path() + QStringLiteral("/copy/a")), QByteArray("xxxxx"));
}

} // namespace
