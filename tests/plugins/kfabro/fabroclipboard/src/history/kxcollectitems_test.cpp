/*
 * Tests the favourites manager KxCollectItems against real SQLite files and item folders. The
 * fixture signs users in through khost::control and lets the event loop run, because the manager
 * opens the user's store in a deferred pass and then merges tags and folders into its history
 * parent. Later tests sign out, switch users, or write from a second thread while the store moves
 * between files. Results are checked through the manager's own queries, through RawSqlite on the
 * store file, and through log lines and signals. Each test must sign in before it calls start(),
 * which returns once that first pass has been logged.
 */
#include "kxcollectitems.h"

#include "ikxhistorymerge.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kxfolderdata.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include "kfabrologinmanager.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using clpbrd::KxCollectItems;
using clpbrd::KxFolderData;
using clpbrd::KxMultiItemData;
using clpbrd::KxTagData;
using testsupport::RawSqlite;
using testsupport::waitUntil;

namespace {

// Matched as a substring, so every log line that begins with this method's name is counted,
// whatever text follows it.
const char kLoginLine[] = "KxCollectItems::onLoginStatusChanged";

// Stands in for the history manager: the favourites manager's parent and
// the history it merges into. Each merge also reads the favourites' folders,
// as the real merge does, to show the store is open by then.
class HistoryManagerProbe : public QObject, public clpbrd::IKxHistoryMerge
{
    Q_OBJECT
public slots:
    void mergeCollectTags(const QString &tags, const QString &tagMaps) override
    {
        // Both arguments go into one string, so a test can compare the order and the content of
        // the merges in a single list.
        calls << QStringLiteral("tags(%1,%2)").arg(tags, tagMaps);
    }
    void mergeCollectFolders(const QString &folders, const QString &folderMaps) override
    {
        calls << QStringLiteral("folders(%1,%2)").arg(folders, folderMaps);
        QVariantMap answer;
        // The pointer is set by the test after the manager is constructed and clears itself when
        // the manager is deleted, so a merge outside that span is still recorded but reads
        // nothing.
        if (items && items->queryFolders(QString(), answer))
            foldersSeen << answer.value(QStringLiteral("data")).toList().size();
    }

public:
    QStringList calls;
    QList<int> foldersSeen;
    QPointer<KxCollectItems> items;
};

// Hears of a login change before the manager does, and tries a write then:
// the store is still open on the previous user's file.
class EarlyWriter : public QObject
{
    Q_OBJECT
public slots:
    void onLoginStatusChanged()
    {
        // Until a test sets the pointer, login changes leave no entry, so the results cover only
        // the changes after that.
        if (items)
            results << items->addFolder(
                KxFolderData{QStringLiteral("{early}"), QStringLiteral("Early"), 0, 7, 0, {}});
    }

public:
    QList<bool> results;
    QPointer<KxCollectItems> items;
};

QString md5Of(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A history item as the capture leaves it: its folder with "itemdata" and a
// data file.
QString makeHistoryItem(const QString &text)
{
    const QString md5 = md5Of(text);
    const QString folder = getDefaultItemDir() + md5;
    // The folder has to exist first, since QFile creates files but not their directories. EXPECT
    // is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(QDir().mkpath(folder));
    KxMultiItemData item;
    item.md5 = md5;
    // The type, the text and the 13_1 file are what the collect test later finds in the copied
    // folder and the store row.
    item.type = 2;
    item.content = text;
    item.realText = text;
    item.source = QStringLiteral("zolq.exe");
    item.time = 1700000000000;
    EXPECT_TRUE(writeItemData(&item));
    QFile data(folder + QStringLiteral("/13_1"));
    EXPECT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(text.toUtf8());
    return md5;
}

QString storePath(const QString &userId)
{
    // The file name is appended directly, so the folder path has to end with a separator.
    return getUserCollectDir(userId) + QStringLiteral("fabro_clipbrd.db");
}

// Every row of every table of a store file, for comparing before and after.
QStringList storeDump(const QString &path)
{
    // Tables are ordered by name and rows by rowid, so two dumps of an unchanged file compare
    // equal. Values are compared as text, which makes a null and an empty string look alike.
    RawSqlite raw(path);
    QStringList dump;
    for (const auto &table :
         raw.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        const QString name = table.at(0).toString();
        for (const auto &row : raw.rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(name))) {
            QStringList values;
            for (const QVariant &value : row)
                values << value.toString();
            dump << name + QLatin1Char(':') + values.join(QLatin1Char('|'));
        }
    }
    return dump;
}

int loginLines()
{
    return testsupport::componentLogText().count(QLatin1String(kLoginLine));
}

using Collect = std::pair<QString, bool>;
using Collects = std::vector<Collect>;

// Every sigCollectItem of the manager, in order.
std::shared_ptr<Collects> recordCollects(KxCollectItems *items)
{
    auto collects = std::make_shared<Collects>();
    // The lambda holds its own share of the list, so recording stays valid even if the caller
    // drops the returned pointer before the manager is gone.
    QObject::connect(items, &KxCollectItems::sigCollectItem,
                     [collects](const QString &md5, bool collect) { collects->emplace_back(md5, collect); });
    return collects;
}

khost::control::AccountUser user(const QString &id)
{
    // Only the id is filled in; the other three fields stay empty.
    return {id, QString(), QString(), QString()};
}

class CollectItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        testsupport::writePlainComponentLog();
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogSwitch"), true);
        // Stores and item folders from an earlier test would break the checks that a file does not
        // exist yet, so the clipboard folder is emptied before the host starts.
        QDir(getClipboardHomeDir()).removeRecursively();
        m_host = std::make_unique<KCoreApplication>();
    }
    void TearDown() override
    {
        // Deleting the probe deletes the manager too, as its QObject child, so no manager is left
        // to react to the sign-out. The host goes last because both steps before it still run
        // under it. Deleting a null probe is harmless for tests that create none.
        delete m_probe;
        khost::control::signOut();
        m_host.reset();
    }

    // The manager under its probe parent, after its first, deferred look at
    // the login state.
    KxCollectItems *start()
    {
        // Counted before the manager exists, because the log may already hold lines from earlier
        // passes and only a new one means that this manager is ready.
        const int before = loginLines();
        m_probe = new HistoryManagerProbe;
        m_items = new KxCollectItems(m_probe, m_probe);
        // Set before the event loop runs, so the merges of the first pass can already query the
        // manager.
        m_probe->items = m_items;
        EXPECT_TRUE(waitUntil([&] { return loginLines() > before; }));
        return m_items;
    }

    std::unique_ptr<KCoreApplication> m_host;
    HistoryManagerProbe *m_probe = nullptr;
    KxCollectItems *m_items = nullptr;
};

