// A favourites store: the favourites schema ("fabro_clipbrd.db"), whose item
// rows have no content, source or delete mark. This class keeps no item
// tombstones; it is the cloud sync's own view of the user's favourites.
//
// Thread-safety: as KxLocalStorage.
#pragma once

#include "kxlocalstorage.h"

#include <QHash>
#include <QStringList>

namespace clpbrd {

class KxFavoriteStorage : public KxLocalStorage
{
public:
    // The favourites' schema: creates the tables that are missing and adds
    // missing columns; each test that fails skips only its own table or
    // column. The file keeps its encoding and gets no search index: it is
    // exchanged with the cloud as it is.
    bool upgradeSchema() override;
    void prepareNewFile() override;
    // Reads md5, tag list, type, real text, time and show state; the folder,
    // user and used fields of `item` stay as they were.
    bool get(const QString &md5, KxMultiItemData *item) override;
    // Rewrites type, real text, time, tags, show state and used.
    bool update(const QString &md5, const KxMultiItemData *item) override;
    // A new row holds id, real text, type, time, tags and show state; no count
    // changes. An existing row is updated instead.
    bool insert(const QString &md5, const KxMultiItemData *item) override;
    bool isLocal() const override;

    // Folder tombstones (kxfavoritestoragefolders.cpp): the folders the user
    // deleted from the favourites, for the cloud sync. An existing tombstone
    // keeps its time.
    bool addFolderDeleteRecord(const QString &folderId);
    bool removeFolderDeleteRecord(const QString &folderId);
    bool isFolderDeleteRecordExist(const QString &folderId);
    // Every tombstone, newest first: {"requestkey", "totalCnt", "data":
    // [{"folderid", "timestamp"}]}, the time as its stored text.
    bool queryFolderDeleteRecords(const QString &json, QVariantMap &answer);

    // Folder map: the favourites folder of each item, one row per item, ""
    // for none.
    //
    // Writes the item's folder; a non-empty folder id must name a folder.
    bool setFolderMap(const QString &md5, const QString &folderId);
    // Sets the folder of an existing row only; true also when there is none.
    bool updateFolderMap(const QString &md5, const QString &folderId);
    bool removeFolderMap(const QString &md5);
    bool removeFolderMapsOfFolder(const QString &folderId);
    // Fills "id" and "folderid"; no row leaves `map` alone.
    bool getFolderMap(const QString &md5, QVariantMap &map);
    bool isFolderMapExist(const QString &md5);
    // Every row: {"requestkey", "totalCnt", "data": [{"id", "folderid"}]}.
    bool queryFolderMaps(const QString &json, QVariantMap &answer);

    // Tag maps (kxfavoritestoragetags.cpp): an item's kept tags in tag1 to
    // tag10, for exact lookups and the cloud sync; and tag-map tombstones, the
    // items whose tags were cleared.
    //
    // Writes the item's map from the tag list rule; "" removes the map. The
    // old map stays when the new one cannot be written.
    bool setTagMap(const QString &md5, const QString &tagList);
    bool removeTagMap(const QString &md5);
    // Fills "id" and "tag" (the tags joined by ";"); no row leaves `map` alone.
    bool getTagMap(const QString &md5, QVariantMap &map);
    bool isTagMapExist(const QString &md5);
    // {"tag"}: the maps holding exactly that tag (case-sensitive), or all;
    // the answer holds only "data": [{"id", "tag"}].
    bool queryTagMaps(const QString &json, QVariantMap &answer);
    bool addTagMapDeleteRecord(const QString &md5);
    bool removeTagMapDeleteRecord(const QString &md5);
    bool isTagMapDeleteRecordExist(const QString &md5);
    // The item query over the tombstones: {"requestkey", "totalCnt", "data":
    // [{"md5"}]}.
    bool queryTagMapDeleteRecords(const QString &json, QVariantMap &answer);

