/*
 * Tests a byte total that a walk sets and that adding or removing an item folder then shifts by
 * that folder's size. The item folders are real files on disk, while the walk's result is a number
 * each test picks, so the two parts of the total can be told apart. In the fixture's tests check()
 * and checkIfDue() queue a task and runPosted() carries it out on the test's own thread, which
 * leaves room to look at the state in between. The tests of the size's end use real threads
 * instead and hold a walk open with a flag.
 */
#include "kxhistorysize.h"

#include "moduletestsupport.h"

#include "itemfolders.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using clpbrd::KxHistorySize;

const char kFirst[] = "0123456789abcdef0123456789abcdef";
const char kSecond[] = "fedcba9876543210fedcba9876543210";

// An item folder of `bytes` bytes in two files, one of them a folder down.
void makeItemFolder(const QString &md5, int bytes)
{
    const QString folder = itemFolderPath(md5, false);
    // A failed ASSERT returns from this helper alone, and the calling test goes on without the
    // folder.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    QFile top(folder + QStringLiteral("/13_1"));
    ASSERT_TRUE(top.open(QIODevice::WriteOnly));
    top.write(QByteArray(bytes / 2, 'a'));
    QFile below(folder + QStringLiteral("/sub/part"));
    ASSERT_TRUE(below.open(QIODevice::WriteOnly));
    // The second file takes the remainder, so odd sizes add up: 501 bytes become 250 and 251. Both
    // files are closed, and so written out, when the QFile objects go out of scope.
    below.write(QByteArray(bytes - bytes / 2, 'b'));
}

// The size over a hand-moved clock, a walk that says what it is told and
// counts, and a runner that keeps the posted walks until the test runs them.
class HistorySizeTest : public ::testing::Test
{
protected:
    HistorySizeTest()
    {
        m_size.setClock([this] { return m_now; });
        m_size.setWalk([this] {
            ++m_walks;
            // The hook runs before the figure is returned, so whatever it adds or removes falls
            // inside the walk.
            if (m_duringWalk)
                m_duringWalk();
            return m_walked;
        });
        m_size.setPost([this](std::function<void()> task) { m_posted.push_back(std::move(task)); });
    }

    void runPosted()
    {
        std::vector<std::function<void()>> posted;
        // Swapping first leaves m_posted empty, so a task that posts another one appends to the
        // fresh list and not to the one being looped over.
        posted.swap(m_posted);
        for (const std::function<void()> &task : posted)
            task();
    }

    // Declared before m_size, so it is set up first and torn down last.
    clipboardtest::SessionRoot m_session;
    KxHistorySize m_size;
    qint64 m_now = 1700000000000;
    qint64 m_walked = 0;
    int m_walks = 0;
    std::function<void()> m_duringWalk;
    std::vector<std::function<void()>> m_posted;
};

TEST_F(HistorySizeTest, TheKeptSizeFollowsAddsAndRemovals)
{
    makeItemFolder(QLatin1String(kFirst), 1000);
    makeItemFolder(QLatin1String(kSecond), 501);
    m_walked = 10000;
    m_size.check();
    runPosted();
    ASSERT_EQ(m_size.bytes(), 10000);

    // No byte count is passed, so the folder must already be on disk. The total goes 10000 + 1000
    // = 11000, then + 501 = 11501, and the first removal brings it to 10501.
    m_size.addItemFolder(QLatin1String(kFirst));
    EXPECT_EQ(m_size.bytes(), 11000);
    m_size.addItemFolder(QLatin1String(kSecond));
    EXPECT_EQ(m_size.bytes(), 11501);
    m_size.removeItemFolder(QLatin1String(kFirst));
    EXPECT_FALSE(QFileInfo::exists(itemFolderPath(QLatin1String(kFirst), false)));
    EXPECT_EQ(m_size.bytes(), 10501);
    // A folder that is not there takes nothing off.
    m_size.removeItemFolder(QLatin1String(kFirst));
    EXPECT_EQ(m_size.bytes(), 10501);
    m_size.removeItemFolder(QLatin1String(kSecond));
    EXPECT_EQ(m_size.bytes(), 10000);
    EXPECT_EQ(m_walks, 1) << "adds and removals walk nothing but their item's folder";
}

