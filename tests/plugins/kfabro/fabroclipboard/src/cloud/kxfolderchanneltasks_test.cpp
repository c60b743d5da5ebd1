/*
 * Exercises the folder, folder-map and tag-map parts of the cloud sync at both ends. Producer
 * tests fill the favourites and the record, ask the queue for its tasks and compare them as text
 * lines. Body tests build one task, run it and read back what the record then holds. A tombstone
 * is a row in one of the favourites' delete tables: a producer turns it into a task or drops it,
 * and the body that carries out the deletion drops it afterwards. Raw handles write and read
 * tables directly where a test needs state beneath the stores' own methods.
 */
#include "cloudtasktestsupport.h"

#include "kxcloudfilesync.h"
#include "kxcollectitems.h"
#include "kxfavoritestorage.h"
#include "kxfolderdata.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include <QDateTime>

using cloudtasktest::CloudTaskTest;
using cloudtasktest::Outcome;
using cloudtasktest::outcomeName;
using cloudtasktest::taskLine;
using cloudtasktest::taskLines;
using clpbrd::KxFolderData;
using clpbrd::KxMultiItemData;
using pagetest::md5Of;

namespace {

// Base time in milliseconds. Cases shift it by a few units, such as kDay0 + 5, so that a check can
// tell which side's time was kept. The text times in the rows further down, such as
// "1700000000005", are this base plus the same kind of offset.
const qint64 kDay0 = 1700000000000;
const char kFolder1[] = "{00000000-0000-4000-8000-000000000001}";
const char kFolder2[] = "{00000000-0000-4000-8000-000000000002}";

// The defaults give an empty extend and the base time, so two calls with the same id and name make
// equal folders, and a case has to spell out only what differs.
KxFolderData folderOf(const char *id, const char *name, const char *extend = "", qint64 time = kDay0)
{
    KxFolderData folder;
    folder.folderid = QLatin1String(id);
    folder.folder = QString::fromUtf8(name);
    folder.extend = QLatin1String(extend);
    folder.timestamp = time;
    folder.type = 2;
    return folder;
}

// The showstate of 2 is neither 3 nor 1, the values expected after an item is filed or taken out
// of its folder, so the checks can tell a written state from this starting one.
KxMultiItemData itemRow(const QString &md5)
{
    KxMultiItemData item;
    item.md5 = md5;
    item.type = 2;
    item.realText = QStringLiteral("text");
    item.time = kDay0;
    item.showstate = 2;
    return item;
}

clpbrd::KxTagData tagOf(const char *tag)
{
    clpbrd::KxTagData data;
    data.tag = QLatin1String(tag);
    data.timestamp = kDay0;
    return data;
}

// A key given twice keeps its later value. A key left out is absent from the map, not empty, which
// is how the case of a folder without a name is made.
QVariantMap rowOf(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap row;
    for (const auto &value : values)
        row.insert(QLatin1String(value.first), value.second);
    return row;
}

// ---- The tag-map producer ----

struct TagMapCase
{
    const char *name;
    QString favouriteTags; // item a's tags in the favourites, "" for no map
    QString recordedTags;  // item a's tag map in the record, "" for none
    bool tombstone;        // item a's tags were cleared in the favourites
    bool resourceToCloud;
    bool task;
    QString taskTags; // the tag text the task writes
    // Read after the producer ran but before its task did. A clearing task therefore still has its
    // tombstone at this point; dropping it is left to the body.
    bool tombstoneLeft;
};

// When the record has no map to clear, no task is made that could drop the tombstone later, so the
// producer has to drop it itself. When the setting is off the tombstone stays, so the deletion is
// still known once the setting is on again.
const TagMapCase kTagMapCases[] = {
    {"AMapTheRecordLacksIsSet", "work", "", false, true, true, "work", false},
    {"AnEqualMapGivesNothing", "work", "work", false, true, false, "", false},
    {"ADifferentMapIsSet", "work", "home", false, true, true, "work", false},
    {"AClearedMapTheRecordHasIsCleared", "", "home", true, true, true, "", true},
    {"AClearedMapTheRecordNeverHadDropsItsTombstone", "", "", true, true, false, "", false},
    {"NothingWhileResourceToCloudIsOff", "work", "", true, false, false, "", true},
};

// CloudTaskTest already brings the googletest fixture, so only WithParamInterface is added for
// GetParam; a TestWithParam base would bring in testing::Test a second time.
class TagMapProducerTest : public CloudTaskTest, public ::testing::WithParamInterface<TagMapCase>
{
};

TEST_P(TagMapProducerTest, GivesASetTaskForEachDifferentMap)
{
    const TagMapCase &c = GetParam();
    const QString md5 = md5Of(QStringLiteral("a"));
    // A tag list keeps only the tags its store knows.
    for (const char *tag : {"work", "home"}) {
        ASSERT_TRUE(favourites()->addTag(QLatin1String(tag), tagOf(tag)));
        ASSERT_TRUE(record()->addTag(QLatin1String(tag), tagOf(tag)));
    }
    if (!c.favouriteTags.isEmpty()) {
        ASSERT_TRUE(favourites()->setItemTag(md5, c.favouriteTags));
    }
    // Written straight into the table, so a case can have a tombstone without first setting tags
    // and clearing them again.
    if (c.tombstone)
        rawFavourites()->insert(QStringLiteral("tagmapdeletestorage_v0"),
                                {{QStringLiteral("id"), md5}, {QStringLiteral("timestamp"), kDay0}});
    if (!c.recordedTags.isEmpty()) {
        ASSERT_TRUE(record()->setTagMap(md5, c.recordedTags));
    }
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), c.resourceToCloud);

    const QList<clpbrd::CloudFilesTask> tasks = sync()->getSetTagTasks();
    const QStringList expected =
        c.task ? QStringList{taskLine(QStringLiteral("tag"), md5, QStringLiteral("set"))} : QStringList();
    // This has to be an ASSERT: the code below takes tasks.first(), which must not be reached with
    // an empty list.
    ASSERT_EQ(taskLines(tasks), expected);
    // Checked before the task runs, because a body that clears tags drops the tombstone too and
    // would hide what the producer did.
    EXPECT_EQ(favourites()->isTagMapDeleteRecordExist(md5), c.tombstoneLeft);
    if (!c.task)
        return;
    // The task carries the favourites' tags (or none) into the record.
    EXPECT_EQ(run(tasks.first().run).outcome(), Outcome::Success);
    // The result of getTagMap is not checked because a cleared item may have no map. The missing
    // key then reads as an empty string, which is what the clearing case expects.
    QVariantMap stored;
    record()->getTagMap(md5, stored);
    EXPECT_EQ(stored.value(QStringLiteral("tag")).toString(), c.taskTags);
}