TEST_F(CollectItemsTest, OpensTheSignedInUsersStoreOnTheNextPassAndMergesIntoTheHistory)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    // Builds the manager by hand instead of calling start(), which would run the event loop and
    // hide the state right after the constructor.
    const int before = loginLines();
    m_probe = new HistoryManagerProbe;
    m_items = new KxCollectItems(m_probe, m_probe);
    m_probe->items = m_items;
    EXPECT_TRUE(m_probe->calls.isEmpty()) << "not inside the constructor";
    EXPECT_FALSE(QFile::exists(storePath(QStringLiteral("1001"))));

    // Each pass calls the merge twice, for the tags and then the folders, so two entries mean that
    // it is complete.
    ASSERT_TRUE(waitUntil([&] { return m_probe->calls.size() == 2; }));
    EXPECT_EQ(m_probe->calls, (QStringList{QStringLiteral("tags(,)"), QStringLiteral("folders(,)")}));
    EXPECT_EQ(m_probe->foldersSeen, QList<int>{0}) << "the store was open when the merge ran";
    EXPECT_TRUE(QFile::exists(storePath(QStringLiteral("1001"))));
    EXPECT_TRUE(
        testsupport::componentLogText().contains(QStringLiteral("KxCollectItems::onLoginStatusChanged 1")));
    EXPECT_EQ(loginLines(), before + 1);

    ASSERT_TRUE(
        m_items->addFolder(KxFolderData{QStringLiteral("{f1}"), QStringLiteral("Work"), 0, 5, 0, {}}));
    // Reads the file through a second connection, so the row must have reached the disk and not
    // just the manager's own view.
    EXPECT_EQ(RawSqlite(storePath(QStringLiteral("1001")))
                  .scalar(QStringLiteral("SELECT folder FROM folderstorage_v0 WHERE folderid = '{f1}'")),
              QVariant(QStringLiteral("Work")));
}

TEST_F(CollectItemsTest, AManagerGoneBeforeItsFirstPassDoesNothing)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    m_probe = new HistoryManagerProbe;
    // Deleted before the event loop gets a turn. The 50 ms of event processing that follow would
    // run the deferred pass if it had outlived the manager.
    delete new KxCollectItems(m_probe, m_probe);
    testsupport::processEventsFor(50);
    EXPECT_TRUE(m_probe->calls.isEmpty());
    EXPECT_FALSE(QFile::exists(storePath(QStringLiteral("1001"))));
}

