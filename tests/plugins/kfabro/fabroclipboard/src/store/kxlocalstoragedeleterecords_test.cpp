/*
 * Tests how the stores list and remove the records of deleted items, called tombstones here, and
 * how they set the delete mark on items. Rows are written with raw SQL, the store is called, and
 * either its answer or the table is compared. The history store has both features, the user's
 * favourites store has tombstones but no marks, and KxFavoriteStorage refuses the tombstone calls.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxfavoritestorage.h"
#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"

#include <vector>

namespace {

using clpbrd::KxFavoriteStorage;
using clpbrd::KxLocalFavoriteStorage;
using clpbrd::KxLocalStorage;
using testsupport::StoreTest;

// Takes the ids in the order of the answer, so callers can check sorting and paging with it. The
// check on the keys fails the test without stopping the loop.
QStringList md5s(const QVariantMap &answer)
{
    QStringList ids;
    for (const QVariant &row : answer.value(QStringLiteral("data")).toList()) {
        EXPECT_EQ(row.toMap().keys(), QStringList{QStringLiteral("md5")}) << "each row holds only md5";
        ids.append(row.toMap().value(QStringLiteral("md5")).toString());
    }
    return ids;
}

class DeleteRecordTest : public StoreTest<KxLocalStorage>
{
protected:
    // The number in the id gives the time: d1 has 1001 and d50 has 1050, so the newest tombstone
    // has the highest number.
    void addTombstones(int n)
    {
        for (int i = 1; i <= n; ++i)
            m_raw->insert(QStringLiteral("deletestorage_v0"),
                          {{"id", QStringLiteral("d%1").arg(i)}, {"timestamp", 1000 + i}});
    }
};

TEST_F(DeleteRecordTest, TheTombstoneQueryPagesNewestFirst)
{
    addTombstones(50);
    QVariantMap answer;
    // An empty condition gives a page of 40. Of 50 rows these are d50 down to d11, while totalCnt
    // still counts all 50.
    ASSERT_TRUE(m_store.queryDeleteRecords(QString(), answer));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), "");
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), 50);
    const QStringList ids = md5s(answer);
    ASSERT_EQ(ids.size(), 40);
    EXPECT_EQ(ids.first(), QStringLiteral("d50"));
    EXPECT_EQ(ids.last(), QStringLiteral("d11"));

    // beginTime includes its own value: 1045 to 1050 are six rows, d45 to d50. The offset then
    // skips d50, the newest, which leaves five in the page but six in totalCnt.
    ASSERT_TRUE(m_store.queryDeleteRecords(
        QStringLiteral("{\"requestKey\": \"r\", \"beginTime\": 1045, \"offset\": 1}"), answer));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), "r");
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), 6);
    EXPECT_EQ(md5s(answer), (QStringList{"d49", "d48", "d47", "d46", "d45"}));
}

TEST_F(DeleteRecordTest, RemovingATombstoneFindsItInAnyCase)
{
    addTombstones(2);
    EXPECT_FALSE(m_store.removeDeleteRecord(QString()));
    ASSERT_TRUE(m_store.removeDeleteRecord(QStringLiteral("D1")));
    QVariantMap answer;
    ASSERT_TRUE(m_store.queryDeleteRecords(QString(), answer));
    EXPECT_EQ(md5s(answer), QStringList{QStringLiteral("d2")});
}

TEST(CloudFavoriteDeleteRecordTest, TheCloudSyncsOwnStoreKeepsNoTombstones)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    KxFavoriteStorage store;
    store.open(dir.filePath(QStringLiteral("cloud.db")));
    ASSERT_TRUE(store.isOpened());
    // The map starts with an entry of its own, so that a refused query which clears or extends it
    // is noticed.
    QVariantMap answer{{"keep", 1}};
    EXPECT_FALSE(store.queryDeleteRecords(QStringLiteral("{\"requestKey\": \"r\"}"), answer));
    EXPECT_EQ(answer, (QVariantMap{{"keep", 1}})) << "not even the request key";
    EXPECT_FALSE(store.removeDeleteRecord(QStringLiteral("m1"))) << "no such table";
}

TEST(UserFavoriteDeleteRecordTest, TheUsersStoreListsItsTombstones)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    KxLocalFavoriteStorage store;
    store.open(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    ASSERT_TRUE(store.addDeleteRecord(QStringLiteral("m1")));
    QVariantMap answer;
    ASSERT_TRUE(store.queryDeleteRecords(QString(), answer));
    EXPECT_EQ(md5s(answer), QStringList{QStringLiteral("m1")});
}

// ---------------------------------------------------------------------------
// Delete marks

class DeleteMarkTest : public StoreTest<KxLocalStorage>
{
protected:
    void addItem(const char *id, int mark)
    {
        m_raw->insert(QStringLiteral("localstorage_v0"), {{"id", QLatin1String(id)},
                                                          {"type", 2},
                                                          {"content", ""},
                                                          {"source", "zolq.exe"},
                                                          {"timestamp", 1},
                                                          {"deletemark", mark},
                                                          {"showstate", 2}});
    }

    std::vector<QVariantList> marks()
    {
        return m_raw->rows(QStringLiteral("SELECT id, deletemark FROM localstorage_v0 ORDER BY id"));
    }
};

// A non-zero mark goes to the items whose mark is 0, and mark 0 goes to those that have one. The
// ids of the changed items are appended to the caller's list.
TEST_F(DeleteMarkTest, MarkingListsAndChangesOnlyTheItemsWithTheOtherMark)
{
    addItem("a", 0);
    addItem("b", 0);
    addItem("c", 1);
    QStringList changed{QStringLiteral("earlier")};
    ASSERT_TRUE(m_store.setItemDeleteMark(1, changed));
    EXPECT_EQ(changed, (QStringList{"earlier", "a", "b"})) << "ids already listed stay";
    EXPECT_EQ(marks(), (std::vector<QVariantList>{{"a", 1}, {"b", 1}, {"c", 1}}));

    changed.clear();
    ASSERT_TRUE(m_store.setItemDeleteMark(1, changed));
    EXPECT_TRUE(changed.isEmpty()) << "again: nothing to list, nothing changes";

    // All three are listed, c included: it was marked from the start, and clearing makes no
    // difference between that and the marks set above.
    ASSERT_TRUE(m_store.setItemDeleteMark(0, changed));
    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(marks(), (std::vector<QVariantList>{{"a", 0}, {"b", 0}, {"c", 0}}));
}

// The choice depends on marked or unmarked, not on the value: b has 1, which differs from 5, but
// it counts as marked and keeps its 1.
TEST_F(DeleteMarkTest, AnOtherMarkIsStoredOnTheUnmarkedItems)
{
    addItem("a", 0);
    addItem("b", 1);
    QStringList changed;
    ASSERT_TRUE(m_store.setItemDeleteMark(5, changed));
    EXPECT_EQ(changed, QStringList{QStringLiteral("a")});
    EXPECT_EQ(marks(), (std::vector<QVariantList>{{"a", 5}, {"b", 1}}));
}

TEST(FavoriteDeleteMarkTest, TheFavouritesHaveNoDeleteMark)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    KxLocalFavoriteStorage store;
    store.open(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    QStringList changed;
    EXPECT_FALSE(store.setItemDeleteMark(1, changed));
    EXPECT_TRUE(changed.isEmpty());
}

} // namespace
