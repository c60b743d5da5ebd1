// The clipboard history store and the base of the favourites stores.
//
// A store is one SQLite file reached through its own KDB. KxLocalStorage keeps
// the history schema ("clipbrd.db"); KxFavoriteStorage and
// KxLocalFavoriteStorage keep the favourites schema ("fabro_clipbrd.db") and
// override the item row operations whose columns differ. Every other operation
// is shared and works on whichever schema the store has: on the favourites
// schema, which has no counts, the count operations fail and answer false.
//
// Conventions of every operation: answers bool; false when the store is not
// open; a read that finds no row answers true and leaves its output alone;
// values are always bound; no operation runs in a transaction, so a failure
// leaves the statements before it done. Nothing is logged: failures reach the
// caller as results (see kdb.h).
//
// Thread-safety: no lock is taken. The history store's one connection is used
// from the UI thread and from the clipboard worker thread at the same time,
// which SQLite's serialized mode makes safe statement by statement; open() and
// close() must not race with other calls.
#pragma once

#include "kdb.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace clpbrd {

struct KxMultiItemData;

class KxLocalStorage
{
public:
    KxLocalStorage();
    KxLocalStorage(const KxLocalStorage &) = delete;
    KxLocalStorage &operator=(const KxLocalStorage &) = delete;
    virtual ~KxLocalStorage();

    // Opens the file and brings the schema up to date: missing tables are
    // created and missing columns added, never dropped or converted. A file
    // that is not a database, or is corrupt, is kept aside and replaced by a
    // new one (KDB::open). Nothing happens for an empty path; a failed open
    // leaves the store closed. Call it on a closed store only.
    virtual void open(const QString &path);

    // Reads the row of `md5` into `item`; no row leaves `item` as it was.
    virtual bool get(const QString &md5, KxMultiItemData *item);
    // Rewrites the row of `md5` (also true when there is none); the folder stays.
    virtual bool update(const QString &md5, const KxMultiItemData *item);
    // Adds the row of `md5`, or updates it when it exists. A new row raises
    // the counts of its existing tags and of its folder first.
    virtual bool insert(const QString &md5, const KxMultiItemData *item);
    // The item query over localstorage_v0 (kxlocalstoragequery.cpp): JSON
    // condition in, {"requestkey", "totalCnt", "data"} out. Its owner rule
    // asks signedInUserId().
    virtual bool query(const QString &condition, QVariantMap &answer);
    // Whether the store keeps item tombstones (deletestorage_v0).
    virtual bool isLocal() const;

    void close();
    bool isOpened() const;

    // Folder and tag counts, item tombstones.
    bool isFolderExist(const QString &folderId);
    // count + n (increase) or count - n; true, doing nothing, for an empty id.
    bool updateFolderCount(const QString &folderId, int n, bool increase);
    // Tags compare without regard to the case of ASCII letters.
    bool isTagExist(const QString &tag);
    // +1 or -1 on every listed tag that exists, each row once; true, doing
    // nothing, for an empty list; false when none of them exists.
    bool updateTagsCount(const QStringList &tags, bool increase);
    // Records that `md5` was deleted, now; an existing tombstone keeps its time.
    // False on a store that keeps no tombstones.
    bool addDeleteRecord(const QString &md5);

    // Item rows.
    // Adds a row from the map's "md5", "type", "content", "source", "realtext",
    // "timestamp", "tag", "folderid", "showstate" and "userid", bound as texts;
    // `md5` only tests whether the row exists, which answers false.
    bool insertItemMap(const QString &md5, const QVariantMap &item);
    // Deletes the row and, on a store that keeps them, records a tombstone.
    // Counts stay: callers lower them first.
    bool removeItem(const QString &md5);
    bool isItemExist(const QString &md5);
    // Takes every item out of the folder: showstate 1, then no folder id.
    bool resetItemsFolder(const QString &folderId);
    // Start-up repair of showstate 0: 3 in a folder, else 1 with type bit
    // 0x10, else 2.
    bool resetShowState();

    // The selection step of the item queries over `table`: counts the rows
    // that the JSON condition selects into `total`, then fills `query` with
    // one page of them. See kxlocalstoragequery.cpp for the keys.
    bool selectItems(const QString &table, const QString &condition, KDBQuery &query, int &total);
    // The same with the signed-in user given ("" for nobody).
    bool selectItemsForUser(const QString &table, const QString &condition, KDBQuery &query, int &total,
                            const QString &signedInUser);
    // query() with the signed-in user given ("" for nobody).
    bool queryForUser(const QString &condition, QVariantMap &answer, const QString &signedInUser);

    // Who is signed in, for the owner rule of the item query: the signed-in
    // user's id, "" when nobody is.
    static QString signedInUserId();

protected:
    // Shared by the item inserts: counts for a new row, before it is written.
    void raiseCountsForNewItem(const QString &tagList, const QString &folderId);
    // The lookup of insert, get and isItemExist; false when it fails.
    bool selectItemRow(const QString &md5, KDBQuery &query);

    std::unique_ptr<KDB> m_db;
};

} // namespace clpbrd
