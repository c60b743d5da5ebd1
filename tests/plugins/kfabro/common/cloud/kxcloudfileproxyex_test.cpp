#include <gtest/gtest.h>

#include "testsupport.h"

#include <khost/control.h>
#include <ksettings.h>
#include <kxcloudfileproxyex.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUuid>

#include <memory>

namespace {

namespace hoov = zolq::hoov;
using khost::control::HoovReply;

QString kBatchMethod()
{
    return QStringLiteral("getBatchDownloadCloudFilesState");
}

void signIn(const QString &userId)
{
    khost::control::signIn({userId, QString(), QString(), userId + QStringLiteral("-nick")});
}

struct UploadReports
{
    QList<KCloudUploadFileState> progress;
    QList<KCloudUploadFileState> finished;
    QList<KCloudUploadFileState> failed;
    int total() const { return progress.size() + finished.size() + failed.size(); }
};

struct DownloadReports
{
    QList<KCloudDownloadFileState> progress;
    QList<KCloudDownloadFileState> finished;
    QList<KCloudDownloadFileState> failed;
    int total() const { return progress.size() + finished.size() + failed.size(); }
};

class CloudFileProxyExTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        khost::control::resetHoov();
        khost::control::signOut();
    }

    void makeProxy()
    {
        m_proxy = std::make_unique<KxCloudFileProxyEx>();
        m_receiver = m_proxy->findChild<KxHoovAsyncReceiverEx *>();
    }

    void signedInProxy(const QString &userId = QStringLiteral("u1"))
    {
        signIn(userId);
        makeProxy();
        // The set-up's workspace query.
        ASSERT_TRUE(testsupport::waitUntil([] { return callCount("getWorkspaceStatus") >= 1; }));
        testsupport::processEventsFor(10);
    }

    static int callCount(const QString &method) { return khost::control::hoovCalls().count(method); }

    static void setPersonalViewStatus(const QString &viewStatus,
                                      const QString &status = QStringLiteral("active"))
    {
        khost::control::hoovSetWorkspaces(
            QStringLiteral("c1"), {QVariantMap{{"id", "0"},
                                               {"name", "personal"},
                                               {"status", status},
                                               {"extraParam", QVariantMap{{"viewStatus", viewStatus}}}}});
    }

    QString writeLocalFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_root.tempDir() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // A registered upload task whose reports land in `reports`.
    QPointer<KCloudTransferTask> addUpload(const QString &key, const QString &taskId, UploadReports &reports)
    {
        auto *task = new KCloudTransferTask;
        task->key = key;
        task->taskId = taskId;
        task->upload.progress = [&reports](const QString &, const KCloudUploadFileState &s) {
            reports.progress.append(s);
        };
        task->upload.finished = [&reports](const QString &, const KCloudUploadFileState &s) {
            reports.finished.append(s);
        };
        task->upload.failed = [&reports](const QString &, const KCloudUploadFileState &s) {
            reports.failed.append(s);
        };
        m_tasks.emplace_back(task);
        m_proxy->addUploadTask(task);
        return task;
    }

    QPointer<KCloudTransferTask> addDownload(const QString &key, const QString &fileId,
                                             const QString &downloadId, DownloadReports &reports)
    {
        auto *task = new KCloudTransferTask;
        task->key = key;
        task->taskId = QStringLiteral("task-") + key;
        task->fileId = fileId;
        task->downloadId = downloadId;
        task->download.progress = [&reports](const QString &, const KCloudDownloadFileState &s) {
            reports.progress.append(s);
        };
        task->download.finished = [&reports](const QString &, const KCloudDownloadFileState &s) {
            reports.finished.append(s);
        };
        task->download.failed = [&reports](const QString &, const KCloudDownloadFileState &s) {
            reports.failed.append(s);
        };
        m_tasks.emplace_back(task);
        m_proxy->addDownloadTask(task);
        return task;
    }

    // A stored cloud file of u1's special group; its file id.
    QString cloudFile(const QString &name, const QByteArray &content)
    {
        if (m_groupId.isEmpty())
            m_groupId = khost::control::hoovAddGroup(QStringLiteral("u1"), QStringLiteral("special"),
                                                     QStringLiteral("mine"));
        const QString entryId = khost::control::hoovAddFile(m_groupId, QStringLiteral("0"), name, content);
        return khost::control::hoovFileId(m_groupId, entryId);
    }

    // Delivers a reply to the last call as the client would.
    template <typename Result>
    void replyToLastCall(const char *slot, const char *typeName, bool ok, const Result &result)
    {
        ASSERT_TRUE(m_receiver);
        ASSERT_TRUE(QMetaObject::invokeMethod(m_receiver, slot, Qt::DirectConnection, Q_ARG(bool, ok),
                                              Q_ARG(QString, khost::control::hoovLastRequestId()),
                                              QGenericArgument(typeName, &result)));
    }

    testsupport::TemporaryRoot m_root;
    KCoreApplication m_application;
    std::unique_ptr<KxCloudFileProxyEx> m_proxy;
    QPointer<KxHoovAsyncReceiverEx> m_receiver;
    QString m_groupId;
    // Tasks the proxy did not delete are released with the test.
    std::vector<QPointer<KCloudTransferTask>> m_tasks;

    void TearDown() override
    {
        m_proxy.reset();
        // A poll cycle still scheduled owns a slot object that only its run
        // releases; let it run (it finds the proxy gone) before the test ends.
        testsupport::processEventsFor(600);
        for (const QPointer<KCloudTransferTask> &task : m_tasks)
            delete task.data();
    }
};