TEST_F(CollectItemsTest, AManagerWithoutAHistoryToMergeIntoStillGetsTheStoreOpened)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    // The parent is not a history, and no merge target is passed. The store must open all the
    // same, with a log line as the only trace of the skipped merge. The parent deletes the manager
    // when the test ends.
    QObject parent;
    const int before = loginLines();
    auto *items = new KxCollectItems(&parent);
    ASSERT_TRUE(waitUntil([&] { return loginLines() > before; }));
    EXPECT_TRUE(items->addFolder(KxFolderData{QStringLiteral("{f1}"), QStringLiteral("Work"), 0, 5, 0, {}}));
    EXPECT_TRUE(testsupport::componentLogText().contains(
        QStringLiteral("KxCollectItems::onLoginStatusChanged could not call mergeCollectTags")));
}

TEST_F(CollectItemsTest, SignOutClosesTheStoreAndNoWriteReachesThePreviousUsersFile)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    start();
    const QString md5 = makeHistoryItem(QStringLiteral("kept"));
    // This item is complete but not yet collected, so collecting it below would be a valid write
    // if the store were still open.
    const QString other = makeHistoryItem(QStringLiteral("not collected"));
    ASSERT_TRUE(m_items->addTag(QStringLiteral("red"), KxTagData{QStringLiteral("red"), 1}));
    ASSERT_TRUE(
        m_items->addFolder(KxFolderData{QStringLiteral("{f1}"), QStringLiteral("Work"), 0, 5, 0, {}}));
    ASSERT_TRUE(m_items->setItemTag(md5, QStringLiteral("red")));
    ASSERT_TRUE(m_items->collectItem(md5, true));
    ASSERT_TRUE(m_items->setItemFolder(md5, QStringLiteral("{f1}")));
    const QString path = storePath(QStringLiteral("1001"));
    // Taken while the store is open and filled; the comparison at the end shows that none of the
    // refused writes changed a row.
    const QStringList before = storeDump(path);
    const QStringList collected =
        QDir(getUserCollectDir(QStringLiteral("1001"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    const int lines = loginLines();
    khost::control::signOut();
    // No waiting is needed: the manager handles the login change inside the signOut call, unlike
    // its first, deferred pass.
    EXPECT_EQ(loginLines(), lines + 1);
    EXPECT_TRUE(
        testsupport::componentLogText().contains(QStringLiteral("KxCollectItems::onLoginStatusChanged 0")));
    EXPECT_EQ(m_probe->calls.size(), 2) << "nothing is merged at sign-out";

    const std::shared_ptr<Collects> collects = recordCollects(m_items);
    struct Write
    {
        const char *name;
        std::function<bool()> call;
        const char *logged; // the operation's own failure line, or null
    };
    // The ids and folders used here exist or are well formed, so each call fails because the store
    // is closed and not because of its arguments. Where the third entry is null, only the result
    // is checked.
    const Write writes[] = {
        {"collect", [&] { return m_items->collectItem(other, true); }, "KxCollectItems::collectItem failed"},
        {"uncollect", [&] { return m_items->collectItem(md5, false); }, "KxCollectItems::collectItem failed"},
        {"add a folder",
         [&] {
             return m_items->addFolder(
                 KxFolderData{QStringLiteral("{f2}"), QStringLiteral("Home"), 0, 6, 0, {}});
         },
         "KxCollectItems::addFolder failed"},
        {"rename a folder",
         [&] { return m_items->renameFolder(QStringLiteral("{f1}"), QStringLiteral("New")); },
         "KxCollectItems::renameFolder failed"},
        {"describe a folder",
         [&] { return m_items->setFolderExtend(QStringLiteral("{f1}"), QStringLiteral("{}")); },
         "KxCollectItems::setFolderExtend failed"},
        {"delete a folder", [&] { return m_items->deleteFolder(QStringLiteral("{f1}")); },
         "KxCollectItems::deleteFolder failed"},
        {"file an item", [&] { return m_items->setItemFolder(md5, QString()); },
         "KxCollectItems::setItemFolder failed"},
        {"remove an item's maps", [&] { return m_items->removeItem(md5, false); }, nullptr},
        {"remove an item", [&] { return m_items->removeItem(md5, true); }, nullptr},
        {"tag an item", [&] { return m_items->setItemTag(md5, QString()); }, nullptr},
        {"clear a tag map", [&] { return m_items->clearItemTagMap(md5); }, nullptr},
        {"add a tag",
         [&] {
             return m_items->addTag(QStringLiteral("blue"), KxTagData{QStringLiteral("blue"), 2});
         },
         nullptr},
        {"update an item",
         [&] {
             KxMultiItemData item;
             item.time = 9;
             return m_items->updateItem(md5, &item);
         },
         nullptr},
        {"remove a tombstone", [&] { return m_items->removeDeleteRecord(md5); }, nullptr},
        {"remove a folder map", [&] { return m_items->removeFolderMap(md5); }, nullptr},
    };
    for (const Write &write : writes) {
        SCOPED_TRACE(write.name);
        // The log already holds lines from earlier rows and tests, so the count before the call is
        // needed to see that exactly one was added.
        const int logged =
            write.logged ? testsupport::componentLogText().count(QLatin1String(write.logged)) : 0;
        EXPECT_FALSE(write.call());
        if (write.logged) {
            EXPECT_EQ(testsupport::componentLogText().count(QLatin1String(write.logged)), logged + 1);
        }
    }
    KxMultiItemData fresh;
    fresh.md5 = other;
    fresh.time = 3;
    // saveItem returns nothing, so the comparison of the store dumps below is what would reveal a
    // write.
    m_items->saveItem(other, &fresh);
    EXPECT_EQ(collects->size(), 0u);

    // Reads find the store closed; the folder queries answer as for nobody.
    EXPECT_FALSE(m_items->isItemExist(md5));
    // The map is filled in advance to show that a query on a closed store leaves the caller's data
    // alone. The two folder queries answer true and the item queries false, but neither kind
    // touches its output.
    QVariantMap answer{{QStringLiteral("untouched"), true}};
    EXPECT_TRUE(m_items->queryFolders(QString(), answer));
    EXPECT_TRUE(m_items->queryFolderMaps(QString(), answer));
    EXPECT_EQ(answer, (QVariantMap{{QStringLiteral("untouched"), true}}));
    EXPECT_FALSE(m_items->queryItems(QString(), answer));
    EXPECT_EQ(answer, (QVariantMap{{QStringLiteral("untouched"), true}}));
    QStringList ids{QStringLiteral("untouched")};
    EXPECT_FALSE(m_items->queryItemIds(QString(), ids));
    EXPECT_EQ(ids, QStringList{QStringLiteral("untouched")});

    EXPECT_EQ(storeDump(path), before);
    EXPECT_EQ(QDir(getUserCollectDir(QStringLiteral("1001"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              collected);
}

TEST_F(CollectItemsTest, ASwitchMovesTheStoreToTheNewUsersFile)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    EarlyWriter early;
    // Connected before the manager is created, so this slot runs ahead of the manager's when the
    // login changes.
    ASSERT_TRUE(KFabroLoginManager::connectLoginStatusChanged(&early, SLOT(onLoginStatusChanged())));
    start();
    // Set only after the first pass, so the single result expected below belongs to the switch.
    early.items = m_items;
    ASSERT_TRUE(
        m_items->addFolder(KxFolderData{QStringLiteral("{f1}"), QStringLiteral("First"), 0, 5, 0, {}}));

    khost::control::switchUser(user(QStringLiteral("1002")));
    // The write is refused instead of landing in the file of the user who has just left.
    EXPECT_EQ(early.results, QList<bool>{false}) << "1002 is signed in while 1001's file is still open";
    EXPECT_EQ(m_probe->calls.size(), 4) << "merged again for the new user";
    EXPECT_EQ(m_probe->foldersSeen, (QList<int>{0, 0})) << "the second merge read the new user's store";
    EXPECT_FALSE(m_items->isFolderExist(QStringLiteral("{f1}")));
    ASSERT_TRUE(
        m_items->addFolder(KxFolderData{QStringLiteral("{f2}"), QStringLiteral("Second"), 0, 6, 0, {}}));

    // Opens each user's file directly, since the manager can show only the store that is open at
    // the moment.
    const auto folders = [](const QString &userId) {
        return RawSqlite(storePath(userId)).rows(QStringLiteral("SELECT folderid FROM folderstorage_v0"));
    };
    // Each file holds just the folder added while its user was signed in, so neither the refused
    // early write nor the first user's folder crossed over.
    EXPECT_EQ(folders(QStringLiteral("1001")), (std::vector<QVariantList>{{QStringLiteral("{f1}")}}));
    EXPECT_EQ(folders(QStringLiteral("1002")), (std::vector<QVariantList>{{QStringLiteral("{f2}")}}));
}

// The clipboard worker asks about and updates favourites while the UI thread
// moves the store from file to file.
TEST_F(CollectItemsTest, TheWorkersCallsAndTheStoreMovingBetweenUsersDoNotOverlap)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    start();
    const QString md5 = makeHistoryItem(QStringLiteral("refreshed by the worker"));
    // Gives the worker a row to update in user 1001's store; in the other store saveItem has to
    // create it.
    ASSERT_TRUE(m_items->collectItem(md5, true));

    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread worker([&] {
        KxMultiItemData item;
        item.md5 = md5;
        item.type = 2;
        while (!stop) {
            // The counter doubles as the item's time, so every round brings a new value to write.
            item.time = ++calls;
            if (m_items->isItemExist(md5))
                m_items->updateItem(md5, &item);
            // The store may move between any two calls of this loop, so results are ignored here.
            // What counts is that both files are sound afterwards.
            m_items->saveItem(md5, &item);
            QVariantMap answer;
            m_items->queryItems(QString(), answer);
        }
    });
    // Even rounds switch to 1002 and odd rounds to 1001. Round 39 is the last, so 1001 is signed
    // in at the end and the folder added below must appear in that user's file.
    for (int i = 0; i < 40; ++i)
        khost::control::switchUser(user(i % 2 ? QStringLiteral("1001") : QStringLiteral("1002")));
    // Makes sure that the worker really ran beside the UI thread instead of starting after the
    // switches were over.
    ASSERT_TRUE(waitUntil([&] { return calls > 100; }));
    stop = true;
    worker.join();

    // Each file is a whole store, and the last user's is the open one.
    ASSERT_TRUE(
        m_items->addFolder(KxFolderData{QStringLiteral("{last}"), QStringLiteral("Last"), 0, 8, 0, {}}));
    EXPECT_EQ(RawSqlite(storePath(QStringLiteral("1001")))
                  .scalar(QStringLiteral("SELECT COUNT(*) FROM folderstorage_v0 WHERE folderid = '{last}'")),
              QVariant(1ll));
    // Asks SQLite to check the structure of the file that was closed last, since writes were going
    // on while it was opened and closed again and again.
    EXPECT_EQ(RawSqlite(storePath(QStringLiteral("1002"))).scalar(QStringLiteral("PRAGMA integrity_check")),
              QVariant(QStringLiteral("ok")));
}

TEST_F(CollectItemsTest, AUserIdThatWouldLeaveTheClipboardFolderOpensNothing)
{
    khost::control::signIn(user(QStringLiteral("../escaped")));
    start();
    EXPECT_FALSE(QDir(getClipboardHomeDir() + QStringLiteral("../escaped")).exists());
    // An empty folder path with the file name appended would be a relative path, and the store
    // would turn up in the current directory.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("fabro_clipbrd.db"))));
    // With no store opened, a signed-in user gets the same refusal as nobody at all.
    EXPECT_FALSE(
        m_items->addFolder(KxFolderData{QStringLiteral("{f1}"), QStringLiteral("Work"), 0, 5, 0, {}}));
    EXPECT_TRUE(testsupport::componentLogText().contains(QStringLiteral(
        "KxCollectItems::onLoginStatusChanged found no collect folder for the signed-in user")));
    EXPECT_FALSE(testsupport::componentLogText().contains(QStringLiteral("escaped")))
        << "the refused value is not logged";
}

TEST_F(CollectItemsTest, CollectCopiesTheItemFolderAndStoresItsRowWithTheTagMapsTags)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    start();
    const std::shared_ptr<Collects> collects = recordCollects(m_items);
    const QString md5 = makeHistoryItem(QStringLiteral("hello"));
    ASSERT_TRUE(m_items->addTag(QStringLiteral("red"), KxTagData{QStringLiteral("red"), 1}));
    ASSERT_TRUE(m_items->addTag(QStringLiteral("blue"), KxTagData{QStringLiteral("blue"), 2}));
    // The tags are set while the item is only in the history, so they live in the tag map;
    // collecting has to carry them over into the new row.
    ASSERT_TRUE(m_items->setItemTag(md5, QStringLiteral("red;blue")));

    ASSERT_TRUE(m_items->collectItem(md5, true));
    ASSERT_EQ(collects->size(), 1u);
    EXPECT_EQ(collects->at(0), Collect(md5, true));
    // The item's folder is copied whole, data file included, so the favourite does not depend on
    // the history's folder.
    const QString collected = collectItemFolderPath(QStringLiteral("1001"), md5);
    EXPECT_TRUE(QFile::exists(collected + QStringLiteral("/itemdata")));
    QFile data(collected + QStringLiteral("/13_1"));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), QByteArray("hello"));
    EXPECT_TRUE(m_items->isItemExist(md5));
    RawSqlite raw(storePath(QStringLiteral("1001")));
    // The type comes back as 2ll because SQLite integers are read as 64-bit values, and the
    // variant has to match that.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT tag, realtext, type FROM localstorage_v0 WHERE id = ?"), {md5}),
              (std::vector<QVariantList>{{QStringLiteral("red;blue"), QStringLiteral("hello"), 2ll}}));

    // A second collect changes nothing and sends no signal, so listeners hear of each change once.
    EXPECT_FALSE(m_items->collectItem(md5, true)) << "already collected";
    EXPECT_EQ(collects->size(), 1u);

    ASSERT_TRUE(m_items->collectItem(md5, false));
    ASSERT_EQ(collects->size(), 2u);
    EXPECT_EQ(collects->at(1), Collect(md5, false));
    // Uncollecting removes the copied folder and the row, and leaves the id in the list of deleted
    // items.
    EXPECT_FALSE(QDir(collected).exists());
    EXPECT_FALSE(m_items->isItemExist(md5));
    QStringList deleted;
    ASSERT_TRUE(m_items->getDeletedItemIds(QString(), deleted));
    EXPECT_EQ(deleted, QStringList{md5});
    EXPECT_TRUE(QDir(getDefaultItemDir() + md5).exists()) << "the history keeps its item";

    EXPECT_FALSE(m_items->collectItem(md5, false)) << "no longer collected";
    const QString missing = md5Of(QStringLiteral("never captured"));
    // There is no history folder to copy for this id, so the call fails and must not leave an
    // empty collected folder behind.
    EXPECT_FALSE(m_items->collectItem(missing, true));
    EXPECT_FALSE(QDir(collectItemFolderPath(QStringLiteral("1001"), missing)).exists());
    EXPECT_EQ(collects->size(), 2u);
}

