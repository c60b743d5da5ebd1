/*
 * Checks how KxCloudFileSync queues, schedules and runs sync tasks, and which signals of the
 * history manager lead to a sync. The first half creates a proxy itself and queues tasks whose
 * callbacks write to a shared Journal, so a test can compare what ran, in what order and with
 * which finish codes. The second half uses the running module, where a signal travels over a
 * queued connection to a readiness check and from there to gathering and queueing. Both halves put
 * a counter in place of the database upload. Delays and time limits come from settings, which must
 * be written before the tasks that depend on them are queued.
 */
#include <gtest/gtest.h>

#include "pagesessiontestsupport.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include "kclpbrdmodule.h"
#include "kdeferredcalls.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxsyncstateinfo.h"

#include <khost/control.h>
#include <ksettings.h>

#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

using namespace clpbrd;
using testsupport::waitUntil;

namespace {

// Two different 32-character keys, the length of an MD5 in hex, so tasks can be made to share a
// key or to differ. kFolder has the braced GUID form instead.
const QString kA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString kFolder = QStringLiteral("{11111111-2222-3333-4444-555555555555}");

// Writes into the "multiclipboard" group, which both fixtures' TearDown removes as a whole, so a
// value set by one test does not reach the next.
void setSyncSetting(const QString &key, const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("multiclipboard"));
    settings.setValue(key, value);
    settings.endGroup();
}

// Lets the runs that are ending finish and their promises go: Qt deletes
// deferred objects only from an event loop that exec() runs.
void settleRuns()
{
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts over the whole log text, which keeps growing during a test. Callers that need an exact
// number take the count before and after and compare the difference.
int logCount(const QString &text)
{
    return testsupport::componentLogText().count(text);
}

// What the tasks of one test did, by label.
struct Journal
{
    // Labels are appended when run is called, before any answer, so this shows which tasks were
    // started and not which succeeded.
    QStringList ran;
    // Label and code of each finish call, in call order. A task that was dropped, cancelled or
    // failed leaves no entry here.
    QList<QPair<QString, int>> finished;
};

// The delays are picked around the 300 ms task limit set in SetUp: 100 ms falls inside it, 600 ms
// outside. The fixture also uses this type for the database upload, where just Never and Fail are
// told apart and the other values count as success.
enum class Answer
{
    Succeed,
    Fail,
    Late,    // succeeds 100 ms later, within the time limit
    Never,   // never calls back
    TooLate, // succeeds after the time limit
    Inside,  // succeeds inside run
};

// Builds a task that records its own run and finish under the label and answers as asked. The
// default, Inside, keeps queue tests free of timers, because the task is over before run returns.
CloudFilesTask makeTask(const std::shared_ptr<Journal> &journal, const QString &label, int channel,
                        int operation, const QString &md5, Answer answer = Answer::Inside)
{
    CloudFilesTask task;
    task.md5 = md5;
    task.channel = channel;
    task.operation = operation;
    // The queue may hold a task longer than a test holds its journal. With a weak pointer, a task
    // from an earlier table row still runs and answers, but its records go nowhere once m_journal
    // has been replaced.
    std::weak_ptr<Journal> weak = journal;
    task.run = [weak, label, answer](std::function<void()> onSuccess, std::function<void()> onFailure) {
        if (auto live = weak.lock())
            live->ran.append(label);
        // Inside calls back while the runner is still in its call to run; Succeed and Fail go
        // through a zero timeout and so arrive later from the event loop. The runner has to cope
        // with both orders.
        switch (answer) {
        case Answer::Inside:
            onSuccess();
            break;
        case Answer::Succeed:
            fabro::setTimeout(0, onSuccess);
            break;
        case Answer::Fail:
            fabro::setTimeout(0, onFailure);
            break;
        case Answer::Late:
            fabro::setTimeout(100, onSuccess);
            break;
        case Answer::TooLate:
            fabro::setTimeout(600, onSuccess);
            break;
        case Answer::Never:
            break;
        }
    };
    // finish is separate from the answer: it receives the code the queue or the run decided on,
    // which is 1 for a repeat refused at queueing or a failed upload, and 0 after a good upload.
    task.finish = [weak, label](int code) {
        if (auto live = weak.lock())
            live->finished.append({label, code});
    };
    return task;
}

// Owns a proxy with its sync object outside the module. The delay is so long that a test either
// starts runs itself or lowers "cloudsyncdeley" first.
class CloudFileSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        testsupport::writePlainComponentLog();
        KCommonSettings settings;
        // Tests count or search log lines to see decisions that have no other visible result, so
        // logging is on before the proxy exists.
        settings.setValue(QStringLiteral("FabroLogSwitch"), true);
        // No delayed run fires within a test unless it asks for one.
        setSyncSetting(QStringLiteral("cloudsyncdeley"), 600000);
        // Short enough that a silent task ends quickly, yet it leaves 200 ms of room after a Late
        // answer and 300 ms before a TooLate one.
        setSyncSetting(QStringLiteral("cloudTaskTimeout"), 300);
        // Tasks are dropped while nobody is signed in, so the user must be there before anything
        // is queued.
        m_user = std::make_unique<testsupport::SignedInUser>(QStringLiteral("1001"));
        m_proxy = new KxCloudFileProxy;
        m_sync = m_proxy->cloudFileSync();
        // Replaces the real upload. m_uploads rises when the upload is asked for, not when it is
        // answered, so a test that sees the count change may still have to wait for the run to
        // end.
        m_sync->setDatabaseUploader([this](std::function<void(bool)> done) {
            ++m_uploads;
            // Returning without keeping done leaves the run waiting for an answer that will not
            // come, so it has to end through its own time limit.
            if (m_uploadAnswer == Answer::Never)
                return;
            // m_uploadAnswer is read when the timeout fires, not when the upload was asked for, so
            // changing it in between changes the answer.
            fabro::setTimeout(0, [done, this] { done(m_uploadAnswer != Answer::Fail); });
        });
    }
    // Ending runs settle first, while the proxy and the user still exist; the second settling
    // takes care of what deleting the proxy left in the event loop. The user goes last because the
    // sync depends on the sign-in.
    void TearDown() override
    {
        settleRuns();
        // Some tests delete the proxy themselves. The QPointer is then null, and deleting null
        // does nothing, so there is no double delete.
        delete m_proxy;
        settleRuns();
        m_user.reset();
        KPluginsSettings settings;
        settings.remove(QStringLiteral("multiclipboard"));
    }

    // The labels of the queued tasks, in run order (their runs record them).
    QStringList queuedLabels()
    {
        QStringList labels;
        for (const CloudFilesTask &task : m_sync->pendingTasks()) {
            // Each task is run with empty callbacks just to make it write its label. That label is
            // copied out and cut off again, so m_journal->ran ends as it began. It works just for
            // makeTask tasks bound to the current journal; one bound to an earlier journal would
            // add no label.
            const int before = m_journal->ran.size();
            task.run([] {}, [] {});
            labels.append(m_journal->ran.mid(before));
            m_journal->ran = m_journal->ran.mid(0, before);
        }
        return labels;
    }

    // Runs the queue once as the gate would, and waits for its code.
    UploadCloudFilesCode runOnce()
    {
        // Calls the runner directly, so neither the delay nor the scheduling flag plays a part.
        // The code starts as Failed, so a run that does not end in time is not taken for a
        // success.
        bool ended = false;
        UploadCloudFilesCode code = UploadCloudFilesCode::Failed;
        m_sync->runCloudFilesTaskImple([&](UploadCloudFilesCode c) {
            EXPECT_FALSE(ended) << "done is called once";
            ended = true;
            code = c;
        });
        // The wait must outlast a row's task limits and the limit on an upload that does not
        // answer, since these pass one after another.
        EXPECT_TRUE(waitUntil([&] { return ended; }, 5000));
        return code;
    }

    // Resetting this pointer is how a test signs the user out.
    std::unique_ptr<testsupport::SignedInUser> m_user;
    // Both pointers are QPointers because tests delete the proxy in the middle; m_sync belongs to
    // the proxy and is not deleted on its own.
    QPointer<KxCloudFileProxy> m_proxy;
    QPointer<KxCloudFileSync> m_sync;
    // Table tests put a fresh journal here for each row, which also cuts off tasks that still
    // point to the old one.
    std::shared_ptr<Journal> m_journal = std::make_shared<Journal>();
    int m_uploads = 0;
    Answer m_uploadAnswer = Answer::Succeed;
};

