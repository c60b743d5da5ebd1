/*
 * Checks how the stores answer a JSON condition: which rows it selects, in which order and page,
 * and with which total. The first part runs tables of conditions against fixed rows. The search
 * part asks three stores on one database file, one using the search index, one scanning and one
 * reading the table in parts, and demands equal answers. The last part checks that totals kept
 * from earlier queries are right after writes, against a store that counts afresh. Rows are seeded
 * and changed through a raw connection, so changes from outside the store are covered as well.
 */
#include <gtest/gtest.h>

#include "itemfolders.h"
#include <kcoreapplication.h>
#include <khost/control.h>

#include "storagetestsupport.h"
#include "testsupport.h"

#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

using clpbrd::KxLocalStorage;
using clpbrd::KxMultiItemData;
using testsupport::RawSqlite;
using testsupport::ReachableStore;
using testsupport::StatementLog;

// Takes the ids out of the "data" list in the order of the answer, since the order is part of what
// is tested. An answer without "data" gives an empty list. std::string is used so that a failed
// comparison prints readable ids.
std::vector<std::string> md5s(const QVariantMap &answer)
{
    std::vector<std::string> ids;
    for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
        ids.push_back(row.toMap().value(QStringLiteral("md5")).toString().toStdString());
    return ids;
}

// Fixture with one history store and one raw connection on the same file in a temporary directory.
class QueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("clipbrd.db"));
        m_store.open(m_path);
        ASSERT_TRUE(m_store.isOpened());
        // Opened after the store, because the tests insert straight away and the fixture creates
        // no table itself; opening the store has to have done that.
        m_raw = std::make_unique<RawSqlite>(m_path);
    }

    // Text, tag and owner are QVariants, so that a test can tell a NULL from an empty text; the
    // conditions have to treat both correctly.
    void addRow(const QString &id, int type, const QVariant &realtext, const QString &source,
                qint64 timestamp, int deletemark, const QVariant &tag, const QString &folderId, int showstate,
                const QVariant &userId)
    {
        m_raw->exec(
            QStringLiteral("INSERT INTO localstorage_v0 (id, type, content, realtext, source, timestamp, "
                           "deletemark, tag, folderid, showstate, userid) VALUES (?, ?, '', ?, ?, ?, ?, ?, "
                           "?, ?, ?)"),
            {id, type, realtext, source, timestamp, deletemark, tag, folderId, showstate, userId});
    }

    QVariantMap query(const QString &condition, const QString &user = QString())
    {
        QVariantMap answer;
        // EXPECT and not ASSERT, because an ASSERT can stand only in a function that returns void.
        // The failed condition is printed, and the test goes on with the answer as it is.
        EXPECT_TRUE(m_store.queryForUser(condition, answer, user)) << condition.toStdString();
        return answer;
    }

    // Declared before the store and the raw connection, so it is destroyed after them: both have
    // closed the file by the time the directory is deleted.
    QTemporaryDir m_dir;
    QString m_path;
    KxLocalStorage m_store;
    std::unique_ptr<RawSqlite> m_raw;
};

// ---------------------------------------------------------------------------
// Selection: one fixture, one table of conditions

class SelectionTest : public QueryTest
{
protected:
    void SetUp() override
    {
        QueryTest::SetUp();
        // An empty QVariant goes into the table as NULL. The types below are sums of bits: 5 is 4
        // + 1, 18 is 16 + 2, 36 is 32 + 4 and 65540 is 65536 + 4. The times rise from row to row,
        // so "newest first" is the list read from the bottom up.
        const QVariant null;
        //     id     type    realtext               source         time dm tag           folder ss user
        addRow("a01", 2, "hello world", "zolq.exe", 1000, 0, "red", "", 2, null);
        addRow("a02", 4, "", "qir.exe", 1500, 0, "blue;red", "", 2, "");
        addRow("a03", 5, null, "vyp.exe", 2000, 1, "red;blue", "", 2, null);
        addRow("a04", 36, "", "notepad.exe", 2500, 0, "a;red;b", "f1", 3, null);
        addRow("a05", 1, "foo", "zolq.exe", 3000, 0, "RED", "", 2, null);
        // "reddish" here and "tired" in the next row contain "red" inside a longer tag, so a plain
        // substring search for red would wrongly select them.
        addRow("a06", 65536, "", "notepad.exe", 3500, 0, "reddish", "", 2, null);
        addRow("a07", 65540, "", "qir.exe", 4000, 0, "a;tired", "", 2, null);
        addRow("a08", 65536, "x", "wps.exe", 4500, 0, "", "", 2, null);
        addRow("a09", 18, "foo foo bar", "zolq.exe", 5000, 0, null, "", 1, null);
        addRow("f1", 256, "Folder", "", 5500, 0, "", "", 1, null);
        addRow("a11", 2, "Foo", "zolq.exe", 6000, 0, "", "", 2, null);
        addRow("a12", 8, "", "zolq.exe", 6500, 0, "", "", 2, null);
        addRow("a13", 2, "bar", "zolq.exe", 7000, 0, "", "", 2, null);
        addRow("a14", 2, "foo", "zolq.exe", 7500, 0, "", "", 2, null);
        // The two owned rows are the newest. Should the owner rule fail, they would appear at the
        // head of the answer.
        addRow("u1a", 2, "mine", "zolq.exe", 8000, 0, "", "", 2, "u1");
        addRow("u2a", 2, "theirs", "zolq.exe", 8500, 0, "", "", 2, "u2");
    }
};

// The answer to an empty condition with nobody signed in: the fixture's rows without u1a and u2a.
// The folder item f1 and a03, whose delete mark is 1, belong to it.
const std::vector<std::string> kAllOfNobody = {"a14", "a13", "a12", "a11", "f1",  "a09", "a08",
                                               "a07", "a06", "a05", "a04", "a03", "a02", "a01"};

// Removes ids while keeping the order, so the cases that exclude something state just what is
// missing.
std::vector<std::string> allOfNobodyWithout(std::initializer_list<const char *> dropped)
{
    std::vector<std::string> ids;
    for (const std::string &id : kAllOfNobody) {
        if (std::find(dropped.begin(), dropped.end(), id) == dropped.end())
            ids.push_back(id);
    }
    return ids;
}

// One condition and the answer it must give. An empty signedInUser means that nobody is signed in.
struct SelectionCase
{
    const char *name;
    const char *condition;
    const char *signedInUser;
    std::vector<std::string> expected;
    // -1: the expected rows are all there are.
    int total = -1;
};

class SelectionCaseTest : public SelectionTest, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(SelectionCaseTest, SelectsTheRowsOfTheCondition)
{
    const SelectionCase &c = GetParam();
    const QVariantMap answer = query(QString::fromUtf8(c.condition), QString::fromUtf8(c.signedInUser));
    EXPECT_EQ(md5s(answer), c.expected);
    // Without a total of its own, a case expects the answer to be complete. With one, the page is
    // shorter than the selection, as in WordsAndTypeAndPage: 2 rows given, 4 found.
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(),
              c.total < 0 ? static_cast<int>(c.expected.size()) : c.total);
}

