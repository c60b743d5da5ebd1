#include <gtest/gtest.h>

#include "testsupport.h"

#include "kdeferredcalls.h"
#include "kpromise.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>
#include <vector>

using fabro::Executor;
using fabro::KPromise;
using testsupport::waitUntil;

namespace {

using Callback = std::function<void()>;

// What the steps of a chain did, in order.
struct Trace
{
    QStringList events;
    void add(const QString &event) { events.append(event); }
    QString joined() const { return events.join(QLatin1Char(' ')); }
};

enum class Outcome
{
    Resolve,
    Reject
};

// A step that records its name and then resolves or rejects.
Executor step(Trace &trace, const QString &name, Outcome outcome)
{
    return [&trace, name, outcome](Callback resolve, Callback reject) {
        trace.add(name);
        if (outcome == Outcome::Resolve)
            resolve();
        else
            reject();
    };
}

// Runs the event loop until the promise has been deleted. A real loop (exec):
// a deleteLater posted from another thread is carried out only by one.
bool waitForDeletion(const QPointer<KPromise> &promise)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (promise.isNull() || clock.elapsed() > 5000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return promise.isNull();
}

TEST(KPromise, NothingRunsInsideStart)
{
    Trace trace;
    QPointer<KPromise> promise = KPromise::create(step(trace, QStringLiteral("e"), Outcome::Resolve));
    promise->finally([&] { trace.add(QStringLiteral("finally")); })->start();
    EXPECT_TRUE(trace.events.isEmpty());
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QStringLiteral("e finally"));
}

TEST(KPromise, NothingRunsInsideAResolve)
{
    Trace trace;
    KPromise::create([&](Callback resolve, Callback) {
        resolve();
        trace.add(QStringLiteral("resolve returned"));
    })
        ->then(step(trace, QStringLiteral("next"), Outcome::Resolve))
        ->start();
    ASSERT_TRUE(waitUntil([&] { return trace.events.size() == 2; }));
    EXPECT_EQ(trace.joined(), QStringLiteral("resolve returned next"));
}

struct ChainCase;
void PrintTo(const ChainCase &c, std::ostream *os);

struct ChainCase
{
    const char *name;
    // Outcome of the first executor, then of each `then` step: its onResolve and,
    // when set, its own onReject (otherwise the default, which ends the chain).
    Outcome first;
    struct Then
    {
        Outcome onResolve;
        bool hasOnReject;
        Outcome onReject;
    };
    std::vector<Then> steps;
    const char *trace;
};

void PrintTo(const ChainCase &c, std::ostream *os)
{
    *os << c.name;
}

class KPromiseChain : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P(KPromiseChain, RunsTheHandlerThatTheStepBeforeChose)
{
    const ChainCase &c = GetParam();
    Trace trace;
    QPointer<KPromise> promise = KPromise::create(step(trace, QStringLiteral("e0"), c.first));
    int index = 1;
    for (const auto &s : c.steps) {
        const QString name = QStringLiteral("e%1").arg(index);
        const QString rejectName = QStringLiteral("r%1").arg(index);
        promise->then(step(trace, name, s.onResolve),
                      s.hasOnReject ? step(trace, rejectName, s.onReject) : Executor());
        ++index;
    }
    promise->finally([&] { trace.add(QStringLiteral("end")); })->start();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QString::fromLatin1(c.trace));
}

const ChainCase kChainCases[] = {
    {"AllResolve",
     Outcome::Resolve,
     {{Outcome::Resolve, false, Outcome::Resolve}, {Outcome::Resolve, false, Outcome::Resolve}},
     "e0 e1 e2 end"},
    {"DefaultOnRejectEndsTheChain",
     Outcome::Resolve,
     {{Outcome::Reject, false, Outcome::Resolve}, {Outcome::Resolve, false, Outcome::Resolve}},
     "e0 e1 end"},
    {"ExplicitOnRejectResumesWithResolve",
     Outcome::Reject,
     {{Outcome::Resolve, true, Outcome::Resolve}, {Outcome::Resolve, false, Outcome::Resolve}},
     "e0 r1 e2 end"},
    {"ExplicitOnRejectThatRejectsReachesTheNextDefault",
     Outcome::Reject,
     {{Outcome::Resolve, true, Outcome::Reject}, {Outcome::Resolve, false, Outcome::Resolve}},
     "e0 r1 end"},
    {"LastStepsRejectEndsTheChainToo",
     Outcome::Resolve,
     {{Outcome::Reject, false, Outcome::Resolve}},
     "e0 e1 end"},
};