// ---- Queue rules ----

struct QueuedTask
{
    const char *label;
    int channel;
    int operation;
    QString md5;
};

// One row: tasks queued in the given order, then the queue, the refused repeats and the log growth
// expected from them. Each cancelling pair adds one to excludeLines.
struct RuleCase
{
    const char *name;
    QList<QueuedTask> queued;
    QStringList expected;   // labels in run order
    QStringList toldRepeat; // labels whose finish got 1
    int excludeLines;
};

const int kAuto = CloudFilesChannelAuto;
const int kCollect = CloudFilesChannelCollect;
const int kTag = CloudFilesChannelTag;
const int kFolderChannel = CloudFilesChannelFolder;
const int kAdd = CloudFilesOperationAdd;
const int kRemove = CloudFilesOperationRemove;
const int kSyncDb = CloudFilesOperationSyncDatabase;
const int kSet = CloudFilesOperationSet;
const int kUpdate = CloudFilesOperationUpdate;

// Within one key, a second add, remove or database sync takes over the place of the one waiting,
// while a second set or update is refused and told 1. Other mixes, such as add with set, cancel
// each other. The exception is a set on the automatic channel, the use state, which waits beside
// the add or remove of the same item.
TEST_F(CloudFileSyncTest, QueueRules)
{
    // Trace of "a gathering repeated": add1 and use1 are queued, add2 replaces add1 in its place,
    // and use2 is refused because use1 waits. The queue is then add2, use1, and use2 alone has
    // been told 1. In "an update cancelling the add", the add and the update vanish with one log
    // line and the use-state set stays.
    const RuleCase rows[] = {
        {"a second add of one favourite replaces the first",
         {{"add1", kCollect, kAdd, kA}, {"add2", kCollect, kAdd, kA}},
         {"add2"},
         {},
         0},
        {"an add then a remove leaves the remove",
         {{"add", kCollect, kAdd, kA}, {"remove", kCollect, kRemove, kA}},
         {"remove"},
         {},
         0},
        {"a remove then an add leaves the add",
         {{"remove", kCollect, kRemove, kA}, {"add", kCollect, kAdd, kA}},
         {"add"},
         {},
         0},
        {"a set queued twice keeps the first and tells the second",
         {{"set1", kFolderChannel, kSet, kA}, {"set2", kFolderChannel, kSet, kA}},
         {"set1"},
         {"set2"},
         0},
        {"an update queued twice keeps the first",
         {{"update1", kTag, kUpdate, kA}, {"update2", kTag, kUpdate, kA}},
         {"update1"},
         {"update2"},
         0},
        {"a folder add and a folder set cancel out",
         {{"add", kFolderChannel, kAdd, kFolder}, {"set", kFolderChannel, kSet, kFolder}},
         {},
         {},
         1},
        {"a set and an update cancel out",
         {{"set", kTag, kSet, kA}, {"update", kTag, kUpdate, kA}},
         {},
         {},
         1},
        {"a collected item's add and a set cancel out",
         {{"add", kCollect, kAdd, kA}, {"set", kCollect, kSet, kA}},
         {},
         {},
         1},
        {"an automatic add and an update (no use state) still cancel out",
         {{"add", kAuto, kAdd, kA}, {"update", kAuto, kUpdate, kA}},
         {},
         {},
         1},
        {"keys run in the order they were queued",
         {{"A", kCollect, kAdd, kA}, {"F", kFolderChannel, kAdd, kFolder}, {"B", kCollect, kAdd, kB}},
         {"A", "F", "B"},
         {},
         0},
        {"a replaced task keeps its place and runs once",
         {{"addA", kCollect, kAdd, kA}, {"addB", kCollect, kAdd, kB}, {"removeA", kCollect, kRemove, kA}},
         {"removeA", "addB"},
         {},
         0},
        {"an automatic add and a use-state set both run, the add first",
         {{"add", kAuto, kAdd, kA}, {"use", kAuto, kSet, kA}},
         {"add", "use"},
         {},
         0},
        {"a use-state set then an automatic add both run, the add first",
         {{"use", kAuto, kSet, kA}, {"add", kAuto, kAdd, kA}},
         {"add", "use"},
         {},
         0},
        {"an automatic remove and a use-state set both run",
         {{"remove", kAuto, kRemove, kA}, {"use", kAuto, kSet, kA}},
         {"remove", "use"},
         {},
         0},
        {"a gathering repeated keeps one add and one use-state set",
         {{"add1", kAuto, kAdd, kA},
          {"use1", kAuto, kSet, kA},
          {"add2", kAuto, kAdd, kA},
          {"use2", kAuto, kSet, kA}},
         {"add2", "use1"},
         {"use2"},
         0},
        {"a remove replacing the add keeps the waiting set",
         {{"add", kAuto, kAdd, kA}, {"use", kAuto, kSet, kA}, {"remove", kAuto, kRemove, kA}},
         {"remove", "use"},
         {},
         0},
        {"an update cancelling the add leaves the waiting set",
         {{"add", kAuto, kAdd, kA}, {"use", kAuto, kSet, kA}, {"update", kAuto, kUpdate, kA}},
         {"use"},
         {},
         1},
        {"two database syncs of one item run once",
         {{"sync1", kCollect, kSyncDb, kA}, {"sync2", kCollect, kSyncDb, kA}},
         {"sync2"},
         {},
         0},
        {"database syncs of two items both stay",
         {{"syncA", kCollect, kSyncDb, kA}, {"syncB", kCollect, kSyncDb, kB}},
         {"syncA", "syncB"},
         {},
         0},
        {"channels keep apart what has one md5",
         {{"collect", kCollect, kAdd, kA}, {"auto", kAuto, kRemove, kA}, {"tag", kTag, kSet, kA}},
         {"collect", "auto", "tag"},
         {},
         0},
    };
    for (const RuleCase &row : rows) {
        SCOPED_TRACE(row.name);
        m_journal = std::make_shared<Journal>();
        const int excludeBefore = logCount(QStringLiteral("pendingCloudFilesTask:exclude task found"));
        for (const QueuedTask &queued : row.queued)
            m_sync->pendingCloudFilesTask(makeTask(m_journal, QLatin1String(queued.label), queued.channel,
                                                   queued.operation, queued.md5));
        // Must come before the journal is replaced below, because the labels are read by running
        // the queued tasks against the current journal.
        EXPECT_EQ(queuedLabels(), row.expected);
        QStringList repeats;
        for (const auto &entry : m_journal->finished) {
            // Nothing has really run yet, so the one code that may appear here is the 1 of a
            // refused repeat.
            EXPECT_EQ(entry.second, 1) << entry.first.toStdString();
            repeats.append(entry.first);
        }
        EXPECT_EQ(repeats, row.toldRepeat);
        EXPECT_EQ(logCount(QStringLiteral("pendingCloudFilesTask:exclude task found")) - excludeBefore,
                  row.excludeLines);
        // Empty the queue for the next row: one run takes every task.
        m_journal = std::make_shared<Journal>();
        // The queued tasks still point to the row's old journal, which is gone by now, so this run
        // leaves no records in the new one.
        runOnce();
        // An assertion that stops the test, because a leftover task could cancel or replace tasks
        // of the next row and make its result misleading.
        ASSERT_TRUE(m_sync->pendingTasks().isEmpty());
    }
}

