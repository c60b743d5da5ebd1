/*
 * These tests check how favourites are synced to the cloud. The producer, getCollectTasks,
 * compares favourites and their tombstones with the record and gives add and remove tasks. The
 * collect body packs, uploads and then records an item, the cancel body removes the cloud file and
 * then drops row and tombstone, and the database-sync body drops a row of its channel. Further
 * tests delete the queue while work is open, let transfers outlast the task limit, and start a
 * second upload of an archive still being sent, also for the automatic copy.
 */
#include "cloudtasktestsupport.h"

#include "itemfolders.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxcollectitems.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include <kdeferredcalls.h>

#include <khost/control.h>

#include <QDir>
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

// A fixed base time in milliseconds; tests count up from it, so the order of rows does not depend
// on the clock.
const qint64 kDay0 = 1700000000000;

KxMultiItemData itemRow(const QString &md5, qint64 time, const QString &text = QStringLiteral("text"))
{
    KxMultiItemData item;
    item.md5 = md5;
    item.type = 2;
    item.realText = text;
    item.time = time;
    item.showstate = 2;
    return item;
}

// Keeps the order and any duplicates of the names; callers sort where order does not matter.
QStringList md5sOf(const QStringList &names)
{
    QStringList md5s;
    for (const QString &name : names)
        md5s.append(md5Of(name));
    return md5s;
}

// ---- The collect producer: favourites and the record give the task set ----

struct CollectCase
{
    const char *name;
    QStringList collected;  // the user's favourites
    QStringList tombstones; // favourites the user removed
    QStringList recorded;   // items the record has in the cloud
    // When false, the producer must give nothing and also leave the tombstones alone.
    bool resourceToCloud;
    QStringList expected;       // "add x" / "remove x", in order
    QStringList tombstonesLeft; // after the gathering
};

// In AddsComeBeforeRemoves "a" is a favourite without a record row and gives "add a", "c" has both
// and gives nothing, and "b" has a tombstone and a row and gives "remove b". The tombstone of "b"
// stays, as the cancel body drops it after the cloud file is gone. In the case before it "b" has
// no row, so the gathering itself drops the tombstone.
const CollectCase kCollectCases[] = {
    {"AMissingFavouriteIsAdded", {"a"}, {}, {}, true, {"add a"}, {}},
    {"ARecordedFavouriteGivesNothing", {"a"}, {}, {"a"}, true, {}, {}},
    {"ATombstoneOfARecordedItemIsRemoved", {}, {"b"}, {"b"}, true, {"remove b"}, {"b"}},
    {"ATombstoneOfAnUnrecordedItemIsDroppedAtOnce", {}, {"b"}, {}, true, {}, {}},
    {"AddsComeBeforeRemoves", {"a", "c"}, {"b"}, {"b", "c"}, true, {"add a", "remove b"}, {"b"}},
    {"NothingWhileResourceToCloudIsOff", {"a"}, {"b"}, {}, false, {}, {"b"}},
};

class CollectProducerTest : public CloudTaskTest, public ::testing::WithParamInterface<CollectCase>
{
};

