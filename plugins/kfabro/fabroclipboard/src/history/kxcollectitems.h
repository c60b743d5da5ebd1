// The favourites manager: the signed-in user's favourites store
// ("fabro_clipbrd.db" in the user's collect folder) and the one way in to it
// for the history manager, its parent.
//
// The store follows the login state. Right after construction (on the next
// event-loop pass) and after every login change, onLoginStatusChanged closes
// the store, opens the signed-in user's file and has the history it was given
// (IKxHistoryMerge) merge the favourites' tags and then folders into the
// history; without one it merges nothing and says so. While nobody is
// signed in the store stays closed: no write goes to the previous user's file,
// reads answer false or nothing, and collects, uncollects and folder changes
// fail with a line in the component log. A write also fails while the login
// state names another user than the one whose file is open (the moment between
// a switch and the slot).
//
// Results follow the stores' conventions (kxlocalstorage.h): bool, false on
// failure, a read that finds nothing answers true and leaves its output alone.
//
// Thread-safety: one mutex guards the store, so the clipboard worker's calls
// (isItemExist, updateItem, saveItem) may run while the UI thread reopens it.
// The slot and the constructor's deferred call belong to the thread that made
// the object. sigCollectItem is emitted on the caller's thread, outside the
// lock.
#pragma once

#include "kdb.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace clpbrd {

class IKxHistoryMerge;
class KxLocalFavoriteStorage;
struct KxMultiItemData;
struct KxFolderData;
struct KxTagData;

class KxCollectItems : public QObject
{
    Q_OBJECT
public:
    // `history` (may be null) must outlive this object: the history manager
    // is its parent.
    explicit KxCollectItems(QObject *parent, IKxHistoryMerge *history = nullptr);
    ~KxCollectItems() override;

    // Collect: copies the history item folder into the user's collect folder,
    // reads its item data, gives it the tags of the item's tag map and stores
    // the row. Uncollect: removes the collected folder, then the row (which
    // leaves an item tombstone). False while nobody is signed in, for an item
    // already collected (collect) or not collected (uncollect), and when a
    // step fails; a collect whose insert failed leaves the copied folder, an
    // uncollect whose folder removal failed keeps the row. Emits
    // sigCollectItem(md5, collect) on success.
    bool collectItem(const QString &md5, bool collect);
    // Clears the folder of the item's folder-map row and blanks its tag map
    // with a tag-map tombstone; with `removeRow` also deletes the row and the
    // collected folder. False, touching nothing, while nobody is signed in;
    // false when the row cannot be deleted; else true.
    bool removeItem(const QString &md5, bool removeRow);
    // Blanks the item's tag map and records a tag-map tombstone. False while
    // nobody is signed in; true when there is no tag map.
    bool clearItemTagMap(const QString &md5);

    // Inserts the item when the store does not hold it yet; a stored item is
    // left as it is.
    void saveItem(const QString &md5, const KxMultiItemData *item);
    // Records a pending update (time, used state) for the cloud, then rewrites
    // the row; the rewrite's result.
    bool updateItem(const QString &md5, const KxMultiItemData *item);

    // Tags: an empty list records a tag-map tombstone, a non-empty one removes
    // it; the row's tags change when the store holds the item. False when the
    // tag map cannot be written, else the row's result (true without a row).
    bool setItemTag(const QString &md5, const QString &tagList);
    // False for an empty tag text.
    bool addTag(const QString &tag, const KxTagData &data);
    bool isTagExist(const QString &tag);
    bool queryTags(const QString &condition, QVariantMap &answer);
    bool queryTagMaps(const QString &condition, QVariantMap &answer);
    bool isTagMapDeleteRecordExist(const QString &md5);
    bool removeTagMapDeleteRecord(const QString &md5);

    // Folders. Every change fails while nobody is signed in.
    bool addFolder(const KxFolderData &folder);
    // Requires the folder; records its tombstone, deletes its row, takes its
    // items out of it and drops its folder-map rows.
    bool deleteFolder(const QString &folderId);
    // Each requires the folder and changes only its name or its extend text.
    bool renameFolder(const QString &folderId, const QString &name);
    bool setFolderExtend(const QString &folderId, const QString &extend);
    // Writes the item's folder-map row and, for an item the store holds, its
    // row's folder. True when everything written was written.
    bool setItemFolder(const QString &md5, const QString &folderId);
    bool getItemFolderId(const QString &md5, QString &folderId);
    bool getFolder(const QString &folderId, KxFolderData *folder);
    bool isFolderExist(const QString &folderId);
    bool isFolderDeleteRecordExist(const QString &folderId);
    bool removeFolderDeleteRecord(const QString &folderId);
    bool removeFolderMap(const QString &md5);
    // True, the answer left alone, while nobody is signed in.
    bool queryFolders(const QString &condition, QVariantMap &answer);
    bool queryFolderMaps(const QString &condition, QVariantMap &answer);

    // Items and tombstones.
    bool isItemExist(const QString &md5);
    bool queryItems(const QString &condition, QVariantMap &answer);
    // The non-empty "md5" of the rows of the item query, in order.
    bool queryItemIds(const QString &condition, QStringList &ids);
    bool getDeletedItemIds(const QString &condition, QStringList &ids);
    bool getDeletedFolderIds(const QString &condition, QStringList &ids);
    bool getDeletedTagMapIds(const QString &condition, QStringList &ids);
    bool removeDeleteRecord(const QString &md5);
    bool queryUpdateRecords(const KDBClause &condition, QVariantMap &answer);
    bool removeUpdateRecord(const QString &md5);

signals:
    void sigCollectItem(const QString &md5, bool collect);

public slots:
    // Moves the store to the signed-in user's file (or closes it), then, while
    // somebody is signed in, has the history merge tags and folders.
    void onLoginStatusChanged();

private:
    // The signed-in user's id, "" for nobody. Asked before the lock is taken,
    // so that the account service is never called under it.
    static QString signedInUser();
    // The user whose file is open when `signedIn` is that user, "" otherwise:
    // the store may be written only then. Expects the lock.
    QString writableStoreUser(const QString &signedIn) const;
    // The same for the operations that say why they fail.
    QString writableStoreUserFor(const QString &signedIn, const char *operation) const;
    // The non-empty values of `key` of the answer's "data" rows.
    static QStringList columnOfRows(const QVariantMap &answer, const QString &key);
    void mergeIntoHistory();

    mutable std::mutex m_mutex;
    std::unique_ptr<KxLocalFavoriteStorage> m_store;
    // Whose "fabro_clipbrd.db" is open; "" while the store is closed.
    QString m_storeUserId;
    IKxHistoryMerge *m_history = nullptr;
};

// The favourites manager while its side of a history change is taken:
// somebody is signed in. Null otherwise, or for null.
KxCollectItems *whileSignedIn(KxCollectItems *favourites);

} // namespace clpbrd
