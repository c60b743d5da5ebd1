// The history manager's own commands, its sign-in and sign-out handling and
// its end, on a real history store and real item folders.
#include "kxmulticlipboarddatamgr.h"

#include "moduletestsupport.h"
#include "pagesessiontestsupport.h"
#include "testsupport.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxcollectitems.h"
#include "kxlocalstorage.h"
#include "kxmultidataobject.h"
#include "kxmultiitemdata.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using clpbrd::KClpBrdModule;
using clpbrd::KxMultiClipboardDataMgr;
using clpbrd::KxMultiItemData;
using kplatform::control::ClipboardData;
using kplatform::control::SimulatedApplication;
using testsupport::waitUntil;

namespace {

// SetUp() opens a window with this class and title, and messages() reads the manager's answers
// from that one window. The paste tests build their page with the same pair.
const char16_t kPageClass[] = u"DCDF7F48-842B-461A-8728-48A398E28834_kfabropage";
const char16_t kPageTitle[] = u"ThreadRunnerWindow_kfabropage";
// Only the existence of this named mutex carries the signal. Nothing here waits on it or takes it.
const char16_t kNotEmptyMutex[] = u"multiclipboardSingleton_not_empty";

// Hashes the UTF-8 bytes and returns 32 lowercase hex digits. addItem() uses the result both as
// the row key and as the folder name, so two items with the same text would share one row and one
// folder. That is why the tests give every item its own text.
QString md5Of(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool notEmptyMutexExists()
{
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kNotEmptyMutex);
    if (!mutex)
        return false;
    // A named mutex lives as long as one handle to it is open. Keeping this handle would make
    // later checks find the mutex after the manager has let go of it.
    CloseHandle(mutex);
    return true;
}

// Runs the real module beside a simulated page process. Signals from the manager are gathered in
// the counters and lists below, while messages to the page are read back from its window, so a
// test can check both ways out of a command.
class HistoryTest : public ::testing::Test
{
protected:
    // The order matters: the setting, the application object and the page window are in place
    // before the module is created, and the test body starts only after the first look at the
    // login state.
    void SetUp() override
    {
        clipboardtest::SessionRoot::setShopSetting(QStringLiteral("picklevel"), 1);
        m_host = std::make_unique<KCoreApplication>();
        m_pages = std::make_unique<SimulatedApplication>(u"kfabropage.exe", u"C:/Kfabro/kfabropage.exe");
        m_page = m_pages->createWindow(kPageClass, kPageTitle);
        // The favourites manager looks at the login state on the next pass and
        // rebuilds the history's folders then: before the test lays items down.
        pagetest::writePlainComponentLog();
        // Read before the module is created, so a look made during its start counts too.
        const int looks = pagetest::favouritesLoginLooks();
        m_module = KClpBrdModule::instance();
        m_manager = m_module->multiClipboardDataMgr();
        ASSERT_NE(m_manager, nullptr);
        ASSERT_TRUE(waitUntil([&] { return pagetest::favouritesLoginLooks() > looks; }));
        // m_context is the receiver object, so signals sent from another thread are queued to the
        // test's thread and the lists are not touched by two threads. The connections end with the
        // fixture that the lambdas point into.
        QObject::connect(m_manager, &KxMultiClipboardDataMgr::clearAll, &m_context, [this] { ++m_clears; });
        QObject::connect(m_manager, &KxMultiClipboardDataMgr::setTag, &m_context,
                         [this](const QString &md5s, bool) { m_setTags << md5s; });
        QObject::connect(m_manager, &KxMultiClipboardDataMgr::bookmarkAdded, &m_context,
                         [this](KxMultiItemData *record) { m_bookmarked << record->md5; });
        QObject::connect(m_manager, &KxMultiClipboardDataMgr::itemBookmarked, &m_context,
                         [this](int index) { m_bookmarkedIndexes << index; });
        QObject::connect(m_manager, &KxMultiClipboardDataMgr::bookmarkCleard, &m_context,
                         [this] { ++m_bookmarkClears; });
    }
    // The module goes first, while the application object and the page window it works with still
    // exist. Signing out afterwards lets the next test begin without a user.
    void TearDown() override
    {
        KClpBrdModule::destroyInstance();
        khost::control::signOut();
        m_pages.reset();
        m_host.reset();
    }