TEST_F(CloudFileSyncTest, SignedOutNothingIsQueuedAndTheLogNamesTheTask)
{
    // Signs out after SetUp created the sync object, so the sign-in is shown to matter at queueing
    // time.
    m_user.reset();
    m_sync->pendingCloudFilesTask(makeTask(m_journal, QStringLiteral("add"), kCollect, kAdd, kA));
    EXPECT_TRUE(m_sync->pendingTasks().isEmpty());
    EXPECT_TRUE(m_journal->finished.isEmpty()) << "a dropped task is not told";
    const QString log = testsupport::componentLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("pendingCloudFilesTask Failed:user logout!!! ")));
    EXPECT_TRUE(log.contains(kA));
}

// Three requests give two tasks, since the third has the key of the first. The key is made of the
// channel name, "_sync_database_" and the md5, so collect and auto stay apart as well.
TEST_F(CloudFileSyncTest, DatabaseSyncTaskIsQueuedUnderAKeyOfItsOwn)
{
    m_sync->pendingSyncDatabaseTask(kCollect, kA);
    m_sync->pendingSyncDatabaseTask(kAuto, kB);
    m_sync->pendingSyncDatabaseTask(kCollect, kA);
    const QList<CloudFilesTask> tasks = m_sync->pendingTasks();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].key(), QStringLiteral("collect_sync_database_") + kA);
    EXPECT_EQ(tasks[0].operation, kSyncDb);
    EXPECT_EQ(tasks[1].key(), QStringLiteral("auto_sync_database_") + kB);
    // This task is built by the sync object itself and not by makeTask, so both callbacks are
    // checked to be set before a run would call them.
    EXPECT_TRUE(tasks[0].run && tasks[0].finish);
}

struct BesideDatabaseSyncCase
{
    const char *name;
    int channel;
    int operation;
};

