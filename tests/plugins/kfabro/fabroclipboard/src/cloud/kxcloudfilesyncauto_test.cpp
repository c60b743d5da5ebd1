#include "cloudtasktestsupport.h"

#include "itemfolders.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"

#include <khost/control.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using cloudtasktest::CloudTaskTest;
using cloudtasktest::Outcome;
using cloudtasktest::outcomeName;
using cloudtasktest::taskLine;
using cloudtasktest::taskLines;
using clpbrd::KxMultiItemData;
using pagetest::md5Of;

namespace {

// A fixed base time in milliseconds, so that the order of items never depends on the clock. Tests
// count up from it to give each item its own time.
const qint64 kDay0 = 1700000000000;

KxMultiItemData itemRow(const QString &md5, qint64 time)
{
    KxMultiItemData item;
    item.md5 = md5;
    item.type = 2;
    item.realText = QStringLiteral("text");
    item.time = time;
    item.showstate = 2;
    return item;
}

// The base set-up has to run first, as the setting is written on top of what it prepares. With
// "onlyfavorite" on the producer gives no tasks at all, which the case
// NothingWhileOnlyFavouritesGo checks by turning it on again.
class AutoCopyTaskTest : public CloudTaskTest
{
protected:
    void SetUp() override
    {
        CloudTaskTest::SetUp();
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("onlyfavorite"), false);
    }
};

// ---- The producer: history and the record give the task set ----

struct AutoCase
{
    const char *name;
    QStringList history;    // history items
    QStringList folders;    // folder entries of the history (type 256)
    QStringList tombstones; // deleted history items
    QStringList recorded;   // auto-cloud rows of the record
    bool onlyFavourite;
    bool resourceToCloud;
    QStringList expected; // "add x" / "remove x", in order
    // Names whose tombstones must still be there after the gathering, since getAutoCloudTasks may
    // drop some itself.
    QStringList tombstonesLeft;
};

// A tombstone's fate depends on the record. With "b" deleted and recorded, the result is "remove
// b" and the tombstone stays until the remove body has done its work. With "b" deleted but not
// recorded, there is nothing in the cloud to remove, so the gathering drops the tombstone. While a
// setting holds the producer back, even such a tombstone has to stay.
const AutoCase kAutoCases[] = {
    {"AHistoryItemWithoutACopyIsAdded", {"a"}, {}, {}, {}, false, true, {"add a"}, {}},
    {"AnItemWithACopyGivesNothing", {"a"}, {}, {}, {"a"}, false, true, {}, {}},
    {"FolderEntriesAreNoItems", {}, {"f"}, {}, {}, false, true, {}, {}},
    {"ATombstoneOfACopiedItemIsRemoved", {}, {}, {"b"}, {"b"}, false, true, {"remove b"}, {"b"}},
    {"ATombstoneWithoutACopyIsDroppedAtOnce", {}, {}, {"b"}, {}, false, true, {}, {}},
    {"AddsComeBeforeRemoves", {"a"}, {}, {"b"}, {"b"}, false, true, {"add a", "remove b"}, {"b"}},
    {"NothingWhileOnlyFavouritesGo", {"a"}, {}, {"b"}, {}, true, true, {}, {"b"}},
    {"NothingWhileResourceToCloudIsOff", {"a"}, {}, {"b"}, {}, false, false, {}, {"b"}},
};

class AutoProducerTest : public AutoCopyTaskTest, public ::testing::WithParamInterface<AutoCase>
{
};

