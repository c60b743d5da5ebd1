#include <gtest/gtest.h>

#include "testsupport.h"

#include <khost/control.h>
#include <kxhoovasyncreceiver.h>
#include <kxhoovasyncreceiverex.h>

#include <QPointer>

#include <memory>
#include <string>

namespace {

namespace hoov = zolq::hoov;
using khost::control::HoovReply;

// Counts the runs of a callback and tells whether it was destroyed.
struct CallbackProbe
{
    int runs = 0;
    bool lastOk = false;
    void *lastResult = nullptr;
    std::shared_ptr<int> token = std::make_shared<int>(0);

    KxHoovReplyCallback callback()
    {
        auto held = token;
        return [this, held](bool ok, void *result) {
            ++runs;
            lastOk = ok;
            lastResult = result;
        };
    }
    // Whether every copy of the callback is gone.
    bool destroyed() const { return token.use_count() == 1; }
};

template <typename Receiver> class HoovAsyncReceiverTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        khost::control::resetHoov();
        m_groupId = khost::control::hoovAddGroup(QStringLiteral("u1"), QStringLiteral("special"),
                                                 QStringLiteral("clipboard"));
    }

    // A real call through the host's client: the group list of "u1".
    void callGroupList(KxHoovReplyCallback callback)
    {
        const std::string userId = "u1";
        hoovAsyncCall<hoov::GetGroupInfoListResult>(m_receiver, QStringLiteral("getGroupInfoList"),
                                                    QGenericArgument("std::string", &userId),
                                                    std::move(callback));
    }

    // A reply as the client delivers it: the named slot, called by name.
    void reply(bool ok, const QString &requestId, const hoov::HoovIpcResult &result = hoov::HoovIpcResult())
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(m_receiver.data(), "onHoovIpcResult", Qt::DirectConnection,
                                              Q_ARG(bool, ok), Q_ARG(QString, requestId),
                                              Q_ARG(zolq::hoov::HoovIpcResult, result)));
    }

    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_application = std::make_unique<KCoreApplication>();
    QObject m_owner;
    QPointer<Receiver> m_receiver = new Receiver(&m_owner);
    QString m_groupId;
};

using Receivers = ::testing::Types<clpbrd::KxHoovAsyncReceiver, KxHoovAsyncReceiverEx>;
TYPED_TEST_SUITE(HoovAsyncReceiverTest, Receivers);

TYPED_TEST(HoovAsyncReceiverTest, ReplyReachesTheCallbackAfterTheCallHasReturned)
{
    int groups = -1;
    bool okSeen = false;
    this->callGroupList([&](bool ok, void *result) {
        okSeen = ok;
        groups = static_cast<int>(static_cast<hoov::GetGroupInfoListResult *>(result)->groups.size());
    });
    const QString requestId = khost::control::hoovLastRequestId();
    EXPECT_FALSE(requestId.isEmpty());
    EXPECT_EQ(groups, -1) << "the callback ran inside the call";
    EXPECT_TRUE(this->m_receiver->hasCallback(requestId));
    ASSERT_TRUE(testsupport::waitUntil([&] { return groups != -1; }));
    EXPECT_TRUE(okSeen);
    EXPECT_EQ(groups, 1);
    EXPECT_FALSE(this->m_receiver->hasCallback(requestId));
}

TYPED_TEST(HoovAsyncReceiverTest, UnknownAndEmptyIdsCallNothing)
{
    CallbackProbe known;
    CallbackProbe empty;
    this->m_receiver->registerCallback(QStringLiteral("r1"), known.callback());
    this->m_receiver->registerCallback(QString(), empty.callback());
    this->reply(true, QStringLiteral("r2"));
    this->reply(true, QString());
    EXPECT_EQ(known.runs, 0);
    EXPECT_EQ(empty.runs, 0);
    EXPECT_TRUE(this->m_receiver->hasCallback(QStringLiteral("r1")));
    EXPECT_TRUE(this->m_receiver->hasCallback(QString()));
    this->reply(true, QStringLiteral("r1"));
    EXPECT_EQ(known.runs, 1);
}

TYPED_TEST(HoovAsyncReceiverTest, SecondRegistrationUnderAnIdReplacesTheFirst)
{
    CallbackProbe first;
    CallbackProbe second;
    this->m_receiver->registerCallback(QStringLiteral("r"), first.callback());
    this->m_receiver->registerCallback(QStringLiteral("r"), second.callback());
    EXPECT_TRUE(first.destroyed());
    this->reply(true, QStringLiteral("r"));
    this->reply(true, QStringLiteral("r"));
    EXPECT_EQ(first.runs, 0);
    EXPECT_EQ(second.runs, 1);
    EXPECT_TRUE(second.destroyed());
}