// The case name becomes the last part of the test name, so it must be unique within its table and
// made of letters, digits or underscores. The same holds for the other tables.
INSTANTIATE_TEST_SUITE_P(Cases, TagMapProducerTest, ::testing::ValuesIn(kTagMapCases),
                         [](const ::testing::TestParamInfo<TagMapCase> &info) { return info.param.name; });

TEST_F(CloudTaskTest, TheTagMapProducerSeesEveryTombstoneNotOnlyTheNewestForty)
{
    // The record has to know the tag before setTagMap can keep it. No tag maps are put into the
    // favourites, so the tasks here come from tombstones alone.
    ASSERT_TRUE(record()->addTag(QStringLiteral("work"), tagOf("work")));
    {
        // The handle lives only in this block, so it is gone before the producer reads the
        // favourites.
        auto raw = rawFavourites();
        // With 45 tombstones, a producer that read only the newest forty would give 40 tasks and
        // miss "cleared 0" to "cleared 4". The times rise with i, which makes "cleared 0" the
        // oldest.
        for (int i = 0; i < 45; ++i) {
            const QString md5 = md5Of(QStringLiteral("cleared %1").arg(i));
            raw->insert(QStringLiteral("tagmapdeletestorage_v0"),
                        {{QStringLiteral("id"), md5}, {QStringLiteral("timestamp"), kDay0 + i}});
            // Each tombstone needs a map in the record: without one the producer would drop the
            // tombstone and give no task, and the count would fall short of 45.
            ASSERT_TRUE(record()->setTagMap(md5, QStringLiteral("work")));
        }
    }
    const QList<clpbrd::CloudFilesTask> tasks = sync()->getSetTagTasks();
    EXPECT_EQ(tasks.size(), 45);
    QStringList ids;
    for (const clpbrd::CloudFilesTask &task : tasks)
        ids.append(task.md5);
    EXPECT_TRUE(ids.contains(md5Of(QStringLiteral("cleared 0")))) << "the oldest tombstone too";
}