// ---- Set-up, workspace and company ----------------------------------------

TEST_F(CloudFileProxyExTest, SetUpLearnsTheWorkspaceStateAndTheCompanysSpecialGroup)
{
    setPersonalViewStatus(QStringLiteral("[{\"status\":\"ip_forbidden\"}]"));
    khost::control::hoovAddGroup(QStringLiteral("u2"), QStringLiteral("team"), QStringLiteral("Team"),
                                 QStringLiteral("c1"));
    const QString special = khost::control::hoovAddGroup(QStringLiteral("u3"), QStringLiteral("corpspecial"),
                                                         QStringLiteral("Company"), QStringLiteral("c1"));
    signIn(QStringLiteral("u1"));
    makeProxy();
    // Nothing is answered inside the constructor.
    EXPECT_FALSE(m_proxy->isWorkspaceForbidden());
    EXPECT_EQ(m_proxy->corpSpecialGroupId(), QStringLiteral("0"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_proxy->corpSpecialGroupId() == special; }));
    EXPECT_TRUE(m_proxy->isWorkspaceForbidden());
    EXPECT_EQ(khost::control::hoovCalls(), (QStringList{"getWorkspaceStatus", "getCorpSpecial"}));
}

TEST_F(CloudFileProxyExTest, WorkspaceAnswers)
{
    signedInProxy();
    const QVariantMap otherForbidden{
        {"id", "5"},
        {"status", "active"},
        {"extraParam", QVariantMap{{"viewStatus", "[{\"status\":\"ip_forbidden\"}]"}}}};
    struct Case
    {
        const char *name;
        QVariantList workspaces;
        bool forbidden;
    };
    const auto personal = [](const QVariant &viewStatus, const QString &status = QStringLiteral("active")) {
        QVariantMap workspace{{"id", "0"}, {"status", status}};
        if (viewStatus.isValid())
            workspace.insert("extraParam", QVariantMap{{"viewStatus", viewStatus}});
        return QVariant(workspace);
    };
    const Case cases[] = {
        {"only another workspace is forbidden", {otherForbidden}, false},
        {"personal workspace without viewStatus", {personal(QVariant())}, false},
        {"first entry forbidden", {personal("[{\"status\":\"ip_forbidden\"},{\"status\":\"ok\"}]")}, true},
        {"only a later entry forbidden",
         {personal("[{\"status\":\"ok\"},{\"status\":\"ip_forbidden\"}]")},
         false},
        {"empty array", {personal("[]")}, false},
        {"not JSON", {personal("ip_forbidden")}, false},
        {"a JSON object, not an array", {personal("{\"status\":\"ip_forbidden\"}")}, false},
        {"inactive personal workspace is not listed",
         {personal("[{\"status\":\"ip_forbidden\"}]", "frozen")},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        khost::control::hoovSetWorkspaces(QStringLiteral("c1"), c.workspaces);
        int answers = 0;
        bool forbidden = !c.forbidden;
        m_proxy->getWorkspaceStatus([&](bool value) {
            ++answers;
            forbidden = value;
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return answers == 1; }));
        EXPECT_EQ(forbidden, c.forbidden);
    }
    // A query of another caller leaves the proxy's own answer alone.
    EXPECT_FALSE(m_proxy->isWorkspaceForbidden());
}