TEST_P(AutoProducerTest, GivesTheTasksOfTheDifferences)
{
    const AutoCase &c = GetParam();
    qint64 time = kDay0;
    for (const QString &name : c.history)
        addHistoryItem(name, ++time);
    for (const QString &name : c.folders)
        addHistoryItem(name, ++time, 256, 1);
    for (const QString &name : c.tombstones) {
        ASSERT_TRUE(history()->addDeleteRecord(md5Of(name)));
    }
    // The md5 is both the key and a field of the row; this recorded row is what makes an item
    // count as already copied.
    for (const QString &name : c.recorded) {
        const KxMultiItemData row = itemRow(md5Of(name), ++time);
        ASSERT_TRUE(record()->addAutoCloudItem(row.md5, &row));
    }
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("onlyfavorite"), c.onlyFavourite);
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), c.resourceToCloud);

    // "remove b" splits into the operation and the name, which taskLine takes the other way round,
    // with the name turned into its md5. The list keeps its order, so the comparison also proves
    // that adds come before removes.
    QStringList expected;
    for (const QString &line : c.expected) {
        const QStringList parts = line.split(QLatin1Char(' '));
        expected.append(taskLine(QStringLiteral("auto"), md5Of(parts[1]), parts[0]));
    }
    EXPECT_EQ(taskLines(sync()->getAutoCloudTasks()), expected);
    // Read after the gathering, because that call is what drops tombstones. Both lists are sorted
    // below, as the order of the tombstones is no part of the check.
    QStringList left = manager()->getLocalDeletedItemIds(QString());
    QStringList expectedLeft;
    for (const QString &name : c.tombstonesLeft)
        expectedLeft.append(md5Of(name));
    left.sort();
    expectedLeft.sort();
    EXPECT_EQ(left, expectedLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoProducerTest, ::testing::ValuesIn(kAutoCases),
                         [](const ::testing::TestParamInfo<AutoCase> &info) { return info.param.name; });

// Uses 45 items and 45 tombstones, five more than a list cut at forty could hold, so a producer
// that reads one limited page fails on the counts.
TEST_F(AutoCopyTaskTest, TheProducerSeesEveryHistoryItemAndTombstoneNotOnlyTheNewestForty)
{
    for (int i = 0; i < 45; ++i)
        addHistoryItem(QStringLiteral("item %1").arg(i), kDay0 + i);
    for (int i = 0; i < 45; ++i) {
        const QString md5 = md5Of(QStringLiteral("gone %1").arg(i));
        ASSERT_TRUE(history()->addDeleteRecord(md5));
        // Without this row the tombstone would be dropped during the gathering and give no remove
        // task.
        const KxMultiItemData row = itemRow(md5, kDay0);
        ASSERT_TRUE(record()->addAutoCloudItem(md5, &row));
    }
    QStringList adds;
    QStringList removes;
    for (const clpbrd::CloudFilesTask &task : sync()->getAutoCloudTasks())
        (task.operation == clpbrd::CloudFilesOperationAdd ? adds : removes).append(task.md5);
    EXPECT_EQ(adds.size(), 45);
    EXPECT_EQ(removes.size(), 45);
    EXPECT_TRUE(adds.contains(md5Of(QStringLiteral("item 0")))) << "the oldest item is copied too";
}

// ---- The add body against the stand-in cloud ----

struct UploadCase
{
    const char *name;
    const char *method;
    khost::control::HoovReply reply;
    int delayMs;
    Outcome outcome;
};

// The late answer comes after 400 ms, inside the 500 ms call limit the test sets, so it still
// counts as a success. The reply that never comes has to end as a failure through that limit.
const UploadCase kUploadCases[] = {
    {"Answered", "", khost::control::HoovReply::Answer, 0, Outcome::Success},
    {"AnsweredLate", "hoovIpcCall", khost::control::HoovReply::Answer, 400, Outcome::Success},
    {"Refused", "hoovIpcCall:uploadFileToCloud", khost::control::HoovReply::Refuse, 0, Outcome::Failure},
    {"Failed", "hoovIpcCall:uploadFileToCloud", khost::control::HoovReply::Fail, 0, Outcome::Failure},
    {"NeverAnswered", "hoovIpcCall:uploadFileToCloud", khost::control::HoovReply::Never, 0, Outcome::Failure},
};

class AutoUploadTest : public AutoCopyTaskTest, public ::testing::WithParamInterface<UploadCase>
{
};

