/*
 * Checks the files behind the history store and the two favourites stores: the schema of a new
 * file, the upgrade of an older one, the replacement of a damaged one, counts and tombstones, text
 * encoding, the full-text search index, and one transaction per operation. Most tests prepare a
 * file through RawSqlite, open or use a store on it, and read the file again through a raw
 * connection. Schemas are compared as sorted lists of whole CREATE texts, so the constants below
 * have to match what the stores create character by character. Statement traces and refusing
 * triggers show steps that the final rows alone would not.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"
#include "testsupport.h"

#include "kxfavoritestorage.h"
#include "kxlocalfavoritestorage.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using clpbrd::KxFavoriteStorage;
using clpbrd::KxLocalFavoriteStorage;
using clpbrd::KxLocalStorage;
using clpbrd::KxMultiItemData;
using testsupport::RawSqlite;
using testsupport::ReachableStore;
using testsupport::StatementLog;

// The CREATE texts as the files in use hold them.
const char kHistoryItems[] = "CREATE TABLE localstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, tag "
                             "TEXT , folderid TEXT , type "
                             "INTEGER NOT NULL , content TEXT NOT NULL , source TEXT NOT NULL , timestamp "
                             "INTEGER NOT NULL , deletemark "
                             "INTEGER NOT NULL , realtext TEXT ,shapestag TEXT ,showstate INTEGER NOT NULL "
                             "DEFAULT 0 ,userid TEXT , used "
                             "INTEGER DEFAULT 0)";
// Shared by the history file and the user's favourites file; the cloud copy has no such table.
const char kTombstones[] =
    "CREATE TABLE deletestorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, timestamp INTEGER NOT NULL)";
// Has a count column, which the favourites' tag table lacks. That is why tag counts work on the
// history store and are refused by the favourites.
const char kHistoryTags[] =
    "CREATE TABLE localtagstorage_v0 (tag TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, count "
    "INTEGER NOT NULL DEFAULT 0, timestamp INTEGER NOT NULL)";
// The id has no NOCASE here, so history folder ids compare exactly, while the names ignore case.
// In the favourites' table it is the other way round.
const char kHistoryFolders[] =
    "CREATE TABLE folderstorage_v0 (folderid TEXT PRIMARY KEY NOT NULL, folder TEXT COLLATE NOCASE NOT NULL, "
    "type "
    "INTEGER NOT NULL DEFAULT 0, count INTEGER NOT NULL DEFAULT 0, timestamp INTEGER ,extend TEXT)";

// Ours, for the pages of the item query.
const QString kHistoryPageIndex = QStringLiteral(
    "index localstorage_v0_page: CREATE INDEX localstorage_v0_page ON localstorage_v0 (timestamp, "
    "userid, showstate, type)");
// Ours, for the clean-ups of every start: the few rows each one rewrites.
const QStringList kHistoryPartialIndexes = {
    QStringLiteral("index localstorage_v0_unset: CREATE INDEX localstorage_v0_unset ON localstorage_v0 "
                   "(showstate) WHERE showstate = 0"),
    QStringLiteral("index localstorage_v0_tagged: CREATE INDEX localstorage_v0_tagged ON localstorage_v0 "
                   "(tag) WHERE tag IS NOT ''"),
    QStringLiteral("index localstorage_v0_filed: CREATE INDEX localstorage_v0_filed ON localstorage_v0 "
                   "(folderid) WHERE folderid IS NOT ''"),
    QStringLiteral("index localstorage_v0_folderitems: CREATE INDEX localstorage_v0_folderitems ON "
                   "localstorage_v0 (type) WHERE type = 256"),
};

// Ours, for the word search's runs of two characters: the texts' endings.
const QString kHistoryEndingIndex =
    QStringLiteral("index localstorage_v0_ending: CREATE INDEX localstorage_v0_ending ON localstorage_v0 "
                   "(lower(substr(realtext, -2)))");

// Ours, for the word search: the full-text index and the triggers that keep it.
const QStringList kHistorySearchIndex = {
    QStringLiteral("table localstorage_v0_search: CREATE VIRTUAL TABLE localstorage_v0_search USING "
                   "fts5(realtext, content='', tokenize='trigram', detail='none', columnsize=0)"),
    QStringLiteral("trigger localstorage_v0_search_delete: CREATE TRIGGER localstorage_v0_search_delete "
                   "AFTER DELETE ON localstorage_v0 WHEN length(old.realtext) > 0 BEGIN INSERT INTO "
                   "localstorage_v0_search (localstorage_v0_search, rowid, realtext) VALUES ('delete', "
                   "old.rowid, old.realtext); END"),
    QStringLiteral("trigger localstorage_v0_search_insert: CREATE TRIGGER localstorage_v0_search_insert "
                   "AFTER INSERT ON localstorage_v0 WHEN length(new.realtext) > 0 BEGIN INSERT INTO "
                   "localstorage_v0_search (rowid, realtext) VALUES (new.rowid, new.realtext); END"),
    QStringLiteral("trigger localstorage_v0_search_update: CREATE TRIGGER localstorage_v0_search_update "
                   "AFTER UPDATE OF realtext ON localstorage_v0 WHEN old.realtext IS NOT new.realtext BEGIN "
                   "INSERT INTO localstorage_v0_search (localstorage_v0_search, rowid, realtext) SELECT "
                   "'delete', old.rowid, old.realtext WHERE length(old.realtext) > 0; INSERT INTO "
                   "localstorage_v0_search (rowid, realtext) SELECT new.rowid, new.realtext WHERE "
                   "length(new.realtext) > 0; END"),
};

// The schema without the tables that SQLite's full-text module keeps for an
// index of its own ("<index>_data", "<index>_idx", ...), whose texts are the
// module's.
QStringList withoutIndexShadowTables(QStringList entries)
{
    // The module's tables add a suffix to the index's name, and their automatic indexes add a
    // prefix as well; the pattern covers both. The index's own table and its triggers stay in the
    // list, because neither has one of these suffixes.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const QString &entry) {
                                     return entry.contains(QRegularExpression(
                                         QStringLiteral("^(table|index) (sqlite_autoindex_)?"
                                                        "localstorage_v0_search_(config|data|idx|content|"
                                                        "docsize)")));
                                 }),
                  entries.end());
    return entries;
}

// The column shapestag comes last in a new file. An upgraded file holds the same columns in
// another order, so statements must name their columns instead of counting on positions.
const char kFavoriteItems[] = "CREATE TABLE localstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, "
                              "tag TEXT COLLATE NOCASE , folderid "
                              "TEXT , type INTEGER NOT NULL , realtext TEXT ,timestamp INTEGER NOT NULL "
                              ",showstate INTEGER NOT NULL DEFAULT 0 "
                              ",userid TEXT, used INTEGER DEFAULT 0, shapestag TEXT)";
// Without a count column, unlike the history's tag table.
const char kFavoriteTags[] = "CREATE TABLE localtagstorage_v0 (tag TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, "
                             "timestamp INTEGER NOT NULL)";
const char kTagMaps[] =
    "CREATE TABLE localtagmapstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL , tag1 TEXT "
    ", tag2 TEXT , tag3 TEXT , tag4 TEXT , tag5 TEXT , tag6 TEXT , tag7 TEXT , tag8 TEXT , tag9 "
    "TEXT , tag10 TEXT)";
// The columns are those of the history items in the same order; the tag column differs in that it
// ignores case.
const char kAutoCloud[] = "CREATE TABLE autocloudstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, "
                          "tag TEXT COLLATE NOCASE , "
                          "folderid TEXT , type INTEGER NOT NULL , content TEXT NOT NULL , source TEXT NOT "
                          "NULL , timestamp INTEGER NOT "
                          "NULL , deletemark INTEGER NOT NULL , realtext TEXT ,shapestag TEXT ,showstate "
                          "INTEGER NOT NULL DEFAULT 0 "
                          ",userid TEXT , used INTEGER DEFAULT 0)";
const char kTagMapTombstones[] = "CREATE TABLE tagmapdeletestorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE "
                                 "NOT NULL, timestamp INTEGER NOT NULL )";
// The spelling INTERGER is part of the text being compared and must stay. SQLite gives integer
// affinity to any type name that contains INT, so the column behaves like an INTEGER one.
const char kUpdates[] =
    "CREATE TABLE updatelocalstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, timestamp "
    "INTEGER NOT NULL DEFAULT 0, used INTERGER DEFAULT -1)";
// The id ignores case here and there is no count column, the two points in which folders differ in
// behaviour from those of the history.
const char kFavoriteFolders[] = "CREATE TABLE folderstorage_v0 (folderid TEXT PRIMARY KEY COLLATE NOCASE NOT "
                                "NULL, folder TEXT NOT NULL, type "
                                "INTEGER NOT NULL DEFAULT 0, timestamp INTEGER, extend TEXT)";
const char kFolderMaps[] =
    "CREATE TABLE foldermapstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, folderid TEXT)";
// The time is declared as TEXT here, unlike in the other two tombstone tables.
const char kFolderTombstones[] =
    "CREATE TABLE folderdeletestorage_v0 (folderid TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, timestamp TEXT)";

// Builds an entry in the form in which RawSqlite lists the schema: kind, name, colon, CREATE text.
QString table(const char *name, const char *sql)
{
    return QStringLiteral("table %1: %2").arg(QLatin1String(name), QLatin1String(sql));
}

// The primary keys' automatic indexes, listed in sqlite_master without text.
QString keyIndex(const char *tableName)
{
    // The text after the colon stays empty, so deletestorage_v0 gives "index
    // sqlite_autoindex_deletestorage_v0_1: " with its trailing space.
    return QStringLiteral("index sqlite_autoindex_%1_1: ").arg(QLatin1String(tableName));
}

// Brings the expected entries into the order of the listing, so that two lists can be compared as
// they are. The key is the name alone, the second word without its colon; the kind and the CREATE
// text play no part. Names are unique within a schema, so there are no ties whose order could
// vary.
QStringList sorted(QStringList entries)
{
    std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(':')) <
               b.section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(':'));
    });
    return entries;
}

class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        ASSERT_TRUE(m_dir.isValid());
    }

    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // Removed with all its files when the fixture is destroyed, which is after the stores and raw
    // connections of a test have closed.
    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------------------
// Schema of new files

TEST_F(StorageTest, ANewHistoryFileHoldsExactlyTheFourHistoryTables)
{
    const QString path = file("clipbrd.db");
    {
        // The inner scope closes the store before the raw connection reads the file.
        KxLocalStorage store;
        store.open(path);
        ASSERT_TRUE(store.isOpened());
    }
    RawSqlite raw(path);
    // Compared as a whole, so a table or index too many fails just as a missing one does.
    EXPECT_EQ(withoutIndexShadowTables(raw.schema()),
              sorted(QStringList{table("localstorage_v0", kHistoryItems), keyIndex("localstorage_v0"),
                                 table("deletestorage_v0", kTombstones), keyIndex("deletestorage_v0"),
                                 table("localtagstorage_v0", kHistoryTags), keyIndex("localtagstorage_v0"),
                                 table("folderstorage_v0", kHistoryFolders), keyIndex("folderstorage_v0"),
                                 kHistoryPageIndex, kHistoryEndingIndex} +
                     kHistoryPartialIndexes + kHistorySearchIndex));
}

// The nine tables that both favourites stores share; the item tombstones are the single difference
// between the cloud copy and the user's store.
QStringList favoriteSchema(bool withTombstones)
{
    QStringList entries = {
        table("localstorage_v0", kFavoriteItems),           keyIndex("localstorage_v0"),
        table("localtagstorage_v0", kFavoriteTags),         keyIndex("localtagstorage_v0"),
        table("localtagmapstorage_v0", kTagMaps),           keyIndex("localtagmapstorage_v0"),
        table("autocloudstorage_v0", kAutoCloud),           keyIndex("autocloudstorage_v0"),
        table("tagmapdeletestorage_v0", kTagMapTombstones), keyIndex("tagmapdeletestorage_v0"),
        table("updatelocalstorage_v0", kUpdates),           keyIndex("updatelocalstorage_v0"),
        table("folderstorage_v0", kFavoriteFolders),        keyIndex("folderstorage_v0"),
        table("foldermapstorage_v0", kFolderMaps),          keyIndex("foldermapstorage_v0"),
        table("folderdeletestorage_v0", kFolderTombstones), keyIndex("folderdeletestorage_v0")};
    if (withTombstones)
        entries << table("deletestorage_v0", kTombstones) << keyIndex("deletestorage_v0");
    return sorted(entries);
}

TEST_F(StorageTest, ANewFavouritesFileHoldsNineTablesForTheCloudCopyAndTenForTheUsersStore)
{
    const QString cloudPath = file("cloud.db");
    const QString userPath = file("fabro_clipbrd.db");
    {
        KxFavoriteStorage cloud;
        cloud.open(cloudPath);
        KxLocalFavoriteStorage user;
        user.open(userPath);
        ASSERT_TRUE(cloud.isOpened());
        ASSERT_TRUE(user.isOpened());
    }
    RawSqlite cloudRaw(cloudPath);
    EXPECT_EQ(cloudRaw.schema(), favoriteSchema(false));
    RawSqlite userRaw(userPath);
    EXPECT_EQ(userRaw.schema(), favoriteSchema(true));
    // Pins the position in a new file; after an upgrade the same column stands before folderid.
    EXPECT_EQ(userRaw.columns(QStringLiteral("localstorage_v0")).last(), QStringLiteral("shapestag"));
}

TEST_F(StorageTest, OpeningWithAnEmptyPathLeavesTheStoreClosed)
{
    KxLocalStorage history;
    history.open(QString());
    EXPECT_FALSE(history.isOpened());
    KxLocalFavoriteStorage favorites;
    favorites.open(QString());
    EXPECT_FALSE(favorites.isOpened());
    QVariantMap answer;
    // A closed store answers a query with false instead of an empty result.
    EXPECT_FALSE(history.query(QString(), answer));
}

TEST_F(StorageTest, ReopeningAnUpToDateFileChangesNothing)
{
    const QString path = file("clipbrd.db");
    QStringList before;
    {
        // One object is opened, closed and opened again, so this also covers a store that is
        // reused for the same path.
        KxLocalStorage store;
        store.open(path);
        store.close();
        EXPECT_FALSE(store.isOpened());
        RawSqlite raw(path);
        before = raw.schema();
        store.open(path);
        EXPECT_TRUE(store.isOpened());
    }
    // Equal texts show that no column was added twice and no index was made again in another form.
    RawSqlite raw(path);
    EXPECT_EQ(raw.schema(), before);
}

// ---------------------------------------------------------------------------
// Upgrades of older files

TEST_F(StorageTest, AnOldHistoryFileGainsTheMissingTablesAndColumnsAndKeepsItsRows)
{
    const QString path = file("clipbrd.db");
    {
        RawSqlite raw(path);
        // The item table lacks six of today's thirteen columns and the folder table lacks type and
        // extend. The tables for tags and tombstones are absent altogether.
        raw.exec(
            QStringLiteral("CREATE TABLE localstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, type "
                           "INTEGER NOT NULL , "
                           "content TEXT NOT NULL , source TEXT NOT NULL , timestamp INTEGER NOT NULL , "
                           "deletemark INTEGER NOT "
                           "NULL , realtext TEXT);"
                           "INSERT INTO localstorage_v0 VALUES ('m1', 2, '', 'zolq.exe', 1000, 0, 'one');"
                           "INSERT INTO localstorage_v0 VALUES ('m2', 4, '', 'qir.exe', 2000, 1, NULL);"
                           "CREATE TABLE folderstorage_v0 (folderid TEXT PRIMARY KEY NOT NULL, folder TEXT "
                           "COLLATE NOCASE NOT "
                           "NULL, count INTEGER NOT NULL DEFAULT 0, timestamp INTEGER);"
                           "INSERT INTO folderstorage_v0 VALUES ('f1', 'Work', 3, 500);"));
    }
    {
        KxLocalStorage store;
        store.open(path);
        ASSERT_TRUE(store.isOpened());
    }
    RawSqlite raw(path);
    // SQLite appends an added column at the end, so the old columns keep their places and the new
    // ones follow in the order in which the upgrade adds them.
    EXPECT_EQ(raw.columns(QStringLiteral("localstorage_v0")),
              QString("id type content source timestamp deletemark realtext tag shapestag folderid showstate "
                      "userid used")
                  .split(QLatin1Char(' ')));
    EXPECT_EQ(raw.columnInfo(QStringLiteral("localstorage_v0"), QStringLiteral("showstate")),
              QStringLiteral("showstate INTEGER 0"));
    EXPECT_EQ(raw.columnInfo(QStringLiteral("localstorage_v0"), QStringLiteral("used")),
              QStringLiteral("used INTEGER 0"));
    // Old rows take the defaults of the new columns: 0 for showstate and used, NULL for tag, which
    // has none. The text that was NULL must stay NULL and not become an empty string.
    const auto rows = raw.rows(
        QStringLiteral("SELECT id, realtext, showstate, used, tag FROM localstorage_v0 ORDER BY id"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (QVariantList{QStringLiteral("m1"), QStringLiteral("one"), 0, 0, QVariant()}));
    EXPECT_EQ(rows[1], (QVariantList{QStringLiteral("m2"), QVariant(), 0, 0, QVariant()}));

    // An upgraded folder table gets extend as INTEGER (new files say TEXT).
    EXPECT_EQ(raw.columns(QStringLiteral("folderstorage_v0")),
              QString("folderid folder count timestamp extend type").split(QLatin1Char(' ')));
    EXPECT_EQ(raw.columnInfo(QStringLiteral("folderstorage_v0"), QStringLiteral("extend")),
              QStringLiteral("extend INTEGER 0"));
    // The count of 3 was stored before the upgrade and survives it.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT folderid, count, extend, type FROM folderstorage_v0")).at(0),
              (QVariantList{QStringLiteral("f1"), 3, 0, 0}));

    // Tables that were missing altogether are created with the same text as in a new file.
    const QStringList schema = raw.schema();
    EXPECT_TRUE(schema.contains(table("localtagstorage_v0", kHistoryTags)));
    EXPECT_TRUE(schema.contains(table("deletestorage_v0", kTombstones)));
    EXPECT_TRUE(schema.contains(kHistoryPageIndex));
    for (const QString &index : kHistoryPartialIndexes + QStringList{kHistoryEndingIndex})
        EXPECT_TRUE(schema.contains(index)) << index.toStdString();
}

// A store whose connection a test can reach, to make its lock waits short.
class ReachableStorage : public KxLocalStorage
{
public:
    // Returns a reference that can be used before open() as well, since the connection object
    // already exists then.
    KDB &kdb() { return *m_db; }
};

// The clean-ups that run at every start rewrite a few rows of a large table;
// each of their statements must find those rows through its partial index
// instead of reading every row (a changed condition text would silently lose
// the index).
TEST_F(StorageTest, TheCleanUpsOfEveryStartFindTheirRowsThroughAnIndex)
{
    const QString path = file("clipbrd.db");
    ReachableStorage store;
    store.open(path);
    ASSERT_TRUE(store.isOpened());
    std::vector<std::string> statements;
    // The trace starts after open(), so the statements that create the schema are not among those
    // checked.
    store.kdb().setStatementTrace([&](const char *sql) { statements.emplace_back(sql); });
    ASSERT_TRUE(store.resetShowState());
    ASSERT_TRUE(store.clearAllTags());
    ASSERT_TRUE(store.clearAllFolders());
    // Taken off again because the callback refers to a local vector.
    store.kdb().setStatementTrace({});

    RawSqlite raw(path);
    int checked = 0;
    for (const std::string &sql : statements) {
        const QString text = QString::fromStdString(sql);
        // Statements on the tag and folder tables and those that begin or end a transaction are
        // passed over; the large table is the one whose access path matters.
        if (!text.startsWith(QLatin1String("UPDATE localstorage_v0")) &&
            !text.startsWith(QLatin1String("DELETE FROM localstorage_v0")))
            continue;
        QStringList plan;
        // The fourth column of EXPLAIN QUERY PLAN holds the readable description of a step, which
        // names the index if one is used.
        for (const QVariantList &row : raw.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + text))
            plan.append(row.value(3).toString());
        // Only the four partial indexes are accepted. A plan that scans the table, or walks the
        // page index, fails here with the statement and its plan printed.
        EXPECT_TRUE(plan.join(QLatin1Char(' ')).contains(
            QRegularExpression(QStringLiteral("INDEX localstorage_v0_(unset|tagged|filed|folderitems)\\b"))))
            << sql << ": " << plan.join(QLatin1String("; ")).toStdString();
        ++checked;
    }
    // Three show-state repairs, the tags, the folder ids and the folder items.
    EXPECT_EQ(checked, 6);
}

TEST_F(StorageTest, AHistoryFileWhoseSchemaCannotBeReadIsLeftAsItIs)
{
    const QString path = file("clipbrd.db");
    RawSqlite other(path);
    other.exec(
        QStringLiteral("CREATE TABLE localstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, type "
                       "INTEGER NOT NULL)"));
    const QStringList before = other.schema();
    // The exclusive transaction keeps other connections from reading the file, so each of the
    // store's questions about the schema ends in an error rather than in an answer of "missing".
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    {
        ReachableStorage store;
        // Set before open(), so that the first wait on the lock already gives up at once and the
        // test does not sit through the timeouts.
        store.kdb().setBusyTimeout(0);
        store.open(path);
        // Open, but every test failed on the lock: nothing was created or added.
        EXPECT_TRUE(store.isOpened());
    }
    other.exec(QStringLiteral("COMMIT"));
    // An upgrade that took a failed question for a missing table or column would show up here once
    // the lock is gone.
    EXPECT_EQ(other.schema(), before);
    EXPECT_EQ(other.columns(QStringLiteral("localstorage_v0")), QStringList({"id", "type"}));
}

TEST_F(StorageTest, AnOldFavouritesFileGainsItsColumnsInTheirOrder)
{
    const QString path = file("fabro_clipbrd.db");
    {
        RawSqlite raw(path);
        // Each table stands at an older stage: the items without tag, folder or show state, the
        // map with five tag columns, the update records without used, the folders without extend
        // and type.
        raw.exec(QStringLiteral("CREATE TABLE localstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, "
                                "type INTEGER NOT NULL , "
                                "realtext TEXT ,timestamp INTEGER NOT NULL);"
                                "INSERT INTO localstorage_v0 VALUES ('m1', 2, 'one', 1000);"
                                "CREATE TABLE localtagmapstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT "
                                "NULL , tag1 TEXT , tag2 TEXT "
                                ", tag3 TEXT , tag4 TEXT , tag5 TEXT);"
                                "INSERT INTO localtagmapstorage_v0 VALUES ('m1', 'a', 'b', NULL, NULL, NULL);"
                                "CREATE TABLE updatelocalstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT "
                                "NULL, timestamp INTEGER NOT "
                                "NULL DEFAULT 0);"
                                "INSERT INTO updatelocalstorage_v0 VALUES ('m1', 5);"
                                "CREATE TABLE autocloudstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT "
                                "NULL, tag TEXT COLLATE NOCASE , "
                                "type INTEGER NOT NULL , content TEXT NOT NULL , source TEXT NOT NULL , "
                                "timestamp INTEGER NOT NULL , "
                                "deletemark INTEGER NOT NULL , realtext TEXT ,shapestag TEXT);"
                                "CREATE TABLE folderstorage_v0 (folderid TEXT PRIMARY KEY COLLATE NOCASE NOT "
                                "NULL, folder TEXT NOT NULL, "
                                "timestamp INTEGER);"));
    }
    {
        KxLocalFavoriteStorage store;
        store.open(path);
        ASSERT_TRUE(store.isOpened());
    }
    RawSqlite raw(path);
    // The added columns do not come in the history's order: userid precedes showstate here and
    // follows it there.
    EXPECT_EQ(raw.columns(QStringLiteral("localstorage_v0")),
              QString("id type realtext timestamp tag shapestag folderid userid showstate used")
                  .split(QLatin1Char(' ')));
    // The five further tag columns go behind the old ones, so tag1 to tag10 stay in sequence and
    // reading them by position still works.
    EXPECT_EQ(raw.columns(QStringLiteral("localtagmapstorage_v0")),
              QString("id tag1 tag2 tag3 tag4 tag5 tag6 tag7 tag8 tag9 tag10").split(QLatin1Char(' ')));
    // An upgraded file gets the column as INTEGER, whereas the CREATE text of a new file says
    // INTERGER.
    EXPECT_EQ(raw.columnInfo(QStringLiteral("updatelocalstorage_v0"), QStringLiteral("used")),
              QStringLiteral("used INTEGER -1"));
    // The old record reads as -1, the value for "not given", so that it is not taken for a used
    // count of 0.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT id, used FROM updatelocalstorage_v0")).at(0),
              (QVariantList{QStringLiteral("m1"), -1}));
    EXPECT_EQ(raw.columns(QStringLiteral("autocloudstorage_v0")),
              QString("id tag type content source timestamp deletemark realtext shapestag folderid userid "
                      "showstate used")
                  .split(QLatin1Char(' ')));
    // In favourites files the upgrade adds extend as TEXT without a default; in history files it
    // adds the column as INTEGER with the default 0.
    EXPECT_EQ(raw.columnInfo(QStringLiteral("folderstorage_v0"), QStringLiteral("extend")),
              QStringLiteral("extend TEXT NULL"));
    EXPECT_EQ(raw.columns(QStringLiteral("folderstorage_v0")),
              QString("folderid folder timestamp extend type").split(QLatin1Char(' ')));
    // The tags a and b stay where they were and the new columns are NULL, which marks the end of
    // the map.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT id, tag1, tag2, tag10 FROM localtagmapstorage_v0")).at(0),
              (QVariantList{QStringLiteral("m1"), QStringLiteral("a"), QStringLiteral("b"), QVariant()}));
    // The missing tables were created with their full definitions.
    EXPECT_TRUE(raw.schema().contains(table("foldermapstorage_v0", kFolderMaps)));
    EXPECT_TRUE(raw.schema().contains(table("deletestorage_v0", kTombstones)));
}

// ---------------------------------------------------------------------------
// Damaged files

struct StoreKind
{
    const char *name;
    const char *fileName;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // The store comes back as its base class, so one test body serves both kinds.
    std::unique_ptr<KxLocalStorage> (*make)();
    // The beginning of a schema entry that must exist in the fresh file, to show that the right
    // kind of schema was created.
    const char *tableOfThisSchema;
};

class DamagedStoreTest : public StorageTest, public ::testing::WithParamInterface<StoreKind>
{
};

// Opening must succeed for the caller although the file is no database: the old bytes move to a
// copy beside it and an empty schema takes the path.
TEST_P(DamagedStoreTest, ADamagedFileIsKeptAsideAndAFreshSchemaCreated)
{
    // Comes before the store is opened, because the log is searched at the end for the message
    // written during that open.
    testsupport::writePlainComponentLog();
    const QString path = m_dir.filePath(QLatin1String(GetParam().fileName));
    const QByteArray damaged("\x01\x02 not a database at all, but the user's data must survive\n");
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
    }
    {
        std::unique_ptr<KxLocalStorage> store = GetParam().make();
        store->open(path);
        ASSERT_TRUE(store->isOpened());
        QVariantMap answer;
        // A query on the new file shows that the schema is usable and not merely that a file was
        // opened.
        EXPECT_TRUE(store->query(QString(), answer));
    }
    // The end of the copy's name varies, hence the wildcard. Exactly one copy is expected, so an
    // attempt that set the file aside twice would fail too.
    const QStringList copies =
        QDir(m_dir.path()).entryList({QLatin1String(GetParam().fileName) + QStringLiteral(".damaged-*")});
    ASSERT_EQ(copies.size(), 1);
    QFile kept(m_dir.filePath(copies.at(0)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy is compared byte for byte; it must hold what was there before the fresh schema was
    // written.
    EXPECT_EQ(kept.readAll(), damaged);
    RawSqlite raw(path);
    EXPECT_TRUE(raw.schema().join(QLatin1Char('\n')).contains(QLatin1String(GetParam().tableOfThisSchema)));
    // The log has to give the copy's full path, so that the kept data can be found again.
    EXPECT_TRUE(testsupport::componentLogText().contains(m_dir.filePath(copies.at(0))));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, DamagedStoreTest,
    ::testing::Values(StoreKind{"History", "clipbrd.db",
                                [] { return std::unique_ptr<KxLocalStorage>(new KxLocalStorage); },
                                "table deletestorage_v0"},
                      StoreKind{"Favourites", "fabro_clipbrd.db",
                                [] { return std::unique_ptr<KxLocalStorage>(new KxLocalFavoriteStorage); },
                                "table foldermapstorage_v0"}),
    [](const ::testing::TestParamInfo<StoreKind> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Folder and tag counts, item tombstones

class CountTest : public StorageTest
{
protected:
    // The raw connection sets the counts to chosen values that no item backs: folder f1 claims 2
    // although nothing is filed in it. A store that recounted the items instead of adjusting the
    // number would fail the tests below.
    void SetUp() override
    {
        StorageTest::SetUp();
        m_path = file("clipbrd.db");
        m_store.open(m_path);
        ASSERT_TRUE(m_store.isOpened());
        m_raw = std::make_unique<RawSqlite>(m_path);
        m_raw->exec(
            QStringLiteral("INSERT INTO localtagstorage_v0 (tag, count, timestamp) VALUES ('a', 0, 1), "
                           "('b', 5, 1), ('Work', 0, 1);"
                           "INSERT INTO folderstorage_v0 (folderid, folder, count) VALUES ('f1', 'One', 2)"));
    }

    // An absent tag also reads as 0 here, so a check against 0 says nothing about whether the tag
    // exists.
    qlonglong tagCount(const char *tag)
    {
        return m_raw
            ->scalar(QStringLiteral("SELECT count FROM localtagstorage_v0 WHERE tag = ?"),
                     {QLatin1String(tag)})
            .toLongLong();
    }

    qlonglong folderCount(const char *folder)
    {
        return m_raw
            ->scalar(QStringLiteral("SELECT count FROM folderstorage_v0 WHERE folderid = ?"),
                     {QLatin1String(folder)})
            .toLongLong();
    }

    QString m_path;
    KxLocalStorage m_store;
    // A second connection to the same file, so the checks see what the store has committed and not
    // its pending state.
    std::unique_ptr<RawSqlite> m_raw;
};

TEST_F(CountTest, TagsExistWhateverTheCaseOfTheirAsciiLetters)
{
    EXPECT_TRUE(m_store.isTagExist(QStringLiteral("a")));
    EXPECT_TRUE(m_store.isTagExist(QStringLiteral("WORK")));
    EXPECT_FALSE(m_store.isTagExist(QString()));
    EXPECT_FALSE(m_store.isTagExist(QStringLiteral("c")));
}

TEST_F(CountTest, TagCountsChangeOncePerExistingTag)
{
    // An empty list is a success with nothing to do, while a list in which no tag exists is a
    // failure.
    EXPECT_TRUE(m_store.updateTagsCount({}, true));
    EXPECT_FALSE(m_store.updateTagsCount({QStringLiteral("x"), QString()}, true));
    EXPECT_EQ(tagCount("a"), 0);

    // The entries are reduced to distinct existing tags first: a and A are one tag and go from 0
    // to 1, b goes from 5 to 6, and the missing one is skipped without failing the call.
    EXPECT_TRUE(m_store.updateTagsCount(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("missing")}, true));
    EXPECT_EQ(tagCount("a"), 1) << "a named twice still counts once";
    EXPECT_EQ(tagCount("b"), 6);

    // Counts are adjusted, never clamped.
    EXPECT_TRUE(m_store.updateTagsCount({QStringLiteral("work")}, false));
    EXPECT_EQ(tagCount("Work"), -1);
}

TEST_F(CountTest, FolderCountsChangeOnlyForExistingFolders)
{
    EXPECT_TRUE(m_store.isFolderExist(QStringLiteral("f1")));
    EXPECT_FALSE(m_store.isFolderExist(QStringLiteral("F1"))) << "history folder ids compare exactly";
    EXPECT_FALSE(m_store.isFolderExist(QString()));

    // An item filed nowhere has an empty folder id, so there is no count to move and the call
    // succeeds. An id that names no folder fails.
    EXPECT_TRUE(m_store.updateFolderCount(QString(), 1, true));
    EXPECT_FALSE(m_store.updateFolderCount(QStringLiteral("f9"), 1, true));
    // The amount is added to the stored number, 2 + 3 = 5, and then taken away without a floor, 5
    // - 6 = -1.
    EXPECT_TRUE(m_store.updateFolderCount(QStringLiteral("f1"), 3, true));
    EXPECT_EQ(folderCount("f1"), 5);
    EXPECT_TRUE(m_store.updateFolderCount(QStringLiteral("f1"), 6, false));
    EXPECT_EQ(folderCount("f1"), -1);
}

TEST_F(CountTest, ATombstoneKeepsTheTimeOfTheFirstDeletion)
{
    // Taken before the call, so that the recorded time can be bracketed between two readings of
    // the clock.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(m_store.addDeleteRecord(QStringLiteral("m1")));
    const QVariant first =
        m_raw->scalar(QStringLiteral("SELECT timestamp FROM deletestorage_v0 WHERE id = 'm1'"));
    EXPECT_GE(first.toLongLong(), before);
    EXPECT_LE(first.toLongLong(), QDateTime::currentMSecsSinceEpoch());
    // Two recordings may fall into the same millisecond; with 7 in place, a rewritten time shows
    // in any case.
    m_raw->exec(QStringLiteral("UPDATE deletestorage_v0 SET timestamp = 7"));
    EXPECT_TRUE(m_store.addDeleteRecord(QStringLiteral("M1")));
    // One row with the old spelling and the old time: the second recording succeeds without
    // touching it.
    EXPECT_EQ(m_raw->rows(QStringLiteral("SELECT id, timestamp FROM deletestorage_v0")),
              (std::vector<QVariantList>{{QStringLiteral("m1"), 7}}));
    EXPECT_FALSE(m_store.addDeleteRecord(QString()));
}

TEST_F(CountTest, EveryOperationAnswersFalseOnAClosedStore)
{
    m_store.close();
    EXPECT_FALSE(m_store.isFolderExist(QStringLiteral("f1")));
    // On an open store an empty folder id, or an empty tag list as below, succeeds because there
    // is nothing to do. That the closed store answers false shows that the connection is checked
    // before that shortcut.
    EXPECT_FALSE(m_store.updateFolderCount(QString(), 1, true));
    EXPECT_FALSE(m_store.isTagExist(QStringLiteral("a")));
    EXPECT_FALSE(m_store.updateTagsCount({}, true));
    EXPECT_FALSE(m_store.addDeleteRecord(QStringLiteral("m1")));
}

TEST_F(StorageTest, FavouritesKeepNoCountsAndTheCloudCopyNoTombstones)
{
    const QString userPath = file("user.db");
    const QString cloudPath = file("cloud.db");
    KxLocalFavoriteStorage user;
    user.open(userPath);
    KxFavoriteStorage cloud;
    cloud.open(cloudPath);
    for (const QString &path : {userPath, cloudPath}) {
        RawSqlite raw(path);
        // The rows go in raw and name no count column, since neither favourites file has one.
        raw.exec(QStringLiteral("INSERT INTO localtagstorage_v0 (tag, timestamp) VALUES ('a', 1);"
                                "INSERT INTO folderstorage_v0 (folderid, folder) VALUES ('f1', 'One')"));
    }
    EXPECT_TRUE(user.isFolderExist(QStringLiteral("F1"))) << "favourites' folder ids fold case";
    // The folder and the tag exist, so the refusal comes from the missing counts and not from a
    // missing row.
    EXPECT_FALSE(user.updateFolderCount(QStringLiteral("f1"), 1, true));
    EXPECT_FALSE(user.updateTagsCount({QStringLiteral("a")}, true));

    EXPECT_TRUE(user.addDeleteRecord(QStringLiteral("m1")));
    EXPECT_FALSE(cloud.addDeleteRecord(QStringLiteral("m1")));
    RawSqlite raw(cloudPath);
    // A refused tombstone must not create the table on the way either.
    EXPECT_EQ(
        raw.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'deletestorage_v0'")), 0);
}

// ---------------------------------------------------------------------------
// Encoding of new files

QString encodingOf(const QString &path)
{
    // Opens a connection of its own, so the answer comes from the file and not from a store's
    // settings.
    RawSqlite raw(path);
    return raw.scalar(QStringLiteral("PRAGMA encoding")).toString();
}

TEST_F(StorageTest, NewHistoryFilesAreUtf8AndOtherFilesKeepTheirEncoding)
{
    const QString history = file("clipbrd.db");
    const QString favorites = file("fabro_clipbrd.db");
    const QString oldHistory = file("old.db");
    {
        RawSqlite raw(oldHistory);
        raw.exec(QStringLiteral(
            "PRAGMA encoding = 'UTF-16le'; CREATE TABLE localstorage_v0 (id TEXT PRIMARY "
            "KEY COLLATE NOCASE NOT NULL, type INTEGER NOT NULL , content TEXT NOT NULL , "
            "source TEXT NOT NULL , timestamp INTEGER NOT NULL , deletemark INTEGER NOT NULL "
            ", realtext TEXT);"
            "INSERT INTO localstorage_v0 VALUES ('m1', 2, '', 'zolq.exe', 1, 0, '数据分析');"));
    }
    {
        KxLocalStorage newStore;
        newStore.open(history);
        KxLocalFavoriteStorage favoriteStore;
        favoriteStore.open(favorites);
        KxLocalStorage oldStore;
        oldStore.open(oldHistory);
        QVariantMap answer;
        // Three characters out of a text of four, searched in a UTF-16 file whose index was built
        // during this open: both the upgrade and the word search have to cope with that encoding.
        ASSERT_TRUE(oldStore.queryForUser(QStringLiteral("{\"realtext\": \"数据分\"}"), answer, QString()));
        EXPECT_EQ(answer.value(QStringLiteral("totalCnt")), QVariant(1));
    }
    EXPECT_EQ(encodingOf(history), QStringLiteral("UTF-8"));
    EXPECT_EQ(encodingOf(favorites), QStringLiteral("UTF-16le")) << "as before: SQLite's UTF-16 open";
    EXPECT_EQ(encodingOf(oldHistory), QStringLiteral("UTF-16le"));
}

// ---------------------------------------------------------------------------
// The search index of older files

void writeOldHistory(const QString &path)
{
    // A file from before the search index, with two texts and one row whose text is NULL. The last
    // shows that filling the index copes with a row that has nothing to index.
    RawSqlite raw(path);
    raw.exec(
        QStringLiteral("CREATE TABLE localstorage_v0 (id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, type "
                       "INTEGER NOT NULL , content TEXT NOT NULL , source TEXT NOT NULL , timestamp "
                       "INTEGER NOT NULL , deletemark INTEGER NOT NULL , realtext TEXT);"
                       "INSERT INTO localstorage_v0 VALUES ('m1', 2, '', 'zolq.exe', 1000, 0, 'the revenue');"
                       "INSERT INTO localstorage_v0 VALUES ('m2', 2, '', 'zolq.exe', 2000, 0, 'forecast');"
                       "INSERT INTO localstorage_v0 VALUES ('m3', 4, '', 'zolq.exe', 3000, 0, NULL);"));
}

// Returns the ids in the order of the answer. The words go into the JSON as they are, so they must
// hold no quotation mark or backslash.
QStringList searchedMd5s(KxLocalStorage &store, const char *words)
{
    QVariantMap answer;
    EXPECT_TRUE(store.queryForUser(QStringLiteral("{\"realtext\": \"%1\"}").arg(QLatin1String(words)), answer,
                                   QString()));
    QStringList ids;
    for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
        ids.append(row.toMap().value(QStringLiteral("md5")).toString());
    return ids;
}

TEST_F(StorageTest, AnOldHistoryFileGetsItsSearchIndexFilledFromItsRows)
{
    const QString path = file("clipbrd.db");
    writeOldHistory(path);
    ReachableStore<KxLocalStorage> store;
    store.open(path);
    ASSERT_TRUE(store.hasSearchIndex());
    // Attached after open(), so the statements that fill the index are not counted among the
    // searches.
    StatementLog log(store.kdb());
    EXPECT_EQ(searchedMd5s(store, "revenue"), QStringList{QStringLiteral("m1")});
    // A trigram index finds parts of words, so cast must lead to the row with forecast.
    EXPECT_EQ(searchedMd5s(store, "cast"), QStringList{QStringLiteral("m2")});
    EXPECT_EQ(log.count(QStringLiteral("MATCH")), 4) << "the index's count and the pass over its rows, twice";
    RawSqlite raw(path);
    // The filter leaves the index and its three triggers. The constant lists them in the order of
    // their names, as the schema listing does.
    EXPECT_EQ(withoutIndexShadowTables(raw.schema()).filter(QStringLiteral("localstorage_v0_search")),
              kHistorySearchIndex);
}

TEST_F(StorageTest, AHistoryFileThatLostASearchTriggerIsIndexedAnew)
{
    const QString path = file("clipbrd.db");
    {
        KxLocalStorage store;
        store.open(path);
    }
    {
        RawSqlite raw(path);
        // Without the trigger the new row enters the table but not the index, as if another
        // program had written to the file in the meantime.
        raw.exec(QStringLiteral(
            "DROP TRIGGER localstorage_v0_search_insert; INSERT INTO localstorage_v0 (id, type, content, "
            "source, "
            "timestamp, deletemark, realtext) VALUES ('m1', 2, '', 'zolq.exe', 1, 0, 'unindexed revenue')"));
    }
    ReachableStore<KxLocalStorage> store;
    store.open(path);
    ASSERT_TRUE(store.hasSearchIndex());
    // The search goes through the index, so this row is found only if the index was filled again
    // from the rows; restoring the trigger alone would not bring it back.
    EXPECT_EQ(searchedMd5s(store, "revenue"), QStringList{QStringLiteral("m1")});
    RawSqlite raw(path);
    // The lost trigger is back as well, with its original text.
    EXPECT_EQ(withoutIndexShadowTables(raw.schema()).filter(QStringLiteral("localstorage_v0_search")),
              kHistorySearchIndex);
}

TEST_F(StorageTest, AnIndexThatDoesNotNameTheNewestTextIsIndexedAnew)
{
    // As after the rows of a file were numbered anew (a dump read back): the
    // index pairs texts with rows they are not in.
    const QString path = file("clipbrd.db");
    {
        KxLocalStorage store;
        store.open(path);
    }
    {
        RawSqlite raw(path);
        // The triggers are in place, so both rows are indexed on insert. The 'delete' command of
        // the full-text module then takes the text of m2 out again while the row stays. The schema
        // looks complete, so only a look-up of the newest text can reveal the gap. That text
        // contains quotation marks, which have a meaning in the module's query language and need
        // escaping in the look-up.
        raw.exec(QStringLiteral(
            "INSERT INTO localstorage_v0 (id, type, content, source, timestamp, deletemark, realtext) VALUES "
            "('m1', 2, '', 'zolq.exe', 1, 0, 'old revenue'), ('m2', 2, '', 'zolq.exe', 2, 0, '\"quoted\" "
            "revenue');"
            "INSERT INTO localstorage_v0_search (localstorage_v0_search, rowid, realtext) SELECT 'delete', "
            "rowid, "
            "realtext FROM localstorage_v0 WHERE id = 'm2'"));
    }
    ReachableStore<KxLocalStorage> store;
    store.open(path);
    ASSERT_TRUE(store.hasSearchIndex());
    // Both rows are found again, the newer one first.
    EXPECT_EQ(searchedMd5s(store, "revenue"), (QStringList{"m2", "m1"}));

    // An index that names it is left as it is.
    store.close();
    // The connection object outlives close(), so the log can be attached before the file is opened
    // again and sees the statements of the opening itself.
    StatementLog log(store.kdb());
    store.open(path);
    // 'delete-all' empties a full-text index before it is filled anew; its absence shows that a
    // sound index is not rebuilt at every start.
    EXPECT_EQ(log.count(QStringLiteral("'delete-all'")), 0);
}

TEST_F(StorageTest, AFileWhoseSearchIndexCannotBeMadeIsSearchedByScanning)
{
    const QString path = file("clipbrd.db");
    writeOldHistory(path);
    {
        // A table of that name that is no full-text index.
        RawSqlite raw(path);
        // The name is taken by an ordinary table, so the index cannot be created and the table
        // must not be mistaken for it.
        raw.exec(QStringLiteral("CREATE TABLE localstorage_v0_search (other TEXT)"));
    }
    ReachableStore<KxLocalStorage> store;
    store.open(path);
    EXPECT_FALSE(store.hasSearchIndex());
    StatementLog log(store.kdb());
    // The answer is the same as with an index; only the way to it differs, as the count of MATCH
    // below shows.
    EXPECT_EQ(searchedMd5s(store, "revenue"), QStringList{QStringLiteral("m1")});
    EXPECT_EQ(log.count(QStringLiteral("MATCH")), 0);
    RawSqlite raw(path);
    // Triggers left over from the attempt would insert into a table that has no realtext column
    // and make every later insert of an item with text fail.
    EXPECT_TRUE(raw.schema().filter(QStringLiteral("trigger")).isEmpty())
        << "the attempt left nothing behind";
}

// ---------------------------------------------------------------------------
// One transaction per operation

class TransactionTest : public StorageTest
{
protected:
    // The numbers agree with the rows: m1 is the one item with the tags a and b and the one filed
    // in f1, hence counts of 1. The item f1 of type 256 stands for the folder itself, and m2 and
    // m3 still have show state 0. Each operation below therefore finds something to change in its
    // early steps, which a failure then has to undo.
    void SetUp() override
    {
        StorageTest::SetUp();
        m_path = file("clipbrd.db");
        m_store.open(m_path);
        ASSERT_TRUE(m_store.isOpened());
        m_raw = std::make_unique<RawSqlite>(m_path);
        m_raw->exec(QStringLiteral(
            "INSERT INTO localtagstorage_v0 (tag, count, timestamp) VALUES ('a', 1, 1), ('b', 1, 1);"
            "INSERT INTO folderstorage_v0 (folderid, folder, count, timestamp) VALUES ('f1', 'One', 1, 10), "
            "('f2', 'Two', 0, 20);"
            "INSERT INTO localstorage_v0 (id, type, content, source, timestamp, deletemark, realtext, tag, "
            "folderid, showstate) VALUES "
            "('f1', 256, '', '', 10, 0, 'One', '', '', 1),"
            "('m1', 2, '', 'zolq.exe', 100, 0, 'filed revenue', 'a;b', 'f1', 3),"
            "('m2', 16, '', 'zolq.exe', 200, 0, 'page copy', '', '', 0),"
            "('m3', 2, '', 'zolq.exe', 300, 0, 'plain', '', '', 0)"));
    }

    QString m_path;
    KxLocalStorage m_store;
    std::unique_ptr<RawSqlite> m_raw;
};

struct FailedOperation
{
    const char *name;
    // A trigger that refuses the operation's last step.
    const char *refusal;
    // A plain function pointer, so the operations below must take what they need from the store
    // alone.
    bool (*run)(KxLocalStorage &store);
};

class FailedOperationTest : public TransactionTest, public ::testing::WithParamInterface<FailedOperation>
{
};

// RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction open.
// Whatever earlier steps wrote is therefore undone only if the store rolls back itself, and that
// is what the comparison of the two dumps shows.
TEST_P(FailedOperationTest, LeavesTheFileAsItWas)
{
    // The text from the case follows BEFORE, so it names the event and the table and may end in a
    // WHEN condition, as the show-state case does.
    m_raw->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(QLatin1String(GetParam().refusal)));
    // Taken after the trigger was created, so that the trigger is no difference between the two
    // dumps.
    const QStringList before = m_raw->dump();
    EXPECT_FALSE(GetParam().run(m_store));
    EXPECT_EQ(m_raw->dump(), before);
}

// Carries two known tags and a known folder, so that an insert has three counts to raise besides
// writing the row.
KxMultiItemData newItem()
{
    KxMultiItemData item;
    item.type = 2;
    item.source = QStringLiteral("zolq.exe");
    item.realText = QStringLiteral("new revenue");
    item.time = 400;
    item.tag = QStringLiteral("a;b");
    item.folderid = QStringLiteral("f1");
    item.showstate = 3;
    return item;
}

// The refused statement is chosen to come after others have already written. In the first case the
// counts of a, b and f1 would stand at 2 instead of 1 if the insert were not undone.
const FailedOperation kFailedOperations[] = {
    {"InsertWhoseRowIsRefusedAfterItsCounts", "INSERT ON localstorage_v0",
     [](KxLocalStorage &store) {
         const KxMultiItemData item = newItem();
         return store.insert(QStringLiteral("n1"), &item);
     }},
    {"InsertFromAMapWhoseRowIsRefused", "INSERT ON localstorage_v0",
     [](KxLocalStorage &store) {
         return store.insertItemMap(
             QStringLiteral("n1"),
             {{"md5", "n1"}, {"type", 2}, {"tag", "a"}, {"folderid", "f1"}, {"timestamp", 5}});
     }},
    {"MoveIntoAFolderRefusedAfterTheOldFolderLostIt", "UPDATE OF folderid ON localstorage_v0",
     [](KxLocalStorage &store) { return store.setItemFolder(QStringLiteral("m1"), QStringLiteral("f2")); }},
    {"NewTagsRefusedAfterTheCountsMoved", "UPDATE OF tag ON localstorage_v0",
     [](KxLocalStorage &store) { return store.setItemTag(QStringLiteral("m1"), QStringLiteral("b")); }},
    {"ABatchOfTagsAllRefused", "UPDATE OF tag ON localstorage_v0",
     [](KxLocalStorage &store) {
         // The batch holds a single entry, so with that one refused nothing is written and the
         // answer has to be false.
         return store.batchSetItemTags(QStringLiteral("{\"data\": [{\"id\": \"m1\", \"tag\": \"b\"}]}"));
     }},
    {"ClearingTagsRefusedAfterTheTagTableWentEmpty", "UPDATE OF tag ON localstorage_v0",
     [](KxLocalStorage &store) { return store.clearAllTags(); }},
    {"ClearingFoldersRefusedAtTheFolderItems", "DELETE ON localstorage_v0",
     [](KxLocalStorage &store) { return store.clearAllFolders(); }},
    {"EmptyingAFolderRefusedHalfWay", "UPDATE OF folderid ON localstorage_v0",
     [](KxLocalStorage &store) { return store.resetItemsFolder(QStringLiteral("f1")); }},
    {"TheShowStateRepairRefusedAtItsLastStep",
     "UPDATE OF showstate ON localstorage_v0 WHEN new.showstate = 2",
     [](KxLocalStorage &store) { return store.resetShowState(); }},
    {"ARemovalWhoseTombstoneIsRefused", "INSERT ON deletestorage_v0",
     [](KxLocalStorage &store) { return store.removeItem(QStringLiteral("m1")); }},
};

INSTANTIATE_TEST_SUITE_P(Operations, FailedOperationTest, ::testing::ValuesIn(kFailedOperations),
                         [](const ::testing::TestParamInfo<FailedOperation> &info) {
                             return info.param.name;
                         });

TEST_F(StorageTest, AFailedFavouritesOperationLeavesTheFileAsItWasToo)
{
    const QString path = file("fabro_clipbrd.db");
    KxLocalFavoriteStorage store;
    store.open(path);
    RawSqlite raw(path);
    // The trigger watches folderid alone, so an update of showstate passes it and has to be undone
    // when the folder is refused.
    raw.exec(QStringLiteral(
        "INSERT INTO folderstorage_v0 (folderid, folder) VALUES ('f1', 'One');"
        "INSERT INTO autocloudstorage_v0 (id, type, content, source, timestamp, deletemark, showstate) "
        "VALUES "
        "('m1', 2, '', '', 1, 0, 2);"
        "CREATE TRIGGER refuse BEFORE UPDATE OF folderid ON autocloudstorage_v0 BEGIN SELECT RAISE(ABORT, "
        "'refused'); END"));
    const QStringList before = raw.dump();
    EXPECT_FALSE(store.setAutoCloudItemFolder(QStringLiteral("m1"), QStringLiteral("f1")));
    EXPECT_EQ(raw.dump(), before) << "its show state was set first";
}

TEST_F(TransactionTest, AnOperationOfManyStatementsCommitsOnce)
{
    // A second store on the same file, of the class that gives access to the connection. The log
    // is attached after open(), so the first statement recorded belongs to the insert.
    ReachableStore<KxLocalStorage> store;
    store.open(m_path);
    StatementLog log(store.kdb());
    const KxMultiItemData item = newItem();
    ASSERT_TRUE(store.insert(QStringLiteral("n1"), &item));
    // IMMEDIATE takes the write lock at the start. A transaction that first reads and then wants
    // to write could find the lock taken halfway through.
    EXPECT_EQ(log.statements().first(), QStringLiteral("BEGIN IMMEDIATE"));
    EXPECT_EQ(log.statements().last(), QStringLiteral("COMMIT"));
    // Steps that call other operations of the store must join the running transaction and not
    // begin one of their own.
    EXPECT_EQ(log.count(QStringLiteral("BEGIN")), 1);
    EXPECT_EQ(log.count(QStringLiteral("COMMIT")), 1);
    EXPECT_GE(log.statements().size(), 8) << "the lookup, the tags, the folder, the row";
}

TEST_F(TransactionTest, NoOperationRunsInsideAnotherThreadsTransaction)
{
    // One thread runs the start-up repair over and over; each run fails at its
    // last step and is undone. The other thread captures meanwhile: were an
    // insert to run inside a repair's transaction it would fail to begin, or
    // be undone with the repair, and were a repair's first steps committed by
    // an insert, page copies would turn up with show state 1.
    m_raw->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF showstate ON localstorage_v0 WHEN "
                               "new.showstate = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Shared between the two threads, hence atomic; the counter of failed captures further down
    // belongs to this thread alone.
    std::atomic<bool> capturing{true};
    std::atomic<int> repairs{0};
    std::atomic<int> repairsThatStood{0};
    // Both threads use the same store and so the same connection. SQLite keeps one transaction per
    // connection, so the store itself has to keep the two operations apart.
    std::thread repairer([&] {
        while (capturing) {
            if (m_store.resetShowState())
                ++repairsThatStood;
            ++repairs;
            // Gives the capturing thread a chance at the store between two repairs.
            std::this_thread::yield();
        }
    });
    const int captures = 60;
    int capturesThatFailed = 0;
    for (int i = 0; i < captures; ++i) {
        KxMultiItemData item;
        item.type = 16;
        item.source = QStringLiteral("zolq.exe");
        item.realText = QStringLiteral("page copy %1").arg(i);
        item.time = 1000 + i;
        // Each capture also raises the count of tag a, so an insert that was undone or half
        // applied shows in the count as well as in the rows.
        item.tag = QStringLiteral("a");
        if (!m_store.insert(QStringLiteral("w%1").arg(i), &item))
            ++capturesThatFailed;
    }
    capturing = false;
    // Joined before anything is checked. No assertion that leaves the test early may come before
    // this line, because destroying a thread that is still joinable ends the program.
    repairer.join();

    EXPECT_EQ(capturesThatFailed, 0);
    // Makes sure that the repairs really ran alongside; without any, the other checks would prove
    // nothing.
    EXPECT_GT(repairs, 0);
    EXPECT_EQ(repairsThatStood, 0);
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localstorage_v0 WHERE id LIKE 'w%'")),
              captures);
    // The folder item f1 was given show state 1 by the fixture and is left out. Any other row with
    // 1 would be a first step of a repair that was not undone.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM localstorage_v0 WHERE showstate = 1 AND id "
                                           "!= 'f1'")),
              0);
    // The fixture's 1 plus sixty captures gives 61.
    EXPECT_EQ(m_raw->scalar(QStringLiteral("SELECT count FROM localtagstorage_v0 WHERE tag = 'a'")),
              1 + captures);
}

} // namespace