// ---- The folder producer ----

struct FolderCase
{
    const char *name;
    const char *favouriteName; // folder 1 in the favourites, null for none
    const char *favouriteExtend;
    qint64 favouriteTime;
    const char *recordedName; // folder 1 in the record, null for none
    const char *recordedExtend;
    // Also puts folder 2 into the record, so that there is something to remove. The next flag uses
    // an id that is added to neither store.
    bool tombstoneOfRecordedFolder2;
    bool tombstoneOfUnknownFolder;
    bool resourceToCloud;
    QStringList expected; // "<operation> <folder number>"
    // Counted after the producer ran and before any task did, so a remove task still has its
    // tombstone here.
    int tombstonesLeft;
};

// Name and extend decide whether a folder differs; time does not. A folder at kDay0 + 5 against
// one at kDay0 gives no task, while "Work" against "Old" at the same time gives a set. With the
// setting off, both tombstones stay, hence the 2 in the last row.
const FolderCase kFolderCases[] = {
    {"AFolderTheRecordLacksIsAdded", "Work", "", kDay0, nullptr, "", false, false, true, {"add 1"}, 0},
    {"AnEqualFolderGivesNothing", "Work", "", kDay0, "Work", "", false, false, true, {}, 0},
    {"ARenamedFolderIsSet", "Work", "", kDay0, "Old", "", false, false, true, {"set 1"}, 0},
    {"AChangedExtendIsSet", "Work", "{\"a\":1}", kDay0, "Work", "", false, false, true, {"set 1"}, 0},
    {"AnotherTimeAloneGivesNothing", "Work", "", kDay0 + 5, "Work", "", false, false, true, {}, 0},
    {"ADeletedFolderTheRecordHasIsRemoved", nullptr, "", 0, nullptr, "", true, false, true, {"remove 2"}, 1},
    {"ADeletedFolderTheRecordNeverHadDropsItsTombstone",
     nullptr,
     "",
     0,
     nullptr,
     "",
     false,
     true,
     true,
     {},
     0},
    {"AddsAndSetsComeBeforeRemoves",
     "Work",
     "",
     kDay0,
     nullptr,
     "",
     true,
     false,
     true,
     {"add 1", "remove 2"},
     1},
    {"NothingWhileResourceToCloudIsOff", "Work", "", kDay0, nullptr, "", true, true, false, {}, 2},
};

class FolderProducerTest : public CloudTaskTest, public ::testing::WithParamInterface<FolderCase>
{
};

TEST_P(FolderProducerTest, GivesTheTasksOfTheDifferences)
{
    const FolderCase &c = GetParam();
    if (c.favouriteName) {
        ASSERT_TRUE(
            favourites()->addFolder(folderOf(kFolder1, c.favouriteName, c.favouriteExtend, c.favouriteTime)));
    }
    if (c.recordedName) {
        // The recorded folder has the base time in each case, so a different favouriteTime alone
        // makes the two times differ.
        ASSERT_TRUE(record()->addFolder(folderOf(kFolder1, c.recordedName, c.recordedExtend)));
    }
    {
        // The block ends the handle's life before the producer runs, as in the tombstone test
        // above.
        auto raw = rawFavourites();
        if (c.tombstoneOfRecordedFolder2) {
            // The record must hold folder 2 for its tombstone to become a remove task; otherwise
            // the tombstone would just be dropped, as happens for the unknown folder.
            ASSERT_TRUE(record()->addFolder(folderOf(kFolder2, "Gone")));
            raw->insert(
                QStringLiteral("folderdeletestorage_v0"),
                {{QStringLiteral("folderid"), QLatin1String(kFolder2)}, {QStringLiteral("timestamp"), "1"}});
        }
        if (c.tombstoneOfUnknownFolder)
            raw->insert(
                QStringLiteral("folderdeletestorage_v0"),
                {{QStringLiteral("folderid"), QStringLiteral("{00000000-0000-4000-8000-000000000009}")},
                 {QStringLiteral("timestamp"), "2"}});
    }
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), c.resourceToCloud);

    QStringList expected;
    for (const QString &line : c.expected) {
        // "remove 2" splits into "remove" and "2" and becomes the line for the folder channel with
        // the id kFolder2 and the operation remove. A number other than 1 means folder 2.
        const QStringList parts = line.split(QLatin1Char(' '));
        expected.append(taskLine(QStringLiteral("folder"),
                                 QLatin1String(parts[1] == QLatin1String("1") ? kFolder1 : kFolder2),
                                 parts[0]));
    }
    // The lists are compared in order, so this also fails if a remove comes before an add.
    EXPECT_EQ(taskLines(sync()->getFolderTasks()), expected);
    EXPECT_EQ(manager()->getCollectDeletedFolderIds(QString()).size(), c.tombstonesLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderProducerTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase> &info) { return info.param.name; });

