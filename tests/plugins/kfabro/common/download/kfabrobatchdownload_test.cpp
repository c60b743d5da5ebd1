#include <gtest/gtest.h>

#include "kfabrobatchdownload.h"

#include "testhttpserver.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <memory>

using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

struct ManagerRecord
{
    explicit ManagerRecord(KFabroBatchDownloadMgr *manager)
    {
        connections << QObject::connect(manager, &KFabroBatchDownloadMgr::downloadSuccess,
                                        [this](const QString &resId) { successes.append(resId); });
        connections << QObject::connect(manager, &KFabroBatchDownloadMgr::downloadError,
                                        [this](const QString &resId, KFabroDownloadErrorInfo info) {
                                            errorIds.append(resId);
                                            errors.append(info);
                                        });
        connections << QObject::connect(manager, &KFabroBatchDownloadMgr::downloadProgress,
                                        [this](const QString &, int percent) { progress.append(percent); });
    }
    ~ManagerRecord()
    {
        for (const auto &connection : connections)
            QObject::disconnect(connection);
    }
    int outcomes() const { return successes.size() + errors.size(); }

    QList<QMetaObject::Connection> connections;
    QStringList successes;
    QStringList errorIds;
    QList<KFabroDownloadErrorInfo> errors;
    QList<int> progress;
};

class BatchDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_app.reset(new KCoreApplication);
        m_folder = m_root.path() + QStringLiteral("/res");
    }

    KFabroBatchDownloadData file(const QString &path, const QString &name) const
    {
        KFabroBatchDownloadData data;
        if (!path.isEmpty())
            data.urls = QStringList{m_server.url(path).toString()};
        data.fileName = name;
        return data;
    }
    KFabroBatchDownloadMgr *manager() const { return KFabroBatchDownloadMgr::instance(); }

    testsupport::TemporaryRoot m_root;
    TestHttpServer m_server;
    std::unique_ptr<KCoreApplication> m_app;
    QString m_folder;
};

// The first batch of a process is number 1: in a process of its own.
TEST_F(BatchDownloadTest, BatchIdsCountFromOneAndAreNeverReused)
{
    testsupport::inOwnProcess([&] {
        m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("a"));
        ManagerRecord record(manager());
        ASSERT_TRUE(manager()->startDownload(QStringLiteral("r1"), m_folder,
                                             {file(QStringLiteral("/a"), QStringLiteral("a"))}, true, QString(),
                                             {}));
        ASSERT_TRUE(manager()->startDownload(QStringLiteral("r2"), m_folder,
                                             {file(QStringLiteral("/a"), QStringLiteral("b"))}, true, QString(),
                                             {}));
        EXPECT_EQ(manager()->getBatch(QStringLiteral("r1"))->id(), 1u);
        EXPECT_EQ(manager()->getBatch(QStringLiteral("r2"))->id(), 2u);
        ASSERT_TRUE(testsupport::waitUntil([&] { return record.successes.size() == 2; }));
        EXPECT_EQ(manager()->getBatch(QStringLiteral("r1")), nullptr) << "an ended batch is forgotten";
        ASSERT_TRUE(manager()->startDownload(QStringLiteral("r1"), m_folder,
                                             {file(QStringLiteral("/a"), QStringLiteral("c"))}, true, QString(),
                                             {}));
        EXPECT_EQ(manager()->getBatch(QStringLiteral("r1"))->id(), 3u);
    });
}

TEST_F(BatchDownloadTest, AFileAlreadyThereCapsTheProgressAtTwoThirds)
{
    const QByteArray body(300000, 'x');
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text(body));
    m_server.setResponse(QStringLiteral("/b"), HttpResponse::text(body));
    writeFile(m_folder + QStringLiteral("/c.bin"), "mine");
    ManagerRecord record(manager());
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("font"), QStringLiteral("12"), m_folder,
                                         {file(QStringLiteral("/a"), QStringLiteral("a.bin")),
                                          file(QStringLiteral("/b"), QStringLiteral("b.bin")),
                                          file(QStringLiteral("/c"), QStringLiteral("c.bin"))},
                                         true, QString(), {}));
    EXPECT_EQ(record.outcomes(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.outcomes() > 0; }));
    testsupport::processEventsFor(50);
    EXPECT_EQ(record.successes, QStringList{QStringLiteral("font12")}) << "one success, under the pages' id";
    ASSERT_FALSE(record.progress.isEmpty());
    EXPECT_EQ(*std::max_element(record.progress.begin(), record.progress.end()), 66);
    for (int i = 1; i < record.progress.size(); ++i)
        EXPECT_GE(record.progress[i], record.progress[i - 1]);
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/a.bin")), body);
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/c.bin")), QByteArray("mine"));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/c")), 0);
}

