/*
 * Checks the upkeep of the item stores: clearing tags and folders, expiring items by age, trimming
 * the history to a size and listing the md5s. Tests seed rows with raw SQL beside the store, call
 * one operation, then compare the list it hands back with the rows left in localstorage_v0, the
 * tombstones in deletestorage_v0 and the counts in localtagstorage_v0. Failures are provoked by
 * triggers that abort one delete or one tombstone, which shows how far a walk over the items came
 * and what it kept. Tests about the way a walk works open a second store on the same file and
 * count the statements it runs.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"

#include <QDateTime>
#include <QSet>

#include <ostream>
#include <string>
#include <vector>

namespace {

using clpbrd::KxLocalFavoriteStorage;
using clpbrd::KxLocalStorage;
using testsupport::ReachableStore;
using testsupport::SignedInUser;
using testsupport::StatementLog;
using testsupport::StoreTest;

// The LL suffix matters for the last product: 24 * 60 * 60 gives 86400 as an int, and the
// multiplication by 1000 is then done in 64 bits, giving 86400000 milliseconds.
const qint64 kDay = 24 * 60 * 60 * 1000LL;

// Fixture with an opened history store and two tags of count 10. The helpers write past the store,
// straight into its tables, so a test's starting state does not depend on the store's own insert
// code.
class MaintenanceTest : public StoreTest<KxLocalStorage>
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because the insert below already goes through
        // m_raw.
        StoreTest::SetUp();
        // Read once per test, so the ages of rows seeded one after another are measured from the
        // same instant and keep their exact distances.
        m_now = QDateTime::currentMSecsSinceEpoch();
        // Starting at 10 leaves room to see a count go down: one removed item with the tag shows
        // as 9, two as 8, and a result of 0 would stand out as wrong.
        m_raw->exec(
            QStringLiteral("INSERT INTO localtagstorage_v0 (tag, count, timestamp) VALUES ('a', 10, 1), "
                           "('b', 10, 1)"));
    }

    // Inserts one row with defaults that make it a plain item: showstate 2, no owner (NULL), type
    // 2, no tags, no folder. It does not touch localtagstorage_v0, so seeding items with tags
    // leaves the counts where they were; expected counts are worked out from the seeded 10 and the
    // removals alone.
    void addItem(const QString &id, qint64 time, int showstate = 2, const QVariant &userId = QVariant(),
                 int type = 2, const QString &tags = QString(), const QString &folderId = QString())
    {
        m_raw->insert(QStringLiteral("localstorage_v0"), {{"id", id},
                                                          {"type", type},
                                                          {"content", ""},
                                                          {"source", "zolq.exe"},
                                                          {"timestamp", time},
                                                          {"deletemark", 0},
                                                          {"showstate", showstate},
                                                          {"userid", userId},
                                                          {"tag", tags},
                                                          {"folderid", folderId}});
    }

    QSet<QString> ids()
    {
        // A set drops the order, so this serves for what is left in the table; the order of a walk
        // is checked on the list the store returns.
        QSet<QString> result;
        for (const QVariantList &row : m_raw->rows(QStringLiteral("SELECT id FROM localstorage_v0")))
            result.insert(row.at(0).toString());
        return result;
    }

    QVariant tagCount(const char *tag)
    {
        // Returned as a QVariant, so that two counts can stand in one QVariantList and be compared
        // in a single expectation.
        return m_raw->scalar(QStringLiteral("SELECT count FROM localtagstorage_v0 WHERE tag = ?"),
                             {QLatin1String(tag)});
    }

    // Makes the deletion of the row `id` fail, as a locked or damaged page
    // would.
    void refuseDeleting(const char *id)
    {
        // The id is written into the SQL text, since a trigger cannot hold bound parameters, and
        // it is also part of the trigger's name; use ids of letters and digits. The one arg call
        // fills both places of %1. ABORT takes back the failing statement alone and leaves the
        // transaction open, so it is up to the store what becomes of the steps before it.
        m_raw->exec(
            QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE DELETE ON localstorage_v0 WHEN old.id = '%1' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(QLatin1String(id)));
    }

    // Makes the tombstone of `id` fail after its row is gone.
    void refuseTombstone(const char *id)
    {
        // The trigger sits on deletestorage_v0, so the delete from localstorage_v0 goes through
        // and the error comes from the insert that should record it.
        m_raw->exec(
            QStringLiteral("CREATE TRIGGER refuse_tomb_%1 BEFORE INSERT ON deletestorage_v0 WHEN new.id = "
                           "'%1' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(QLatin1String(id)));
    }

    qint64 m_now = 0;
};

QSet<QString> setOf(const QStringList &list)
{
    // Used where the order of the removals is not the point. Duplicates collapse here, so a caller
    // that cares about them has to compare the sizes as well.
    return QSet<QString>(list.cbegin(), list.cend());
}

// ---------------------------------------------------------------------------
// Clearing

TEST_F(MaintenanceTest, ClearingTagsEmptiesTheTableAndEveryTagList)
{
    // The item carries both seeded tags, so the tag table and the item's own list both have
    // something to lose.
    addItem(QStringLiteral("m1"), 1, 2, QVariant(), 2, QStringLiteral("a;b"));
    ASSERT_TRUE(m_store.clearAllTags());
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localtagstorage_v0")), 0);
    // m1 is the only row, so this single value is its tag list.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT tag FROM localstorage_v0")), "");
}

// Three rows tell the rules apart. f1 has type 256 exactly and is deleted. "odd" has type 257,
// that is 256 + 1, and stays, so the comparison is with the whole type and not with the 256 bit.
// m1 is an ordinary item. The two survivors lose their folder id.
TEST_F(MaintenanceTest, ClearingFoldersRemovesFolderItemsWithoutTombstones)
{
    m_raw->exec(QStringLiteral("INSERT INTO folderstorage_v0 (folderid, folder) VALUES ('f1', 'Work')"));
    addItem(QStringLiteral("f1"), 1, 1, QVariant(), 256);
    addItem(QStringLiteral("odd"), 1, 1, QVariant(), 257, QString(), QStringLiteral("f1"));
    addItem(QStringLiteral("m1"), 1, 3, QVariant(), 2, QString(), QStringLiteral("f1"));
    ASSERT_TRUE(m_store.clearAllFolders());
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM folderstorage_v0")), 0);
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT id, folderid FROM localstorage_v0 ORDER BY id")),
              (std::vector<QVariantList>{{"m1", ""}, {"odd", ""}}));
    // The folder item f1 is gone from the table, yet no tombstone is written for it, unlike for
    // items removed by expiry or trimming.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0")), 0);
}

TEST(ClosedStoreTest, MaintenanceAnswersFalseOnAClosedStore)
{
    // The store is deliberately left unopened. Each call has to report failure through its return
    // value.
    KxLocalStorage store;
    QStringList list;
    EXPECT_FALSE(store.clearAllTags());
    EXPECT_FALSE(store.clearAllFolders());
    EXPECT_FALSE(store.removeExpiredItems({}, list, 0));
    EXPECT_FALSE(store.trimItems({}, 0, list));
    EXPECT_FALSE(store.queryItemsByMd5(list));
}

// ---------------------------------------------------------------------------
// Expiry

struct ExpiryRow
{
    const char *id;
    qint64 age; // milliseconds before now
    int showstate;
    const char *userId; // nullptr for NULL
    int type;
    bool expiresAnonymous; // nobody signed in
    bool expiresForU1;     // u1 signed in
};

// The test passes a limit of 2 days, so rows of 3 days are past it and the one of half a day is
// not. Types 0x100 and 0x102 both stay: here the folder bit alone protects a row, whereas clearing
// the folders looks for exactly 256. "kept" would expire but is named in the keep list. oldOfU1
// goes just when u1 is signed in, and oldOfU2 in neither run.
const ExpiryRow kExpiryRows[] = {
    {"old", 3 * kDay, 2, nullptr, 2, true, true},
    {"oldUnset", 3 * kDay, 0, "", 4, true, true},
    {"oldPageCopy", 3 * kDay, 1, nullptr, 0x12, false, false},
    {"oldInFolder", 3 * kDay, 3, nullptr, 2, false, false},
    {"oldFolderItem", 3 * kDay, 2, nullptr, 0x100, false, false},
    {"oldFolderBit", 3 * kDay, 2, nullptr, 0x102, false, false},
    {"oldOfU1", 3 * kDay, 2, "u1", 2, false, true},
    {"oldOfU2", 3 * kDay, 2, "u2", 2, false, false},
    {"recent", kDay / 2, 2, nullptr, 2, false, false},
    {"kept", 3 * kDay, 2, nullptr, 2, false, false},
};

// The parameter tells whether u1 is signed in while the expiry runs; the rows are the same in both
// runs.
class ExpiryTest : public MaintenanceTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // Has to come before the loop, which needs both the open database and m_now.
        MaintenanceTest::SetUp();
        // A nullptr owner becomes an empty QVariant and so a NULL in the table, while the "" of
        // oldUnset is stored as an empty text. Both have to count as owned by nobody.
        for (const ExpiryRow &row : kExpiryRows)
            addItem(QLatin1String(row.id), m_now - row.age, row.showstate,
                    row.userId ? QVariant(QLatin1String(row.userId)) : QVariant(), row.type);
    }
};

TEST_P(ExpiryTest, OnlyUnfiledItemsOfNobodyOrTheSignedInUserExpire)
{
    const bool signedIn = GetParam();
    std::unique_ptr<SignedInUser> user;
    // Declared outside the if, so that the user object lives until the end of the test and not
    // just to the end of the branch.
    if (signedIn)
        user = std::make_unique<SignedInUser>(QStringLiteral("u1"));

    QStringList removed{QStringLiteral("stale entry")};
    ASSERT_TRUE(m_store.removeExpiredItems({QStringLiteral("kept")}, removed, 2));
    // The expected sets are derived from the table of rows, so a new row there needs no change
    // here; each row lands in exactly one of the two sets.
    QSet<QString> expected;
    QSet<QString> remaining;
    for (const ExpiryRow &row : kExpiryRows) {
        if (signedIn ? row.expiresForU1 : row.expiresAnonymous)
            expected.insert(QLatin1String(row.id));
        else
            remaining.insert(QLatin1String(row.id));
    }
    EXPECT_EQ(setOf(removed), expected) << "the list is replaced, not appended to";
    // The comparison above goes through sets and would miss an id reported twice; equal sizes rule
    // that out.
    EXPECT_EQ(removed.size(), expected.size());
    EXPECT_EQ(ids(), remaining);
    // One tombstone per removed id, neither missing nor doubled.
    for (const QString &id : expected)
        EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0 WHERE id = ?"), {id}),
                  1);
}

INSTANTIATE_TEST_SUITE_P(Login, ExpiryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "SignedInAsU1" : "NobodySignedIn");
                         });

TEST_F(MaintenanceTest, ZeroDaysExpiresEverythingOlderThanNow)
{
    // With 0 days the limit is the present moment. m1 is dated 5 ms before m_now, which was read
    // before the call, so it is already past; a date one day ahead is not.
    addItem(QStringLiteral("m1"), m_now - 5);
    addItem(QStringLiteral("future"), m_now + kDay);
    QStringList removed;
    ASSERT_TRUE(m_store.removeExpiredItems({}, removed, 0));
    EXPECT_EQ(removed, QStringList{QStringLiteral("m1")});
}

TEST_F(MaintenanceTest, AnExpiredItemLowersItsTagCountsBeforeItGoes)
{
    // The list says "B" while the seeded tag is "b". Both counts are expected at 9, so a tag is
    // found in the count table whatever its case.
    addItem(QStringLiteral("m1"), 1, 2, QVariant(), 2, QStringLiteral("a;B"));
    QStringList removed;
    ASSERT_TRUE(m_store.removeExpiredItems({}, removed, 0));
    EXPECT_EQ((QVariantList{tagCount("a"), tagCount("b")}), (QVariantList{9, 9}));
}

TEST_F(MaintenanceTest, ExpiryReportsOnlyTheRowsReallyRemoved)
{
    // The caller deletes the item folders of every md5 reported: one reported
    // in error costs a remaining item its files.
    for (int i = 1; i <= 4; ++i)
        addItem(QStringLiteral("m%1").arg(i), i);
    // The timestamps 1 to 4 make m1 the oldest. The walk takes m1 and m2, fails at m3 and does not
    // reach m4. It answers false although two rows are gone, so a caller has to use the list even
    // after a failure.
    refuseDeleting("m3");
    QStringList removed;
    EXPECT_FALSE(m_store.removeExpiredItems({}, removed, 0));
    // Computed from what is really left in the table, so the report is held against the facts
    // rather than against a fixed list.
    const QSet<QString> gone = QSet<QString>{"m1", "m2", "m3", "m4"} - ids();
    EXPECT_EQ(setOf(removed), gone);
    EXPECT_FALSE(removed.contains(QStringLiteral("m3")));
    EXPECT_TRUE(ids().contains(QStringLiteral("m4"))) << "the walk stops at the failure";
}

TEST_F(MaintenanceTest, ARowGoneWithoutItsTombstoneStillCountsAsRemoved)
{
    for (int i = 1; i <= 3; ++i)
        addItem(QStringLiteral("m%1").arg(i), i);
    // The walk removes m1 completely, deletes the row of m2, then fails on its tombstone. The
    // deletion of m2 is not taken back, so m2 must be reported; m3 is not reached.
    refuseTombstone("m2");
    QStringList removed;
    EXPECT_FALSE(m_store.removeExpiredItems({}, removed, 0));
    EXPECT_EQ(removed, (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(ids(), QSet<QString>{QStringLiteral("m3")});
}

// ---------------------------------------------------------------------------
// Trimming

class TrimTest : public MaintenanceTest
{
protected:
    // Items "i1" (oldest) to "i<n>" (newest), timestamps 1000 + i.
    void addItems(int n)
    {
        // Distinct timestamps make "newest first" unambiguous, so tests can compare the removed
        // list in order.
        for (int i = 1; i <= n; ++i)
            addItem(QStringLiteral("i%1").arg(i), 1000 + i);
    }
};

TEST_F(TrimTest, NothingGoesWhileTheHistoryIsNotAboveItsSize)
{
    addItems(10);
    QStringList removed;
    // Ten items with a size of 10 leave nothing to do, and the answer is false. False therefore
    // does not always mean an error here: an empty list together with false can simply be a
    // history that is small enough.
    EXPECT_FALSE(m_store.trimItems({}, 10, removed));
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(ids().size(), 10);
}

TEST_F(TrimTest, TheOldestBeyondTheSizeGoExceptTheKeptOnes)
{
    addItems(15);
    QStringList removed;
    // Of 15 items the newest ten, i15 to i6, stay. The candidates are i5 to i1, and i2 is on the
    // keep list. No other item is taken in its place, so 11 rows remain instead of 10.
    ASSERT_TRUE(m_store.trimItems({QStringLiteral("i2")}, 10, removed));
    EXPECT_EQ(removed, (QStringList{"i5", "i4", "i3", "i1"})) << "newest first, as selected";
    EXPECT_EQ(ids().size(), 11) << "a kept row still counts";
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0")), 4);
}

TEST_F(TrimTest, ALongTrimStopsAtAFailingItemAndKeepsWhatWentBefore)
{
    // Builds 1200 rows in one statement, m0001 to m1200, with timestamp i, text "text i" and the
    // tag a. The count of a is set to 1200 to agree with them. The ids are padded to four digits.
    m_raw->exec(QStringLiteral(
        "UPDATE localtagstorage_v0 SET count = 1200 WHERE tag = 'a'; INSERT INTO localstorage_v0 (id, type, "
        "content, source, realtext, timestamp, deletemark, showstate, tag) WITH RECURSIVE n(i) AS (SELECT 1 "
        "UNION ALL SELECT i + 1 FROM n WHERE i < 1200) SELECT printf('m%04d', i), 2, '', 'zolq.exe', "
        "printf('text %d', i), i, 0, 2, 'a' FROM n"));
    refuseDeleting("m0600");
    // A second store on the same file, of the type that gives the test access to its database
    // object for the statement log.
    ReachableStore<KxLocalStorage> store;
    store.open(m_path);
    // Started after open, so the statements that opening runs are not in the log.
    StatementLog log(store.kdb());
    QStringList removed;
    EXPECT_FALSE(store.trimItems({}, 100, removed));
    // Taken right after the walk, before the query further down runs statements of its own.
    const QStringList statements = log.statements();

    // The walk goes newest first from m1100 and stops at m0600.
    QStringList expected;
    // Gives m1100 down to m0601, 500 ids, padded to four digits as the SQL's printf pads them.
    for (int i = 1100; i > 600; --i)
        expected.append(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')));
    EXPECT_EQ(removed, expected);
    const QSet<QString> left = ids();
    // 1200 rows less the 500 removed: the newest 100 that were to stay, and m0600 down to m0001,
    // which the walk did not get past.
    EXPECT_EQ(left.size(), 700);
    EXPECT_TRUE(left.contains(QStringLiteral("m0600")) && left.contains(QStringLiteral("m0001")) &&
                left.contains(QStringLiteral("m1101")) && !left.contains(QStringLiteral("m0601")));
    EXPECT_EQ(tagCount("a"), 700) << "the failed item's step was undone with its tag count";
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0")), 500);
    QVariantMap answer;
    // Asks for a text rather than counting rows, which also shows that the removals reached the
    // word search: "text 1100" holds 110 as well, but its row is gone, so 11 texts match and not
    // 12.
    ASSERT_TRUE(store.queryForUser(QStringLiteral("{\"realtext\": \"110\"}"), answer, QString()));
    EXPECT_EQ(answer.value(QStringLiteral("totalCnt")).toInt(), 11) << "m0110, m1101 to m1110";

    // The steps' undo records were kept in memory for the walk's whole
    // transaction: set before it began, put back after it ended.
    const int inMemory = statements.indexOf(QStringLiteral("PRAGMA temp_store = 2"));
    const int begin = statements.indexOf(QStringLiteral("BEGIN IMMEDIATE"));
    const int commit = statements.lastIndexOf(QStringLiteral("COMMIT"));
    const int putBack = statements.lastIndexOf(QStringLiteral("PRAGMA temp_store = 0"));
    // indexOf answers -1 for a statement that is not in the log. Requiring inMemory to be at least
    // 0 and begin to be greater therefore also requires that both were run.
    EXPECT_TRUE(inMemory >= 0 && inMemory < begin && commit < putBack)
        << inMemory << " " << begin << " " << commit << " " << putBack;
}

TEST_F(TrimTest, KeepingAllTheOldestRemovesNothing)
{
    addItems(15);
    QStringList removed;
    // The five candidates beyond the size are all on the keep list. There was something to trim,
    // so the answer is true even with an empty list, in contrast to a history that is not above
    // its size.
    ASSERT_TRUE(m_store.trimItems({"i1", "i2", "i3", "i4", "i5"}, 10, removed));
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(ids().size(), 15);
}

TEST_F(TrimTest, TheKeepListNamesItsMd5Exactly)
{
    addItems(6);
    QStringList removed;
    // With six items and a size of 3 the candidates are i3, i2 and i1. "I1" differs in case and
    // "i3 " in a trailing blank, so neither protects its item; the repeated i2 does no harm.
    ASSERT_TRUE(m_store.trimItems({"I1", "i2", "i2", "i3 "}, 3, removed));
    EXPECT_EQ(removed, (QStringList{"i3", "i1"})) << "only i2 is named as it is";
    removed.clear();
    addItem(QStringLiteral("old"), 1);
    // The same exactness for expiry: "OLD" does not protect "old". With 0 days the seeded
    // timestamps, close to 1970, are far past the limit, so i4 stays purely because it is named.
    ASSERT_TRUE(m_store.removeExpiredItems({QStringLiteral("OLD"), QStringLiteral("i4")}, removed, 0));
    EXPECT_FALSE(removed.contains(QStringLiteral("i4")));
    EXPECT_TRUE(removed.contains(QStringLiteral("old")));
}

TEST_F(TrimTest, FolderItemsNeitherCountNorGo)
{
    addItems(10);
    // Folder items older than every item: trimming would take them first.
    addItem(QStringLiteral("f1"), 1, 1, QVariant(), 0x100);
    addItem(QStringLiteral("f2"), 2, 1, QVariant(), 0x100);
    QStringList removed;
    EXPECT_FALSE(m_store.trimItems({}, 10, removed)) << "ten items are not above ten";

    // Timestamp 1000 puts i0 just before i1, so it becomes the oldest of eleven items and the one
    // to go, although f1 and f2 are older still.
    addItem(QStringLiteral("i0"), 1000);
    ASSERT_TRUE(m_store.trimItems({}, 10, removed));
    EXPECT_EQ(removed, QStringList{QStringLiteral("i0")});
    EXPECT_TRUE(ids().contains(QStringLiteral("f1")) && ids().contains(QStringLiteral("f2")));
}

TEST_F(TrimTest, TrimmedItemsLowerTheirTagCounts)
{
    // Timestamp 1 makes this the oldest of four items, so a size of 3 removes exactly the one that
    // has tags.
    addItem(QStringLiteral("old"), 1, 2, QVariant(), 2, QStringLiteral("a;b"));
    addItems(3);
    QStringList removed;
    ASSERT_TRUE(m_store.trimItems({}, 3, removed));
    EXPECT_EQ(removed, QStringList{QStringLiteral("old")});
    EXPECT_EQ((QVariantList{tagCount("a"), tagCount("b")}), (QVariantList{9, 9}));
}

TEST_F(TrimTest, TheCallersListedItemsGoToo)
{
    addItems(4);
    addItem(QStringLiteral("listed"), 5000, 2, QVariant(), 2, QStringLiteral("a"));
    QStringList removed{QStringLiteral("listed")};
    // The list is input as well as output. "listed" is the newest of five rows and still goes
    // first. The candidates are chosen with it counted: listed, i4 and i3 fill the three places,
    // so i2 and i1 go too, and two rows remain rather than three.
    ASSERT_TRUE(m_store.trimItems({}, 3, removed));
    EXPECT_EQ(removed, (QStringList{"listed", "i2", "i1"}));
    EXPECT_EQ(ids(), (QSet<QString>{"i3", "i4"}));
    EXPECT_EQ(tagCount("a"), 9);
}

TEST_F(TrimTest, TrimmingReportsOnlyTheRowsReallyRemoved)
{
    addItems(8);
    // The candidates are i4, i3, i2 and i1, in this order. The first two go, i2 is refused and i1
    // is not tried, which leaves 6 of 8 rows.
    refuseDeleting("i2");
    QStringList removed;
    EXPECT_FALSE(m_store.trimItems({}, 4, removed));
    EXPECT_EQ(removed, (QStringList{QStringLiteral("i4"), QStringLiteral("i3")}));
    EXPECT_EQ(ids().size(), 6);
    EXPECT_TRUE(ids().contains(QStringLiteral("i1")) && ids().contains(QStringLiteral("i2")));
}

// ---------------------------------------------------------------------------
// The md5 list

TEST_F(MaintenanceTest, TheMd5ListHoldsEveryRowTheQueryShows)
{
    QStringList md5s{QStringLiteral("stale")};
    ASSERT_TRUE(m_store.queryItemsByMd5(md5s));
    EXPECT_TRUE(md5s.isEmpty());

    // 45 is more than the 40 rows of a default page, so a list that went through the paged query
    // would come out short.
    for (int i = 0; i < 45; ++i)
        addItem(QStringLiteral("m%1").arg(i), 1000 + i);
    addItem(QStringLiteral("ofU1"), 5000, 2, QStringLiteral("u1"));
    ASSERT_TRUE(m_store.queryItemsByMd5(md5s));
    EXPECT_EQ(md5s.size(), 45) << "all of them, not a page of 40; the user's row is hidden";
    EXPECT_EQ(md5s.first(), QStringLiteral("m44"));

    SignedInUser user(QStringLiteral("u1"));
    // md5s still holds the 45 entries of the call before. 46 and not 91 shows that the list is
    // filled anew, now with the row of u1.
    ASSERT_TRUE(m_store.queryItemsByMd5(md5s));
    EXPECT_EQ(md5s.size(), 46);
}

TEST(FavoriteMaintenanceTest, TheFavouritesListTheirMd5Too)
{
    testsupport::storageRoot();
    QTemporaryDir dir;
    KxLocalFavoriteStorage store;
    store.open(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    testsupport::RawSqlite raw(dir.filePath(QStringLiteral("fabro_clipbrd.db")));
    // 41 rows are one more than a page. The favourites are checked on their own, since their table
    // is queried by a different store class.
    for (int i = 0; i < 41; ++i)
        raw.insert(QStringLiteral("localstorage_v0"),
                   {{"id", QStringLiteral("m%1").arg(i)}, {"type", 2}, {"timestamp", i}, {"showstate", 2}});
    QStringList md5s;
    ASSERT_TRUE(store.queryItemsByMd5(md5s));
    EXPECT_EQ(md5s.size(), 41);
}

// ---------------------------------------------------------------------------
// Walks: one transaction, one step per item

TEST_F(TrimTest, AFailedItemsStepIsUndoneAloneCountsIncluded)
{
    addItems(6);
    // Timestamp 1000 makes "tagged" the oldest of seven items, so with a size of 3 it comes last
    // in the walk, after i3, i2 and i1. Its failure must not take those three back.
    addItem(QStringLiteral("tagged"), 1000, 2, QVariant(), 2, QStringLiteral("a;b"));
    refuseDeleting("tagged");
    QStringList removed;
    EXPECT_FALSE(m_store.trimItems({}, 3, removed));
    EXPECT_EQ(removed, (QStringList{"i3", "i2", "i1"})) << "newest first, up to the refused item";
    EXPECT_EQ((QVariantList{tagCount("a"), tagCount("b")}), (QVariantList{10, 10}))
        << "the refused item keeps its row and its counts";
}

TEST_F(MaintenanceTest, AWalkCommitsOnceForAllItsItems)
{
    ReachableStore<KxLocalStorage> store;
    store.open(m_path);
    for (int i = 1; i <= 20; ++i)
        addItem(QStringLiteral("m%1").arg(i), i, 2, QVariant(), 2, QStringLiteral("a"));
    StatementLog log(store.kdb());
    QStringList removed;
    ASSERT_TRUE(store.trimItems({}, 15, removed));
    EXPECT_EQ(removed.size(), 5);
    EXPECT_EQ(log.count(QStringLiteral("BEGIN IMMEDIATE")), 1);
    EXPECT_EQ(log.count(QStringLiteral("COMMIT")), 1);
    // 20 items and a size of 15 leave five to remove, and as each of them has a tag, each gets a
    // savepoint inside the one transaction. The count of a falls from 10 to 5.
    EXPECT_EQ(log.count(QStringLiteral("SAVEPOINT")), 5);
    EXPECT_EQ(tagCount("a"), 5);
}

TEST_F(MaintenanceTest, AWalkFindsEachRowOnceAndTakesAStepOnlyForCountsToLower)
{
    ReachableStore<KxLocalStorage> store;
    store.open(m_path);
    // The odd items carry the tag, the even ones none. A size of 4 removes m6 to m1, so the tagged
    // ones among them are m5, m3 and m1: three savepoints, and a count of 10 - 3 = 7.
    for (int i = 1; i <= 10; ++i)
        addItem(QStringLiteral("m%1").arg(i), i, 2, QVariant(), 2, i % 2 ? QStringLiteral("a") : QString());
    StatementLog log(store.kdb());
    QStringList removed;
    ASSERT_TRUE(store.trimItems({}, 4, removed));
    EXPECT_EQ(removed.size(), 6);
    EXPECT_EQ(log.count(QStringLiteral("SELECT rowid, tag FROM localstorage_v0 WHERE id = ?")), 6);
    EXPECT_EQ(log.count(QStringLiteral("DELETE FROM localstorage_v0 WHERE rowid = ?")), 6);
    // The same text is part of the SELECT counted above. Six again means that those six are the
    // whole of it, and that the delete by rowid needs no second search.
    EXPECT_EQ(log.count(QStringLiteral("WHERE id = ?")), 6) << "no other lookup by md5";
    EXPECT_EQ(log.count(QStringLiteral("SAVEPOINT")), 3) << "the three tagged items of m1 to m6";
    EXPECT_EQ(tagCount("a"), 7);
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0")), 6);
}

// How a failing item ends a walk, with tags or without: what it reports, what
// stays of it.
struct FailingItemCase
{
    const char *name;
    // The failing item's tag list.
    const char *tags;
    // Whether its row's deletion fails (else its tombstone does).
    bool deletionFails;
};

class FailingItemTest : public MaintenanceTest, public ::testing::WithParamInterface<FailingItemCase>
{
};

TEST_P(FailingItemTest, TheWalkStopsThereAndReportsOnlyWhatIsGone)
{
    // m1 (oldest) to m4; the walk goes newest first from m3 and fails at m2.
    for (int i = 1; i <= 4; ++i)
        addItem(QStringLiteral("m%1").arg(i), i, 2, QVariant(), 2,
                i == 2 ? QLatin1String(GetParam().tags) : QStringLiteral("b"));
    // Four items and a size of 1 leave m4 and make m3, m2 and m1 the candidates. m1 stays in all
    // cases, because the walk ends at m2.
    if (GetParam().deletionFails)
        refuseDeleting("m2");
    else
        refuseTombstone("m2");
    QStringList removed;
    EXPECT_FALSE(m_store.trimItems({}, 1, removed));

    const bool gone = !GetParam().deletionFails;
    EXPECT_EQ(removed, gone ? QStringList({"m3", "m2"}) : QStringList{"m3"});
    EXPECT_EQ(ids(), gone ? QSet<QString>({"m1", "m4"}) : QSet<QString>({"m1", "m2", "m4"}));
    // Counts the places and not the distinct tags: "a;a" and "a;;a" both give 2, so the expected
    // count is 8 once the row is gone. A tag listed twice is lowered twice, and an empty place
    // between separators lowers nothing.
    const int lowered = QString::fromLatin1(GetParam().tags).count(QLatin1Char('a'));
    EXPECT_EQ(tagCount("a"), gone ? 10 - lowered : 10) << "lowered only for a row that is gone";
    EXPECT_EQ(tagCount("b"), 9) << "m3's count stays lowered";
    // This is the tombstone of m3. m2 has none in either case: its row is still there, or the
    // tombstone was the very thing refused.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0")), 1);
}

// Items with tags are removed inside a savepoint and those without are not, so both kinds of
// failure are tried on both kinds of item.
const FailingItemCase kFailingItemCases[] = {
    {"UntaggedRowRefused", "", true},
    {"TaggedRowRefused", "a;a", true},
    {"UntaggedTombstoneRefused", "", false},
    {"TaggedTombstoneRefused", "a;;a", false},
};

INSTANTIATE_TEST_SUITE_P(Walks, FailingItemTest, ::testing::ValuesIn(kFailingItemCases),
                         [](const ::testing::TestParamInfo<FailingItemCase> &info) { return info.param.name; });

TEST_F(TrimTest, AListedMd5WithoutARowGetsItsTombstoneAndAnExistingOneKeepsItsTime)
{
    addItems(3);
    m_raw->exec(QStringLiteral("INSERT INTO deletestorage_v0 (id, timestamp) VALUES ('i1', 5)"));
    QStringList removed{QStringLiteral("ghost")};
    // With a size of 2 the candidate is i1. "ghost" has no row, yet it is reported and gets a
    // tombstone. i1 has one of time 5 already, and the removal leaves that time as it is.
    ASSERT_TRUE(m_store.trimItems({}, 2, removed));
    EXPECT_EQ(removed, (QStringList{"ghost", "i1"}));
    EXPECT_EQ(ids(), (QSet<QString>{"i2", "i3"}));
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT timestamp FROM deletestorage_v0 WHERE id = 'i1'")), 5);
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0 WHERE id = 'ghost'")), 1);

    // An md5 in another case names the same row, and the same tombstone.
    addItem(QStringLiteral("i4"), 1);
    // i4 has timestamp 1 and is the oldest of three, so it is both listed, in capitals, and chosen
    // for trimming. The listed pass deletes the row, and the second pass still reports "i4".
    removed = QStringList{QStringLiteral("I4")};
    ASSERT_TRUE(m_store.trimItems({}, 2, removed));
    EXPECT_EQ(removed, (QStringList{"I4", "i4"})) << "the listed one, then the oldest, already gone";
    EXPECT_EQ(ids(), (QSet<QString>{"i2", "i3"}));
    // ghost, i1 and one for I4 and i4 together.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM deletestorage_v0")), 3);
}

TEST_F(MaintenanceTest, ALongWalkWidensThePageCacheForItsTransactionOnly)
{
    m_raw->exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) INSERT INTO "
        "localstorage_v0 (id, type, content, source, timestamp, deletemark, showstate, realtext) SELECT 'm' "
        "|| i, 2, "
        "'', 'zolq.exe', i, 0, 2, 'text ' || i FROM n"));
    ReachableStore<KxLocalStorage> store;
    store.open(m_path);
    // Asked on the store's own connection, because SQLite keeps cache_size per connection and
    // another one would show its own value.
    const auto cacheSize = [&store] {
        KDBQuery size;
        EXPECT_TRUE(store.kdb().execQuery(QStringLiteral("PRAGMA cache_size"), {}, size));
        return size.getIntField(0, 0);
    };
    const int before = cacheSize();
    StatementLog log(store.kdb());
    QStringList removed;
    ASSERT_TRUE(store.trimItems({}, 10, removed));
    EXPECT_EQ(removed.size(), 1190);
    // SQLite reads a negative cache size as KiB, so -65536 stands for 64 MiB, whatever the page
    // size is. It is set once for the walk, and the check below sees the former value again.
    EXPECT_EQ(log.count(QStringLiteral("PRAGMA cache_size = -65536")), 1);
    EXPECT_EQ(cacheSize(), before);
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localstorage_v0")), 10);
}

struct WalkCase
{
    const char *name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    bool (*walk)(KxLocalStorage &store, QStringList &removed);
    int removedCount;
    // Whether the walk takes the texts out of the search index by rebuilding
    // it, rather than one by one.
    bool rebuilds;
};

class WalkIndexTest : public MaintenanceTest, public ::testing::WithParamInterface<WalkCase>
{
};

TEST_P(WalkIndexTest, TheSearchIndexStillAnswersAsAScan)
{
    for (int i = 1; i <= 30; ++i) {
        // Gives the odd items offsets of 1 to 29 ms and the even ones 2000 to 30000 ms. The time
        // order thus differs from the order of insertion, so a walk that followed the rowids would
        // remove the wrong rows.
        addItem(QStringLiteral("m%1").arg(i), m_now - 100000 + i * (i % 2 ? 1 : 1000));
        m_raw->exec(QStringLiteral("UPDATE localstorage_v0 SET realtext = ? WHERE id = ?"),
                    {QStringLiteral("revenue report %1").arg(i), QStringLiteral("m%1").arg(i)});
    }
    ReachableStore<KxLocalStorage> store;
    store.open(m_path);
    ASSERT_TRUE(store.hasSearchIndex());
    StatementLog log(store.kdb());
    QStringList removed;
    ASSERT_TRUE(GetParam().walk(store, removed));
    EXPECT_EQ(removed.size(), GetParam().removedCount);
    // The two ways exclude each other. With a rebuild the index is emptied in one go and the
    // delete trigger must not run at all; without one it runs once per removed row.
    EXPECT_EQ(log.count(QStringLiteral("'delete-all'")) > 0, GetParam().rebuilds);
    EXPECT_EQ(log.count(QStringLiteral("-- TRIGGER localstorage_v0_search_delete")),
              GetParam().rebuilds ? 0 : GetParam().removedCount);

    ReachableStore<KxLocalStorage> scanning;
    scanning.open(m_path);
    scanning.useSearchIndex(false);
    // "report 1" is two words, and a row needs just one of them, so it matches all the remaining
    // rows as "revenue" does. "port" lies inside "report". This is why one expected total fits all
    // three searches.
    for (const char *words : {"revenue", "report 1", "port"}) {
        const QString condition =
            QStringLiteral("{\"realtext\": \"%1\", \"nolimit\": 1}").arg(QLatin1String(words));
        QVariantMap indexed;
        QVariantMap scanned;
        ASSERT_TRUE(store.queryForUser(condition, indexed, QString()));
        ASSERT_TRUE(scanning.queryForUser(condition, scanned, QString()));
        EXPECT_EQ(indexed, scanned) << words;
        EXPECT_EQ(indexed.value(QStringLiteral("totalCnt")).toInt(), 30 - GetParam().removedCount) << words;
    }
    // The trigger is back for the removals to come.
    EXPECT_EQ(m_raw->scalar(QStringLiteral(
                  "SELECT COUNT(*) FROM sqlite_master WHERE name = 'localstorage_v0_search_delete'")),
              1);
}

// All start from 30 items. Trimming to 25 removes 5 one by one; trimming to 5 removes 25, and
// expiry with two items kept removes 28, both by rebuilding the index.
const WalkCase kWalkCases[] = {
    {"TrimmingAFew",
     [](KxLocalStorage &store, QStringList &removed) { return store.trimItems({}, 25, removed); }, 5, false},
    {"TrimmingMost",
     [](KxLocalStorage &store, QStringList &removed) { return store.trimItems({}, 5, removed); }, 25, true},
    {"ExpiringMost",
     [](KxLocalStorage &store, QStringList &removed) {
         return store.removeExpiredItems({QStringLiteral("m1"), QStringLiteral("m2")}, removed, 0);
     },
     28, true},
};

INSTANTIATE_TEST_SUITE_P(Walks, WalkIndexTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase> &info) { return info.param.name; });

} // namespace