TYPED_TEST(HoovAsyncReceiverTest, FailedReplyReachesItsCallbackOnce)
{
    CallbackProbe probe;
    hoov::HoovIpcResult result;
    result.state = hoov::IpcResultCode::FailedOnRpc;
    this->m_receiver->registerCallback(QStringLiteral("r"), probe.callback());
    this->reply(false, QStringLiteral("r"), result);
    this->reply(true, QStringLiteral("r"), result);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_FALSE(probe.lastOk);
    EXPECT_FALSE(this->m_receiver->hasCallback(QStringLiteral("r")));

    // The same through the client, told to fail.
    khost::control::setHoovReply(QStringLiteral("getGroupInfoList"), HoovReply::Fail);
    int runs = 0;
    this->callGroupList([&](bool ok, void *reply) {
        ++runs;
        EXPECT_FALSE(ok);
        EXPECT_EQ(static_cast<hoov::GetGroupInfoListResult *>(reply)->state,
                  hoov::IpcResultCode::FailedOnIpc);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs == 1; }));
}

TYPED_TEST(HoovAsyncReceiverTest, EntryHoldingAnEmptyFunctionStays)
{
    this->m_receiver->registerCallback(QStringLiteral("r"), KxHoovReplyCallback());
    this->reply(true, QStringLiteral("r"));
    EXPECT_TRUE(this->m_receiver->hasCallback(QStringLiteral("r")));
}

TYPED_TEST(HoovAsyncReceiverTest, CallbackMayStartANewCall)
{
    int firstRuns = 0;
    int secondRuns = 0;
    this->callGroupList([&](bool, void *) {
        ++firstRuns;
        this->callGroupList([&](bool ok, void *) {
            EXPECT_TRUE(ok);
            ++secondRuns;
        });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return secondRuns == 1; }));
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(khost::control::hoovCalls().size(), 2);
}

TYPED_TEST(HoovAsyncReceiverTest, DestroyingTheReceiverDropsPendingCallbacks)
{
    khost::control::setHoovReplyDelay(QString(), 30);
    CallbackProbe probe;
    this->callGroupList(probe.callback());
    EXPECT_FALSE(probe.destroyed());
    delete this->m_receiver.data();
    EXPECT_TRUE(probe.destroyed());
    testsupport::processEventsFor(120);
    EXPECT_EQ(probe.runs, 0);
}