// A download that finds an item's cloud file gone queues a database sync while
// the item's own task may be queued already, and the other way round: neither
// may cancel or replace the other.
TEST_F(CloudFileSyncTest, TheItemsOwnTaskKeepsItsPlaceBesideADatabaseSync)
{
    const BesideDatabaseSyncCase rows[] = {
        {"collect add", kCollect, kAdd},
        {"collect remove", kCollect, kRemove},
        {"automatic copy remove", kAuto, kRemove},
        {"use-state set", kAuto, kSet},
    };
    for (const BesideDatabaseSyncCase &row : rows) {
        // Both orders are tried because the queue compares a new task with those waiting, and a
        // rule could hold one way round and not the other.
        for (const bool syncFirst : {false, true}) {
            SCOPED_TRACE(std::string(row.name) +
                         (syncFirst ? ", database sync first" : ", database sync last"));
            m_journal = std::make_shared<Journal>();
            const int excludeBefore = logCount(QStringLiteral("pendingCloudFilesTask:exclude task found"));
            const CloudFilesTask own =
                makeTask(m_journal, QStringLiteral("own"), row.channel, row.operation, kA);
            // Same channel and same md5 as the item's own task; the operation is all that differs,
            // so it alone must keep the two apart.
            const CloudFilesTask sync = makeTask(m_journal, QStringLiteral("sync"), row.channel, kSyncDb, kA);
            m_sync->pendingCloudFilesTask(syncFirst ? sync : own);
            m_sync->pendingCloudFilesTask(syncFirst ? own : sync);
            EXPECT_EQ(queuedLabels(),
                      syncFirst ? (QStringList{"sync", "own"}) : (QStringList{"own", "sync"}));
            EXPECT_TRUE(m_journal->finished.isEmpty()) << "neither is a repeat";
            // A cancelled pair would add a log line, so an unchanged count rules out that the two
            // met under one key.
            EXPECT_EQ(logCount(QStringLiteral("pendingCloudFilesTask:exclude task found")), excludeBefore);
            m_journal = std::make_shared<Journal>();
            runOnce();
            ASSERT_TRUE(m_sync->pendingTasks().isEmpty());
        }
    }
}

// ---- Scheduling ----

TEST_F(CloudFileSyncTest, ADelayedRunTakesEveryTaskQueuedBeforeIt)
{
    // Shortens the delay after the sync object was created and still takes effect for the tasks
    // queued below.
    setSyncSetting(QStringLiteral("cloudsyncdeley"), 150);
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("A"), kCollect, kAdd, kA, Answer::Succeed));
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("B"), kCollect, kAdd, kB, Answer::Succeed));
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("F"), kFolderChannel, kAdd, kFolder, Answer::Succeed));
    EXPECT_TRUE(m_journal->ran.isEmpty()) << "nothing runs before the delay";
    // The upload comes after a run's tasks, so one upload means the run has worked through its
    // queue.
    ASSERT_TRUE(waitUntil([&] { return m_uploads == 1; }));
    EXPECT_EQ(m_journal->ran, (QStringList{"A", "B", "F"}));
    // More than twice the delay, so a second run scheduled by B or F would have had time to show
    // up.
    testsupport::processEventsFor(400);
    EXPECT_EQ(m_uploads, 1) << "one run for the three";
}

TEST_F(CloudFileSyncTest, WithoutDelayEachTaskStartsARunAndTheFirstTakesAll)
{
    // With no delay each queueing asks for a run of its own. Both tasks are queued before the
    // event loop turns, so the first run finds both and the second finds nothing.
    setSyncSetting(QStringLiteral("cloudsyncdeley"), 0);
    int states = 0;
    QObject::connect(m_sync.data(), &KxCloudFileSync::syncStateChange, [&states] { ++states; });
    // The label is the first letter of the md5, which gives "a" and "b" in the check below.
    for (const QString &md5 : {kA, kB})
        m_sync->pendingCloudFilesTask(makeTask(m_journal, md5.left(1), kCollect, kAdd, md5, Answer::Succeed));
    ASSERT_TRUE(waitUntil([&] { return m_uploads == 1 && m_sync->pendingTasks().isEmpty(); }));
    testsupport::processEventsFor(200);
    EXPECT_EQ(m_journal->ran, (QStringList{"a", "b"}));
    EXPECT_EQ(m_uploads, 1) << "the second run found the queue empty";
    EXPECT_EQ(m_sync->syncStateInfo().value(QStringLiteral("state")), QStringLiteral("success"));
    // An empty run that also announced its state would raise this to more than 2.
    EXPECT_EQ(states, 2) << "doing, then success";
}

// While one delayed run is scheduled, a further request with a delay is dropped together with its
// callback. Once that run has ended, a new request is accepted again.
TEST_F(CloudFileSyncTest, ALaterRequestWithDelayIsDroppedWhileADelayedRunIsScheduled)
{
    setSyncSetting(QStringLiteral("cloudsyncdeley"), 100);
    int first = 0;
    int second = 0;
    // A failed result adds 100, so the wait for first == 1 can be met by one successful call but
    // not by a failure.
    m_sync->runCloudFilesTask([&](bool ok) { first += ok ? 1 : 100; }, 100);
    m_sync->runCloudFilesTask([&](bool) { ++second; }, 100);
    ASSERT_TRUE(waitUntil([&] { return first == 1; })) << "an empty queue ends with code 0";
    // Three times the delay, long enough for the second request to have run if it had been kept.
    testsupport::processEventsFor(300);
    EXPECT_EQ(second, 0) << "the dropped request's callback is never called";
    bool third = false;
    m_sync->runCloudFilesTask([&](bool ok) { third = ok; }, 100);
    EXPECT_TRUE(waitUntil([&] { return third; })) << "the flag was cleared at the run's end";
}

// A run takes the tasks waiting at its start. B and F arrive while A works, so they share one
// follow-up run, which makes two uploads in all.
TEST_F(CloudFileSyncTest, TasksQueuedWhileARunWorksGetOneNewRun)
{
    setSyncSetting(QStringLiteral("cloudsyncdeley"), 50);
    m_sync->pendingCloudFilesTask(makeTask(m_journal, QStringLiteral("A"), kCollect, kAdd, kA, Answer::Late));
    // The label is written when A starts, and A needs 100 ms to answer, so at this point the run
    // is known to be in progress.
    ASSERT_TRUE(waitUntil([&] { return m_journal->ran.size() == 1; }));
    // A is working (it answers 100 ms later): these wait for the next run.
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("B"), kCollect, kAdd, kB, Answer::Succeed));
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("F"), kFolderChannel, kAdd, kFolder, Answer::Succeed));
    ASSERT_TRUE(waitUntil([&] { return m_uploads == 2; }));
    EXPECT_EQ(m_journal->ran, (QStringList{"A", "B", "F"}));
    testsupport::processEventsFor(300);
    EXPECT_EQ(m_uploads, 2);
}

