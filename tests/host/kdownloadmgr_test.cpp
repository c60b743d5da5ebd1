#include <gtest/gtest.h>

#include <kdownloadmgr.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

// Records every signal of one task, in order.
struct TaskRecorder
{
    explicit TaskRecorder(KDownloadTask *task)
    {
        QObject::connect(task, &KDownloadTask::onSuccess, [this](TASKID id, const QString &path) {
            ids.append(id);
            successes.append(path);
        });
        QObject::connect(task, &KDownloadTask::onError, [this](TASKID id, KDownloadErrorInfo info) {
            ids.append(id);
            errors.append(info);
        });
        QObject::connect(task, &KDownloadTask::onProgress, [this](TASKID, qint64 total, qint64 received) {
            progress.append({total, received});
        });
        QObject::connect(task, &KDownloadTask::onStatus,
                         [this](TASKID, DownloadStatus, DownloadStatus now) { statuses.append(now); });
    }
    int outcomes() const { return successes.size() + errors.size(); }

    QList<TASKID> ids;
    QStringList successes;
    QList<KDownloadErrorInfo> errors;
    QList<QPair<qint64, qint64>> progress;
    QList<DownloadStatus> statuses;
};

class KDownloadMgrTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    TASKID create(const QString &path, int operation, const QString &savePath = QString())
    {
        KDownloadParams params;
        params.setUrl(m_server.url(path).toString());
        params.setOperation(operation);
        params.setSavePath(savePath);
        params.setEnableSSL(true);
        return KDownloadMgr::defaultInstance()->createTask(params);
    }

    testsupport::TemporaryRoot m_root;
    TestHttpServer m_server;
};

TEST_F(KDownloadMgrTest, GetToFileGoesThroughThePartialFileAndRenames)
{
    const QByteArray body(200000, 'x');
    m_server.setResponse(QStringLiteral("/f"), HttpResponse::text(body));
    const QString savePath = m_root.path() + QStringLiteral("/sub/file.bin");
    QFile::remove(savePath);
    KDownloadTask task;
    ASSERT_TRUE(task.attach(create(QStringLiteral("/f"), 5, savePath)));
    EXPECT_EQ(task.status(), DownloadStatusWaiting);
    TaskRecorder recorder(&task);
    task.run();
    EXPECT_EQ(recorder.outcomes(), 0) << "nothing inside run()";
    EXPECT_TRUE(QFileInfo::exists(savePath + QStringLiteral(".kdtmp")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    ASSERT_EQ(recorder.successes, QStringList{savePath});
    EXPECT_EQ(recorder.ids.value(0), task.taskId());
    EXPECT_FALSE(QFileInfo::exists(savePath + QStringLiteral(".kdtmp")));
    QFile file(savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    EXPECT_TRUE(task.getData().isEmpty()) << "the file went to disk only";
    ASSERT_FALSE(recorder.progress.isEmpty());
    EXPECT_EQ(recorder.progress.last().second, body.size());
    EXPECT_EQ(recorder.statuses, (QList<DownloadStatus>{DownloadStatusRunning, DownloadStatusSucceeded}));
    EXPECT_EQ(task.status(), DownloadStatusSucceeded);
}

TEST_F(KDownloadMgrTest, FailedStatusEndsWithOneErrorAndLeavesTheTargetAlone)
{
    m_server.setResponse(QStringLiteral("/missing"), HttpResponse::text("no", 404));
    const QString savePath = m_root.path() + QStringLiteral("/missing.bin");
    KDownloadTask task;
    ASSERT_TRUE(task.attach(create(QStringLiteral("/missing"), 5, savePath)));
    TaskRecorder recorder(&task);
    task.run();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
    testsupport::processEventsFor(50);
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.successes.isEmpty());
    EXPECT_EQ(recorder.errors[0].httpStatus, 404);
    EXPECT_EQ(recorder.errors[0].detail, m_server.url(QStringLiteral("/missing")).toString());
    EXPECT_FALSE(QFileInfo::exists(savePath));
    EXPECT_EQ(task.status(), DownloadStatusFailed);
}

TEST_F(KDownloadMgrTest, PostAndPutSendBytesOrAFileAndAnswerTheBody)
{
    m_server.setHandler([](const testsupport::HttpRequest &request) { return HttpResponse::echo(request); });
    const QString uploadPath = m_root.path() + QStringLiteral("/up.txt");
    {
        QFile file(uploadPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("file content");
    }
    struct Case
    {
        int operation;
        bool fromFile;
        QByteArray method;
        QByteArray body;
    };
    const Case cases[] = {{3, false, "POST", "some bytes"},
                          {4, false, "PUT", "some bytes"},
                          {3, true, "POST", "file content"},
                          {4, true, "PUT", "file content"}};
    for (const Case &c : cases) {
        SCOPED_TRACE((c.method + (c.fromFile ? " file" : " bytes")).constData());
        KDownloadParams params;
        params.setUrl(m_server.url(QStringLiteral("/up")).toString());
        params.setOperation(c.operation);
        params.setCookie(QStringLiteral("sid=abc"));
        params.addHeader("X-Test", "1");
        if (c.fromFile)
            params.setUploadFilePath(uploadPath);
        else
            params.setUploadData("some bytes");
        KDownloadTask task;
        ASSERT_TRUE(task.attach(KDownloadMgr::defaultInstance()->createTask(params)));
        TaskRecorder recorder(&task);
        task.run();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
        ASSERT_EQ(recorder.successes.size(), 1);
        EXPECT_EQ(recorder.successes[0].toUtf8(), task.getData());
        const QJsonObject echo = QJsonDocument::fromJson(task.getData()).object();
        EXPECT_EQ(echo.value(QStringLiteral("method")).toString().toUtf8(), c.method);
        EXPECT_EQ(echo.value(QStringLiteral("body")).toString().toUtf8(), c.body);
        const QJsonObject headers = echo.value(QStringLiteral("headers")).toObject();
        EXPECT_EQ(headers.value(QStringLiteral("x-test")).toString(), QStringLiteral("1"));
        EXPECT_EQ(headers.value(QStringLiteral("cookie")).toString(), QStringLiteral("sid=abc"));
    }
}

TEST_F(KDownloadMgrTest, TimeLimitAndCancelEndTheTaskOnce)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(3000));
    KDownloadTask timed;
    ASSERT_TRUE(timed.attach(create(QStringLiteral("/slow"), 5)));
    timed.setOption(KDownloadTask::OptionTimeoutMs, 100);
    TaskRecorder timedRecorder(&timed);
    timed.run();

    KDownloadTask cancelled;
    ASSERT_TRUE(cancelled.attach(create(QStringLiteral("/slow"), 5)));
    TaskRecorder cancelledRecorder(&cancelled);
    cancelled.run();
    cancelled.cancel();
    EXPECT_EQ(cancelledRecorder.outcomes(), 0) << "nothing inside cancel()";

    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return timedRecorder.outcomes() > 0 && cancelledRecorder.outcomes() > 0; }));
    testsupport::processEventsFor(100);
    ASSERT_EQ(timedRecorder.errors.size(), 1);
    EXPECT_EQ(timedRecorder.errors[0].errorMsg, QStringLiteral("timeout"));
    EXPECT_TRUE(timedRecorder.successes.isEmpty());
    ASSERT_EQ(cancelledRecorder.errors.size(), 1);
    EXPECT_EQ(cancelledRecorder.errors[0].errorCode, 5);
    EXPECT_EQ(cancelled.status(), DownloadStatusCanceled);
}

