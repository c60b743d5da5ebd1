// The task runner: order, progress, rollback, cancel and the reentrancy of
// actions that end inside their own exec.
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kugcasyncaction.h>

#include <QPointer>

namespace {

using testsupport::waitUntil;

// A scripted step for the task runner. It writes its calls to a log shared with the test and ends
// in the way its mode says, either inside exec or later when the test calls finish.
class FakeAction : public KUgcAsyncAction
{
public:
    // With Wait, exec does nothing but log, so the action stays open until the test drives it
    // through report and finish. The two other modes end before exec returns, which is the
    // reentrant case for the runner.
    enum Mode
    {
        SucceedAtOnce,
        FailAtOnce,
        Wait
    };
    FakeAction(QStringList *log, const QString &name, Mode mode, int code = 0)
        : m_log(log), m_name(name), m_mode(mode), m_code(code)
    {}
    void exec() override
    {
        // Logged before any callback, because succeed can run the following actions before it
        // returns, and their entries must come after this one.
        m_log->append(QStringLiteral("exec ") + m_name);
        if (m_mode == SucceedAtOnce) {
            progress(100);
            succeed();
        } else if (m_mode == FailAtOnce) {
            failWith(m_code);
        }
        // Nothing of this object is touched after its callback: the task may be gone.
    }
    void rollback() override { m_log->append(QStringLiteral("rollback ") + m_name); }
    // A late answer of the waiting work.
    void report(int percent) { progress(percent); }
    // Ends a waiting action from outside exec. The failure uses the code given to the constructor,
    // and success reports no progress of its own.
    void finish(bool ok)
    {
        if (ok)
            succeed();
        else
            failWith(m_code);
    }

private:
    // Not owned: it points to the fixture's log, which all actions of a test share, so the entries
    // show the order across actions.
    QStringList *m_log;
    QString m_name;
    Mode m_mode;
    int m_code;
};

struct Outcome
{
    QList<KUgcResourceInfo> successes;
    QList<KUgcResourceInfo> failures;
    QList<int> progress;
    // Counts both kinds of end together, so a task that reported success and failure, or one of
    // them twice, would give 2.
    int ends() const { return successes.size() + failures.size(); }
};

class UgcTaskTest : public ::testing::Test
{
protected:
    // Builds a task whose callbacks write to outcome. They hold it by reference, so outcome must
    // outlive any callback of the task. A test may replace a callback before start.
    KUgcServiceTask *makeTask(const QList<FakeAction *> &actions, Outcome &outcome)
    {
        QList<QPointer<KUgcAsyncAction>> list;
        for (FakeAction *action : actions)
            list.append(action);
        auto info = std::make_shared<KUgcResourceInfo>();
        // A recognizable name, so a test can tell that the callback received this resource's
        // information.
        info->name = QStringLiteral("r");
        auto *task = new KUgcServiceTask(&owner, info, list);
        task->successCallback = [&outcome](KUgcResourceInfo i) { outcome.successes.append(i); };
        task->failureCallback = [&outcome](KUgcResourceInfo i) { outcome.failures.append(i); };
        task->progressCallback = [&outcome](KUgcResourceInfo, int p) { outcome.progress.append(p); };
        return task;
    }
    QObject owner;
    QStringList log;
};

TEST_F(UgcTaskTest, SixStepsReportTheirShareOfTheWhole)
{
    Outcome outcome;
    auto *first = new FakeAction(&log, QStringLiteral("1"), FakeAction::Wait);
    auto *second = new FakeAction(&log, QStringLiteral("2"), FakeAction::SucceedAtOnce);
    auto *third = new FakeAction(&log, QStringLiteral("3"), FakeAction::Wait);
    QList<FakeAction *> actions{first, second, third};
    for (int i = 4; i <= 6; ++i)
        actions.append(new FakeAction(&log, QString::number(i), FakeAction::SucceedAtOnce));
    KUgcServiceTask *task = makeTask(actions, outcome);
    task->start();
    // start only schedules the run, so a caller can still act on the task after start returns and
    // before any action has run.
    EXPECT_TRUE(log.isEmpty()) << "the first action starts on a later turn of the event loop";
    ASSERT_TRUE(waitUntil([&] { return !log.isEmpty(); }));
    first->finish(true); // the file check reports no progress
    third->report(50);
    // Progress is (finished steps * 100 + percent) / 6, rounded down. Step 2 at 100 gives 200 / 6
    // = 33 and step 3 at 50 gives 250 / 6 = 41. Steps 2 and 3 started inside first->finish, with
    // no event loop turn between.
    EXPECT_EQ(outcome.progress, (QList<int>{33, 41}));
    third->finish(true);
    EXPECT_EQ(outcome.progress.last(), 100);
    // Step 3 ends without reporting 100, so no 50 appears. Steps 4, 5 and 6 report 100 and give
    // 400 / 6 = 66, 500 / 6 = 83 and 600 / 6 = 100.
    EXPECT_EQ(outcome.progress, (QList<int>{33, 41, 66, 83, 100}));
    ASSERT_EQ(outcome.successes.size(), 1);
    EXPECT_EQ(outcome.successes[0].name, QStringLiteral("r"));
    EXPECT_TRUE(outcome.failures.isEmpty());
}

TEST_F(UgcTaskTest, AFailureRollsBackEveryStartedActionFirstToLastAndStops)
{
    Outcome outcome;
    QList<FakeAction *> actions;
    for (int i = 1; i <= 3; ++i)
        actions.append(new FakeAction(&log, QString::number(i), FakeAction::SucceedAtOnce));
    actions.append(new FakeAction(&log, QStringLiteral("4"), FakeAction::FailAtOnce, 4));
    actions.append(new FakeAction(&log, QStringLiteral("5"), FakeAction::SucceedAtOnce));
    actions.append(new FakeAction(&log, QStringLiteral("6"), FakeAction::SucceedAtOnce));
    makeTask(actions, outcome)->start();
    ASSERT_TRUE(waitUntil([&] { return outcome.ends() > 0; }));
    // The failing action is rolled back too, as it had started. Actions 5 and 6 did not start, so
    // they appear neither as exec nor as rollback. The order is first to last, not the reverse.
    EXPECT_EQ(log, (QStringList{"exec 1", "exec 2", "exec 3", "exec 4", "rollback 1", "rollback 2", "rollback 3",
                                "rollback 4"}));
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_EQ(outcome.failures[0].errorCode, 4);
    EXPECT_TRUE(outcome.successes.isEmpty());
}

TEST_F(UgcTaskTest, CancelBeforeTheFirstActionRunsNothingAndDeletesTheTask)
{
    Outcome outcome;
    QPointer<FakeAction> action = new FakeAction(&log, QStringLiteral("1"), FakeAction::SucceedAtOnce);
    // Both objects are watched through guarded pointers, since the cancel is expected to delete
    // the task and its action with it.
    QPointer<KUgcServiceTask> task = makeTask({action}, outcome);
    task->start();
    task->cancel();
    testsupport::deliverDeferredDeletes();
    ASSERT_TRUE(waitUntil([&] { return task.isNull(); }));
    // Gives a start that was already queued the chance to show up in the log.
    testsupport::processEventsFor(20);
    EXPECT_TRUE(log.isEmpty());
    // A cancelled task calls neither success nor failure, so the caller must not wait for an end
    // after a cancel.
    EXPECT_EQ(outcome.ends(), 0);
    EXPECT_TRUE(action.isNull());
}

TEST_F(UgcTaskTest, CancelMidFlightRollsBackAndDropsTheLateAnswer)
{
    Outcome outcome;
    auto *first = new FakeAction(&log, QStringLiteral("1"), FakeAction::SucceedAtOnce);
    QPointer<FakeAction> waiting = new FakeAction(&log, QStringLiteral("2"), FakeAction::Wait);
    auto *third = new FakeAction(&log, QStringLiteral("3"), FakeAction::SucceedAtOnce);
    QPointer<KUgcServiceTask> task = makeTask({first, waiting, third}, outcome);
    task->start();
    // Two entries mean that action 1 has finished and action 2 is waiting, so the cancel meets a
    // task in the middle of its work.
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    const int progressBefore = outcome.progress.size();
    task->cancel();
    // The rollbacks are done before cancel returns, without a turn of the event loop. Action 3 did
    // not start, so it is not rolled back.
    EXPECT_EQ(log, (QStringList{"exec 1", "exec 2", "rollback 1", "rollback 2"}));
    // The running work answers before the deferred delete: silenced.
    waiting->report(80);
    waiting->finish(true);
    EXPECT_EQ(outcome.progress.size(), progressBefore);
    EXPECT_EQ(outcome.ends(), 0);
    EXPECT_FALSE(log.contains(QStringLiteral("exec 3")));
    testsupport::deliverDeferredDeletes();
    // The task and the action that was still running are both deleted, but not until deferred
    // deletes are delivered. That is why the waiting action could still be called above.
    ASSERT_TRUE(waitUntil([&] { return task.isNull() && waiting.isNull(); }));
}

TEST_F(UgcTaskTest, StartTwiceRunsEachActionOnce)
{
    Outcome outcome;
    KUgcServiceTask *task = makeTask({new FakeAction(&log, QStringLiteral("1"), FakeAction::SucceedAtOnce),
                                      new FakeAction(&log, QStringLiteral("2"), FakeAction::SucceedAtOnce)},
                                     outcome);
    task->start();
    task->start();
    ASSERT_TRUE(waitUntil([&] { return outcome.ends() > 0; }));
    // Time for a second run to show itself, in case the second start had queued one.
    testsupport::processEventsFor(20);
    EXPECT_EQ(log, (QStringList{"exec 1", "exec 2"}));
    EXPECT_EQ(outcome.successes.size(), 1);
}

TEST_F(UgcTaskTest, AnEmptyTaskSucceedsOnTheFirstTurn)
{
    Outcome outcome;
    makeTask({}, outcome)->start();
    // Even with nothing to do, the callback does not run inside start. A caller can rely on start
    // returning before the end is reported.
    EXPECT_EQ(outcome.ends(), 0);
    ASSERT_TRUE(waitUntil([&] { return outcome.ends() > 0; }));
    EXPECT_EQ(outcome.successes.size(), 1);
}

TEST_F(UgcTaskTest, NoProgressReachesTheCallerAfterAFailure)
{
    Outcome outcome;
    QPointer<FakeAction> waiting = new FakeAction(&log, QStringLiteral("1"), FakeAction::Wait, 5);
    makeTask({waiting}, outcome)->start();
    ASSERT_TRUE(waitUntil([&] { return !log.isEmpty(); }));
    // The failure reaches the callback before finish returns, so it can be checked at once, while
    // the action object still exists for the late report below.
    waiting->finish(false);
    ASSERT_EQ(outcome.failures.size(), 1);
    // The other uploads of a step go on after its failure; their progress is not the page's.
    waiting->report(99);
    EXPECT_TRUE(outcome.progress.isEmpty());
}

// The caller deletes the task from inside its success or failure callback,
// while the action's exec (and the runner) are still on the stack.
TEST_F(UgcTaskTest, DeletingTheTaskInsideItsCallbackWhileExecIsOnTheStack)
{
    // The first pass ends in success and the second in failure, so both callbacks are tested as
    // the place of the deletion.
    for (const bool fails : {false, true}) {
        Outcome outcome;
        QPointer<FakeAction> last =
            new FakeAction(&log, QStringLiteral("2"), fails ? FakeAction::FailAtOnce : FakeAction::SucceedAtOnce, 6);
        QPointer<KUgcServiceTask> task =
            makeTask({new FakeAction(&log, QStringLiteral("1"), FakeAction::SucceedAtOnce), last}, outcome);
        // A plain delete, not a deferred one: the task is gone before succeed or failWith returns
        // to exec. Neither the runner nor the action may touch its members after that call.
        auto deleteIt = [&task](KUgcResourceInfo) { delete task.data(); };
        task->successCallback = deleteIt;
        task->failureCallback = deleteIt;
        task->start();
        ASSERT_TRUE(waitUntil([&] { return task.isNull(); })) << fails;
        // The action goes with its task, even though its own exec was running at that moment.
        EXPECT_TRUE(last.isNull());
    }
}

TEST_F(UgcTaskTest, CancellingInsideTheFailureCallbackRollsBackOnce)
{
    Outcome outcome;
    QPointer<KUgcServiceTask> task =
        makeTask({new FakeAction(&log, QStringLiteral("1"), FakeAction::SucceedAtOnce),
                  new FakeAction(&log, QStringLiteral("2"), FakeAction::FailAtOnce, 5)},
                 outcome);
    // Replaces the callback of makeTask with one that also cancels. The cancel arrives while the
    // runner is still handling the failure.
    task->failureCallback = [&task, &outcome](KUgcResourceInfo info) {
        outcome.failures.append(info);
        task->cancel();
    };
    task->start();
    ASSERT_TRUE(waitUntil([&] { return outcome.ends() > 0; }));
    // Failure and cancel each roll back started actions on their own. Together they must still
    // give one rollback per action, as undoing a step twice could act on something already undone.
    EXPECT_EQ(log.count(QStringLiteral("rollback 1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("rollback 2")), 1);
    testsupport::deliverDeferredDeletes();
    // The cancel still leads to the deletion of the task, although the task had already failed.
    ASSERT_TRUE(waitUntil([&] { return task.isNull(); }));
}

} // namespace