// After a failed upload the run does not schedule a follow-up, even with B waiting. B stays in the
// queue, so it is not lost, but it needs a new trigger.
TEST_F(CloudFileSyncTest, ARunThatFailsWithCodeOneSchedulesNothing)
{
    setSyncSetting(QStringLiteral("cloudsyncdeley"), 50);
    // A itself succeeds; it is the upload after it that fails and gives the run its code.
    m_uploadAnswer = Answer::Fail;
    m_sync->pendingCloudFilesTask(makeTask(m_journal, QStringLiteral("A"), kCollect, kAdd, kA, Answer::Late));
    ASSERT_TRUE(waitUntil([&] { return m_journal->ran.size() == 1; }));
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("B"), kCollect, kAdd, kB, Answer::Succeed));
    ASSERT_TRUE(waitUntil([&] { return m_uploads == 1; }));
    // Eight times the delay, so a follow-up run would have started B by now.
    testsupport::processEventsFor(400);
    EXPECT_EQ(m_journal->ran, (QStringList{"A"})) << "B waits for the next change or command";
    EXPECT_EQ(m_sync->pendingTasks().size(), 1);
    EXPECT_EQ(m_sync->syncStateInfo().value(QStringLiteral("state")), QStringLiteral("error"));
}

// A silent task must not leave the scheduling blocked: its 300 ms limit ends the run, and a task
// queued afterwards gets a delayed run as usual.
TEST_F(CloudFileSyncTest, ATaskThatNeverAnswersDoesNotStopLaterDelayedRuns)
{
    setSyncSetting(QStringLiteral("cloudsyncdeley"), 50);
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("A"), kCollect, kAdd, kA, Answer::Never));
    ASSERT_TRUE(waitUntil([&] { return m_journal->ran.size() == 1; }));
    // Waits for the limit to strike before B is queued; otherwise B would arrive during the run
    // and test the follow-up run instead.
    ASSERT_TRUE(waitUntil([&] {
        return testsupport::componentLogText().contains(
            QStringLiteral("runCloudFilesTaskImple:task timeout"));
    }));
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("B"), kCollect, kAdd, kB, Answer::Succeed));
    // The count is 1 and not 2 because the run with A alone had no success and so asked for no
    // upload.
    ASSERT_TRUE(waitUntil([&] { return m_uploads == 1; })) << "a new delayed run was scheduled and ran";
    EXPECT_EQ(m_journal->ran, (QStringList{"A", "B"}));
}

// Two runs are pending here, one after 50 ms from queueing A and one without delay. Neither can
// start before the event loop turns, and the object is deleted before that.
TEST_F(CloudFileSyncTest, AnObjectDestroyedBeforeItsTimerLeavesNothingBehind)
{
    setSyncSetting(QStringLiteral("cloudsyncdeley"), 50);
    bool called = false;
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("A"), kCollect, kAdd, kA, Answer::Succeed));
    m_sync->runCloudFilesTask([&](bool) { called = true; }, 0);
    delete m_proxy;
    // Gives both timers time to fire, had they outlived the object.
    testsupport::processEventsFor(200);
    EXPECT_TRUE(m_journal->ran.isEmpty());
    EXPECT_FALSE(called);
    EXPECT_TRUE(m_journal->finished.isEmpty()) << "destruction tells no task";
}

// Deletes the object between A's start and its answer. The answer then arrives with nobody to take
// it and must not start B, upload, or call back.
TEST_F(CloudFileSyncTest, AnObjectDestroyedWhileARunWorksEndsTheRunSilently)
{
    m_sync->pendingCloudFilesTask(makeTask(m_journal, QStringLiteral("A"), kCollect, kAdd, kA, Answer::Late));
    m_sync->pendingCloudFilesTask(
        makeTask(m_journal, QStringLiteral("B"), kCollect, kAdd, kB, Answer::Succeed));
    bool called = false;
    // SetUp's long delay keeps queueing from starting a run within the test, so the run is started
    // here explicitly.
    m_sync->runCloudFilesTask([&](bool) { called = true; }, 0);
    ASSERT_TRUE(waitUntil([&] { return m_journal->ran.size() == 1; }));
    delete m_proxy;
    // Longer than A's 100 ms answer and its 300 ms limit, so both moments pass after the deletion.
    testsupport::processEventsFor(400);
    testsupport::deliverDeferredDeletes();
    EXPECT_EQ(m_journal->ran, QStringList{"A"}) << "the next task is not started";
    EXPECT_FALSE(called);
    EXPECT_EQ(m_uploads, 0);
    EXPECT_TRUE(m_journal->finished.isEmpty());
}

// ---- Run codes ----

struct RunCase
{
    const char *name;
    QList<Answer> answers;
    Answer upload;
    UploadCloudFilesCode code;
    QStringList ran;
    QList<int> finishCodes; // of the tasks that succeeded, in order
    int uploads;
};