TEST_F(KDownloadMgrTest, UnreadableUploadFileAndUnwritableTargetFailLater)
{
    KDownloadParams params;
    params.setUrl(m_server.url(QStringLiteral("/up")).toString());
    params.setOperation(4);
    params.setUploadFilePath(m_root.path() + QStringLiteral("/none.txt"));
    KDownloadTask upload;
    ASSERT_TRUE(upload.attach(KDownloadMgr::defaultInstance()->createTask(params)));
    TaskRecorder uploadRecorder(&upload);
    upload.run();

    // A folder in place of the partial file cannot be written.
    const QString savePath = m_root.path() + QStringLiteral("/blocked");
    ASSERT_TRUE(QDir().mkpath(savePath + QStringLiteral(".kdtmp")));
    KDownloadTask download;
    ASSERT_TRUE(download.attach(create(QStringLiteral("/f"), 5, savePath)));
    TaskRecorder downloadRecorder(&download);
    download.run();

    EXPECT_EQ(uploadRecorder.outcomes() + downloadRecorder.outcomes(), 0);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return uploadRecorder.outcomes() > 0 && downloadRecorder.outcomes() > 0; }));
    ASSERT_EQ(uploadRecorder.errors.size(), 1);
    EXPECT_EQ(uploadRecorder.errors[0].errorMsg, QStringLiteral("cannot read file"));
    ASSERT_EQ(downloadRecorder.errors.size(), 1);
    EXPECT_EQ(downloadRecorder.errors[0].errorMsg, QStringLiteral("cannot write file"));
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST(KDownloadMgrTls, VerifiesCertificates)
{
    testsupport::TemporaryRoot root;
    testsupport::trustTestAuthority();
    TestHttpServer trusted(TestHttpServer::Tls::Trusted);
    TestHttpServer untrusted(TestHttpServer::Tls::Untrusted);
    ASSERT_TRUE(trusted.start());
    ASSERT_TRUE(untrusted.start());
    trusted.setResponse(QStringLiteral("/a"), HttpResponse::text("secure"));
    untrusted.setResponse(QStringLiteral("/a"), HttpResponse::text("forged"));
    auto start = [](const QUrl &url, KDownloadTask &task) {
        KDownloadParams params;
        params.setUrl(url.toString());
        params.setOperation(5);
        params.setEnableSSL(true);
        task.attach(KDownloadMgr::defaultInstance()->createTask(params));
        task.run();
    };
    KDownloadTask good;
    KDownloadTask bad;
    TaskRecorder goodRecorder(&good);
    TaskRecorder badRecorder(&bad);
    start(trusted.url(QStringLiteral("/a")), good);
    start(untrusted.url(QStringLiteral("/a")), bad);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return goodRecorder.outcomes() > 0 && badRecorder.outcomes() > 0; }, 10000));
    EXPECT_EQ(goodRecorder.successes.size(), 1);
    EXPECT_EQ(good.getData(), QByteArray("secure"));
    EXPECT_EQ(badRecorder.errors.size(), 1);
    EXPECT_EQ(untrusted.requestCount(), 0);
}

} // namespace