TEST_P(AutoUploadTest, AddsTheRowOnlyWhenTheArchiveIsInTheCloud)
{
    const UploadCase &c = GetParam();
    const QString md5 = addHistoryItem(QStringLiteral("history item"), kDay0);
    // Written into the history table alone, past the item's "itemdata" file. The values 1 and 7
    // can therefore reach the record's row only from the history, which the end of the test
    // checks.
    testsupport::RawSqlite(getClipboardHomeDir() + QStringLiteral("clipbrd.db"))
        .exec(QStringLiteral("UPDATE localstorage_v0 SET showstate = 1, used = 7 WHERE id = ?"), {md5});
    setSyncSetting(QStringLiteral("cloudCallTimeout"), 500);
    if (*c.method) {
        khost::control::setHoovReply(QLatin1String(c.method), c.reply);
        khost::control::setHoovReplyDelay(QLatin1String(c.method), c.delayMs);
    }
    int failures = 0;
    // The result callback is for failures: it must come once with 1 when the upload fails and not
    // at all when it succeeds.
    const auto body = sync()->makeSyncCloudTask(md5, [&](int result) {
        EXPECT_EQ(result, 1);
        ++failures;
    });
    EXPECT_EQ(run(body, 10000).outcome(), c.outcome) << outcomeName(c.outcome);

    const bool succeeded = c.outcome == Outcome::Success;
    EXPECT_EQ(failures, succeeded ? 0 : 1);
    // A null result stands for a file that is not in the cloud folder. File and row have to agree:
    // both there after a success, neither after a failure.
    EXPECT_EQ(!cloudFile(clpbrd::KxCloudFileProxy::autoCloudFolder(), md5).isNull(), succeeded);
    EXPECT_EQ(record()->isAutoCloudItemExist(md5), succeeded);
    if (succeeded) {
        // The history row's show state and used value, the rest from "itemdata".
        KxMultiItemData row;
        ASSERT_TRUE(record()->getAutoCloudItem(md5, &row));
        EXPECT_EQ(row.showstate, 1);
        EXPECT_EQ(row.used, 7);
        EXPECT_EQ(row.realText, QStringLiteral("history item"));
        EXPECT_EQ(row.time, kDay0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoUploadTest, ::testing::ValuesIn(kUploadCases),
                         [](const ::testing::TestParamInfo<UploadCase> &info) { return info.param.name; });

// Dates the files in the folder and its subfolders, not the directories themselves. A failed
// assertion leaves this helper only; the calling test goes on.
void setTreeTime(const QString &folder, const QDateTime &time)
{
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Qt sets a file time only on an open file, and ReadWrite opens it without emptying it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
}

void writeArchive(const QString &path, const QByteArray &content, const QDateTime &time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Written out first: the close would date the file anew.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

struct ArchiveCase
{
    const char *name;
    bool itemChangedAfterPacking;
    // True when the cloud must receive the bytes that already lay in the temporary folder.
    bool uploadedAsLeft; // the earlier archive, not a new one
};

const ArchiveCase kArchiveCases[] = {
    {"AnArchiveOfTheItemAsItIsIsReused", false, true},
    {"AnArchiveOfAnItemThatChangedSinceIsRebuilt", true, false},
};

class AutoArchiveTest : public AutoCopyTaskTest, public ::testing::WithParamInterface<ArchiveCase>
{
};

TEST_P(AutoArchiveTest, UploadsTheItemAsItIsNow)
{
    const ArchiveCase &c = GetParam();
    const QString md5 = addHistoryItem(QStringLiteral("history item"), kDay0);
    // The archive is dated ten minutes back and the item's files one minute to either side of it.
    // Files at -660 s are older than the archive at -600 s, so it is reused; files at -540 s are
    // newer, so it must be packed again.
    const QDateTime packedAt = QDateTime::currentDateTime().addSecs(-600);
    setTreeTime(itemFolder(md5), c.itemChangedAfterPacking ? packedAt.addSecs(60) : packedAt.addSecs(-60));
    // The body looks for an earlier archive under the md5 in the temporary folder. The text is no
    // zip, so the uploaded bytes show which archive was sent.
    writeArchive(getClipboardTempDir() + md5, "earlier archive", packedAt);
    EXPECT_EQ(run(sync()->makeSyncCloudTask(md5, [](int) {})).outcome(), Outcome::Success);
    const QByteArray uploaded = cloudFile(clpbrd::KxCloudFileProxy::autoCloudFolder(), md5);
    EXPECT_EQ(uploaded == "earlier archive", c.uploadedAsLeft);
    // Zip archives begin with "PK", so this tells a newly packed archive from the text written
    // above.
    EXPECT_EQ(uploaded.startsWith("PK"), !c.uploadedAsLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoArchiveTest, ::testing::ValuesIn(kArchiveCases),
                         [](const ::testing::TestParamInfo<ArchiveCase> &info) { return info.param.name; });

TEST_F(AutoCopyTaskTest, AnItemWithoutFolderOrArchiveFailsWithoutAnUpload)
{
    const QString md5 = addHistoryItem(QStringLiteral("history item"), kDay0);
    // The history row stays while its folder goes, so the body finds the item but has nothing to
    // pack.
    ASSERT_TRUE(QDir(itemFolder(md5)).removeRecursively());
    int failures = 0;
    EXPECT_EQ(run(sync()->makeSyncCloudTask(md5, [&](int) { ++failures; })).outcome(), Outcome::Failure);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(khost::control::hoovCalls().contains(QStringLiteral("hoovIpcCall:uploadFileToCloud")));
    EXPECT_FALSE(record()->isAutoCloudItemExist(md5));
}

// The md5 becomes a file name, so a text with path parts such as "../default/x" has to fail before
// the upload call.
TEST_F(AutoCopyTaskTest, AnAddOfATextThatIsNoMd5NamesNoFile)
{
    const QString notMd5 = QStringLiteral("../default/x");
    EXPECT_EQ(run(sync()->makeSyncCloudTask(notMd5, [](int) {})).outcome(), Outcome::Failure);
    EXPECT_FALSE(khost::control::hoovCalls().contains(QStringLiteral("hoovIpcCall:uploadFileToCloud")));
}

// ---- The remove body ----

struct RemoveCase
{
    const char *name;
    bool cloudFileThere;
    const char *method;
    khost::control::HoovReply reply;
    Outcome outcome;
};

// The removal first lists the folder, then removes the file. A file missing from an answered
// listing is a success, but a listing without an answer proves nothing and has to fail.
const RemoveCase kRemoveCases[] = {
    {"RemovesTheCloudFile", true, "", khost::control::HoovReply::Answer, Outcome::Success},
    {"AFileAlreadyGoneCountsAsRemoved", false, "", khost::control::HoovReply::Answer, Outcome::Success},
    {"AFailedRemovalFails", true, "remove", khost::control::HoovReply::Fail, Outcome::Failure},
    {"AnUnansweredListingFails", true, "getInfoList", khost::control::HoovReply::Never, Outcome::Failure},
};

class AutoRemoveTest : public AutoCopyTaskTest, public ::testing::WithParamInterface<RemoveCase>
{
};

TEST_P(AutoRemoveTest, DropsTheRowAndTheTombstoneOnlyOnceTheCloudFileIsGone)
{
    const RemoveCase &c = GetParam();
    const QString md5 = md5Of(QStringLiteral("deleted from the history"));
    const KxMultiItemData row = itemRow(md5, kDay0);
    ASSERT_TRUE(record()->addAutoCloudItem(md5, &row));
    ASSERT_TRUE(history()->addDeleteRecord(md5));
    const QString folder = clpbrd::KxCloudFileProxy::autoCloudFolder();
    // Another file takes the place of the missing one, so the folder exists and its listing is
    // answered without this md5.
    putCloudFile(folder, c.cloudFileThere ? md5 : md5Of(QStringLiteral("another")), "archive");
    setSyncSetting(QStringLiteral("cloudCallTimeout"), 500);
    if (*c.method)
        khost::control::setHoovReply(QLatin1String(c.method), c.reply);
    int failures = 0;
    EXPECT_EQ(run(sync()->makeDeleteCloudTask(md5, [&](int) { ++failures; }), 10000).outcome(), c.outcome);

    const bool succeeded = c.outcome == Outcome::Success;
    EXPECT_EQ(failures, succeeded ? 0 : 1);
    // After a failure both the row and the tombstone must stay: together they make the next
    // gathering give the remove task again. Losing either would leave the cloud file behind for
    // good.
    EXPECT_EQ(record()->isAutoCloudItemExist(md5), !succeeded);
    EXPECT_EQ(manager()->getLocalDeletedItemIds(QString()).contains(md5), !succeeded);
    if (c.cloudFileThere) {
        EXPECT_EQ(cloudFile(folder, md5).isNull(), succeeded);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoRemoveTest, ::testing::ValuesIn(kRemoveCases),
                         [](const ::testing::TestParamInfo<RemoveCase> &info) { return info.param.name; });

} // namespace
