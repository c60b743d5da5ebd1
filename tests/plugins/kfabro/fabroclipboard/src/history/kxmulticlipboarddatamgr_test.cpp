#include <gtest/gtest.h>

#include "moduletestsupport.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include "itemfolders.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmulticliplistener.h"

#include <windows.h>

#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

namespace {

class DataMgrTest : public ::testing::Test
{
protected:
    clipboardtest::SessionRoot m_session;
};

TEST_F(DataMgrTest, ItReceivesChangesFromItsBirthAndTheListenerEndsIt)
{
    QPointer<clpbrd::KxMultiClipboardDataMgr> manager = new clpbrd::KxMultiClipboardDataMgr;
    EXPECT_TRUE(manager->localStorage()->isOpened());
    EXPECT_TRUE(QFileInfo::exists(getClipboardHomeDir() + QStringLiteral("clipbrd.db")));
    ASSERT_NE(clpbrd::KxMultiClipListener::instance(), nullptr) << "a receiver from its construction";
    EXPECT_EQ(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr) << "not yet listening";
    EXPECT_NE(qobject_cast<clpbrd::INotifyMultiClipbrdDataChanged *>(manager.data()), nullptr);
    EXPECT_NE(manager->qt_metacast("clpbrd::INotifyMultiClipbrdDataChanged"), nullptr);

    manager->start();
    EXPECT_NE(FindWindowW(u"FabroClipboardWnd", nullptr), nullptr);
    // OLE is the manager's for its life on this thread.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    OleUninitialize();

    manager->stop();
    EXPECT_TRUE(manager.isNull()) << "the listener released it at once: no capture ran";
    EXPECT_EQ(clpbrd::KxMultiClipListener::instance(), nullptr);
    EXPECT_EQ(OleInitialize(nullptr), S_OK) << "its OLE use ended with it";
    OleUninitialize();
}

// Every capture adds a part to the history's search index; from the start
// on, the manager merges them into one off the user's path.
TEST_F(DataMgrTest, TheStartMergesTheSearchIndexsPartsOnTheRunner)
{
    const QString path = getClipboardHomeDir() + QStringLiteral("clipbrd.db");
    {
        clpbrd::KxLocalStorage store;
        store.open(path);
        ASSERT_TRUE(store.isOpened());
    }
    int rows = 0;
    {
        testsupport::RawSqlite raw(path);
        raw.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        // One transaction each, as captures write, until the index's own
        // merges leave more parts than the upkeep allows.
        while (rows < 500 && raw.scalar(QStringLiteral("SELECT count(DISTINCT segid) FROM "
                                                       "localstorage_v0_search_idx"))
                                     .toInt() <= clpbrd::KxMultiClipboardDataMgr::kMostSearchIndexParts) {
            raw.exec(
                QStringLiteral("INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, "
                               "deletemark, showstate) VALUES (?, 2, '', 'zolq.exe', ?, ?, 0, 2)"),
                {QStringLiteral("m%1").arg(rows), QStringLiteral("text number %1 of the history").arg(rows),
                 rows + 1});
            ++rows;
        }
    }
    QPointer<clpbrd::KxMultiClipboardDataMgr> manager = new clpbrd::KxMultiClipboardDataMgr;
    int parts = 0;
    ASSERT_TRUE(manager->localStorage()->searchIndexParts(parts));
    ASSERT_GT(parts, clpbrd::KxMultiClipboardDataMgr::kMostSearchIndexParts);

    manager->start();
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return manager->localStorage()->searchIndexParts(parts) && parts == 1;
    })) << parts
        << " parts";
    QVariantMap answer;
    ASSERT_TRUE(manager->localStorage()->queryForUser(QStringLiteral("{\"realtext\": \"histo\"}"), answer,
                                                      QString()));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), rows);
    manager->stop();
    EXPECT_TRUE(manager.isNull());
}

} // namespace
