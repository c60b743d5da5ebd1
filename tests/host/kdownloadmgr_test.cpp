#include <gtest/gtest.h>

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <kdownloadmgr.h>

#include <QFile>
#include <QNetworkReply>

#include <memory>

using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

struct Outcome
{
    int successes = 0;
    int errors = 0;
    QString savePath;
    KDownloadErrorInfo error;
};

std::unique_ptr<KDownloadTask> startTask(const QString &url, Outcome &outcome, const QString &savePath = {})
{
    KDownloadParams params;
    params.setUrl(url);
    params.setSavePath(savePath);
    params.setOperation(5);
    params.setPriority(2);
    params.setEnableSSL(true);
    const TASKID id = KDownloadMgr::defaultInstance()->createTask(params);
    EXPECT_NE(id, 0u);
    auto task = std::make_unique<KDownloadTask>();
    EXPECT_TRUE(task->attach(id));
    QObject::connect(task.get(), &KDownloadTask::onSuccess, [&outcome](TASKID, const QString &path) {
        ++outcome.successes;
        outcome.savePath = path;
    });
    QObject::connect(task.get(), &KDownloadTask::onError, [&outcome](TASKID, KDownloadErrorInfo info) {
        ++outcome.errors;
        outcome.error = info;
    });
    task->run();
    return task;
}

bool ended(const Outcome &outcome)
{
    return testsupport::waitUntil([&] { return outcome.successes + outcome.errors > 0; });
}

TEST(KDownloadTask, KeepsTheBodyAndWritesTheSavePath)
{
    testsupport::TemporaryRoot root;
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setResponse(QStringLiteral("/file"), HttpResponse::text("payload").withHeader("X-Extra", "1"));
    Outcome outcome;
    const QString path = root.path() + QStringLiteral("/out/file.txt");
    auto task = startTask(server.url(QStringLiteral("/file")).toString(), outcome, path);
    EXPECT_EQ(outcome.successes + outcome.errors, 0); // never inside run()
    ASSERT_TRUE(ended(outcome));
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(task->getData(), QByteArray("payload"));
    EXPECT_EQ(outcome.savePath, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("payload"));
    bool found = false;
    for (const auto &header : task->responseHeaders())
        found = found || (header.first == "X-Extra" && header.second == "1");
    EXPECT_TRUE(found);
}

TEST(KDownloadTask, AnErrorStatusEndsWithOnError)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setResponse(QStringLiteral("/missing"), HttpResponse::text("gone", 404));
    Outcome outcome;
    auto task = startTask(server.url(QStringLiteral("/missing")).toString(), outcome);
    ASSERT_TRUE(ended(outcome));
    testsupport::processEventsFor(20);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.error.httpStatus, 404);
}

TEST(KDownloadTask, TlsIsVerifiedAgainstTheTrustedAuthority)
{
    testsupport::trustTestAuthority();
    TestHttpServer trusted(TestHttpServer::Tls::Trusted);
    TestHttpServer untrusted(TestHttpServer::Tls::Untrusted);
    ASSERT_TRUE(trusted.start());
    ASSERT_TRUE(untrusted.start());
    Outcome good;
    Outcome bad;
    auto first = startTask(trusted.url(QStringLiteral("/a")).toString(), good);
    auto second = startTask(untrusted.url(QStringLiteral("/a")).toString(), bad);
    ASSERT_TRUE(ended(good));
    ASSERT_TRUE(ended(bad));
    EXPECT_EQ(good.successes, 1);
    EXPECT_EQ(bad.errors, 1);
    EXPECT_EQ(bad.error.errorCode, static_cast<int>(QNetworkReply::SslHandshakeFailedError));
    EXPECT_EQ(untrusted.requestCount(), 0);
}

TEST(KDownloadTask, CancelEndsARunningTaskOnce)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setResponse(QStringLiteral("/slow"), HttpResponse::text("late").withDelay(2000));
    Outcome outcome;
    auto task = startTask(server.url(QStringLiteral("/slow")).toString(), outcome);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount() == 1; }));
    task->cancel();
    EXPECT_EQ(outcome.errors, 0);
    ASSERT_TRUE(ended(outcome));
    testsupport::processEventsFor(30);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.successes, 0);
}

TEST(KDownloadTask, UnknownTasksCannotBeAttached)
{
    KDownloadTask task;
    EXPECT_FALSE(task.attach(0));
    task.run(); // nothing attached: nothing happens
    EXPECT_EQ(task.taskId(), 0u);
}

} // namespace
