/*
 * Follows cloud transfers from registration to their end: addTransferTask hands the proxy a task,
 * the proxy polls a simulated Hoov client for its state, and the callback receives 0 for success
 * or 1 for failure. Many tests silence the client with HoovReply::Never, wait until a query has
 * been counted, and then feed in one answer through replyToLastCall; others let the client run the
 * transfers itself. The fixture's add collects completions in m_done, which the tests compare with
 * what they expect. Replies have to be configured before a task is added, since adding it is what
 * leads to the first query.
 */
#include "cloudproxytestsupport.h"

#include <kfabroclock.h>
#include <khoovresults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using clipboardtest::CloudProxyTest;
using clpbrd::TransferTask;
using khost::control::HoovReply;
using testsupport::processEventsFor;
using testsupport::waitUntil;

namespace {

namespace hoov = zolq::hoov;

// Uploads and downloads are polled through different methods, so counting calls by name tells
// which kind of task was queried.
const char kUploadQuery[] = "hoovIpcCall:getTaskState";
const char kDownloadQuery[] = "getBatchDownloadCloudFilesState";

struct Completion
{
    QString taskId;
    int result;
    bool operator==(const Completion &other) const { return taskId == other.taskId && result == other.result; }
};

TransferTask transfer(const QString &taskId, bool isDownload)
{
    TransferTask task;
    task.taskId = taskId;
    task.isDownload = isDownload;
    return task;
}

class CloudProxyTransferTest : public CloudProxyTest
{
protected:
    void SetUp() override
    {
        signIn(QStringLiteral("u1"));
        specialGroup();
        makeProxy();
        // Comes after makeProxy because the tests compare call counts as absolute numbers from
        // here on.
        khost::control::resetHoov();
    }

    void add(const TransferTask &task)
    {
        // The callback runs after add has returned, when a temporary task is already gone, so it
        // captures its own copy of the id.
        const QString id = task.taskId;
        m_proxy->addTransferTask(task, [this, id](int result, const QString &text) {
            EXPECT_TRUE(text.isEmpty());
            m_done.push_back({id, result});
        });
    }

    bool waitForCalls(const char *method, int count, int timeoutMs = 3000)
    {
        // At least count, not exactly: polling may add further queries before the condition is
        // looked at again. Tests that need an exact number check callCount afterwards.
        return waitUntil([&] { return callCount(QLatin1String(method)) >= count; }, timeoutMs);
    }

    // An upload the stand-in runs for u1; its task id.
    QString startUpload(const QString &name)
    {
        return khost::control::hoovStartUpload(QStringLiteral("u1"), QStringLiteral("a|b"),
                                               writeLocalFile(name, "bytes"));
    }