TEST_F(BatchDownloadTest, TheFirstErrorCancelsTheFilesStillTransferring)
{
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("a"));
    m_server.setResponse(QStringLiteral("/b"), HttpResponse::text("gone", 404).withDelay(200));
    m_server.setResponse(QStringLiteral("/c"), HttpResponse::text("late").withDelay(1200));
    ManagerRecord record(manager());
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("r"), m_folder,
                                         {file(QStringLiteral("/a"), QStringLiteral("a.bin")),
                                          file(QStringLiteral("/b"), QStringLiteral("b.bin")),
                                          file(QStringLiteral("/c"), QStringLiteral("c.bin"))},
                                         false, QString(), {}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.outcomes() > 0; }));
    ASSERT_EQ(record.errors.size(), 1);
    EXPECT_EQ(record.errorIds, QStringList{QStringLiteral("r")});
    EXPECT_EQ(record.errors[0].httpStatus, 404) << "the failing file's record, unchanged";
    EXPECT_EQ(record.errors[0].url, m_server.url(QStringLiteral("/b")).toString());
    EXPECT_EQ(record.errors[0].errorText, QStringLiteral("net error"));
    // The third download would have finished by now had it not been cancelled.
    testsupport::processEventsFor(1500);
    EXPECT_TRUE(record.successes.isEmpty());
    EXPECT_EQ(record.errors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/c.bin")));
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/a.bin")), QByteArray("a")) << "without cleaning, it stays";
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("a.bin")})
        << "no partial file";
}

TEST_F(BatchDownloadTest, CleaningRemovesOnlyWhatTheBatchCreated)
{
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("a"));
    m_server.setResponse(QStringLiteral("/b"), HttpResponse::text("gone", 500).withDelay(300));
    // A folder of the user's, with files and a folder of its own.
    writeFile(m_folder + QStringLiteral("/keep.txt"), "keep");
    writeFile(m_folder + QStringLiteral("/old/inner.txt"), "inner");
    QDir().mkpath(m_folder + QStringLiteral("/empty"));
    writeFile(m_folder + QStringLiteral("/there.bin"), "there");
    ManagerRecord record(manager());
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("r"), m_folder,
                                         {file(QStringLiteral("/a"), QStringLiteral("a.bin")),
                                          file(QStringLiteral("/t"), QStringLiteral("there.bin")),
                                          file(QStringLiteral("/b"), QStringLiteral("b.bin"))},
                                         true, QString(), {}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.outcomes() > 0; }));
    ASSERT_EQ(record.errors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/a.bin")));
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/keep.txt")), QByteArray("keep"));
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/old/inner.txt")), QByteArray("inner"));
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/there.bin")), QByteArray("there"))
        << "a file that was there before is no file of the batch";
    EXPECT_TRUE(QFileInfo(m_folder + QStringLiteral("/empty")).isDir())
        << "nor an empty folder of the user's";

    // A save folder the batch made goes with it, up to the first folder that was there.
    const QString made = m_root.path() + QStringLiteral("/new/deeper");
    m_server.setResponse(QStringLiteral("/b2"), HttpResponse::text("gone", 500).withDelay(300));
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("r2"), made,
                                         {file(QStringLiteral("/a"), QStringLiteral("a.bin")),
                                          file(QStringLiteral("/b2"), QStringLiteral("b.bin"))},
                                         true, QString(), {}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.errors.size() == 2; }));
    EXPECT_FALSE(QFileInfo::exists(m_root.path() + QStringLiteral("/new")));
    EXPECT_TRUE(QFileInfo(m_root.path()).isDir());
}

