#include <gtest/gtest.h>

#include "itemfolders.h"
#include <kcoreapplication.h>
#include <khost/control.h>

#include "storagetestsupport.h"
#include "testsupport.h"

#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

using clpbrd::KxLocalStorage;
using testsupport::RawSqlite;

std::vector<std::string> md5s(const QVariantMap &answer)
{
    std::vector<std::string> ids;
    for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
        ids.push_back(row.toMap().value(QStringLiteral("md5")).toString().toStdString());
    return ids;
}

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
        m_raw = std::make_unique<RawSqlite>(m_path);
    }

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
        EXPECT_TRUE(m_store.queryForUser(condition, answer, user)) << condition.toStdString();
        return answer;
    }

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
        const QVariant null;
        //     id     type    realtext               source         time dm tag           folder ss user
        addRow("a01", 2, "hello world", "zolq.exe", 1000, 0, "red", "", 2, null);
        addRow("a02", 4, "", "qir.exe", 1500, 0, "blue;red", "", 2, "");
        addRow("a03", 5, null, "vyp.exe", 2000, 1, "red;blue", "", 2, null);
        addRow("a04", 36, "", "notepad.exe", 2500, 0, "a;red;b", "f1", 3, null);
        addRow("a05", 1, "foo", "zolq.exe", 3000, 0, "RED", "", 2, null);
        addRow("a06", 65536, "", "notepad.exe", 3500, 0, "reddish", "", 2, null);
        addRow("a07", 65540, "", "qir.exe", 4000, 0, "a;tired", "", 2, null);
        addRow("a08", 65536, "x", "wps.exe", 4500, 0, "", "", 2, null);
        addRow("a09", 18, "foo foo bar", "zolq.exe", 5000, 0, null, "", 1, null);
        addRow("f1", 256, "Folder", "", 5500, 0, "", "", 1, null);
        addRow("a11", 2, "Foo", "zolq.exe", 6000, 0, "", "", 2, null);
        addRow("a12", 8, "", "zolq.exe", 6500, 0, "", "", 2, null);
        addRow("a13", 2, "bar", "zolq.exe", 7000, 0, "", "", 2, null);
        addRow("a14", 2, "foo", "zolq.exe", 7500, 0, "", "", 2, null);
        addRow("u1a", 2, "mine", "zolq.exe", 8000, 0, "", "", 2, "u1");
        addRow("u2a", 2, "theirs", "zolq.exe", 8500, 0, "", "", 2, "u2");
    }
};

const std::vector<std::string> kAllOfNobody = {"a14", "a13", "a12", "a11", "f1",  "a09", "a08",
                                               "a07", "a06", "a05", "a04", "a03", "a02", "a01"};

std::vector<std::string> allOfNobodyWithout(std::initializer_list<const char *> dropped)
{
    std::vector<std::string> ids;
    for (const std::string &id : kAllOfNobody) {
        if (std::find(dropped.begin(), dropped.end(), id) == dropped.end())
            ids.push_back(id);
    }
    return ids;
}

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
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(),
              c.total < 0 ? static_cast<int>(c.expected.size()) : c.total);
}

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

INSTANTIATE_TEST_SUITE_P(Conditions, SelectionCaseTest, ::testing::ValuesIn(kSelectionCases),
                         [](const ::testing::TestParamInfo<SelectionCase> &info) { return info.param.name; });

TEST_F(SelectionTest, TheAnswerCarriesTheRequestKeyTotalAndRowFields)
{
    const QVariantMap answer =
        query(QStringLiteral("{\"requestKey\": \"Key-1\", \"tag\": \"blue\", \"limit\": 1}"));
    EXPECT_EQ(answer.keys(), QStringList({"data", "requestkey", "totalCnt"}));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), QVariant(QStringLiteral("Key-1")));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), QVariant(2));
    const QVariantList rows = answer.value(QStringLiteral("data")).toList();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap row = rows.at(0).toMap();
    EXPECT_EQ(row, (QVariantMap{{"md5", "a03"},
                                {"tag", QString::fromLatin1(QByteArray("red;blue").toBase64())},
                                {"timestamp", "2000"},
                                {"folderid", ""},
                                {"showstate", 2},
                                {"userid", ""},
                                {"used", 0}}));
    EXPECT_EQ(row.value(QStringLiteral("timestamp")).userType(), QMetaType::QString);
    EXPECT_EQ(row.value(QStringLiteral("showstate")).userType(), QMetaType::Int);
}

TEST_F(SelectionTest, TagsAreBase64OfTheirUtf8AndEmptyWithoutTags)
{
    m_raw->exec(QStringLiteral("UPDATE localstorage_v0 SET tag = ? WHERE id = 'a01'"),
                {QStringLiteral("工作;ä")});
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
    const QVariantMap answer = query(QStringLiteral("{\"requestKey\": 12}"));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), QVariant(QString()));
}

TEST_F(SelectionTest, AFailedQueryStillAnswersTheRequestKey)
{
    m_store.close();
    QVariantMap answer{{"totalCnt", 99}};
    EXPECT_FALSE(m_store.queryForUser(QStringLiteral("{\"requestKey\": \"k\"}"), answer, QString()));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), QVariant(QStringLiteral("k")));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), QVariant(99)) << "the rest is left as it was";
    EXPECT_FALSE(answer.contains(QStringLiteral("data")));
}

TEST_F(SelectionTest, TheQueryAsksTheLoginState)
{
    KCoreApplication host;
    khost::control::signIn({QStringLiteral("u2"), QString(), QString(), QString()});
    QVariantMap answer;
    EXPECT_TRUE(m_store.query(QStringLiteral("{\"beginTime\": 8000}"), answer));
    EXPECT_EQ(md5s(answer), std::vector<std::string>({"u2a"}));
    EXPECT_EQ(currentUserId(), QStringLiteral("u2"));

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
    ASSERT_TRUE(
        m_store.selectItemsForUser(QStringLiteral("deletestorage_v0"), QString(), rows, total, QString()));
    EXPECT_EQ(total, 2);
    EXPECT_EQ(rows.getStringField(QStringLiteral("id")), QStringLiteral("d2"));

    // The same selection over the items hides the users' rows.
    ASSERT_TRUE(
        m_store.selectItemsForUser(QStringLiteral("localstorage_v0"), QString(), rows, total, QString()));
    EXPECT_EQ(total, 14);
}

TEST_F(SelectionTest, AKeyForAColumnTheTableLacksFailsTheQuery)
{
    KDBQuery rows;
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
        for (int i = 0; i < 100; ++i)
            addRow(id(i), 2, QStringLiteral("row"), QStringLiteral("zolq.exe"), 1000 + i, 0, QVariant(),
                   QString(), 2, QVariant());
    }

    static QString id(int i) { return QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')); }

    // The ids of `count` rows, newest first, after skipping `skip` rows.
    static std::vector<std::string> newest(int skip, int count)
    {
        std::vector<std::string> ids;
        for (int i = 99 - skip; i > 99 - skip - count && i >= 0; --i)
            ids.push_back(id(i).toStdString());
        return ids;
    }
};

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
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), 100);
}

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

} // namespace