// Finished needs each task and the upload to succeed; a failed task gives Unfinished, and a failed
// or silent upload after good tasks gives Failed. The upload is skipped when no task succeeded,
// and after three failures the rest is not started. Successful tasks hear their code after the
// upload, failed ones hear nothing.
TEST_F(CloudFileSyncTest, RunCodes)
{
    using C = UploadCloudFilesCode;
    // Trace of "one of two fails": task 0 fails, task 1 succeeds, so the upload runs once and task
    // 1 is told 0, but the run is Unfinished. In "all succeed, upload fails" both tasks did their
    // part and are still told 1, because the database did not get through.
    const RunCase rows[] = {
        {"empty queue", {}, Answer::Succeed, C::Finished, {}, {}, 0},
        {"all succeed",
         {Answer::Succeed, Answer::Inside},
         Answer::Succeed,
         C::Finished,
         {"0", "1"},
         {0, 0},
         1},
        {"all succeed, upload fails",
         {Answer::Succeed, Answer::Succeed},
         Answer::Fail,
         C::Failed,
         {"0", "1"},
         {1, 1},
         1},
        {"all succeed, upload never answers", {Answer::Succeed}, Answer::Never, C::Failed, {"0"}, {1}, 1},
        {"one of two fails",
         {Answer::Fail, Answer::Succeed},
         Answer::Succeed,
         C::Unfinished,
         {"0", "1"},
         {0},
         1},
        {"three fail, the fourth is skipped",
         {Answer::Fail, Answer::Fail, Answer::Fail, Answer::Succeed},
         Answer::Succeed,
         C::Unfinished,
         {"0", "1", "2"},
         {},
         0},
        {"a late answer within the limit",
         {Answer::Late, Answer::Succeed},
         Answer::Succeed,
         C::Finished,
         {"0", "1"},
         {0, 0},
         1},
        {"a task that never answers fails at the limit",
         {Answer::Never, Answer::Succeed},
         Answer::Succeed,
         C::Unfinished,
         {"0", "1"},
         {0},
         1},
        {"only a task that never answers", {Answer::Never}, Answer::Succeed, C::Unfinished, {"0"}, {}, 0},
        {"an answer after the limit is ignored",
         {Answer::TooLate, Answer::Succeed},
         Answer::Succeed,
         C::Unfinished,
         {"0", "1"},
         {0},
         1},
    };
    for (const RunCase &row : rows) {
        SCOPED_TRACE(row.name);
        m_journal = std::make_shared<Journal>();
        m_uploads = 0;
        m_uploadAnswer = row.upload;
        // Four different keys, so no task replaces or cancels another. A row can have at most four
        // answers.
        const QString md5s[] = {kA, kB, QStringLiteral("cccccccccccccccccccccccccccccccc"),
                                QStringLiteral("dddddddddddddddddddddddddddddddd")};
        for (int i = 0; i < row.answers.size(); ++i)
            m_sync->pendingCloudFilesTask(
                makeTask(m_journal, QString::number(i), kCollect, kAdd, md5s[i], row.answers[i]));
        EXPECT_EQ(runOnce(), row.code);
        // Holds for the interrupted row too: the fourth task is not run, yet it has left the
        // queue.
        EXPECT_TRUE(m_sync->pendingTasks().isEmpty()) << "a run takes every task";
        EXPECT_EQ(m_journal->ran, row.ran);
        QList<int> codes;
        for (const auto &entry : m_journal->finished)
            codes.append(entry.second);
        EXPECT_EQ(codes, row.finishCodes);
        EXPECT_EQ(m_uploads, row.uploads);
        // Outlasts the 600 ms TooLate answer, so the check after it would notice a finish call
        // caused by that answer.
        testsupport::processEventsFor(700); // late answers arrive and are ignored
        EXPECT_EQ(m_journal->finished.size(), row.finishCodes.size());
        // Only the delayed run the queueing scheduled is still to come.
        for (QTimer *timer : m_sync->findChildren<QTimer *>()) {
            if (timer->isActive()) {
                // 600000 is the delay written in SetUp. An active timer with another interval
                // would be a time limit still running after its task had ended.
                EXPECT_EQ(timer->interval(), 600000) << "every time limit ended with its task";
            }
        }
    }
    // Just a lower bound, since the count covers all rows; it is the row with three failures that
    // interrupts, and rows without a success write the other line.
    EXPECT_GE(logCount(QStringLiteral("runCloudFilesTaskImple:interrupt task!!!")), 1);
    EXPECT_GE(logCount(QStringLiteral("runCloudFilesTaskImple:all tasks faied!!!")), 1);
}

// A set alone is no visible sync: the run ends and calls back, but no state change is announced.
// The expected map is also the state before any run, with timestamp "0" and "error".
TEST_F(CloudFileSyncTest, OnlySetTasksLeaveTheSyncStateAsItWas)
{
    int states = 0;
    QObject::connect(m_sync.data(), &KxCloudFileSync::syncStateChange, [&states] { ++states; });
    m_sync->pendingCloudFilesTask(makeTask(m_journal, QStringLiteral("set"), kFolderChannel, kSet, kFolder));
    bool ended = false;
    m_sync->runCloudFilesTask([&](bool) { ended = true; }, 0);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(states, 0);
    EXPECT_EQ(m_sync->syncStateInfo(), (QVariantMap{{QStringLiteral("timestamp"), QStringLiteral("0")},
                                                    {QStringLiteral("state"), QStringLiteral("error")}}));
}

} // namespace

// ---- The slots as the running module wires them: the history manager's
// signals, from the user-interface thread and from other threads ----

using pagetest::PageSessionTest;

namespace {

using Emit = std::function<void(KxMultiClipboardDataMgr *, const QString &)>;

// Works on the module's own proxy and sync object, so the signal connections under test are those
// the module made. Requests to the library and the upload are replaced by counters; the decisions
// between them are the real ones.
class CloudFileSyncSlotsTest : public PageSessionTest
{
protected:
    void SetUp() override
    {
        // Must come first, because proxy() and sync() go through the module that the base class
        // provides.
        PageSessionTest::SetUp();
        khost::control::signIn({QStringLiteral("1001"), QString(), QString(), QString()});
        // The library exchange, played here: each readiness check asks once.
        proxy()->setResourceListRequest([this](KxCloudFileProxy::ReadyCallback answer) {
            ++m_checks;
            // Recorded so that a test emitting from other threads can show that the request was
            // still made on the user-interface thread.
            m_checkThreads.append(QThread::currentThread());
            // Copied when asked, so a test that changes m_ready afterwards does not alter an
            // answer already on its way.
            const bool ready = m_ready;
            fabro::setTimeout(0, [answer, ready] { answer(ready); });
        });
        sync()->setDatabaseUploader([this](std::function<void(bool)> done) {
            ++m_uploads;
            fabro::setTimeout(0, [done] { done(true); });
        });
    }
    void TearDown() override
    {
        // Lets answers that are still due arrive while the module and this fixture exist; the
        // callbacks above use both.
        settleRuns();
        KPluginsSettings settings;
        settings.remove(QStringLiteral("multiclipboard"));
        PageSessionTest::TearDown();
        settleRuns();
    }

    // Both pointers belong to the module and must not be deleted here.
    KxCloudFileProxy *proxy() const { return module()->cloudFileProxy(); }
    KxCloudFileSync *sync() const { return proxy()->cloudFileSync(); }