TEST_F(CollectItemsTest, AnUncollectWhoseFolderRemovalFailsAnswersFalseAndKeepsTheRow)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    start();
    const std::shared_ptr<Collects> collects = recordCollects(m_items);
    // A row whose id no item folder may have: its folder cannot be removed.
    RawSqlite(storePath(QStringLiteral("1001")))
        .insert(QStringLiteral("localstorage_v0"),
                {{"id", "NOT-AN-MD5"}, {"type", 2}, {"timestamp", 1}, {"showstate", 2}});
    ASSERT_TRUE(m_items->isItemExist(QStringLiteral("NOT-AN-MD5")));

    // The row may go only once the folder is gone. As the folder cannot be removed, the row stays,
    // no signal is sent and the item still counts as collected.
    EXPECT_FALSE(m_items->collectItem(QStringLiteral("NOT-AN-MD5"), false));
    EXPECT_TRUE(m_items->isItemExist(QStringLiteral("NOT-AN-MD5")));
    EXPECT_EQ(collects->size(), 0u);
    EXPECT_TRUE(testsupport::componentLogText().contains(
        QStringLiteral("KxCollectItems::collectItem could not remove the collected folder")));
}

TEST_F(CollectItemsTest, RemoveItemBlanksItsMapsAndWithTheFlagAlsoItsRowAndFolder)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    start();
    const QString md5 = makeHistoryItem(QStringLiteral("filed"));
    ASSERT_TRUE(m_items->addTag(QStringLiteral("red"), KxTagData{QStringLiteral("red"), 1}));
    ASSERT_TRUE(
        m_items->addFolder(KxFolderData{QStringLiteral("{f1}"), QStringLiteral("Work"), 0, 5, 0, {}}));
    ASSERT_TRUE(m_items->setItemTag(md5, QStringLiteral("red")));
    ASSERT_TRUE(m_items->collectItem(md5, true));
    ASSERT_TRUE(m_items->setItemFolder(md5, QStringLiteral("{f1}")));
    RawSqlite raw(storePath(QStringLiteral("1001")));

    // Without the flag only the maps are affected. The folder map row stays with an empty folder
    // id, the tag map is replaced by a deletion record, and the collected row is kept.
    ASSERT_TRUE(m_items->removeItem(md5, false));
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT folderid FROM foldermapstorage_v0 WHERE id = ?"), {md5}),
              (std::vector<QVariantList>{{QString()}}));
    QVariantMap tagMaps;
    ASSERT_TRUE(m_items->queryTagMaps(QString(), tagMaps));
    EXPECT_TRUE(tagMaps.value(QStringLiteral("data")).toList().isEmpty());
    EXPECT_TRUE(m_items->isTagMapDeleteRecordExist(md5));
    EXPECT_TRUE(m_items->isItemExist(md5));

    // The maps are blank already, so this call also shows that removing an item works when only
    // its row and folder are left.
    ASSERT_TRUE(m_items->removeItem(md5, true));
    EXPECT_FALSE(m_items->isItemExist(md5));
    EXPECT_FALSE(QDir(collectItemFolderPath(QStringLiteral("1001"), md5)).exists());
}