    // Each message with this number gives one entry, even when it carries no bytes. An empty list
    // therefore means "not sent", and one empty string means "sent without text", which is how the
    // tests recognise command 7.
    std::vector<QString> messages(ULONG_PTR number) const
    {
        std::vector<QString> texts;
        for (const auto &received : m_pages->receivedCopyData(m_page)) {
            if (received.dwData == number)
                texts.emplace_back(QString::fromLocal8Bit(reinterpret_cast<const char *>(received.bytes.data()),
                                                          static_cast<int>(received.bytes.size())));
        }
        return texts;
    }

    // An item as a capture leaves it: its folder with "itemdata" and its row.
    QString addItem(const QString &text, int type = 0x2, int showstate = 2, bool deletemark = true,
                    const QString &userId = QString())
    {
        // One record is the source of both the row and the "itemdata" file, so the two agree at
        // the start and a test can tell when a command changes just one of them. The checks below
        // use EXPECT because ASSERT cannot be used in a function that returns a value.
        KxMultiItemData item;
        item.md5 = md5Of(text);
        item.type = type;
        item.content = text;
        item.realText = text;
        item.source = QStringLiteral("zolq.exe");
        // One second in the past, so an item captured during the test is newer than the ones laid
        // down.
        item.time = QDateTime::currentMSecsSinceEpoch() - 1000;
        item.showstate = showstate;
        item.deletemark = deletemark;
        item.userid = userId;
        EXPECT_TRUE(QDir().mkpath(getDefaultItemDir() + item.md5));
        EXPECT_TRUE(writeItemData(&item));
        EXPECT_TRUE(m_manager->localStorage()->insert(item.md5, &item));
        return item.md5;
    }

    // Starts from a default record and does not report a missing row. Tests that ask whether a row
    // is there use isItemExist() instead.
    KxMultiItemData row(const QString &md5)
    {
        KxMultiItemData item;
        m_manager->localStorage()->get(md5, &item);
        return item;
    }

    // One change handled as the listener's worker handles it.
    void capture()
    {
        std::thread worker([this] { m_manager->notifyClipbrdDataChanged(); });
        worker.join();
        // The worker has ended by now, but what it queued to this thread is delivered only here,
        // before the caller looks at the results.
        QCoreApplication::processEvents();
    }

    // Returns once the collected items answer an empty query. Tests collect items or expect view
    // records only after that point.
    void signIn(const QString &userId)
    {
        khost::control::signIn({userId, QString(), QString(), QString()});
        ASSERT_TRUE(waitUntil([&] {
            QVariantMap answer;
            return m_manager->collectItems()->queryItems(QString(), answer);
        }));
    }