TEST_F(CloudFileProxyExTest, FailedWorkspaceQueriesAnswerFalseAndUnansweredOnesNothing)
{
    setPersonalViewStatus(QStringLiteral("[{\"status\":\"ip_forbidden\"}]"));
    signedInProxy();
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        int answers;
    };
    const Case cases[] = {
        {"reply not ok", [] { khost::control::setHoovReply("getWorkspaceStatus", HoovReply::Fail); }, 1},
        {"state not Succeeded", [] { khost::control::setHoovResultState("getWorkspaceStatus", 3); }, 1},
        {"never answered", [] { khost::control::setHoovReply("getWorkspaceStatus", HoovReply::Never); }, 0},
        {"refused", [] { khost::control::setHoovReply("getWorkspaceStatus", HoovReply::Refuse); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        khost::control::resetHoov();
        c.arrange();
        int answers = 0;
        bool forbidden = true;
        m_proxy->getWorkspaceStatus([&](bool value) {
            ++answers;
            forbidden = value;
        });
        EXPECT_EQ(callCount("getWorkspaceStatus"), 1);
        if (c.answers) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return answers == 1; }));
            EXPECT_FALSE(forbidden);
        } else {
            testsupport::processEventsFor(50);
            EXPECT_EQ(answers, 0);
        }
        // A failed answer starts no company query.
        EXPECT_EQ(callCount("getCorpSpecial"), 0);
    }
}

TEST_F(CloudFileProxyExTest, NobodySignedInAsksNothingAndKeepsWhatItKnew)
{
    makeProxy();
    testsupport::processEventsFor(20);
    EXPECT_TRUE(khost::control::hoovCalls().isEmpty());

    setPersonalViewStatus(QStringLiteral("[{\"status\":\"ip_forbidden\"}]"));
    const QString special = khost::control::hoovAddGroup(QStringLiteral("u3"), QStringLiteral("corpspecial"),
                                                         QStringLiteral("Company"), QStringLiteral("c1"));
    signIn(QStringLiteral("u1"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_proxy->corpSpecialGroupId() == special; }));
    EXPECT_TRUE(m_proxy->isWorkspaceForbidden());

    khost::control::resetHoov();
    khost::control::signOut();
    testsupport::processEventsFor(20);
    int answers = 0;
    m_proxy->getWorkspaceStatus([&](bool) { ++answers; });
    m_proxy->getCorpSpecialGroupId(QStringLiteral("c1"));
    testsupport::processEventsFor(20);
    EXPECT_TRUE(khost::control::hoovCalls().isEmpty());
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(m_proxy->isWorkspaceForbidden());
    // The explicit company query resets the id before it finds nobody signed in.
    EXPECT_EQ(m_proxy->corpSpecialGroupId(), QStringLiteral("0"));
}

TEST_F(CloudFileProxyExTest, WorkspaceQueryWhileSignedOutDoesNotResetTheCompanyGroup)
{
    const QString special = khost::control::hoovAddGroup(QStringLiteral("u3"), QStringLiteral("corpspecial"),
                                                         QStringLiteral("Company"), QStringLiteral("c1"));
    setPersonalViewStatus(QStringLiteral("[]"));
    signedInProxy();
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_proxy->corpSpecialGroupId() == special; }));
    khost::control::signOut();
    m_proxy->getWorkspaceStatus([](bool) { ADD_FAILURE() << "answered while signed out"; });
    EXPECT_EQ(m_proxy->corpSpecialGroupId(), special);
}

