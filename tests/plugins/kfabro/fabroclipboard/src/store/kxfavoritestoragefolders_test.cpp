/*
 * Tests for two small tables of KxLocalFavoriteStorage: the records of deleted folders and the map
 * from an item to its folder. Changes go through the store and are mostly checked with raw SQL
 * over m_raw, while the two list queries are fed by raw inserts so that they also meet NULL
 * columns. Both tables match ids in either letter case and refuse an empty key. An empty folder id
 * as a map's value is different: it is stored and means that the item is in no folder.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxlocalfavoritestorage.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace {

using clpbrd::KxLocalFavoriteStorage;
using testsupport::StoreTest;

// Adds no rows of its own, unlike the folder map's fixture below, whose setters need known
// folders.
class FolderTombstoneTest : public StoreTest<KxLocalFavoriteStorage>
{
};

TEST_F(FolderTombstoneTest, ATombstoneKeepsTheTimeOfItsFirstRecording)
{
    // Taken before the call, so the recorded time cannot be lower.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(m_store.addFolderDeleteRecord(QStringLiteral("f1")));
    const QVariant first = m_raw->scalar(QStringLiteral("SELECT timestamp FROM folderdeletestorage_v0"));
    EXPECT_EQ(first.userType(), QMetaType::QString) << "kept as decimal text";
    EXPECT_GE(first.toLongLong(), before);
    // Two recordings may fall within the same millisecond, so comparing clock times could miss a
    // rewrite. With the time set to 123, a second recording that wrote the time again would show.
    m_raw->exec(QStringLiteral("UPDATE folderdeletestorage_v0 SET timestamp = '123'"));
    ASSERT_TRUE(m_store.addFolderDeleteRecord(QStringLiteral("F1")));
    // Recording "F1" found the row of "f1": there is still one row, with its first spelling and
    // its time.
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT folderid, timestamp FROM folderdeletestorage_v0")),
              (std::vector<QVariantList>{{"f1", "123"}}));

    EXPECT_TRUE(m_store.isFolderDeleteRecordExist(QStringLiteral("F1")));
    EXPECT_FALSE(m_store.isFolderDeleteRecordExist(QStringLiteral("f2")));
    EXPECT_FALSE(m_store.addFolderDeleteRecord(QString())) << "an empty id names no folder";
    EXPECT_FALSE(m_store.isFolderDeleteRecordExist(QString()));
    EXPECT_FALSE(m_store.removeFolderDeleteRecord(QString()));
    ASSERT_TRUE(m_store.removeFolderDeleteRecord(QStringLiteral("f1")));
    EXPECT_FALSE(m_store.isFolderDeleteRecordExist(QStringLiteral("f1")));
}

TEST_F(FolderTombstoneTest, TheTombstoneQueryListsAllNewestFirst)
{
    // The times are out of order so that sorting is needed, and f4 has none: it is expected last,
    // with its time reported as "0".
    m_raw->exec(
        QStringLiteral("INSERT INTO folderdeletestorage_v0 (folderid, timestamp) VALUES ('f1', "
                       "'1700000000001'), ('f2', '1700000000003'), ('f3', '1700000000002'), ('f4', NULL)"));
    QVariantMap answer;
    // The limit of 1 is there to be ignored: all four records are expected. The request key is
    // read from "requestKey" but answered under "requestkey".
    ASSERT_TRUE(
        m_store.queryFolderDeleteRecords(QStringLiteral("{\"requestKey\": \"k\", \"limit\": 1}"), answer));
    EXPECT_EQ(
        answer,
        (QVariantMap{{"requestkey", "k"},
                     {"totalCnt", 4},
                     {"data", QVariantList{QVariantMap{{"folderid", "f2"}, {"timestamp", "1700000000003"}},
                                           QVariantMap{{"folderid", "f3"}, {"timestamp", "1700000000002"}},
                                           QVariantMap{{"folderid", "f1"}, {"timestamp", "1700000000001"}},
                                           QVariantMap{{"folderid", "f4"}, {"timestamp", "0"}}}}}))
        << "no paging; other keys are not read";
}

// ---------------------------------------------------------------------------
// Folder map

class FolderMapTest : public StoreTest<KxLocalFavoriteStorage>
{
protected:
    // setFolderMap refuses a folder id that is not in folderstorage_v0, so the folders have to
    // exist before a test maps items to them.
    void SetUp() override
    {
        StoreTest::SetUp();
        m_raw->exec(QStringLiteral("INSERT INTO folderstorage_v0 (folderid, folder) VALUES ('f1', 'Work'), "
                                   "('f2', 'Home')"));
    }

    // Sorted by id, so that the comparisons do not depend on the order in which rows were written.
    std::vector<QVariantList> maps()
    {
        return m_raw->rows(QStringLiteral("SELECT id, folderid FROM foldermapstorage_v0 ORDER BY id"));
    }
};

TEST_F(FolderMapTest, AnItemHasOneMapRowThatFollowsItsFolder)
{
    ASSERT_TRUE(m_store.setFolderMap(QStringLiteral("m1"), QStringLiteral("f1")));
    ASSERT_TRUE(m_store.setFolderMap(QStringLiteral("M1"), QStringLiteral("F2")))
        << "md5 and favourites' folder ids in either case";
    // The second call changed the row of "m1" instead of adding one. The id keeps its first
    // spelling, while the folder id is stored as the caller wrote it, "F2".
    EXPECT_EQ(maps(), (std::vector<QVariantList>{{"m1", "F2"}}));
    ASSERT_TRUE(m_store.setFolderMap(QStringLiteral("m2"), QString()));
    EXPECT_EQ(maps(), (std::vector<QVariantList>{{"m1", "F2"}, {"m2", ""}}));

    // An unknown folder is refused, while the empty one above was accepted. Neither refused call
    // may leave a row behind, so the count stays at 2.
    EXPECT_FALSE(m_store.setFolderMap(QStringLiteral("m3"), QStringLiteral("missing")));
    EXPECT_FALSE(m_store.setFolderMap(QString(), QStringLiteral("f1")));
    EXPECT_EQ(maps().size(), 2u);
}

TEST_F(FolderMapTest, ReadingAndUpdatingAMapRow)
{
    ASSERT_TRUE(m_store.setFolderMap(QStringLiteral("m1"), QStringLiteral("f1")));
    QVariantMap map;
    ASSERT_TRUE(m_store.getFolderMap(QStringLiteral("M1"), map));
    // The answer carries the id as stored, "m1", not the "M1" that was asked for.
    EXPECT_EQ(map, (QVariantMap{{"id", "m1"}, {"folderid", "f1"}}));
    EXPECT_TRUE(m_store.isFolderMapExist(QStringLiteral("M1")));

    QVariantMap untouched;
    // A missing row is not a failure: the call returns true and leaves the map empty, so the
    // result alone does not tell whether a row was found.
    ASSERT_TRUE(m_store.getFolderMap(QStringLiteral("ghost"), untouched));
    EXPECT_TRUE(untouched.isEmpty());
    EXPECT_FALSE(m_store.isFolderMapExist(QStringLiteral("ghost")));
    EXPECT_FALSE(m_store.getFolderMap(QString(), untouched));

    ASSERT_TRUE(m_store.updateFolderMap(QStringLiteral("ghost"), QStringLiteral("f1")))
        << "no row, nothing written, no failure";
    // Updating to an empty folder keeps the row and empties its folder id. It does not remove the
    // row.
    ASSERT_TRUE(m_store.updateFolderMap(QStringLiteral("m1"), QString()));
    EXPECT_EQ(maps(), (std::vector<QVariantList>{{"m1", ""}}));
}

TEST_F(FolderMapTest, RemovingTheRowsOfAFolderLeavesTheOthers)
{
    // Two rows in f1, one in f2 and one with no folder. The last would be the one to go if an
    // empty folder id were taken as a match.
    for (const auto &map : {std::make_pair("a", "f1"), std::make_pair("b", "f1"), std::make_pair("c", "f2"),
                            std::make_pair("d", "")})
        ASSERT_TRUE(m_store.setFolderMap(QLatin1String(map.first), QLatin1String(map.second)));
    EXPECT_FALSE(m_store.removeFolderMapsOfFolder(QString()));
    ASSERT_TRUE(m_store.removeFolderMapsOfFolder(QStringLiteral("f1")));
    EXPECT_EQ(maps(), (std::vector<QVariantList>{{"c", "f2"}, {"d", ""}}));
    // Removes by item id, again in the other letter case: "C" takes out the row of "c".
    ASSERT_TRUE(m_store.removeFolderMap(QStringLiteral("C")));
    EXPECT_EQ(maps(), (std::vector<QVariantList>{{"d", ""}}));
}

TEST_F(FolderMapTest, TheMapQueryListsEveryRow)
{
    // The row with a NULL folder checks that the query answers with empty text there.
    m_raw->exec(
        QStringLiteral("INSERT INTO foldermapstorage_v0 (id, folderid) VALUES ('a', 'f1'), ('b', NULL)"));
    QVariantMap answer;
    // The folder id in the request does not filter: b is listed too, and the total is 2.
    ASSERT_TRUE(m_store.queryFolderMaps(QStringLiteral("{\"folderid\": \"f1\"}"), answer));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), "");
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), 2);
    QVariantList rows = answer.value(QStringLiteral("data")).toList();
    // Sorted here by id, so that the test does not rely on the order in which the query lists the
    // rows.
    std::sort(rows.begin(), rows.end(), [](const QVariant &a, const QVariant &b) {
        return a.toMap().value(QStringLiteral("id")).toString() <
               b.toMap().value(QStringLiteral("id")).toString();
    });
    EXPECT_EQ(rows, (QVariantList{QVariantMap{{"id", "a"}, {"folderid", "f1"}},
                                  QVariantMap{{"id", "b"}, {"folderid", ""}}}));
}

} // namespace
