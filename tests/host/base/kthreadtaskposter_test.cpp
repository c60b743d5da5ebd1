/*
 * Checks that tasks run on the right thread, in order and after their delay, and what becomes of
 * them when they are cancelled or their poster is deleted. A poster has a worker thread of its
 * own; static calls post to the main thread or to a given QThread. Tasks receive a flag that tells
 * them whether they were cancelled. Results cross threads, so they travel through atomics, a mutex
 * or events, and the tests keep the event loop running while they wait.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <khost/control.h>
#include <kthreadtaskposter.h>
#include <windows.h>

#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

TEST(KThreadTaskPoster, TasksRunOnTheWorkerInPostingOrder)
{
    KThreadTaskPoster poster;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<QThread *> threads;
    for (int i = 0; i < 20; ++i) {
        poster.postTask(
            [&, i](const volatile bool &) {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
                threads.push_back(QThread::currentThread());
            },
            KTEST_HERE);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size() == 20;
    }));
    // All 20 tasks have stored their results by now, so the vectors can be read without the lock.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], poster.workerThread());
    }
    EXPECT_NE(poster.workerThread(), QThread::currentThread());
}

TEST(KThreadTaskPoster, MainThreadPostRunsLaterOnTheMainThread)
{
    QThread *ranOn = nullptr;
    KThreadTaskPoster::postMainThreadTask([&](const volatile bool &) { ranOn = QThread::currentThread(); },
                                          KTEST_HERE);
    // Even a post made from the main thread must not run inside the call.
    EXPECT_EQ(ranOn, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(KThreadTaskPoster, DelayedTaskWaitsForItsDelay)
{
    KThreadTaskPoster poster;
    std::atomic<bool> ran{false};
    poster.postDelayTask([&](const volatile bool &) { ran = true; }, 200, KTEST_HERE);
    // 60 ms is well short of the 200 ms delay, which leaves room for a slow machine.
    testsupport::processEventsFor(60);
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(testsupport::waitUntil([&] { return ran.load(); }));
}

TEST(KThreadTaskPoster, CancelledTaskIsCalledWithItsFlagSet)
{
    KThreadTaskPoster poster;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Holds the worker so that the next task is still queued when it is cancelled. The five second
    // limit keeps a failed test from blocking for ever.
    poster.postTask([release](const volatile bool &) { WaitForSingleObject(release, 5000); }, KTEST_HERE);
    // -1 means not called yet, 0 called without the flag and 1 called with it. A cancelled task is
    // still called and has to look at the flag itself.
    std::atomic<int> seen{-1};
    auto canceller =
        poster.postTask([&](const volatile bool &cancelled) { seen = cancelled ? 1 : 0; }, KTEST_HERE);
    ASSERT_TRUE(canceller);
    canceller->cancel();
    // The worker is let go after the cancel. The other way round, the second task could start
    // before its flag is set.
    SetEvent(release);
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.load() != -1; }));
    EXPECT_EQ(seen.load(), 1);
    CloseHandle(release);
}

TEST(KThreadTaskPoster, DeletingThePosterDropsQueuedAndDelayedTasks)
{
    auto poster = std::make_unique<KThreadTaskPoster>();
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> ran{0};
    // Both tasks below hold a copy, which makes three owners. A count of one afterwards shows that
    // their closures were destroyed and not just left unrun.
    auto counted = std::make_shared<int>(0);
    // The event is not set in this test, so this task keeps the worker busy for up to 200 ms while
    // the poster is deleted.
    poster->postTask([release](const volatile bool &) { WaitForSingleObject(release, 200); }, KTEST_HERE);
    poster->postTask([&, counted](const volatile bool &) { ++ran; }, KTEST_HERE);
    poster->postDelayTask([&, counted](const volatile bool &) { ++ran; }, 10000, KTEST_HERE);
    poster.reset(); // waits for the running task, drops the rest
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(counted.use_count(), 1); // the dropped tasks were released
    CloseHandle(release);
}

// The poster's end waits a bounded time for the task that runs: a task that
// waits for something of the deleting thread must not hang it for ever.
TEST(KThreadTaskPoster, DeletingThePosterWaitsForARunningTaskOnlySoLong)
{
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The task writes to this by reference, so the test has to wait for it before the variable
    // goes out of scope.
    std::atomic<bool> ended{false};
    // Taken as a baseline, so posters alive elsewhere do not affect the check.
    const int postersBefore = khost::control::livePosterCount();
    auto *poster = new KThreadTaskPoster;
    QPointer<QThread> worker = poster->workerThread();
    poster->postTask(
        [&, started, release](const volatile bool &) {
            SetEvent(started);
            WaitForSingleObject(release, 60000);
            ended = true;
        },
        KTEST_HERE);
    // The task must already be running here. One that was still queued would be dropped by the
    // delete, and the bounded wait would not be tested.
    ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
    delete poster; // returns although the task still waits
    EXPECT_FALSE(ended.load());
    // The poster is gone at this point, while its worker lives on until the task returns.
    EXPECT_EQ(khost::control::livePosterCount(), postersBefore);
    ASSERT_TRUE(worker);
    SetEvent(release);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.load(); }));
    // Its worker goes once it has stopped.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        // Deferred deletes are delivered before each look at the pointer, so that a worker waiting
        // for its deletion can go.
        testsupport::deliverDeferredDeletes();
        return worker.isNull();
    }));
    // The task has finished with both handles by now.
    CloseHandle(started);
    CloseHandle(release);
}

TEST(KThreadTaskPoster, PostToAFinishedThreadIsRefused)
{
    QThread thread;
    thread.start();
    thread.quit();
    // Makes sure the thread has ended before the post is tried.
    thread.wait();
    bool ran = false;
    auto canceller =
        KThreadTaskPoster::postThreadTask([&](const volatile bool &) { ran = true; }, &thread, KTEST_HERE);
    // A refused post gives back an empty canceller, which is how the caller learns of it.
    EXPECT_FALSE(canceller);
    testsupport::processEventsFor(20);
    EXPECT_FALSE(ran);
}

TEST(KThreadTaskPoster, PostThreadTaskRunsOnTheGivenThread)
{
    QThread thread;
    thread.start();
    std::atomic<QThread *> ranOn{nullptr};
    KThreadTaskPoster::postThreadTask([&](const volatile bool &) { ranOn = QThread::currentThread(); },
                                      &thread, KTEST_HERE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), &thread);
    // A QThread must not be destroyed while it runs, so it is stopped and joined first.
    thread.quit();
    thread.wait();
}

TEST(KThreadTaskPoster, ATaskMayDeleteItsOwnPoster)
{
    auto *poster = new KThreadTaskPoster;
    std::atomic<bool> deleted{false};
    poster->postTask(
        [&, poster](const volatile bool &) {
            // This runs on the poster's own worker, so the destructor must not wait for that
            // thread, which would be waiting for itself. The closure also has to outlive the
            // poster, since the next line still uses its captures.
            delete poster;
            deleted = true;
        },
        KTEST_HERE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return deleted.load(); }));
    testsupport::processEventsFor(50); // lets the main thread reap the worker
}

TEST(KThreadTaskPoster, LocationsAreRecorded)
{
    // The list is shared by the whole process, and posts from earlier tests would spoil the count
    // of one.
    khost::control::clearPostedTaskLocations();
    KThreadTaskPoster::postMainThreadTask([](const volatile bool &) {},
                                          KThreadTaskLocation("someFunction", "some/file", 12));
    // The location is noted when the task is posted, so it can be read before the loop has run the
    // task.
    const QStringList locations = khost::control::postedTaskLocations();
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations.first(), QStringLiteral("someFunction (some/file:12)"));
}

} // namespace