TEST_F(CloudFileProxyExTest, CompanyQueryTakesTheFirstGroupTypedExactlyCorpspecial)
{
    signedInProxy();
    khost::control::hoovAddGroup("u2", "CorpSpecial", "case differs", "c2");
    khost::control::hoovAddGroup("u2", "corpspecial ", "trailing blank", "c2");
    khost::control::hoovAddGroup("u2", "team", "team", "c3");
    const QString first = khost::control::hoovAddGroup("u2", "corpspecial", "first", "c3");
    khost::control::hoovAddGroup("u2", "corpspecial", "second", "c3");

    struct Case
    {
        const char *name;
        QString companyId;
        std::function<void()> arrange;
        QString expected;
    };
    const Case cases[] = {
        {"only near misses", "c2", [] {}, "0"},
        {"first of two matches", "c3", [] {}, first},
        {"no such company", "c9", [] {}, "0"},
        {"reply not ok", "c3", [] { khost::control::setHoovReply("getCorpSpecial", HoovReply::Fail); }, "0"},
        {"state not Succeeded", "c3", [] { khost::control::setHoovResultState("getCorpSpecial", 9); }, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        khost::control::resetHoov();
        c.arrange();
        // Each query starts from "0", also after one that found a group.
        m_proxy->getCorpSpecialGroupId(c.companyId);
        EXPECT_EQ(m_proxy->corpSpecialGroupId(), QStringLiteral("0"));
        ASSERT_TRUE(testsupport::waitUntil([] { return khost::control::hoovCalls().size() == 1; }));
        testsupport::processEventsFor(30);
        EXPECT_EQ(m_proxy->corpSpecialGroupId(), c.expected);
    }

    // A matching group without an id leaves "0".
    khost::control::resetHoov();
    khost::control::setHoovReply("getCorpSpecial", HoovReply::Never);
    m_proxy->getCorpSpecialGroupId(QStringLiteral("c3"));
    hoov::GetCorpSpecialResult result;
    hoov::GroupInfo nameless;
    nameless.type = "corpspecial";
    result.groups = {nameless, hoov::GroupInfo()};
    result.groups[1].type = "corpspecial";
    result.groups[1].id = "77";
    replyToLastCall("onGetCorpSpecialResult", "zolq::hoov::GetCorpSpecialResult", true, result);
    EXPECT_EQ(m_proxy->corpSpecialGroupId(), QStringLiteral("0"));
}

// ---- Storage and sync root -------------------------------------------------

TEST_F(CloudFileProxyExTest, StorageQueryAnswersWithTheClientsSizes)
{
    signedInProxy();
    cloudFile(QStringLiteral("a"), "123");
    cloudFile(QStringLiteral("b"), "12345");
    khost::control::hoovSetTotalSize(QStringLiteral("u1"), 1000);
    QString answeredId;
    qint64 used = -1;
    qint64 total = -1;
    const QString id = m_proxy->getStorageInfo([&](const QString &replyId, qint64 u, qint64 t) {
        answeredId = replyId;
        used = u;
        total = t;
    });
    EXPECT_TRUE(id.startsWith(QLatin1Char('{')));
    EXPECT_FALSE(QUuid(id).isNull());
    EXPECT_TRUE(answeredId.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !answeredId.isEmpty(); }));
    EXPECT_EQ(answeredId, id);
    EXPECT_EQ(used, 8);
    EXPECT_EQ(total, 1000);
    EXPECT_NE(m_proxy->getStorageInfo([](const QString &, qint64, qint64) {}), id);
}

TEST_F(CloudFileProxyExTest, FailedStorageQueryAnswersWithTheStoredSizes)
{
    signedInProxy();
    struct Sizes
    {
        qint64 used = -1;
        qint64 total = -1;
        int answers = 0;
    };
    const auto query = [&] {
        auto sizes = std::make_shared<Sizes>();
        m_proxy->getStorageInfo([sizes](const QString &, qint64 used, qint64 total) {
            sizes->used = used;
            sizes->total = total;
            ++sizes->answers;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return sizes->answers == 1; }));
        return *sizes;
    };

    khost::control::setHoovReply("getStorageInfo", HoovReply::Fail);
    Sizes nothingStored = query();
    EXPECT_EQ(nothingStored.used, 0);
    EXPECT_EQ(nothingStored.total, 0);

    // A successful query lets the host store the sizes; a failed one reads them.
    khost::control::resetHoov();
    cloudFile(QStringLiteral("a"), "1234");
    khost::control::hoovSetTotalSize(QStringLiteral("u1"), 4096);
    query();
    khost::control::setHoovResultState("getStorageInfo", 1);
    cloudFile(QStringLiteral("b"), "more bytes");
    Sizes stored = query();
    EXPECT_EQ(stored.used, 4);
    EXPECT_EQ(stored.total, 4096);
}

TEST_F(CloudFileProxyExTest, FailedStorageQueryReadsTheSizesOfTheUserAtCallTime)
{
    signedInProxy();
    {
        KZOLQCloudSafeSettings settings;
        settings.setValue(QStringLiteral("UserCenter/u1/usedsize"), 11);
        settings.setValue(QStringLiteral("UserCenter/u1/totalsize"), 22);
        settings.setValue(QStringLiteral("UserCenter/u2/usedsize"), 33);
        settings.setValue(QStringLiteral("UserCenter/u2/totalsize"), 44);
    }
    khost::control::setHoovReply("getStorageInfo", HoovReply::Fail);
    khost::control::setHoovReplyDelay("getStorageInfo", 100);
    qint64 used = -1;
    qint64 total = -1;
    m_proxy->getStorageInfo([&](const QString &, qint64 u, qint64 t) {
        used = u;
        total = t;
    });
    signIn(QStringLiteral("u2"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return used != -1; }));
    EXPECT_EQ(used, 11);
    EXPECT_EQ(total, 22);
}

TEST_F(CloudFileProxyExTest, UnansweredStorageQueryNeverCallsBack)
{
    signedInProxy();
    for (HoovReply reply : {HoovReply::Never, HoovReply::Refuse}) {
        khost::control::setHoovReply("getStorageInfo", reply);
        int answers = 0;
        EXPECT_FALSE(m_proxy->getStorageInfo([&](const QString &, qint64, qint64) { ++answers; }).isEmpty());
        testsupport::processEventsFor(50);
        EXPECT_EQ(answers, 0);
    }
}