TEST_P(CollectProducerTest, GivesTheTasksOfTheDifferences)
{
    const CollectCase &c = GetParam();
    qint64 time = kDay0;
    for (const QString &name : c.collected) {
        const KxMultiItemData row = itemRow(md5Of(name), ++time, name);
        favourites()->saveItem(row.md5, &row);
    }
    {
        // Tombstones are written straight into the table, which gives each one a chosen timestamp
        // without saving and removing a favourite first. The block lets go of the raw handle
        // before the producer reads the same data.
        auto raw = rawFavourites();
        for (const QString &name : c.tombstones)
            raw->insert(QStringLiteral("deletestorage_v0"),
                        {{QStringLiteral("id"), md5Of(name)}, {QStringLiteral("timestamp"), ++time}});
    }
    for (const QString &name : c.recorded) {
        const KxMultiItemData row = itemRow(md5Of(name), ++time, name);
        ASSERT_TRUE(record()->insert(row.md5, &row));
    }
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), c.resourceToCloud);

    QStringList expected;
    for (const QString &line : c.expected) {
        const QStringList parts = line.split(QLatin1Char(' '));
        expected.append(taskLine(QStringLiteral("collect"), md5Of(parts[1]), parts[0]));
    }
    // The order of the tasks is compared too. This call has to come before the tombstones are
    // read, since it drops those of items without a record row.
    EXPECT_EQ(taskLines(sync()->getCollectTasks()), expected);
    QStringList left = manager()->getCollectDeletedItemIds(QStringLiteral("{\"nolimit\":1}"));
    QStringList expectedLeft = md5sOf(c.tombstonesLeft);
    left.sort();
    expectedLeft.sort();
    EXPECT_EQ(left, expectedLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectProducerTest, ::testing::ValuesIn(kCollectCases),
                         [](const ::testing::TestParamInfo<CollectCase> &info) { return info.param.name; });

// With 45 favourites and 45 tombstones a list cut at forty falls short on both counts. Looking for
// "fav 0" and "gone 0", the oldest of each, shows that the old end is not the part left out.
TEST_F(CloudTaskTest, TheCollectProducerSeesEveryFavouriteAndTombstoneNotOnlyTheNewestForty)
{
    QStringList expected;
    qint64 time = kDay0;
    for (int i = 0; i < 45; ++i) {
        const KxMultiItemData row = itemRow(md5Of(QStringLiteral("fav %1").arg(i)), ++time);
        favourites()->saveItem(row.md5, &row);
    }
    {
        auto raw = rawFavourites();
        for (int i = 0; i < 45; ++i) {
            const QString md5 = md5Of(QStringLiteral("gone %1").arg(i));
            raw->insert(QStringLiteral("deletestorage_v0"),
                        {{QStringLiteral("id"), md5}, {QStringLiteral("timestamp"), ++time}});
            const KxMultiItemData row = itemRow(md5, time);
            // The record row is what turns the tombstone into a remove task; without it the
            // gathering would drop the tombstone and the count would be zero.
            ASSERT_TRUE(record()->insert(md5, &row));
        }
    }
    QStringList adds;
    QStringList removes;
    for (const clpbrd::CloudFilesTask &task : sync()->getCollectTasks())
        (task.operation == clpbrd::CloudFilesOperationAdd ? adds : removes).append(task.md5);
    EXPECT_EQ(adds.size(), 45);
    EXPECT_EQ(removes.size(), 45);
    EXPECT_TRUE(adds.contains(md5Of(QStringLiteral("fav 0")))) << "the oldest favourite is synced too";
    EXPECT_TRUE(removes.contains(md5Of(QStringLiteral("gone 0"))));
}

// With an open record the tombstone of "b", which has no row, would be dropped at once. A closed
// record cannot say whether "b" is in the cloud, so dropping it then could lose a removal that is
// still due.
TEST_F(CloudTaskTest, ProducersMakeNothingAndKeepTombstonesWhileTheRecordIsClosed)
{
    const KxMultiItemData row = itemRow(md5Of(QStringLiteral("a")), kDay0);
    favourites()->saveItem(row.md5, &row);
    rawFavourites()->insert(
        QStringLiteral("deletestorage_v0"),
        {{QStringLiteral("id"), md5Of(QStringLiteral("b"))}, {QStringLiteral("timestamp"), kDay0}});
    record()->close();
    EXPECT_TRUE(sync()->getCollectTasks().isEmpty());
    EXPECT_EQ(manager()->getCollectDeletedItemIds(QString()), QStringList{md5Of(QStringLiteral("b"))});
}

// ---- The database-sync body ----

