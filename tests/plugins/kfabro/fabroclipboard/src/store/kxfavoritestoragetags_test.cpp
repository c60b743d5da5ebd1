/*
 * Checks the tag maps of the favourites store and the tombstones of removed maps. A map is one row
 * per item with up to ten tags in the columns tag1 to tag10; setTagMap fills it from a list
 * separated by semicolons and getTagMap joins it again. Only tags present in localtagstorage_v0
 * are kept, so the fixture fills that table before any map is set. The tests compare the raw
 * columns with what the store's own reads and queries answer.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxlocalfavoritestorage.h"

#include <QDateTime>

#include <vector>

namespace {

using clpbrd::KxLocalFavoriteStorage;
using testsupport::StoreTest;

class TagMapTest : public StoreTest<KxLocalFavoriteStorage>
{
protected:
    // Twelve tags are made known, two more than a map has columns, so that a test can see the
    // surplus dropped.
    void SetUp() override
    {
        StoreTest::SetUp();
        for (int i = 1; i <= 12; ++i)
            m_raw->insert(QStringLiteral("localtagstorage_v0"),
                          {{"tag", QStringLiteral("t%1").arg(i)}, {"timestamp", i}});
    }

    // id, tag1 ... tag10 of the item's map row; empty when there is none.
    QVariantList mapRow(const char *id)
    {
        // The star relies on the table's column order, id and then tag1 to tag10, which is the
        // order in which row() builds its list.
        const auto rows = m_raw->rows(QStringLiteral("SELECT * FROM localtagmapstorage_v0 WHERE id = ?"),
                                      {QLatin1String(id)});
        return rows.empty() ? QVariantList() : rows.front();
    }

    // Pads with NULL up to ten tags: m1 with t1 and t3 becomes m1, t1, t3 and eight NULLs, eleven
    // values in all.
    static QVariantList row(const char *id, const QStringList &tags)
    {
        QVariantList values{QLatin1String(id)};
        for (int i = 0; i < 10; ++i)
            values.append(i < tags.size() ? QVariant(tags.at(i)) : QVariant());
        return values;
    }

    // getTagMap also answers true for an id without a map and then leaves the map alone, so a
    // missing map reads as an empty string here.
    QString tagOf(const char *id)
    {
        QVariantMap map;
        EXPECT_TRUE(m_store.getTagMap(QLatin1String(id), map));
        return map.value(QStringLiteral("tag")).toString();
    }
};

TEST_F(TagMapTest, TheMapHoldsTheKeptTagsInOrderWithoutGaps)
{
    ASSERT_TRUE(
        m_store.setTagMap(QStringLiteral("m1"), QStringLiteral("t1;t2;t3;t4;t5;t6;t7;t8;t9;t10;t11;t12")));
    // The list held twelve tags; the first ten are kept in their order and the call still
    // succeeds.
    EXPECT_EQ(mapRow("m1"), row("m1", {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"}));

    // M1 meets the row of m1 because the key ignores case, and the old spelling stays. The unknown
    // and the empty entry are skipped and t3 moves up into tag2.
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("M1"), QStringLiteral("t1;absent;;t3")));
    EXPECT_EQ(mapRow("m1"), row("m1", {"t1", "t3"})) << "no tag of the old map survives";
    EXPECT_EQ(tagOf("m1"), QStringLiteral("t1;t3"));
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localtagmapstorage_v0")), 1);
}

// A list that names no known tag still writes a row, whereas an empty list removes the row. The
// answer then carries an empty tag entry rather than none.
TEST_F(TagMapTest, AMapOfUnknownTagsHoldsTheIdAlone)
{
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("m1"), QStringLiteral("absent;other")));
    EXPECT_EQ(mapRow("m1"), row("m1", {}));
    EXPECT_TRUE(m_store.isTagMapExist(QStringLiteral("m1")));
    QVariantMap map;
    ASSERT_TRUE(m_store.getTagMap(QStringLiteral("m1"), map));
    EXPECT_EQ(map, (QVariantMap{{"id", "m1"}, {"tag", ""}}));
}

TEST_F(TagMapTest, AnEmptyListRemovesTheMap)
{
    EXPECT_TRUE(m_store.setTagMap(QStringLiteral("ghost"), QString())) << "nothing to remove, no failure";
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("m1"), QStringLiteral("t1")));
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("m1"), QString()));
    EXPECT_FALSE(m_store.isTagMapExist(QStringLiteral("m1")));
    // A missing id is a failure, unlike a missing map.
    EXPECT_FALSE(m_store.setTagMap(QString(), QStringLiteral("t1")));
}

TEST_F(TagMapTest, AMapThatCannotBeWrittenKeepsTheOldOne)
{
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("m1"), QStringLiteral("t1;t2")));
    // Every write of a map fails from here on, as on a full disk.
    m_raw->exec(QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON localtagmapstorage_v0 BEGIN SELECT "
                               "RAISE(ABORT, 'full'); END;"
                               "CREATE TRIGGER no_update BEFORE UPDATE ON localtagmapstorage_v0 BEGIN SELECT "
                               "RAISE(ABORT, 'full'); END"));
    // Had the old map been taken away before the refused write and not brought back, tagOf would
    // be empty below. Both INSERT and UPDATE are blocked, so the check does not depend on how the
    // map is written.
    EXPECT_FALSE(m_store.setTagMap(QStringLiteral("m1"), QStringLiteral("t3")));
    EXPECT_EQ(tagOf("m1"), QStringLiteral("t1;t2"));
}

TEST_F(TagMapTest, GetTagMapStopsAtTheFirstEmptyColumn)
{
    // Written raw because setTagMap closes gaps. Reading stops at the empty tag3, so the d in tag4
    // is not part of the answer.
    m_raw->exec(QStringLiteral(
        "INSERT INTO localtagmapstorage_v0 (id, tag1, tag2, tag3, tag4) VALUES ('m1', 'a', 'b', '', 'd')"));
    EXPECT_EQ(tagOf("m1"), QStringLiteral("a;b"));
    QVariantMap untouched{{"keep", 1}};
    // Success does not mean that a map was found: the caller's map keeps its old content, so it
    // has to be empty beforehand to tell.
    ASSERT_TRUE(m_store.getTagMap(QStringLiteral("ghost"), untouched));
    EXPECT_EQ(untouched, (QVariantMap{{"keep", 1}}));
    EXPECT_FALSE(m_store.getTagMap(QString(), untouched));
}

TEST_F(TagMapTest, TheMapQueryComparesWholeTagsExactly)
{
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("a"), QStringLiteral("t1;t2")));
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("b"), QStringLiteral("t3;t1")));
    // t11 contains t1, so a comparison by substring would wrongly return this map for t1.
    ASSERT_TRUE(m_store.setTagMap(QStringLiteral("c"), QStringLiteral("t11")));

    QVariantMap answer;
    ASSERT_TRUE(m_store.queryTagMaps(QStringLiteral("{\"tag\": \"t1\"}"), answer));
    EXPECT_EQ(answer.keys(), QStringList{QStringLiteral("data")}) << "no request key, no total";
    QStringList ids;
    for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
        ids.append(row.toMap().value(QStringLiteral("id")).toString());
    // The order of the answer is not what is tested, so the ids are sorted before they are
    // compared.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"a", "b"}));

    // Other case, a joined list and a mere beginning of a tag must each match nothing, although
    // the query itself succeeds.
    for (const char *condition : {"{\"tag\": \"T1\"}", "{\"tag\": \"t1;t2\"}", "{\"tag\": \"t\"}"}) {
        ASSERT_TRUE(m_store.queryTagMaps(QLatin1String(condition), answer));
        EXPECT_TRUE(answer.value(QStringLiteral("data")).toList().isEmpty()) << condition;
    }
    // An empty condition returns all three maps.
    ASSERT_TRUE(m_store.queryTagMaps(QString(), answer));
    EXPECT_EQ(answer.value(QStringLiteral("data")).toList().size(), 3);
    ASSERT_TRUE(m_store.queryTagMaps(QStringLiteral("{\"tag\": \"t11\"}"), answer));
    EXPECT_EQ(answer.value(QStringLiteral("data")).toList(),
              (QVariantList{QVariantMap{{"id", "c"}, {"tag", "t11"}}}));
}

// ---------------------------------------------------------------------------
// Tag-map tombstones

TEST_F(TagMapTest, ATombstoneKeepsTheTimeOfItsFirstRecording)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(m_store.addTagMapDeleteRecord(QStringLiteral("m1")));
    EXPECT_GE(m_raw->scalar(QStringLiteral("SELECT timestamp FROM tagmapdeletestorage_v0")).toLongLong(),
              before);
    // The time is set to a value no clock would give, so a second recording that overwrote it
    // would show at once.
    m_raw->exec(QStringLiteral("UPDATE tagmapdeletestorage_v0 SET timestamp = 7"));
    ASSERT_TRUE(m_store.addTagMapDeleteRecord(QStringLiteral("M1")));
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT id, timestamp FROM tagmapdeletestorage_v0")),
              (std::vector<QVariantList>{{"m1", 7}}));
    EXPECT_TRUE(m_store.isTagMapDeleteRecordExist(QStringLiteral("M1")));

    // An empty id is refused by all three calls, the question included.
    EXPECT_FALSE(m_store.addTagMapDeleteRecord(QString()));
    EXPECT_FALSE(m_store.isTagMapDeleteRecordExist(QString()));
    EXPECT_FALSE(m_store.removeTagMapDeleteRecord(QString()));
    ASSERT_TRUE(m_store.removeTagMapDeleteRecord(QStringLiteral("m1")));
    EXPECT_FALSE(m_store.isTagMapDeleteRecordExist(QStringLiteral("m1")));
}

TEST_F(TagMapTest, TheTombstoneQueryIsAnItemQuery)
{
    // Forty-five rows are more than the page of 40 that a request without a size gets, so page and
    // total can be told apart.
    for (int i = 1; i <= 45; ++i)
        m_raw->insert(QStringLiteral("tagmapdeletestorage_v0"),
                      {{"id", QStringLiteral("m%1").arg(i)}, {"timestamp", i}});
    QVariantMap answer;
    ASSERT_TRUE(m_store.queryTagMapDeleteRecords(QStringLiteral("{\"requestKey\": \"q\"}"), answer));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), "q");
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), 45);
    const QVariantList rows = answer.value(QStringLiteral("data")).toList();
    ASSERT_EQ(rows.size(), 40);
    // The newest time comes first, and the id is handed out under the key md5.
    EXPECT_EQ(rows.first().toMap(), (QVariantMap{{"md5", "m45"}}));

    ASSERT_TRUE(m_store.queryTagMapDeleteRecords(QStringLiteral("{\"endTime\": 3}"), answer));
    // The end time is inclusive: of the times 1 to 45, the rows 1, 2 and 3 remain.
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), 3);
    EXPECT_FALSE(m_store.queryTagMapDeleteRecords(QStringLiteral("{\"type\": 2}"), answer))
        << "the table has no type";
}

} // namespace