TEST_F(CollectItemsTest, TagsOfItemsCollectedOrNot)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    start();
    // This id has neither a history folder nor a collected row; tagging works on the tag map
    // alone.
    const QString md5 = md5Of(QStringLiteral("only in the history"));
    // An empty tag name is refused.
    EXPECT_FALSE(m_items->addTag(QString(), KxTagData{}));
    ASSERT_TRUE(m_items->addTag(QStringLiteral("red"), KxTagData{QStringLiteral("red"), 1}));
    // Tag names are matched without regard to case: the tag was added as "red".
    EXPECT_TRUE(m_items->isTagExist(QStringLiteral("RED")));

    ASSERT_TRUE(m_items->setItemTag(md5, QStringLiteral("red")));
    // Filled in advance to show that the call clears the output when the item has no folder, and
    // still answers true.
    QString folderId = QStringLiteral("unchanged");
    EXPECT_TRUE(m_items->getItemFolderId(md5, folderId));
    EXPECT_EQ(folderId, QString()) << "no folder map row";
    EXPECT_FALSE(m_items->isTagMapDeleteRecordExist(md5));

    // Setting an empty tag clears the map and leaves a deletion record for the item; tagging it
    // again removes that record.
    ASSERT_TRUE(m_items->setItemTag(md5, QString()));
    EXPECT_TRUE(m_items->isTagMapDeleteRecordExist(md5));
    QStringList cleared;
    ASSERT_TRUE(m_items->getDeletedTagMapIds(QString(), cleared));
    EXPECT_EQ(cleared, QStringList{md5});
    ASSERT_TRUE(m_items->setItemTag(md5, QStringLiteral("red")));
    EXPECT_FALSE(m_items->isTagMapDeleteRecordExist(md5)) << "tagged again";

    ASSERT_TRUE(m_items->clearItemTagMap(md5));
    EXPECT_TRUE(m_items->isTagMapDeleteRecordExist(md5));
    // With the record gone and no tag map left, the next clear succeeds but must not write a new
    // record, as there was nothing to delete.
    ASSERT_TRUE(m_items->removeTagMapDeleteRecord(md5));
    EXPECT_TRUE(m_items->clearItemTagMap(md5)) << "true without a tag map";
    EXPECT_FALSE(m_items->isTagMapDeleteRecordExist(md5));
}