    // Auto-cloud items (kxfavoritestorageautocloud.cpp): the items the cloud
    // sync uploaded on its own, kept apart from the collected ones.
    //
    // Adds the row (empty content, delete mark 0), or updates an existing one
    // as updateAutoCloudItem does.
    bool addAutoCloudItem(const QString &md5, const KxMultiItemData *item);
    // No tombstone is left.
    bool removeAutoCloudItem(const QString &md5);
    // Fills md5, type, real text, time, tags, folder, show state and used; no
    // row leaves `item` alone.
    bool getAutoCloudItem(const QString &md5, KxMultiItemData *item);
    bool isAutoCloudItemExist(const QString &md5);
    // Rewrites type, real text, time, show state and used; true also when
    // there is no row.
    bool updateAutoCloudItem(const QString &md5, const KxMultiItemData *item);
    // As setItemFolder, without counts: showstate, owner, then the folder.
    bool setAutoCloudItemFolder(const QString &md5, const QString &folderId);
    // The tag list rule; counts and tag maps stay.
    bool setAutoCloudItemTag(const QString &md5, const QString &tagList);
    // Takes every row out of the folder: showstate 1, then no folder id.
    bool resetAutoCloudItemsFolder(const QString &folderId);
    // The item query over the auto-cloud rows; each row's "tag" and
    // "folderid" come from its tag map and folder map, not from its own
    // columns.
    bool queryAutoCloudItems(const QString &json, QVariantList &items);

    // Update records (kxfavoritestorageupdates.cpp): item times and used
    // states still to be carried to the cloud. A time above 0 and a used
    // state of 0 or more count as given; the others are not written.
    //
    // Adds the record, or merges into an existing one as setUpdateRecord.
    bool addUpdateRecord(const QString &md5, const KxMultiItemData *item);
    // Writes the given values of an existing record; false for no row or
    // nothing given.
    bool setUpdateRecord(const QString &md5, const KxMultiItemData *item);
    bool removeUpdateRecord(const QString &md5);
    bool isUpdateRecordExist(const QString &md5);
    // The records that `condition` selects (a clause of the program's own; the
    // empty one selects all), in table order: {"data": [{"id", "timestamp",
    // "used"}]}, the time as text.
    bool queryUpdateRecords(const KDBClause &condition, QVariantMap &answer);

    // The cloud record's own removal of an item: the row goes and, on a store
    // that keeps item tombstones, its tombstone takes the time of now, also
    // when an older one was there, so that the latest deletion is the one
    // that a row of another copy is measured against.
    bool removeRecordedItem(const QString &md5);

    // Merging another copy of the cloud record (kxfavoritestoragemerge.cpp),
    // on a store that keeps item tombstones: `otherPath` is the copy another
    // computer uploaded, `basePath` the copy both began from (an empty
    // database when none is known). Both must be databases with an item
    // table; they are brought to this schema first.
    //
    // Items: of a row and a tombstone of one md5, in either copy, the later
    // wins. A row's time is its timestamp column, raised to when this
    // computer wrote it (`rowsWrittenHere`, by md5 in lower case) and, when
    // its copy also holds a tombstone of it, to just after that deletion. The
    // later tombstone of the two copies stays either way. `deletionsTaken`
    // lists the items that lost their row, or never had one here, to a
    // tombstone of the other copy: deletions made on the other computer.
    //
    // Auto-cloud items, tags, tag maps, folders and folder maps keep no
    // tombstones: a row the other copy changed, added or removed since the
    // base follows the other copy, unless this copy changed that row too.
    //
    // One transaction: all or nothing. False, changing nothing, when a copy
    // is unreadable or a statement fails.
    bool mergeRecord(const QString &otherPath, const QString &basePath,
                     const QHash<QString, qint64> &rowsWrittenHere, QStringList &deletionsTaken);
    // Whether the file is a database with an item table.
    static bool isMergeableRecord(const QString &path);
    // The time of the item's tombstone; false when there is none.
    bool deleteRecordTime(const QString &md5, qint64 &time);

protected:
    bool isSameFolderId(const QString &a, const QString &b) const override;

private:
    // Of `wanted`, the columns the table has in every one of the schemas.
    QStringList mergedColumns(const QString &table, const QStringList &wanted, const QStringList &schemas);
    bool mergeItems(const QHash<QString, qint64> &rowsWrittenHere, QStringList &deletionsTaken);
    bool mergeThreeWay(const QString &table, const QString &key, const QStringList &wanted);
};

} // namespace clpbrd