INSTANTIATE_TEST_SUITE_P(Cases, KPromiseChain, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase> &info) { return info.param.name; });

TEST(KPromise, FinishDeletesThePromiseLaterNotInsideTheFinallyCallbacks)
{
    QPointer<KPromise> promise = KPromise::create(KPromise::fromFunction([] {}));
    bool aliveInFinally = false;
    promise->finally([&] { aliveInFinally = !promise.isNull(); })->start();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_TRUE(aliveInFinally);
}

TEST(KPromise, AFinallyAddedAfterStartStillRuns)
{
    Callback resolveLater;
    QStringList order;
    QPointer<KPromise> promise =
        KPromise::create([&](Callback resolve, Callback) { resolveLater = resolve; });
    promise->finally([&] { order.append(QStringLiteral("first")); })->start();
    ASSERT_TRUE(waitUntil([&] { return bool(resolveLater); }));
    promise->finally([&] { order.append(QStringLiteral("added while running")); });
    EXPECT_EQ(promise->finallyList().size(), 2);
    resolveLater();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("added while running")}));
}

TEST(KPromise, StepsAddedAfterStartAreNotPartOfTheChain)
{
    Trace trace;
    QPointer<KPromise> promise = KPromise::create(step(trace, QStringLiteral("e0"), Outcome::Resolve));
    promise->start();
    promise->then(step(trace, QStringLiteral("late"), Outcome::Resolve));
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QStringLiteral("e0"));
}

TEST(KPromise, AGroupStartsTogetherAndResolvesAfterTheLastResolve)
{
    Trace trace;
    std::vector<Callback> resolves;
    QList<Executor> group;
    for (int i = 0; i < 3; ++i) {
        group.append([&, i](Callback resolve, Callback) {
            trace.add(QStringLiteral("start%1").arg(i));
            resolves.push_back(resolve);
            // Anything deferred from here runs after the other group members started.
            if (i == 0)
                fabro::makeDeferred([&] { trace.add(QStringLiteral("next pass")); })();
        });
    }
    QPointer<KPromise> promise = KPromise::fromExecutors(group);
    promise->then(step(trace, QStringLiteral("after group"), Outcome::Resolve))->start();
    ASSERT_TRUE(waitUntil([&] { return resolves.size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return trace.events.contains(QStringLiteral("next pass")); }));
    EXPECT_EQ(trace.joined(), QStringLiteral("start0 start1 start2 next pass"));

    resolves[0]();
    resolves[2]();
    testsupport::processEventsFor(50);
    EXPECT_FALSE(trace.events.contains(QStringLiteral("after group")));
    resolves[1]();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.events.count(QStringLiteral("after group")), 1);
}

TEST(KPromise, TheFirstRejectOfAGroupWinsOnce)
{
    Trace trace;
    QList<Executor> group = {step(trace, QStringLiteral("a"), Outcome::Reject),
                             step(trace, QStringLiteral("b"), Outcome::Reject),
                             step(trace, QStringLiteral("c"), Outcome::Resolve)};
    QPointer<KPromise> promise = KPromise::fromExecutors(group);
    promise->then(step(trace, QStringLiteral("resolved"), Outcome::Resolve),
                  step(trace, QStringLiteral("rejected"), Outcome::Resolve));
    promise->finally([&] { trace.add(QStringLiteral("end")); })->start();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QStringLiteral("a b c rejected end"));
}

TEST(KPromise, AGroupThatHasResolvedIgnoresALateReject)
{
    Trace trace;
    Callback lateReject;
    Callback finishStep;
    QList<Executor> group = {[&](Callback resolve, Callback reject) {
        lateReject = reject;
        resolve();
    }};
    QPointer<KPromise> promise = KPromise::fromExecutors(group);
    promise
        ->then(
            [&](Callback resolve, Callback) {
                trace.add(QStringLiteral("resolved"));
                finishStep = resolve; // the chain keeps running meanwhile
            },
            step(trace, QStringLiteral("rejected"), Outcome::Resolve))
        ->start();
    ASSERT_TRUE(waitUntil([&] { return bool(finishStep); }));
    lateReject();
    testsupport::processEventsFor(50);
    EXPECT_EQ(trace.joined(), QStringLiteral("resolved"));
    finishStep();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QStringLiteral("resolved"));
}

