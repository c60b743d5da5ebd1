#include <gtest/gtest.h>

#include "pagesessiontestsupport.h"
#include "testsupport.h"

#include "kclpbrdmodule.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxsyncstateinfo.h"

#include <kfabrolog.h>
#include <khost/control.h>

#include <QFile>

using namespace clpbrd;
using pagetest::PageMessage;
using pagetest::PageSessionTest;
using testsupport::waitUntil;

namespace {

const qint64 kTime = 1700000000000;

QString componentLog()
{
    QFile file(KFabroLog::instance()->logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ProxyCommandsTest : public PageSessionTest
{
protected:
    KxCloudFileProxy *proxy() const { return module()->cloudFileProxy(); }
    KxCloudFileSync *sync() const { return proxy()->cloudFileSync(); }
};

TEST_F(ProxyCommandsTest, Command22AnswersTheSyncStateWithTheRequestKey)
{
    addHistoryItem(QStringLiteral("first"), kTime);
    addHistoryItem(QStringLiteral("second"), kTime + 1);
    sendText(22, QStringLiteral("key-\"1\""));
    const QVariantMap answer = waitFor(22).json();
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")).toString(), QStringLiteral("key-\"1\""));
    EXPECT_EQ(answer.value(QStringLiteral("timestamp")).toString(), QStringLiteral("0"));
    EXPECT_EQ(answer.value(QStringLiteral("state")).toString(), QStringLiteral("error"));
    EXPECT_EQ(answer.value(QStringLiteral("result")), QVariant(false)) << "the database is not ready yet";
    EXPECT_EQ(answer.value(QStringLiteral("code")).toInt(), 100);
    EXPECT_EQ(answer.value(QStringLiteral("waitcount")), QVariant(QStringLiteral("2")))
        << "a text: the two history items have no automatic copy";
    EXPECT_EQ(answer.size(), 6);
}

TEST_F(ProxyCommandsTest, SyncStateOfARunReachesTheAnswer)
{
    khost::control::signIn({QStringLiteral("1001"), QString(), QString(), QString()});
    CloudFilesTask task;
    task.md5 = pagetest::md5Of(QStringLiteral("x"));
    task.channel = CloudFilesChannelCollect;
    task.operation = CloudFilesOperationAdd;
    task.run = [](std::function<void()> onSuccess, std::function<void()>) { onSuccess(); };
    task.finish = [](int) {};
    sync()->setDatabaseUploader([](std::function<void(bool)> done) { done(true); });
    sync()->pendingCloudFilesTask(task);
    bool ended = false;
    sync()->runCloudFilesTask([&](bool ok) { ended = ok; }, 0);
    ASSERT_TRUE(waitUntil([&] { return ended; }));

    sendText(22, QStringLiteral("k"));
    const QVariantMap answer = waitFor(22).json();
    EXPECT_EQ(answer.value(QStringLiteral("state")).toString(), QStringLiteral("success"));
    EXPECT_EQ(answer.value(QStringLiteral("timestamp")).toString(),
              QString::number(sync()->syncState()->timestamp()));
    EXPECT_GE(answer.value(QStringLiteral("timestamp")).toString().toLongLong(), kTime);
}

TEST_F(ProxyCommandsTest, BroadcastLeavesOutResultAndIsLogged)
{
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
    EXPECT_TRUE(componentLog().contains(QStringLiteral("broadcastSyncStateInfo: {")));
}

TEST_F(ProxyCommandsTest, NotifyBase64SendsTheBase64OfTheUtf8Text)
{
    const QString text = QStringLiteral("{\"name\":\"\u526A\u8D34\u677F\"}");
    proxy()->notifyBase64(30, text);
    const PageMessage message = waitFor(30);
    EXPECT_EQ(message.bytes, text.toUtf8().toBase64()) << "no terminating zero";
    proxy()->notify(31, {{QStringLiteral("a"), 1}});
    EXPECT_EQ(waitFor(31).bytes, QByteArray("{\"a\":1}"));
}

TEST_F(ProxyCommandsTest, MalformedJsonReadsAsAnEmptyObject)
{
    sendText(15, QStringLiteral("{not json"));
    const QVariantMap count = waitFor(15).json();
    EXPECT_EQ(count.value(QStringLiteral("callback")).toString(), QString());
    EXPECT_EQ(count.value(QStringLiteral("count")).toInt(), 0);

    sendText(21, QStringLiteral("[1,2]"));
    const QVariantMap size = waitFor(21).base64Json().value(QStringLiteral("result")).toMap();
    EXPECT_EQ(size.value(QStringLiteral("callback")).toString(), QString());
    EXPECT_EQ(size.value(QStringLiteral("result")), QVariant(false));
    EXPECT_EQ(size.value(QStringLiteral("size")), QVariant(QStringLiteral("0")));
}

TEST_F(ProxyCommandsTest, Commands15And20And21AnswerWithTheirCallback)
{
    QVariantMap request;
    request.insert(QStringLiteral("callback"), QStringLiteral("cb15"));
    sendJson(15, request);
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
    ASSERT_EQ(sized.size(), 1);
    const QVariantMap result = sized.value(QStringLiteral("result")).toMap();
    EXPECT_EQ(result.value(QStringLiteral("callback")).toString(), QStringLiteral("cb21"));
    EXPECT_EQ(result.size(), 3);
}

TEST_F(ProxyCommandsTest, CommandsThatStartASyncAnswerNothing)
{
    for (int command : {19, 24, 28})
        sendText(command, QStringLiteral("1"));
    for (int command : {19, 24, 28})
        EXPECT_TRUE(noneArrives(command)) << command;
}

} // namespace