TEST_F(CloudFileProxyExTest, StorageQueryMakesNoLoginCheck)
{
    makeProxy();
    qint64 used = -1;
    m_proxy->getStorageInfo([&](const QString &, qint64 u, qint64) { used = u; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return used != -1; }));
    EXPECT_EQ(used, 0);
    EXPECT_EQ(khost::control::hoovCalls(), QStringList{"getStorageInfo"});
}

TEST_F(CloudFileProxyExTest, LoginChangeFollowsTheNewUserAndSignOutKeepsTheOld)
{
    cloudFile(QStringLiteral("a"), "12");
    makeProxy();
    signIn(QStringLiteral("u1"));
    ASSERT_TRUE(testsupport::waitUntil([] { return callCount("getWorkspaceStatus") == 1; }));
    khost::control::signOut();
    testsupport::processEventsFor(20);
    qint64 used = -1;
    m_proxy->getStorageInfo([&](const QString &, qint64 u, qint64) { used = u; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return used != -1; }));
    EXPECT_EQ(used, 2) << "the signed-out proxy asks for the last user";
}

TEST_F(CloudFileProxyExTest, SyncFileRootComesFromTheHostsCloudSettings)
{
    {
        KZOLQCloudSafeSettings settings;
        settings.setValue(QStringLiteral("UserCenter/u1/syncFileRoot"), QStringLiteral("/home/u1/Cloud"));
    }
    signedInProxy(QStringLiteral("u2"));
    EXPECT_TRUE(m_proxy->getSyncFileRoot().isEmpty());
    signIn(QStringLiteral("u1"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_proxy->getSyncFileRoot().isEmpty(); }));
    EXPECT_EQ(m_proxy->getSyncFileRoot(), QStringLiteral("/home/u1/Cloud"));
}

TEST_F(CloudFileProxyExTest, DestroyingTheProxyDropsPendingCallbacks)
{
    signedInProxy();
    khost::control::setHoovReplyDelay(QString(), 30);
    int answers = 0;
    m_proxy->getStorageInfo([&](const QString &, qint64, qint64) { ++answers; });
    m_proxy->getWorkspaceStatus([&](bool) { ++answers; });
    m_proxy.reset();
    testsupport::processEventsFor(120);
    EXPECT_EQ(answers, 0);
}

// ---- Upload poll -------------------------------------------------------------

class CloudFileProxyExUploadTest : public CloudFileProxyExTest
{
protected:
    void SetUp() override
    {
        CloudFileProxyExTest::SetUp();
        khost::control::hoovAddGroup(QStringLiteral("u1"), QStringLiteral("special"), QStringLiteral("mine"));
        m_localPath = writeLocalFile(QStringLiteral("item.zip"), "zipped item");
        signedInProxy();
        khost::control::resetHoov();
        m_taskId =
            khost::control::hoovStartUpload(QStringLiteral("u1"), QStringLiteral("Res|clip"), m_localPath);
        ASSERT_FALSE(m_taskId.isEmpty());
    }

    static QList<qint64> progressOf(const QList<KCloudUploadFileState> &states)
    {
        QList<qint64> values;
        for (const KCloudUploadFileState &state : states)
            values.append(state.progress);
        return values;
    }

    QString m_localPath;
    QString m_taskId;
};

TEST_F(CloudFileProxyExUploadTest, ProgressUntilTheFileIdArrivesThenFinished)
{
    khost::control::setHoovTransferSteps(5);
    UploadReports reports;
    QPointer<KCloudTransferTask> task = addUpload(QStringLiteral("k1"), m_taskId, reports);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reports.finished.isEmpty(); }, 10000));
    // 100 without a file id shows the last progress below 100.
    EXPECT_EQ(progressOf(reports.progress), (QList<qint64>{20, 40, 60, 80, 80, 100}));
    ASSERT_EQ(reports.finished.size(), 1);
    const KCloudUploadFileState &done = reports.finished.first();
    EXPECT_EQ(done.code, 0);
    EXPECT_TRUE(done.method.isEmpty());
    EXPECT_EQ(done.fileName, QStringLiteral("item.zip"));
    EXPECT_EQ(done.size, 11u);
    EXPECT_FALSE(done.mtime.isEmpty());
    EXPECT_TRUE(reports.failed.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return task.isNull(); }));
    EXPECT_EQ(khost::control::hoovFileContent(done.fileId), QByteArray("zipped item"));
    const QString entryId = khost::control::hoovFindEntry(done.groupId, QStringLiteral("Res|clip|item.zip"),
                                                          QStringLiteral("file"));
    EXPECT_EQ(khost::control::hoovFileId(done.groupId, entryId), done.fileId);
    // The poll ends with its last task.
    const int calls = khost::control::hoovCalls().size();
    testsupport::processEventsFor(700);
    EXPECT_EQ(khost::control::hoovCalls().size(), calls);
    EXPECT_EQ(calls, 6);
}

