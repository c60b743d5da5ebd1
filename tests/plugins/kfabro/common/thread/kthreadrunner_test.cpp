#include <gtest/gtest.h>

#include "testsupport.h"

#include "kthreadrunner.h"

#include <khost/control.h>
#include <windows.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>

using namespace fabro;

namespace {

void emitAboutToQuit()
{
    // What QCoreApplication emits when its event loop ends.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The runner registry is the process's: each test starts with it empty, as
// after the application's quit, and with no poster of a runner left.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emitAboutToQuit();
        ASSERT_TRUE(KThreadRunner::runnerRegistry()->runners.isEmpty());
        ASSERT_TRUE(testsupport::waitUntil([] { return khost::control::livePosterCount() == 0; }));
    }
};

class KThreadRunnerTest : public RegistryTest
{
};

class KTaskSchdulerTest : public RegistryTest
{
};

TEST(KThreadRunner, NamesOfTheKinds)
{
    const struct
    {
        int kind;
        const char *name;
    } cases[] = {{0, "default"}, {1, "ui"}, {2, "message"}, {3, "new_thread"}, {4, ""}, {-1, ""}, {7, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(KThreadRunner::runnerName(c.kind), QString::fromLatin1(c.name)) << c.kind;
}

TEST(KThreadRunner, UnknownNamesMakeNoRunner)
{
    EXPECT_FALSE(KThreadRunner::createRunner(QStringLiteral("Default")));
    EXPECT_FALSE(KThreadRunner::createRunner(QString()));
}

TEST_F(KThreadRunnerTest, OneRunnerPerName)
{
    KThreadRunnerRegistry *registry = KThreadRunner::runnerRegistry();
    auto first = KThreadRunner::getRunner(registry, QStringLiteral("message"));
    auto second = KThreadRunner::getRunner(registry, QStringLiteral("message"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->name(), QStringLiteral("message"));
    EXPECT_EQ(first->kind(), 2);
    EXPECT_NE(KThreadRunner::getRunner(registry, QStringLiteral("default")), first);
}

TEST_F(KTaskSchdulerTest, PostToAnUnknownKindRunsNothing)
{
    std::atomic<bool> ran{false};
    auto canceller = KTaskSchduler::postTask(
        7, [&](const volatile bool &) { ran = true; }, KTEST_HERE);
    EXPECT_FALSE(canceller);
    testsupport::processEventsFor(30);
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(KThreadRunner::runnerRegistry()->runners.isEmpty());
}

TEST_F(KTaskSchdulerTest, EachKindRunsWhereItShould)
{
    std::atomic<QThread *> defaultThread{nullptr};
    std::atomic<QThread *> uiThread{nullptr};
    std::atomic<QThread *> newThread1{nullptr};
    std::atomic<QThread *> newThread2{nullptr};
    KTaskSchduler::postTask(
        kRunnerDefault, [&](const volatile bool &) { defaultThread = QThread::currentThread(); }, KTEST_HERE);
    KTaskSchduler::postTask(
        kRunnerUI, [&](const volatile bool &) { uiThread = QThread::currentThread(); }, KTEST_HERE);
    KTaskSchduler::postTask(
        kRunnerNewThread, [&](const volatile bool &) { newThread1 = QThread::currentThread(); }, KTEST_HERE);
    KTaskSchduler::postTask(
        kRunnerNewThread, [&](const volatile bool &) { newThread2 = QThread::currentThread(); }, KTEST_HERE);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return defaultThread.load() && uiThread.load() && newThread1.load() && newThread2.load(); }));
    EXPECT_EQ(uiThread.load(), QThread::currentThread());
    EXPECT_NE(defaultThread.load(), QThread::currentThread());
    EXPECT_NE(newThread1.load(), QThread::currentThread());
    EXPECT_NE(newThread1.load(), newThread2.load());
    EXPECT_NE(newThread1.load(), defaultThread.load());
    // Each new-thread poster is released on this thread after its task.
    EXPECT_TRUE(
        testsupport::waitUntil([] { return khost::control::livePosterCount() == 1; })); // the default's
}

TEST_F(KTaskSchdulerTest, ReplyRunsOnThePostingThreadAfterTheTask)
{
    std::atomic<bool> taskRan{false};
    QThread *taskThread = nullptr;
    QThread *replyThread = nullptr;
    bool taskBeforeReply = false;
    KTaskSchduler::postTaskAndReply(
        kRunnerDefault,
        [&](const volatile bool &) {
            taskThread = QThread::currentThread();
            taskRan = true;
        },
        KTEST_HERE,
        [&](const volatile bool &) {
            replyThread = QThread::currentThread();
            taskBeforeReply = taskRan.load();
        });
    EXPECT_EQ(replyThread, nullptr); // never inside the call
    ASSERT_TRUE(testsupport::waitUntil([&] { return replyThread != nullptr; }));
    EXPECT_EQ(replyThread, QThread::currentThread());
    EXPECT_NE(taskThread, QThread::currentThread());
    EXPECT_TRUE(taskBeforeReply);
}