// Type 2 also takes rows with a text, so f1 (256) and a08 (65536) are in. Delete mark 257 is cut
// to its low byte, 1. For the words "foo bar" rows match whatever the case, but occurrences are
// counted with the case: a09 has foo twice and bar once, 3 in all; a14, a13 and a05 have 1 each
// and go by time; a11 holds "Foo", counts 0, and comes last although it is newer than a05.
const SelectionCase kSelectionCases[] = {
    // Defaults and the owner rule.
    {"EmptyConditionGivesTheRowsOfNoUserNewestFirst", "", "", kAllOfNobody},
    {"TextThatIsNoObjectActsAsEmpty", "[1, 2]", "", kAllOfNobody},
    {"BrokenJsonActsAsEmpty", "{\"type\": ", "", kAllOfNobody},
    {"UnknownKeysAreIgnored", "{\"colour\": \"red\"}", "", kAllOfNobody},
    {"SignedInUserSeesOwnRowsToo",
     "{}",
     "u1",
     {"u1a", "a14", "a13", "a12", "a11", "f1", "a09", "a08", "a07", "a06", "a05", "a04", "a03", "a02",
      "a01"}},
    {"UserFilterFalseHidesTheUsersRows", "{\"userFilter\": false}", "u1", kAllOfNobody},
    {"UserFilterZeroIsNotFalse", "{\"userFilter\": 0, \"beginTime\": 7000}", "u1", {"u1a", "a14", "a13"}},
    {"NobodySignedInSeesNoUsersRows", "{\"userFilter\": true, \"beginTime\": 7000}", "", {"a14", "a13"}},

    // Types.
    {"TypePictureSelectsEveryRowWithTheBit", "{\"type\": 4}", "", {"a07", "a04", "a03", "a02"}},
    {"TypeTextAlsoSelectsRowsWithRealText",
     "{\"type\": 2}",
     "",
     {"a14", "a13", "a11", "f1", "a09", "a08", "a05", "a01"}},
    {"TypeObjectSelectsRowsWithoutContentBitsOrText", "{\"type\": 65536}", "", {"a12", "a06"}},
    {"TypeAboveObjectIsAMask", "{\"type\": 65537}", "", {"a05", "a03"}},
    {"TypeTableOrChart", "{\"type\": 96}", "", {"a04"}},
    {"TypeFolderItem", "{\"type\": 256}", "", {"f1"}},
    {"TypeOfUnknownBitsOnlySelectsNothing", "{\"type\": 8}", "", {}},
    {"TypeThatIsNotWholeCountsAsZero", "{\"type\": 4.5}", "", kAllOfNobody},
    {"TypeAsTextCountsAsZero", "{\"type\": \"4\"}", "", kAllOfNobody},
    {"ExcludePageCopies", "{\"excludeType\": 16}", "", allOfNobodyWithout({"a09"})},
    {"ExcludePicturesAndFolders", "{\"excludeType\": 260}", "",
     allOfNobodyWithout({"a02", "a03", "a04", "a07", "f1"})},
    {"ExcludeAnUnknownBitAddsNothing", "{\"excludeType\": 8, \"folderid\": \"f1\"}", "", {"a04"}},

    // Tags: the whole text against each place in a ";" list.
    {"TagAloneFirstLastMiddleAnyCase", "{\"tag\": \"red\"}", "", {"a05", "a04", "a03", "a02", "a01"}},
    {"TagWildcardsStayLive", "{\"tag\": \"r_d\"}", "", {"a05", "a04", "a03", "a02", "a01"}},
    {"TagFirstAndLastOfAList", "{\"tag\": \"blue\"}", "", {"a03", "a02"}},
    {"TagWithAQuoteIsJustText", "{\"tag\": \"it's\"}", "", {}},

    // Words.
    {"WordsRankByOccurrencesThenTime",
     "{\"realtext\": \"foo bar\"}",
     "",
     {"a09", "a14", "a13", "a05", "a11"}},
    {"BlanksOnlyAddNoCondition", "{\"realtext\": \"   \"}", "", kAllOfNobody},
    {"WordsAndTypeAndPage", "{\"realtext\": \" foo \", \"type\": 2, \"limit\": 2}", "", {"a09", "a14"}, 4},
    {"WordWithPercentMatchesAnything", "{\"realtext\": \"%\", \"type\": 1}", "", {"a05"}},

    // Times.
    {"TimeBoundsAreInclusive", "{\"beginTime\": 1000, \"endTime\": 2000}", "", {"a03", "a02", "a01"}},
    {"EndTimeZeroIsNoBound", "{\"beginTime\": 6500, \"endTime\": 0}", "", {"a14", "a13", "a12"}},
    {"FractionalTimesAreTruncated", "{\"beginTime\": 999.9, \"endTime\": 1500.9}", "", {"a02", "a01"}},

    // Show state, delete mark, source, folder.
    {"ShowStateOne", "{\"showstate\": 1}", "", {"f1", "a09"}},
    {"ShowStateTwo", "{\"showstate\": 2}", "", allOfNobodyWithout({"a04", "a09", "f1"})},
    {"ShowStateThreeAddsNothing", "{\"showstate\": 3}", "", kAllOfNobody},
    {"DeleteMarkZero", "{\"deleteMark\": 0}", "", allOfNobodyWithout({"a03"})},
    {"DeleteMarkOne", "{\"deleteMark\": 1}", "", {"a03"}},
    {"DeleteMarkLowByteOnly", "{\"deleteMark\": 257}", "", {"a03"}},
    {"DeleteMarkMinusOneAddsNothing", "{\"deleteMark\": -1}", "", kAllOfNobody},
    {"DeleteMark255IsMinusOne", "{\"deleteMark\": 255}", "", kAllOfNobody},
    {"DeleteMarkNullIsPresentAndZero", "{\"deleteMark\": null}", "", allOfNobodyWithout({"a03"})},
    {"DeleteMarkNotWholeIsZero", "{\"deleteMark\": 1.5}", "", allOfNobodyWithout({"a03"})},
    {"SourceOtherLeavesOutTheSuite", "{\"source\": \"other\"}", "", {"f1", "a08", "a06", "a04"}},
    {"SourceEquals", "{\"source\": \"qir.exe\"}", "", {"a07", "a02"}},
    {"SourceIsCaseSensitive", "{\"source\": \"QIR.EXE\"}", "", {}},
    {"FolderId", "{\"folderid\": \"f1\"}", "", {"a04"}},
    {"EverythingTogether",
     "{\"type\": 4, \"excludeType\": 32, \"tag\": \"red\", \"source\": \"qir.exe\", \"beginTime\": 1, "
     "\"showstate\": "
     "2, \"deleteMark\": 0}",
     "",
     {"a02"}},
};

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Conditions, SelectionCaseTest, ::testing::ValuesIn(kSelectionCases),
                         [](const ::testing::TestParamInfo<SelectionCase> &info) { return info.param.name; });

TEST_F(SelectionTest, TheAnswerCarriesTheRequestKeyTotalAndRowFields)
{
    const QVariantMap answer =
        query(QStringLiteral("{\"requestKey\": \"Key-1\", \"tag\": \"blue\", \"limit\": 1}"));
    // QVariantMap sorts its keys, so the order is fixed. The condition spells "requestKey", the
    // answer "requestkey".
    EXPECT_EQ(answer.keys(), QStringList({"data", "requestkey", "totalCnt"}));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), QVariant(QStringLiteral("Key-1")));
    // a02 and a03 have the tag blue. The limit of 1 cuts the rows to the newer one, a03, but not
    // the total.
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), QVariant(2));
    const QVariantList rows = answer.value(QStringLiteral("data")).toList();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap row = rows.at(0).toMap();
    // Fixes the whole form of a row for callers: the tags as Base64, the timestamp as text, a NULL
    // owner as an empty text, and "used" as 0.
    EXPECT_EQ(row, (QVariantMap{{"md5", "a03"},
                                {"tag", QString::fromLatin1(QByteArray("red;blue").toBase64())},
                                {"timestamp", "2000"},
                                {"folderid", ""},
                                {"showstate", 2},
                                {"userid", ""},
                                {"used", 0}}));
    // Equal values do not settle the type, since QVariant may convert when it compares. Callers
    // get the time as a text and the show state as an int, so the types are checked on their own.
    EXPECT_EQ(row.value(QStringLiteral("timestamp")).userType(), QMetaType::QString);
    EXPECT_EQ(row.value(QStringLiteral("showstate")).userType(), QMetaType::Int);
}