TEST_F(BatchDownloadTest, FileNamesMustBeSinglePathComponents)
{
    const QString names[] = {QStringLiteral("../escape.bin"), QStringLiteral("sub/a.bin"),
                             QStringLiteral("sub\\a.bin"), QStringLiteral(".."), QString()};
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("a"));
    ManagerRecord record(manager());
    int index = 0;
    for (const QString &name : names) {
        const QString resId = QStringLiteral("bad%1").arg(index++);
        ASSERT_TRUE(manager()->startDownload(
            resId, m_folder,
            {file(QStringLiteral("/a"), QStringLiteral("fine.bin")), file(QStringLiteral("/a"), name)}, true,
            QString(), {}));
        EXPECT_EQ(record.errors.size(), index - 1) << "never inside the call";
        ASSERT_TRUE(testsupport::waitUntil([&] { return record.errors.size() == index; }))
            << name.toStdString();
        EXPECT_EQ(record.errors.last().errorCode, -5);
        EXPECT_EQ(record.errors.last().errorMsg, QStringLiteral("invalid file name"));
    }
    testsupport::processEventsFor(100);
    EXPECT_EQ(m_server.requestCount(), 0) << "no file of such a batch is fetched";
    EXPECT_FALSE(QFileInfo::exists(m_root.path() + QStringLiteral("/escape.bin")));
    EXPECT_FALSE(QFileInfo::exists(m_folder)) << "the folder the batch would have made is not left behind";
}

TEST_F(BatchDownloadTest, OneResourceHasOneBatchAndTwoResourcesNeverShareOne)
{
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("a").withDelay(300));
    ManagerRecord record(manager());
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("font"), QStringLiteral("12"), m_folder,
                                         {file(QStringLiteral("/a"), QStringLiteral("a.bin"))}, true,
                                         QStringLiteral("insert"), {{QStringLiteral("n"), 1}}));
    const std::shared_ptr<KFabroBatchDownload> batch = manager()->getBatch(QStringLiteral("font12"));
    ASSERT_NE(batch, nullptr);
    // The same resource again: nothing new starts, the property follows.
    EXPECT_TRUE(manager()->startDownload(QStringLiteral("font"), QStringLiteral("12"), m_folder,
                                         {file(QStringLiteral("/a"), QStringLiteral("other.bin"))}, true,
                                         QStringLiteral("insert"), {{QStringLiteral("n"), 2}}));
    EXPECT_EQ(manager()->getBatch(QStringLiteral("font12")), batch);
    EXPECT_EQ(batch->property("insert").toMap().value(QStringLiteral("n")).toInt(), 2);
    // Another resource whose id text is the same.
    EXPECT_FALSE(manager()->startDownload(QStringLiteral("font1"), QStringLiteral("2"), m_folder,
                                          {file(QStringLiteral("/a"), QStringLiteral("x.bin"))}, true,
                                          QString(), {}));
    EXPECT_FALSE(manager()->startDownload(QStringLiteral("font12"), m_folder,
                                          {file(QStringLiteral("/a"), QStringLiteral("x.bin"))}, true,
                                          QString(), {}));
    EXPECT_EQ(manager()->getBatch(QStringLiteral("font12")), batch);

    ASSERT_TRUE(testsupport::waitUntil([&] { return record.outcomes() > 0; }));
    testsupport::processEventsFor(100);
    EXPECT_EQ(record.successes, QStringList{QStringLiteral("font12")});
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/a")), 1);
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/other.bin")));
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/x.bin")));
    // Once it has ended, the other resource may use the text.
    EXPECT_TRUE(manager()->startDownload(QStringLiteral("font1"), QStringLiteral("2"), m_folder,
                                         {file(QStringLiteral("/a"), QStringLiteral("x.bin"))}, true,
                                         QString(), {}));
    // The manager is the process's: the batch ends with this test.
    manager()->cancelDownload(QStringLiteral("font12"));
}