TEST_F(CloudFileProxyExUploadTest, WithoutAnEarlierProgressTheFirst100ReportsZero)
{
    UploadReports reports;
    addUpload(QStringLiteral("k1"), m_taskId, reports);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reports.finished.isEmpty(); }, 10000));
    EXPECT_EQ(progressOf(reports.progress), (QList<qint64>{0, 100}));
}

TEST_F(CloudFileProxyExUploadTest, NonZeroUploadCodeReportsOnlyTheFailure)
{
    UploadReports reports;
    QPointer<KCloudTransferTask> task = addUpload(QStringLiteral("k1"), m_taskId, reports);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.progress.size() == 1; }));
    ASSERT_TRUE(QFile::remove(m_localPath)); // the client cannot read it at commit time
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reports.failed.isEmpty(); }));
    const KCloudUploadFileState &failed = reports.failed.first();
    EXPECT_EQ(failed.code, 0);
    EXPECT_TRUE(failed.method.isEmpty());
    EXPECT_EQ(failed.uploadCode, 2);
    EXPECT_FALSE(failed.errorString.isEmpty());
    EXPECT_EQ(reports.progress.size(), 1);
    EXPECT_TRUE(reports.finished.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return task.isNull(); }));
    testsupport::processEventsFor(700);
    EXPECT_EQ(khost::control::hoovCalls().size(), 2);
}

TEST_F(CloudFileProxyExUploadTest, FailedQueriesReportTheirCodeAndRemoveTheTask)
{
    struct Case
    {
        const char *name;
        std::function<void(QString &taskId)> arrange;
        qint64 code;
    };
    const Case cases[] = {
        {"reply not ok",
         [](QString &) { khost::control::setHoovReply("hoovIpcCall:getUploadFileState", HoovReply::Fail); },
         hoov::IpcResultCode::FailedOnIpc},
        {"state not Succeeded", [](QString &) { khost::control::setHoovResultState("hoovIpcCall", 3); },
         hoov::IpcResultCode::FailedOnRpc},
        {"task unknown to the client", [](QString &taskId) { taskId = QStringLiteral("999999"); },
         hoov::IpcResultCode::FailedOnInvalidParameters},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        khost::control::resetHoov();
        QString taskId = m_taskId;
        c.arrange(taskId);
        UploadReports reports;
        QPointer<KCloudTransferTask> task = addUpload(QStringLiteral("k1"), taskId, reports);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !reports.failed.isEmpty(); }));
        EXPECT_EQ(reports.failed.first().code, c.code);
        EXPECT_EQ(reports.failed.first().method, QStringLiteral("getUploadFileState"));
        EXPECT_EQ(reports.total(), 1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return task.isNull(); }));
        testsupport::processEventsFor(600);
        EXPECT_EQ(khost::control::hoovCalls().size(), 1) << "a failed reply schedules no next poll";
    }
}

TEST_F(CloudFileProxyExUploadTest, ReplyAfterTheTaskIsGoneDoesNothing)
{
    khost::control::setHoovReplyDelay("hoovIpcCall", 150);
    UploadReports reports;
    QPointer<KCloudTransferTask> task = addUpload(QStringLiteral("k1"), m_taskId, reports);
    ASSERT_TRUE(testsupport::waitUntil([] { return !khost::control::hoovCalls().isEmpty(); }));
    delete task.data();
    testsupport::processEventsFor(900);
    EXPECT_EQ(reports.total(), 0);
    EXPECT_EQ(khost::control::hoovCalls().size(), 1);
}

TEST_F(CloudFileProxyExUploadTest, FileIdWithoutGroupKeepsTheTask)
{
    khost::control::setHoovReply("hoovIpcCall", HoovReply::Never);
    UploadReports reports;
    QPointer<KCloudTransferTask> task = addUpload(QStringLiteral("k1"), m_taskId, reports);
    ASSERT_TRUE(testsupport::waitUntil([] { return khost::control::hoovCalls().size() == 1; }));
    hoov::HoovIpcResult result;
    result.resultMap = {{"progress", "100"},
                        {"uploadCode", "0"},
                        {"fileId", "f1"},
                        {"groupId", ""},
                        {"size", "18446744073709551615"}};
    replyToLastCall("onHoovIpcResult", "zolq::hoov::HoovIpcResult", true, result);
    ASSERT_EQ(reports.progress.size(), 1);
    EXPECT_EQ(reports.progress.first().progress, 100);
    EXPECT_EQ(reports.progress.first().size, 18446744073709551615u);
    EXPECT_TRUE(reports.finished.isEmpty());
    // Still registered: the next cycle asks again.
    ASSERT_TRUE(testsupport::waitUntil([] { return khost::control::hoovCalls().size() == 2; }));
    EXPECT_FALSE(task.isNull());
}