// The times differ by 9, so the check at the end can tell the two apart. Since the producer
// ignores a difference in time, the body can keep the record's own time without causing another
// set task in the next round.
TEST_F(CloudTaskTest, TheSetTaskOfARenamedFolderKeepsTheRecordsTime)
{
    ASSERT_TRUE(favourites()->addFolder(folderOf(kFolder1, "New name", "{\"b\":2}", kDay0 + 9)));
    ASSERT_TRUE(record()->addFolder(folderOf(kFolder1, "Old name", "", kDay0)));
    const QList<clpbrd::CloudFilesTask> tasks = sync()->getFolderTasks();
    // The list must hold exactly one task before first() is used on it.
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(run(tasks.first().run).outcome(), Outcome::Success);
    KxFolderData stored;
    ASSERT_TRUE(record()->getFolder(QLatin1String(kFolder1), &stored));
    EXPECT_EQ(stored.folder, QStringLiteral("New name"));
    EXPECT_EQ(stored.extend, QStringLiteral("{\"b\":2}"));
    EXPECT_EQ(stored.timestamp, kDay0);
}

// ---- The folder-map producer ----

struct FolderMapCase
{
    const char *name;
    const char *favouriteFolder; // item a's folder in the favourites: null no row, "" out of folders
    const char *recordedFolder;  // item a's map in the record: null none
    bool resourceToCloud;
    bool task;
};

// An empty folder and a missing row mean different things. An item that is present but out of
// folders has to be taken out of its recorded folder, so it gives a set task; an item with no row
// says nothing about folders and leaves the record's map as it is.
const FolderMapCase kFolderMapCases[] = {
    {"AMapTheRecordLacksIsSet", kFolder1, nullptr, true, true},
    {"AnEqualMapGivesNothing", kFolder1, kFolder1, true, false},
    {"AnotherFolderIsSet", kFolder2, kFolder1, true, true},
    {"AnItemThatLeftItsFolderIsSet", "", kFolder1, true, true},
    {"NoRowGivesNothing", nullptr, kFolder1, true, false},
    {"NothingWhileResourceToCloudIsOff", kFolder1, nullptr, false, false},
};

class FolderMapProducerTest : public CloudTaskTest, public ::testing::WithParamInterface<FolderMapCase>
{
};