TEST_F(SelectionTest, TagsAreBase64OfTheirUtf8AndEmptyWithoutTags)
{
    m_raw->exec(QStringLiteral("UPDATE localstorage_v0 SET tag = ? WHERE id = 'a01'"),
                {QStringLiteral("工作;ä")});
    // Begin and end are both inclusive, so equal bounds pick the one row of that time: a01 here,
    // and below a09, whose tag is NULL.
    const QVariantMap answer = query(QStringLiteral("{\"beginTime\": 1000, \"endTime\": 1000}"));
    EXPECT_EQ(
        answer.value(QStringLiteral("data")).toList().at(0).toMap().value(QStringLiteral("tag")).toString(),
        QString::fromLatin1(QStringLiteral("工作;ä").toUtf8().toBase64()));
    const QVariantMap untagged = query(QStringLiteral("{\"beginTime\": 5000, \"endTime\": 5000}"));
    EXPECT_EQ(
        untagged.value(QStringLiteral("data")).toList().at(0).toMap().value(QStringLiteral("tag")).toString(),
        QString());
}

TEST_F(SelectionTest, ARequestKeyThatIsNoTextComesBackEmpty)
{
    // The number 12 is not turned into "12"; anything but a text would give the caller a key it
    // did not send.
    const QVariantMap answer = query(QStringLiteral("{\"requestKey\": 12}"));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), QVariant(QString()));
}

TEST_F(SelectionTest, AFailedQueryStillAnswersTheRequestKey)
{
    m_store.close();
    // The 99 is put in beforehand, to show which entries a failing query writes: the request key,
    // so that the caller can match the answer to its request, and nothing else.
    QVariantMap answer{{"totalCnt", 99}};
    EXPECT_FALSE(m_store.queryForUser(QStringLiteral("{\"requestKey\": \"k\"}"), answer, QString()));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), QVariant(QStringLiteral("k")));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), QVariant(99)) << "the rest is left as it was";
    EXPECT_FALSE(answer.contains(QStringLiteral("data")));
}

TEST_F(SelectionTest, TheQueryAsksTheLoginState)
{
    KCoreApplication host;
    // query, unlike queryForUser, is given no user and has to find out itself who is signed in.
    // From time 8000 on there are just u1a and u2a, so the answer shows directly whose rows are
    // seen.
    khost::control::signIn({QStringLiteral("u2"), QString(), QString(), QString()});
    QVariantMap answer;
    EXPECT_TRUE(m_store.query(QStringLiteral("{\"beginTime\": 8000}"), answer));
    EXPECT_EQ(md5s(answer), std::vector<std::string>({"u2a"}));
    EXPECT_EQ(currentUserId(), QStringLiteral("u2"));

    // The same store and the same condition after signing out: the login has to be asked again for
    // the second query and not remembered from the first.
    khost::control::signOut();
    EXPECT_TRUE(m_store.query(QStringLiteral("{\"beginTime\": 8000}"), answer));
    EXPECT_EQ(md5s(answer), std::vector<std::string>()) << "signed out, nobody owns items";
    EXPECT_EQ(currentUserId(), QString());
}

TEST_F(SelectionTest, OnlyTablesWithAUserColumnApplyTheOwnerRule)
{
    m_raw->exec(QStringLiteral("INSERT INTO deletestorage_v0 (id, timestamp) VALUES ('d1', 1), ('d2', 2)"));
    KDBQuery rows;
    int total = -1;
    // deletestorage_v0 has no owner column, so a selection that added the owner rule regardless
    // would fail with an SQL error. The row the result stands on is d2, the newer one.
    ASSERT_TRUE(
        m_store.selectItemsForUser(QStringLiteral("deletestorage_v0"), QString(), rows, total, QString()));
    EXPECT_EQ(total, 2);
    EXPECT_EQ(rows.getStringField(QStringLiteral("id")), QStringLiteral("d2"));

    // The same selection over the items hides the users' rows.
    ASSERT_TRUE(
        m_store.selectItemsForUser(QStringLiteral("localstorage_v0"), QString(), rows, total, QString()));
    // 16 rows were inserted; u1a and u2a are hidden.
    EXPECT_EQ(total, 14);
}

TEST_F(SelectionTest, AKeyForAColumnTheTableLacksFailsTheQuery)
{
    KDBQuery rows;
    // Starts at -1 so that the 0 expected below is known to be written by the failing call.
    int total = -1;
    EXPECT_FALSE(m_store.selectItemsForUser(QStringLiteral("deletestorage_v0"),
                                            QStringLiteral("{\"source\": \"x\"}"), rows, total, QString()));
    EXPECT_EQ(total, 0);
}

TEST(FavoriteQueryTest, TheFavouritesLackSourceAndDeleteMark)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    clpbrd::KxLocalFavoriteStorage store;
    store.open(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    RawSqlite raw(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    raw.exec(QStringLiteral("INSERT INTO localstorage_v0 (id, type, realtext, timestamp, tag) VALUES "
                            "('m1', 2, 'foo', 1, 'red'), ('m2', 4, '', 2, NULL)"));
    // The first query shows that the store answers conditions its table has columns for, here with
    // the tag in another case. The two after it fail because the favourites have no column for the
    // key, rather than ignoring it and giving too many rows.
    QVariantMap answer;
    ASSERT_TRUE(
        store.queryForUser(QStringLiteral("{\"tag\": \"RED\", \"realtext\": \"foo\"}"), answer, QString()));
    EXPECT_EQ(md5s(answer), std::vector<std::string>({"m1"}));
    EXPECT_FALSE(store.queryForUser(QStringLiteral("{\"source\": \"zolq.exe\"}"), answer, QString()));
    EXPECT_FALSE(store.queryForUser(QStringLiteral("{\"deleteMark\": 0}"), answer, QString()));
}

// ---------------------------------------------------------------------------
// Paging over 100 rows

class PagingTest : public QueryTest
{
protected:
    void SetUp() override
    {
        QueryTest::SetUp();
        // 100 rows are enough for two full default pages of 40 and a rest. The times rise with the
        // index, so p099 is the newest.
        for (int i = 0; i < 100; ++i)
            addRow(id(i), 2, QStringLiteral("row"), QStringLiteral("zolq.exe"), 1000 + i, 0, QVariant(),
                   QString(), 2, QVariant());
    }

    // Padded to three digits, so that the ids have one length and sort as their numbers do.
    static QString id(int i) { return QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')); }

    // The ids of `count` rows, newest first, after skipping `skip` rows.
    static std::vector<std::string> newest(int skip, int count)
    {
        std::vector<std::string> ids;
        // Counts down from the newest row. With skip 40 and count 40 it gives p059 to p020; with
        // skip 90 and count 10, p009 to p000. With skip 100 it starts at -1, and the check for i
        // >= 0 leaves the list empty.
        for (int i = 99 - skip; i > 99 - skip - count && i >= 0; --i)
            ids.push_back(id(i).toStdString());
        return ids;
    }
};

// skip and count describe the expected page, not the condition; a limit of 41 is paired with a
// count of 40.
struct PageCase
{
    const char *name;
    const char *condition;
    int skip;
    int count;
};

class PageCaseTest : public PagingTest, public ::testing::WithParamInterface<PageCase>
{
};

TEST_P(PageCaseTest, GivesThePageAndTheFullTotal)
{
    const QVariantMap answer = query(QString::fromUtf8(GetParam().condition));
    EXPECT_EQ(md5s(answer), newest(GetParam().skip, GetParam().count));
    // The total does not depend on the page: it is 100 even for an offset past the end, where no
    // rows come back.
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), 100);
}

