/*
 * Tests the tag and use-state parts of the cloud sync, from the queue's producers to the bodies
 * that write into the record. A tag goes from the favourites to the record if the record lacks it.
 * A use state starts as a row in the favourites' update table: the producer turns it into a task
 * or drops it, and the body drops it once the change is written or has nowhere to go. Producers
 * and bodies are tested apart, so each body gets its input map from the test and not from a
 * producer.
 */
#include "cloudtasktestsupport.h"

#include "kxcloudfilesync.h"
#include "kxcollectitems.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

using cloudtasktest::CloudTaskTest;
using cloudtasktest::Outcome;
using cloudtasktest::outcomeName;
using cloudtasktest::taskLine;
using cloudtasktest::taskLines;
using clpbrd::KxMultiItemData;
using pagetest::md5Of;

namespace {

// Base time in milliseconds; the text "1700000000999" used below is this value plus 999.
const qint64 kDay0 = 1700000000000;

// The used value of 1 is what an auto cloud row starts with, so the value 4 written by the
// use-state body can be told from it.
KxMultiItemData itemRow(const QString &md5)
{
    KxMultiItemData item;
    item.md5 = md5;
    item.type = 2;
    item.realText = QStringLiteral("text");
    item.time = kDay0;
    item.showstate = 2;
    item.used = 1;
    return item;
}

clpbrd::KxTagData tagOf(const QString &tag)
{
    clpbrd::KxTagData data;
    data.tag = tag;
    data.timestamp = kDay0;
    return data;
}

// ---- The tag producer ----

struct AddTagCase
{
    const char *name;
    QStringList favourites;
    QStringList recorded;
    bool resourceToCloud;
    QStringList expected; // tags with an add task, in the favourites' order
};

// Only the name decides whether a tag is missing: with "work" and "home" in the favourites and
// "home" in the record, one add task for "work" is left.
const AddTagCase kAddTagCases[] = {
    {"ATagTheRecordLacksIsAdded", {"work"}, {}, true, {"work"}},
    {"ARecordedTagGivesNothing", {"work"}, {"work"}, true, {}},
    {"OnlyTheMissingOnes", {"work", "home"}, {"home"}, true, {"work"}},
    {"NothingWhileResourceToCloudIsOff", {"work"}, {}, false, {}},
};

class AddTagProducerTest : public CloudTaskTest, public ::testing::WithParamInterface<AddTagCase>
{
};

TEST_P(AddTagProducerTest, GivesOneAddTaskPerMissingTag)
{
    const AddTagCase &c = GetParam();
    for (const QString &tag : c.favourites) {
        ASSERT_TRUE(favourites()->addTag(tag, tagOf(tag)));
    }
    for (const QString &tag : c.recorded) {
        ASSERT_TRUE(record()->addTag(tag, tagOf(tag)));
    }
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), c.resourceToCloud);
    QStringList expected;
    for (const QString &tag : c.expected)
        expected.append(taskLine(QStringLiteral("tag"), tag, QStringLiteral("add")));
    // The lists are compared in order, and their sizes must match too, so a second task for the
    // same tag would fail.
    EXPECT_EQ(taskLines(sync()->getAddTagTasks()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddTagProducerTest, ::testing::ValuesIn(kAddTagCases),
                         [](const ::testing::TestParamInfo<AddTagCase> &info) { return info.param.name; });

// ---- The use-state producer ----

struct UpdateRecord
{
    QString id;
    qint64 timestamp;
    int used;
};

struct UseStateCase
{
    const char *name;
    UpdateRecord record;
    bool resourceToCloud;
    bool task;
    bool recordLeft;
};

// A time of 0 or a used value of -1 means there is nothing to change, and the producer drops such
// a record at once because no task would do it later. A record without an id is passed over but
// kept. With the setting off, even a record that changes nothing stays.
const UseStateCase kUseStateCases[] = {
    {"ATimeAndAUsedValueMakeASetTask", {"a", kDay0, 1}, true, true, true},
    {"NoTimeIsNoChangeAndTheRecordGoes", {"a", 0, 1}, true, false, false},
    {"NoUsedValueIsNoChangeAndTheRecordGoes", {"a", kDay0, -1}, true, false, false},
    {"ARecordWithoutIdIsSkippedAndStays", {"", kDay0, 1}, true, false, true},
    {"NothingWhileResourceToCloudIsOff", {"a", 0, 1}, false, false, true},
};

class UseStateProducerTest : public CloudTaskTest, public ::testing::WithParamInterface<UseStateCase>
{
};

TEST_P(UseStateProducerTest, GivesASetTaskForEachRecordThatChangesSomething)
{
    const UseStateCase &c = GetParam();
    // An empty name gives a null id instead of the hash of an empty text, which would be an id
    // like any other.
    const QString id = c.record.id.isEmpty() ? QString() : md5Of(c.record.id);
    rawFavourites()->insert(QStringLiteral("updatelocalstorage_v0"),
                            {{QStringLiteral("id"), id},
                             {QStringLiteral("timestamp"), c.record.timestamp},
                             {QStringLiteral("used"), c.record.used}});
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), c.resourceToCloud);
    const QStringList expected =
        c.task ? QStringList{taskLine(QStringLiteral("auto"), id, QStringLiteral("set"))} : QStringList();
    EXPECT_EQ(taskLines(sync()->getUseStateTasks()), expected);
    // A record that became a task is still counted here, since its body drops it only after
    // writing.
    EXPECT_EQ(manager()->queryCollectUpdateRecords(QString()).size(), c.recordLeft ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UseStateProducerTest, ::testing::ValuesIn(kUseStateCases),
                         [](const ::testing::TestParamInfo<UseStateCase> &info) { return info.param.name; });