TEST_F(KTaskSchdulerTest, ReplyFromAWorkerThreadRunsOnThatWorker)
{
    QThread poster;
    poster.start();
    std::atomic<QThread *> replyThread{nullptr};
    testsupport::runOnThread(&poster, [&] {
        KTaskSchduler::postTaskAndReply(
            kRunnerDefault, [](const volatile bool &) {}, KTEST_HERE,
            [&](const volatile bool &) { replyThread = QThread::currentThread(); });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return replyThread.load() != nullptr; }));
    EXPECT_EQ(replyThread.load(), &poster);
    poster.quit();
    poster.wait();
}

TEST_F(KTaskSchdulerTest, ReplyIsDroppedWhenThePostingThreadIsGone)
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> taskRan{false};
    std::atomic<bool> replyRan{false};
    auto *poster = new QThread;
    poster->start();
    testsupport::runOnThread(poster, [&, release] {
        KTaskSchduler::postTaskAndReply(
            kRunnerDefault,
            [&, release](const volatile bool &) {
                WaitForSingleObject(release, 5000);
                taskRan = true;
            },
            KTEST_HERE, [&](const volatile bool &) { replyRan = true; });
    });
    poster->quit();
    poster->wait();
    delete poster; // the posting thread's object is gone before the task ends
    SetEvent(release);
    ASSERT_TRUE(testsupport::waitUntil([&] { return taskRan.load(); }));
    testsupport::processEventsFor(100);
    EXPECT_FALSE(replyRan.load());
    CloseHandle(release);
}

TEST_F(KTaskSchdulerTest, CancelledPostRunsNeitherTaskNorReply)
{
    // Keep the default worker busy so that the cancel lands before the post runs.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KTaskSchduler::postTask(
        kRunnerDefault, [release](const volatile bool &) { WaitForSingleObject(release, 5000); }, KTEST_HERE);
    std::atomic<bool> taskRan{false};
    bool replyRan = false;
    auto canceller = KTaskSchduler::postTaskAndReply(
        kRunnerDefault, [&](const volatile bool &) { taskRan = true; }, KTEST_HERE,
        [&](const volatile bool &) { replyRan = true; });
    ASSERT_TRUE(canceller);
    canceller->cancel();
    std::atomic<bool> after{false};
    KTaskSchduler::postTask(
        kRunnerDefault, [&](const volatile bool &) { after = true; }, KTEST_HERE);
    SetEvent(release);
    ASSERT_TRUE(testsupport::waitUntil([&] { return after.load(); }));
    testsupport::processEventsFor(50);
    EXPECT_FALSE(taskRan.load());
    EXPECT_FALSE(replyRan);
    CloseHandle(release);
}

TEST_F(KThreadRunnerTest, QuitSignalEmptiesTheRegistryAndALaterPostRecreatesTheRunner)
{
    KThreadRunnerRegistry *registry = KThreadRunner::runnerRegistry();
    std::atomic<bool> ran{false};
    KTaskSchduler::postTask(
        kRunnerDefault, [&](const volatile bool &) { ran = true; }, KTEST_HERE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load(); }));
    QWeakPointer<KThreadRunner> before = KThreadRunner::getRunner(registry, QStringLiteral("default"));
    emitAboutToQuit();
    EXPECT_TRUE(registry->runners.isEmpty());
    EXPECT_TRUE(before.isNull()); // destroyed when cleared
    ran = false;
    KTaskSchduler::postTask(
        kRunnerDefault, [&](const volatile bool &) { ran = true; }, KTEST_HERE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load(); }));
    EXPECT_EQ(registry->runners.size(), 1);
}

// A host that quits its application more than once (a module started again):
// the runners made after one quit go at the next.
TEST_F(KThreadRunnerTest, EveryQuitEmptiesTheRegistry)
{
    KThreadRunnerRegistry *registry = KThreadRunner::runnerRegistry();
    for (int quit = 0; quit < 3; ++quit) {
        SCOPED_TRACE(quit);
        std::atomic<bool> ran{false};
        KTaskSchduler::postTask(
            kRunnerDefault, [&](const volatile bool &) { ran = true; }, KTEST_HERE);
        ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load(); }));
        ASSERT_EQ(registry->runners.size(), 1);
        emitAboutToQuit();
        EXPECT_TRUE(registry->runners.isEmpty());
    }
}