struct DatabaseSyncCase
{
    const char *name;
    // The channel decides which of the two rows goes: the item row or the auto-cloud row.
    int channel;
    bool closedRecord;
    Outcome outcome;
    // Whether the row is still there afterwards; the same md5 has a row in both tables, so a body
    // that drops the wrong one shows up.
    bool itemRowLeft;
    bool autoCloudRowLeft;
};

// Tag and folder channels have no row to drop here and still succeed. With the record closed,
// collect and auto must fail rather than report a row as dropped that is still there.
const DatabaseSyncCase kDatabaseSyncCases[] = {
    {"CollectDropsTheItemRow", clpbrd::CloudFilesChannelCollect, false, Outcome::Success, false, true},
    {"AutoDropsTheAutoCloudRow", clpbrd::CloudFilesChannelAuto, false, Outcome::Success, true, false},
    {"TagChangesNothing", clpbrd::CloudFilesChannelTag, false, Outcome::Success, true, true},
    {"FolderChangesNothing", clpbrd::CloudFilesChannelFolder, false, Outcome::Success, true, true},
    {"CollectFailsWithoutAnOpenRecord", clpbrd::CloudFilesChannelCollect, true, Outcome::Failure, true, true},
    {"AutoFailsWithoutAnOpenRecord", clpbrd::CloudFilesChannelAuto, true, Outcome::Failure, true, true},
};

class DatabaseSyncTest : public CloudTaskTest, public ::testing::WithParamInterface<DatabaseSyncCase>
{
};