// A limit is used as it is from 1 to 40. Values outside that range, and a number given as text,
// lead to 40, while 10.7 is cut to 10. For "nolimit" -3 works as 1 does, but 0.5 does not switch
// it on. With "nolimit" an offset still counts: 10 leaves 90 rows.
const PageCase kPageCases[] = {
    {"DefaultPageIs40", "{}", 0, 40},
    {"Limit39IsUsed", "{\"limit\": 39}", 0, 39},
    {"Limit1IsUsed", "{\"limit\": 1}", 0, 1},
    {"Limit40Gives40", "{\"limit\": 40}", 0, 40},
    {"Limit41Gives40", "{\"limit\": 41}", 0, 40},
    {"Limit1000Gives40", "{\"limit\": 1000}", 0, 40},
    {"Limit0Gives40", "{\"limit\": 0}", 0, 40},
    {"NegativeLimitGives40", "{\"limit\": -5}", 0, 40},
    {"FractionalLimitIsTruncated", "{\"limit\": 10.7}", 0, 10},
    {"LimitAsTextGives40", "{\"limit\": \"10\"}", 0, 40},
    {"OffsetMinusOneIsNoOffset", "{\"offset\": -1}", 0, 40},
    {"OffsetZero", "{\"offset\": 0}", 0, 40},
    {"SecondPage", "{\"offset\": 40}", 40, 40},
    {"LastPartialPage", "{\"offset\": 90, \"limit\": 20}", 90, 10},
    {"NegativeOffsetSkipsNone", "{\"offset\": -7}", 0, 40},
    {"OffsetPastTheEnd", "{\"offset\": 500}", 100, 0},
    {"NoLimitGivesEverything", "{\"nolimit\": 1}", 0, 100},
    {"NoLimitWithoutOffset", "{\"nolimit\": 1, \"offset\": -1}", 0, 100},
    {"NoLimitFromAnOffset", "{\"nolimit\": 1, \"offset\": 10}", 10, 90},
    {"NoLimitOverridesLimit", "{\"nolimit\": -3, \"limit\": 5}", 0, 100},
    {"NoLimitMustBeWhole", "{\"nolimit\": 0.5}", 0, 40},
};

INSTANTIATE_TEST_SUITE_P(Pages, PageCaseTest, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The search index: the same answers as a scan of the rows

// Two stores on one history: one asks the search index for candidates, the
// other scans every row, as the word search did before there was an index.
class SearchIndexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("clipbrd.db"));
        m_indexed.open(m_path);
        // Without this check an index that could not be set up would make two scanning stores
        // agree with each other, and the tests would prove nothing.
        ASSERT_TRUE(m_indexed.hasSearchIndex());
        m_scanning.open(m_path);
        m_scanning.useSearchIndex(false);
        m_split.open(m_path);
        ASSERT_TRUE(m_split.ranksInPlace());
        // The smallest part size, so that even this small table is split; with a larger one the
        // reading in parts might not take place at all.
        m_split.scanInParts(1);
        m_raw = std::make_unique<RawSqlite>(m_path);

        // The word is 126 characters long and stands at the end of a text of about 1900. The
        // search for it takes a stretch from its middle, so it matches neither at the start nor at
        // the end of the word.
        const QString longWord =
            QStringLiteral("x").repeated(60) + QStringLiteral("needle") + QStringLiteral("y").repeated(60);
        const QString longText = QStringLiteral("lorem ipsum dolor ").repeated(100) + longWord;
        const QVariant null;
        //        id     type  realtext                                        time  user
        addRow("s01", 2, QStringLiteral("Quarterly revenue forecast for the team"), 1000, null);
        // Holds the word three times, once in capitals. Two are counted for "revenue" and one for
        // "REVENUE", while the row matches either way.
        addRow("s02", 2, QStringLiteral("revenue revenue REVENUE"), 2000, null);
        addRow("s03", 2, QStringLiteral("forecast"), 3000, null);
        addRow("s04", 3, QStringLiteral("FoReCaSt meeting with the team"), 4000, null);
        addRow("s05", 2, QStringLiteral("数据分析报告 第三季度"), 5000, null);
        addRow("s06", 2, QStringLiteral("数据分析"), 6000, null);
        addRow("s07", 2, QStringLiteral("工作计划 工作"), 7000, null);
        addRow("s08", 2, QStringLiteral("Ärger über Äpfel"), 8000, null);
        addRow("s09", 2, QStringLiteral("ärger"), 9000, null);
        addRow("s10", 2, QStringLiteral("50% off_sale now"), 10000, null);
        addRow("s11", 2, QStringLiteral("100%"), 11000, null);
        addRow("s12", 2, QStringLiteral("a_b_c abc ab"), 12000, null);
        addRow("s13", 2, QStringLiteral("emoji \U0001F600 smile \U0001F600\U0001F600"), 13000, null);
        addRow("s14", 2, QStringLiteral("quote \"inside\" here"), 14000, null);
        addRow("s15", 2, QStringLiteral("tab\tseparated words"), 15000, null);
        addRow("s16", 2, QStringLiteral("NEAR(a b) AND OR NOT * ^ : -x"), 16000, null);
        addRow("s17", 4, QString(), 17000, null);
        addRow("s18", 4, null, 18000, null);
        addRow("s19", 2, longText, 19000, null);
        addRow("s20", 2, QStringLiteral("revenue of u1"), 20000, QStringLiteral("u1"));
        // Equal rank and equal time: the order among them is SQLite's, and
        // must be the same either way.
        addRow("t01", 2, QStringLiteral("tie one"), 30000, null);
        addRow("t02", 4, QStringLiteral("tie two"), 30000, QString());
        addRow("t03", 2, QStringLiteral("tie three"), 30000, null);
        addRow("t04", 6, QStringLiteral("tie four"), 30000, QString());
        // In capitals, so it matches "tie" but has no counted occurrence. It therefore comes after
        // the other four, although the times are equal.
        addRow("t05", 2, QStringLiteral("TIE five"), 30000, null);
        // Words that many items hold and short ones, ranked.
        addRow("p01", 2, QStringLiteral("patent warranty patent Patent"), 21000, null);
        addRow("p02", 2, QStringLiteral("warranty"), 22000, null);
        // For "aa" this counts as two occurrences, at positions 0 and 2; with overlaps it would be
        // four.
        addRow("p03", 2, QStringLiteral("aaaaa"), 23000, null);
        addRow("p04", 2, QStringLiteral("数据 数据数据"), 24000, null);
        // Two characters at the end of a text, where no trigram begins
        // with them, in a text of two, inside one, and before a NUL.
        addRow("e01", 2, QStringLiteral("wxyz Kq"), 40000, null);
        addRow("e02", 2, QStringLiteral("Kq"), 41000, null);
        addRow("e03", 2, QStringLiteral("mkqn"), 42000, null);
        addRow("e04", 2, QString::fromUtf8("zkq\0more", 8), 43000, null);
    }

    // Goes through the raw connection, one statement per row, so filling the index is left to the
    // database and not to the store's insert.
    void addRow(const char *id, int type, const QVariant &realtext, qint64 time, const QVariant &userId)
    {
        m_raw->exec(QStringLiteral("INSERT INTO localstorage_v0 (id, type, content, source, realtext, "
                                   "timestamp, deletemark, showstate, userid) VALUES (?, ?, '', 'zolq.exe', "
                                   "?, ?, 0, 2, ?)"),
                    {QLatin1String(id), type, realtext, time, userId});
    }

    // The stores' answers; fails the test when they differ.
    QVariantMap bothAnswer(const QString &condition, const QString &user = QString())
    {
        QVariantMap indexed;
        QVariantMap scanned;
        QVariantMap split;
        EXPECT_TRUE(m_indexed.queryForUser(condition, indexed, user)) << condition.toStdString();
        EXPECT_TRUE(m_scanning.queryForUser(condition, scanned, user)) << condition.toStdString();
        EXPECT_TRUE(m_split.queryForUser(condition, split, user)) << condition.toStdString();
        // The ids are compared first because a difference in them is easy to read in the output.
        // The comparison of the whole answers after it also covers the total and the fields of the
        // rows.
        EXPECT_EQ(md5s(indexed), md5s(scanned)) << condition.toStdString();
        EXPECT_EQ(indexed, scanned) << condition.toStdString();
        EXPECT_EQ(md5s(split), md5s(scanned)) << "read in parts: " << condition.toStdString();
        EXPECT_EQ(split, scanned) << "read in parts: " << condition.toStdString();
        // The three answers are equal if the test passes, so one stands for all of them.
        return indexed;
    }

    QTemporaryDir m_dir;
    QString m_path;
    ReachableStore<KxLocalStorage> m_indexed;
    ReachableStore<KxLocalStorage> m_scanning;
    // Reads the whole table for every search, in parts of a row or more at
    // the same time.
    ReachableStore<KxLocalStorage> m_split;
    std::unique_ptr<RawSqlite> m_raw;
};