// Returns once the quit has begun to clear the registry: another thread holds
// its lock, or its runners are gone.
bool waitForTheQuitToClear(KThreadRunnerRegistry *registry, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!registry->mutex.tryLock())
            return true;
        const bool cleared = registry->runners.isEmpty();
        registry->mutex.unlock();
        if (cleared)
            return true;
        QThread::yieldCurrentThread();
    }
    return false;
}

// The quit takes the runners out of the registry and destroys them after
// releasing its lock: a task that is running then, and posts, does not hang it.
TEST_F(KThreadRunnerTest, ATaskRunningAtTheQuitMayPost)
{
    HANDLE running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KThreadRunnerRegistry *registry = KThreadRunner::runnerRegistry();
    std::atomic<bool> quitSeen{false};
    std::atomic<bool> taskEnded{false};
    std::atomic<bool> postedRan{false};
    KTaskSchduler::postTask(
        kRunnerDefault,
        [&, running, registry](const volatile bool &) {
            SetEvent(running);
            quitSeen = waitForTheQuitToClear(registry, 5000);
            KTaskSchduler::postTask(
                kRunnerUI, [&](const volatile bool &) { postedRan = true; }, KTEST_HERE);
            taskEnded = true;
        },
        KTEST_HERE);
    ASSERT_EQ(WaitForSingleObject(running, 5000), WAIT_OBJECT_0);
    emitAboutToQuit(); // the default runner's end waits for the task
    EXPECT_TRUE(quitSeen.load());
    EXPECT_TRUE(taskEnded.load());
    EXPECT_TRUE(testsupport::waitUntil([&] { return postedRan.load(); }));
    CloseHandle(running);
}

TEST_F(KThreadRunnerTest, ADelayedTaskFlushedAtTheQuitMayPost)
{
    std::atomic<bool> flushed{false};
    std::atomic<bool> registryFree{false};
    std::atomic<bool> postedRan{false};
    KThreadRunnerRegistry *registry = KThreadRunner::runnerRegistry();
    {
        auto runner = KThreadRunner::getRunner(registry, QStringLiteral("default"));
        ASSERT_TRUE(runner);
        runner->postDelayTask(
            [&, registry](const volatile bool &) {
                flushed = true;
                // The runner's end runs this: the registry's lock is not held then.
                registryFree = registry->mutex.tryLock();
                if (registryFree)
                    registry->mutex.unlock();
                KTaskSchduler::postTask(
                    kRunnerUI, [&](const volatile bool &) { postedRan = true; }, KTEST_HERE);
            },
            60000, KTEST_HERE);
    }
    emitAboutToQuit(); // the runner's end runs the delayed task at once
    EXPECT_TRUE(flushed.load());
    EXPECT_TRUE(registryFree.load());
    EXPECT_TRUE(testsupport::waitUntil([&] { return postedRan.load(); }));
}

int cookieHostsOf(QObject *object)
{
    return object->findChildren<KObjectCookieHost *>(QString(), Qt::FindDirectChildrenOnly).size();
}

// Page notifications post for every change: what a post attaches to the
// posting thread goes again once its reply ran or was dropped.
TEST_F(KTaskSchdulerTest, PostsLeaveNothingAttachedToThePostingThread)
{
    QThread *self = QThread::currentThread();
    const int before = cookieHostsOf(self);
    std::atomic<int> replies{0};
    for (int i = 0; i < 2000; ++i)
        KTaskSchduler::postTaskAndReply(
            kRunnerDefault, [](const volatile bool &) {}, KTEST_HERE, [&](const volatile bool &) { ++replies; });
    // Cancelled posts drop task and reply unrun.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KTaskSchduler::postTask(
        kRunnerDefault, [release](const volatile bool &) { WaitForSingleObject(release, 5000); }, KTEST_HERE);
    for (int i = 0; i < 100; ++i)
        KTaskSchduler::postTaskAndReply(
            kRunnerDefault, [](const volatile bool &) {}, KTEST_HERE, [&](const volatile bool &) { ++replies; })
            ->cancel();
    std::atomic<int> newThreadTasks{0};
    for (int i = 0; i < 10; ++i)
        KTaskSchduler::postTask(
            kRunnerNewThread, [&](const volatile bool &) { ++newThreadTasks; }, KTEST_HERE);
    EXPECT_GT(cookieHostsOf(self), before);
    SetEvent(release);
    ASSERT_TRUE(testsupport::waitUntil([&] { return replies.load() == 2000 && newThreadTasks.load() == 10; }, 20000));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        testsupport::deliverDeferredDeletes();
        return cookieHostsOf(self) == before && khost::control::livePosterCount() == 1;
    }));
    EXPECT_EQ(cookieHostsOf(self), before);
    EXPECT_EQ(replies.load(), 2000);
    CloseHandle(release);
}

