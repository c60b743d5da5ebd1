/*
 * Tests how the history store and the favourites store keep tags: the tag rows, their use counts,
 * and the tag list written on an item. The fixtures put rows in place with plain SQL through
 * m_raw, call m_store, then compare its answer or read the tables back through m_raw. Tag names
 * match without regard to ASCII case, and a list on an item is text split at semicolons. Two tests
 * build their stores in a temporary directory instead, and the last one carries favourites' tags
 * into the history as JSON.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include <QJsonDocument>

#include <ostream>
#include <string>
#include <vector>

namespace {

using clpbrd::KxLocalFavoriteStorage;
using clpbrd::KxLocalStorage;
using clpbrd::KxMultiItemData;
using clpbrd::KxTagData;
using testsupport::StoreTest;

// Prepares and inspects rows with plain SQL, so what a test sees before and after a store call
// does not depend on other store methods.
class TagTest : public StoreTest<KxLocalStorage>
{
protected:
    void addTagRow(const QString &tag, qint64 count, qint64 time)
    {
        m_raw->insert(QStringLiteral("localtagstorage_v0"),
                      {{"tag", tag}, {"count", count}, {"timestamp", time}});
    }

    // Writes the tag text as given, without creating tag rows or moving counts. A test that
    // expects a count to fall must set that count itself, as ItemTagTest does for "old".
    void addItem(const char *id, const char *tags)
    {
        m_raw->insert(QStringLiteral("localstorage_v0"), {{"id", QLatin1String(id)},
                                                          {"type", 2},
                                                          {"content", ""},
                                                          {"source", "zolq.exe"},
                                                          {"timestamp", 1},
                                                          {"deletemark", 0},
                                                          {"showstate", 2},
                                                          {"tag", QLatin1String(tags)}});
    }

    QVariant tagCount(const QString &tag)
    {
        return m_raw->scalar(QStringLiteral("SELECT count FROM localtagstorage_v0 WHERE tag = ?"), {tag});
    }

    QVariant itemTags(const char *id)
    {
        return m_raw->scalar(QStringLiteral("SELECT tag FROM localstorage_v0 WHERE id = ?"),
                             {QLatin1String(id)});
    }

    std::vector<std::string> tagTexts(const QVariantMap &answer)
    {
        // Keeps the order of the answer, so comparing the result checks the sorting as well as the
        // selection.
        std::vector<std::string> tags;
        for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
            tags.push_back(row.toMap().value(QStringLiteral("tag")).toString().toStdString());
        return tags;
    }
};

// ---------------------------------------------------------------------------
// Adding and reading tags

TEST_F(TagTest, ATagIsAddedOnceWhateverTheCaseOfItsAsciiLetters)
{
    KxTagData data;
    data.timestamp = 100;
    ASSERT_TRUE(m_store.addTag(QStringLiteral("Work"), data));
    // The second add has a later time and another spelling, yet the row stays Work, 0, 100: the
    // first add wins.
    data.timestamp = 200;
    ASSERT_TRUE(m_store.addTag(QStringLiteral("WORK"), data)) << "an existing tag is no failure";
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT tag, count, timestamp FROM localtagstorage_v0")),
              (std::vector<QVariantList>{{"Work", 0, 100}}));
    EXPECT_TRUE(m_store.isTagExist(QStringLiteral("work")));

    KxTagData read;
    ASSERT_TRUE(m_store.getTag(QStringLiteral("wORK"), &read));
    EXPECT_EQ(read.tag, QStringLiteral("Work")) << "the stored text";
    EXPECT_EQ(read.timestamp, 100);

    // A name that is not found still returns true and leaves the output as it was, so the result
    // alone does not tell whether the tag exists. False is for an empty name or a null output.
    KxTagData untouched;
    untouched.tag = QStringLiteral("keep");
    ASSERT_TRUE(m_store.getTag(QStringLiteral("missing"), &untouched));
    EXPECT_EQ(untouched.tag, QStringLiteral("keep"));
    EXPECT_FALSE(m_store.getTag(QString(), &untouched));
    EXPECT_FALSE(m_store.getTag(QStringLiteral("Work"), nullptr));
}

TEST_F(TagTest, ABatchOfTagsIsAllOrNothing)
{
    // One time is given as text and one as a number. SQLite can keep text in a column, so typeof
    // checks that both arrive as integers.
    ASSERT_TRUE(m_store.batchInsertTags(QStringLiteral(
        "{\"data\": [{\"tag\": \"a\", \"timestamp\": \"10\"}, {\"tag\": \"b\", \"timestamp\": 20}]}")));
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT tag, count, timestamp, typeof(timestamp) FROM "
                                         "localtagstorage_v0 ORDER BY tag")),
              (std::vector<QVariantList>{{"a", 0, 10, "integer"}, {"b", 0, 20, "integer"}}));

    // "A" collides with the stored "a". The new tag "c" stands before it in the batch, so its
    // absence shows that nothing ahead of the collision is kept.
    EXPECT_FALSE(m_store.batchInsertTags(
        QStringLiteral("{\"data\": [{\"tag\": \"c\", \"timestamp\": \"30\"}, {\"tag\": \"A\", \"timestamp\": "
                       "\"40\"}]}")));
    EXPECT_FALSE(m_store.isTagExist(QStringLiteral("c"))) << "one existing tag fails the whole batch";
    // A batch with no tags to insert is a failure, whether its list is empty or absent.
    EXPECT_FALSE(m_store.batchInsertTags(QStringLiteral("{\"data\": []}")));
    EXPECT_FALSE(m_store.batchInsertTags(QStringLiteral("{}")));
}

TEST(FavoriteTagTest, TheFavouritesTakeTagsWithoutCounts)
{
    testsupport::storageRoot();
    // Declared before the store, so the store is destroyed first and the directory is removed
    // after it.
    QTemporaryDir dir;
    KxLocalFavoriteStorage store;
    store.open(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    ASSERT_TRUE(
        store.batchInsertTags(QStringLiteral("{\"data\": [{\"tag\": \"a\", \"timestamp\": \"10\"}]}")));
    KxTagData data;
    data.timestamp = 5;
    ASSERT_TRUE(store.addTag(QStringLiteral("b"), data));

    QVariantMap answer;
    ASSERT_TRUE(store.queryTags(QString(), answer));
    // Times come back as text and the count as a plain 0. The order is newest first: "a" with 10
    // precedes "b" with 5, although "b" was added later.
    EXPECT_EQ(answer.value(QStringLiteral("data")).toList(),
              (QVariantList{QVariantMap{{"tag", "a"}, {"timestamp", "10"}, {"count", 0}},
                            QVariantMap{{"tag", "b"}, {"timestamp", "5"}, {"count", 0}}}));
    EXPECT_FALSE(store.queryTags(QStringLiteral("{\"countmin\": 1}"), answer)) << "no count to compare";
    EXPECT_FALSE(store.updateTagsCount({QStringLiteral("a")}, true));
}

// ---------------------------------------------------------------------------
// Tag query

class TagQueryTest : public TagTest
{
protected:
    // Times rise from 1 to 6 in the order of insertion, so newest first is this list reversed.
    // Four names contain "red" when case is ignored, and "r_d" holds a real underscore to set
    // against the wildcard. The counts run from -1 to 3.
    void SetUp() override
    {
        TagTest::SetUp();
        addTagRow(QStringLiteral("redwood"), 0, 1);
        addTagRow(QStringLiteral("Red"), 3, 2);
        addTagRow(QStringLiteral("reddish"), 1, 3);
        addTagRow(QStringLiteral("bored"), 2, 4);
        addTagRow(QStringLiteral("blue"), -1, 5);
        addTagRow(QStringLiteral("r_d"), 0, 6);
    }
};

struct TagQueryCase
{
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // characters googletest accepts there.
    const char *name;
    // The text handed to queryTags, which need not be valid JSON.
    const char *condition;
    // The expected tags, in the order expected.
    std::vector<std::string> tags;
};

// googletest finds this by argument-dependent lookup and shows the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const TagQueryCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds only the parameter interface, because the fixture already derives from the googletest base
// class; TestWithParam would bring in that base a second time.
class TagQueryCaseTest : public TagQueryTest, public ::testing::WithParamInterface<TagQueryCase>
{
};

TEST_P(TagQueryCaseTest, SelectsAndOrders)
{
    QVariantMap answer;
    ASSERT_TRUE(m_store.queryTags(QLatin1String(GetParam().condition), answer));
    EXPECT_EQ(tagTexts(answer), GetParam().tags);
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), static_cast<int>(GetParam().tags.size()));
}

const std::vector<std::string> kNewestFirst{"r_d", "blue", "bored", "reddish", "Red", "redwood"};

// Searching "RED" finds Red with 3 letters, bored with 5, then reddish and redwood with 7 each;
// the tie goes to reddish, whose time is 3 against 1. In "r_d" the underscore stands for any
// character, so Red matches too but follows the newer "r_d". A countmin of 1.9 is cut to 1 and
// lets in reddish. Without a minimum, blue is returned with its count of -1, so an absent countmin
// does not act as 0.
INSTANTIATE_TEST_SUITE_P(
    Conditions, TagQueryCaseTest,
    ::testing::Values(
        TagQueryCase{"EmptyObjectNewestFirst", "{}", kNewestFirst},
        TagQueryCase{"NotJson", "red", kNewestFirst},
        TagQueryCase{
            "SearchShortestFirstThenNewest", "{\"tag\": \"RED\"}", {"Red", "bored", "reddish", "redwood"}},
        TagQueryCase{
            "UnderscoreIsAWildcard", "{\"tag\": \"r_d\"}", {"r_d", "Red", "bored", "reddish", "redwood"}},
        TagQueryCase{"CountMin", "{\"countmin\": 2}", {"bored", "Red"}},
        TagQueryCase{"CountMinTruncates", "{\"countmin\": 1.9}", {"bored", "reddish", "Red"}},
        TagQueryCase{"NegativeCountMinIsNone", "{\"countmin\": -5}", kNewestFirst},
        TagQueryCase{"CountMinAsTextIsNone", "{\"countmin\": \"2\"}", kNewestFirst},
        TagQueryCase{
            "SearchAndCountMin", "{\"tag\": \"red\", \"countmin\": 1}", {"Red", "bored", "reddish"}}),
    [](const ::testing::TestParamInfo<TagQueryCase> &info) { return std::string(info.param.name); });

TEST_F(TagQueryTest, TheAnswerEchoesRequestKeyWithACapitalK)
{
    QVariantMap answer;
    ASSERT_TRUE(m_store.queryTags(QStringLiteral("{\"requestKey\": \"k1\", \"tag\": \"blue\"}"), answer));
    // Compares the whole map, so an additional key would fail the test too. The time is text while
    // the count stays a number, here below zero.
    EXPECT_EQ(answer,
              (QVariantMap{
                  {"requestKey", "k1"},
                  {"totalCnt", 1},
                  {"data", QVariantList{QVariantMap{{"tag", "blue"}, {"timestamp", "5"}, {"count", -1}}}}}));
    // The same map is passed again, so the "k1" of the first answer must not survive in it.
    ASSERT_TRUE(m_store.queryTags(QString(), answer));
    EXPECT_EQ(answer.value(QStringLiteral("requestKey")), "");
}

// ---------------------------------------------------------------------------
// An item's tags

class ItemTagTest : public TagTest
{
protected:
    // Twelve known tags go past the limit of ten on an item's list. "old" starts at 1, as if one
    // item already carried it.
    void SetUp() override
    {
        TagTest::SetUp();
        for (int i = 1; i <= 12; ++i)
            addTagRow(QStringLiteral("t%1").arg(i), 0, i);
        addTagRow(QStringLiteral("old"), 1, 0);
    }
};

TEST_F(ItemTagTest, AnItemKeepsTheKnownTagsAmongTheFirstTenAndMovesTheCounts)
{
    // The first ten parts are t1, t2, nope and t3 to t9. So t10 is cut off and stays at 0, t9
    // rises to 1, and "old", which the item loses, falls from 1 to 0.
    addItem("m1", "old");
    ASSERT_TRUE(m_store.setItemTag(QStringLiteral("m1"),
                                   QStringLiteral("t1;t2;nope;t3;t4;t5;t6;t7;t8;t9;t10;t11;t12")));
    EXPECT_EQ(itemTags("m1"), "t1;t2;t3;t4;t5;t6;t7;t8;t9") << "nope counts among the ten, and is dropped";
    EXPECT_EQ(tagCount(QStringLiteral("old")), 0);
    EXPECT_EQ(tagCount(QStringLiteral("t9")), 1);
    EXPECT_EQ(tagCount(QStringLiteral("t10")), 0);

    // An empty list is valid: it takes the tags off the item and lowers their counts again.
    ASSERT_TRUE(m_store.setItemTag(QStringLiteral("m1"), QString()));
    EXPECT_EQ(itemTags("m1"), "");
    EXPECT_EQ(tagCount(QStringLiteral("t1")), 0);
}

struct TagListCase
{
    const char *name;
    const char *given;
    const char *stored;
};

void PrintTo(const TagListCase &c, std::ostream *os)
{
    *os << c.name;
}

class TagListCaseTest : public ItemTagTest, public ::testing::WithParamInterface<TagListCase>
{
};

TEST_P(TagListCaseTest, FollowsTheTagListRule)
{
    addItem("m1", "");
    ASSERT_TRUE(m_store.setItemTag(QStringLiteral("m1"), QLatin1String(GetParam().given)));
    EXPECT_EQ(itemTags("m1"), QLatin1String(GetParam().stored));
}

// In the second list two empty parts and t1 to t8 make up the ten, so t9 and t10 are lost. "T1"
// matches the known t1, but the item keeps the spelling it was given. A list of unknown tags alone
// still succeeds here, unlike in batchSetItemTags.
INSTANTIATE_TEST_SUITE_P(
    Lists, TagListCaseTest,
    ::testing::Values(TagListCase{"Separators", ";;t1;;t2;", "t1;t2"},
                      TagListCase{"EmptyPartsCountAmongTheTen", ";;t1;t2;t3;t4;t5;t6;t7;t8;t9;t10",
                                  "t1;t2;t3;t4;t5;t6;t7;t8"},
                      TagListCase{"CaseOfTheGivenText", "T1;t2", "T1;t2"},
                      TagListCase{"OnlyUnknown", "x;y", ""}),
    [](const ::testing::TestParamInfo<TagListCase> &info) { return std::string(info.param.name); });

TEST_F(ItemTagTest, SettingTagsNeedsAnExistingItem)
{
    EXPECT_FALSE(m_store.setItemTag(QString(), QStringLiteral("t1")));
    EXPECT_FALSE(m_store.setItemTag(QStringLiteral("ghost"), QStringLiteral("t1")));
    // A refused call must not have raised the count of the tag it named.
    EXPECT_EQ(tagCount(QStringLiteral("t1")), 0);
}

TEST_F(ItemTagTest, DecreaseTagCountLowersEachListedPart)
{
    // The row is written directly, so the counts start at 0. "T2" lowers t2, the id "M1" finds
    // "m1", and neither the empty part nor the unknown tag makes the call fail.
    addItem("m1", "t1;;T2;t1;missing");
    addItem("m2", "");
    ASSERT_TRUE(m_store.decreaseTagCount(QStringLiteral("M1")));
    EXPECT_EQ(tagCount(QStringLiteral("t1")), -2) << "named twice, lowered twice; counts go below zero";
    EXPECT_EQ(tagCount(QStringLiteral("t2")), -1);
    // An item without tags is a success with nothing to lower; only an unknown or empty id fails.
    ASSERT_TRUE(m_store.decreaseTagCount(QStringLiteral("m2")));
    EXPECT_FALSE(m_store.decreaseTagCount(QStringLiteral("ghost")));
    EXPECT_FALSE(m_store.decreaseTagCount(QString()));
}

TEST_F(ItemTagTest, ABatchSetsOnlyItemsWithAKnownTag)
{
    addItem("m1", "old");
    addItem("m2", "old");
    addItem("m3", "old");
    // Only the m1 entry can be applied: m2 names no known tag, ghost is no item, and the tag of m3
    // is a number. One applied entry is enough for the call to succeed.
    const QString json = QStringLiteral(
        "{\"data\": [{\"id\": \"m1\", \"tag\": \"t1;nope;t2\"}, {\"id\": \"m2\", \"tag\": \"nope;also\"}, "
        "{\"id\": \"ghost\", \"tag\": \"t3\"}, {\"id\": \"m3\", \"tag\": 5}]}");
    ASSERT_TRUE(m_store.batchSetItemTags(json));
    EXPECT_EQ(itemTags("m1"), "t1;t2");
    EXPECT_EQ(itemTags("m2"), "old") << "nothing known: the item keeps its tags";
    EXPECT_EQ(itemTags("m3"), "old");
    // Three items named "old", but only m1 gave it up, so the count drops once, from 1 to 0.
    EXPECT_EQ(tagCount(QStringLiteral("old")), 0);
    EXPECT_EQ(tagCount(QStringLiteral("t3")), 0);

    // With no item set at all, the batch reports failure.
    EXPECT_FALSE(
        m_store.batchSetItemTags(QStringLiteral("{\"data\": [{\"id\": \"m2\", \"tag\": \"nope\"}]}")));
}

// The merge of the favourites' tags into the history: clear, insert, set.
TEST(TagMergeTest, TheFavouritesTagsReplaceTheHistorysWithCounts)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    KxLocalFavoriteStorage favorites;
    favorites.open(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    KxLocalStorage history;
    history.open(dir.filePath(QStringLiteral("clipbrd.db")));
    KxTagData data;
    data.timestamp = 10;
    ASSERT_TRUE(favorites.addTag(QStringLiteral("work"), data));
    ASSERT_TRUE(favorites.addTag(QStringLiteral("home"), data));
    ASSERT_TRUE(history.addTag(QStringLiteral("stale"), data));
    KxMultiItemData item;
    item.type = 2;
    item.tag = QStringLiteral("stale");
    ASSERT_TRUE(history.insert(QStringLiteral("m1"), &item));
    ASSERT_TRUE(history.insert(QStringLiteral("m2"), &item));
    ASSERT_TRUE(favorites.insert(QStringLiteral("m1"), &item));
    ASSERT_TRUE(favorites.setTagMap(QStringLiteral("m1"), QStringLiteral("work;home")));

    // Both answers are turned into JSON and passed on unchanged, so the favourites' query format
    // must remain readable by the history's batch methods.
    QVariantMap tags, maps;
    ASSERT_TRUE(favorites.queryTags(QString(), tags));
    ASSERT_TRUE(favorites.queryTagMaps(QString(), maps));
    // The order matters. Clearing comes first because batchInsertTags fails on a tag that exists,
    // and the tags go in before the items are set because unknown tags are dropped from an item's
    // list.
    ASSERT_TRUE(history.clearAllTags());
    ASSERT_TRUE(history.batchInsertTags(
        QString::fromUtf8(QJsonDocument::fromVariant(tags).toJson(QJsonDocument::Compact))));
    ASSERT_TRUE(history.batchSetItemTags(
        QString::fromUtf8(QJsonDocument::fromVariant(maps).toJson(QJsonDocument::Compact))));

    testsupport::RawSqlite raw(dir.filePath(QStringLiteral("clipbrd.db")));
    // The favourites report counts of 0; the 1s come from setting the tags of m1.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT tag, count FROM localtagstorage_v0 ORDER BY tag")),
              (std::vector<QVariantList>{{"home", 1}, {"work", 1}}));
    // No favourite names m2, so its empty list is the work of clearAllTags, which also strips the
    // items' tags.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT id, tag FROM localstorage_v0 ORDER BY id")),
              (std::vector<QVariantList>{{"m1", "work;home"}, {"m2", ""}}));
}

} // namespace