TEST_F(HistorySizeTest, AWalkSetsTheFigureAndWhatChangedMeanwhileCountsOnTop)
{
    makeItemFolder(QLatin1String(kFirst), 1000);
    makeItemFolder(QLatin1String(kSecond), 400);
    m_size.addItemFolder(QLatin1String(kFirst));
    // Before any walk has run the total counts up from zero.
    ASSERT_EQ(m_size.bytes(), 1000);

    // A capture and a deletion while the walk runs on the runner.
    m_walked = 50000;
    m_duringWalk = [this] {
        EXPECT_TRUE(m_size.walking());
        m_size.addItemFolder(QLatin1String(kSecond));
        m_size.removeItemFolder(QLatin1String(kFirst));
    };
    m_size.check();
    EXPECT_TRUE(m_size.walking());
    EXPECT_EQ(m_walks, 0) << "the walk runs off the caller's thread";
    m_size.check();
    EXPECT_EQ(m_posted.size(), 1u) << "one walk at a time";
    runPosted();
    EXPECT_FALSE(m_size.walking());
    EXPECT_EQ(m_walks, 1);
    // The walk's 50000 replaces the earlier 1000 and is not added to it. Only the changes made
    // during the walk are applied on top, which gives 49400.
    EXPECT_EQ(m_size.bytes(), 50000 + 400 - 1000);

    // A walk that finds less than was taken off leaves no negative size.
    m_walked = 0;
    // The second folder still holds 400 bytes, so 0 - 400 would give -400, and the total stops at
    // 0.
    m_duringWalk = [this] { m_size.removeItemFolder(QLatin1String(kSecond)); };
    m_size.check();
    runPosted();
    EXPECT_EQ(m_size.bytes(), 0);
}

TEST_F(HistorySizeTest, ACaptureAsksForAWalkOnlyWhenNoneRanOrTheLastIsAnHourOld)
{
    // Each advance counts from the step before, and all steps share one size, so their order
    // matters.
    struct Step
    {
        const char *name;
        qint64 advanceMs;
        bool walks;
    };
    // The idle steps add up to 61000 + kRecheckMs - 61001, one millisecond short of the limit, and
    // the next step lands exactly on it. The last step puts the clock 9990 ms before the latest
    // walk, and that counts as due too.
    const Step steps[] = {
        {"the first capture", 0, true},
        {"an idle minute", 61000, false},
        {"just under the hour", KxHistorySize::kRecheckMs - 61001, false},
        {"the hour", 1, true},
        {"a capture right after", 10, false},
        {"a clock gone back", -10000, true},
    };
    int expected = 0;
    for (const Step &step : steps) {
        m_now += step.advanceMs;
        m_size.checkIfDue();
        EXPECT_EQ(m_walks, expected) << step.name << ": nothing is walked in the call";
        expected += step.walks ? 1 : 0;
        EXPECT_EQ(m_posted.size(), step.walks ? 1u : 0u) << step.name;
        runPosted();
        EXPECT_EQ(m_walks, expected) << step.name;
    }
}

TEST_F(HistorySizeTest, AWalkThatOutlivesTheSizeSetsNothingAndDoesNotCrash)
{
    // Both locals sit outside the inner block because the lambdas hold them by reference and the
    // task runs after the size is gone.
    std::vector<std::function<void()>> posted;
    int walks = 0;
    {
        KxHistorySize size;
        size.setWalk([&] { return qint64(++walks); });
        size.setPost([&](std::function<void()> task) { posted.push_back(std::move(task)); });
        size.check();
    }
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    EXPECT_EQ(walks, 0) << "a walk that had not begun stays undone";
}

// The walk runs the module's code on a runner thread: the size's end, which
// comes before the module's unload, waits for a walk under way.
TEST(HistorySizeEnd, WaitsForAWalkUnderWay)
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> walked{false};
    std::atomic<bool> walkedWhenEnded{false};
    std::atomic<bool> ended{false};
    std::thread runner;
    auto size = std::make_unique<KxHistorySize>();
    size->setWalk([&] {
        started = true;
        while (!release)
            std::this_thread::yield();
        walked = true;
        return qint64(7);
    });
    size->setPost([&](std::function<void()> task) { runner = std::thread(std::move(task)); });
    size->check();
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
    // The reset blocks until the walk returns, so it needs its own thread. On the test's thread it
    // would never reach the line that sets release.
    std::thread ender([&] {
        size.reset();
        walkedWhenEnded = walked.load();
        ended = true;
    });
    // This leaves a reset that does not wait enough time to finish and set ended.
    testsupport::processEventsFor(100);
    EXPECT_FALSE(ended) << "the size ended while its walk ran";
    release = true;
    ender.join();
    runner.join();
    EXPECT_TRUE(walkedWhenEnded);
}

// The manager ends the size while a task queued on the runner may still hold
// it: the end waits for the walk under way and lets no other begin.
TEST(HistorySizeEnd, EndingWaitsForTheWalkAndStopsTheNext)
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> walked{false};
    std::atomic<bool> walkedWhenEnded{false};
    std::atomic<int> posts{0};
    std::thread runner;
    KxHistorySize size;
    size.setWalk([&] {
        started = true;
        while (!release)
            std::this_thread::yield();
        walked = true;
        return qint64(7);
    });
    size.setPost([&](std::function<void()> task) {
        ++posts;
        runner = std::thread(std::move(task));
    });
    size.check();
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
    std::thread ender([&] {
        // Unlike a reset, end() leaves the object alive, so check() can still be called on it
        // below.
        size.end();
        walkedWhenEnded = walked.load();
    });
    testsupport::processEventsFor(100);
    release = true;
    ender.join();
    runner.join();
    EXPECT_TRUE(walkedWhenEnded) << "the end came before its walk's";
    size.check();
    EXPECT_EQ(posts, 1) << "a walk was asked for after the end";
}

} // namespace