TEST_F(CloudFileProxyExUploadTest, TaskWithoutTaskIdIsNotAskedFor)
{
    UploadReports reports;
    addUpload(QStringLiteral("k1"), QString(), reports);
    testsupport::processEventsFor(700);
    EXPECT_TRUE(khost::control::hoovCalls().isEmpty());
}

// ---- Batch-download poll ---------------------------------------------------

class CloudFileProxyExDownloadTest : public CloudFileProxyExTest
{
protected:
    void SetUp() override
    {
        CloudFileProxyExTest::SetUp();
        signedInProxy();
        khost::control::resetHoov();
        m_downloadDir = m_root.tempDir() + QStringLiteral("/downloads");
    }

    QString startDownload(const QString &fileId)
    {
        return khost::control::hoovStartDownload(fileId, m_downloadDir);
    }

    QString m_downloadDir;
};

TEST_F(CloudFileProxyExDownloadTest, FinishedFilesReachTheirTasks)
{
    const QString first = cloudFile(QStringLiteral("one.zip"), "first");
    const QString second = cloudFile(QStringLiteral("two.zip"), "second!");
    DownloadReports reports;
    QPointer<KCloudTransferTask> a = addDownload(QStringLiteral("a"), first, startDownload(first), reports);
    QPointer<KCloudTransferTask> b = addDownload(QStringLiteral("b"), second, startDownload(second), reports);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.finished.size() == 2; }));
    EXPECT_EQ(khost::control::hoovCalls(), QStringList{"getBatchDownloadCloudFilesState"});
    QStringList taskIds;
    for (const KCloudDownloadFileState &state : reports.finished) {
        taskIds.append(state.taskId);
        EXPECT_EQ(state.groupId, m_groupId);
        EXPECT_EQ(state.parentId, QStringLiteral("0"));
        EXPECT_EQ(state.result, QStringLiteral("ok"));
        EXPECT_EQ(state.percent, 100);
        EXPECT_TRUE(QFile::exists(state.msg));
    }
    taskIds.sort();
    EXPECT_EQ(taskIds, (QStringList{"task-a", "task-b"}));
    QFile written(m_downloadDir + QStringLiteral("/two.zip"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("second!"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return a.isNull() && b.isNull(); }));
    testsupport::processEventsFor(400);
    EXPECT_EQ(khost::control::hoovCalls().size(), 1) << "the poll ends with its last task";
}

TEST_F(CloudFileProxyExDownloadTest, QueuedFilesReportProgressAndStayRegistered)
{
    khost::control::setHoovTransferSteps(3);
    const QString fileId = cloudFile(QStringLiteral("one.zip"), "first");
    DownloadReports reports;
    QPointer<KCloudTransferTask> task =
        addDownload(QStringLiteral("a"), fileId, startDownload(fileId), reports);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.progress.size() == 1; }));
    EXPECT_EQ(reports.progress.first().percent, 33);
    EXPECT_EQ(reports.progress.first().taskId, QStringLiteral("task-a"));
    EXPECT_EQ(reports.progress.first().size, 5);
    testsupport::processEventsFor(10);
    EXPECT_FALSE(task.isNull());
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.finished.size() == 1; }));
    ASSERT_EQ(reports.progress.size(), 2);
    EXPECT_EQ(reports.progress.at(1).percent, 66);
    EXPECT_EQ(khost::control::hoovCalls().size(), 3);
}

TEST_F(CloudFileProxyExDownloadTest, MissingCloudFileFailsItsTask)
{
    DownloadReports reports;
    QPointer<KCloudTransferTask> task = addDownload(QStringLiteral("a"), QStringLiteral("424242"),
                                                    startDownload(QStringLiteral("424242")), reports);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.failed.size() == 1; }));
    EXPECT_EQ(reports.failed.first().fileId, QStringLiteral("424242"));
    EXPECT_EQ(reports.failed.first().groupId, QStringLiteral("0"));
    EXPECT_EQ(reports.failed.first().result, QStringLiteral("failed"));
    EXPECT_TRUE(reports.finished.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return task.isNull(); }));
}