TYPED_TEST(HoovAsyncReceiverTest, CallsWithoutAnAnswerNeverRunTheirCallback)
{
    struct Case
    {
        const char *name;
        std::function<void(HoovAsyncReceiverTest<TypeParam> *)> arrange;
        int callsMade;
    };
    const Case cases[] = {
        {"client refuses the call",
         [](HoovAsyncReceiverTest<TypeParam> *) {
             khost::control::setHoovReply(QStringLiteral("getGroupInfoList"), HoovReply::Refuse);
         },
         1},
        {"host without a client",
         [](HoovAsyncReceiverTest<TypeParam> *) { khost::control::setCloudSvrProxyAvailable(false); }, 0},
        {"no core application", [](HoovAsyncReceiverTest<TypeParam> *test) { test->m_application.reset(); },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        khost::control::resetHoov();
        if (!this->m_application)
            this->m_application = std::make_unique<KCoreApplication>();
        c.arrange(this);
        CallbackProbe probe;
        this->callGroupList(probe.callback());
        EXPECT_TRUE(probe.destroyed());
        EXPECT_EQ(khost::control::hoovCalls().size(), c.callsMade);
        testsupport::processEventsFor(20);
        EXPECT_EQ(probe.runs, 0);
    }
}

TYPED_TEST(HoovAsyncReceiverTest, GoneReceiverMakesNoCall)
{
    CallbackProbe probe;
    const std::string userId = "u1";
    hoovAsyncCall<hoov::GetGroupInfoListResult>(QPointer<TypeParam>(), QStringLiteral("getGroupInfoList"),
                                                QGenericArgument("std::string", &userId), probe.callback());
    EXPECT_TRUE(khost::control::hoovCalls().isEmpty());
    EXPECT_TRUE(probe.destroyed());
}

TEST(HoovAsyncCall, ResultSlotIsOnFollowedByTheBareTypeName)
{
    EXPECT_EQ(hoovResultSlotName<hoov::GetStorageInfoResult>(), QStringLiteral("onGetStorageInfoResult"));
    EXPECT_EQ(hoovResultSlotName<hoov::HoovIpcResult>(), QStringLiteral("onHoovIpcResult"));
    EXPECT_EQ(hoovResultSlotName<KRpcResponse>(), QStringLiteral("onKRpcResponse"));
    EXPECT_EQ(hoovResultSlotName<hoov::GetInfoListResult>(), QStringLiteral("onGetInfoListResult"));
    EXPECT_EQ(hoovResultSlotName<hoov::GetWorkspaceStatusResult>(),
              QStringLiteral("onGetWorkspaceStatusResult"));
}

// Each result slot hands the callback the address of the very record it got.
template <typename Result>
void expectSlotHandsOnItsResult(QObject *receiver, KxHoovCallbackTable *table, const char *slot,
                                const char *typeName)
{
    SCOPED_TRACE(slot);
    Result result;
    const void *seen = nullptr;
    table->registerCallback(QStringLiteral("r"), [&](bool ok, void *address) {
        EXPECT_TRUE(ok);
        seen = address;
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(receiver, slot, Qt::DirectConnection, Q_ARG(bool, true),
                                          Q_ARG(QString, QStringLiteral("r")),
                                          QGenericArgument(typeName, &result)));
    EXPECT_EQ(seen, &result);
}

TEST(HoovAsyncReceivers, EveryResultSlotReachesTheCallback)
{
    clpbrd::KxHoovAsyncReceiver clipboard;
    expectSlotHandsOnItsResult<hoov::HoovIpcResult>(&clipboard, &clipboard, "onHoovIpcResult",
                                                    "zolq::hoov::HoovIpcResult");
    expectSlotHandsOnItsResult<hoov::GetGroupInfoListResult>(
        &clipboard, &clipboard, "onGetGroupInfoListResult", "zolq::hoov::GetGroupInfoListResult");
    expectSlotHandsOnItsResult<hoov::GetInfoListResult>(&clipboard, &clipboard, "onGetInfoListResult",
                                                        "zolq::hoov::GetInfoListResult");
    expectSlotHandsOnItsResult<hoov::RemoveResult>(&clipboard, &clipboard, "onRemoveResult",
                                                   "zolq::hoov::RemoveResult");
    expectSlotHandsOnItsResult<hoov::DownloadCloudFilesExResult>(
        &clipboard, &clipboard, "onDownloadCloudFilesExResult", "zolq::hoov::DownloadCloudFilesExResult");
    expectSlotHandsOnItsResult<KRpcResponse>(&clipboard, &clipboard, "onKRpcResponse", "KRpcResponse");
    expectSlotHandsOnItsResult<hoov::CreateFolderResult>(&clipboard, &clipboard, "onCreateFolderResult",
                                                         "zolq::hoov::CreateFolderResult");

    KxHoovAsyncReceiverEx service;
    expectSlotHandsOnItsResult<hoov::HoovIpcResult>(&service, &service, "onHoovIpcResult",
                                                    "zolq::hoov::HoovIpcResult");
    expectSlotHandsOnItsResult<hoov::GetGroupInfoListResult>(&service, &service, "onGetGroupInfoListResult",
                                                             "zolq::hoov::GetGroupInfoListResult");
    expectSlotHandsOnItsResult<hoov::GetInfoListResult>(&service, &service, "onGetInfoListResult",
                                                        "zolq::hoov::GetInfoListResult");
    expectSlotHandsOnItsResult<hoov::RemoveResult>(&service, &service, "onRemoveResult",
                                                   "zolq::hoov::RemoveResult");
    expectSlotHandsOnItsResult<hoov::DownloadCloudFilesExResult>(
        &service, &service, "onDownloadCloudFilesExResult", "zolq::hoov::DownloadCloudFilesExResult");
    expectSlotHandsOnItsResult<KRpcResponse>(&service, &service, "onKRpcResponse", "KRpcResponse");
    expectSlotHandsOnItsResult<hoov::GetStorageInfoResult>(&service, &service, "onGetStorageInfoResult",
                                                           "zolq::hoov::GetStorageInfoResult");
    expectSlotHandsOnItsResult<hoov::GetWorkspaceStatusResult>(
        &service, &service, "onGetWorkspaceStatusResult", "zolq::hoov::GetWorkspaceStatusResult");
    expectSlotHandsOnItsResult<hoov::GetCorpSpecialResult>(&service, &service, "onGetCorpSpecialResult",
                                                           "zolq::hoov::GetCorpSpecialResult");

    // Each receiver offers only its own result slots.
    EXPECT_LT(clipboard.metaObject()->indexOfMethod(
                  "onGetStorageInfoResult(bool,QString,zolq::hoov::GetStorageInfoResult)"),
              0);
    EXPECT_LT(service.metaObject()->indexOfMethod(
                  "onCreateFolderResult(bool,QString,zolq::hoov::CreateFolderResult)"),
              0);
}

} // namespace
