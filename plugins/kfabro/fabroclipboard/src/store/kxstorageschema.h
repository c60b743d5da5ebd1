// Table names and column definitions of the two store schemas. The texts are
// those of the files already in use: their spacing and the "INTERGER" of
// updatelocalstorage_v0 are kept as they are, since sqlite_master stores them
// verbatim and older files were made from them.
//
// There are no foreign keys, and the only keys are the primary keys below.
// The history adds an index for the pages of the item query and a full-text
// index of the real texts with the triggers that keep it (below); none of them
// changes a row of the tables.
#pragma once

#include <QLatin1String>

namespace clpbrd {
namespace schema {

inline const QLatin1String kLocalStorage("localstorage_v0");
inline const QLatin1String kDeleteStorage("deletestorage_v0");
inline const QLatin1String kLocalTagStorage("localtagstorage_v0");
inline const QLatin1String kFolderStorage("folderstorage_v0");
inline const QLatin1String kLocalTagMapStorage("localtagmapstorage_v0");
inline const QLatin1String kTagMapDeleteStorage("tagmapdeletestorage_v0");
inline const QLatin1String kAutoCloudStorage("autocloudstorage_v0");
inline const QLatin1String kUpdateLocalStorage("updatelocalstorage_v0");
inline const QLatin1String kFolderMapStorage("foldermapstorage_v0");
inline const QLatin1String kFolderDeleteStorage("folderdeletestorage_v0");

// The tombstone tables: one row per key (an md5, or a folder id) with the time
// it was made; the folders' table keeps the time as decimal text, as the files
// in use have it.
struct TombstoneTable
{
    QLatin1String table;
    QLatin1String key;
    bool timeAsText;
};
inline const TombstoneTable kItemTombstones{kDeleteStorage, QLatin1String("id"), false};
inline const TombstoneTable kTagMapTombstones{kTagMapDeleteStorage, QLatin1String("id"), false};
inline const TombstoneTable kFolderTombstones{kFolderDeleteStorage, QLatin1String("folderid"), true};

// Item tombstones, in both schemas (stores that keep tombstones only).
inline const QLatin1String
    kDeleteStorageColumns("id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, timestamp INTEGER NOT NULL");

// The history ("clipbrd.db").
namespace history {

inline const QLatin1String kLocalStorageColumns(
    "id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, tag TEXT , folderid TEXT , type INTEGER NOT NULL , content "
    "TEXT "
    "NOT NULL , source TEXT NOT NULL , timestamp INTEGER NOT NULL , deletemark INTEGER NOT NULL , realtext "
    "TEXT "
    ",shapestag TEXT ,showstate INTEGER NOT NULL DEFAULT 0 ,userid TEXT , used INTEGER DEFAULT 0");
inline const QLatin1String kLocalTagStorageColumns("tag TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, count "
                                                   "INTEGER NOT NULL DEFAULT 0, timestamp INTEGER NOT NULL");
inline const QLatin1String
    kFolderStorageColumns("folderid TEXT PRIMARY KEY NOT NULL, folder TEXT COLLATE NOCASE NOT NULL, type "
                          "INTEGER NOT NULL DEFAULT 0, "
                          "count INTEGER NOT NULL DEFAULT 0, timestamp INTEGER ,extend TEXT");

// Lets a page of the newest items be read in order instead of sorting the
// whole table, and counts by owner, show state and type without reading the
// rows (long real texts spill over several pages). It changes no answer:
// equal times stay in SQLite's order, which nothing fixes.
inline const QLatin1String kLocalStoragePageIndex("localstorage_v0_page");
inline const QLatin1String kLocalStoragePageIndexColumns("timestamp, userid, showstate, type");

// The rows that the clean-ups of every start rewrite are few or none: rows
// without a show state, rows with tags, rows in folders and the folder items.
// Each partial index names just those rows, so the clean-up finds them
// without reading the whole table (long real texts make it large). The
// statements' conditions are these predicates word for word, literal values
// included, which is what lets SQLite use a partial index.
inline const QLatin1String kLocalStorageUnsetPredicate("showstate = 0");
inline const QLatin1String kLocalStorageTaggedPredicate("tag IS NOT ''");
inline const QLatin1String kLocalStorageFiledPredicate("folderid IS NOT ''");
inline const QLatin1String kLocalStorageFolderItemPredicate("type = 256");
// Its complement, NULL types included: the rows that the folders' clean-up keeps.
inline const QLatin1String kLocalStorageNotFolderItemPredicate("type IS NOT 256");
struct PartialIndex
{
    QLatin1String name;
    QLatin1String column;
    QLatin1String predicate;
};
inline const PartialIndex kLocalStoragePartialIndexes[] = {
    {QLatin1String("localstorage_v0_unset"), QLatin1String("showstate"), kLocalStorageUnsetPredicate},
    {QLatin1String("localstorage_v0_tagged"), QLatin1String("tag"), kLocalStorageTaggedPredicate},
    {QLatin1String("localstorage_v0_filed"), QLatin1String("folderid"), kLocalStorageFiledPredicate},
    {QLatin1String("localstorage_v0_folderitems"), QLatin1String("type"), kLocalStorageFolderItemPredicate},
};

// The full-text index of the real texts, for the word search of the item
// query. Trigrams answer any substring of three characters or more, which is
// what LIKE '%word%' looks for, in any script. The index holds no copy of the
// texts and no positions: the query takes only candidate rowids from it and
// applies its own conditions to their rows, so an index that holds more than
// the rows (folded case, extra entries) costs time, never an answer. Rows
// without a real text are not indexed.
inline const QLatin1String kLocalStorageSearch("localstorage_v0_search");
inline const QLatin1String kLocalStorageSearchCreate(
    "CREATE VIRTUAL TABLE localstorage_v0_search USING fts5(realtext, content='', tokenize='trigram', "
    "detail='none', columnsize=0)");
// Every text that enters localstorage_v0 enters the index; the index forgets a
// text only as it was given (the "delete" command of a contentless table).
inline const QLatin1String kLocalStorageSearchInsertTrigger("localstorage_v0_search_insert");
inline const QLatin1String kLocalStorageSearchInsertTriggerCreate(
    "CREATE TRIGGER localstorage_v0_search_insert AFTER INSERT ON localstorage_v0 WHEN "
    "length(new.realtext) > 0 BEGIN INSERT INTO localstorage_v0_search (rowid, realtext) VALUES "
    "(new.rowid, new.realtext); END");
inline const QLatin1String kLocalStorageSearchUpdateTrigger("localstorage_v0_search_update");
inline const QLatin1String kLocalStorageSearchUpdateTriggerCreate(
    "CREATE TRIGGER localstorage_v0_search_update AFTER UPDATE OF realtext ON localstorage_v0 WHEN "
    "old.realtext IS NOT new.realtext BEGIN INSERT INTO localstorage_v0_search (localstorage_v0_search, "
    "rowid, realtext) SELECT 'delete', old.rowid, old.realtext WHERE length(old.realtext) > 0; INSERT INTO "
    "localstorage_v0_search (rowid, realtext) SELECT new.rowid, new.realtext WHERE length(new.realtext) > "
    "0; END");
inline const QLatin1String kLocalStorageSearchDeleteTrigger("localstorage_v0_search_delete");
inline const QLatin1String kLocalStorageSearchDeleteTriggerCreate(
    "CREATE TRIGGER localstorage_v0_search_delete AFTER DELETE ON localstorage_v0 WHEN "
    "length(old.realtext) > 0 BEGIN INSERT INTO localstorage_v0_search (localstorage_v0_search, rowid, "
    "realtext) VALUES ('delete', old.rowid, old.realtext); END");
// The rows whose real text ends in two given characters, folded as LIKE
// folds them (ASCII letters; lower() folds nothing else, unless SQLite is
// built with ICU, which only names more rows). A run of two characters stands
// either before a third one, where the search index has a trigram that
// begins with it, or at the end of the text, where this index has it: both
// together name every row that holds the run. SQLite keeps it with the rows.
inline const QLatin1String kLocalStorageEndingIndex("localstorage_v0_ending");
inline const QLatin1String kLocalStorageEnding("lower(substr(realtext, -2))");
// The search index's terms (its trigrams, case folded), for the trigrams that
// begin with two given characters: a table of the connection (temp), not of
// the file, so the file is what it was.
inline const QLatin1String kLocalStorageSearchTerms("temp.localstorage_v0_search_terms");
inline const QLatin1String kLocalStorageSearchTermsCreate(
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.localstorage_v0_search_terms USING fts5vocab(main, "
    "localstorage_v0_search, row)");
inline const QLatin1String kLocalStorageSearchFill(
    "INSERT INTO localstorage_v0_search (rowid, realtext) SELECT rowid, realtext FROM localstorage_v0 "
    "WHERE length(realtext) > 0");
inline const QLatin1String kLocalStorageSearchEmpty(
    "INSERT INTO localstorage_v0_search (localstorage_v0_search) VALUES ('delete-all')");

} // namespace history

// The favourites ("fabro_clipbrd.db"). localstorage_v0 gains shapestag at the
// first open; localtagmapstorage_v0 is built by localTagMapStorageColumns().
namespace favorites {

inline const QLatin1String kLocalStorageColumns("id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, tag TEXT "
                                                "COLLATE NOCASE , folderid TEXT , type INTEGER NOT NULL "
                                                ", realtext TEXT ,timestamp INTEGER NOT NULL ,showstate "
                                                "INTEGER NOT NULL DEFAULT 0 ,userid TEXT, used INTEGER "
                                                "DEFAULT 0");
inline const QLatin1String
    kLocalTagStorageColumns("tag TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, timestamp INTEGER NOT NULL");
inline const QLatin1String kLocalTagMapStorageKey("id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL");
inline constexpr int kTagMapColumns = 10;
inline const QLatin1String
    kAutoCloudStorageColumns("id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, tag TEXT COLLATE NOCASE , "
                             "folderid TEXT , type INTEGER NOT NULL "
                             ", content TEXT NOT NULL , source TEXT NOT NULL , timestamp INTEGER NOT NULL , "
                             "deletemark INTEGER NOT NULL , "
                             "realtext TEXT ,shapestag TEXT ,showstate INTEGER NOT NULL DEFAULT 0 ,userid "
                             "TEXT , used INTEGER DEFAULT 0");
inline const QLatin1String
    kTagMapDeleteStorageColumns("id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, timestamp INTEGER NOT NULL ");
inline const QLatin1String
    kUpdateLocalStorageColumns("id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, timestamp INTEGER NOT NULL "
                               "DEFAULT 0, used INTERGER DEFAULT -1");
inline const QLatin1String kFolderStorageColumns("folderid TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, folder "
                                                 "TEXT NOT NULL, type INTEGER NOT NULL DEFAULT 0, "
                                                 "timestamp INTEGER, extend TEXT");
inline const QLatin1String
    kFolderMapStorageColumns("id TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, folderid TEXT");
inline const QLatin1String
    kFolderDeleteStorageColumns("folderid TEXT PRIMARY KEY COLLATE NOCASE NOT NULL, timestamp TEXT");

} // namespace favorites

} // namespace schema
} // namespace clpbrd
