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
#include <QNetworkReply>

#include <memory>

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

// A page that shows the transfer's progress must not see an error page fill its bar.
TEST_F(KDownloadMgrTest, TheBodyOfAnErrorStatusIsNoProgress)
{
    const struct
    {
        const char *name;
        int status;
    } cases[] = {{"NotFound", 404}, {"ServerError", 500}, {"Forbidden", 403}};
    for (const auto &c : cases) {
        const QString path = QStringLiteral("/error/") + QLatin1String(c.name);
        m_server.setResponse(path, HttpResponse::text(QByteArray(50000, 'e'), c.status));
        KDownloadTask task;
        ASSERT_TRUE(task.attach(create(path, 5, m_root.path() + QStringLiteral("/error.bin"))));
        TaskRecorder recorder(&task);
        task.run();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; })) << c.name;
        ASSERT_EQ(recorder.errors.size(), 1) << c.name;
        EXPECT_EQ(recorder.errors[0].httpStatus, c.status) << c.name;
        EXPECT_TRUE(recorder.progress.isEmpty()) << c.name << ": " << recorder.progress.size() << " progress signals";
    }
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

// A body kept in memory stops at the task's bound; one that goes to a file does not.
TEST_F(KDownloadMgrTest, BodiesKeptInMemoryAreBounded)
{
    const qint64 bound = 64 * 1024;
    m_server.setResponse(QStringLiteral("/above"), HttpResponse::text(QByteArray(int(bound) + 1, 'a')));
    m_server.setResponse(QStringLiteral("/far"), HttpResponse::text(QByteArray(int(16 * bound), 'f')));
    m_server.setResponse(QStringLiteral("/at"), HttpResponse::text(QByteArray(int(bound), 'b')));
    struct Case
    {
        const char *name;
        const char *path;
        int operation; // 5 GET, 3 POST, 4 PUT
        bool toFile;
        qint64 bound;
        bool fails;
    };
    const Case cases[] = {
        {"GET above", "/above", 5, false, bound, true},
        {"GET far above", "/far", 5, false, bound, true},
        {"GET at the bound", "/at", 5, false, bound, false},
        {"POST answer above", "/above", 3, false, bound, true},
        {"PUT answer far above", "/far", 4, false, bound, true},
        {"PUT answer at the bound", "/at", 4, false, bound, false},
        {"GET to a file above", "/far", 5, true, bound, false},
        {"GET without a bound", "/far", 5, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KDownloadParams params;
        params.setUrl(m_server.url(QLatin1String(c.path)).toString());
        params.setOperation(c.operation);
        params.setMaxDataSize(c.bound);
        const QString savePath = m_root.path() + QStringLiteral("/bounded.bin");
        QFile::remove(savePath);
        if (c.toFile)
            params.setSavePath(savePath);
        if (c.operation != 5)
            params.setUploadData("up");
        KDownloadTask task;
        ASSERT_TRUE(task.attach(KDownloadMgr::defaultInstance()->createTask(params)));
        TaskRecorder recorder(&task);
        task.run();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
        testsupport::processEventsFor(30);
        ASSERT_EQ(recorder.outcomes(), 1);
        if (c.fails) {
            ASSERT_EQ(recorder.errors.size(), 1);
            EXPECT_EQ(recorder.errors[0].errorCode, static_cast<int>(QNetworkReply::UnknownContentError));
            EXPECT_EQ(recorder.errors[0].errorMsg, QStringLiteral("answer larger than 65536 bytes"));
            EXPECT_EQ(recorder.errors[0].httpStatus, 200);
            EXPECT_TRUE(task.getData().isEmpty());
            EXPECT_EQ(task.status(), DownloadStatusFailed);
        } else {
            ASSERT_EQ(recorder.successes.size(), 1);
            const qint64 size = c.toFile ? QFileInfo(savePath).size() : task.getData().size();
            EXPECT_EQ(size, QByteArray(c.path) == "/at" ? bound : 16 * bound);
        }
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

// What another origin (another port) saw of a redirected task.
TEST_F(KDownloadMgrTest, RedirectsKeepCredentialsAndBodiesWithTheirOrigin)
{
    TestHttpServer other;
    ASSERT_TRUE(other.start());
    other.setHandler([](const testsupport::HttpRequest &request) { return HttpResponse::echo(request); });
    m_server.setHandler([](const testsupport::HttpRequest &request) { return HttpResponse::echo(request); });
    auto redirect = [](int status, const QUrl &to) {
        return HttpResponse::text("moved", status).withHeader("Location", to.toEncoded());
    };
    struct Case
    {
        const char *name;
        int operation;
        int status;
        bool toOtherOrigin;
        bool succeeds;
        QByteArray method;    // as the target received it
        bool bodyArrives;
        bool credentialsArrive;
    };
    const Case cases[] = {
        {"307 of a PUT within the origin repeats it", 4, 307, false, true, "PUT", true, true},
        {"308 of a POST within the origin repeats it", 3, 308, false, true, "POST", true, true},
        {"307 of a PUT to another origin is refused", 4, 307, true, false, "", false, false},
        {"303 of a POST to another origin continues as a GET", 3, 303, true, true, "GET", false, false},
        {"302 of a GET to another origin drops the credentials", 5, 302, true, true, "GET", false, false},
        {"301 of a GET within the origin keeps them", 5, 301, false, true, "GET", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearRequests();
        other.clearRequests();
        TestHttpServer &target = c.toOtherOrigin ? other : m_server;
        m_server.setResponse(QStringLiteral("/from"), redirect(c.status, target.url(QStringLiteral("/to"))));
        KDownloadParams params;
        params.setUrl(m_server.url(QStringLiteral("/from")).toString());
        params.setOperation(c.operation);
        params.setCookie(QStringLiteral("sid=abc"));
        params.addHeader("Authorization", "Bearer secret");
        params.addHeader("X-Plain", "1");
        if (c.operation == 3 || c.operation == 4)
            params.setUploadData("the body");
        KDownloadTask task;
        ASSERT_TRUE(task.attach(KDownloadMgr::defaultInstance()->createTask(params)));
        TaskRecorder recorder(&task);
        task.run();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
        testsupport::processEventsFor(30);
        EXPECT_EQ(recorder.outcomes(), 1);
        const QList<testsupport::HttpRequest> arrived = target.requests(QStringLiteral("/to"));
        if (!c.succeeds) {
            ASSERT_EQ(recorder.errors.size(), 1);
            EXPECT_EQ(recorder.errors[0].errorCode, static_cast<int>(QNetworkReply::InsecureRedirectError));
            EXPECT_TRUE(arrived.isEmpty());
            continue;
        }
        ASSERT_EQ(recorder.successes.size(), 1);
        ASSERT_EQ(arrived.size(), 1);
        EXPECT_EQ(arrived[0].method, c.method);
        EXPECT_EQ(arrived[0].body, c.bodyArrives ? QByteArray("the body") : QByteArray());
        EXPECT_EQ(arrived[0].hasHeader("Authorization"), c.credentialsArrive);
        EXPECT_EQ(arrived[0].hasHeader("Cookie"), c.credentialsArrive);
        EXPECT_EQ(arrived[0].header("X-Plain"), QByteArray("1"));
        // The redirect's own body is not the answer.
        if (c.operation == 5) {
            EXPECT_EQ(QJsonDocument::fromJson(task.getData()).object().value(QStringLiteral("path")).toString(),
                      QStringLiteral("/to"));
        }
    }
}

TEST_F(KDownloadMgrTest, RedirectsToOtherSchemesAndEndlessOnesFail)
{
    struct Case
    {
        const char *name;
        QByteArray location;
        int code;
    };
    const QByteArray self = m_server.url(QStringLiteral("/loop")).toEncoded();
    const Case cases[] = {
        {"to a file", "file:///etc/passwd", static_cast<int>(QNetworkReply::InsecureRedirectError)},
        {"to ftp", "ftp://127.0.0.1/x", static_cast<int>(QNetworkReply::InsecureRedirectError)},
        {"to itself for ever", self, static_cast<int>(QNetworkReply::TooManyRedirectsError)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setResponse(QStringLiteral("/loop"), HttpResponse::text("", 302).withHeader("Location", c.location));
        const QString savePath = m_root.path() + QStringLiteral("/loop.bin");
        KDownloadTask task;
        ASSERT_TRUE(task.attach(create(QStringLiteral("/loop"), 5, savePath)));
        TaskRecorder recorder(&task);
        task.run();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }, 10000));
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_EQ(recorder.errors[0].errorCode, c.code);
        EXPECT_FALSE(QFileInfo::exists(savePath));
        EXPECT_FALSE(QFileInfo::exists(savePath + QStringLiteral(".kdtmp")));
    }
}

TEST(KDownloadMgrRedirect, NeverFromHttpsToHttp)
{
    testsupport::TemporaryRoot root;
    testsupport::trustTestAuthority();
    TestHttpServer secure(TestHttpServer::Tls::Trusted);
    TestHttpServer plain;
    ASSERT_TRUE(secure.start());
    ASSERT_TRUE(plain.start());
    secure.setResponse(QStringLiteral("/from"),
                       HttpResponse::text("", 302).withHeader("Location", plain.url(QStringLiteral("/to")).toEncoded()));
    KDownloadParams params;
    params.setUrl(secure.url(QStringLiteral("/from")).toString());
    params.setOperation(5);
    KDownloadTask task;
    ASSERT_TRUE(task.attach(KDownloadMgr::defaultInstance()->createTask(params)));
    TaskRecorder recorder(&task);
    task.run();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }, 10000));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].errorCode, static_cast<int>(QNetworkReply::InsecureRedirectError));
    EXPECT_EQ(plain.requestCount(), 0);
}

