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
// values are always bound. Nothing is logged: failures reach the caller as
// results (see kdb.h).
//
// Each operation is one transaction of the store's connection, run under the
// store's own lock: it commits once, and when it answers false because a
// statement failed, everything it wrote is rolled back, so the file is as it
// was before (a failing insert no longer leaves its counts raised, nor a
// failing clearAllTags an empty tag table). Two keep what they did before a
// failure, as their callers expect: the history walks, whose callers act on
// each removal they are told of (removeExpiredItems and trimItems keep the
// items removed before it and undo only the failed item's own step), and
// batchInsertFolders, whose folder items stay when its folder rows fail. An
// operation that another operation of the same store calls runs inside the
// caller's transaction.
//
// The history also keeps a full-text index of the items' real texts
// (localstorage_v0_search, kept by triggers): the word search asks it for
// candidates and still applies its LIKE conditions and ranking to them, so the
// answers are those of a scan.
//
// Thread-safety: the history store's one connection is used from the UI thread
// and from the clipboard worker thread; the store's lock makes their operations
// take turns, so that one never runs inside the other's transaction. Any thread
// may call any operation, open() and close() included. A cursor that
// selectItems hands out is read outside the lock: read it at once.
#pragma once

#include "kdb.h"
#include "kxstorageschema.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace clpbrd {

