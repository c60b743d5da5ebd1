/*
 * Tests for the cloud rows that KxFavoriteStorage keeps in autocloudstorage_v0. A test writes
 * either through the store or with raw SQL over m_raw, and the table is mostly read back over
 * m_raw, so the stored columns are checked and not just the store's own answer. SetUp puts folder
 * f1 and tags a and b in place, because filing and tagging are checked against the known folders
 * and tags. Ids are given as both "m1" and "M1" to show that letter case does not make a second
 * row. Where the owner matters, a SignedInUser object stands for the signed-in user until the end
 * of its scope.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxfavoritestorage.h"
#include "kxmultiitemdata.h"

#include <vector>

namespace {

using clpbrd::KxFavoriteStorage;
using clpbrd::KxMultiItemData;
using testsupport::SignedInUser;
using testsupport::StoreTest;

// A record whose content, delete mark, tag, folder and user differ from what a new row is to hold.
// If one of them reached the table, it would show up as the picture path, a 1 or the text "not
// written".
KxMultiItemData cloudItem()
{
    KxMultiItemData item;
    item.type = 4;
    item.content = QStringLiteral("c:/picture.png");
    item.source = QStringLiteral("qir.exe");
    item.time = 1700000000000;
    item.realText = QStringLiteral("real");
    item.showstate = 2;
    item.deletemark = true;
    item.tag = QStringLiteral("not written");
    item.folderid = QStringLiteral("not written");
    item.userid = QStringLiteral("not written");
    item.used = 1;
    return item;
}

// The cloud sync's own favourites store.
class AutoCloudTest : public StoreTest<KxFavoriteStorage>
{
protected:
    // The base set-up has to come first: the inserts below need m_raw and the tables to be there.
    void SetUp() override
    {
        StoreTest::SetUp();
        m_raw->exec(
            QStringLiteral("INSERT INTO folderstorage_v0 (folderid, folder) VALUES ('f1', 'Work');"
                           "INSERT INTO localtagstorage_v0 (tag, timestamp) VALUES ('a', 1), ('b', 1)"));
    }

    // The column list is pasted into the SQL, while the id is bound as a value. A missing row
    // gives an empty list, so the caller's comparison fails instead of front() being called on an
    // empty vector.
    QVariantList cloudRow(const char *columns, const char *id)
    {
        const auto rows = m_raw->rows(
            QStringLiteral("SELECT %1 FROM autocloudstorage_v0 WHERE id = ?").arg(QLatin1String(columns)),
            {QLatin1String(id)});
        return rows.empty() ? QVariantList() : rows.front();
    }
};

// The order matters: the new-row test compares its expected values with these columns by position.
const char kAllColumns[] = "id, type, content, source, realtext, timestamp, deletemark, tag, folderid, "
                           "showstate, userid, used, shapestag";

TEST_F(AutoCloudTest, ANewRowTakesItsOwnColumnsOnly)
{
    const KxMultiItemData item = cloudItem();
    ASSERT_TRUE(m_store.addAutoCloudItem(QStringLiteral("m1"), &item));
    // QVariant() stands for NULL: tag, folderid, userid and shapestag are left unset although the
    // record carries text for the first three.
    EXPECT_EQ(cloudRow(kAllColumns, "m1"),
              (QVariantList{"m1", 4, "", "qir.exe", "real", 1700000000000LL, 0, QVariant(), QVariant(), 2,
                            QVariant(), 1, QVariant()}))
        << "empty content and delete mark 0, whatever the record holds";
    EXPECT_TRUE(m_store.isAutoCloudItemExist(QStringLiteral("M1")));
}

TEST_F(AutoCloudTest, AddingAnExistingRowUpdatesIt)
{
    KxMultiItemData item = cloudItem();
    ASSERT_TRUE(m_store.addAutoCloudItem(QStringLiteral("m1"), &item));
    // Each field that the second add might write gets a value different from the first, so a
    // column that was not updated can be told from one that was.
    item.type = 2;
    item.realText = QStringLiteral("new");
    item.time = 5;
    item.showstate = 1;
    item.used = 0;
    item.source = QStringLiteral("vyp.exe");
    ASSERT_TRUE(m_store.addAutoCloudItem(QStringLiteral("M1"), &item));
    // The source is still "qir.exe" although the record now says "vyp.exe": an update leaves the
    // source of the first add in place. The other five columns follow the record.
    EXPECT_EQ(cloudRow("type, realtext, timestamp, showstate, used, source", "m1"),
              (QVariantList{2, "new", 5, 1, 0, "qir.exe"}));
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM autocloudstorage_v0")), 1);

    EXPECT_TRUE(m_store.updateAutoCloudItem(QStringLiteral("ghost"), &item)) << "no row, no failure";
    // The count is still 1, so an update of an unknown id does not insert a row the way an add
    // does.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM autocloudstorage_v0")), 1);
    EXPECT_FALSE(m_store.addAutoCloudItem(QString(), &item));
    EXPECT_FALSE(m_store.addAutoCloudItem(QStringLiteral("m2"), nullptr));
    EXPECT_FALSE(m_store.updateAutoCloudItem(QStringLiteral("m1"), nullptr));
}

TEST_F(AutoCloudTest, GetReadsTheRowsFolderAndTagsAndLeavesTheRest)
{
    // Written with raw SQL because an add would leave tag, folder and user unset and the delete
    // mark at 0, and the read below must meet real values there.
    m_raw->exec(
        QStringLiteral("INSERT INTO autocloudstorage_v0 (id, tag, folderid, type, content, source, "
                       "timestamp, deletemark, realtext, showstate, userid, used) VALUES ('m1', 'a;b', 'f1', "
                       "4, 'c', 'zolq.exe', 9, 1, 'r', 3, 'u1', 2)"));
    KxMultiItemData item;
    // Markers that differ from the row's "zolq.exe" and "u1": if the read copied source or user,
    // they would be overwritten.
    item.source = QStringLiteral("keep");
    item.userid = QStringLiteral("keep");
    ASSERT_TRUE(m_store.getAutoCloudItem(QStringLiteral("M1"), &item));
    // md5 takes the id as the caller spelled it, "M1", not the "m1" stored in the row.
    EXPECT_EQ(item.md5, QStringLiteral("M1"));
    EXPECT_EQ(item.tag, QStringLiteral("a;b"));
    EXPECT_EQ(item.folderid, QStringLiteral("f1"));
    EXPECT_EQ(item.type, 4);
    EXPECT_EQ(item.realText, QStringLiteral("r"));
    EXPECT_EQ(item.time, 9);
    EXPECT_EQ(item.showstate, 3);
    EXPECT_EQ(item.used, 2);
    EXPECT_EQ(item.source, QStringLiteral("keep"));
    EXPECT_EQ(item.userid, QStringLiteral("keep"));
    // The row's delete mark is 1, yet the record's flag is still false after the read.
    EXPECT_FALSE(item.deletemark);

    KxMultiItemData untouched = cloudItem();
    // A missing row also returns true. The caller has to look at md5, which stays empty, to learn
    // that nothing was found.
    ASSERT_TRUE(m_store.getAutoCloudItem(QStringLiteral("ghost"), &untouched));
    EXPECT_TRUE(untouched.md5.isEmpty());
    EXPECT_FALSE(m_store.getAutoCloudItem(QString(), &untouched));
    EXPECT_FALSE(m_store.getAutoCloudItem(QStringLiteral("m1"), nullptr));

    ASSERT_TRUE(m_store.removeAutoCloudItem(QStringLiteral("m1")));
    EXPECT_FALSE(m_store.isAutoCloudItemExist(QStringLiteral("m1")));
    EXPECT_FALSE(m_store.removeAutoCloudItem(QString()));
}

// The row starts with show state 2 from cloudItem(), so both the 3 set by filing and the 1 set by
// taking it out are visible changes.
TEST_F(AutoCloudTest, FilingARowSetsShowStateOwnerAndFolder)
{
    const KxMultiItemData item = cloudItem();
    ASSERT_TRUE(m_store.addAutoCloudItem(QStringLiteral("m1"), &item));
    // The folder is stored as "f1" but asked for as "F1": it is accepted, and the row keeps the
    // caller's spelling.
    ASSERT_TRUE(m_store.setAutoCloudItemFolder(QStringLiteral("m1"), QStringLiteral("F1")));
    EXPECT_EQ(cloudRow("folderid, showstate, userid", "m1"), (QVariantList{"F1", 3, QVariant()}))
        << "nobody signed in: no owner";
    EXPECT_FALSE(m_store.setAutoCloudItemFolder(QStringLiteral("m1"), QStringLiteral("missing")));
    EXPECT_FALSE(m_store.setAutoCloudItemFolder(QString(), QStringLiteral("f1")));
    // A refused call must leave the earlier filing as it was.
    EXPECT_EQ(cloudRow("folderid, showstate", "m1"), (QVariantList{"F1", 3}));

    // From here to the end of the test u1 is signed in, so filing the same row again now records
    // an owner.
    SignedInUser user(QStringLiteral("u1"));
    ASSERT_TRUE(m_store.setAutoCloudItemFolder(QStringLiteral("m1"), QStringLiteral("f1")));
    EXPECT_EQ(cloudRow("folderid, showstate, userid", "m1"), (QVariantList{"f1", 3, "u1"}));
    // An empty folder id takes the row out of its folder. The show state becomes 1, not the 2 it
    // had before filing, and the owner is emptied even though u1 is still signed in.
    ASSERT_TRUE(m_store.setAutoCloudItemFolder(QStringLiteral("m1"), QString()));
    EXPECT_EQ(cloudRow("folderid, showstate, userid", "m1"), (QVariantList{"", 1, ""}));
}

TEST_F(AutoCloudTest, TagsFollowTheTagListRule)
{
    // Replaces the tags of SetUp with t1 to t11, one more than a row's tag list holds, so that the
    // cut below is due to the limit and not to an unknown tag.
    m_raw->exec(QStringLiteral("DELETE FROM localtagstorage_v0"));
    for (int i = 1; i <= 11; ++i)
        m_raw->insert(QStringLiteral("localtagstorage_v0"),
                      {{"tag", QStringLiteral("t%1").arg(i)}, {"timestamp", i}});
    const KxMultiItemData item = cloudItem();
    ASSERT_TRUE(m_store.addAutoCloudItem(QStringLiteral("m1"), &item));
    ASSERT_TRUE(m_store.setAutoCloudItemTag(QStringLiteral("m1"),
                                            QStringLiteral("t1;t2;t3;t4;t5;t6;t7;t8;t9;t10;t11")));
    // Eleven known tags were given and the first ten are kept in their order. t11 is dropped
    // without failing the call.
    EXPECT_EQ(cloudRow("tag", "m1"), QVariantList{"t1;t2;t3;t4;t5;t6;t7;t8;t9;t10"});
    // Neither x nor y is a known tag, so both are dropped. The call still succeeds and the former
    // list is replaced by an empty one.
    ASSERT_TRUE(m_store.setAutoCloudItemTag(QStringLiteral("m1"), QStringLiteral("x;y")));
    EXPECT_EQ(cloudRow("tag", "m1"), QVariantList{""});
    EXPECT_FALSE(m_store.setAutoCloudItemTag(QString(), QStringLiteral("t1")));
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localtagmapstorage_v0")), 0) << "no tag map";
}

TEST_F(AutoCloudTest, ResettingAFolderTakesOnlyItsRowsOut)
{
    // One row in the folder to reset, one in another folder and one in none. The last has show
    // state 2, so a reset that touched it would show as 1.
    m_raw->exec(
        QStringLiteral("INSERT INTO autocloudstorage_v0 (id, folderid, type, content, source, timestamp, "
                       "deletemark, showstate) VALUES ('in', 'f1', 2, '', '', 1, 0, 3), "
                       "('other', 'f2', 2, '', '', 1, 0, 3), ('loose', '', 2, '', '', 1, 0, 2)"));
    ASSERT_TRUE(m_store.resetAutoCloudItemsFolder(QStringLiteral("f1")));
    EXPECT_FALSE(m_store.resetAutoCloudItemsFolder(QString())) << "an empty id would match every loose row";
    EXPECT_EQ(
        m_raw->rows(QStringLiteral("SELECT id, folderid, showstate FROM autocloudstorage_v0 ORDER BY id")),
        (std::vector<QVariantList>{{"in", "", 1}, {"loose", "", 2}, {"other", "f2", 3}}));
}

TEST_F(AutoCloudTest, TheQueryReportsTagsAndFoldersFromTheMaps)
{
    // The rows' own tag and folder texts differ from the maps set below, which shows where the
    // answer takes them from. The timestamps are out of insertion order to show the sorting.
    m_raw->exec(QStringLiteral(
        "INSERT INTO autocloudstorage_v0 (id, tag, folderid, type, content, source, timestamp, deletemark, "
        "realtext, showstate, userid, used) VALUES "
        "('m1', 'own tags', 'own folder', 4, 'c1', 'zolq.exe', 200, 0, 'r1', 3, '', 1),"
        "('m2', 'x', 'y', 2, '', 'qir.exe', 100, 1, 'r2', 2, NULL, NULL),"
        "('mine', '', '', 2, '', 'qir.exe', 300, 0, '', 2, 'u1', 0)"));
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("m1"), QStringLiteral("a;b")));
    ASSERT_TRUE(m_store.setFolderMap(QStringLiteral("m1"), QStringLiteral("f1")));

    // The stale entry must be gone afterwards: the query replaces the list and does not append to
    // it.
    QVariantList items{QStringLiteral("stale")};
    ASSERT_TRUE(m_store.queryAutoCloudItems(QString(), items));
    ASSERT_EQ(items.size(), 2) << "the owner rule of the item query: u1's row is hidden";
    // m1 at time 200 comes before m2 at time 100, newest first. m2 is listed although its delete
    // mark is 1.
    EXPECT_EQ(items[0].toMap(), (QVariantMap{{"md5", "m1"},
                                             {"type", 4},
                                             {"content", "c1"},
                                             {"source", "zolq.exe"},
                                             {"timestamp", 200LL},
                                             {"deletemark", 0},
                                             {"realtext", "r1"},
                                             {"tag", "a;b"},
                                             {"folderid", "f1"},
                                             {"showstate", 3LL},
                                             {"userid", ""},
                                             {"used", 1}}));
    EXPECT_EQ(items[1].toMap().value(QStringLiteral("tag")), "") << "no tag map";
    EXPECT_EQ(items[1].toMap().value(QStringLiteral("folderid")), "") << "no folder map";
    // m2 holds NULL in this column, which is reported as 0.
    EXPECT_EQ(items[1].toMap().value(QStringLiteral("used")), 0);

    SignedInUser user(QStringLiteral("u1"));
    // With u1 signed in, the row "mine" becomes visible. Its time of 300 is the newest, so it is
    // the one row that a limit of 1 leaves.
    ASSERT_TRUE(m_store.queryAutoCloudItems(QStringLiteral("{\"limit\": 1}"), items));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toMap().value(QStringLiteral("md5")), "mine");
}

} // namespace
