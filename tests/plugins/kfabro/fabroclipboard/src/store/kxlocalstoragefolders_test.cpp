/*
 * Tests the folders of the history store and of the favourites store: the folder rows, the folder
 * items that stand for them among the history's items, and the filing of items. Calls go through
 * the store and their effect is read back with raw SQL, so a mistake in the store's own reading
 * can't hide one in its writing. Filing an item has to keep three things in step: the item's
 * folder and show state, the count in the folder row, and the time of the folder item. The last
 * two tests play whole sequences, the life of one folder and the replacement of the history's
 * folders by the favourites'.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxfolderdata.h"
#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"

#include <QDateTime>
#include <QJsonDocument>

#include <string>
#include <vector>

namespace {

using clpbrd::KxFolderData;
using clpbrd::KxLocalFavoriteStorage;
using clpbrd::KxLocalStorage;
using clpbrd::KxMultiItemData;
using testsupport::RawSqlite;
using testsupport::SignedInUser;
using testsupport::StoreTest;

// Turns the answer of one store into the text that the batch calls of another take.
QString jsonText(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

// The defaults stand for "not given": addFolder replaces a time of 0 by the current time for a new
// folder, and leaves the stored value alone for an existing one.
KxFolderData folderRecord(const char *id, const char *name, qint64 time = 0, const char *extend = "",
                          int type = 0)
{
    KxFolderData folder;
    folder.folderid = QLatin1String(id);
    folder.folder = QLatin1String(name);
    folder.timestamp = time;
    folder.extend = QLatin1String(extend);
    folder.type = type;
    return folder;
}

// Rows and checks that the folder tests of both schemas share.
template <typename Store> class FolderTestBase : public StoreTest<Store>
{
protected:
    // An item row of the history schema; the favourites take the columns
    // they have.
    void addItem(const char *id, qint64 time, const char *folderId = "", int showstate = 2,
                 const QVariant &userId = QVariant(), int type = 2)
    {
        // The row starts with the columns that both schemas have.
        QVariantMap row{{"id", QLatin1String(id)},
                        {"type", type},
                        {"timestamp", time},
                        {"folderid", QLatin1String(folderId)},
                        {"showstate", showstate},
                        {"userid", userId},
                        {"realtext", QStringLiteral("text of ") + QLatin1String(id)}};
        // The column content tells the two schemas apart: where it exists, the row gets it
        // together with source and deletemark. Naming a column that a table lacks would make the
        // insert fail.
        if (this->m_raw->columns(QStringLiteral("localstorage_v0")).contains(QStringLiteral("content")))
            row.insert({{"content", ""}, {"source", "zolq.exe"}, {"deletemark", 0}});
        this->m_raw->insert(QStringLiteral("localstorage_v0"), row);
    }

    void addFolderRow(const char *id, const char *name, qint64 time, qint64 count = 0, int type = 0,
                      const char *extend = "")
    {
        QVariantMap row{{"folderid", QLatin1String(id)},
                        {"folder", QLatin1String(name)},
                        {"timestamp", time},
                        {"type", type},
                        {"extend", QLatin1String(extend)}};
        // The count is written where the table has such a column, and the argument is dropped
        // otherwise.
        if (this->m_raw->columns(QStringLiteral("folderstorage_v0")).contains(QStringLiteral("count")))
            row.insert(QStringLiteral("count"), count);
        this->m_raw->insert(QStringLiteral("folderstorage_v0"), row);
    }

    // What the history manager writes with a new folder.
    void addFolderItem(const char *id, const char *name, qint64 time)
    {
        // This goes through the store's insert and not through raw SQL, so the item is written as
        // in real use. Type 0x100 is the 256 seen in the queries, and show state 1 is what the
        // tests expect of a folder item.
        KxMultiItemData item;
        item.type = 0x100;
        item.realText = QLatin1String(name);
        item.showstate = 1;
        item.time = time;
        // A fatal assertion in a helper leaves the helper, not the test that called it.
        ASSERT_TRUE(this->m_store.insert(QLatin1String(id), &item));
    }

    // Read from the table, since the count is the stored value that filing must keep right and not
    // one worked out from the items.
    QVariant folderCount(const char *id)
    {
        return this->m_raw->scalar(QStringLiteral("SELECT count FROM folderstorage_v0 WHERE folderid = ?"),
                                   {QLatin1String(id)});
    }

    // type, realtext, showstate, timestamp, folderid of a folder item; empty
    // when there is none.
    QVariantList folderItem(const char *id)
    {
        // The tests pick single values by position, such as value(3) for the time, so the order of
        // the columns matters. On an empty list value() gives an invalid variant and doesn't fail.
        const auto rows = this->m_raw->rows(
            QStringLiteral("SELECT type, realtext, showstate, timestamp, folderid FROM localstorage_v0 "
                           "WHERE id = ?"),
            {QLatin1String(id)});
        return rows.empty() ? QVariantList() : rows.front();
    }

    // Gives the three columns that filing an item may change: folder, show state and owner.
    QVariantList itemPlace(const char *id)
    {
        const auto rows = this->m_raw->rows(
            QStringLiteral("SELECT folderid, showstate, userid FROM localstorage_v0 WHERE id = ?"),
            {QLatin1String(id)});
        return rows.empty() ? QVariantList() : rows.front();
    }
};

using FolderTest = FolderTestBase<KxLocalStorage>;
using FavoriteFolderTest = FolderTestBase<KxLocalFavoriteStorage>;

// Keeps the order of the answer, because the query tests compare the sorting too.
std::vector<std::string> folderIds(const QVariantMap &answer)
{
    std::vector<std::string> ids;
    for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
        ids.push_back(row.toMap().value(QStringLiteral("folderid")).toString().toStdString());
    return ids;
}

// ---------------------------------------------------------------------------
// Adding, reading, changing and deleting folders

TEST_F(FolderTest, AFolderWithoutIdGetsABracedUuidAndTheCurrentTime)
{
    const KxFolderData folder = folderRecord("", "Work");
    // The clock is read before and after the two calls, so the times in the rows can be checked
    // against a range and not an exact value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(m_store.addFolder(folder));
    ASSERT_TRUE(m_store.addFolder(folder)) << "names need not be unique";
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(folder.folderid.isEmpty()) << "the new id is not written back";

    const auto rows =
        m_raw->rows(QStringLiteral("SELECT folderid, folder, timestamp, count, type, extend FROM "
                                   "folderstorage_v0"));
    ASSERT_EQ(rows.size(), 2u);
    // Two calls with the same record have to give two folders, so the generated ids must differ.
    EXPECT_NE(rows[0][0], rows[1][0]);
    for (const QVariantList &row : rows) {
        const QString id = row[0].toString();
        // A UUID has 36 characters with its hyphens; the two braces make 38.
        EXPECT_EQ(id.size(), 38);
        EXPECT_TRUE(id.startsWith(QLatin1Char('{')) && id.endsWith(QLatin1Char('}'))) << id.toStdString();
        EXPECT_EQ(id, id.toLower());
        EXPECT_EQ(row[1], "Work");
        EXPECT_GE(row[2].toLongLong(), before);
        EXPECT_LE(row[2].toLongLong(), after);
        EXPECT_EQ(row[3], 0);
    }
}

// An empty name, a time of 0 and an empty extend mean "leave as it is". The folder starts as Work,
// 1000, {"a":1}, type 2, and the following calls change one part of it after another.
TEST_F(FolderTest, AddingAnExistingFolderChangesOnlyWhatTheRecordGives)
{
    ASSERT_TRUE(m_store.addFolder(folderRecord("f1", "Work", 1000, "{\"a\":1}", 2)));
    // Every other field is blank and the new type 7 doesn't count as a change, so the call is
    // refused.
    EXPECT_FALSE(m_store.addFolder(folderRecord("f1", "", 0, "", 7))) << "nothing to change";

    // Just the name is given, so 1000 and {"a":1} stay. The 7 is ignored again.
    ASSERT_TRUE(m_store.addFolder(folderRecord("f1", "Projects", 0, "", 7)));
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT folder, timestamp, extend, type FROM folderstorage_v0")),
              (std::vector<QVariantList>{{"Projects", 1000, "{\"a\":1}", 2}}))
        << "the type of an existing folder never changes";

    ASSERT_TRUE(m_store.addFolder(folderRecord("f1", "", 2000, "{\"b\":2}")));
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT folder, timestamp, extend, type FROM folderstorage_v0")),
              (std::vector<QVariantList>{{"Projects", 2000, "{\"b\":2}", 2}}));
}

TEST_F(FolderTest, GetFolderReadsTheRowAndRefusesWhatIsNotThere)
{
    // Raw SQL stores what the tests don't get through addFolder: a negative count, and NULL for
    // time and extend.
    m_raw->exec(
        QStringLiteral("INSERT INTO folderstorage_v0 (folderid, folder, type, count, timestamp, extend) "
                       "VALUES ('f1', 'Work', 3, -2, 1234, 'x'), ('f2', 'Bare', 0, 0, NULL, NULL)"));
    KxFolderData folder;
    ASSERT_TRUE(m_store.getFolder(QStringLiteral("f1"), &folder));
    EXPECT_EQ(folder.folderid, QStringLiteral("f1"));
    EXPECT_EQ(folder.folder, QStringLiteral("Work"));
    EXPECT_EQ(folder.type, 3);
    EXPECT_EQ(folder.count, -2);
    EXPECT_EQ(folder.timestamp, 1234);
    EXPECT_EQ(folder.extend, QStringLiteral("x"));

    // The record still holds the values of f1. NULL columns must overwrite them with 0 and an
    // empty text, not leave 1234 and "x" standing.
    ASSERT_TRUE(m_store.getFolder(QStringLiteral("f2"), &folder));
    EXPECT_EQ(folder.timestamp, 0);
    EXPECT_EQ(folder.extend, QString());

    EXPECT_FALSE(m_store.getFolder(QStringLiteral("F1"), &folder)) << "history folder ids compare exactly";
    EXPECT_FALSE(m_store.getFolder(QString(), &folder));
    EXPECT_FALSE(m_store.getFolder(QStringLiteral("f1"), nullptr));
}

TEST_F(FolderTest, UpdateFolderSetsTheGivenTextsOnly)
{
    addFolderRow("f1", "Work", 1000, 0, 2, "e");
    // An update that holds nothing usable succeeds, whereas addFolder refuses one for an existing
    // folder. The type is no part of what updateFolder changes.
    EXPECT_TRUE(m_store.updateFolder(QStringLiteral("f1"), {{"type", 9}})) << "nothing to change";
    // Empty texts can't be used to blank a name or an extend: they are passed over.
    EXPECT_TRUE(m_store.updateFolder(QStringLiteral("f1"), {{"folder", ""}, {"extend", QString()}}));
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT folder, timestamp, extend, type FROM folderstorage_v0")),
              (std::vector<QVariantList>{{"Work", 1000, "e", 2}}));

    EXPECT_TRUE(m_store.updateFolder(
        QStringLiteral("f1"), {{"folder", "Home"}, {"timestamp", 5000}, {"extend", "{}"}, {"type", 9}}));
    // typeof shows that the time was stored as a number and not as text, which comparing the
    // values alone might not reveal.
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT folder, timestamp, typeof(timestamp), extend, type FROM "
                                         "folderstorage_v0")),
              (std::vector<QVariantList>{{"Home", 5000, "integer", "{}", 2}}));

    // An empty id and an unknown one are failures, unlike a known folder with nothing to change.
    EXPECT_FALSE(m_store.updateFolder(QString(), {{"folder", "x"}}));
    EXPECT_FALSE(m_store.updateFolder(QStringLiteral("missing"), {{"folder", "x"}}));
}

// Deleting the row leaves the folder item and the filed items as they were, so m1 still names f1
// afterwards. A caller has to take the items out and remove the folder item itself, as the test of
// a folder's life does.
TEST_F(FolderTest, DeleteFolderRemovesOnlyTheFolderRow)
{
    addFolderRow("f1", "Work", 1000, 1);
    addFolderItem("f1", "Work", 1000);
    addItem("m1", 100, "f1", 3);
    EXPECT_FALSE(m_store.deleteFolder(QString()));
    ASSERT_TRUE(m_store.deleteFolder(QStringLiteral("f1")));
    EXPECT_TRUE(m_store.deleteFolder(QStringLiteral("f1"))) << "no row matched, no failure";
    EXPECT_FALSE(m_store.isFolderExist(QStringLiteral("f1")));
    EXPECT_EQ(folderItem("f1").value(0), 0x100) << "the folder item is the caller's";
    EXPECT_EQ(itemPlace("m1").value(0), "f1");
}

// ---------------------------------------------------------------------------
// Folder query

class FolderQueryTest : public FolderTest
{
protected:
    // The names go in unsorted and in mixed case, with "Work" and "work" differing by case alone.
    // The types split them into two groups, so a condition on the type can be told from one on the
    // name.
    void SetUp() override
    {
        FolderTest::SetUp();
        addFolderRow("f-cherry", "cherry", 3, 0, 1);
        addFolderRow("f-apple", "apple", 1, 4, 2);
        addFolderRow("f-banana", "Banana", 2, 0, 2);
        addFolderRow("f-work", "Work", 4, 0, 1);
        addFolderRow("f-work2", "work", 5, 0, 2);
    }
};

// The ids are listed in the expected order, so one comparison covers both selection and sorting.
struct FolderQueryCase
{
    const char *name;
    const char *condition;
    std::vector<std::string> ids;
};

// GoogleTest finds this by the type of the parameter and prints the short name in place of the
// struct's content.
void PrintTo(const FolderQueryCase &c, std::ostream *os)
{
    *os << c.name;
}

class FolderQueryCaseTest : public FolderQueryTest, public ::testing::WithParamInterface<FolderQueryCase>
{
};

// This query has no pages, so the total has to equal the number of rows.
TEST_P(FolderQueryCaseTest, SelectsAndOrdersByName)
{
    QVariantMap answer;
    ASSERT_TRUE(m_store.queryFolders(QLatin1String(GetParam().condition), answer));
    EXPECT_EQ(folderIds(answer), GetParam().ids);
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), static_cast<int>(GetParam().ids.size()));
}

// Banana stands between apple and cherry because the history sorts names without regard to case. A
// byte-wise order would put Banana and Work first.
const std::vector<std::string> kAllByName{"f-apple", "f-banana", "f-cherry", "f-work", "f-work2"};

// Text that isn't a JSON object counts as no condition at all, not as an error. Several conditions
// are combined: of the three ids in IdsAndType, f-work has type 1 and drops out. The type has to
// be a non-zero number to take effect, so both 0 and the text "2" select everything. The part of a
// name ignores ASCII case, while the ids are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Conditions, FolderQueryCaseTest,
    ::testing::Values(
        FolderQueryCase{"EmptyText", "", kAllByName}, FolderQueryCase{"EmptyObject", "{}", kAllByName},
        FolderQueryCase{"NotAnObject", "[1, 2]", kAllByName},
        FolderQueryCase{"NamePartIgnoresAsciiCase", "{\"folder\": \"ORK\"}", {"f-work", "f-work2"}},
        FolderQueryCase{
            "IdsAndType", "{\"folderid\": \"f-work;f-work2;f-apple\", \"type\": 2}", {"f-apple", "f-work2"}},
        FolderQueryCase{"OneId", "{\"folderid\": \"f-cherry\"}", {"f-cherry"}},
        FolderQueryCase{"IdsCompareExactly", "{\"folderid\": \"F-CHERRY\"}", {}},
        FolderQueryCase{"TypeZeroIsNoCondition", "{\"type\": 0}", kAllByName},
        FolderQueryCase{"TypeAsTextIsNoCondition", "{\"type\": \"2\"}", kAllByName},
        FolderQueryCase{"UnknownKeysAreIgnored", "{\"limit\": 1, \"offset\": 3}", kAllByName}),
    [](const ::testing::TestParamInfo<FolderQueryCase> &info) { return std::string(info.param.name); });

TEST_F(FolderQueryTest, AnswerRowsCarryTimeAndCountAsTexts)
{
    // type and count are left out of the insert, so the answer has to show 0 for them; the NULL
    // time and extend must come out as "0" and "".
    m_raw->exec(QStringLiteral("INSERT INTO folderstorage_v0 (folderid, folder, timestamp, extend) VALUES "
                               "('f-null', 'aaa', NULL, NULL)"));
    QVariantMap answer;
    ASSERT_TRUE(m_store.queryFolders(QStringLiteral("{\"requestKey\": \"r7\", \"folder\": \"a\"}"), answer));
    EXPECT_EQ(answer.value(QStringLiteral("requestkey")), "r7") << "answered with a lower-case k";
    const QVariantList rows = answer.value(QStringLiteral("data")).toList();
    // The letter a occurs in aaa, apple and Banana, but not in cherry or Work, so three of the six
    // folders answer.
    ASSERT_EQ(rows.size(), 3);
    // The type stays a number while time and count are texts. Whoever reads the answer relies on
    // these types, so they are compared exactly.
    EXPECT_EQ(rows[0].toMap(), (QVariantMap{{"folderid", "f-null"},
                                            {"folder", "aaa"},
                                            {"type", 0},
                                            {"timestamp", "0"},
                                            {"count", "0"},
                                            {"extend", ""}}));
    EXPECT_EQ(rows[1].toMap(), (QVariantMap{{"folderid", "f-apple"},
                                            {"folder", "apple"},
                                            {"type", 2},
                                            {"timestamp", "1"},
                                            {"count", "4"},
                                            {"extend", ""}}));
}

// Upper-case letters come before lower-case ones in a byte-wise order, so Banana precedes apple
// here, the reverse of the history. Ids behave the other way round: F-APPLE finds f-apple here,
// which the history would refuse.
TEST_F(FavoriteFolderTest, TheFavouritesAnswerCountZeroAndSortNamesExactly)
{
    addFolderRow("f-apple", "apple", 1);
    addFolderRow("f-banana", "Banana", 2);
    QVariantMap answer;
    ASSERT_TRUE(m_store.queryFolders(QString(), answer));
    EXPECT_EQ(folderIds(answer), (std::vector<std::string>{"f-banana", "f-apple"}));
    for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
        EXPECT_EQ(row.toMap().value(QStringLiteral("count")), "0");
    EXPECT_TRUE(m_store.isFolderExist(QStringLiteral("F-APPLE"))) << "favourites' ids ignore ASCII case";
    KxFolderData folder;
    ASSERT_TRUE(m_store.getFolder(QStringLiteral("F-Apple"), &folder));
    EXPECT_EQ(folder.count, 0);
}

// ---------------------------------------------------------------------------
// Counting an item out of its folder

TEST_F(FolderTest, AnItemLeavingItsFolderGivesTheFolderItemTheNewestRemainingTime)
{
    addFolderRow("f1", "Work", 50, 3);
    addFolderItem("f1", "Work", 300);
    addItem("m300", 300, "f1", 3);
    addItem("m200", 200, "f1", 3);
    addItem("m100", 100, "f1", 3);

    // m100 is the oldest, so of the others m300 is still the newest and the time stays at 300.
    ASSERT_TRUE(m_store.decreaseFolderCount(QStringLiteral("m100")));
    EXPECT_EQ(folderCount("f1"), 2);
    EXPECT_EQ(folderItem("f1").value(3), 300) << "the newest stays";

    // Leaving out m300 makes 200 the newest. The id is given in another case, and if it weren't
    // recognised as the same item, m300 would count as remaining and the time would stay 300.
    ASSERT_TRUE(m_store.decreaseFolderCount(QStringLiteral("M300"))) << "the item in another case is itself";
    EXPECT_EQ(folderCount("f1"), 1);
    EXPECT_EQ(folderItem("f1").value(3), 200) << "the row of m300 still exists and is passed over";
}

// With no other item left there is no newest time, so the folder item falls back on the time of
// the folder row, 50.
TEST_F(FolderTest, TheLastItemLeavingGivesTheFolderItemTheFoldersTime)
{
    addFolderRow("f1", "Work", 50, 1);
    addFolderItem("f1", "Work", 300);
    addItem("m1", 300, "f1", 3);
    ASSERT_TRUE(m_store.decreaseFolderCount(QStringLiteral("m1")));
    EXPECT_EQ(folderCount("f1"), 0);
    EXPECT_EQ(folderItem("f1"), (QVariantList{0x100, "Work", 1, 50, ""}));
}

// An item in no folder is a success without effect, while an unknown or empty id is a failure.
TEST_F(FolderTest, DecreaseFolderCountNeedsAnItemAndChangesNothingOutsideFolders)
{
    addFolderRow("f1", "Work", 50, 2);
    addItem("loose", 10);
    EXPECT_TRUE(m_store.decreaseFolderCount(QStringLiteral("loose")));
    EXPECT_FALSE(m_store.decreaseFolderCount(QStringLiteral("missing")));
    EXPECT_FALSE(m_store.decreaseFolderCount(QString()));
    EXPECT_EQ(folderCount("f1"), 2);

    // A folder without folder item: only the count moves, and it may go below 0.
    addItem("m1", 10, "f1", 3);
    addItem("m2", 20, "f1", 3);
    addItem("m3", 30, "f1", 3);
    for (const char *id : {"m1", "m2", "m3"})
        EXPECT_TRUE(m_store.decreaseFolderCount(QLatin1String(id)));
    // The folder started at 2 and three items left it. The count is lowered without a lower limit,
    // so it ends at -1.
    EXPECT_EQ(folderCount("f1"), -1);
}

TEST_F(FavoriteFolderTest, TheFavouritesHaveNoCountsToMove)
{
    addFolderRow("f1", "Work", 50);
    addItem("m1", 10, "f1", 3);
    EXPECT_FALSE(m_store.updateFolderCount(QStringLiteral("f1"), 1, true));
    // Their get reads no folder, so the item counts as in no folder.
    EXPECT_TRUE(m_store.decreaseFolderCount(QStringLiteral("m1")));
}

// ---------------------------------------------------------------------------
// Filing single items

TEST_F(FolderTest, FilingAnItemMovesTheCountsAndItsShowState)
{
    addFolderRow("f1", "Work", 50, 0);
    addFolderRow("f2", "Home", 60, 0);
    addItem("m1", 100);

    // Show state 3 goes with being in a folder; the item had 2 before.
    ASSERT_TRUE(m_store.setItemFolder(QStringLiteral("m1"), QStringLiteral("f1")));
    EXPECT_EQ(itemPlace("m1"), (QVariantList{"f1", 3, QVariant()})) << "nobody signed in: the owner stays";
    EXPECT_EQ(folderCount("f1"), 1);

    // A move takes one from the old folder and adds one to the new.
    ASSERT_TRUE(m_store.setItemFolder(QStringLiteral("m1"), QStringLiteral("f2")));
    EXPECT_EQ((QVariantList{folderCount("f1"), folderCount("f2")}), (QVariantList{0, 1}));

    ASSERT_TRUE(m_store.setItemFolder(QStringLiteral("m1"), QStringLiteral("f2")));
    EXPECT_EQ(folderCount("f2"), 1) << "the same folder again: one down, one up";

    // An empty folder id takes the item out. Its show state becomes 1, not the 2 it had before it
    // was filed.
    ASSERT_TRUE(m_store.setItemFolder(QStringLiteral("m1"), QString()));
    EXPECT_EQ(itemPlace("m1"), (QVariantList{"", 1, QVariant()}));
    EXPECT_EQ((QVariantList{folderCount("f1"), folderCount("f2")}), (QVariantList{0, 0}));
}

// Filing replaces the owner "other" by the signed-in user. Taking the item out empties the owner
// and doesn't bring the earlier one back.
TEST_F(FolderTest, FilingWhileSignedInMakesTheUserTheOwner)
{
    // The sign-in is tied to this object, which lives until the end of the test, so both calls
    // below run with a user.
    SignedInUser user(QStringLiteral("u1"));
    addFolderRow("f1", "Work", 50, 0);
    addItem("m1", 100, "", 2, QStringLiteral("other"));
    ASSERT_TRUE(m_store.setItemFolder(QStringLiteral("m1"), QStringLiteral("f1")));
    EXPECT_EQ(itemPlace("m1"), (QVariantList{"f1", 3, "u1"}));
    ASSERT_TRUE(m_store.setItemFolder(QStringLiteral("m1"), QString()));
    EXPECT_EQ(itemPlace("m1"), (QVariantList{"", 1, ""}));
}

// The refusals cover an unknown folder, a folder id in another case, an empty item id and an
// unknown item. The count and the item's row must be as they were at the end.
TEST_F(FolderTest, FilingRefusesWhatDoesNotExist)
{
    addFolderRow("f1", "Work", 50, 0);
    addItem("m1", 100);
    EXPECT_FALSE(m_store.setItemFolder(QStringLiteral("m1"), QStringLiteral("missing")));
    EXPECT_FALSE(m_store.setItemFolder(QStringLiteral("m1"), QStringLiteral("F1")));
    EXPECT_FALSE(m_store.setItemFolder(QString(), QStringLiteral("f1")));
    // A missing item would otherwise be answered true and raise the count.
    EXPECT_FALSE(m_store.setItemFolder(QStringLiteral("ghost"), QStringLiteral("f1")));
    EXPECT_EQ(folderCount("f1"), 0);
    EXPECT_EQ(itemPlace("m1"), (QVariantList{"", 2, QVariant()}));
}

// ---------------------------------------------------------------------------
// Batches

TEST_F(FolderTest, ABatchOfFoldersWritesRowsAndFolderItems)
{
    // The four elements vary the JSON types. f1 has its time as text and its type as a number, the
    // forms that are read. f2 has a second time inside extend, which is itself JSON in a text. f3
    // has a time that is no number, a text as the time in extend, and a text as type. f4 has its
    // time as a number.
    const QString json =
        QStringLiteral("{\"data\": ["
                       "{\"folderid\": \"f1\", \"folder\": \"Work\", \"timestamp\": \"1000\", \"extend\": "
                       "\"\", \"type\": 2},"
                       "{\"folderid\": \"f2\", \"folder\": \"Home\", \"timestamp\": \"2000\","
                       " \"extend\": \"{\\\"timestamp\\\": 2500}\"},"
                       "{\"folderid\": \"f3\", \"folder\": \"Odd\", \"timestamp\": \"soon\", \"extend\": "
                       "\"{\\\"timestamp\\\": "
                       "\\\"3500\\\"}\", \"type\": \"4\"},"
                       "{\"folderid\": \"f4\", \"folder\": \"Late\", \"timestamp\": 4000}"
                       "]}");
    ASSERT_TRUE(m_store.batchInsertFolders(json));
    // The row keeps the time of the element: 2000 for f2, whatever extend says, and "soon" for f3
    // just as it came. The numeric time of f4 reads as an empty text and the textual type of f3 as
    // 0.
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT folderid, folder, timestamp, count, extend, type FROM "
                                         "folderstorage_v0 ORDER BY folderid")),
              (std::vector<QVariantList>{{"f1", "Work", 1000, 0, "", 2},
                                         {"f2", "Home", 2000, 0, "{\"timestamp\": 2500}", 0},
                                         {"f3", "Odd", "soon", 0, "{\"timestamp\": \"3500\"}", 0},
                                         {"f4", "Late", "", 0, "", 0}}))
        << "a time or type of another JSON type reads as empty";
    // The folder item takes the time in extend if there is one, as number or text: 2500 for f2 and
    // 3500 for f3. Otherwise it takes the element's own time, 1000 for f1, and 0 where that one
    // can't be read, as for f4.
    EXPECT_EQ(folderItem("f1"), (QVariantList{0x100, "Work", 1, 1000, ""}));
    EXPECT_EQ(folderItem("f2"), (QVariantList{0x100, "Home", 1, 2500, ""})) << "the pages' time wins";
    EXPECT_EQ(folderItem("f3"), (QVariantList{0x100, "Odd", 1, 3500, ""}));
    EXPECT_EQ(folderItem("f4"), (QVariantList{0x100, "Late", 1, 0, ""}));
}

// The repeated id must neither fail the batch nor overwrite the first element. Both the row and
// the folder item say First, so the two can't drift apart.
TEST_F(FolderTest, AFolderIdGivenTwiceIsStoredOnceFromItsFirstElement)
{
    const QString json =
        QStringLiteral("{\"data\": [{\"folderid\": \"f1\", \"folder\": \"First\", "
                       "\"timestamp\": \"1000\"}, {\"folderid\": \"f2\", \"folder\": \"Other\", "
                       "\"timestamp\": \"1500\"}, {\"folderid\": \"f1\", \"folder\": \"Second\", "
                       "\"timestamp\": \"2000\"}]}");
    ASSERT_TRUE(m_store.batchInsertFolders(json));
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT folderid, folder FROM folderstorage_v0 ORDER BY folderid")),
              (std::vector<QVariantList>{{"f1", "First"}, {"f2", "Other"}}));
    EXPECT_EQ(folderItem("f1"), (QVariantList{0x100, "First", 1, 1000, ""}));
}

TEST_F(FolderTest, ABatchIsAllOrNothingForItsFolderRows)
{
    EXPECT_FALSE(m_store.batchInsertFolders(QStringLiteral("{\"data\": []}")));
    EXPECT_FALSE(m_store.batchInsertFolders(QStringLiteral("not json")));
    // A batch without folders writes no folder items either.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localstorage_v0")), 0);

    // f2 exists already, so its element can't be inserted, and the row of f1 from the same batch
    // must be undone with it.
    addFolderRow("f2", "Existing", 1);
    EXPECT_FALSE(m_store.batchInsertFolders(
        QStringLiteral("{\"data\": [{\"folderid\": \"f1\", \"folder\": \"New\", \"timestamp\": \"5\"}, "
                       "{\"folderid\": \"f2\", \"folder\": \"Clash\", \"timestamp\": \"6\"}]}")));
    EXPECT_FALSE(m_store.isFolderExist(QStringLiteral("f1")));
    // The folder items are written first and stay.
    EXPECT_EQ(folderItem("f1").value(1), "New");
}

// F1 is the same id as f1 here, so the second element counts as a repetition and the first one's
// name and time stay.
TEST_F(FavoriteFolderTest, TheFavouritesTakeABatchOfFoldersToo)
{
    ASSERT_TRUE(m_store.batchInsertFolders(
        QStringLiteral("{\"data\": [{\"folderid\": \"f1\", \"folder\": \"Work\", \"timestamp\": \"7\"}, "
                       "{\"folderid\": \"F1\", \"folder\": \"Same\", \"timestamp\": \"8\"}]}")));
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT folderid, folder, timestamp FROM folderstorage_v0")),
              (std::vector<QVariantList>{{"f1", "Work", 7}}))
        << "the favourites' folder ids ignore ASCII case";
}

TEST_F(FolderTest, ABatchOfItemFoldersDatesEachTouchedFolderItem)
{
    addFolderRow("f1", "Work", 50, 0);
    addFolderRow("f2", "Home", 60, 0);
    addFolderItem("f1", "Work", 50);
    addFolderItem("f2", "Home", 60);
    addItem("m1", 5000);
    addItem("m2", 3000);
    addItem("m3", 4000);
    // Two of the six elements are valid. The others name an item that doesn't exist, a folder that
    // doesn't exist, an empty folder id, and an id that is a number and not a text. They are
    // skipped without failing the batch.
    const QString json = QStringLiteral(
        "{\"data\": [{\"id\": \"m1\", \"folderid\": \"f1\"}, {\"id\": \"m2\", \"folderid\": "
        "\"f1\"}, {\"id\": \"ghost\", \"folderid\": \"f2\"}, {\"id\": \"m3\", \"folderid\": "
        "\"missing\"}, {\"id\": \"m3\", \"folderid\": \"\"}, {\"id\": 5, \"folderid\": \"f2\"}]}");
    // One item moved is enough for the batch to succeed.
    ASSERT_TRUE(m_store.batchSetItemFolders(json));
    EXPECT_EQ(folderCount("f1"), 2);
    // m1 has 5000 and m2 has 3000. The later element has the older time, so the folder item must
    // get the highest time and not the last one.
    EXPECT_EQ(folderItem("f1").value(3), 5000) << "the newest item of the folder";
    EXPECT_EQ(folderCount("f2"), 0);
    EXPECT_EQ(folderItem("f2").value(3), 60) << "not touched: no valid element named it";
    // An empty folder id is no way to take an item out in a batch: m3 even keeps its show state 2,
    // which setItemFolder would have turned into 1.
    EXPECT_EQ(itemPlace("m3"), (QVariantList{"", 2, QVariant()}));

    EXPECT_FALSE(m_store.batchSetItemFolders(QStringLiteral("{\"data\": [{\"id\": \"ghost\", \"folderid\": "
                                                            "\"f1\"}]}")))
        << "nothing moved";
}

// ---------------------------------------------------------------------------
// The history manager's folder commands, step by step: counts and folder
// items after each.

TEST_F(FolderTest, CountsAndFolderItemsFollowAFoldersLife)
{
    // Add a folder: the row, then the folder item with the same time.
    ASSERT_TRUE(m_store.addFolder(folderRecord("f1", "Work", 1000)));
    addFolderItem("f1", "Work", 1000);
    EXPECT_EQ(folderCount("f1"), 0);
    EXPECT_EQ(folderItem("f1"), (QVariantList{0x100, "Work", 1, 1000, ""}));

    // File three items.
    for (const auto &item :
         {std::make_pair("m1", 100), std::make_pair("m2", 200), std::make_pair("m3", 300)}) {
        KxMultiItemData data;
        data.type = 2;
        data.time = item.second;
        data.showstate = 2;
        ASSERT_TRUE(m_store.insert(QLatin1String(item.first), &data));
    }
    // The count goes from 0 to 3 in one call.
    ASSERT_TRUE(m_store.batchSetItemFolders(QStringLiteral(
        "{\"data\": [{\"id\": \"m1\", \"folderid\": \"f1\"}, {\"id\": \"m2\", \"folderid\": \"f1\"}, "
        "{\"id\": \"m3\", \"folderid\": \"f1\"}]}")));
    EXPECT_EQ(folderCount("f1"), 3);
    // The time drops from 1000 to 300: the newest filed item decides, even if the folder itself is
    // newer.
    EXPECT_EQ(folderItem("f1"), (QVariantList{0x100, "Work", 1, 300, ""}));
    EXPECT_EQ(itemPlace("m2"), (QVariantList{"f1", 3, ""}));

    // Rename: the folder row, then the folder item's text.
    ASSERT_TRUE(m_store.updateFolder(QStringLiteral("f1"), {{"folder", "Projects"}}));
    KxMultiItemData renamed;
    // update writes the whole item, so it is read first and just the text is changed. A fresh item
    // would lose the time of 300 that the filing set.
    ASSERT_TRUE(m_store.get(QStringLiteral("f1"), &renamed));
    renamed.realText = QStringLiteral("Projects");
    ASSERT_TRUE(m_store.update(QStringLiteral("f1"), &renamed));
    EXPECT_EQ(folderCount("f1"), 3);
    EXPECT_EQ(folderItem("f1"), (QVariantList{0x100, "Projects", 1, 300, ""}));

    // Take the newest out, then delete the next one.
    ASSERT_TRUE(m_store.setItemFolder(QStringLiteral("m3"), QString()));
    EXPECT_EQ(folderCount("f1"), 2);
    EXPECT_EQ(folderItem("f1").value(3), 200);
    // The count must be lowered before the item is removed, because decreaseFolderCount refuses an
    // item it can't find.
    ASSERT_TRUE(m_store.decreaseFolderCount(QStringLiteral("m2")));
    ASSERT_TRUE(m_store.removeItem(QStringLiteral("m2")));
    EXPECT_EQ(folderCount("f1"), 1);
    EXPECT_EQ(folderItem("f1").value(3), 100);

    // Delete the folder: items out, the row, then the folder item.
    ASSERT_TRUE(m_store.resetItemsFolder(QStringLiteral("f1")));
    ASSERT_TRUE(m_store.deleteFolder(QStringLiteral("f1")));
    ASSERT_TRUE(m_store.removeItem(QStringLiteral("f1")));
    EXPECT_FALSE(m_store.isFolderExist(QStringLiteral("f1")));
    EXPECT_EQ(folderItem("f1"), QVariantList());
    EXPECT_EQ(itemPlace("m1"), (QVariantList{"", 1, ""}));
    // removeItem leaves a tombstone for both ids. The one for f1 belongs to the folder item.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0 WHERE id IN ('f1', 'm2')")),
              2);
}

// After a sign-in the history's folders are replaced by the favourites',
// read as JSON from the favourites store.
TEST(FolderMergeTest, TheFavouritesFoldersReplaceTheHistorysWithCountsAndTimes)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    KxLocalFavoriteStorage favorites;
    favorites.open(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    KxLocalStorage history;
    history.open(dir.filePath(QStringLiteral("clipbrd.db")));
    ASSERT_TRUE(favorites.isOpened() && history.isOpened());

    // f1 has a time in its extend, 1200, besides its own 1000, while f2 has just its own.
    ASSERT_TRUE(favorites.addFolder(folderRecord("f1", "Work", 1000, "{\"timestamp\": 1200}")));
    ASSERT_TRUE(favorites.addFolder(folderRecord("f2", "Home", 2000)));
    ASSERT_TRUE(favorites.setFolderMap(QStringLiteral("m1"), QStringLiteral("f1")));
    ASSERT_TRUE(favorites.setFolderMap(QStringLiteral("m2"), QStringLiteral("f1")));
    // The history has no item "gone". Its mapping must not raise the count of f2.
    ASSERT_TRUE(favorites.setFolderMap(QStringLiteral("gone"), QStringLiteral("f2")));

    ASSERT_TRUE(history.addFolder(folderRecord("old", "Old", 10)));
    for (const auto &item : {std::make_pair("m1", 1500), std::make_pair("m2", 1800)}) {
        KxMultiItemData data;
        data.type = 2;
        data.time = item.second;
        data.showstate = 2;
        // The items start in the folder that is about to vanish, so the merge has to replace their
        // old place as well.
        data.folderid = QStringLiteral("old");
        ASSERT_TRUE(history.insert(QLatin1String(item.first), &data));
    }

    QVariantMap folders, maps;
    // Both answers are taken from the favourites and handed to the history as JSON, so this also
    // checks that the answers of the queries are in the form that the batch calls read.
    ASSERT_TRUE(favorites.queryFolders(QString(), folders));
    ASSERT_TRUE(favorites.queryFolderMaps(QString(), maps));
    // The order matters: the old folders go first, since a batch of folders fails on an id that is
    // still there. The folders come before the mappings, as an item can't be filed in a folder
    // that doesn't exist.
    ASSERT_TRUE(history.clearAllFolders());
    ASSERT_TRUE(history.batchInsertFolders(jsonText(folders)));
    ASSERT_TRUE(history.batchSetItemFolders(jsonText(maps)));

    RawSqlite raw(dir.filePath(QStringLiteral("clipbrd.db")));
    // "old" is gone, f1 has counted m1 and m2, and f2 stays at 0.
    EXPECT_EQ(
        raw.rows(QStringLiteral("SELECT folderid, folder, count FROM folderstorage_v0 ORDER BY folderid")),
        (std::vector<QVariantList>{{"f1", "Work", 2}, {"f2", "Home", 0}}));
    // The batch of folders first dates f1 with 1200. Filing m1 with 1500 and m2 with 1800 then
    // sets it to 1800, while f2 gets no item and keeps 2000.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT id, type, realtext, showstate, timestamp FROM localstorage_v0 "
                                      "WHERE type = 256 ORDER BY id")),
              (std::vector<QVariantList>{{"f1", 256, "Work", 1, 1800}, {"f2", 256, "Home", 1, 2000}}))
        << "f1 dated by its newest item, f2 by its own time";
    // Both items were stored with show state 2; the 3 shows that they were really filed and not
    // just given a folder id.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT id, folderid, showstate FROM localstorage_v0 WHERE type = 2 "
                                      "ORDER BY id")),
              (std::vector<QVariantList>{{"m1", "f1", 3}, {"m2", "f1", 3}}));
}

} // namespace