TEST(KPromise, AnEmptyGroupWithoutStepsFinishesOnTheNextPass)
{
    bool finished = false;
    QPointer<KPromise> promise = KPromise::fromExecutors({});
    promise->finally([&] { finished = true; })->start();
    EXPECT_FALSE(finished);
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_TRUE(finished);
}

TEST(KPromise, ASequenceStartsEachExecutorAfterThePreviousOneAndGoesOnAfterAReject)
{
    Trace trace;
    Callback finishA;
    QList<Executor> sequence = {[&](Callback resolve, Callback reject) {
                                    trace.add(QStringLiteral("a"));
                                    finishA = reject; // a reject does not stop the sequence
                                    (void)resolve;
                                },
                                step(trace, QStringLiteral("b"), Outcome::Resolve)};
    QPointer<KPromise> promise = KPromise::fromExecutorsShared(sequence);
    promise->then(step(trace, QStringLiteral("then"), Outcome::Resolve))->start();
    ASSERT_TRUE(waitUntil([&] { return bool(finishA); }));
    testsupport::processEventsFor(50);
    EXPECT_EQ(trace.joined(), QStringLiteral("a"));
    finishA();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QStringLiteral("a b then"));
}

TEST(KPromise, AnEmptySequenceGoesOnWithTheNextStep)
{
    Trace trace;
    QPointer<KPromise> promise = KPromise::fromExecutorsShared({});
    promise->then(step(trace, QStringLiteral("then"), Outcome::Resolve))->start();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QStringLiteral("then"));
}

TEST(KPromise, FromFunctionCallsTheFunctionAndResolves)
{
    Trace trace;
    QPointer<KPromise> promise =
        KPromise::create(KPromise::fromFunction([&] { trace.add(QStringLiteral("fn")); }));
    promise->then(step(trace, QStringLiteral("next"), Outcome::Resolve))->start();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QStringLiteral("fn next"));
}

TEST(KPromise, LateCallsIntoAnEndedChainAreIgnored)
{
    Trace trace;
    Callback keptResolve;
    QPointer<KPromise> promise = KPromise::create([&](Callback resolve, Callback) {
        keptResolve = resolve;
        resolve();
    });
    promise->then(step(trace, QStringLiteral("e1"), Outcome::Reject))
        ->then(step(trace, QStringLiteral("e2"), Outcome::Resolve))
        ->start();
    ASSERT_TRUE(waitForDeletion(promise));
    keptResolve(); // the first step "resolves" again after the promise is gone
    testsupport::processEventsFor(50);
    EXPECT_EQ(trace.joined(), QStringLiteral("e1"));
}

TEST(KPromise, EmptyExecutorsPassTheResolutionOn)
{
    Trace trace;
    QPointer<KPromise> promise = KPromise::create(Executor());
    promise->then(Executor())->then(step(trace, QStringLiteral("e2"), Outcome::Resolve))->start();
    ASSERT_TRUE(waitForDeletion(promise));
    EXPECT_EQ(trace.joined(), QStringLiteral("e2"));
}

TEST(KPromise, TheNextStepRunsOnTheThreadThatResolved)
{
    QThread worker;
    worker.start();
    QThread *stepThread = nullptr;
    QThread *finallyThread = nullptr;
    QPointer<KPromise> promise = KPromise::create(
        [&](Callback resolve, Callback) { testsupport::runOnThread(&worker, resolve, false); });
    promise
        ->then([&](Callback resolve, Callback) {
            stepThread = QThread::currentThread();
            resolve();
        })
        ->finally([&] { finallyThread = QThread::currentThread(); })
        ->start();
    ASSERT_TRUE(waitForDeletion(promise));
    worker.quit();
    worker.wait();
    EXPECT_EQ(stepThread, &worker);
    EXPECT_EQ(finallyThread, &worker);
}

} // namespace