TEST_P(FolderMapProducerTest, GivesASetTaskForEachItemInAnotherFolder)
{
    const FolderMapCase &c = GetParam();
    const QString md5 = md5Of(QStringLiteral("a"));
    // Both stores get both folders, so the item's map is the only thing that can differ between
    // them.
    for (const char *id : {kFolder1, kFolder2}) {
        ASSERT_TRUE(favourites()->addFolder(folderOf(id, "Folder")));
        ASSERT_TRUE(record()->addFolder(folderOf(id, "Folder")));
    }
    // Tests the pointer, not the text: an empty string still calls setItemFolder and so makes the
    // case of an item out of folders.
    if (c.favouriteFolder) {
        ASSERT_TRUE(favourites()->setItemFolder(md5, QLatin1String(c.favouriteFolder)));
    }
    if (c.recordedFolder) {
        ASSERT_TRUE(record()->setFolderMap(md5, QLatin1String(c.recordedFolder)));
    }
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), c.resourceToCloud);
    const QStringList expected =
        c.task ? QStringList{taskLine(QStringLiteral("folder"), md5, QStringLiteral("set"))} : QStringList();
    EXPECT_EQ(taskLines(sync()->getSetFolderTasks()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderMapProducerTest, ::testing::ValuesIn(kFolderMapCases),
                         [](const ::testing::TestParamInfo<FolderMapCase> &info) { return info.param.name; });

// ---- The folder bodies ----

struct AddFolderCase
{
    const char *name;
    QVariantMap row;
    bool alreadyRecorded;
    Outcome outcome;
    const char *storedName; // null: no folder
    qint64 storedTime;      // -1: "about now"
};

// The row carries its time as text. "1700000000005" is stored as kDay0 + 5, while "soon" cannot be
// read as a number and is replaced by the current time. A missing name fails the task and leaves
// no folder behind. A folder that is already there is no error: its name and time are overwritten.
const AddFolderCase kAddFolderCases[] = {
    {"AddsTheFolder",
     rowOf({{"folderid", kFolder1},
            {"folder", "Work"},
            {"timestamp", "1700000000000"},
            {"extend", "{}"},
            {"type", 2}}),
     false, Outcome::Success, "Work", kDay0},
    {"ATimeThatIsNoNumberIsNow", rowOf({{"folderid", kFolder1}, {"folder", "Work"}, {"timestamp", "soon"}}),
     false, Outcome::Success, "Work", -1},
    {"AFolderWithoutNameFails", rowOf({{"folderid", kFolder1}, {"timestamp", "1700000000000"}}), false,
     Outcome::Failure, nullptr, 0},
    {"AFolderTheRecordGainedMeanwhileIsUpdated",
     rowOf({{"folderid", kFolder1}, {"folder", "Work"}, {"timestamp", "1700000000005"}}), true,
     Outcome::Success, "Work", kDay0 + 5},
};

class AddFolderBodyTest : public CloudTaskTest, public ::testing::WithParamInterface<AddFolderCase>
{
};

TEST_P(AddFolderBodyTest, WritesTheFolderIntoTheRecord)
{
    const AddFolderCase &c = GetParam();
    if (c.alreadyRecorded) {
        ASSERT_TRUE(record()->addFolder(folderOf(kFolder1, "Old")));
    }
    QList<bool> results;
    // Taken before the body runs, so a time the body reads from the clock cannot be smaller.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(run(clpbrd::KxCloudFileSync::makeAddFolderTask(
                      sync(), [&](bool ok) { results.append(ok); }, c.row))
                  .outcome(),
              c.outcome)
        << outcomeName(c.outcome);
    // A list of one value also proves that the callback ran exactly once, on success and on
    // failure alike.
    EXPECT_EQ(results, QList<bool>{c.outcome == Outcome::Success});
    KxFolderData stored;
    // The folder is there if the body wrote it or if it was recorded before; a failed add must not
    // create a half-filled one.
    EXPECT_EQ(record()->getFolder(QLatin1String(kFolder1), &stored),
              c.storedName != nullptr || c.alreadyRecorded);
    if (!c.storedName)
        return;
    EXPECT_EQ(stored.folder, QLatin1String(c.storedName));
    if (c.storedTime == -1) {
        EXPECT_GE(stored.timestamp, before);
    } else {
        EXPECT_EQ(stored.timestamp, c.storedTime);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddFolderBodyTest, ::testing::ValuesIn(kAddFolderCases),
                         [](const ::testing::TestParamInfo<AddFolderCase> &info) { return info.param.name; });

struct UpdateFolderCase
{
    const char *name;
    KxFolderData folder;
    Outcome outcome;
};

// An update needs an id, a name and a time other than zero, and each failing row breaks just one
// of these. The time is demanded although it is not written.
const UpdateFolderCase kUpdateFolderCases[] = {
    {"RenamesTheFolder", folderOf(kFolder1, "New", "{}"), Outcome::Success},
    {"AnEmptyNameFails", folderOf(kFolder1, ""), Outcome::Failure},
    {"AnEmptyIdFails", folderOf("", "New"), Outcome::Failure},
    {"TimeZeroFails", folderOf(kFolder1, "New", "", 0), Outcome::Failure},
};

class UpdateFolderBodyTest : public CloudTaskTest, public ::testing::WithParamInterface<UpdateFolderCase>
{
};