struct SearchCase
{
    // The condition is handed to all three stores; expected lists the ids in their exact order.
    const char *name;
    const char *condition;
    // Whether the index can name the candidates, or the rows are scanned.
    bool narrowed;
    std::vector<std::string> expected;
    const char *signedInUser = "";
};

class SearchCaseTest : public SearchIndexTest, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(SearchCaseTest, AnswersAsAScanOfTheRowsDoes)
{
    const SearchCase &c = GetParam();
    // Both logs are started after the fixture has opened the stores, so they hold the statements
    // of this one search.
    StatementLog log(m_indexed.kdb());
    StatementLog splitLog(m_split.kdb());
    const QVariantMap answer = bothAnswer(QString::fromUtf8(c.condition), QString::fromUtf8(c.signedInUser));
    EXPECT_EQ(md5s(answer), c.expected);
    // The subselect of rowids is the mark of a search that takes its candidates from the index.
    // Checking it as well as the answer keeps a case from passing by a silent fall back to
    // scanning.
    EXPECT_EQ(log.count(QStringLiteral("rowid IN (SELECT rowid FROM")) > 0, c.narrowed)
        << log.statements().join('\n').toStdString();
    // Without a time bound the table is read in ranges of rowids.
    const bool timeBound = QByteArray(c.condition).contains("Time");
    // The test looks for the key names in the text of the condition: "Time" is found in beginTime
    // and in endTime. Conditions with a time bound, and those without a limit, are expected not to
    // be read in ranges.
    const bool unranked = QByteArray(c.condition).contains("nolimit");
    // More than one range has to be read, or the table was not really split.
    EXPECT_EQ(splitLog.count(QStringLiteral("WHERE rowid >= ? AND rowid <= ?")) > 1, !timeBound && !unranked)
        << splitLog.statements().join('\n').toStdString();
}

// Rows rank by counted occurrences, then by time. "revenue ab": s12 has ab twice and s02 revenue
// twice, so both count 2, and s12 is newer; s15 and s01 have 1 each. "K" finds e02 and e01 with a
// capital first, then e04 and e03, whose small k matches but is not counted. In "a_b" the
// underscore stands for one character when matching but is taken literally when counting: s12
// holds "a_b" once, while s16 matches through "a b" and counts 0.
const SearchCase kSearchCases[] = {
    {"ThreeLettersAreLookedUp", "{\"realtext\": \"rev\"}", true, {"s02", "s01"}},
    {"CaseFoldsForAsciiLetters", "{\"realtext\": \"REVENUE\"}", true, {"s02", "s01"}},
    {"MixedCase", "{\"realtext\": \"FoReCaSt\"}", true, {"s04", "s03", "s01"}},
    {"AnyOfTwoWordsRankedByOccurrences",
     "{\"realtext\": \"revenue forecast\"}",
     true,
     {"s02", "s01", "s03", "s04"}},
    {"TwoLettersAreLookedUpByTheirRun", "{\"realtext\": \"ab\"}", true, {"s12", "s15"}},
    {"OneShortWordAmongLongOnes", "{\"realtext\": \"revenue ab\"}", true, {"s12", "s02", "s15", "s01"}},
    {"TwoLettersThatEndTheText", "{\"realtext\": \"kq\"}", true, {"e04", "e03", "e02", "e01"}},
    {"TwoLettersThatEndTheTextInCapitals", "{\"realtext\": \"KQ\"}", true, {"e04", "e03", "e02", "e01"}},
    {"TwoLettersWithATimeBound", "{\"realtext\": \"kq\", \"endTime\": 42500}", true, {"e03", "e02", "e01"}},
    {"TwoLettersBeforeAWildcard", "{\"realtext\": \"kq%n\"}", true, {"e03"}},
    {"TwoCharactersWithCaseBeyondAsciiScan", "{\"realtext\": \"rÄ\"}", false, {}},
    {"OneCharacterScans", "{\"realtext\": \"K\"}", false, {"e02", "e01", "e04", "e03"}},
    {"APercentSplitsAWordIntoRuns", "{\"realtext\": \"0%off\"}", true, {"s10"}},
    {"AnUnderscoreMatchesOneCharacter", "{\"realtext\": \"off_sale\"}", true, {"s10"}},
    {"RunsTooShortForTheIndexScan", "{\"realtext\": \"a_b\"}", false, {"s12", "s16"}},
    {"APercentAloneMatchesEveryText", "{\"realtext\": \"%\", \"type\": 1}", false, {"s04"}},
    {"CjkThreeCharacters", "{\"realtext\": \"数据分\"}", true, {"s06", "s05"}},
    {"CjkTwoCharacters", "{\"realtext\": \"工作\"}", true, {"s07"}},
    {"CaseBeyondAsciiIsNotFolded", "{\"realtext\": \"ärger\"}", true, {"s09"}},
    {"CaseBeyondAsciiTheOtherWay", "{\"realtext\": \"Ärger\"}", true, {"s08"}},
    {"EmojiCountAsOneCharacterEach", "{\"realtext\": \"\U0001F600\U0001F600\"}", true, {"s13"}},
    {"EmojiWithLetters",
     "{\"realtext\": \"\U0001F600 s\"}",
     false,
     {"s19", "s13", "s15", "s14", "s10", "s03", "s01", "s04"}},
    {"QuotesAreText", "{\"realtext\": \"\\\"inside\\\"\"}", true, {"s14"}},
    {"TheIndexsSyntaxIsText", "{\"realtext\": \"NEAR(a AND\"}", true, {"s16"}},
    {"AControlCharacterInAWord", "{\"realtext\": \"tab\\tsep\"}", true, {"s15"}},
    {"ALongWordInALongText",
     "{\"realtext\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxneedleyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\"}",
     true,
     {"s19"}},
    {"NothingMatches", "{\"realtext\": \"zzzqqq\"}", true, {}},
    {"WithTypeAndPage", "{\"realtext\": \"the\", \"type\": 2, \"limit\": 1, \"offset\": 1}", true, {"s01"}},
    {"WithATimeBound", "{\"realtext\": \"revenue\", \"beginTime\": 1500}", true, {"s02"}},
    // The page index orders rows of one time by owner: NULL before "".
    {"WithATimeRangeAndTies",
     "{\"realtext\": \"tie\", \"beginTime\": 1, \"endTime\": 40000}",
     true,
     {"t01", "t03", "t02", "t04", "t05"}},
    {"TiesWithoutLimit",
     "{\"realtext\": \"tie\", \"nolimit\": 1}",
     true,
     {"t01", "t02", "t03", "t04", "t05"}},
    {"TiesOnAPage", "{\"realtext\": \"tie\", \"limit\": 3, \"offset\": 1}", true, {"t02", "t03", "t04"}},
    {"TheSignedInUsersRowsToo", "{\"realtext\": \"revenue\"}", true, {"s02", "s20", "s01"}, "u1"},
    {"TwoWordsManyItemsHold", "{\"realtext\": \"patent warranty\"}", true, {"p01", "p02"}},
    {"ACommonWord", "{\"realtext\": \"the\"}", true, {"s04", "s01"}},
    {"TwoLettersCountWithoutOverlap", "{\"realtext\": \"aa\"}", true, {"p03"}},
    {"CjkTwoCharactersRanked", "{\"realtext\": \"数据\"}", true, {"p04", "s06", "s05"}},
};

INSTANTIATE_TEST_SUITE_P(Searches, SearchCaseTest, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase> &info) { return info.param.name; });