TEST_F(BatchDownloadTest, ABatchWithoutAddressesEndsAtOnce)
{
    ManagerRecord record(manager());
    EXPECT_FALSE(manager()->startDownload(QStringLiteral("none"), m_folder, {}, true, QString(), {}))
        << "no files: no batch";
    EXPECT_EQ(manager()->getBatch(QStringLiteral("none")), nullptr);

    ASSERT_TRUE(manager()->startDownload(
        QStringLiteral("empty"), m_folder,
        {file(QString(), QStringLiteral("a.bin")), file(QString(), QStringLiteral("b.bin"))}, true, QString(),
        {}));
    EXPECT_TRUE(record.successes.isEmpty()) << "never inside the call";
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.outcomes() > 0; }));
    testsupport::processEventsFor(50);
    EXPECT_EQ(record.successes, QStringList{QStringLiteral("empty")});
    EXPECT_TRUE(record.errors.isEmpty());
    EXPECT_EQ(manager()->getBatch(QStringLiteral("empty")), nullptr) << "the id is free again";
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(BatchDownloadTest, PreparationStepsRunFirstAndTheirFailureFailsTheBatch)
{
    m_server.setResponse(QStringLiteral("/late"), HttpResponse::text("prepared"));
    ManagerRecord record(manager());
    KFabroBatchDownloadData prepared = file(QString(), QStringLiteral("p.bin"));
    const QString address = m_server.url(QStringLiteral("/late")).toString();
    prepared.prepare = [address](KFabroBatchDownloadData *data) -> fabro::Executor {
        return [data, address](std::function<void()> resolve, std::function<void()>) {
            QTimer::singleShot(20, [data, address, resolve] {
                data->urls = QStringList{address};
                resolve();
            });
        };
    };
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("p"), m_folder, {prepared}, true, QString(), {}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.outcomes() > 0; }));
    EXPECT_EQ(record.successes, QStringList{QStringLiteral("p")});
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/p.bin")), QByteArray("prepared"));

    KFabroBatchDownloadData refused = file(QStringLiteral("/late"), QStringLiteral("q.bin"));
    refused.prepare = [](KFabroBatchDownloadData *) -> fabro::Executor {
        return [](std::function<void()>, std::function<void()> reject) { reject(); };
    };
    bool batchSignal = false;
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("q"), m_folder, {refused}, true, QString(), {}));
    QObject::connect(manager()->getBatch(QStringLiteral("q")).get(), &KFabroBatchDownload::onError,
                     [&] { batchSignal = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.errors.size() == 1; }));
    EXPECT_EQ(record.errorIds, QStringList{QStringLiteral("q")});
    EXPECT_EQ(record.errors[0].errorCode, -4);
    EXPECT_EQ(record.errors[0].errorMsg, QStringLiteral("failed create delay download data"));
    EXPECT_FALSE(batchSignal) << "the batch's own onError is not emitted on this path";
    EXPECT_EQ(manager()->getBatch(QStringLiteral("q")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/q.bin")));
}

TEST_F(BatchDownloadTest, CancellingEndsTheBatchSilently)
{
    m_server.setResponse(QStringLiteral("/slow"), HttpResponse::text("slow").withDelay(500));
    ManagerRecord record(manager());
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("c"), m_folder,
                                         {file(QStringLiteral("/slow"), QStringLiteral("s.bin"))}, true,
                                         QString(), {}));
    manager()->cancelDownload(QStringLiteral("c"));
    manager()->cancelDownload(QStringLiteral("unknown"));
    EXPECT_EQ(manager()->getBatch(QStringLiteral("c")), nullptr);
    testsupport::processEventsFor(800);
    EXPECT_EQ(record.outcomes(), 0);
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/s.bin")));
}

TEST_F(BatchDownloadTest, AReceiverMayRunAnEventLoopOrRestartInsideTheLastSignal)
{
    m_server.setResponse(QStringLiteral("/a"), HttpResponse::text("a"));
    int restarted = 0;
    bool nestedDone = false;
    const auto connection =
        QObject::connect(manager(), &KFabroBatchDownloadMgr::downloadSuccess, [&](const QString &) {
            // A modal dialog's loop: the ended batch must survive it.
            QEventLoop loop;
            QTimer::singleShot(30, &loop, &QEventLoop::quit);
            loop.exec();
            if (restarted++ == 0) {
                EXPECT_TRUE(manager()->startDownload(QStringLiteral("again"), m_folder,
                                                     {file(QStringLiteral("/a"), QStringLiteral("b.bin"))},
                                                     true, QString(), {}));
            } else {
                nestedDone = true;
            }
        });
    ASSERT_TRUE(manager()->startDownload(QStringLiteral("again"), m_folder,
                                         {file(QStringLiteral("/a"), QStringLiteral("a.bin"))}, true,
                                         QString(), {}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return nestedDone; }));
    QObject::disconnect(connection);
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/b.bin")));
}

} // namespace