TEST_F(CloudFileProxyExDownloadTest, ReplyNotOkIsNotReadAsAState)
{
    khost::control::setHoovReply(kBatchMethod(), HoovReply::Never);
    const QString fileId = cloudFile(QStringLiteral("one.zip"), "first");
    DownloadReports reports;
    QPointer<KCloudTransferTask> task =
        addDownload(QStringLiteral("a"), fileId, startDownload(fileId), reports);
    ASSERT_TRUE(testsupport::waitUntil([] { return khost::control::hoovCalls().size() == 1; }));
    // A well-formed state, but the reply is not ok: nothing is reported and the
    // poll runs again.
    KRpcResponse response;
    response.texts.insert(
        QStringLiteral("jsonConten"),
        QStringLiteral("finished|{\"queued\":[],\"failed\":[],\"success\":[{\"fileid\":%1}]}").arg(fileId));
    replyToLastCall("onKRpcResponse", "KRpcResponse", false, response);
    EXPECT_EQ(reports.total(), 0);
    ASSERT_TRUE(testsupport::waitUntil([] { return khost::control::hoovCalls().size() == 2; }));
    // The same text with ok true finishes the task.
    replyToLastCall("onKRpcResponse", "KRpcResponse", true, response);
    ASSERT_EQ(reports.finished.size(), 1);
    EXPECT_EQ(reports.finished.first().taskId, QStringLiteral("task-a"));
    EXPECT_EQ(reports.finished.first().groupId, QStringLiteral("0"));
    // Deleted later: the reply came from outside any event loop here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(task.isNull());
}

TEST_F(CloudFileProxyExDownloadTest, ReplyWithoutSeparatorReportsNothingAndPollsAgain)
{
    khost::control::setHoovResultState(kBatchMethod(), hoov::IpcResultCode::FailedOnRpc);
    const QString fileId = cloudFile(QStringLiteral("one.zip"), "first");
    DownloadReports reports;
    QPointer<KCloudTransferTask> task =
        addDownload(QStringLiteral("a"), fileId, startDownload(fileId), reports);
    ASSERT_TRUE(testsupport::waitUntil([] { return khost::control::hoovCalls().size() == 3; }));
    EXPECT_EQ(reports.total(), 0);
    EXPECT_FALSE(task.isNull());
}

TEST_F(CloudFileProxyExDownloadTest, SeparatorInsideTheJsonSurvives)
{
    const QString fileId = cloudFile(QStringLiteral("a|b.zip"), "piped");
    DownloadReports reports;
    addDownload(QStringLiteral("a"), fileId, startDownload(fileId), reports);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.finished.size() == 1; }));
    EXPECT_TRUE(reports.finished.first().msg.endsWith(QStringLiteral("/a|b.zip")));
}

TEST_F(CloudFileProxyExDownloadTest, UnansweredPollStopsUntilAStarterIsCalledAgain)
{
    khost::control::setHoovReply(kBatchMethod(), HoovReply::Refuse);
    const QString fileId = cloudFile(QStringLiteral("one.zip"), "first");
    DownloadReports reports;
    addDownload(QStringLiteral("a"), fileId, startDownload(fileId), reports);
    ASSERT_TRUE(testsupport::waitUntil([] { return khost::control::hoovCalls().size() == 1; }));
    testsupport::processEventsFor(500);
    EXPECT_EQ(khost::control::hoovCalls().size(), 1);
    khost::control::setHoovReply(kBatchMethod(), HoovReply::Answer);
    addDownload(QStringLiteral("b"), fileId, QString(), reports);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reports.finished.size() == 1; }));
}

TEST_F(CloudFileProxyExDownloadTest, TaskWithoutDownloadIdIsNotAskedFor)
{
    const QString fileId = cloudFile(QStringLiteral("one.zip"), "first");
    DownloadReports reports;
    addDownload(QStringLiteral("a"), fileId, QString(), reports);
    testsupport::processEventsFor(400);
    EXPECT_TRUE(khost::control::hoovCalls().isEmpty());
}

TEST_F(CloudFileProxyExDownloadTest, PendingPollDoesNotRunOnceTheProxyIsGone)
{
    const QString fileId = cloudFile(QStringLiteral("one.zip"), "first");
    DownloadReports reports;
    QPointer<KCloudTransferTask> task =
        addDownload(QStringLiteral("a"), fileId, startDownload(fileId), reports);
    m_proxy.reset();
    testsupport::processEventsFor(400);
    EXPECT_TRUE(khost::control::hoovCalls().isEmpty());
    EXPECT_FALSE(task.isNull()) << "the proxy does not delete registered tasks";
}

} // namespace