// The page is sorted by rank and time outside SQLite only while both are
// integers: a time of another type sorts as SQLite sorts it.
TEST_F(SearchIndexTest, ATimeThatIsNoIntegerSortsAsSQLiteSortsIt)
{
    m_raw->exec(
        QStringLiteral("INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, "
                       "deletemark, showstate) VALUES ('t06', 2, '', 'zolq.exe', 'tie six', 30000.5, 0, 2)"));
    // 30000.5 is later than the 30000 of the other rows, so t06 leads among those with one
    // occurrence. A time cut to an integer would tie with them and put it elsewhere.
    const QVariantMap answer = bothAnswer(QStringLiteral("{\"realtext\": \"tie\"}"));
    EXPECT_EQ(md5s(answer), (std::vector<std::string>{"t06", "t01", "t02", "t03", "t04", "t05"}));
}

// The parts are read on other connections only while the operation has
// written nothing: inside a write they would miss what it changed.
TEST_F(SearchIndexTest, ASearchInsideAWriteReadsWhatTheWriteChanged)
{
    // Found in s01, s03 and s04, so the removal of s03 below changes the answer.
    const QString forecast = QStringLiteral("{\"realtext\": \"forecast\"}");
    QVariantMap inside;
    // The operation returns false to have its work undone, and inWriteOperation passes that on;
    // false is the expected result and not an error.
    EXPECT_FALSE(m_split.inWriteOperation([&] {
        EXPECT_TRUE(m_split.removeItem(QStringLiteral("s03")));
        EXPECT_TRUE(m_split.queryForUser(forecast, inside, QString()));
        return false; // undone
    }));
    // s03 is gone for the search in the same operation. A part read on another connection would
    // still show it, as its removal is not committed.
    EXPECT_EQ(md5s(inside), (std::vector<std::string>{"s01", "s04"}));
    EXPECT_EQ(inside.value(QStringLiteral("totalCnt")).toInt(), 2);
    QVariantMap after;
    ASSERT_TRUE(m_split.queryForUser(forecast, after, QString()));
    // After the undoing s03 is back, ahead of s01 because both have one occurrence and s03 is
    // newer. s04 spells the word in mixed case and counts none.
    EXPECT_EQ(md5s(after), (std::vector<std::string>{"s03", "s01", "s04"}));
}

// Each insert of its own added a part to the index; merged in steps into
// one, the index names the same rows.
TEST_F(SearchIndexTest, TheIndexsPartsMergeIntoOneInStepsAndAnswerTheSame)
{
    // Covers several kinds of lookup: two words, two characters of CJK and of ASCII, a common
    // word, and ties on a page with an offset.
    const QStringList conditions = {
        QStringLiteral("{\"realtext\": \"revenue forecast\"}"), QStringLiteral("{\"realtext\": \"数据\"}"),
        QStringLiteral("{\"realtext\": \"kq\"}"), QStringLiteral("{\"realtext\": \"the\"}"),
        QStringLiteral("{\"realtext\": \"tie\", \"limit\": 3, \"offset\": 1}")};
    std::vector<QVariantMap> before;
    // Asked before the merge; the same conditions are compared with these answers once there is a
    // single part.
    for (const QString &condition : conditions)
        before.push_back(bothAnswer(condition));
    int parts = 0;
    ASSERT_TRUE(m_indexed.searchIndexParts(parts));
    // An assertion about the starting state: with a single part there would be nothing to merge,
    // and the rest would pass without testing anything.
    ASSERT_GT(parts, 1);

    // The default page's total, kept.
    const QString page = QStringLiteral("{}");
    const int total = bothAnswer(page).value(QStringLiteral("totalCnt")).toInt();
    // Started after the total was counted once, so that a count in the log can only come from
    // after the merge.
    StatementLog log(m_indexed.kdb());
    int steps = 0;
    bool merged = false;
    // The cap of 100 turns a merge that does not come to an end into a failed test instead of one
    // that hangs. merged is set by each step and tells when to stop.
    while (!merged && steps < 100) {
        ASSERT_TRUE(m_indexed.mergeSearchIndexStep(1, merged));
        ++steps;
    }
    ASSERT_TRUE(merged);
    QVariantMap kept;
    ASSERT_TRUE(m_indexed.queryForUser(page, kept, QString()));
    EXPECT_EQ(kept.value(QStringLiteral("totalCnt")).toInt(), total);
    EXPECT_EQ(log.count(QStringLiteral("COUNT(*)")), 0) << "the merge kept the page's total";
    EXPECT_GT(steps, 1) << "a step writes about as many pages as asked";
    ASSERT_TRUE(m_indexed.searchIndexParts(parts));
    EXPECT_EQ(parts, 1);
    // A merge changes how the index is stored and not what it holds, so the answers have to be
    // equal to the last field.
    for (int i = 0; i < conditions.size(); ++i)
        EXPECT_EQ(bothAnswer(conditions.at(i)), before[std::size_t(i)]) << conditions.at(i).toStdString();

    // Nothing to merge is no failure; without its index a store has no parts.
    ASSERT_TRUE(m_indexed.mergeSearchIndexStep(1, merged));
    EXPECT_TRUE(merged);
    EXPECT_FALSE(m_scanning.searchIndexParts(parts));
    EXPECT_FALSE(m_scanning.mergeSearchIndexStep(1, merged));
}

// Shows that the indexed search really relies on the index. The command takes the rowid and the
// text of s03 out of the index, while the row itself stays in localstorage_v0. The text is read
// from the row because the index needs the same text that was put in to take it out.
TEST_F(SearchIndexTest, TheIndexNamesTheCandidates)
{
    // Taken out of the index behind the store's back, a row is no candidate
    // any more; a search that scans still finds it.
    m_raw->exec(QStringLiteral("INSERT INTO localstorage_v0_search (localstorage_v0_search, rowid, realtext) "
                               "SELECT 'delete', rowid, realtext FROM localstorage_v0 WHERE id = 's03'"));
    // s03 is missing here although its row still holds the word, which a search that scanned would
    // have noticed.
    QVariantMap answer;
    ASSERT_TRUE(m_indexed.queryForUser(QStringLiteral("{\"realtext\": \"forecast\"}"), answer, QString()));
    EXPECT_EQ(md5s(answer), (std::vector<std::string>{"s01", "s04"}));
    ASSERT_TRUE(m_scanning.queryForUser(QStringLiteral("{\"realtext\": \"forecast\"}"), answer, QString()));
    EXPECT_EQ(md5s(answer), (std::vector<std::string>{"s03", "s01", "s04"}));
}

// A named way of changing the rows. The function gets the store and the raw connection, and the
// cases use one or the other.
struct SearchWrite
{
    const char *name;
    void (*write)(KxLocalStorage &store, RawSqlite &raw);
};

class SearchWriteTest : public SearchIndexTest, public ::testing::WithParamInterface<SearchWrite>
{
};

TEST_P(SearchWriteTest, TheIndexFollowsTheWrite)
{
    // The write goes through the indexed store or the raw connection, so the scanning and the
    // splitting store see it only through the file.
    GetParam().write(m_indexed, *m_raw);
    // The words cover what the writes add, change and remove. With "nolimit" the full selections
    // are compared, so a difference cannot hide behind the end of a page.
    for (const char *words : {"revenue", "forecast", "数据分", "brand new", "tie", "ärger"})
        bothAnswer(QStringLiteral("{\"realtext\": \"%1\", \"nolimit\": 1}").arg(QString::fromUtf8(words)));
    // Stale candidates cost time, never rows: the index names every row that
    // holds the words, and no row it names is missing.
    const std::vector<QVariantList> unnamed = m_raw->rows(QStringLiteral(
        "SELECT id FROM localstorage_v0 WHERE realtext LIKE '%revenue%' AND rowid NOT IN (SELECT rowid FROM "
        "localstorage_v0_search WHERE localstorage_v0_search MATCH '\"rev\" AND \"eve\"')"));
    EXPECT_TRUE(unnamed.empty());
}

// An item with the fields a search looks at. The tag, folder and owner stay at their defaults.
KxMultiItemData textItem(const char *text, qint64 time)
{
    KxMultiItemData item;
    item.type = 2;
    item.source = QStringLiteral("zolq.exe");
    item.realText = QString::fromUtf8(text);
    item.time = time;
    item.showstate = 2;
    return item;
}