    // Lays down a "viewdata" file in the user's clipboard folder. The stream holds the md5, a
    // 32-bit 2 and a title, in that order, and a reader has to take them in the same order and
    // with the same types. The file is closed when the function returns, so the order of calls
    // decides which record is newer.
    void writeViewRecord(const QString &userId, const QString &folder, const QString &md5)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << md5 << qint32(2) << QStringLiteral("view of ") + md5;
        const QString path = getUserClipboardDir(userId) + folder;
        ASSERT_TRUE(QDir().mkpath(path));
        QFile file(path + QStringLiteral("/viewdata"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    clipboardtest::SessionRoot m_session;
    std::unique_ptr<KCoreApplication> m_host;
    std::unique_ptr<SimulatedApplication> m_pages;
    HWND m_page = nullptr;
    KClpBrdModule *m_module = nullptr;
    KxMultiClipboardDataMgr *m_manager = nullptr;
    QObject m_context;
    int m_clears = 0;
    QStringList m_setTags;
    QStringList m_bookmarked;
    QList<int> m_bookmarkedIndexes;
    int m_bookmarkClears = 0;
};

// ---- Command 16 ----

TEST_F(HistoryTest, CommandSixteenSwitchesEveryDeleteMarkAndTellsThePages)
{
    const QStringList marked = {addItem(QStringLiteral("one")), addItem(QStringLiteral("two")),
                                addItem(QStringLiteral("three"))};
    const QString unmarked = addItem(QStringLiteral("four"), 0x2, 2, false);

    m_manager->requestModifyDataDeleteMark(QStringLiteral("0"));
    // Holds only because no events have been processed since the request. Reading the row after
    // the wait would show the new mark.
    EXPECT_TRUE(row(marked[0]).deletemark) << "the command returns before it is handled";
    ASSERT_TRUE(waitUntil([&] { return messages(16).size() == 1; }));
    EXPECT_EQ(messages(16).front(), QStringLiteral("0"));
    for (const QString &md5 : marked) {
        EXPECT_FALSE(row(md5).deletemark);
        EXPECT_FALSE(loadHistoryItemData(md5)->deletemark);
    }
    EXPECT_FALSE(row(unmarked).deletemark);

    // Neither "0" nor "1". The 300 ms give a message time to arrive, and the count staying at 1
    // shows that none was sent.
    m_manager->requestModifyDataDeleteMark(QStringLiteral("x"));
    testsupport::processEventsFor(300);
    EXPECT_EQ(messages(16).size(), 1u);

    m_manager->requestModifyDataDeleteMark(QStringLiteral("1"));
    ASSERT_TRUE(waitUntil([&] { return messages(16).size() == 2; }));
    // The fourth item started without a mark and "0" left it so. Including it shows that "1" sets
    // the mark on items that never had it, in the row and in the file.
    for (const QString &md5 : marked + QStringList{unmarked}) {
        EXPECT_TRUE(row(md5).deletemark);
        EXPECT_TRUE(loadHistoryItemData(md5)->deletemark);
    }
}

// ---- Command 7 ----

TEST_F(HistoryTest, CommandSevenKeepsCollectedItemsFolderEntriesAndFiledItems)
{
    signIn(QStringLiteral("3003"));
    // More collected items than one page of the favourites' query holds.
    QStringList collected;
    // If the command read just the first page of collected items, those beyond it would look
    // ordinary and be deleted. The loop over all 41 further down would then fail.
    for (int i = 0; i < 41; ++i) {
        collected << addItem(QStringLiteral("collected %1").arg(i));
        ASSERT_TRUE(m_manager->collectItems()->collectItem(collected.last(), true));
    }
    // Each of the next three items has one property that keeps it: the type 0x100, the showstate
    // 3, or a user id other than the signed-in 3003.
    const QString folderEntry = addItem(QStringLiteral("{folder}"), 0x100, 1);
    const QString filed = addItem(QStringLiteral("filed"), 0x2, 3);
    const QString othersItem = addItem(QStringLiteral("of another user"), 0x2, 2, true, QStringLiteral("4004"));
    // The opposite group, all of which must go: no user id, the signed-in user's own id, and
    // showstate 0.
    const QStringList ordinary = {addItem(QStringLiteral("plain")),
                                  addItem(QStringLiteral("mine"), 0x2, 2, true, QStringLiteral("3003")),
                                  addItem(QStringLiteral("unassigned"), 0x2, 0)};

    // A real capture puts this item on the recent list as well as in the store, so the command has
    // something to clear in memory too.
    SimulatedApplication zolq(u"zolq.exe", u"C:/Zolq/zolq.exe");
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"recent")}));
    capture();
    ASSERT_EQ(m_manager->recentItemMd5s().size(), 1);
    const QString recent = m_manager->recentItemMd5s().first();
    EXPECT_TRUE(notEmptyMutexExists());

    // Queued, so the slot runs inside the waitUntil() below and not within this call.
    QMetaObject::invokeMethod(m_manager, "onDeleteAllItem", Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return !messages(7).empty(); }));
    EXPECT_EQ(messages(7).front(), QString());
    EXPECT_EQ(m_clears, 1);
    EXPECT_TRUE(m_manager->recentItemMd5s().isEmpty());
    EXPECT_FALSE(notEmptyMutexExists());

    for (const QString &md5 : collected + QStringList{folderEntry, filed, othersItem}) {
        EXPECT_TRUE(m_manager->localStorage()->isItemExist(md5)) << md5.toStdString();
        EXPECT_TRUE(QFileInfo::exists(getDefaultItemDir() + md5)) << md5.toStdString();
    }
    QStringList removed = ordinary;
    removed << recent;
    for (const QString &md5 : removed) {
        EXPECT_FALSE(m_manager->localStorage()->isItemExist(md5)) << md5.toStdString();
        EXPECT_FALSE(QFileInfo::exists(getDefaultItemDir() + md5)) << md5.toStdString();
    }
    // One signal carries all removed md5s joined by semicolons, here four: the three ordinary
    // items and the recent one. Their order is not fixed, so both lists are sorted before they are
    // compared.
    ASSERT_EQ(m_setTags.size(), 1);
    QStringList tagged = m_setTags.first().split(QLatin1Char(';'));
    tagged.sort();
    removed.sort();
    EXPECT_EQ(tagged, removed);
}