TEST_F(KDownloadMgrTest, OnlyWebAddressesAndSafeHeadersAreSent)
{
    struct Case
    {
        const char *name;
        QString url;
        QByteArray headerName;
        QByteArray headerValue;
        QString cookie;
        QString message;
    };
    const QString web = m_server.url(QStringLiteral("/x")).toString();
    const Case cases[] = {
        {"a file address", QStringLiteral("file:///etc/passwd"), "", "", QString(), QStringLiteral("invalid address")},
        {"a resource", QStringLiteral("qrc:/x"), "", "", QString(), QStringLiteral("invalid address")},
        {"a header value with CR LF", web, "X-A", "1\r\nX-Injected: 1", QString(),
         QStringLiteral("header holds a line break")},
        {"a header name with LF", web, "X-A\nX-Injected", "1", QString(), QStringLiteral("header holds a line break")},
        {"a cookie with CR LF", web, "", "", QStringLiteral("sid=1\r\nX-Injected: 1"),
         QStringLiteral("header holds a line break")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KDownloadParams params;
        params.setUrl(c.url);
        params.setOperation(5);
        params.setCookie(c.cookie);
        if (!c.headerName.isEmpty())
            params.addHeader(c.headerName, c.headerValue);
        KDownloadTask task;
        ASSERT_TRUE(task.attach(KDownloadMgr::defaultInstance()->createTask(params)));
        TaskRecorder recorder(&task);
        task.run();
        EXPECT_EQ(recorder.outcomes(), 0) << "nothing inside run()";
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_EQ(recorder.errors[0].errorMsg, c.message);
    }
    EXPECT_EQ(m_server.requestCount(), 0);
}

// A partial file is of no use to anybody once its run has ended without the file.
TEST_F(KDownloadMgrTest, PartialFilesGoWithRunsThatEndWithoutTheFile)
{
    m_server.setResponse(QStringLiteral("/missing"), HttpResponse::text("no", 404));
    HttpResponse slow = HttpResponse::text(QByteArray(100, 'x')).withDelay(3000);
    m_server.setResponse(QStringLiteral("/slow"), slow);
    enum End
    {
        Failed,
        Cancelled,
        TimedOut,
        Destroyed,
        Detached
    };
    struct Case
    {
        const char *name;
        const char *path;
        End end;
    };
    const Case cases[] = {{"an error status", "/missing", Failed},
                          {"a cancel", "/slow", Cancelled},
                          {"the time limit", "/slow", TimedOut},
                          {"the task object's end", "/slow", Destroyed},
                          {"a detach", "/slow", Detached}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString savePath = m_root.path() + QStringLiteral("/partial.bin");
        const QString partial = savePath + QStringLiteral(".kdtmp");
        auto task = std::make_unique<KDownloadTask>();
        ASSERT_TRUE(task->attach(create(QLatin1String(c.path), 5, savePath)));
        if (c.end == TimedOut)
            task->setOption(KDownloadTask::OptionTimeoutMs, 100);
        TaskRecorder recorder(task.get());
        task->run();
        ASSERT_TRUE(QFileInfo::exists(partial));
        switch (c.end) {
        case Failed:
        case TimedOut:
            ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
            break;
        case Cancelled:
            task->cancel();
            ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.outcomes() > 0; }));
            break;
        case Destroyed:
            task.reset();
            break;
        case Detached:
            task->detach();
            break;
        }
        EXPECT_FALSE(QFileInfo::exists(partial));
        EXPECT_FALSE(QFileInfo::exists(savePath));
    }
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
