// Table names and column definitions of the two store schemas. The texts are
// those of the files already in use: their spacing and the "INTERGER" of
// updatelocalstorage_v0 are kept as they are, since sqlite_master stores them
// verbatim and older files were made from them.
//
// There are no triggers or foreign keys, and the only keys are the primary
// keys below. The one index is the history's for the pages of the item
// query (below).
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