// Inserts, changes and removals, made by the store and by a second connection. An index that
// missed a new text would lose rows; one that kept an old text would offer rows that no longer
// match.
const SearchWrite kSearchWrites[] = {
    {"StoreInsert",
     [](KxLocalStorage &store, RawSqlite &) {
         const KxMultiItemData item = textItem("brand new revenue", 50000);
         store.insert(QStringLiteral("n01"), &item);
     }},
    {"StoreUpdateOfTheText",
     [](KxLocalStorage &store, RawSqlite &) {
         // s02 loses three occurrences of "revenue" and gains "brand new", so old words have to go
         // and new ones have to come in the same update.
         const KxMultiItemData item = textItem("brand new text, no longer about money", 2000);
         store.update(QStringLiteral("s02"), &item);
     }},
    {"StoreUpdateToNoText",
     [](KxLocalStorage &store, RawSqlite &) {
         // The row stays but has no text any more, so it must not be found by its former words.
         const KxMultiItemData item = textItem("", 2000);
         store.update(QStringLiteral("s02"), &item);
     }},
    {"StoreRemoval", [](KxLocalStorage &store, RawSqlite &) { store.removeItem(QStringLiteral("s01")); }},
    {"StoreInsertFromAMap",
     [](KxLocalStorage &store, RawSqlite &) {
         // Inserts from a map instead of an item, with a text that also has a letter beyond ASCII.
         store.insertItemMap(
             QStringLiteral("n02"),
             {{"md5", "n02"}, {"type", 2}, {"realtext", "ärger forecast"}, {"timestamp", 100}});
     }},
    {"OtherConnectionInsertsUpdatesAndDeletes",
     [](KxLocalStorage &, RawSqlite &raw) {
         // No code of the store runs for these statements, so keeping the index in step falls to
         // the database itself. s03 goes from a text to NULL and s18 from NULL to a text, the two
         // changes where one side has nothing to index.
         raw.exec(QStringLiteral("INSERT INTO localstorage_v0 (id, type, content, source, realtext, "
                                 "timestamp, deletemark) VALUES "
                                 "('n03', 2, '', 'x', 'brand new forecast', 60000, 0);"
                                 "UPDATE localstorage_v0 SET realtext = 'tie again' WHERE id = 's06';"
                                 "UPDATE localstorage_v0 SET realtext = NULL WHERE id = 's03';"
                                 "UPDATE localstorage_v0 SET realtext = 'revenue at last' WHERE id = 's18';"
                                 "DELETE FROM localstorage_v0 WHERE id = 's04'"));
     }},
    {"ARowIdGivenAgain",
     [](KxLocalStorage &, RawSqlite &raw) {
         // The newest row goes and a new one takes its rowid.
         raw.exec(QStringLiteral("DELETE FROM localstorage_v0 WHERE id = 't05';"
                                 "INSERT INTO localstorage_v0 (id, type, content, source, realtext, "
                                 "timestamp, deletemark) VALUES "
                                 "('n04', 2, '', 'x', 'brand new', 60000, 0)"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Writes, SearchWriteTest, ::testing::ValuesIn(kSearchWrites),
                         [](const ::testing::TestParamInfo<SearchWrite> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// "totalCnt" is counted once per condition until the next write

const char *const kTotalConditions[] = {
    "{}",
    "{\"tag\": \"a\"}",
    "{\"folderid\": \"f1\"}",
    "{\"type\": 4}",
    "{\"realtext\": \"rev\"}",
    "{\"showstate\": 1}",
    "{\"deleteMark\": 1}",
};

// A named write; the total of each condition in kTotalConditions has to be right after it.
struct TotalWrite
{
    const char *name;
    void (*write)(KxLocalStorage &store, RawSqlite &other);
};

// Compares a store that keeps its totals with one that counts for each query, on the same file.
class KeptTotalTest : public QueryTest, public ::testing::WithParamInterface<TotalWrite>
{
protected:
    void SetUp() override
    {
        QueryTest::SetUp();
        // The counts agree with the rows below: the tag a is on m0, m4 and m8, and the folder f1
        // holds m0 and m1.
        m_raw->exec(
            QStringLiteral("INSERT INTO localtagstorage_v0 (tag, count, timestamp) VALUES ('a', 3, 1), "
                           "('b', 0, 1); INSERT INTO folderstorage_v0 (folderid, folder, count, timestamp) "
                           "VALUES ('f1', 'One', 2, 5)"));
        const QVariant null;
        addRow("f1", 256, "One", "", 5, 0, "", "", 1, null);
        // Mixes the properties so that the conditions have different totals at the start: 13 rows
        // in all, 4 of type 4 (m0, m3, m6, m9), 6 with "rev" (the odd ones), 3 with the tag a, 2
        // in f1, and 1 with show state 1, the folder item.
        for (int i = 0; i < 12; ++i)
            addRow(QStringLiteral("m%1").arg(i), i % 3 == 0 ? 4 : 2,
                   i % 2 ? QStringLiteral("revenue %1").arg(i) : "x", "zolq.exe", 1000 + i, 0,
                   i % 4 == 0 ? "a" : "", i < 2 ? "f1" : "", i < 2 ? 3 : 2, null);
        m_kept.open(m_path);
        m_counted.open(m_path);
        // This store is the reference: with its count cache off it cannot give a total from before
        // the write.
        m_counted.kdb().setCountCacheEnabled(false);
    }

    int totalOf(ReachableStore<KxLocalStorage> &store, const char *condition)
    {
        QVariantMap answer;
        EXPECT_TRUE(store.queryForUser(QString::fromUtf8(condition), answer, QString())) << condition;
        return answer.value(QStringLiteral("totalCnt")).toInt();
    }

    ReachableStore<KxLocalStorage> m_kept;
    ReachableStore<KxLocalStorage> m_counted;
};

TEST_P(KeptTotalTest, TheTotalIsCountedAgainAfterTheWrite)
{
    // The first round makes the store count each total once and keep it.
    for (const char *condition : kTotalConditions)
        totalOf(m_kept, condition);
    {
        // The block limits the log to the second round, so it is gone before the write runs.
        StatementLog log(m_kept.kdb());
        for (const char *condition : kTotalConditions)
            EXPECT_EQ(totalOf(m_kept, condition), totalOf(m_counted, condition)) << condition;
        EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*)")), 0)
            << "nothing was written: every total was kept";
    }

    // Compared with the counting store instead of fixed numbers, so a new write can be added to
    // the table without working out its effect on seven totals.
    GetParam().write(m_kept, *m_raw);
    for (const char *condition : kTotalConditions)
        EXPECT_EQ(totalOf(m_kept, condition), totalOf(m_counted, condition)) << condition;
}

// Chosen to fall under six of the seven conditions: type 4, tag a, folder f1, a text with "rev"
// and show state 1, besides the empty one. An insert that left one of these totals as it was would
// show.
KxMultiItemData keptTotalItem()
{
    KxMultiItemData item;
    item.type = 4;
    item.source = QStringLiteral("zolq.exe");
    item.realText = QStringLiteral("more revenue");
    item.time = 5000;
    item.tag = QStringLiteral("a");
    item.folderid = QStringLiteral("f1");
    item.showstate = 1;
    return item;
}

// Each entry is one way the rows can change, by the store's own methods or from outside. A method
// of the store that writes rows and is missing here is not checked for stale totals, so new ones
// should be added.
const TotalWrite kTotalWrites[] = {
    {"Insert",
     [](KxLocalStorage &store, RawSqlite &) {
         const KxMultiItemData item = keptTotalItem();
         store.insert(QStringLiteral("n1"), &item);
     }},
    {"InsertFromAMap",
     [](KxLocalStorage &store, RawSqlite &) {
         store.insertItemMap(QStringLiteral("n1"),
                             {{"md5", "n1"}, {"type", 4}, {"tag", "a"}, {"timestamp", 9}});
     }},
    {"UpdateOfAnExistingRow",
     [](KxLocalStorage &store, RawSqlite &) {
         // m1 has type 2, no tag and show state 3, so taking over the item's values moves it into
         // selections it was not part of before.
         const KxMultiItemData item = keptTotalItem();
         store.update(QStringLiteral("m1"), &item);
     }},
    {"Removal", [](KxLocalStorage &store, RawSqlite &) { store.removeItem(QStringLiteral("m0")); }},
    {"IntoAFolder", [](KxLocalStorage &store,
                       RawSqlite &) { store.setItemFolder(QStringLiteral("m5"), QStringLiteral("f1")); }},
    {"OutOfAFolder",
     [](KxLocalStorage &store, RawSqlite &) { store.setItemFolder(QStringLiteral("m0"), QString()); }},
    {"NewTags",
     [](KxLocalStorage &store, RawSqlite &) { store.setItemTag(QStringLiteral("m1"), QStringLiteral("a")); }},
    {"ABatchOfFolders",
     [](KxLocalStorage &store, RawSqlite &) {
         store.batchSetItemFolders(QStringLiteral("{\"data\": [{\"id\": \"m7\", \"folderid\": \"f1\"}]}"));
     }},
    {"ABatchOfTags",
     [](KxLocalStorage &store, RawSqlite &) {
         store.batchSetItemTags(QStringLiteral("{\"data\": [{\"id\": \"m7\", \"tag\": \"a\"}]}"));
     }},
    {"NewFolders",
     [](KxLocalStorage &store, RawSqlite &) {
         store.batchInsertFolders(
             QStringLiteral("{\"data\": [{\"folderid\": \"f2\", \"folder\": \"Two\"}]}"));
     }},
    {"ClearingTags", [](KxLocalStorage &store, RawSqlite &) { store.clearAllTags(); }},
    {"ClearingFolders", [](KxLocalStorage &store, RawSqlite &) { store.clearAllFolders(); }},
    {"EmptyingAFolder",
     [](KxLocalStorage &store, RawSqlite &) { store.resetItemsFolder(QStringLiteral("f1")); }},
    {"DeleteMarks",
     [](KxLocalStorage &store, RawSqlite &) {
         QStringList changed;
         store.setItemDeleteMark(1, changed);
     }},
    {"Trimming",
     [](KxLocalStorage &store, RawSqlite &) {
         // The list of removed ids is not looked at; the totals are what counts here.
         QStringList removed;
         store.trimItems({}, 4, removed);
     }},
    {"Expiry",
     [](KxLocalStorage &store, RawSqlite &) {
         QStringList removed;
         // The seeded times, around 1000 ms after the start of 1970, are past a limit of 0 days by
         // decades.
         store.removeExpiredItems({}, removed, 0);
     }},
    {"AnotherConnectionsWrites",
     [](KxLocalStorage &, RawSqlite &other) {
         // The store does not see these writes pass, so it has to notice that the file was
         // changed. m2 gains type 4 and the tag a, and m3, of type 4 with "revenue 3", goes: in
         // all 13 falls to 12, "rev" from 6 to 5, the tag a rises from 3 to 4, and type 4 stays at
         // 4.
         other.exec(
             QStringLiteral("UPDATE localstorage_v0 SET type = 4, tag = 'a' WHERE id = 'm2'; DELETE FROM "
                            "localstorage_v0 WHERE id = 'm3'"));
     }},
    {"AFailedOperationUndone",
     [](KxLocalStorage &store, RawSqlite &other) {
         // The trigger aborts an update that sets showstate, even to the value it had. After the
         // operation is undone the totals have to be those of the rows as they stand, not those
         // the operation was heading for.
         other.exec(
             QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF showstate ON localstorage_v0 BEGIN "
                            "SELECT RAISE(ABORT, 'refused'); END"));
         store.setItemFolder(QStringLiteral("m0"), QString());
     }},
};

INSTANTIATE_TEST_SUITE_P(Writes, KeptTotalTest, ::testing::ValuesIn(kTotalWrites),
                         [](const ::testing::TestParamInfo<TotalWrite> &info) { return info.param.name; });

TEST_F(QueryTest, TheFirstPageAfterACaptureOrARemovalIsNotCountedAgain)
{
    const QVariant null;
    // m5 belongs to u1, so with nobody signed in the total starts at 5 and not at 6.
    for (int i = 0; i < 6; ++i)
        addRow(QStringLiteral("m%1").arg(i), 2, QStringLiteral("text %1").arg(i), "zolq.exe", 1000 + i, 0, "",
               "", 2, i == 5 ? QVariant(QStringLiteral("u1")) : null);
    ReachableStore<KxLocalStorage> store;
    store.open(m_path);
    const auto total = [&store](const char *condition) {
        QVariantMap answer;
        EXPECT_TRUE(store.queryForUser(QString::fromUtf8(condition), answer, QString()));
        return answer.value(QStringLiteral("totalCnt")).toInt();
    };
    // These two calls do the counting; the log is started after them, so what follows has to
    // manage without it.
    EXPECT_EQ(total("{}"), 5);
    EXPECT_EQ(total("{\"type\": 4}"), 0);
    StatementLog log(store.kdb());
    KxMultiItemData item;
    // The new item has type 4 and falls under both conditions, so both kept totals have to rise by
    // one.
    item.type = 4;
    item.realText = QStringLiteral("new");
    item.time = 5000;
    ASSERT_TRUE(store.insert(QStringLiteral("n1"), &item));
    EXPECT_EQ(total("{}"), 6);
    EXPECT_EQ(total("{\"type\": 4}"), 1);
    // m0 has type 2: the total of the empty condition goes down, that of type 4 must stay at 1. A
    // store that lowered each kept total on a removal would fail here.
    ASSERT_TRUE(store.removeItem(QStringLiteral("m0")));
    EXPECT_EQ(total("{}"), 5);
    EXPECT_EQ(total("{\"type\": 4}"), 1);
    // The text with the condition's opening bracket picks out the counts of a selection, so
    // another COUNT of the store would not disturb the check.
    EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*) FROM localstorage_v0 WHERE (")), 0)
        << log.statements().join('\n').toStdString();
}

TEST(FavoriteQueryTest, TheFavouritesKeepTheirTotalsUntilAWriteToo)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fabro_clipbrd.db"));
    ReachableStore<clpbrd::KxLocalFavoriteStorage> store;
    store.open(path);
    // A second connection to the same file, for a write the store does not make itself.
    RawSqlite raw(path);
    raw.exec(QStringLiteral(
        "INSERT INTO localstorage_v0 (id, type, realtext, timestamp) VALUES ('m1', 2, 'a', 1)"));
    const auto total = [&store] {
        QVariantMap answer;
        EXPECT_TRUE(store.queryForUser(QStringLiteral("{}"), answer, QString()));
        return answer.value(QStringLiteral("totalCnt")).toInt();
    };
    // The count is taken before the first write, so that there is a kept total which could go
    // stale.
    EXPECT_EQ(total(), 1);
    KxMultiItemData item;
    item.type = 2;
    item.time = 2;
    ASSERT_TRUE(store.insert(QStringLiteral("m2"), &item));
    EXPECT_EQ(total(), 2);
    // Written from outside the store; the total has to go from 2 to 3 all the same.
    raw.exec(QStringLiteral("INSERT INTO localstorage_v0 (id, type, timestamp) VALUES ('m3', 2, 3)"));
    EXPECT_EQ(total(), 3);
    ASSERT_TRUE(store.removeItem(QStringLiteral("m1")));
    // Started after the removal. The total is then asked twice and counted once: the removal made
    // the kept value invalid, and the second call uses the new one. For the history store the test
    // above demands that no count is needed at all.
    StatementLog log(store.kdb());
    EXPECT_EQ(total(), 2);
    EXPECT_EQ(total(), 2);
    EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*)")), 1);
}

} // namespace