TEST_F(CollectItemsTest, FoldersAndTheItemsFiledInThem)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    start();
    const QString collected = makeHistoryItem(QStringLiteral("collected"));
    const QString historyOnly = md5Of(QStringLiteral("history only"));
    ASSERT_TRUE(m_items->collectItem(collected, true));
    // The fourth value, 5, is the timestamp; it is checked again after the rename and the new
    // description to show that neither call changes it.
    ASSERT_TRUE(
        m_items->addFolder(KxFolderData{QStringLiteral("{f1}"), QStringLiteral("Work"), 3, 5, 0, {}}));

    // Changing a folder that does not exist must fail and not create it.
    EXPECT_FALSE(m_items->renameFolder(QStringLiteral("{nope}"), QStringLiteral("X")));
    EXPECT_FALSE(m_items->setFolderExtend(QStringLiteral("{nope}"), QStringLiteral("{}")));
    ASSERT_TRUE(m_items->renameFolder(QStringLiteral("{f1}"), QStringLiteral("Office")));
    ASSERT_TRUE(m_items->setFolderExtend(QStringLiteral("{f1}"), QStringLiteral("{\"color\":1}")));
    KxFolderData folder;
    ASSERT_TRUE(m_items->getFolder(QStringLiteral("{f1}"), &folder));
    EXPECT_EQ(folder.folder, QStringLiteral("Office"));
    EXPECT_EQ(folder.extend, QStringLiteral("{\"color\":1}"));
    EXPECT_EQ(folder.timestamp, 5);

    ASSERT_TRUE(m_items->setItemFolder(collected, QStringLiteral("{f1}")));
    // This item was not collected, so there is no item row to update and the filing is kept in the
    // folder map alone.
    ASSERT_TRUE(m_items->setItemFolder(historyOnly, QStringLiteral("{f1}"))) << "a folder-map row only";
    EXPECT_FALSE(m_items->setItemFolder(collected, QStringLiteral("{nope}")));
    QString folderId;
    ASSERT_TRUE(m_items->getItemFolderId(historyOnly, folderId));
    EXPECT_EQ(folderId, QStringLiteral("{f1}"));
    RawSqlite raw(storePath(QStringLiteral("1001")));
    // Filing a collected item also updates its own row, which takes the folder's id and a
    // showstate of 3. Deleting the folder below must undo both.
    EXPECT_EQ(
        raw.rows(QStringLiteral("SELECT folderid, showstate FROM localstorage_v0 WHERE id = ?"), {collected}),
        (std::vector<QVariantList>{{QStringLiteral("{f1}"), 3ll}}));
    QVariantMap maps;
    ASSERT_TRUE(m_items->queryFolderMaps(QString(), maps));
    // One map row for the collected item and one for the item that is only in the history.
    EXPECT_EQ(maps.value(QStringLiteral("data")).toList().size(), 2);

    EXPECT_FALSE(m_items->deleteFolder(QStringLiteral("{nope}")));
    // A failed deletion must not leave a deletion record for a folder that was not there.
    EXPECT_FALSE(m_items->isFolderDeleteRecordExist(QStringLiteral("{nope}")));
    // Deleting the folder has several effects, checked one by one below: the folder row goes, a
    // deletion record appears, and the items filed in it are let go.
    ASSERT_TRUE(m_items->deleteFolder(QStringLiteral("{f1}")));
    EXPECT_FALSE(m_items->isFolderExist(QStringLiteral("{f1}")));
    EXPECT_TRUE(m_items->isFolderDeleteRecordExist(QStringLiteral("{f1}")));
    QStringList deletedFolders;
    ASSERT_TRUE(m_items->getDeletedFolderIds(QString(), deletedFolders));
    EXPECT_EQ(deletedFolders, QStringList{QStringLiteral("{f1}")});
    EXPECT_EQ(
        raw.rows(QStringLiteral("SELECT folderid, showstate FROM localstorage_v0 WHERE id = ?"), {collected}),
        (std::vector<QVariantList>{{QString(), 1ll}}));
    // Both map rows are gone, also that of the item without a collected row.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM foldermapstorage_v0")), QVariant(0ll));
    ASSERT_TRUE(m_items->removeFolderDeleteRecord(QStringLiteral("{f1}")));
    EXPECT_FALSE(m_items->isFolderDeleteRecordExist(QStringLiteral("{f1}")));
}