    int m_checks = 0;
    QList<QThread *> m_checkThreads;
    // Starts as false, so until a test says otherwise a signal can lead to a check but not to
    // queued tasks.
    bool m_ready = false;
    int m_uploads = 0;
};

// One signal under one pair of settings; triggers says whether it must lead to exactly one
// readiness check.
struct SlotCase
{
    const char *name;
    Emit signal;
    QString text;
    bool resourceToCloud;
    bool onlyFavorite;
    bool triggers;
};

// Nothing triggers with "resourceToCloud" off. With "onlyfavorite" on, a plain added item is
// ignored, while collecting, tags, folders and use state still count. Collect and use state also
// need a text that is not empty.
TEST_F(CloudFileSyncSlotsTest, EachChangeSignalAsksForASyncUnderItsConditions)
{
    const QString md5 = pagetest::md5Of(QStringLiteral("x"));
    const auto collect = [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->collectItem(t, true); };
    const auto added = [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->itemAdded(t); };
    const auto deleted = [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->itemDeleted(t); };
    // The switch-off row for a deleted item leaves onlyFavorite false, so the switch alone
    // explains why nothing happens.
    const SlotCase rows[] = {
        {"item added with only favourites", added, md5, true, true, false},
        {"item added with every item", added, md5, true, false, true},
        {"item deleted with every item", deleted, md5, true, false, true},
        {"item deleted, switch off", deleted, md5, false, false, false},
        {"collect", collect, md5, true, true, true},
        {"collect with an empty text", collect, QString(), true, true, false},
        {"collect, switch off", collect, md5, false, true, false},
        {"set tag", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setTag(t, true); }, md5, true,
         true, true},
        {"update", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->update(t, false); }, md5, true,
         true, true},
        {"add folder", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->addFolder(t, true); }, md5,
         true, true, true},
        {"set folder", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setFolder(t, true); }, md5,
         true, true, true},
        {"delete folder", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->deleteFolder(t, true); },
         md5, true, true, true},
        {"rename folder", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->renameFolder(t, true); },
         md5, true, true, true},
        {"folder extend",
         [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setFolderExtend(t, true); }, md5, true,
         true, true},
        {"use state", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setItemUseState(t, true); },
         md5, true, true, true},
        {"use state with an empty text",
         [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setItemUseState(t, true); }, QString(),
         true, true, false},
        {"add tag", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->addTag(t, true); },
         QStringLiteral("tag"), true, true, true},
    };
    // Checks that succeed, so that the readiness check's back-off gate never
    // holds one back; the login refresh makes each row's check ask again.
    m_ready = true;
    for (const SlotCase &row : rows) {
        SCOPED_TRACE(row.name);
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), row.resourceToCloud);
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("onlyfavorite"), row.onlyFavorite);
        proxy()->onLoginStatusChanged();
        // Reset after the login refresh, so that only requests caused by the signal are counted.
        m_checks = 0;
        row.signal(manager(), row.text);
        EXPECT_EQ(m_checks, 0) << "the connections are queued";
        if (row.triggers) {
            EXPECT_TRUE(waitUntil([&] { return m_checks == 1; }));
        } else {
            // For a signal that must do nothing there is no event to wait for, so the test gives
            // the queued connection time to deliver and then looks.
            testsupport::processEventsFor(50);
            EXPECT_EQ(m_checks, 0);
        }
        // Lets this row's answer arrive before the next row changes the settings and refreshes the
        // login.
        testsupport::processEventsFor(20);
    }
}

// Here the new tag leads to a database upload without a run being started by the test. It takes
// three things together: a tag that is not empty, the switch on, and a library known to be ready.
TEST_F(CloudFileSyncSlotsTest, ANewTagUploadsTheDatabaseOnlyWhenReadyAndCarriedToTheCloud)
{
    const struct
    {
        const char *name;
        QString tag;
        bool resourceToCloud;
        bool ready;
        int uploads;
    } rows[] = {
        {"ready and carried", QStringLiteral("tag"), true, true, 1},
        {"not ready", QStringLiteral("tag"), true, false, 0},
        {"not carried", QStringLiteral("tag"), false, true, 0},
        {"empty tag", QString(), true, true, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), row.resourceToCloud);
        m_ready = row.ready;
        // The proxy's flag follows this row's library.
        bool checked = false;
        // Asks before the signal is sent and waits for the answer, because the readiness left by
        // the row before would otherwise decide this one.
        proxy()->checkCloudDatabase(true, [&checked](bool) { checked = true; });
        ASSERT_TRUE(waitUntil([&] { return checked; }));
        m_uploads = 0;
        emit manager()->addTag(row.tag, true);
        if (row.uploads > 0) {
            EXPECT_TRUE(waitUntil([&] { return m_uploads == row.uploads; }));
        }
        // For rows expecting no upload this is the only wait; for the others it catches one upload
        // too many.
        testsupport::processEventsFor(100);
        EXPECT_EQ(m_uploads, row.uploads);
    }
}

