#include <gtest/gtest.h>

#include "testsupport.h"

#include "kdeferredcalls.h"
#include "kthreadrunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <vector>

// Qt's coarse timers may fire up to 5 % early.
const int kEarlyMarginPercent = 10;

qint64 earliest(int ms)
{
    return ms - ms * kEarlyMarginPercent / 100;
}

using testsupport::processEventsFor;
using testsupport::waitUntil;

namespace {

TEST(MakeDeferred, EachCallSchedulesOneRunInOrderNeverInsideTheCall)
{
    std::vector<int> runs;
    int next = 0;
    const auto deferred = fabro::makeDeferred([&] { runs.push_back(next++); });
    deferred();
    deferred();
    deferred();
    EXPECT_TRUE(runs.empty());
    ASSERT_TRUE(waitUntil([&] { return runs.size() == 3; }));
    EXPECT_EQ(runs, (std::vector<int>{0, 1, 2}));
    processEventsFor(30);
    EXPECT_EQ(runs.size(), 3u);
}

TEST(SetTimeout, ZeroRunsOnTheNextPassNotInsideTheCall)
{
    bool ran = false;
    fabro::setTimeout(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

TEST(SetTimeout, RunsOnceAfterItsDelay)
{
    QElapsedTimer clock;
    clock.start();
    qint64 ranAt = -1;
    int runs = 0;
    fabro::setTimeout(200, [&] {
        ranAt = clock.elapsed();
        ++runs;
    });
    processEventsFor(100);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }, 3000));
    EXPECT_GE(ranAt, earliest(200));
    processEventsFor(300);
    EXPECT_EQ(runs, 1);
}

TEST(SetTimeout, AnEmptyFunctionIsSkipped)
{
    fabro::setTimeout(0, std::function<void()>());
    fabro::makeDeferred(std::function<void()>())();
    bool after = false;
    fabro::setTimeout(10, [&] { after = true; });
    EXPECT_TRUE(waitUntil([&] { return after; }));
}

TEST(SetOwnedTimeout, RunsOnceAfterItsDelayAndLeavesNoTimerBehind)
{
    QObject owner;
    QElapsedTimer clock;
    clock.start();
    qint64 ranAt = -1;
    int runs = 0;
    QTimer *timer = fabro::setOwnedTimeout(&owner, 150, [&] {
        ranAt = clock.elapsed();
        ++runs;
    });
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->parent(), &owner);
    processEventsFor(50);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }, 3000));
    EXPECT_GE(ranAt, earliest(150));
    processEventsFor(200);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(owner.findChildren<QTimer *>().isEmpty());
}

TEST(SetOwnedTimeout, NeverRunsOnceItsOwnerIsGoneOrTheTimerStopped)
{
    bool ranForDeleted = false;
    bool ranForStopped = false;
    auto *owner = new QObject;
    fabro::setOwnedTimeout(owner, 20, [&] { ranForDeleted = true; });
    delete owner;
    QObject keeper;
    fabro::setOwnedTimeout(&keeper, 20, [&] { ranForStopped = true; })->stop();
    bool after = false;
    fabro::setOwnedTimeout(&keeper, 60, [&] { after = true; });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    processEventsFor(50);
    EXPECT_FALSE(ranForDeleted);
    EXPECT_FALSE(ranForStopped);
}

TEST(SetInterval, RunsOnceDespiteItsName)
{
    int runs = 0;
    const int timerId = fabro::setInterval(150, [&] { ++runs; });
    EXPECT_GT(timerId, 0);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }, 3000));
    processEventsFor(500);
    EXPECT_EQ(runs, 1);
}

TEST(MakeIntervalStarter, ABurstRunsOnceAfterTheFirstCallAndALaterCallRunsAgain)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> runs;
    const auto starter = fabro::makeIntervalStarter([&] { runs.push_back(clock.elapsed()); }, 300);
    const auto copy = starter; // copies share one pending state
    for (int i = 0; i < 5; ++i) {
        (i % 2 ? copy : starter)();
        processEventsFor(15);
    }
    ASSERT_TRUE(waitUntil([&] { return runs.size() == 1; }, 3000));
    EXPECT_GE(runs[0], earliest(300));
    processEventsFor(100);
    EXPECT_EQ(runs.size(), 1u);

    const qint64 secondCall = clock.elapsed();
    starter();
    ASSERT_TRUE(waitUntil([&] { return runs.size() == 2; }, 3000));
    EXPECT_GE(runs[1] - secondCall, earliest(300));
}

TEST(MakeIntervalStarter, CallsMadeByTheFunctionItselfAreIgnored)
{
    int runs = 0;
    std::function<void()> starter;
    starter = fabro::makeIntervalStarter(
        [&] {
            ++runs;
            starter();
        },
        50);
    starter();
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }));
    processEventsFor(200);
    EXPECT_EQ(runs, 1);
    starter = nullptr; // the pending state dies with the last copy
}

TEST(DeferredCalls, RunOnTheThreadThatScheduledThem)
{
    QThread worker;
    worker.start();
    QThread *deferredThread = nullptr;
    QThread *timeoutThread = nullptr;
    testsupport::runOnThread(&worker, [&] {
        fabro::makeDeferred([&] { deferredThread = QThread::currentThread(); })();
        fabro::setTimeout(20, [&] { timeoutThread = QThread::currentThread(); });
    });
    const bool done = waitUntil([&] {
        bool finished = false;
        testsupport::runOnThread(&worker, [&] { finished = deferredThread && timeoutThread; });
        return finished;
    });
    worker.quit();
    worker.wait();
    ASSERT_TRUE(done);
    EXPECT_EQ(deferredThread, &worker);
    EXPECT_EQ(timeoutThread, &worker);
}

} // namespace

namespace {

TEST(DeferredCalls, APendingCallGoesWithTheApplicationNotBeforeIt)
{
    const auto pendingSlots = [] {
        return QCoreApplication::instance()->findChildren<fabro::KFunctionSingleSlot *>(
            QString(), Qt::FindDirectChildrenOnly);
    };
    const int before = pendingSlots().size();
    bool ran = false;
    fabro::setTimeout(60000, [&] { ran = true; });
    // Held by the application while it waits, so it is released with it rather than left behind.
    EXPECT_EQ(pendingSlots().size(), before + 1);
    bool quick = false;
    fabro::setTimeout(0, [&] { quick = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return quick; }));
    testsupport::deliverDeferredDeletes();
    EXPECT_EQ(pendingSlots().size(), before + 1); // the run one is gone, the pending one stays
    EXPECT_FALSE(ran);
}

} // namespace
