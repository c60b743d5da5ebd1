// The queue's slots as the running module wires them: the history manager's
// signals, from the user-interface thread and from other threads.
#include <gtest/gtest.h>

#include "pagesessiontestsupport.h"
#include "testsupport.h"

#include "kclpbrdmodule.h"
#include "kdeferredcalls.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxmulticlipboarddatamgr.h"

#include <khost/control.h>
#include <ksettings.h>

#include <QThread>

#include <atomic>
#include <thread>

using namespace clpbrd;
using pagetest::PageSessionTest;
using testsupport::waitUntil;

namespace {

using Emit = std::function<void(KxMultiClipboardDataMgr *, const QString &)>;

class CloudFileSyncSlotsTest : public PageSessionTest
{
protected:
    void SetUp() override
    {
        PageSessionTest::SetUp();
        khost::control::signIn({QStringLiteral("1001"), QString(), QString(), QString()});
        // The library exchange, played here: each readiness check asks once.
        proxy()->setResourceListRequest([this](KxCloudFileProxy::ReadyCallback answer) {
            ++m_checks;
            m_checkThreads.append(QThread::currentThread());
            const bool ready = m_ready;
            fabro::setTimeout(0, [answer, ready] { answer(ready); });
        });
        sync()->setDatabaseUploader([this](std::function<void(bool)> done) {
            ++m_uploads;
            fabro::setTimeout(0, [done] { done(true); });
        });
    }
    void TearDown() override
    {
        KPluginsSettings settings;
        settings.remove(QStringLiteral("multiclipboard"));
        PageSessionTest::TearDown();
    }

    KxCloudFileProxy *proxy() const { return module()->cloudFileProxy(); }
    KxCloudFileSync *sync() const { return proxy()->cloudFileSync(); }

    int m_checks = 0;
    QList<QThread *> m_checkThreads;
    bool m_ready = false;
    int m_uploads = 0;
};

struct SlotCase
{
    const char *name;
    Emit signal;
    QString text;
    bool resourceToCloud;
    bool onlyFavorite;
    bool triggers;
};

TEST_F(CloudFileSyncSlotsTest, EachChangeSignalAsksForASyncUnderItsConditions)
{
    const QString md5 = pagetest::md5Of(QStringLiteral("x"));
    const auto collect = [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->collectItem(t, true); };
    const auto added = [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->itemAdded(t); };
    const auto deleted = [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->itemDeleted(t); };
    const SlotCase rows[] = {
        {"item added with only favourites", added, md5, true, true, false},
        {"item added with every item", added, md5, true, false, true},
        {"item deleted with every item", deleted, md5, true, false, true},
        {"item deleted, switch off", deleted, md5, false, false, false},
        {"collect", collect, md5, true, true, true},
        {"collect with an empty text", collect, QString(), true, true, false},
        {"collect, switch off", collect, md5, false, true, false},
        {"set tag", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setTag(t, true); }, md5, true,
         true, true},
        {"update", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->update(t, false); }, md5, true,
         true, true},
        {"add folder", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->addFolder(t, true); }, md5,
         true, true, true},
        {"set folder", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setFolder(t, true); }, md5,
         true, true, true},
        {"delete folder", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->deleteFolder(t, true); },
         md5, true, true, true},
        {"rename folder", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->renameFolder(t, true); },
         md5, true, true, true},
        {"folder extend",
         [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setFolderExtend(t, true); }, md5, true,
         true, true},
        {"use state", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setItemUseState(t, true); },
         md5, true, true, true},
        {"use state with an empty text",
         [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->setItemUseState(t, true); }, QString(),
         true, true, false},
        {"add tag", [](KxMultiClipboardDataMgr *m, const QString &t) { emit m->addTag(t, true); },
         QStringLiteral("tag"), true, true, true},
    };
    for (const SlotCase &row : rows) {
        SCOPED_TRACE(row.name);
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), row.resourceToCloud);
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("onlyfavorite"), row.onlyFavorite);
        m_checks = 0;
        row.signal(manager(), row.text);
        EXPECT_EQ(m_checks, 0) << "the connections are queued";
        if (row.triggers) {
            EXPECT_TRUE(waitUntil([&] { return m_checks == 1; }));
        } else {
            testsupport::processEventsFor(50);
            EXPECT_EQ(m_checks, 0);
        }
        testsupport::processEventsFor(20);
    }
}