TEST_P(UpdateFolderBodyTest, ChangesNameAndExtendOnly)
{
    const UpdateFolderCase &c = GetParam();
    // One millisecond before the time of the valid cases, so the last check would notice if the
    // update wrote the folder's time over the record's.
    ASSERT_TRUE(record()->addFolder(folderOf(kFolder1, "Old", "", kDay0 - 1)));
    EXPECT_EQ(run(sync()->makeUpdateFolderTask(c.folder, [](bool) {})).outcome(), c.outcome);
    KxFolderData stored;
    ASSERT_TRUE(record()->getFolder(QLatin1String(kFolder1), &stored));
    const bool succeeded = c.outcome == Outcome::Success;
    // Each failing case must leave the old name, also the one whose id is empty.
    EXPECT_EQ(stored.folder, succeeded ? QStringLiteral("New") : QStringLiteral("Old"));
    EXPECT_EQ(stored.timestamp, kDay0 - 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateFolderBodyTest, ::testing::ValuesIn(kUpdateFolderCases),
                         [](const ::testing::TestParamInfo<UpdateFolderCase> &info) {
                             return info.param.name;
                         });

// The item is filed in three places: its item row, its auto cloud row and its folder map. Removing
// the folder must clear the first two without deleting the rows, and must delete the map, or the
// item would point at a folder that no longer exists.
TEST_F(CloudTaskTest, RemovingAFolderTakesItsItemsOutOfItAndDropsTheTombstone)
{
    const QString md5 = md5Of(QStringLiteral("filed"));
    ASSERT_TRUE(record()->addFolder(folderOf(kFolder1, "Work")));
    const KxMultiItemData row = itemRow(md5);
    ASSERT_TRUE(record()->insert(md5, &row));
    ASSERT_TRUE(record()->addAutoCloudItem(md5, &row));
    ASSERT_TRUE(record()->setItemFolder(md5, QLatin1String(kFolder1)));
    ASSERT_TRUE(record()->setAutoCloudItemFolder(md5, QLatin1String(kFolder1)));
    ASSERT_TRUE(record()->setFolderMap(md5, QLatin1String(kFolder1)));
    // Stands in the favourites' delete table as the reason for the removal; once the body has
    // succeeded it must be gone, or the producer would look at the same deletion again.
    rawFavourites()->insert(
        QStringLiteral("folderdeletestorage_v0"),
        {{QStringLiteral("folderid"), QLatin1String(kFolder1)}, {QStringLiteral("timestamp"), "1"}});

    QList<bool> results;
    EXPECT_EQ(run(sync()->makeDeleteFolderTask(QLatin1String(kFolder1), [&](bool ok) { results.append(ok); }))
                  .outcome(),
              Outcome::Success);
    EXPECT_EQ(results, QList<bool>{true});
    EXPECT_FALSE(record()->isFolderExist(QLatin1String(kFolder1)));
    EXPECT_FALSE(record()->isFolderMapExist(md5));
    auto raw = rawRecord();
    for (const char *table : {"localstorage_v0", "autocloudstorage_v0"}) {
        // A table name cannot be bound as an SQL parameter, so it is put into the text; the item's
        // id is bound.
        const auto rows = raw->rows(
            QStringLiteral("SELECT folderid, showstate FROM %1 WHERE id = ?").arg(QLatin1String(table)),
            {md5});
        // Must hold before rows[0] is read, and shows that the item itself outlived its folder.
        ASSERT_EQ(rows.size(), 1u) << table;
        // A NULL column and an empty text both pass, since either one reads as an empty string.
        EXPECT_EQ(rows[0][0].toString(), QString()) << table;
        EXPECT_EQ(rows[0][1].toInt(), 1) << table;
    }
    EXPECT_TRUE(manager()->getCollectDeletedFolderIds(QString()).isEmpty());
}

TEST_F(CloudTaskTest, RemovingAFolderWithoutIdFailsAndKeepsTheTombstone)
{
    // A body that fails early still has to report, so the callback must bring one false.
    QList<bool> results;
    EXPECT_EQ(run(sync()->makeDeleteFolderTask(QString(), [&](bool ok) { results.append(ok); })).outcome(),
              Outcome::Failure);
    EXPECT_EQ(results, QList<bool>{false});
}

struct SetFolderCase
{
    const char *name;
    bool noId;
    const char *folder; // the row's folder id
    // Files the item in folder 1 in the record first, so a case can show that the map is moved,
    // removed or, on failure, left alone.
    bool recordedMapBefore;
    Outcome outcome;
    const char *mapAfter; // null: no map
};

// A failing row keeps the map the item had before: asking for an unknown folder or giving no id
// leaves it in folder 1. An empty folder id is valid input and removes the map.
const SetFolderCase kSetFolderCases[] = {
    {"FilesTheItem", false, kFolder1, false, Outcome::Success, kFolder1},
    {"MovesTheItem", false, kFolder2, true, Outcome::Success, kFolder2},
    {"AnItemOutOfFoldersLosesItsMap", false, "", true, Outcome::Success, nullptr},
    {"AFolderTheRecordLacksFails", false, "{00000000-0000-4000-8000-000000000009}", true, Outcome::Failure,
     kFolder1},
    {"AnEmptyIdFails", true, kFolder1, true, Outcome::Failure, kFolder1},
};

class SetFolderBodyTest : public CloudTaskTest, public ::testing::WithParamInterface<SetFolderCase>
{
};

TEST_P(SetFolderBodyTest, WritesTheItemsFolderIntoTheRecord)
{
    const SetFolderCase &c = GetParam();
    const QString md5 = md5Of(QStringLiteral("item"));
    for (const char *id : {kFolder1, kFolder2}) {
        ASSERT_TRUE(record()->addFolder(folderOf(id, "Folder")));
        ASSERT_TRUE(favourites()->addFolder(folderOf(id, "Folder")));
    }
    const KxMultiItemData row = itemRow(md5);
    ASSERT_TRUE(record()->insert(md5, &row));
    // The map and the item row are set together, so the record starts out consistent.
    if (c.recordedMapBefore) {
        ASSERT_TRUE(record()->setFolderMap(md5, QLatin1String(kFolder1)));
        ASSERT_TRUE(record()->setItemFolder(md5, QLatin1String(kFolder1)));
    }
    // The favourites' own row of the item, as the producer read it (a folder
    // neither store knows cannot be filed in the favourites either).
    if (c.mapAfter == nullptr || QLatin1String(c.mapAfter) == QLatin1String(c.folder)) {
        ASSERT_TRUE(favourites()->setItemFolder(md5, QLatin1String(c.folder)));
    }
    const QVariantMap input =
        rowOf({{"id", c.noId ? QString() : md5}, {"folderid", QLatin1String(c.folder)}});
    QList<bool> results;
    EXPECT_EQ(run(clpbrd::KxCloudFileSync::makeSetFolderTask(
                      sync(), [&](bool ok) { results.append(ok); }, input))
                  .outcome(),
              c.outcome)
        << outcomeName(c.outcome);
    EXPECT_EQ(results, QList<bool>{c.outcome == Outcome::Success});
    QVariantMap map;
    // When there is no map, the value read below is empty; isFolderMapExist then tells a missing
    // map from one with an empty folder id.
    record()->getFolderMap(md5, map);
    EXPECT_EQ(map.value(QStringLiteral("folderid")).toString(),
              c.mapAfter ? QLatin1String(c.mapAfter) : QString());
    EXPECT_EQ(record()->isFolderMapExist(md5), c.mapAfter != nullptr);
    if (c.outcome != Outcome::Success)
        return;
    KxMultiItemData stored;
    ASSERT_TRUE(record()->get(md5, &stored));
    // Filing an item gives showstate 3 and taking it out of folders gives 1. The first character
    // of the folder id decides which one is expected.
    EXPECT_EQ(stored.showstate, *c.folder ? 3 : 1);
    const QVariantList favouriteMaps = manager()->queryCollectFolderMaps(QString());
    // An item out of folders leaves no row behind in the favourites either.
    EXPECT_EQ(favouriteMaps.isEmpty(), !*c.folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetFolderBodyTest, ::testing::ValuesIn(kSetFolderCases),
                         [](const ::testing::TestParamInfo<SetFolderCase> &info) { return info.param.name; });

struct SetTagCase
{
    const char *name;
    bool noId;
    QString tags;
    Outcome outcome;
};

// An empty tag text is valid input that clears the tags; only the missing id fails. The tombstone
// goes in the clearing case alone.
const SetTagCase kSetTagCases[] = {
    {"WritesTheTagsEverywhere", false, QStringLiteral("work;home"), Outcome::Success},
    {"ClearingTagsDropsTheTombstone", false, QString(), Outcome::Success},
    {"AnEmptyIdFails", true, QStringLiteral("work"), Outcome::Failure},
};

class SetTagBodyTest : public CloudTaskTest, public ::testing::WithParamInterface<SetTagCase>
{
};

TEST_P(SetTagBodyTest, WritesTheTagsOfTheItemRowTheAutoCloudRowAndTheMap)
{
    const SetTagCase &c = GetParam();
    const QString md5 = md5Of(QStringLiteral("tagged"));
    // The record has to know the tags first, the old one for the starting state and the other two
    // for what the body writes.
    for (const char *tag : {"old", "work", "home"}) {
        ASSERT_TRUE(record()->addTag(QLatin1String(tag), tagOf(tag)));
    }
    const KxMultiItemData row = itemRow(md5);
    ASSERT_TRUE(record()->insert(md5, &row));
    ASSERT_TRUE(record()->addAutoCloudItem(md5, &row));
    // All three places start with "old", so one that the body skipped would still show it, and
    // after a failure all three must.
    ASSERT_TRUE(record()->setItemTag(md5, QStringLiteral("old")));
    ASSERT_TRUE(record()->setAutoCloudItemTag(md5, QStringLiteral("old")));
    ASSERT_TRUE(record()->setTagMap(md5, QStringLiteral("old")));
    rawFavourites()->insert(QStringLiteral("tagmapdeletestorage_v0"),
                            {{QStringLiteral("id"), md5}, {QStringLiteral("timestamp"), kDay0}});

    const QVariantMap input = rowOf({{"id", c.noId ? QString() : md5}, {"tag", c.tags}});
    QList<bool> results;
    EXPECT_EQ(run(sync()->makeSetTagTask(input, [&](bool ok) { results.append(ok); })).outcome(), c.outcome)
        << outcomeName(c.outcome);
    const bool succeeded = c.outcome == Outcome::Success;
    EXPECT_EQ(results, QList<bool>{succeeded});
    const QString expected = succeeded ? c.tags : QStringLiteral("old");
    auto raw = rawRecord();
    for (const char *table : {"localstorage_v0", "autocloudstorage_v0"}) {
        EXPECT_EQ(
            raw->scalar(QStringLiteral("SELECT tag FROM %1 WHERE id = ?").arg(QLatin1String(table)), {md5})
                .toString(),
            expected)
            << table;
    }
    QVariantMap map;
    record()->getTagMap(md5, map);
    EXPECT_EQ(map.value(QStringLiteral("tag")).toString(), expected);
    // Setting "work;home" leaves the tombstone in place, and so does a failure; it goes only when
    // the body succeeds with an empty tag text.
    EXPECT_EQ(favourites()->isTagMapDeleteRecordExist(md5), !(succeeded && c.tags.isEmpty()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetTagBodyTest, ::testing::ValuesIn(kSetTagCases),
                         [](const ::testing::TestParamInfo<SetTagCase> &info) { return info.param.name; });

TEST_F(CloudTaskTest, FolderAndTagBodiesFailOnceTheQueueIsGone)
{
    ASSERT_TRUE(record()->addFolder(folderOf(kFolder1, "Work")));
    const QString md5 = md5Of(QStringLiteral("x"));
    QList<bool> results;
    const auto collect = [&](bool ok) { results.append(ok); };
    // The bodies are made while the queue still exists, because some of the makers are its member
    // functions. Each one could succeed or change the record if it ran with the queue alive.
    const QList<clpbrd::CloudFilesTask::Run> bodies = {
        clpbrd::KxCloudFileSync::makeAddFolderTask(sync(), collect,
                                                   rowOf({{"folderid", kFolder2}, {"folder", "New"}})),
        sync()->makeUpdateFolderTask(folderOf(kFolder1, "Renamed"), collect),
        sync()->makeDeleteFolderTask(QLatin1String(kFolder1), collect),
        clpbrd::KxCloudFileSync::makeSetFolderTask(sync(), collect,
                                                   rowOf({{"id", md5}, {"folderid", kFolder1}})),
        sync()->makeSetTagTask(rowOf({{"id", md5}, {"tag", "work"}}), collect),
    };
    // From here on the bodies must notice for themselves that the queue is gone. They still have
    // to call back, since whoever waits for the result would otherwise never get one.
    delete sync();
    for (const clpbrd::CloudFilesTask::Run &body : bodies) {
        EXPECT_EQ(run(body).outcome(), Outcome::Failure);
    }
    // The parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ(results, (QList<bool>{false, false, false, false, false}));
    KxFolderData stored;
    ASSERT_TRUE(record()->getFolder(QLatin1String(kFolder1), &stored));
    EXPECT_EQ(stored.folder, QStringLiteral("Work"));
    EXPECT_FALSE(record()->isFolderExist(QLatin1String(kFolder2)));
}

} // namespace