// ---- The tag body ----

struct AddTagBodyCase
{
    const char *name;
    QString tag;
    bool alreadyRecorded;
    bool closedRecord;
    Outcome outcome;
};

// A tag that is already there counts as success, so running the same task twice does no harm. An
// empty tag and a closed record both fail.
const AddTagBodyCase kAddTagBodyCases[] = {
    {"RecordsTheTag", QStringLiteral("work"), false, false, Outcome::Success},
    {"ATagAlreadyThereSucceeds", QStringLiteral("work"), true, false, Outcome::Success},
    {"AnEmptyTagFails", QString(), false, false, Outcome::Failure},
    {"FailsWithoutAnOpenRecord", QStringLiteral("work"), false, true, Outcome::Failure},
};

class AddTagBodyTest : public CloudTaskTest, public ::testing::WithParamInterface<AddTagBodyCase>
{
};

TEST_P(AddTagBodyTest, WritesTheTagIntoTheRecord)
{
    const AddTagBodyCase &c = GetParam();
    if (c.alreadyRecorded) {
        ASSERT_TRUE(record()->addTag(c.tag, tagOf(c.tag)));
    }
    // Closed only after the setup above, which needs the record open.
    if (c.closedRecord)
        record()->close();
    QVariantMap params;
    params.insert(QStringLiteral("tag"), c.tag);
    QList<bool> results;
    EXPECT_EQ(run(sync()->makeAddTagTask(params, [&](bool ok) { results.append(ok); })).outcome(), c.outcome)
        << outcomeName(c.outcome);
    const bool succeeded = c.outcome == Outcome::Success;
    // One value in the list means that the callback ran once, also when the record could not be
    // written.
    EXPECT_EQ(results, QList<bool>{succeeded});
    // The case with a closed record has to open it again before the check below can look for the
    // tag.
    record()->open(recordPath());
    if (!c.tag.isEmpty()) {
        EXPECT_EQ(record()->isTagExist(c.tag), succeeded);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddTagBodyTest, ::testing::ValuesIn(kAddTagBodyCases),
                         [](const ::testing::TestParamInfo<AddTagBodyCase> &info) {
                             return info.param.name;
                         });

// ---- The use-state body ----

struct UseStateBodyCase
{
    const char *name;
    bool autoCloudRow;
    bool itemRow;
    QVariantMap record; // without "id": the item's md5 is added unless noId
    bool noId;
    Outcome outcome;
    // Tells apart two kinds of success: with no row in the cloud there is nothing to write, yet
    // the task succeeds and its update record goes.
    bool written;
    bool updateRecordLeft;
};

// The time is given as text and the used value as a number, as the body takes them from its input
// map.
QVariantMap useState(const char *timestamp, int used)
{
    QVariantMap map;
    map.insert(QStringLiteral("timestamp"), QLatin1String(timestamp));
    map.insert(QStringLiteral("used"), used);
    return map;
}

// One row is enough, either the auto cloud row or the item row, and when both exist both must
// change. With neither, the change has no target, so the record is dropped and not tried again. A
// failure keeps the record: this covers an empty id and an input that holds an id but neither a
// time nor a used value.
const UseStateBodyCase kUseStateBodyCases[] = {
    {"BothRowsTakeTheNewState", true, true, useState("1700000000999", 4), false, Outcome::Success, true,
     false},
    {"AnAutoCloudRowAloneTakesIt", true, false, useState("1700000000999", 4), false, Outcome::Success, true,
     false},
    {"AnItemRowAloneTakesIt", false, true, useState("1700000000999", 4), false, Outcome::Success, true,
     false},
    {"NoRowInTheCloudDropsTheRecordAndSucceeds", false, false, useState("1700000000999", 4), false,
     Outcome::Success, false, false},
    {"AnEmptyIdFails", true, true, useState("1700000000999", 4), true, Outcome::Failure, false, true},
    {"ARecordWithNothingToSetFails", true, true, QVariantMap(), false, Outcome::Failure, false, true},
};

class UseStateBodyTest : public CloudTaskTest, public ::testing::WithParamInterface<UseStateBodyCase>
{
};

TEST_P(UseStateBodyTest, WritesTheTimeAndUsedValueIntoEveryRowOfTheItem)
{
    const UseStateBodyCase &c = GetParam();
    const QString md5 = md5Of(QStringLiteral("used item"));
    const KxMultiItemData row = itemRow(md5);
    if (c.autoCloudRow) {
        ASSERT_TRUE(record()->addAutoCloudItem(md5, &row));
    }
    if (c.itemRow) {
        ASSERT_TRUE(record()->insert(md5, &row));
    }
    // The stored record is the same in each case, also where the input is broken, so the count
    // afterwards depends on what the body did.
    rawFavourites()->insert(QStringLiteral("updatelocalstorage_v0"),
                            {{QStringLiteral("id"), md5},
                             {QStringLiteral("timestamp"), kDay0 + 999},
                             {QStringLiteral("used"), 4}});
    QVariantMap input = c.record;
    // Set in each case, so the row with an empty map still has its id and fails for lack of values
    // to set.
    input.insert(QStringLiteral("id"), c.noId ? QString() : md5);
    QList<bool> results;
    EXPECT_EQ(run(sync()->makeUseStateTask(input, [&](bool ok) { results.append(ok); })).outcome(), c.outcome)
        << outcomeName(c.outcome);
    EXPECT_EQ(results, QList<bool>{c.outcome == Outcome::Success});
    EXPECT_EQ(manager()->queryCollectUpdateRecords(QString()).size(), c.updateRecordLeft ? 1 : 0);
    // A written row has kDay0 + 999, which is the text time of the input; one that was not written
    // keeps the time from itemRow.
    const qint64 expectedTime = c.written ? kDay0 + 999 : kDay0;
    if (c.autoCloudRow) {
        KxMultiItemData stored;
        ASSERT_TRUE(record()->getAutoCloudItem(md5, &stored));
        EXPECT_EQ(stored.time, expectedTime);
        EXPECT_EQ(stored.used, c.written ? 4 : 1);
    }
    if (c.itemRow) {
        // The columns are read directly from the table, so time and used value are seen as they
        // are stored.
        auto raw = rawRecord();
        EXPECT_EQ(raw->scalar(QStringLiteral("SELECT timestamp FROM localstorage_v0 WHERE id = ?"), {md5})
                      .toLongLong(),
                  expectedTime);
        // An item row is inserted without a used value.
        EXPECT_EQ(raw->scalar(QStringLiteral("SELECT used FROM localstorage_v0 WHERE id = ?"), {md5}).toInt(),
                  c.written ? 4 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UseStateBodyTest, ::testing::ValuesIn(kUseStateBodyCases),
                         [](const ::testing::TestParamInfo<UseStateBodyCase> &info) {
                             return info.param.name;
                         });

TEST_F(CloudTaskTest, TagAndUseStateBodiesFailOnceTheQueueIsGone)
{
    QVariantMap params;
    params.insert(QStringLiteral("tag"), QStringLiteral("work"));
    QVariantMap state = useState("1700000000999", 4);
    state.insert(QStringLiteral("id"), md5Of(QStringLiteral("x")));
    QList<bool> results;
    // Both bodies are made before the queue is deleted, because their makers are member functions;
    // what is tested is how they run afterwards.
    const auto tagBody = sync()->makeAddTagTask(params, [&](bool ok) { results.append(ok); });
    const auto stateBody = sync()->makeUseStateTask(state, [&](bool ok) { results.append(ok); });
    delete sync();
    EXPECT_EQ(run(tagBody).outcome(), Outcome::Failure);
    EXPECT_EQ(run(stateBody).outcome(), Outcome::Failure);
    // Each body reports its failure once. The extra parentheses keep the comma in the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(results, (QList<bool>{false, false}));
    EXPECT_FALSE(record()->isTagExist(QStringLiteral("work")));
}

} // namespace
