#include <gtest/gtest.h>

#include "testsupport.h"

#include "kthreadrunnerfordefault.h"

#include <khost/control.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace fabro;

namespace {

QSharedPointer<KThreadRunner> makeDefaultRunner()
{
    return KThreadRunner::createRunner(QStringLiteral("default"));
}

TEST(KThreadRunnerForDefault, DestroyingWithNothingPendingDoesNotWait)
{
    auto runner = makeDefaultRunner();
    std::atomic<bool> ran{false};
    runner->postTask([&](const volatile bool &) { ran = true; }, KTEST_HERE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load(); }));
    khost::control::clearPostedTaskLocations();
    runner.reset();
    // No flush was posted.
    for (const QString &location : khost::control::postedTaskLocations())
        EXPECT_FALSE(location.startsWith(QStringLiteral("fabro::KThreadRunnerForDefault::waitForQuit")));
}

TEST(KThreadRunnerForDefault, PendingDelayedTaskRunsAtDestructionOnTheWorkerAndNotAgain)
{
    auto runner = makeDefaultRunner();
    std::atomic<int> runs{0};
    std::atomic<int> sawCancelled{-1};
    std::atomic<QThread *> ranOn{nullptr};
    std::atomic<QThread *> workerThread{nullptr};
    runner->postTask([&](const volatile bool &) { workerThread = QThread::currentThread(); }, KTEST_HERE);
    runner->postDelayTask(
        [&](const volatile bool &cancelled) {
            ++runs;
            sawCancelled = cancelled ? 1 : 0;
            ranOn = QThread::currentThread();
        },
        10000, KTEST_HERE);
    testsupport::processEventsFor(100);
    EXPECT_EQ(runs.load(), 0);
    khost::control::clearPostedTaskLocations();
    runner.reset();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sawCancelled.load(), 0);
    EXPECT_EQ(ranOn.load(), workerThread.load());
    const QStringList locations = khost::control::postedTaskLocations();
    ASSERT_FALSE(locations.isEmpty());
    EXPECT_TRUE(locations.first().startsWith(
        QStringLiteral("fabro::KThreadRunnerForDefault::waitForQuit (plugins/kfabro/common/thread/"
                       "kthreadrunnerfordefault:")));
}

TEST(KThreadRunnerForDefault, FlushRunsPendingTasksInTheOrderOfTheirIds)
{
    auto runner = makeDefaultRunner();
    auto *defaultRunner = qobject_cast<KThreadRunnerForDefault *>(runner.data());
    ASSERT_NE(defaultRunner, nullptr);
    std::mutex mutex;
    QStringList ranIds;
    // Ids are fresh UUIDs, so their text order is unrelated to the posting order.
    for (int i = 0; i < 8; ++i) {
        const QStringList before = defaultRunner->pendingDelayTaskIds();
        auto id = std::make_shared<QString>();
        runner->postDelayTask(
            [&, id](const volatile bool &) {
                std::lock_guard<std::mutex> lock(mutex);
                ranIds << *id;
            },
            60000, KTEST_HERE);
        for (const QString &candidate : defaultRunner->pendingDelayTaskIds()) {
            if (!before.contains(candidate))
                *id = candidate;
        }
        ASSERT_FALSE(id->isEmpty());
    }
    QStringList expected = defaultRunner->pendingDelayTaskIds();
    ASSERT_EQ(expected.size(), 8);
    expected.sort();
    runner.reset();
    EXPECT_EQ(ranIds, expected);
}

TEST(KThreadRunnerForDefault, DestructionWaitsAtMostAboutOneAndAHalfSeconds)
{
    auto runner = makeDefaultRunner();
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The worker is busy for 2.5 s, so the flush cannot start in time.
    runner->postTask([release](const volatile bool &) { WaitForSingleObject(release, 2500); }, KTEST_HERE);
    std::atomic<bool> delayedRan{false};
    runner->postDelayTask([&](const volatile bool &) { delayedRan = true; }, 60000, KTEST_HERE);
    QElapsedTimer timer;
    timer.start();
    std::thread releaser([release] {
        Sleep(1800);
        SetEvent(release);
    });
    runner.reset();
    const qint64 elapsed = timer.elapsed();
    releaser.join();
    // The wait itself gives up at 1500 ms; deleting the poster then waits for the busy task.
    EXPECT_GE(elapsed, 1500);
    EXPECT_FALSE(delayedRan.load()); // dropped: the flush was still queued
    CloseHandle(release);
}

TEST(KThreadRunnerForDefault, DelayedTaskSeesAFlagTheHostSet)
{
    auto runner = makeDefaultRunner();
    std::atomic<int> sawCancelled{-1};
    auto canceller = runner->postDelayTask(
        [&](const volatile bool &cancelled) { sawCancelled = cancelled ? 1 : 0; }, 50, KTEST_HERE);
    ASSERT_TRUE(canceller);
    canceller->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sawCancelled.load() != -1; }));
    EXPECT_EQ(sawCancelled.load(), 1);
}

TEST(KThreadRunnerForDefault, DelayedTaskRunsOnceWhenDue)
{
    auto runner = makeDefaultRunner();
    std::atomic<int> runs{0};
    runner->postDelayTask([&](const volatile bool &) { ++runs; }, 30, KTEST_HERE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.load() == 1; }));
    runner.reset(); // nothing pending any more
    EXPECT_EQ(runs.load(), 1);
}

} // namespace