    std::vector<Completion> m_done;
};

TEST_F(CloudProxyTransferTest, UploadStatusTable)
{
    struct Case
    {
        const char *name;
        bool ok;
        int state;
        std::map<std::string, std::string> values;
        int result; // -1: still polling
    };
    // The state is judged before the status: FailedOnIpc ends the task with 1 even though the
    // status says "1". With state 0, only "1" (success) and "2" (failure) are final; any other,
    // unreadable or absent status leaves the task registered for another poll.
    const std::vector<Case> cases = {
        {"status 1", true, 0, {{"status", "1"}}, 0},
        {"status 2", true, 0, {{"status", "2"}}, 1},
        {"ok flag not looked at", false, 0, {{"status", "1"}}, 0},
        {"another state", true, hoov::IpcResultCode::FailedOnIpc, {{"status", "1"}}, 1},
        {"status 0", true, 0, {{"status", "0"}}, -1},
        {"status 3", true, 0, {{"status", "3"}}, -1},
        {"other number", true, 0, {{"status", "7"}}, -1},
        {"not a number", true, 0, {{"status", "done"}}, -1},
        {"no status", true, 0, {{"progress", "100"}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A row that is still polling leaves t1 registered, so each row gets a new proxy and fresh
        // call counts; otherwise the old task's queries would be counted in the next row.
        makeProxy();
        khost::control::resetHoov();
        khost::control::setHoovReply(kUploadQuery, HoovReply::Never);
        m_done.clear();
        add(transfer(QStringLiteral("t1"), false));
        ASSERT_TRUE(waitForCalls(kUploadQuery, 1));
        hoov::HoovIpcResult result;
        result.state = static_cast<hoov::IpcResultCode::type>(c.state);
        result.resultMap = c.values;
        ASSERT_TRUE(replyToLastCall("onHoovIpcResult", c.ok, result));
        if (c.result >= 0) {
            EXPECT_EQ(m_done, (std::vector<Completion>{{"t1", c.result}}));
            EXPECT_TRUE(m_proxy->findTransferTask(QStringLiteral("t1")).taskId.isEmpty());
            // Leaves time for a further pass to show itself; the count stays at 1 because the
            // finished task has been released.
            processEventsFor(700);
            EXPECT_EQ(callCount(QLatin1String(kUploadQuery)), 1);
        } else {
            EXPECT_TRUE(m_done.empty());
            EXPECT_EQ(m_proxy->findTransferTask(QStringLiteral("t1")).taskId, QStringLiteral("t1"));
            EXPECT_TRUE(waitForCalls(kUploadQuery, 2));
        }
    }
}

TEST_F(CloudProxyTransferTest, DownloadStateTable)
{
    struct Case
    {
        const char *name;
        QString text;
        bool hasText;
        int result; // -1: still polling
    };
    // The text is a word, a separator and a JSON object, split at the first separator, so "a|b"
    // inside the JSON stays whole. Only the exact words "finished" and "notask" are final, and
    // only with a non-empty list: entries in "success" give 0, otherwise entries in "failed" give
    // 1. Anything else is polled again, even "finished" with two empty lists.
    const std::vector<Case> cases = {
        {"finished with success", R"(finished|{"success":[{"fileid":1}],"failed":[]})", true, 0},
        {"finished with failure", R"(finished|{"success":[],"failed":[{"fileid":1}]})", true, 1},
        {"success is read first", R"(finished|{"success":[{"fileid":1}],"failed":[{"fileid":2}]})", true, 0},
        {"notask with failure", R"(notask|{"failed":[{"fileid":1}]})", true, 1},
        {"a separator inside the JSON", R"(finished|{"success":[{"msg":"a|b"}]})", true, 0},
        {"finished without lists", R"(finished|{"queued":[{"fileid":1}]})", true, -1},
        {"empty lists", R"(finished|{"success":[],"failed":[]})", true, -1},
        {"still downloading", R"(downloading|{"success":[{"fileid":1}]})", true, -1},
        {"another word", R"(nottask|{"failed":[{"fileid":1}]})", true, -1},
        {"words are case-sensitive", R"(Finished|{"success":[{"fileid":1}]})", true, -1},
        {"no separator", QStringLiteral("finished"), true, -1},
        {"no JSON object", QStringLiteral("finished|[1]"), true, -1},
        {"no text", QString(), false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeProxy();
        khost::control::resetHoov();
        khost::control::setHoovReply(kDownloadQuery, HoovReply::Never);
        m_done.clear();
        add(transfer(QStringLiteral("d1"), true));
        ASSERT_TRUE(waitForCalls(kDownloadQuery, 1));
        EXPECT_EQ(khost::control::hoovCallArguments(), QStringList{QStringLiteral("d1")});
        KRpcResponse response;
        // Without text the key is left out altogether, which is a different input from an empty
        // string under that key.
        if (c.hasText)
            response.texts.insert(QStringLiteral("jsonConten"), c.text);
        ASSERT_TRUE(replyToLastCall("onKRpcResponse", true, response));
        if (c.result >= 0) {
            EXPECT_EQ(m_done, (std::vector<Completion>{{"d1", c.result}}));
        } else {
            EXPECT_TRUE(m_done.empty());
            EXPECT_TRUE(waitForCalls(kDownloadQuery, 2));
        }
    }
}

TEST_F(CloudProxyTransferTest, TransfersOfTheStandInClientEnd)
{
    const QString fileEntry =
        khost::control::hoovAddFile(m_groupId, QStringLiteral("0"), QStringLiteral("item"), "payload");
    const QString target = m_session.root().tempDir() + QStringLiteral("/downloads");
    // With 2 steps a transfer is reported as final at its third query, so these tasks have to
    // survive several passes.
    khost::control::setHoovTransferSteps(2);
    const QString download =
        khost::control::hoovStartDownload(khost::control::hoovFileId(m_groupId, fileEntry), target);
    // No file has this id. The start still yields a task id, and the failure only shows when the
    // task is polled.
    const QString missing = khost::control::hoovStartDownload(QStringLiteral("424242"), target);
    const QString upload = startUpload(QStringLiteral("up"));
    ASSERT_FALSE(download.isEmpty());
    ASSERT_FALSE(missing.isEmpty());
    ASSERT_FALSE(upload.isEmpty());
    add(transfer(download, true));
    add(transfer(missing, true));
    add(transfer(upload, false));
    ASSERT_TRUE(waitUntil([&] { return m_done.size() == 3; }, 8000));
    // The tasks may end in any order, so both lists are sorted by task id before they are
    // compared.
    std::sort(m_done.begin(), m_done.end(),
              [](const Completion &a, const Completion &b) { return a.taskId < b.taskId; });
    std::vector<Completion> expected{{download, 0}, {missing, 1}, {upload, 0}};
    std::sort(expected.begin(), expected.end(),
              [](const Completion &a, const Completion &b) { return a.taskId < b.taskId; });
    EXPECT_EQ(m_done, expected);
    // Beyond the reported results, the effects are checked: the downloaded bytes are on disk and
    // the uploaded entry can be found in the group.
    QFile file(target + QStringLiteral("/item"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("payload"));
    EXPECT_FALSE(khost::control::hoovFindEntry(m_groupId, QStringLiteral("a|b|up"), "file").isEmpty());
}

TEST_F(CloudProxyTransferTest, OnePassQueriesEveryTaskOnceAndAnAnswerArmsTheNext)
{
    khost::control::setHoovReply(kUploadQuery, HoovReply::Never);
    khost::control::setHoovReply(kDownloadQuery, HoovReply::Never);
    add(transfer(QStringLiteral("a"), false));
    add(transfer(QStringLiteral("b"), true));
    add(transfer(QStringLiteral("c"), false));
    // Tasks a and c are uploads and b is a download, so one pass makes two upload queries and one
    // download query, sent without waiting for one another's answers.
    ASSERT_TRUE(waitForCalls(kUploadQuery, 2));
    // Unanswered queries arm nothing.
    processEventsFor(700);
    EXPECT_EQ(callCount(QLatin1String(kUploadQuery)), 2);
    EXPECT_EQ(callCount(QLatin1String(kDownloadQuery)), 1);
    // The last query of the pass is c's; its answer arms the next pass.
    hoov::HoovIpcResult running;
    running.resultMap = {{"status", "0"}};
    ASSERT_TRUE(replyToLastCall("onHoovIpcResult", true, running));
    // The second pass asks about all three tasks again, though a and b were never answered:
    // uploads go from 2 to 4 and downloads from 1 to 2.
    ASSERT_TRUE(waitForCalls(kUploadQuery, 4));
    EXPECT_EQ(callCount(QLatin1String(kDownloadQuery)), 2);
    EXPECT_TRUE(m_done.empty());
}

TEST_F(CloudProxyTransferTest, ARegistrationWithAKnownIdReplacesOnlyTheCallback)
{
    khost::control::setHoovReply(kDownloadQuery, HoovReply::Never);
    std::vector<int> first;
    std::vector<int> second;
    m_proxy->addTransferTask(transfer(QStringLiteral("t"), true), [&](int result, const QString &) {
        first.push_back(result);
    });
    // Same id, but the other kind and a message. The stored record keeps the first registration's
    // values, so the task is still polled as a download, while the result goes to the second
    // callback alone.
    TransferTask again = transfer(QStringLiteral("t"), false);
    again.message = QStringLiteral("other");
    m_proxy->addTransferTask(again, [&](int result, const QString &) { second.push_back(result); });
    const TransferTask stored = m_proxy->findTransferTask(QStringLiteral("t"));
    EXPECT_TRUE(stored.isDownload);
    EXPECT_TRUE(stored.message.isEmpty());
    ASSERT_TRUE(waitForCalls(kDownloadQuery, 1));
    EXPECT_EQ(callCount(QLatin1String(kUploadQuery)), 0);
    KRpcResponse response;
    // The list holds one empty object; having an entry is enough for success, whatever the entry
    // contains.
    response.texts.insert(QStringLiteral("jsonConten"), QStringLiteral(R"(finished|{"success":[{}]})"));
    ASSERT_TRUE(replyToLastCall("onKRpcResponse", true, response));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<int>{0});
}

TEST_F(CloudProxyTransferTest, TheCallbackRunsWhileTheTaskIsStillRegistered)
{
    khost::control::setHoovReply(kUploadQuery, HoovReply::Never);
    bool registeredDuringCallback = false;
    // The callback may look up its own task, because the proxy releases it only after the callback
    // has returned. Releasing it earlier would make this lookup come back with an empty taskId.
    m_proxy->addTransferTask(transfer(QStringLiteral("t"), false), [&](int, const QString &) {
        registeredDuringCallback = !m_proxy->findTransferTask(QStringLiteral("t")).taskId.isEmpty();
    });
    ASSERT_TRUE(waitForCalls(kUploadQuery, 1));
    hoov::HoovIpcResult result;
    result.resultMap = {{"status", "1"}};
    ASSERT_TRUE(replyToLastCall("onHoovIpcResult", true, result));
    EXPECT_TRUE(registeredDuringCallback);
    EXPECT_TRUE(m_proxy->findTransferTask(QStringLiteral("t")).taskId.isEmpty());
}

TEST_F(CloudProxyTransferTest, QueriesThatFailOrNeverAnswerEndTheTransferAndPollingGoesOn)
{
    struct Case
    {
        const char *name;
        const char *method;
        bool isDownload;
        HoovReply reply;
    };
    const std::vector<Case> cases = {
        {"upload query refused", kUploadQuery, false, HoovReply::Refuse},
        {"upload query failed", kUploadQuery, false, HoovReply::Fail},
        {"upload query never answered", kUploadQuery, false, HoovReply::Never},
        {"download query refused", kDownloadQuery, true, HoovReply::Refuse},
        {"download query never answered", kDownloadQuery, true, HoovReply::Never},
    };
    // Shortens the wait for an answer, so that the rows with HoovReply::Never end as failures
    // within the test's own waiting time.
    setProxySetting(QStringLiteral("cloudCallTimeout"), 150);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeProxy();
        khost::control::resetHoov();
        // A transfer of the other kind that keeps running.
        khost::control::setHoovTransferSteps(1000);
        // The reply is changed for one method only. The other kind of transfer is still answered
        // normally and, with 1000 steps, stays running, so it shows whether polling outlives the
        // failed task.
        const char *otherMethod = c.isDownload ? kUploadQuery : kDownloadQuery;
        const QString running =
            c.isDownload ? startUpload(QStringLiteral("running"))
                         : khost::control::hoovStartDownload(QStringLiteral("1"), m_session.root().tempDir());
        khost::control::setHoovReply(c.method, c.reply);
        m_done.clear();
        add(transfer(QStringLiteral("stuck"), c.isDownload));
        add(transfer(running, !c.isDownload));
        ASSERT_TRUE(waitUntil([&] { return !m_done.empty(); }));
        EXPECT_EQ(m_done, (std::vector<Completion>{{"stuck", 1}}));
        // Passes have already been made by now, so the count is taken here and two more queries
        // are required after the stuck task has ended.
        const int before = callCount(QLatin1String(otherMethod));
        EXPECT_TRUE(waitForCalls(otherMethod, before + 2));
    }
}

TEST_F(CloudProxyTransferTest, AStateThatIsNeverFinalEndsAtTheLimit)
{
    khost::control::setHoovReply(kDownloadQuery, HoovReply::Never);
    add(transfer(QStringLiteral("d"), true));
    KRpcResponse running;
    running.texts.insert(QStringLiteral("jsonConten"), QStringLiteral(R"(downloading|{"queued":[{}]})"));
    // Waits for the query of the given pass and answers that the download is still running; that
    // answer also arms the next pass, so the calls must be made in order 1, 2, 3.
    const auto answerPass = [&](int pass) {
        ASSERT_TRUE(waitForCalls(kDownloadQuery, pass));
        ASSERT_TRUE(replyToLastCall("onKRpcResponse", true, running));
    };
    answerPass(1);
    // The limit is 30 minutes, or 1,800,000 ms. This step moves the clock by 1,795,000 ms, so the
    // second answer still finds the task within it; the next 5,000 ms reach the limit, and the
    // third answer ends the task with 1 although it reports a running state.
    fabro::detail::advanceClock(30LL * 60 * 1000 - 5000);
    answerPass(2);
    EXPECT_TRUE(m_done.empty());
    fabro::detail::advanceClock(5000);
    answerPass(3);
    EXPECT_EQ(m_done, (std::vector<Completion>{{"d", 1}}));
    processEventsFor(700);
    EXPECT_EQ(callCount(QLatin1String(kDownloadQuery)), 3);
}

TEST_F(CloudProxyTransferTest, TheTransferLimitIsASetting)
{
    setProxySetting(QStringLiteral("cloudTransferTimeout"), 300);
    // With this many steps the upload cannot finish by itself in the time allowed, so a result of
    // 1 can only come from the lowered limit.
    khost::control::setHoovTransferSteps(1000);
    add(transfer(startUpload(QStringLiteral("slow")), false));
    ASSERT_TRUE(waitUntil([&] { return !m_done.empty(); }));
    EXPECT_EQ(m_done.front().result, 1);
    // At least one query found it still running first.
    EXPECT_GE(callCount(QLatin1String(kUploadQuery)), 1);
}

TEST_F(CloudProxyTransferTest, ALateAnswerForAReleasedTaskIsIgnored)
{
    // The upload's answers come late (its first arms a fourth pass while its
    // third, the final one, is still out), the download's at once; the
    // stand-in stores the upload at its third query and reports it stored
    // from then on.
    khost::control::setHoovTransferSteps(2);
    const QString upload = startUpload(QStringLiteral("late"));
    const QString download = khost::control::hoovStartDownload(QStringLiteral("424242"), m_session.root().tempDir());
    // The delay is long enough for several upload queries to be out at once, while the quickly
    // answered download keeps the passes going.
    khost::control::setHoovReplyDelay(kUploadQuery, 1300);
    add(transfer(upload, false));
    add(transfer(download, true));
    ASSERT_TRUE(waitForCalls(kUploadQuery, 4, 6000));
    ASSERT_TRUE(waitUntil([&] { return m_done.size() == 2; }, 5000));
    // Outlasts the 1300 ms delay, so the answer to the fourth query arrives here, after the upload
    // has been released. A second completion would make m_done longer than expected. The lists are
    // not sorted, so the download must also have ended first.
    processEventsFor(1500);
    std::vector<Completion> expected{{download, 1}, {upload, 0}};
    EXPECT_EQ(m_done, expected);
}

TEST_F(CloudProxyTransferTest, TasksStillRegisteredWhenTheProxyGoesAreDropped)
{
    // Keeps the query unanswered while the proxy is destroyed; the wait of 800 ms then covers the
    // time at which the answer would have come. The callback must not run, not even to report a
    // failure.
    khost::control::setHoovReplyDelay(kUploadQuery, 100);
    add(transfer(startUpload(QStringLiteral("x")), false));
    ASSERT_TRUE(waitForCalls(kUploadQuery, 1));
    m_proxy.reset();
    processEventsFor(800);
    EXPECT_TRUE(m_done.empty());
}

TEST(TransferTaskTest, RecordsAreKeyedByTheirTaskIdAlone)
{
    TransferTask a = transfer(QStringLiteral("1"), true);
    TransferTask b = transfer(QStringLiteral("1"), false);
    b.message = QStringLiteral("m");
    const TransferTask c = transfer(QStringLiteral("2"), true);
    EXPECT_TRUE(a == b);
    // Neither record sorts before the other, so an ordered container treats them as one key even
    // though the kind and the message differ.
    EXPECT_FALSE(a < b || b < a);
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(a != c);
}

} // namespace
