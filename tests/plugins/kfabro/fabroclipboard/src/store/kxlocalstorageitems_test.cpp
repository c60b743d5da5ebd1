/*
 * Exercises how the history store and the favourite stores write, update, read back and remove
 * item rows. A shared fixture opens a store on a database in a temporary directory, then opens a
 * second, raw SQLite connection to the same file. Tests act through the store and check the rows
 * over the raw connection, or plant rows over the raw connection and read them through the store,
 * so a mistake made alike in writing and reading still shows. The history tests also follow the
 * tag and folder use counts that new items raise, and one runs several threads against a single
 * store.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"
#include "testsupport.h"

#include "kxfavoritestorage.h"
#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using clpbrd::KxFavoriteStorage;
using clpbrd::KxLocalFavoriteStorage;
using clpbrd::KxLocalStorage;
using clpbrd::KxMultiItemData;
using testsupport::RawSqlite;

// Fills the record with values that differ from what a new row gets, so that a dropped or
// overridden field shows up. A new row must not take over used = 9 or the content, and the md5
// field must lose to the id passed to the store. The tag "missing" has no row in the tag table,
// while "b" meets a row spelled "B".
KxMultiItemData sampleItem()
{
    KxMultiItemData item;
    item.md5 = QStringLiteral("ignored");
    item.tag = QStringLiteral("a;b;missing;");
    item.folderid = QStringLiteral("f1");
    item.type = 0x22;
    item.content = QStringLiteral("<p>the content lives in the item folder</p>");
    item.source = QStringLiteral("zolq.exe");
    // Does not fit in 32 bits, so narrowing it anywhere on the way in or out would change the
    // value.
    item.time = 1700000000123;
    // Pasted unescaped into a statement, the apostrophe would end the SQL string early; the text
    // has to come back unchanged.
    item.realText = QStringLiteral("it's a \"quoted\" text");
    item.showstate = 2;
    item.deletemark = true;
    item.userid = QStringLiteral("u1");
    item.used = 9;
    return item;
}

// The store type is the parameter, so both kinds of store get the same setup and row access.
// Members are destroyed in reverse order: the raw connection goes first, then the store, and the
// directory holding the file last. Keep that order when adding members.
template <typename Store> class ItemRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("store.db"));
        m_store.open(m_path);
        ASSERT_TRUE(m_store.isOpened());
        // Opened after the store, because the tests use the tables over this connection without
        // ever creating them.
        m_raw = std::make_unique<RawSqlite>(m_path);
    }

    // One row of localstorage_v0 as (column, value) text for comparison.
    QVariantList row(const QString &columns, const char *md5)
    {
        // The column list becomes part of the statement, since column names cannot be bound, while
        // the id is bound as a value. A missing row gives an empty list, so a comparison fails
        // cleanly instead of calling front() on an empty vector.
        const auto rows = m_raw->rows(
            QStringLiteral("SELECT %1 FROM localstorage_v0 WHERE id = ?").arg(columns), {QLatin1String(md5)});
        return rows.empty() ? QVariantList() : rows.front();
    }

    QTemporaryDir m_dir;
    QString m_path;
    Store m_store;
    std::unique_ptr<RawSqlite> m_raw;
};

// Adds two tags and a folder with known counts, a = 0, B = 4 and f1 = 0, so a test can tell a
// raised count from one that was left alone.
class HistoryItemTest : public ItemRowTest<KxLocalStorage>
{
protected:
    void SetUp() override
    {
        // Must come first: it creates m_raw, which the next statement uses.
        ItemRowTest::SetUp();
        m_raw->exec(QStringLiteral(
            "INSERT INTO localtagstorage_v0 (tag, count, timestamp) VALUES ('a', 0, 1), ('B', 4, 1);"
            "INSERT INTO folderstorage_v0 (folderid, folder, count) VALUES ('f1', 'One', 0)"));
    }

    QVariantList counts()
    {
        // The order is a, B, f1, and the expected lists in the tests rely on it.
        return {m_raw->scalar(QStringLiteral("SELECT count FROM localtagstorage_v0 WHERE tag = 'a'")),
                m_raw->scalar(QStringLiteral("SELECT count FROM localtagstorage_v0 WHERE tag = 'B'")),
                m_raw->scalar(QStringLiteral("SELECT count FROM folderstorage_v0 WHERE folderid = 'f1'"))};
    }
};

// The expected value lists are matched by position, so a change in this order must be repeated in
// each test that uses it.
const char kHistoryColumns[] =
    "id, type, content, source, realtext, timestamp, deletemark, tag, folderid, showstate, "
    "userid, used";

// The row keeps an empty content and used = 0, although the record carries a text and 9. Counts go
// from 0, 4, 0 to 1, 5, 1: "b" raises the row spelled "B", and "missing" raises nothing and does
// not make the insert fail.
TEST_F(HistoryItemTest, ANewItemIsWrittenWithoutItsContentAndRaisesItsCounts)
{
    const KxMultiItemData item = sampleItem();
    ASSERT_TRUE(m_store.insert(QStringLiteral("m1"), &item));
    EXPECT_EQ(row(QLatin1String(kHistoryColumns), "m1"),
              (QVariantList{"m1", 0x22, "", "zolq.exe", "it's a \"quoted\" text", 1700000000123LL, 1,
                            "a;b;missing;", "f1", 2, "u1", 0}));
    EXPECT_EQ(counts(), (QVariantList{1, 5, 1}));

    KxMultiItemData read;
    // A stale value shows that get overwrites content with the stored empty text rather than
    // skipping the field.
    read.content = QStringLiteral("stale");
    ASSERT_TRUE(m_store.get(QStringLiteral("M1"), &read));
    EXPECT_EQ(read.md5, QStringLiteral("M1")) << "the md5 asked for, as asked";
    EXPECT_EQ(read.content, QString());
    EXPECT_EQ(read.type, 0x22);
    EXPECT_EQ(read.source, item.source);
    EXPECT_EQ(read.realText, item.realText);
    EXPECT_EQ(read.time, item.time);
    EXPECT_TRUE(read.deletemark);
    EXPECT_EQ(read.tag, item.tag);
    EXPECT_EQ(read.folderid, QStringLiteral("f1"));
    EXPECT_EQ(read.showstate, 2);
    EXPECT_EQ(read.userid, QStringLiteral("u1"));
    EXPECT_EQ(read.used, 0);
}

// The second insert says "M1" and still finds "m1", so ids match without regard to case. It then
// acts as an update: used becomes 3, where a new row would start at 0, but the folder stays f1
// although the record says f2. The counts do not move even though the tag list changed.
TEST_F(HistoryItemTest, InsertingAnExistingItemUpdatesItAndKeepsItsFolderAndCounts)
{
    KxMultiItemData item = sampleItem();
    ASSERT_TRUE(m_store.insert(QStringLiteral("m1"), &item));
    const QVariantList countsAfterInsert = counts();

    item.folderid = QStringLiteral("f2");
    item.type = 4;
    item.time = 5;
    item.deletemark = false;
    item.tag = QStringLiteral("a");
    item.userid = QString();
    item.used = 3;
    ASSERT_TRUE(m_store.insert(QStringLiteral("M1"), &item));
    EXPECT_EQ(row(QLatin1String(kHistoryColumns), "m1"),
              (QVariantList{"m1", 4, "", "zolq.exe", "it's a \"quoted\" text", 5, 0, "a", "f1", 2, "", 3}));
    EXPECT_EQ(counts(), countsAfterInsert);
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localstorage_v0")), 1);
}

TEST_F(HistoryItemTest, UpdateAndGetNeedAnMd5AndARecord)
{
    KxMultiItemData item = sampleItem();
    EXPECT_FALSE(m_store.insert(QString(), &item));
    EXPECT_FALSE(m_store.insert(QStringLiteral("m1"), nullptr));
    EXPECT_FALSE(m_store.update(QString(), &item));
    EXPECT_FALSE(m_store.update(QStringLiteral("m1"), nullptr));
    EXPECT_FALSE(m_store.get(QString(), &item));
    EXPECT_FALSE(m_store.get(QStringLiteral("m1"), nullptr));
    EXPECT_TRUE(m_store.update(QStringLiteral("nothere"), &item))
        << "an update that matches nothing succeeds";
    // Shows that update never creates a row, although it reported success for an unknown id.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localstorage_v0")), 0);
}

// Success here means the query ran, not that a row was found. Callers who need to know must use
// isItemExist or look for a change in the record.
TEST_F(HistoryItemTest, GetOfAMissingRowLeavesTheRecordAsItWas)
{
    KxMultiItemData item = sampleItem();
    ASSERT_TRUE(m_store.get(QStringLiteral("nothere"), &item));
    EXPECT_EQ(item.md5, QStringLiteral("ignored"));
    EXPECT_EQ(item.content, sampleItem().content);
    EXPECT_EQ(item.used, 9);
}

TEST_F(HistoryItemTest, GetReadsNullColumnsAsEmptyTextAndZero)
{
    m_raw->exec(
        QStringLiteral("INSERT INTO localstorage_v0 (id, type, content, source, timestamp, deletemark, "
                       "showstate, used) VALUES ('m1', 2, '', 'qir.exe', 10, 0, 2, NULL)"));
    // Starts from a filled record, so the empty results below prove that the fields were
    // overwritten and not just left at their defaults.
    KxMultiItemData item = sampleItem();
    ASSERT_TRUE(m_store.get(QStringLiteral("m1"), &item));
    EXPECT_EQ(item.tag, QString());
    EXPECT_EQ(item.folderid, QString());
    EXPECT_EQ(item.realText, QString());
    EXPECT_EQ(item.userid, QString());
    EXPECT_EQ(item.used, 0);
    EXPECT_FALSE(item.deletemark);
}

TEST_F(HistoryItemTest, AnItemMapIsAddedOnceAsTexts)
{
    // Mixes value kinds on purpose: the timestamp is a double and showstate a string, yet both
    // must end up as numbers. The key "ignored" matches no column and must not make the insert
    // fail.
    const QVariantMap map{{"md5", "m2"},         {"type", 4},           {"content", "c:/pic.png"},
                          {"source", "vyp.exe"}, {"realtext", "r"},     {"timestamp", 1700000000000.0},
                          {"tag", "a;zz"},       {"folderid", "f1"},    {"showstate", "2"},
                          {"userid", "u9"},      {"ignored", "nothing"}};
    // The id argument is required even though the map carries its own md5.
    EXPECT_FALSE(m_store.insertItemMap(QString(), map));
    EXPECT_FALSE(m_store.insertItemMap(QStringLiteral("m2"), {}));
    ASSERT_TRUE(m_store.insertItemMap(QStringLiteral("m2"), map));
    // Unlike insert, this path stores the content it is given. The typeof columns are needed
    // because comparing values alone could also accept a timestamp kept as a real number.
    EXPECT_EQ(row(QStringLiteral(
                      "id, type, content, source, realtext, timestamp, tag, folderid, showstate, userid, "
                      "deletemark, used, typeof(type), typeof(timestamp)"),
                  "m2"),
              (QVariantList{"m2", 4, "c:/pic.png", "vyp.exe", "r", 1700000000000LL, "a;zz", "f1", 2, "u9", 0,
                            0, "integer", "integer"}));
    // Tag a goes from 0 to 1 and the folder from 0 to 1. B stays at 4 because the list does not
    // name it, and "zz" has no row to raise.
    EXPECT_EQ(counts(), (QVariantList{1, 4, 1}));

    // This differs from insert, which would update the row. The refusal must also come before any
    // count is raised, as the next check shows.
    EXPECT_FALSE(m_store.insertItemMap(QStringLiteral("M2"), map)) << "an existing row is not touched";
    EXPECT_EQ(counts(), (QVariantList{1, 4, 1}));
}

// When the two ids differ, the row is stored under the map's md5; the argument does not become an
// id.
TEST_F(HistoryItemTest, AnItemMapTakesItsIdFromTheMap)
{
    const QVariantMap map{{"md5", "fromMap"}, {"type", 2}, {"source", "zolq.exe"}, {"timestamp", 1}};
    ASSERT_TRUE(m_store.insertItemMap(QStringLiteral("argument"), map));
    EXPECT_TRUE(m_store.isItemExist(QStringLiteral("fromMap")));
    EXPECT_FALSE(m_store.isItemExist(QStringLiteral("argument")));
}

// Removal does not undo the raises made by the insert, so the counts are not a tally of the rows
// present. Removing the same id again still succeeds.
TEST_F(HistoryItemTest, RemovingAnItemLeavesATombstoneAndTheCounts)
{
    const KxMultiItemData item = sampleItem();
    ASSERT_TRUE(m_store.insert(QStringLiteral("m1"), &item));
    const QVariantList before = counts();
    EXPECT_TRUE(m_store.isItemExist(QStringLiteral("M1")));
    EXPECT_FALSE(m_store.isItemExist(QString()));

    ASSERT_TRUE(m_store.removeItem(QStringLiteral("m1")));
    EXPECT_FALSE(m_store.isItemExist(QStringLiteral("m1")));
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0 WHERE id = 'm1'")), 1);
    EXPECT_EQ(counts(), before);
    EXPECT_TRUE(m_store.removeItem(QStringLiteral("m1"))) << "the tombstone exists already";
    EXPECT_FALSE(m_store.removeItem(QString()));
}

TEST_F(HistoryItemTest, TakingItemsOutOfAFolderTouchesOnlyThatFolder)
{
    // Covers the folder asked for, another folder, an empty folder id and a NULL one. Rows taken
    // out of f1 get an empty folder id and showstate 1, while the other three keep both values,
    // NULL included.
    m_raw->exec(QStringLiteral("INSERT INTO localstorage_v0 (id, type, content, source, timestamp, "
                               "deletemark, folderid, showstate) VALUES "
                               "('in1', 2, '', 's', 1, 0, 'f1', 3), ('in2', 2, '', 's', 1, 0, 'f1', 3), "
                               "('other', 2, '', 's', 1, 0, 'f2', 3), "
                               "('none', 2, '', 's', 1, 0, '', 2), ('null', 2, '', 's', 1, 0, NULL, 2)"));
    ASSERT_TRUE(m_store.resetItemsFolder(QStringLiteral("f1")));
    // Rows with an empty folder id do exist here, so the refusal keeps them from being treated as
    // members of a folder and reset.
    EXPECT_FALSE(m_store.resetItemsFolder(QString())) << "an empty id names no folder";
    EXPECT_EQ(
        m_raw->rows(QStringLiteral("SELECT id, folderid, showstate FROM localstorage_v0 ORDER BY id")),
        (std::vector<QVariantList>{
            {"in1", "", 1}, {"in2", "", 1}, {"none", "", 2}, {"null", QVariant(), 2}, {"other", "f2", 3}}));
}

TEST_F(HistoryItemTest, TheShowStateRepairClassifiesOnlyUnsetRows)
{
    struct Row
    {
        const char *id;
        int type;
        const char *folderId; // nullptr for NULL
        int showstate;
        int repaired;
    };
    // A showstate of 0 counts as unset. A folder id decides first and gives 3, even for type 0x12;
    // without a folder, type 0x10 gives 1 and type 4 gives 2, with NULL and empty folder ids
    // treated alike. The last two rows would become 3 and 2 if they were classified again, so
    // keeping 2 and 1 proves they were skipped.
    const Row rows[] = {
        {"folder", 2, "f1", 0, 3},
        {"folderPageCopy", 0x12, "f1", 0, 3},
        {"pageCopy", 0x10, "", 0, 1},
        {"pageCopyNullFolder", 0x10, nullptr, 0, 1},
        {"ordinary", 4, "", 0, 2},
        {"ordinaryNullFolder", 4, nullptr, 0, 2},
        {"alreadyOrdinary", 0x10, "f1", 2, 2},
        {"alreadyPageCopy", 4, "", 1, 1},
    };
    // An invalid QVariant is bound as NULL, which keeps the NULL folder cases apart from the empty
    // ones.
    for (const Row &r : rows)
        m_raw->exec(
            QStringLiteral("INSERT INTO localstorage_v0 (id, type, content, source, timestamp, deletemark, "
                           "folderid, showstate) VALUES (?, ?, '', 's', 1, 0, ?, ?)"),
            {QLatin1String(r.id), r.type, r.folderId ? QVariant(QLatin1String(r.folderId)) : QVariant(),
             r.showstate});
    ASSERT_TRUE(m_store.resetShowState());
    for (const Row &r : rows)
        EXPECT_EQ(row(QStringLiteral("showstate"), r.id), QVariantList{r.repaired}) << r.id;
}

// The arguments are ones an open store accepts, so false can be put down to the closed connection
// and not to an empty id or a null record.
TEST_F(HistoryItemTest, EveryItemOperationAnswersFalseOnAClosedStore)
{
    KxMultiItemData item = sampleItem();
    m_store.close();
    EXPECT_FALSE(m_store.insert(QStringLiteral("m1"), &item));
    EXPECT_FALSE(m_store.get(QStringLiteral("m1"), &item));
    EXPECT_FALSE(m_store.update(QStringLiteral("m1"), &item));
    EXPECT_FALSE(m_store.insertItemMap(QStringLiteral("m1"), {{"md5", "m1"}}));
    EXPECT_FALSE(m_store.removeItem(QStringLiteral("m1")));
    EXPECT_FALSE(m_store.isItemExist(QStringLiteral("m1")));
    EXPECT_FALSE(m_store.resetItemsFolder(QStringLiteral("f1")));
    EXPECT_FALSE(m_store.resetShowState());
}

TEST_F(HistoryItemTest, TheUiAndTheWorkerThreadShareTheConnectionWithoutLosingWrites)
{
    // The capture inserts on its worker while the pages query and insert on
    // the UI thread: one connection, its operations taking turns under the store's lock.
    const int perThread = 150;
    // Threads only note a failure here; the check is made once, after all of them have been
    // joined.
    std::atomic<bool> failed{false};
    std::atomic<bool> writing{true};
    const auto writer = [&](const QString &prefix) {
        // Each call has its own record, so the store is what the writers share, not the data they
        // pass in.
        KxMultiItemData item = sampleItem();
        for (int i = 0; i < perThread; ++i) {
            item.time = i;
            if (!m_store.insert(prefix + QString::number(i), &item))
                failed = true;
        }
    };
    // Keeps querying for as long as the writers run, so that reads overlap with the inserts.
    std::thread reader([&] {
        while (writing) {
            QVariantMap answer;
            if (!m_store.queryForUser(QStringLiteral("{\"tag\": \"a\"}"), answer, QStringLiteral("u1")))
                failed = true;
        }
    });
    // Different prefixes keep the ids apart. A shared id would turn one of the inserts into an
    // update, which adds no row and raises no count.
    std::thread worker(writer, QStringLiteral("worker-"));
    writer(QStringLiteral("ui-"));
    worker.join();
    // Cleared after both writers are done and before the join; the reader loops until it sees
    // this, so joining first would never return.
    writing = false;
    reader.join();

    EXPECT_FALSE(failed);
    // Two writers with 150 items each give 300 rows. The counts follow from the starting values: a
    // and f1 reach 300, and B reaches 4 + 300 = 304.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localstorage_v0")), 2 * perThread);
    // Each insert raised a, B and the folder once; none of the raises was lost.
    EXPECT_EQ(counts(), (QVariantList{2 * perThread, 4 + 2 * perThread, 2 * perThread}));
}

// ---------------------------------------------------------------------------
// Favourites

using FavoriteItemTest = ItemRowTest<KxLocalFavoriteStorage>;

// The record's folder and user ids are not stored and stay NULL, and used starts at 0 instead of
// the record's 9.
TEST_F(FavoriteItemTest, ANewFavouriteHoldsItsOwnColumnsOnly)
{
    const KxMultiItemData item = sampleItem();
    ASSERT_TRUE(m_store.insert(QStringLiteral("m1"), &item));
    EXPECT_EQ(row(QStringLiteral(
                      "id, realtext, type, timestamp, tag, showstate, folderid, userid, used, shapestag"),
                  "m1"),
              (QVariantList{"m1", "it's a \"quoted\" text", 0x22, 1700000000123LL, "a;b;missing;", 2,
                            QVariant(), QVariant(), 0, QVariant()}));

    KxMultiItemData read;
    // Marker values show which fields get leaves alone. The row holds used = 0, yet 77 survives,
    // so a caller must not take used, folder, user or source from a favourite read this way.
    read.folderid = QStringLiteral("keep");
    read.userid = QStringLiteral("keep");
    read.used = 77;
    read.source = QStringLiteral("keep");
    ASSERT_TRUE(m_store.get(QStringLiteral("m1"), &read));
    EXPECT_EQ(read.md5, QStringLiteral("m1"));
    EXPECT_EQ(read.tag, QStringLiteral("a;b;missing;"));
    EXPECT_EQ(read.type, 0x22);
    EXPECT_EQ(read.realText, item.realText);
    EXPECT_EQ(read.time, item.time);
    EXPECT_EQ(read.showstate, 2);
    EXPECT_EQ(read.folderid, QStringLiteral("keep"));
    EXPECT_EQ(read.userid, QStringLiteral("keep"));
    EXPECT_EQ(read.used, 77);
    EXPECT_EQ(read.source, QStringLiteral("keep"));
}

// The row is planted directly because insert would leave its folder and user NULL. As in the
// history store, "M1" finds "m1" and an update writes used, here from 0 to 9.
TEST_F(FavoriteItemTest, AFavouriteUpdateRewritesItsColumnsAndKeepsFolderAndUser)
{
    m_raw->exec(QStringLiteral(
        "INSERT INTO localstorage_v0 (id, type, realtext, timestamp, tag, showstate, folderid, "
        "userid, used) VALUES ('m1', 2, 'old', 1, 'x', 2, 'f1', 'u1', 0)"));
    KxMultiItemData item = sampleItem();
    item.tag = QStringLiteral("a;b");
    ASSERT_TRUE(m_store.insert(QStringLiteral("M1"), &item)) << "an existing favourite is updated";
    EXPECT_EQ(row(QStringLiteral("type, realtext, timestamp, tag, showstate, used, folderid, userid"), "m1"),
              (QVariantList{0x22, "it's a \"quoted\" text", 1700000000123LL, "a;b", 2, 9, "f1", "u1"}));
}

TEST(FavoriteStoreTest, RemovingKeepsATombstoneOnlyInTheUsersStore)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    KxLocalFavoriteStorage user;
    user.open(dir.filePath(QStringLiteral("user.db")));
    KxFavoriteStorage cloud;
    cloud.open(dir.filePath(QStringLiteral("cloud.db")));
    const KxMultiItemData item = sampleItem();
    // The casts give both list elements one type, which the braced list needs, and let the same
    // steps run on both stores through their common base.
    for (KxLocalStorage *store :
         {static_cast<KxLocalStorage *>(&user), static_cast<KxLocalStorage *>(&cloud)}) {
        ASSERT_TRUE(store->insert(QStringLiteral("m1"), &item));
        EXPECT_TRUE(store->removeItem(QStringLiteral("m1")));
        EXPECT_FALSE(store->isItemExist(QStringLiteral("m1")));
    }
    // Reads over a new connection while the store is still open, so the tombstone must already be
    // committed to the file.
    EXPECT_EQ(RawSqlite(dir.filePath(QStringLiteral("user.db")))
                  .scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0")),
              1);
}

} // namespace