TEST_F(HistoryTest, CommandSevenLeavesTheTagMapsAloneWhenTheWholeHistoryGoesToTheCloud)
{
    // Both settings are changed while the module is already running, so the test also relies on
    // their being read when the command is handled.
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("resourceToCloud"), true);
    clipboardtest::SessionRoot::setShopSetting(QStringLiteral("onlyfavorite"), false);
    const QString plain = addItem(QStringLiteral("plain"));
    QMetaObject::invokeMethod(m_manager, "onDeleteAllItem", Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return !messages(7).empty(); }));
    EXPECT_FALSE(m_manager->localStorage()->isItemExist(plain));
    EXPECT_TRUE(m_setTags.isEmpty());
    EXPECT_EQ(m_clears, 1);
}

// ---- Sign-in and sign-out ----

TEST_F(HistoryTest, SigningInLoadsTheViewRecordsOnceAndSigningOutDropsThem)
{
    SimulatedApplication zolq(u"zolq.exe", u"C:/Zolq/zolq.exe");
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"captured before")}));
    capture();
    const QString recent = m_manager->recentItemMd5s().value(0);
    ASSERT_FALSE(recent.isEmpty());
    // This record names the captured item, while the newer one names an md5 that was never
    // captured. The difference shows in m_bookmarkedIndexes.
    writeViewRecord(QStringLiteral("5005"), QStringLiteral("older"), recent);
    QThread::msleep(1100); // whole-second modification times on some file systems
    writeViewRecord(QStringLiteral("5005"), QStringLiteral("newer"), QStringLiteral("elsewhere"));

    signIn(QStringLiteral("5005"));
    ASSERT_TRUE(waitUntil([&] { return m_bookmarked.size() == 2; }));
    // Newest first from the disk, each put in front: the oldest ends first.
    EXPECT_EQ(m_bookmarked, (QStringList{QStringLiteral("elsewhere"), recent}));
    EXPECT_EQ(m_manager->bookmarkItemMd5s(), (QStringList{recent, QStringLiteral("elsewhere")}));
    // Only the record of the captured item matches an entry of the recent list, at index 0.
    // "elsewhere" matches none and gives no index.
    EXPECT_EQ(m_bookmarkedIndexes, QList<int>{0});

    // A direct call has finished when it returns, so the counts can be checked at once. Loading
    // the records a second time would give four.
    QMetaObject::invokeMethod(m_manager, "onLogined", Qt::DirectConnection);
    EXPECT_EQ(m_manager->bookmarkItemMd5s().size(), 2);
    EXPECT_EQ(m_bookmarked.size(), 2);

    // Empties the recent items, which leaves the two view records as the only reason for the mutex
    // to exist. Signing out then drops those, and the mutex goes with them.
    QMetaObject::invokeMethod(m_manager, "onDeleteAllItem", Qt::DirectConnection);
    EXPECT_TRUE(notEmptyMutexExists()) << "the view records are still in memory";
    khost::control::signOut();
    ASSERT_TRUE(waitUntil([&] { return m_bookmarkClears == 1; }));
    EXPECT_TRUE(m_manager->bookmarkItemMd5s().isEmpty());
    EXPECT_FALSE(notEmptyMutexExists());
}

// ---- The end ----

TEST_F(HistoryTest, TheEndLeavesWhatAPasteSetOnTheClipboard)
{
    clpbrd::KxMultiDataObject *object = clpbrd::KxMultiDataObject::create();
    ASSERT_NE(object, nullptr);
    const char16_t text[] = u"pasted";
    // The clipboard needs movable memory. The size includes the closing null: six letters and the
    // null make 14 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    std::memcpy(GlobalLock(block), text, sizeof text);
    GlobalUnlock(block);
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    object->addData(CF_UNICODETEXT, medium);
    ASSERT_EQ(OleSetClipboard(object), S_OK);
    // OleSetClipboard() holds its own reference, so the object lives on until the clipboard lets
    // go of it.
    object->Release();

    // Called here in the middle of the test, so TearDown() calls it a second time with no module
    // left.
    KClpBrdModule::destroyInstance();
    EXPECT_NE(OleIsCurrentClipboard(object), S_OK) << "flushed: the object is no longer needed";
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The handle belongs to the clipboard, so the test unlocks it later but does not free it.
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(GlobalLock(data))), u"pasted");
    GlobalUnlock(data);
    CloseClipboard();
}

} // namespace