TEST_P(DatabaseSyncTest, DropsTheRowOfItsChannel)
{
    const DatabaseSyncCase &c = GetParam();
    const QString md5 = md5Of(QStringLiteral("missing in the cloud"));
    const KxMultiItemData row = itemRow(md5, kDay0);
    ASSERT_TRUE(record()->insert(md5, &row));
    ASSERT_TRUE(record()->addAutoCloudItem(md5, &row));
    if (c.closedRecord)
        record()->close();
    EXPECT_EQ(run(sync()->makeSyncDatabaseTask(c.channel, md5)).outcome(), c.outcome)
        << outcomeName(c.outcome);
    // Opened again because the checks below have to read the rows, and they show that the failed
    // body changed nothing.
    if (c.closedRecord)
        record()->open(recordPath());
    EXPECT_EQ(record()->isItemExist(md5), c.itemRowLeft);
    EXPECT_EQ(record()->isAutoCloudItemExist(md5), c.autoCloudRowLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseSyncTest, ::testing::ValuesIn(kDatabaseSyncCases),
                         [](const ::testing::TestParamInfo<DatabaseSyncCase> &info) {
                             return info.param.name;
                         });

// Bodies can outlive the queue that made them. Each one must then return without touching the
// queue, calling back or packing; the outcome None means that neither callback came within 200 ms.
TEST_F(CloudTaskTest, BodiesDoNothingOnceTheQueueIsGone)
{
    const QString md5 = addFavourite(QStringLiteral("favourite"), kDay0);
    const QList<clpbrd::CloudFilesTask::Run> bodies = {
        sync()->makeCollectTask(md5, [](int) { ADD_FAILURE() << "result callback"; }),
        sync()->makeCancelCollectTask(md5, [](int) { ADD_FAILURE() << "result callback"; }),
        sync()->makeSyncDatabaseTask(clpbrd::CloudFilesChannelCollect, md5),
    };
    // The bodies have to be made before this line, as they come from the queue itself.
    delete sync();
    for (const clpbrd::CloudFilesTask::Run &body : bodies) {
        EXPECT_EQ(run(body, 200).outcome(), Outcome::None);
    }
    EXPECT_FALSE(QFileInfo::exists(getClipboardTempDir() + md5)) << "nothing was packed";
}

// ---- The collect bodies against the stand-in cloud ----

int eventCount(const QString &name)
{
    int count = 0;
    for (const khost::control::PostedEvent &event : khost::control::postedEvents())
        count += event.name == name ? 1 : 0;
    return count;
}

struct CloudAnswerCase
{
    const char *name;
    const char *method; // the stand-in's rule, "" for none
    khost::control::HoovReply reply;
    int delayMs;
    Outcome outcome;
};

// The late answer takes 400 ms against a call limit of 500 ms set in the test and succeeds. The
// last case gets no answer, so the limit has to end it as a failure.
const CloudAnswerCase kUploadCases[] = {
    {"Answered", "", khost::control::HoovReply::Answer, 0, Outcome::Success},
    {"AnsweredLate", "hoovIpcCall", khost::control::HoovReply::Answer, 400, Outcome::Success},
    {"Refused", "hoovIpcCall:uploadFileToCloud", khost::control::HoovReply::Refuse, 0, Outcome::Failure},
    {"Failed", "hoovIpcCall:uploadFileToCloud", khost::control::HoovReply::Fail, 0, Outcome::Failure},
    {"NeverAnswered", "hoovIpcCall:uploadFileToCloud", khost::control::HoovReply::Never, 0, Outcome::Failure},
};

class CollectUploadTest : public CloudTaskTest, public ::testing::WithParamInterface<CloudAnswerCase>
{
};

TEST_P(CollectUploadTest, RecordsTheItemOnlyWhenItsArchiveIsInTheCloud)
{
    const CloudAnswerCase &c = GetParam();
    const QString md5 = addFavourite(QStringLiteral("favourite"), kDay0);
    // The record's own tag map names the item's tags, not the collected item.
    clpbrd::KxTagData work;
    work.tag = QStringLiteral("work");
    // The tag must exist in the record before the item is mapped to it. The favourite is made
    // without this tag, so "work" in the final row can come only from the map.
    ASSERT_TRUE(record()->addTag(work.tag, work));
    ASSERT_TRUE(record()->setTagMap(md5, QStringLiteral("work")));
    setSyncSetting(QStringLiteral("cloudCallTimeout"), 500);
    if (*c.method) {
        khost::control::setHoovReply(QLatin1String(c.method), c.reply);
        khost::control::setHoovReplyDelay(QLatin1String(c.method), c.delayMs);
    }
    // Set-up may have posted events; clearing them lets the count below start at zero.
    khost::control::clearPostedEvents();
    int failures = 0;
    // The callback reports failures, with 1 as the result; a success leaves it uncalled.
    const auto body = sync()->makeCollectTask(md5, [&](int result) {
        EXPECT_EQ(result, 1);
        ++failures;
    });
    EXPECT_EQ(run(body, 10000).outcome(), c.outcome) << outcomeName(c.outcome);

    // The archive has to be there in every case, also after a failed upload.
    const QString archive = getClipboardTempDir() + md5;
    ASSERT_TRUE(QFileInfo::exists(archive)) << "the archive stays in the temporary folder";
    QFile packed(archive);
    ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
    const bool succeeded = c.outcome == Outcome::Success;
    // Compares whole contents, so a cloud file that differs from the archive does not count. After
    // a failure there must be no equal file in the cloud.
    EXPECT_EQ(cloudFile(clpbrd::KxCloudFileProxy::collectCloudFolder(), md5) == packed.readAll(), succeeded);
    EXPECT_EQ(record()->isItemExist(md5), succeeded);
    EXPECT_EQ(failures, succeeded ? 0 : 1);
    EXPECT_EQ(eventCount(QStringLiteral("fabro_aifabrostorage_uploadfail")), succeeded ? 0 : 1);
    if (succeeded) {
        KxMultiItemData row;
        ASSERT_TRUE(record()->get(md5, &row));
        EXPECT_EQ(row.tag, QStringLiteral("work"));
        EXPECT_EQ(row.realText, QStringLiteral("favourite"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectUploadTest, ::testing::ValuesIn(kUploadCases),
                         [](const ::testing::TestParamInfo<CloudAnswerCase> &info) {
                             return info.param.name;
                         });

TEST_F(CloudTaskTest, ACollectWhoseFolderCannotBePackedFailsWithoutAnUpload)
{
    const QString md5 = addFavourite(QStringLiteral("favourite"), kDay0);
    // The favourite's row stays while its folder goes, so packing is the step that fails. The body
    // must end there, without an upload call and without leaving a file under the archive's name.
    ASSERT_TRUE(QDir(collectItemFolderPath(QLatin1String(kUser), md5)).removeRecursively());
    int failures = 0;
    EXPECT_EQ(run(sync()->makeCollectTask(md5, [&](int) { ++failures; })).outcome(), Outcome::Failure);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(khost::control::hoovCalls().contains(QStringLiteral("hoovIpcCall:uploadFileToCloud")));
    EXPECT_FALSE(QFileInfo::exists(getClipboardTempDir() + md5)) << "no partial archive is left";
    EXPECT_FALSE(record()->isItemExist(md5));
    // Still missing: the next gathering makes the task again.
    EXPECT_EQ(taskLines(sync()->getCollectTasks()),
              QStringList{taskLine(QStringLiteral("collect"), md5, QStringLiteral("add"))});
}

// The left file is newer than the favourite's files, yet it must not be reused: the collect body
// packs anew, unlike the automatic copy, which takes over an archive younger than its item.
TEST_F(CloudTaskTest, ACollectRebuildsAnArchiveLeftFromAnEarlierAttempt)
{
    const QString md5 = addFavourite(QStringLiteral("favourite"), kDay0);
    const QString archive = getClipboardTempDir() + md5;
    {
        // The block closes the file before the body runs, so the text is on disk and no handle is
        // in the way of the new archive.
        QFile stale(archive);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    EXPECT_EQ(run(sync()->makeCollectTask(md5, [](int) {})).outcome(), Outcome::Success);
    const QByteArray uploaded = cloudFile(clpbrd::KxCloudFileProxy::collectCloudFolder(), md5);
    EXPECT_TRUE(uploaded.startsWith("PK")) << "a zip archive, not the stale file";
}

// Without "itemdata" the folder can still be packed and uploaded, but the row to record cannot be
// read. The task has to fail although the cloud file is there; with no row, the favourite still
// counts as missing at the next gathering.
TEST_F(CloudTaskTest, ACollectWhoseItemDataIsUnreadableAfterTheUploadFails)
{
    const QString md5 = addFavourite(QStringLiteral("favourite"), kDay0);
    ASSERT_TRUE(
        QFile::remove(collectItemFolderPath(QLatin1String(kUser), md5) + QStringLiteral("/itemdata")));
    EXPECT_EQ(run(sync()->makeCollectTask(md5, [](int) {})).outcome(), Outcome::Failure);
    EXPECT_FALSE(cloudFile(clpbrd::KxCloudFileProxy::collectCloudFolder(), md5).isNull())
        << "the cloud file stays";
    EXPECT_FALSE(record()->isItemExist(md5));
}

TEST_F(CloudTaskTest, ACollectOfATextThatIsNoMd5NamesNoFile)
{
    // Joined to the temporary folder, this text would name a file two levels above it. The body
    // has to refuse it before it packs or uploads.
    const QString notMd5 = QStringLiteral("../../escape");
    EXPECT_EQ(run(sync()->makeCollectTask(notMd5, [](int) {})).outcome(), Outcome::Failure);
    EXPECT_FALSE(QFileInfo::exists(QDir(getClipboardTempDir()).absoluteFilePath(notMd5)));
    EXPECT_FALSE(khost::control::hoovCalls().contains(QStringLiteral("hoovIpcCall:uploadFileToCloud")));
}

TEST_F(CloudTaskTest, AnUploadAnswerThatFindsTheQueueGoneChangesNothing)
{
    const QString md5 = addFavourite(QStringLiteral("favourite"), kDay0);
    // The delay leaves time to delete the queue after the upload call was made and before its
    // answer comes.
    khost::control::setHoovReplyDelay(QStringLiteral("hoovIpcCall"), 300);
    int results = 0;
    // Shared ownership, as the body may hold its two callbacks after the queue is gone. Both raise
    // the same counter, because neither success nor failure may be reported.
    auto report = std::make_shared<int>(0);
    // Started directly and not through run, since the test has to act while the upload is under
    // way.
    sync()->makeCollectTask(md5, [&](int) { ++results; })([report] { ++*report; }, [report] { ++*report; });
    ASSERT_TRUE(testsupport::waitUntil([] {
        return khost::control::hoovCalls().contains(QStringLiteral("hoovIpcCall:uploadFileToCloud"));
    }));
    delete sync();
    // Long enough for the upload to finish in the stand-in and its answer to come.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !cloudFile(clpbrd::KxCloudFileProxy::collectCloudFolder(), md5).isNull(); }));
    // This wait is meant to run out: for 1500 ms after the file reached the cloud, no callback may
    // come.
    EXPECT_FALSE(testsupport::waitUntil([&] { return *report > 0 || results > 0; }, 1500));
    EXPECT_FALSE(record()->isItemExist(md5));
}

struct CancelCase
{
    const char *name;
    bool cloudFileThere;
    const char *method;
    khost::control::HoovReply reply;
    Outcome outcome;
};

// A removal has two steps, the listing and the remove call, and a failure in either fails the
// task. A file that the listing does not show counts as removed, so a repeated cancel can finish.
const CancelCase kCancelCases[] = {
    {"RemovesTheCloudFile", true, "", khost::control::HoovReply::Answer, Outcome::Success},
    {"AFileAlreadyGoneCountsAsRemoved", false, "", khost::control::HoovReply::Answer, Outcome::Success},
    {"ARefusedRemovalFails", true, "remove", khost::control::HoovReply::Fail, Outcome::Failure},
    {"AFailedListingFails", true, "getInfoList", khost::control::HoovReply::Fail, Outcome::Failure},
    {"AnUnansweredRemovalFails", true, "remove", khost::control::HoovReply::Never, Outcome::Failure},
};

class CollectCancelTest : public CloudTaskTest, public ::testing::WithParamInterface<CancelCase>
{
};

// Row and tombstone are what make the next gathering give the remove task again. Dropping them
// before the cloud file is gone would leave that file there with nothing to remove it.
TEST_P(CollectCancelTest, DropsTheRowAndTheTombstoneOnlyOnceTheCloudFileIsGone)
{
    const CancelCase &c = GetParam();
    const QString md5 = md5Of(QStringLiteral("uncollected"));
    const KxMultiItemData row = itemRow(md5, kDay0);
    ASSERT_TRUE(record()->insert(md5, &row));
    rawFavourites()->insert(QStringLiteral("deletestorage_v0"),
                            {{QStringLiteral("id"), md5}, {QStringLiteral("timestamp"), kDay0}});
    const QString folder = clpbrd::KxCloudFileProxy::collectCloudFolder();
    if (c.cloudFileThere)
        putCloudFile(folder, md5, "archive");
    else
        putCloudFile(folder, md5Of(QStringLiteral("another")), "archive");
    setSyncSetting(QStringLiteral("cloudCallTimeout"), 500);
    if (*c.method)
        khost::control::setHoovReply(QLatin1String(c.method), c.reply);
    int failures = 0;
    EXPECT_EQ(run(sync()->makeCancelCollectTask(md5, [&](int) { ++failures; }), 10000).outcome(), c.outcome);

    const bool succeeded = c.outcome == Outcome::Success;
    EXPECT_EQ(failures, succeeded ? 0 : 1);
    // On failure the row and the tombstone both have to be there still, which keeps the removal
    // due.
    EXPECT_EQ(record()->isItemExist(md5), !succeeded);
    EXPECT_EQ(manager()->getCollectDeletedItemIds(QString()).contains(md5), !succeeded);
    // A removal the client ran without answering may have removed the file:
    // the next gathering's task finds it gone and succeeds.
    if (c.cloudFileThere && c.reply != khost::control::HoovReply::Never) {
        EXPECT_EQ(cloudFile(folder, md5).isNull(), succeeded);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectCancelTest, ::testing::ValuesIn(kCancelCases),
                         [](const ::testing::TestParamInfo<CancelCase> &info) { return info.param.name; });

// ---- Uploads slower than the run's time limit of a task ----

int uploadCalls()
{
    return khost::control::hoovCalls().count(QStringLiteral("hoovIpcCall:uploadFileToCloud"));
}

struct SlowUploadCase
{
    const char *name;
    int transferSteps;   // state queries, 500 ms apart, before the transfer ends
    int transferLimitMs; // the proxy's limit of a transfer
    clpbrd::UploadCloudFilesCode code;
    bool recorded;
};

// Five queries 500 ms apart take about 2.5 s, well past the task limit of 300 ms set below but
// within the transfer limit, so the item is recorded. A thousand queries would take about 500 s,
// so the transfer limit of 1500 ms ends the second case, with no row.
const SlowUploadCase kSlowUploadCases[] = {
    {"EndsByTheTransfersSuccess", 5, 1800000, clpbrd::UploadCloudFilesCode::Finished, true},
    {"EndsAtTheTransfersLimit", 1000, 1500, clpbrd::UploadCloudFilesCode::Unfinished, false},
};

class SlowUploadTest : public CloudTaskTest, public ::testing::WithParamInterface<SlowUploadCase>
{
protected:
    void TearDown() override
    {
        khost::control::setHoovTransferSteps(1);
        CloudTaskTest::TearDown();
    }
};

// A task counted failed while its transfer still ran let the next run repack
// the archive the client was reading and upload it a second time.
TEST_P(SlowUploadTest, TheTaskEndsWithItsTransferNotAtTheTaskLimit)
{
    const SlowUploadCase &c = GetParam();
    setSyncSetting(QStringLiteral("cloudsyncdeley"), 600000);
    // Shorter than a single 500 ms state query, so a run that ended its task at this limit would
    // end while the transfer still goes on.
    setSyncSetting(QStringLiteral("cloudTaskTimeout"), 300);
    setSyncSetting(QStringLiteral("cloudTransferTimeout"), c.transferLimitMs);
    khost::control::setHoovTransferSteps(c.transferSteps);
    // Replaces the upload of the database with one that reports success from a zero timeout. The
    // result of the run then depends on the favourite's task alone.
    sync()->setDatabaseUploader(
        [](std::function<void(bool)> done) { fabro::setTimeout(0, [done] { done(true); }); });
    const QString md5 = addFavourite(QStringLiteral("a slow upload"), kDay0);
    const QString archive = clipboardTempFilePath(md5);
    // The tasks are gathered and queued by hand; the run below works on this queue, so exactly one
    // task must be in it.
    for (const clpbrd::CloudFilesTask &task : sync()->getCollectTasks())
        sync()->pendingCloudFilesTask(task);
    ASSERT_EQ(sync()->pendingTasks().size(), 1);

    bool ended = false;
    // Starts with the value the test rejects, so it passes only if the callback really asked the
    // proxy.
    bool uploadRanAtTheEnd = true;
    bool recordedAtTheEnd = false;
    clpbrd::UploadCloudFilesCode code = clpbrd::UploadCloudFilesCode::Failed;
    // Transfer and record are looked at inside the callback. Looked at after the wait, a transfer
    // that outlived the run could have ended in the meantime and hidden the fault.
    sync()->runCloudFilesTaskImple([&](clpbrd::UploadCloudFilesCode result) {
        ended = true;
        code = result;
        uploadRanAtTheEnd = proxy()->isUploadRunning(archive);
        recordedAtTheEnd = record()->isItemExist(md5);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, 20000));
    EXPECT_FALSE(uploadRanAtTheEnd) << "the run ended while the transfer still ran";
    EXPECT_EQ(static_cast<int>(code), static_cast<int>(c.code));
    EXPECT_EQ(recordedAtTheEnd, c.recorded);
    // One call shows that the run did not send the archive again while the transfer was slow.
    EXPECT_EQ(uploadCalls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowUploadTest, ::testing::ValuesIn(kSlowUploadCases),
                         [](const ::testing::TestParamInfo<SlowUploadCase> &info) {
                             return info.param.name;
                         });

struct RunningUploadCase
{
    const char *name;
    bool collected; // the collect body, else the automatic copy's
};

const RunningUploadCase kRunningUploadCases[] = {
    {"Collect", true},
    {"AutomaticCopy", false},
};

class RunningUploadTest : public CloudTaskTest, public ::testing::WithParamInterface<RunningUploadCase>
{
protected:
    void TearDown() override
    {
        khost::control::setHoovTransferSteps(1);
        CloudTaskTest::TearDown();
    }

    // Gives a new body on each call. Two bodies of the same md5 share the archive path, which is
    // what lets them collide.
    clpbrd::CloudFilesTask::Run body(const QString &md5, bool collected)
    {
        return collected ? sync()->makeCollectTask(md5, [](int) {})
                         : sync()->makeSyncCloudTask(md5, [](int) {});
    }
};

TEST_P(RunningUploadTest, AnArchiveWhoseUploadRunsIsNeitherRebuiltNorSentAgain)
{
    const RunningUploadCase &c = GetParam();
    // Six state queries at 500 ms keep the first upload going for about 3 s, long enough to start
    // a second body meanwhile.
    khost::control::setHoovTransferSteps(6);
    const QString md5 = c.collected ? addFavourite(QStringLiteral("being uploaded"), kDay0)
                                    : addHistoryItem(QStringLiteral("being uploaded"), kDay0);
    const QString archive = clipboardTempFilePath(md5);
    // 0 means no answer yet, 1 success and 2 failure. It is shared with the callbacks, so it stays
    // valid if the test returns early.
    auto first = std::make_shared<int>(0);
    body(md5, c.collected)([first] { *first = 1; }, [first] { *first = 2; });
    // The second body may start only once the first has packed its archive and is sending it;
    // before that there would be nothing to protect.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return uploadCalls() == 1 && proxy()->isUploadRunning(archive); }));
    const QFileInfo before(archive);
    ASSERT_TRUE(before.exists());

    // The second body has to fail while the first upload runs, instead of waiting for it or
    // reporting success. Rebuilding the archive here would change the file under the transfer that
    // is reading it.
    EXPECT_EQ(run(body(md5, c.collected), 2000).outcome(), Outcome::Failure);
    const QFileInfo after(archive);
    EXPECT_TRUE(after.exists());
    EXPECT_EQ(after.lastModified(), before.lastModified()) << "the archive was rebuilt";
    EXPECT_EQ(uploadCalls(), 1);

    // The first upload goes on and is recorded when it ends.
    ASSERT_TRUE(testsupport::waitUntil([&] { return *first != 0; }, 20000));
    // The refused second attempt must not disturb the first, which still has to end with a success
    // and leave the archive free for a later upload.
    EXPECT_EQ(*first, 1);
    EXPECT_FALSE(proxy()->isUploadRunning(archive));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunningUploadTest, ::testing::ValuesIn(kRunningUploadCases),
                         [](const ::testing::TestParamInfo<RunningUploadCase> &info) {
                             return info.param.name;
                         });

} // namespace