TEST_F(CollectItemsTest, SavedItemsStayAsTheyAreAndUpdatesAreRecordedForTheCloud)
{
    khost::control::signIn(user(QStringLiteral("1001")));
    start();
    const QString md5 = md5Of(QStringLiteral("from the cloud"));
    KxMultiItemData item;
    item.md5 = md5;
    item.type = 2;
    item.realText = QStringLiteral("first");
    item.time = 100;
    m_items->saveItem(md5, &item);
    // A null item is ignored and the row saved just before stays as it was.
    m_items->saveItem(md5, nullptr);
    item.realText = QStringLiteral("second");
    // A save does not overwrite an existing row, so the text read back below is still "first" and
    // not "second".
    m_items->saveItem(md5, &item);

    QStringList ids;
    ASSERT_TRUE(m_items->queryItemIds(QString(), ids));
    EXPECT_EQ(ids, QStringList{md5});
    QVariantMap answer;
    ASSERT_TRUE(m_items->queryItems(QString(), answer));
    const QVariantList rows = answer.value(QStringLiteral("data")).toList();
    // Stops the test if the repeated saves made a second row for the same id.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(RawSqlite(storePath(QStringLiteral("1001")))
                  .scalar(QStringLiteral("SELECT realtext FROM localstorage_v0 WHERE id = ?"), {md5}),
              QVariant(QStringLiteral("first")));

    item.time = 200;
    item.used = 1;
    // Unlike saveItem, updateItem acts on the existing row and also writes an update record.
    ASSERT_TRUE(m_items->updateItem(md5, &item));
    EXPECT_FALSE(m_items->updateItem(md5, nullptr));
    QVariantMap updates;
    ASSERT_TRUE(m_items->queryUpdateRecords(KDBClause(), updates));
    // The record holds the id, the new time and the used value; the time comes back as the text
    // "200", not as a number.
    EXPECT_EQ(updates.value(QStringLiteral("data")).toList(),
              (QVariantList{QVariantMap{{"id", md5}, {"timestamp", "200"}, {"used", 1}}}));
    ASSERT_TRUE(m_items->removeUpdateRecord(md5));
    // The query succeeds with an empty list when there are no records, so true does not mean that
    // anything was found.
    ASSERT_TRUE(m_items->queryUpdateRecords(KDBClause(), updates));
    EXPECT_TRUE(updates.value(QStringLiteral("data")).toList().isEmpty());
}

} // namespace

#include "kxcollectitems_test.moc"