TEST_F(CloudFileSyncSlotsTest, ANewTagUploadsTheDatabaseOnlyWhenReadyAndCarriedToTheCloud)
{
    const struct
    {
        const char *name;
        QString tag;
        bool resourceToCloud;
        bool ready;
        int uploads;
    } rows[] = {
        {"ready and carried", QStringLiteral("tag"), true, true, 1},
        {"not ready", QStringLiteral("tag"), true, false, 0},
        {"not carried", QStringLiteral("tag"), false, true, 0},
        {"empty tag", QString(), true, true, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), row.resourceToCloud);
        m_ready = row.ready;
        // The proxy's flag follows this row's library.
        bool checked = false;
        proxy()->checkCloudDatabase(true, [&checked](bool) { checked = true; });
        ASSERT_TRUE(waitUntil([&] { return checked; }));
        m_uploads = 0;
        emit manager()->addTag(row.tag, true);
        if (row.uploads > 0) {
            EXPECT_TRUE(waitUntil([&] { return m_uploads == row.uploads; }));
        }
        testsupport::processEventsFor(100);
        EXPECT_EQ(m_uploads, row.uploads);
    }
}

TEST_F(CloudFileSyncSlotsTest, ABurstOfCollectsFromOtherThreadsWhileARunWorks)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("multiclipboard"));
    settings.setValue(QStringLiteral("cloudsyncdeley"), 50);
    settings.endGroup();
    m_ready = true;

    // A run is under way: its one task answers 300 ms after it started.
    bool firstRan = false;
    CloudFilesTask working;
    working.md5 = pagetest::md5Of(QStringLiteral("working"));
    working.channel = CloudFilesChannelCollect;
    working.operation = CloudFilesOperationAdd;
    working.run = [&firstRan](std::function<void()> onSuccess, std::function<void()>) {
        firstRan = true;
        fabro::setTimeout(300, onSuccess);
    };
    working.finish = [](int) {};
    sync()->pendingCloudFilesTask(working);
    ASSERT_TRUE(waitUntil([&] { return firstRan; }));

    const int kThreads = 4;
    const int kPerThread = 50;
    std::atomic<int> emitted{0};
    KxMultiClipboardDataMgr *dataMgr = manager();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([dataMgr, t, &emitted] {
            for (int i = 0; i < kPerThread; ++i) {
                emit dataMgr->collectItem(pagetest::md5Of(QStringLiteral("%1-%2").arg(t).arg(i)), true);
                ++emitted;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_EQ(emitted.load(), kThreads * kPerThread);

    // Every slot ran here, and each asked the readiness check, which the store
    // already passed: the library is asked no more than once.
    ASSERT_TRUE(waitUntil([&] { return m_uploads == 1; }, 5000)) << "the working run ends";
    testsupport::processEventsFor(300);
    EXPECT_EQ(m_checks, 1) << "the first slot's check asked; the others shared it or found it passed";
    for (QThread *thread : m_checkThreads)
        EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_TRUE(sync()->pendingTasks().isEmpty());
    // The queue still works: a task queued now gets its delayed run.
    bool laterRan = false;
    CloudFilesTask later = working;
    later.md5 = pagetest::md5Of(QStringLiteral("later"));
    later.run = [&laterRan](std::function<void()> onSuccess, std::function<void()>) {
        laterRan = true;
        onSuccess();
    };
    sync()->pendingCloudFilesTask(later);
    EXPECT_TRUE(waitUntil([&] { return laterRan && m_uploads == 2; }));
}

} // namespace
