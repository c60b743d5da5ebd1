/*
 * Sends numbered commands through a page session and checks what comes back under the same number,
 * or that nothing does. Commands 15, 20, 21 and 22 answer; 19, 24 and 28 answer nothing, so they
 * are judged by the library checks and task runs they cause. Messages 23, 30 and 31 are started
 * from the proxy side. The plain fixture begins signed out with no ready database; the derived one
 * signs in, replaces the exchange with the cloud by callbacks that succeed, and opens the store. A
 * task has to be queued before the run that is meant to execute it.
 */
#include <gtest/gtest.h>

#include "pagesessiontestsupport.h"
#include "testsupport.h"

#include "kclpbrdmodule.h"
#include "kdeferredcalls.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxmultiitemdata.h"
#include "kxsyncstateinfo.h"

#include <kfabrolog.h>
#include <khost/control.h>

#include <QEventLoop>
#include <QFile>
#include <QTimer>

using namespace clpbrd;
using pagetest::PageMessage;
using pagetest::PageSessionTest;
using testsupport::waitUntil;

namespace {

// A fixed base time. Tests add 1 to give a second history item a later time, and one uses it as
// the lower bound for the timestamp of a finished run.
const qint64 kTime = 1700000000000;

// Reads the whole log, so lines written before the current test are included. A file that cannot
// be opened gives an empty string, which makes a search in it fail.
QString componentLog()
{
    QFile file(KFabroLog::instance()->logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lets the runs that are ending finish and their promises go: Qt deletes
// deferred objects only from an event loop that exec() runs.
void settleRuns()
{
    QEventLoop loop;
    // The timer is what ends the loop; without it exec() would not return.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

// Gives tests the proxy and its sync object on top of the page session. They are fetched from the
// module on each call, so the fixture keeps no pointer of its own that could outlive them.
class ProxyCommandsTest : public PageSessionTest
{
protected:
    void TearDown() override
    {
        // Settling comes first so that runs still ending can call back while the session exists.
        // It is repeated after the base teardown for the deferred deletions which that teardown
        // leaves behind.
        settleRuns();
        PageSessionTest::TearDown();
        settleRuns();
    }

    KxCloudFileProxy *proxy() const { return module()->cloudFileProxy(); }
    KxCloudFileSync *sync() const { return proxy()->cloudFileSync(); }
};

TEST_F(ProxyCommandsTest, Command22AnswersTheSyncStateWithTheRequestKey)
{
    addHistoryItem(QStringLiteral("first"), kTime);
    addHistoryItem(QStringLiteral("second"), kTime + 1);
    // The quotes inside the key show that it is escaped on the way out and comes back unchanged.
    sendText(22, QStringLiteral("key-\"1\""));
    const QVariantMap answer = waitFor(22).json();
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")).toString(), QStringLiteral("key-\"1\""));
    EXPECT_EQ(answer.value(QStringLiteral("timestamp")).toString(), QStringLiteral("0"));
    EXPECT_EQ(answer.value(QStringLiteral("state")).toString(), QStringLiteral("error"));
    EXPECT_EQ(answer.value(QStringLiteral("result")), QVariant(false)) << "the database is not ready yet";
    // Code 0 needs both a ready database and a state other than error. Here neither holds, so the
    // answer carries 100.
    EXPECT_EQ(answer.value(QStringLiteral("code")).toInt(), 100);
    EXPECT_EQ(answer.value(QStringLiteral("waitcount")), QVariant(QStringLiteral("2")))
        << "a text: the two history items have no automatic copy";
    // The six are requestKey, timestamp, state, result, code and waitcount; a field added to the
    // answer fails here.
    EXPECT_EQ(answer.size(), 6);
}

TEST_F(ProxyCommandsTest, SyncStateOfARunReachesTheAnswer)
{
    khost::control::signIn({QStringLiteral("1001"), QString(), QString(), QString()});
    CloudFilesTask task;
    task.md5 = pagetest::md5Of(QStringLiteral("x"));
    task.channel = CloudFilesChannelCollect;
    task.operation = CloudFilesOperationAdd;
    // The task reports success before run returns and ignores the failure callback, so nothing in
    // it can delay or fail the run.
    task.run = [](std::function<void()> onSuccess, std::function<void()>) { onSuccess(); };
    task.finish = [](int) {};
    sync()->setDatabaseUploader([](std::function<void(bool)> done) { done(true); });
    sync()->pendingCloudFilesTask(task);
    bool ended = false;
    // The flag takes the run's result, not just its end: a failed run leaves it false and the wait
    // below fails.
    sync()->runCloudFilesTask([&](bool ok) { ended = ok; }, 0);
    ASSERT_TRUE(waitUntil([&] { return ended; }));

    sendText(22, QStringLiteral("k"));
    const QVariantMap answer = waitFor(22).json();
    EXPECT_EQ(answer.value(QStringLiteral("state")).toString(), QStringLiteral("success"));
    // The timestamp travels as text, so the number held by the sync state is turned into a string
    // for the comparison.
    EXPECT_EQ(answer.value(QStringLiteral("timestamp")).toString(),
              QString::number(sync()->syncState()->timestamp()));
    // toLongLong is needed because kTime does not fit in 32 bits.
    EXPECT_GE(answer.value(QStringLiteral("timestamp")).toString().toLongLong(), kTime);
}

TEST_F(ProxyCommandsTest, BroadcastLeavesOutResultAndIsLogged)
{
    // Five fields go in and four come out: result is dropped from the broadcast, while the answer
    // to command 22 keeps it.
    QVariantMap state;
    state.insert(QStringLiteral("state"), QStringLiteral("doing"));
    state.insert(QStringLiteral("timestamp"), QStringLiteral("0"));
    state.insert(QStringLiteral("result"), true);
    state.insert(QStringLiteral("code"), 0);
    state.insert(QStringLiteral("waitcount"), QStringLiteral("0"));
    proxy()->broadcastSyncStateInfo(state);
    const QVariantMap sent = waitFor(23).json();
    EXPECT_FALSE(sent.contains(QStringLiteral("result")));
    EXPECT_EQ(sent.value(QStringLiteral("state")).toString(), QStringLiteral("doing"));
    EXPECT_EQ(sent.size(), 4);
    // The match stops at the opening brace, so the order and format of the logged fields do not
    // matter.
    EXPECT_TRUE(componentLog().contains(QStringLiteral("broadcastSyncStateInfo: {")));
}

TEST_F(ProxyCommandsTest, NotifyBase64SendsTheBase64OfTheUtf8Text)
{
    // Each of the three non-ASCII characters takes three bytes in UTF-8, so the text is 9 + 9 + 2
    // = 20 bytes. Its base64 is 28 characters ending in one padding sign; a terminating zero would
    // make 21 bytes and no padding, and the comparison would fail.
    const QString text = QStringLiteral("{\"name\":\"\u526A\u8D34\u677F\"}");
    proxy()->notifyBase64(30, text);
    const PageMessage message = waitFor(30);
    EXPECT_EQ(message.bytes, text.toUtf8().toBase64()) << "no terminating zero";
    // notify, unlike notifyBase64, sends the JSON itself, in compact form.
    proxy()->notify(31, {{QStringLiteral("a"), 1}});
    EXPECT_EQ(waitFor(31).bytes, QByteArray("{\"a\":1}"));
}

TEST_F(ProxyCommandsTest, MalformedJsonReadsAsAnEmptyObject)
{
    // This text does not parse at all. The command still answers, with an empty callback and count
    // 0, so a bad request does not leave the page waiting.
    sendText(15, QStringLiteral("{not json"));
    const QVariantMap count = waitFor(15).json();
    EXPECT_EQ(count.value(QStringLiteral("callback")).toString(), QString());
    EXPECT_EQ(count.value(QStringLiteral("count")).toInt(), 0);

    // This text is valid JSON but an array, and it too is read as an object without fields.
    sendText(21, QStringLiteral("[1,2]"));
    // Command 21 wraps its fields in an outer result object, which holds an inner result of its
    // own. The size is text, "0", while the count of command 15 is a number.
    const QVariantMap size = waitFor(21).base64Json().value(QStringLiteral("result")).toMap();
    EXPECT_EQ(size.value(QStringLiteral("callback")).toString(), QString());
    EXPECT_EQ(size.value(QStringLiteral("result")), QVariant(false));
    EXPECT_EQ(size.value(QStringLiteral("size")), QVariant(QStringLiteral("0")));
}

TEST_F(ProxyCommandsTest, Commands15And20And21AnswerWithTheirCallback)
{
    // One map serves all three requests. The callback is overwritten each time, and beforestamp,
    // once added for command 20, is also sent with 21.
    QVariantMap request;
    request.insert(QStringLiteral("callback"), QStringLiteral("cb15"));
    sendJson(15, request);
    // Comparing whole maps also catches a field that should not be there.
    EXPECT_EQ(waitFor(15).json(), (QVariantMap{{QStringLiteral("callback"), QStringLiteral("cb15")},
                                               {QStringLiteral("count"), 0}}))
        << "signed out: count 0";

    request.insert(QStringLiteral("callback"), QStringLiteral("cb20"));
    request.insert(QStringLiteral("beforestamp"), kTime);
    sendJson(20, request);
    const QVariantMap reconciled = waitFor(20).base64Json();
    EXPECT_EQ(reconciled.value(QStringLiteral("callback")).toString(), QStringLiteral("cb20"));
    EXPECT_EQ(reconciled.value(QStringLiteral("result")), QVariant(false)) << "signed out, nothing listed";
    EXPECT_EQ(reconciled.size(), 2);

    request.insert(QStringLiteral("callback"), QStringLiteral("cb21"));
    sendJson(21, request);
    const QVariantMap sized = waitFor(21).base64Json();
    // The outer object may hold nothing but result; the three fields counted below are those of
    // the inner one.
    ASSERT_EQ(sized.size(), 1);
    const QVariantMap result = sized.value(QStringLiteral("result")).toMap();
    EXPECT_EQ(result.value(QStringLiteral("callback")).toString(), QStringLiteral("cb21"));
    EXPECT_EQ(result.size(), 3);
}

TEST_F(ProxyCommandsTest, CommandsThatStartASyncAnswerNothing)
{
    // The payload is "1" because command 19 starts nothing on "0", where silence would prove
    // little.
    for (int command : {19, 24, 28})
        sendText(command, QStringLiteral("1"));
    for (int command : {19, 24, 28})
        EXPECT_TRUE(noneArrives(command)) << command;
}

// Adds the conditions under which the commands can do real work: a signed-in account, a library
// request and a database upload that both succeed, and an open store. SetUp does not make the
// database count as ready; that takes a check, which the tests start or provoke.
class ReadyProxyCommandsTest : public ProxyCommandsTest
{
protected:
    void SetUp() override
    {
        ProxyCommandsTest::SetUp();
        khost::control::signIn({QStringLiteral("1001"), QString(), QString(), QString()});
        // Takes the place of the library request and counts how often it is made. The answer is
        // given from a zero timeout, after the request has returned, so tests must let events run
        // before they rely on it.
        proxy()->setResourceListRequest([this](KxCloudFileProxy::ReadyCallback answer) {
            ++m_checks;
            fabro::setTimeout(0, [answer] { answer(true); });
        });
        sync()->setDatabaseUploader([](std::function<void(bool)> done) { done(true); });
        // The record of what is in the cloud, as the library exchange leaves it.
        store()->open(KxCloudFileProxy::cloudDatabasePath());
        // A fatal failure in SetUp keeps the test body from running, so no test works on a closed
        // store.
        ASSERT_TRUE(store()->isOpened());
    }

    KxFavoriteStorage *store() const { return proxy()->favouriteStore(); }

    // A task of the collect channel that records its run.
    CloudFilesTask recordingTask(const QString &md5)
    {
        // The task captures the fixture by pointer, so its run has to end before the fixture goes;
        // the settling in TearDown allows for that. The md5 is captured by value and outlives the
        // caller's string.
        CloudFilesTask task;
        task.md5 = md5;
        task.channel = CloudFilesChannelCollect;
        task.operation = CloudFilesOperationAdd;
        task.run = [this, md5](std::function<void()> onSuccess, std::function<void()>) {
            m_ran.append(md5);
            onSuccess();
        };
        task.finish = [](int) {};
        return task;
    }

    // Number of library requests made since the last reset.
    int m_checks = 0;
    // The md5s of the recording tasks in the order they ran; a task run twice appears twice.
    QStringList m_ran;
};

TEST_F(ReadyProxyCommandsTest, Command15CountsTheItemsRecordedInTheCloud)
{
    // Three different texts give three different md5s and so three rows, which is the count
    // expected below.
    for (const QString &text : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        KxMultiItemData item;
        item.md5 = pagetest::md5Of(text);
        item.realText = text;
        item.time = kTime;
        ASSERT_TRUE(store()->insert(item.md5, &item));
    }
    sendJson(15, {{QStringLiteral("callback"), QStringLiteral("c")}});
    EXPECT_EQ(waitFor(15).json(),
              (QVariantMap{{QStringLiteral("callback"), QStringLiteral("c")}, {QStringLiteral("count"), 3}}));
    // The command had to ask the library once, because nothing had made the database ready before
    // it.
    EXPECT_EQ(m_checks, 1);
}

TEST_F(ReadyProxyCommandsTest, Command22CodeIsZeroOnlyWhenReadyAndNotInError)
{
    const QString first = addHistoryItem(QStringLiteral("first"), kTime);
    addHistoryItem(QStringLiteral("second"), kTime + 1);
    // Only the first of the two history items gets an automatic copy, so waitcount is 2 - 1 = 1.
    KxMultiItemData copied;
    copied.md5 = first;
    ASSERT_TRUE(store()->addAutoCloudItem(first, &copied));

    bool ready = false;
    // Makes the database ready before the command is sent, so that the 100 expected below can come
    // only from the state.
    proxy()->checkCloudDatabase(false, [&ready](bool ok) { ready = ok; });
    ASSERT_TRUE(waitUntil([&] { return ready; }));
    sendText(22, QStringLiteral("before any run"));
    QVariantMap answer = waitFor(22).json();
    EXPECT_EQ(answer.value(QStringLiteral("result")), QVariant(true));
    EXPECT_EQ(answer.value(QStringLiteral("code")).toInt(), 100) << "state error before any run";
    EXPECT_EQ(answer.value(QStringLiteral("waitcount")), QVariant(QStringLiteral("1")))
        << "one of the two history items has its automatic copy";

    sync()->pendingCloudFilesTask(recordingTask(pagetest::md5Of(QStringLiteral("task"))));
    bool ended = false;
    sync()->runCloudFilesTask([&ended](bool ok) { ended = ok; }, 0);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    sendText(22, QStringLiteral("after"));
    // Index 1 asks for the second message under 22; index 0 is the answer already read above.
    answer = waitFor(22, 1).json();
    EXPECT_EQ(answer.value(QStringLiteral("state")).toString(), QStringLiteral("success"));
    EXPECT_EQ(answer.value(QStringLiteral("code")).toInt(), 0);
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")).toString(), QStringLiteral("after"));
}

TEST_F(ReadyProxyCommandsTest, TheStateBroadcastFollowsARun)
{
    sync()->pendingCloudFilesTask(recordingTask(pagetest::md5Of(QStringLiteral("task"))));
    // The run's own callback is not needed, since the two broadcasts show its start and its end.
    sync()->runCloudFilesTask([](bool) {}, 0);
    const QVariantMap doing = waitFor(23).json();
    EXPECT_EQ(doing.value(QStringLiteral("state")).toString(), QStringLiteral("doing"));
    EXPECT_FALSE(doing.contains(QStringLiteral("result")));
    const QVariantMap done = waitFor(23, 1).json();
    EXPECT_EQ(done.value(QStringLiteral("state")).toString(), QStringLiteral("success"));
}

TEST_F(ReadyProxyCommandsTest, Command19QueuesAndCommands24And28AlsoRunAtOnce)
{
    // In each row, checks says whether the command asks the library and runs says whether it
    // executes the queued task. "19 with 1" asks but leaves the task queued; 24 and 28 do both
    // whatever their payload.
    const struct
    {
        const char *name;
        int command;
        QString payload;
        bool checks;
        bool runs;
    } rows[] = {
        {"19 with 0", 19, QStringLiteral("0"), false, false},
        {"19 with text that is no number", 19, QStringLiteral("yes"), false, false},
        {"19 with 1", 19, QStringLiteral("1"), true, false},
        {"24", 24, QStringLiteral("anything"), true, true},
        {"28", 28, QString(), true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        m_ran.clear();
        // Only this row's check may ask the library.
        proxy()->checkCloudDatabase(true, [](bool) {});
        ASSERT_TRUE(waitUntil([&] { return proxy()->isCloudDatabaseReady(); }));
        // Cleared only after the database is ready, so that the preparing check above is not
        // counted for the row.
        m_checks = 0;
        const QString md5 = pagetest::md5Of(QLatin1String(row.name));
        sync()->pendingCloudFilesTask(recordingTask(md5));
        // Forget the flag so that a gathering shows as a check.
        proxy()->onLoginStatusChanged();
        sendText(row.command, row.payload);
        // Rows that expect nothing have no event to wait for, so each row gets the same fixed
        // time.
        testsupport::processEventsFor(300);
        EXPECT_EQ(m_checks, row.checks ? 1 : 0);
        EXPECT_EQ(m_ran, row.runs ? QStringList{md5} : QStringList());
        // Empty the queue for the next row.
        bool ended = false;
        // The command 19 rows leave their task queued, and the next row would otherwise run it as
        // well and find two md5s. Here the flag is set whatever the result, as only the end
        // matters. What this run adds to m_ran is cleared at the top of the loop.
        sync()->runCloudFilesTask([&ended](bool) { ended = true; }, 0);
        ASSERT_TRUE(waitUntil([&] { return ended; }));
    }
}

TEST_F(ReadyProxyCommandsTest, WithTheSwitchOffCommandsStartNothing)
{
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), false);
    // A task is queued so that a run started in spite of the switch would show in m_ran.
    sync()->pendingCloudFilesTask(recordingTask(pagetest::md5Of(QStringLiteral("task"))));
    for (int command : {19, 24, 28})
        sendText(command, QStringLiteral("1"));
    testsupport::processEventsFor(300);
    EXPECT_EQ(m_checks, 0);
    EXPECT_TRUE(m_ran.isEmpty());
}

} // namespace