struct KxMultiItemData;
struct KxFolderData;
struct KxTagData;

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
    // leaves the store closed. Call it on a closed store only. The schema is
    // the store's own (upgradeSchema), brought up to date in one transaction.
    void open(const QString &path);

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

    // Item folders and tags (kxlocalstoragefolders.cpp, kxlocalstoragetags.cpp).
    // Moves the item into folder `folderId`, or out of its folder for "": the
    // old folder's count drops (decreaseFolderCount), the new one's rises;
    // showstate becomes 3 (in a folder) or 1; while somebody is signed in the
    // row's userid becomes that user ("" when taken out). False for an empty
    // md5, an item that does not exist or a folder that does not exist.
    bool setItemFolder(const QString &md5, const QString &folderId);
    // {"data": [{"id", "folderid"}, ...]}: files each existing item into its
    // existing folder, then gives each touched folder item the time of the
    // folder's newest item. True when at least one item moved; false also when
    // one of those newest-item queries fails (the walk stops there).
    bool batchSetItemFolders(const QString &json);
    // Replaces the item's tag list with the known tags among the first ten
    // parts of `tagList`, moving the tag counts with it. False for an empty
    // md5 or an item that does not exist.
    bool setItemTag(const QString &md5, const QString &tagList);
    // {"data": [{"id", "tag"}, ...]}: sets the tags of each existing item whose
    // list names at least one known tag; others keep theirs. True when at
    // least one item was set.
    bool batchSetItemTags(const QString &json);

    // Folders (kxlocalstoragefolders.cpp). A folder also has a companion row
    // in localstorage_v0, its folder item: id = folder id, type 256, realtext =
    // name, showstate 1, in no folder; its timestamp is the folder's time on
    // the pages. batchInsertFolders writes it and decreaseFolderCount keeps its
    // time; the history manager writes, renames and removes it otherwise.
    //
    // Fills `folder` from the folder's row; false when there is none.
    bool getFolder(const QString &folderId, KxFolderData *folder);
    // A new folder (id made when empty, "now" for time 0), or for an existing
    // id the record's non-empty name, non-zero time and non-empty extend text;
    // false when there is nothing to change. The type of an existing folder
    // never changes.
    bool addFolder(const KxFolderData &folder);
    // {"data": [{"folderid", "folder", "timestamp", "extend", "type"}, ...]}, the
    // answer of queryFolders as JSON: writes every folder's folder item, then
    // inserts all folder rows in one statement (all or none). A folder id given
    // twice is stored once, from its first element. False for no element or
    // when the rows cannot be inserted (a folder that exists already).
    bool batchInsertFolders(const QString &json);
    // Sets "timestamp", "folder" and "extend" of `changes` whose text is not
    // empty; other keys are ignored. True, changing nothing, when none is given.
    bool updateFolder(const QString &folderId, const QVariantMap &changes);
    // The item is leaving its folder: that folder's count drops by 1 and its
    // folder item takes the time of the newest other item the item query shows
    // in it, or the folder's own time when the count reaches 0. Call it while
    // the item's row still exists. True for an item in no folder.
    bool decreaseFolderCount(const QString &md5);
    // Deletes the folder's row only: items, folder map and folder item are the
    // caller's.
    bool deleteFolder(const QString &folderId);
    // {"requestKey", "folder" (part of the name, LIKE), "folderid" (ids joined
    // by ";"), "type"}: every matching folder by name, as {"requestkey",
    // "totalCnt", "data": [{"folderid", "folder", "type", "timestamp", "count",
    // "extend"}]}, time and count as texts.
    bool queryFolders(const QString &json, QVariantMap &answer);

    // Tags (kxlocalstoragetags.cpp). A tag list is tags joined by ";", without
    // escaping.
    //
    // Adds the tag with the record's time unless it exists (in any case of its
    // ASCII letters); an existing tag keeps its text and time.
    bool addTag(const QString &tag, const KxTagData &data);
    // {"data": [{"tag", "timestamp"}, ...]}: all tags in one statement, count 0;
    // false, inserting none, when any of them exists already.
    bool batchInsertTags(const QString &json);
    // The item is losing its tags: -1 on each non-empty part of its tag list.
    // False when the item cannot be read.
    bool decreaseTagCount(const QString &md5);
    // Fills `data` with the stored text and time; no row leaves it alone.
    bool getTag(const QString &tag, KxTagData *data);
    // {"requestKey", "tag" (part of the text, LIKE), "countmin"}: every
    // matching tag, shortest first when searching, then newest first, as
    // {"requestKey", "totalCnt", "data": [{"tag", "timestamp", "count"}]}.
    // Note the capital K, unlike the other queries' answers.
    bool queryTags(const QString &json, QVariantMap &answer);

    // Item tombstones and delete marks (kxlocalstoragedeleterecords.cpp).
    bool removeDeleteRecord(const QString &md5);
    // The item query over the tombstones, newest first, 40 to a page: only
    // its paging and time keys apply (a key for a column the table lacks
    // fails the query). {"requestkey", "totalCnt", "data": [{"md5"}]}. False
    // on a store that keeps no tombstones, with the answer untouched.
    bool queryDeleteRecords(const QString &json, QVariantMap &answer);
    // Sets `mark` on every item whose mark is the other one (1 for mark 0, else
    // 0) and appends their ids to `changedIds`.
    bool setItemDeleteMark(int mark, QStringList &changedIds);

    // History maintenance (kxlocalstoragemaintenance.cpp).
    // No tags, and no item keeps a tag list.
    bool clearAllTags();
    // No folders, no item in a folder, and no folder items.
    bool clearAllFolders();
    // The history's folders (tags) rebuilt from another store's, in one
    // transaction: clears them all, inserts the rows of `folders` (`tags`,
    // {"data": rows} as batchInsertFolders and batchInsertTags take them) and
    // files (tags) the items of the maps as batchSetItemFolders and
    // batchSetItemTags do. False, with the history as it was, when the clear or
    // the insert fails; a map that moves no item is no failure.
    bool rebuildFolders(const QString &folders, const QString &folderMaps);
    bool rebuildTags(const QString &tags, const QString &tagMaps);
    // Removes the items older than `days` days that nobody but the signed-in
    // user owns, that are no folder items and whose showstate is 0 or 2,
    // except those in `keep`; tag counts drop first. `removed` becomes the md5
    // of the rows really removed, also when the walk stops at a failure.
    bool removeExpiredItems(const QStringList &keep, QStringList &removed, int days);
    // Removes the items beyond the newest `maxItems` (folder items neither
    // count nor go), except those in `keep`, and also the md5 already in
    // `removed`; tag counts drop first. False, removing nothing, when there are
    // not more than `maxItems`. `removed` ends holding the md5 really removed.
    bool trimItems(const QStringList &keep, int maxItems, QStringList &removed);
    // The search index's upkeep (kxlocalstorageupkeep.cpp). Every capture
    // adds a part to the index, which its own merges join only in groups,
    // and a lookup asks each part: a search for a run of two characters asks
    // hundreds of terms. The parts are merged into one in short steps, each
    // its own transaction, which captures may come between.
    //
    // How many parts the index has; false without an index.
    bool searchIndexParts(int &parts);
    // One step of merging every part of the index into one, writing about
    // `pages` pages; `merged` becomes true when there was nothing left to do.
    // The kept totals of the pages stay kept over it.
    bool mergeSearchIndexStep(int pages, bool &merged);

    // The md5 of every row that the store's item query shows for no condition.
    bool queryItemsByMd5(QStringList &md5s);
    // The history items (the rows trimItems counts: folder entries left out).
    bool countHistoryItems(int &count);
    // The id of every row, whoever's it is. False when the store cannot tell.
    bool allItemIds(QStringList &ids);

    // The start's clean-ups, put off (kxlocalstoragecleanups.cpp): the
    // rewrite of every tagged and filed row takes seconds on a long history,
    // and the first page need not wait for it. Until they have run, every
    // read answers as if they had (no tag list, no folder id, no folder item,
    // no tag, no folder), and a write that the clean-ups would undo (a tag, a
    // folder, a filing) runs them first; the other writes go beside them.
    // A clean-up that has begun holds the store: operations wait for it.
    void deferClearAllTags();
    void deferClearAllFolders();
    bool hasDeferredCleanups();
    // Runs the put-off clean-ups, tags first, each as clearAllTags and
    // clearAllFolders do; true when none failed (a failed one is not tried
    // again: the store then shows what it kept, as after a failed clear).
    // close() runs them too, so that none is lost.
    bool runDeferredCleanups();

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
    enum class Access
    {
        Read,
        Write,
    };
    // What an outermost operation does about put-off clean-ups: runs them
    // first, or goes beside them, answering as if they had run.
    enum class Cleanups
    {
        RunFirst,
        Beside,
    };

    // The lock and transaction of one operation. The outermost operation of a
    // thread begins the transaction and ends it; one called from inside joins
    // it.
    class OperationScope
    {
    public:
        OperationScope(KxLocalStorage &store, Access access, Cleanups cleanups = Cleanups::RunFirst);
        ~OperationScope();
        OperationScope(const OperationScope &) = delete;
        OperationScope &operator=(const OperationScope &) = delete;

        // Commits when `answer` holds, else rolls back; answers `answer` and
        // whether the commit succeeded.
        bool finish(bool answer);
        // Commits whatever the operation answers; false when the commit
        // failed and nothing of it stands.
        bool finishKeepingSteps();

    private:
        std::lock_guard<std::recursive_mutex> m_lock;
        KxLocalStorage &m_store;
        Access m_access;
        bool m_outermost;
        bool m_finished = false;
    };

    template <typename Body> bool runOperation(Access access, Body &&body)
    {
        OperationScope operation(*this, access);
        return operation.finish(body());
    }
    // An operation that answers as if the put-off clean-ups had run, or
    // whose effect they leave as it is.
    template <typename Body> bool runBesideCleanups(Access access, Body &&body)
    {
        OperationScope operation(*this, access, Cleanups::Beside);
        return operation.finish(body());
    }
    // Whether the tags' (folders') clean-up is put off: what the reads
    // beside it leave out. Ask under the store's lock.
    bool tagsClearedLater() const { return (m_deferredCleanups & kClearTags) != 0; }
    bool foldersClearedLater() const { return (m_deferredCleanups & kClearFolders) != 0; }
    // Whether `md5` names a folder item that the folders' clean-up will
    // remove; false when it is not put off.
    bool isFolderItemClearedLater(const QString &md5);
    // Whether put-off clean-ups would leave the row of `md5` as `item` writes
    // it (folder id aside): no tags, no folder item, and no folder item there
    // now. Ask under the store's lock.
    bool isLeftByCleanups(const QString &md5, const KxMultiItemData &item);
    // The store's lock alone, for open() and close(), which change the
    // connection itself.
    std::unique_lock<std::recursive_mutex> lockStore()
    {
        return std::unique_lock<std::recursive_mutex>(m_operationMutex);
    }

    // The counting and selecting step of queryTags.
    bool selectTags(const QString &json, KDBQuery &query, int &total);
    // The tag list rule of every operation that sets an item's tags: of the
    // first ten parts of `tagList` (empty parts count among the ten), the
    // non-empty ones that name a stored tag, in order.
    QStringList keptTags(const QString &tagList);
    // Whether two folder ids name the same folder: exactly in the history,
    // ignoring the case of ASCII letters in the favourites (the collation of
    // their folderstorage_v0 key).
    virtual bool isSameFolderId(const QString &a, const QString &b) const;

    // Whether a row of `table` matches; false also when the lookup fails.
    bool rowExists(const QString &table, const KDBClause &condition);
    // The operations of every tombstone table (kxlocalstoragedeleterecords.cpp).
    // An empty key names nothing and fails; an existing tombstone keeps its time.
    bool addTombstone(const schema::TombstoneTable &tombstones, const QString &key);
    bool removeTombstone(const schema::TombstoneTable &tombstones, const QString &key);
    bool isTombstoneExist(const schema::TombstoneTable &tombstones, const QString &key);
    // The "data" of the tombstone queries: {"md5": id} for each row.
    static QVariantList md5Rows(KDBQuery &query);
    // removeItem for the maintenance walks: appends `md5` to `removed` when
    // its row is gone afterwards, also when the tombstone failed.
    bool removeListedItem(const QString &md5, QStringList &removed);

    // Shared by the item inserts: counts for a new row, before it is written.
    void raiseCountsForNewItem(const QString &tagList, const QString &folderId);
    // The lookup of insert, get and isItemExist; false when it fails.
    bool selectItemRow(const QString &md5, KDBQuery &query);

    // What open() runs after the file is open: prepareNewFile outside any
    // transaction (the history's encoding of a new file), upgradeSchema inside
    // the upgrade's one transaction.
    virtual void prepareNewFile();
    virtual bool upgradeSchema();

    // The history's search index (kxlocalstorage.cpp). Creates what is
    // missing of it and, for a file that had none (or lost a trigger), fills
    // it from the rows; false, with nothing of it changed, on failure.
    bool ensureSearchIndex();
    // Whether the index names the newest row that has a text, by the text's
    // first three characters.
    bool searchIndexNamesNewestText();
    // Before a walk that removes most of the rows: drops the trigger that
    // takes removed texts out of the index one by one, which costs more than
    // the removal itself. rebuildSearchIndex() then refills the index from
    // the rows that are left and restores the trigger.
    bool suspendSearchIndexDeletes();
    bool rebuildSearchIndex();
    // The removals of the history walks: each md5 is one step (its tag counts, then removeItem), undone
    // alone when it fails without its row being gone (a savepoint where it lowered counts; else SQLite
    // undoes the failed deletion itself). Appends to `removed` what is really removed; stops at the first
    // failure with false. With `countsMustDrop`, a failing decreaseTagCount is one.
    bool removeItemsInSteps(const QStringList &md5s, QStringList &removed, bool countsMustDrop);
    bool removeEachInSteps(const QStringList &md5s, QStringList &removed, bool countsMustDrop);
    // One md5's step as a single removal takes it (decreaseTagCount, then
    // removeListedItem): for an md5 without a row, or whose lookup failed.
    bool removeOneInStep(const QString &md5, QStringList &removed, bool countsMustDrop);
    // Whether a walk that removes `removing` rows should rebuild the search
    // index afterwards instead of taking each text out of it: when fewer rows
    // would be left than go.
    bool removesMostRows(int removing);

    std::unique_ptr<KDB> m_db;
    // Whether the item query may ask the search index: the history's file has
    // it, complete with its triggers.
    bool m_hasSearchIndex = false;
    // Whether the item query ranks with kx_occurrences (cppsqlite3.h), which
    // gives what its replace() arithmetic gives: in the history's UTF-8 files.
    bool m_rankInPlace = false;
    // Whether the item query may look up runs of two characters: the search
    // index's terms and the index of the texts' endings are there.
    bool m_hasShortRuns = false;
    // The least rows of each part when a word search reads the history's
    // whole table in parts at the same time (kxlocalstoragequery.cpp); 0
    // reads it in one statement. Smaller histories are read faster in one.
    qint64 m_scanPartRows = kScanPartRows;
    static constexpr qint64 kScanPartRows = 4096;

private:
    static const int kClearTags = 1;
    static const int kClearFolders = 2;

    std::recursive_mutex m_operationMutex;
    int m_operationDepth = 0;
    // kClearTags and kClearFolders, under m_operationMutex.
    int m_deferredCleanups = 0;
};

} // namespace clpbrd