TEST(KObjectCookieLease, ExpiresWithItsObjectAndOutlivesIt)
{
    auto *watched = new QObject;
    auto lease = std::make_unique<KObjectCookieLease>(watched);
    EXPECT_EQ(lease->object(), watched);
    EXPECT_EQ(cookieHostsOf(watched), 1);
    lease.reset();
    testsupport::deliverDeferredDeletes();
    EXPECT_EQ(cookieHostsOf(watched), 0);

    lease = std::make_unique<KObjectCookieLease>(watched);
    delete watched;
    EXPECT_EQ(lease->object(), nullptr);
    lease.reset(); // after its host went with the object
    EXPECT_EQ(KObjectCookieLease(nullptr).object(), nullptr);
}

TEST_F(KThreadRunnerTest, NewThreadPostersAreReleasedAlsoWhenCancelled)
{
    auto runner = KThreadRunner::createRunner(QStringLiteral("new_thread"));
    ASSERT_TRUE(runner);
    std::atomic<int> ran{0};
    auto canceller = runner->postDelayTask([&](const volatile bool &) { ++ran; }, 200, KTEST_HERE);
    ASSERT_TRUE(canceller);
    canceller->cancel();
    const int postersBefore = khost::control::livePosterCount();
    runner->postTask([&](const volatile bool &) { ++ran; }, KTEST_HERE);
    EXPECT_EQ(khost::control::livePosterCount(), postersBefore + 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load() == 1; }));
    testsupport::processEventsFor(150);
    EXPECT_EQ(ran.load(), 1); // the cancelled task did not run
    // Both posters were released on this thread after their tasks.
    EXPECT_TRUE(testsupport::waitUntil([] { return khost::control::livePosterCount() == 0; }));
}

class Observer : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> received;
public slots:
    void threadRunnerNotify(const QVariantMap &data) { received.append(data); }
};

TEST_F(KThreadRunnerTest, ObserversAreNotifiedLaterAndDeadOnesSkipped)
{
    auto runner = KThreadRunner::createRunner(QStringLiteral("ui"));
    Observer live;
    auto *dead = new Observer;
    runner->addObserver(&live);
    runner->addObserver(dead);
    delete dead;
    runner->notifyObservers({{QStringLiteral("key"), 1}});
    EXPECT_TRUE(live.received.isEmpty()); // queued, not inside the call
    ASSERT_TRUE(testsupport::waitUntil([&] { return live.received.size() == 1; }));
    EXPECT_EQ(live.received.first().value(QStringLiteral("key")).toInt(), 1);
}

TEST(KObjectCookieHost, CookieExpiresWithItsObject)
{
    auto *watched = new QObject;
    const auto cookie = KObjectCookieHost::createCookie(watched);
    EXPECT_EQ(KObjectCookieHost::cookieObject(cookie), watched);
    delete watched;
    EXPECT_EQ(KObjectCookieHost::cookieObject(cookie), nullptr);
    EXPECT_TRUE(KObjectCookieHost::createCookie(nullptr).isNull());
}

TEST(KObjectCookieHost, CookieOfAThreadObjectLivingElsewhereExpiresWithIt)
{
    auto *thread = new QThread;
    thread->start();
    QWeakPointer<QObject *> cookie;
    testsupport::runOnThread(thread,
                             [&] { cookie = KObjectCookieHost::createCookie(QThread::currentThread()); });
    EXPECT_EQ(KObjectCookieHost::cookieObject(cookie), thread);
    thread->quit();
    thread->wait();
    delete thread;
    EXPECT_EQ(KObjectCookieHost::cookieObject(cookie), nullptr);
}

TEST(KFunctionSingleSlot, TriggersOnceThenDeletesItself)
{
    int calls = 0;
    QPointer<KFunctionSingleSlot> slot = new KFunctionSingleSlot([&] { ++calls; });
    ASSERT_TRUE(QMetaObject::invokeMethod(slot, "onTrigger"));
    EXPECT_EQ(calls, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(slot.isNull());
}

} // namespace

#include "kthreadrunner_test.moc"