// Sends 4 times 50, that is 200, signals from worker threads while a run is in progress. The slots
// must run on the user-interface thread, share one readiness check, and leave the queue able to
// work.
TEST_F(CloudFileSyncSlotsTest, ABurstOfCollectsFromOtherThreadsWhileARunWorks)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("multiclipboard"));
    // The delay is short because this test relies on delayed runs, first for the working task and
    // later for the last one.
    settings.setValue(QStringLiteral("cloudsyncdeley"), 50);
    settings.endGroup();
    m_ready = true;

    // A run is under way: its one task answers 300 ms after it started.
    bool firstRan = false;
    CloudFilesTask working;
    working.md5 = pagetest::md5Of(QStringLiteral("working"));
    working.channel = CloudFilesChannelCollect;
    working.operation = CloudFilesOperationAdd;
    // Captures a local by reference, which holds because the run ends before the test does.
    working.run = [&firstRan](std::function<void()> onSuccess, std::function<void()>) {
        firstRan = true;
        fabro::setTimeout(300, onSuccess);
    };
    working.finish = [](int) {};
    sync()->pendingCloudFilesTask(working);
    ASSERT_TRUE(waitUntil([&] { return firstRan; }));

    const int kThreads = 4;
    const int kPerThread = 50;
    std::atomic<int> emitted{0};
    KxMultiClipboardDataMgr *dataMgr = manager();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // dataMgr and t are captured by value, since t changes while the threads start; the
        // counter is shared and therefore atomic.
        threads.emplace_back([dataMgr, t, &emitted] {
            for (int i = 0; i < kPerThread; ++i) {
                // The text differs per thread and step, for example "2-17", so all 200 signals
                // carry different md5s.
                emit dataMgr->collectItem(pagetest::md5Of(QStringLiteral("%1-%2").arg(t).arg(i)), true);
                ++emitted;
            }
        });
    }
    // Joining blocks this thread, so no queued slot runs until the wait further down turns the
    // event loop. The whole burst is waiting by then.
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_EQ(emitted.load(), kThreads * kPerThread);

    // Every slot ran here, and each asked the readiness check, which the store
    // already passed: the library is asked no more than once.
    ASSERT_TRUE(waitUntil([&] { return m_uploads == 1; }, 5000)) << "the working run ends";
    testsupport::processEventsFor(300);
    EXPECT_EQ(m_checks, 1) << "the first slot's check asked; the others shared it or found it passed";
    // Had a slot run in the emitting thread, the request would have come from there and this
    // comparison would fail.
    for (QThread *thread : m_checkThreads)
        EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_TRUE(sync()->pendingTasks().isEmpty());
    // The queue still works: a task queued now gets its delayed run.
    bool laterRan = false;
    // Copies channel, operation and finish from the first task; md5 and run are replaced so that
    // it is a task of its own with its own flag.
    CloudFilesTask later = working;
    later.md5 = pagetest::md5Of(QStringLiteral("later"));
    later.run = [&laterRan](std::function<void()> onSuccess, std::function<void()>) {
        laterRan = true;
        onSuccess();
    };
    sync()->pendingCloudFilesTask(later);
    // The second upload shows that the later task went through a complete run and was not merely
    // started.
    EXPECT_TRUE(waitUntil([&] { return laterRan && m_uploads == 2; }));
}

// Gives text such as "collect add" followed by the md5, so that tasks can be searched for and
// compared in order without comparing their callbacks.
QString describe(const CloudFilesTask &task)
{
    return QStringLiteral("%1 %2 %3")
        .arg(cloudFilesChannelName(task.channel), cloudFilesOperationName(task.operation), task.md5);
}

// Builds a favourite filed in a new folder, then checks that gathering lists its tasks in a usable
// order, queues them only when the library is ready, and can be repeated without effect.
TEST_F(CloudFileSyncSlotsTest, GatheringQueuesEveryProducersTasksInTheirOrderOnceReady)
{
    // The test opens the store itself, because m_ready is false at this point and the favourite
    // below needs the store to be open.
    proxy()->favouriteStore()->open(KxCloudFileProxy::cloudDatabasePath());
    ASSERT_TRUE(proxy()->favouriteStore()->isOpened());
    const QString item = addHistoryItem(QStringLiteral("gathered"), 1700000000000);
    sendJson(10, {{QStringLiteral("requestKey"), QStringLiteral("c")},
                  {QStringLiteral("md5"), item},
                  {QStringLiteral("collect"), true}});
    ASSERT_EQ(waitFor(10).json().value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    const QString folder = createFolder(QStringLiteral("Box"));
    ASSERT_FALSE(folder.isEmpty());
    sendBase64Json(43, {{QStringLiteral("requestKey"), QStringLiteral("f")},
                        {QStringLiteral("id"), item},
                        {QStringLiteral("folderid"), folder}});
    waitFor(43);
    // Lets the slots of these changes run. Their checks are answered with false, so the queue is
    // still empty when gathering is tested.
    testsupport::processEventsFor(100);

    QStringList gathered;
    // Asks for the list directly, which queues nothing; it serves as the expected value for the
    // queue further down.
    for (const CloudFilesTask &task : sync()->collectCloudFilesTasks())
        gathered.append(describe(task));
    const int collected = gathered.indexOf(QStringLiteral("collect add ") + item);
    const int folderAdded = gathered.indexOf(QStringLiteral("folder add ") + folder);
    const int filed = gathered.indexOf(QStringLiteral("folder set ") + item);
    // indexOf gives -1 for a missing task, and -1 would pass the "less than" checks below, so
    // presence is asserted first.
    ASSERT_GE(collected, 0) << gathered.join(QLatin1Char('|')).toStdString();
    ASSERT_GE(folderAdded, 0) << gathered.join(QLatin1Char('|')).toStdString();
    ASSERT_GE(filed, 0) << gathered.join(QLatin1Char('|')).toStdString();
    EXPECT_LT(collected, folderAdded) << "items before folders";
    EXPECT_LT(folderAdded, filed) << "a folder before the maps that point to it";

    // Not ready: the check answers false and nothing is queued.
    m_ready = false;
    m_checks = 0;
    sync()->checkAndPendingTasks();
    ASSERT_TRUE(waitUntil([&] { return m_checks == 1; }));
    // The count rises when the library is asked, but the answer comes later from a timeout, so the
    // test waits for it before looking at the queue.
    testsupport::processEventsFor(50);
    EXPECT_TRUE(sync()->pendingTasks().isEmpty());

    m_ready = true;
    sync()->checkAndPendingTasks();
    ASSERT_TRUE(waitUntil([&] { return !sync()->pendingTasks().isEmpty(); }));
    QStringList queued;
    for (const CloudFilesTask &task : sync()->pendingTasks())
        queued.append(describe(task));
    EXPECT_EQ(queued, gathered) << "each key once, in the producers' order";

    // A second gathering changes nothing: every task is there already.
    sync()->checkAndPendingTasks();
    // There is no change to wait for, so the check and the second gathering get a fixed time.
    // Repeated adds replace their equals in place and repeated sets are refused, which leaves the
    // same descriptions in the same order.
    testsupport::processEventsFor(100);
    QStringList again;
    for (const CloudFilesTask &task : sync()->pendingTasks())
        again.append(describe(task));
    EXPECT_EQ(again, queued);
}

} // namespace
