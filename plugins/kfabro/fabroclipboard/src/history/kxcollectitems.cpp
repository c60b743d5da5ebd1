/*
 * Keeps the signed-in user's favourites in two places: rows in a database inside the user's
 * collect folder, and copies of the item folders. A login change closes the open store, opens the
 * new user's and then lets the history merge. m_storeUserId remembers whose store is open; methods
 * that change the store compare it with the current login and refuse when the two differ. Queries
 * make no such comparison and ask the store as it stands. m_mutex guards the store and that id,
 * and is released before the history or a signal's receivers are called.
 */
#include "kxcollectitems.h"

#include "clipboardlog.h"
#include "ikxhistorymerge.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kxfolderdata.h"
#include "kxlocalfavoritestorage.h"
#include "kxloginstatus.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"

#include "kdeferredcalls.h"
#include "kfabrolog.h"
#include "kfabrologinmanager.h"

#include <QPointer>

namespace clpbrd {
namespace {

const char kStoreFileName[] = "fabro_clipbrd.db";

} // namespace

// Does not open the store itself: the first look at the login state is deferred, as running it
// here would call into the history from inside this constructor. The QPointer turns null if the
// object is destroyed before the deferred call runs, which then does nothing.
KxCollectItems::KxCollectItems(QObject *parent, IKxHistoryMerge *history)
    : QObject(parent), m_store(std::make_unique<KxLocalFavoriteStorage>()), m_history(history)
{
    connectLoginStatusChanged(this, [this] { onLoginStatusChanged(); });
    QPointer<KxCollectItems> self(this);
    fabro::setTimeout(0, [self] {
        if (self)
            self->onLoginStatusChanged();
    });
}

KxCollectItems::~KxCollectItems()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_store->close();
}

// Runs for sign-in, sign-out and a change of user alike. Closing, clearing the id and opening
// again happen under one lock, so no other thread sees one user's store paired with another's id.
void KxCollectItems::onLoginStatusChanged()
{
    const bool signedIn = KFabroLoginManager::isLogined();
    const QString userId = signedIn ? currentUserId() : QString();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_store->close();
        // Cleared before the open is tried and set again only once the store reports itself open.
        // After a failed open the id stays empty, and writableStoreUser refuses every change.
        m_storeUserId.clear();
        // "" also for an id that is no folder name: the getter refuses it.
        const QString folder = getUserCollectDir(userId);
        if (!folder.isEmpty()) {
            // No separator is added between the two parts, so the folder text has to end with its
            // own.
            m_store->open(folder + QLatin1String(kStoreFileName));
            if (m_store->isOpened())
                m_storeUserId = userId;
        } else if (signedIn) {
            logError(QStringLiteral("KxCollectItems::onLoginStatusChanged found no collect folder for the "
                                    "signed-in user"));
        }
    }
    // Called after the block above has released m_mutex. The mutex is not recursive, so a history
    // that queries this object during the merge would otherwise deadlock. The merge depends on the
    // login alone, not on whether the store opened.
    if (signedIn)
        mergeIntoHistory();
    KFabroLog::instance()->log(
        QStringLiteral("KxCollectItems::onLoginStatusChanged %1").arg(signedIn ? 1 : 0), KFabroLog::Info);
}

void KxCollectItems::mergeIntoHistory()
{
    if (!m_history) {
        // Nothing to merge into: the store is open all the same.
        for (const char *method : {"mergeCollectTags", "mergeCollectFolders"})
            logError(QStringLiteral("KxCollectItems::onLoginStatusChanged could not call %1")
                         .arg(QLatin1String(method)));
        return;
    }
    m_history->mergeCollectTags(QString(), QString());
    m_history->mergeCollectFolders(QString(), QString());
}

// The changing methods call this before they lock m_mutex, so the login manager is not queried
// while the store is held.
QString KxCollectItems::signedInUser()
{
    return KFabroLoginManager::isLogined() ? currentUserId() : QString();
}

// The gate for changes; the caller must hold m_mutex. If "u2" has signed in but the store of "u1"
// is still open because the change has not been handled yet, the ids differ and the answer is
// empty, so nothing of u2 lands in u1's database. A signed-out caller passes "", which cannot
// equal the non-empty stored id.
QString KxCollectItems::writableStoreUser(const QString &signedIn) const
{
    if (m_storeUserId.isEmpty() || !m_store->isOpened() || signedIn != m_storeUserId)
        return QString();
    return m_storeUserId;
}

// The same gate with a log entry on refusal; `operation` only names the caller in that entry.
// Methods that use writableStoreUser directly refuse silently.
QString KxCollectItems::writableStoreUserFor(const QString &signedIn, const char *operation) const
{
    const QString userId = writableStoreUser(signedIn);
    if (userId.isEmpty())
        logError(QStringLiteral("KxCollectItems::%1 failed: the signed-in user's store is not open")
                     .arg(QLatin1String(operation)));
    return userId;
}

// True only when the state really changed: collecting a collected item, or uncollecting one that
// is not, returns false and emits nothing. When collecting, the folder copy comes before the row,
// so a failed copy leaves no row that points to missing files.
bool KxCollectItems::collectItem(const QString &md5, bool collect)
{
    {
        const QString signedIn = signedInUser();
        std::lock_guard<std::mutex> lock(m_mutex);
        const QString userId = writableStoreUserFor(signedIn, "collectItem");
        if (userId.isEmpty())
            return false;
        const bool collected = m_store->isItemExist(md5);
        if (collect) {
            if (collected || !hasHistoryItemData(md5) || !copyItemToCollectDir(userId, md5))
                return false;
            const std::shared_ptr<KxMultiItemData> item = loadHistoryItemData(md5);
            if (!item)
                return false;
            // A tag given before the item was collected is held in the tag map, as setItemTag has
            // no row to write then. It is carried into the new row here; without a map entry the
            // tag loaded from the history stays.
            QVariantMap tagMap;
            if (m_store->isTagMapExist(md5) && m_store->getTagMap(md5, tagMap))
                item->tag = tagMap.value(QStringLiteral("tag")).toString();
            if (!m_store->insert(md5, item.get()))
                return false;
        } else {
            if (!collected)
                return false;
            // The folder goes first: a row whose folder could not be removed
            // stays, so the uncollect can be tried again.
            if (!removeCollectItemDir(userId, md5)) {
                logError(QStringLiteral("KxCollectItems::collectItem could not remove the collected folder"));
                return false;
            }
            if (!m_store->removeItem(md5))
                return false;
        }
    }
    // Emitted outside the locked block, since a directly connected slot that calls back into this
    // object would deadlock on m_mutex.
    emit sigCollectItem(md5, collect);
    return true;
}

// Detaches the item from its folder and tags, and with `removeRow` also deletes the row and the
// collected folder. Without it, true means only that the store was writable; the results of the
// map updates do not enter the answer.
bool KxCollectItems::removeItem(const QString &md5, bool removeRow)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString userId = writableStoreUser(signedIn);
    if (userId.isEmpty())
        return false;
    if (m_store->isFolderMapExist(md5))
        m_store->updateFolderMap(md5, QString());
    if (m_store->isTagMapExist(md5)) {
        // The tag map entry is emptied rather than removed, and the delete record beside it makes
        // the clearing visible to getDeletedTagMapIds.
        m_store->setTagMap(md5, QString());
        m_store->addTagMapDeleteRecord(md5);
    }
    if (!removeRow)
        return true;
    if (!m_store->removeItem(md5))
        return false;
    // Reached only once the row is gone, the reverse of the order in collectItem. The outcome of
    // the folder removal does not change the answer.
    removeCollectItemDir(userId, md5);
    return true;
}

// Leaves the tag in the item's own row alone. An item without a map entry counts as cleared, and
// gets no delete record.
bool KxCollectItems::clearItemTagMap(const QString &md5)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writableStoreUser(signedIn).isEmpty())
        return false;
    if (!m_store->isTagMapExist(md5))
        return true;
    m_store->setTagMap(md5, QString());
    m_store->addTagMapDeleteRecord(md5);
    return true;
}

// Adds a missing row only: an existing one is left as it is, and updateItem is the way to change
// it. Unlike collectItem, it copies no folder and emits no signal.
void KxCollectItems::saveItem(const QString &md5, const KxMultiItemData *item)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!item || writableStoreUser(signedIn).isEmpty() || m_store->isItemExist(md5))
        return;
    m_store->insert(md5, item);
}

bool KxCollectItems::updateItem(const QString &md5, const KxMultiItemData *item)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!item || writableStoreUser(signedIn).isEmpty())
        return false;
    // Noted before the row is changed, and not part of the answer, which is the result of the
    // update alone.
    m_store->addUpdateRecord(md5, item);
    return m_store->update(md5, item);
}

// Writes the tags to the row, if the item is collected, and to the tag map in either case. Setting
// "a" on an item whose tags were cleared earlier removes its delete record and stores "a" in the
// map; setting "" adds the record and empties the map entry. An uncollected item has no row to
// fail, so its row result counts as true.
bool KxCollectItems::setItemTag(const QString &md5, const QString &tagList)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writableStoreUser(signedIn).isEmpty())
        return false;
    const bool rowResult = m_store->isItemExist(md5) ? m_store->setItemTag(md5, tagList) : true;
    if (tagList.isEmpty())
        m_store->addTagMapDeleteRecord(md5);
    else if (m_store->isTagMapDeleteRecordExist(md5))
        m_store->removeTagMapDeleteRecord(md5);
    if (!m_store->setTagMap(md5, tagList))
        return false;
    return rowResult;
}

bool KxCollectItems::addTag(const QString &tag, const KxTagData &data)
{
    if (tag.isEmpty())
        return false;
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !writableStoreUser(signedIn).isEmpty() && m_store->addTag(tag, data);
}

bool KxCollectItems::isTagExist(const QString &tag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->isTagExist(tag);
}

bool KxCollectItems::queryTags(const QString &condition, QVariantMap &answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->queryTags(condition, answer);
}

bool KxCollectItems::queryTagMaps(const QString &condition, QVariantMap &answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->queryTagMaps(condition, answer);
}

bool KxCollectItems::isTagMapDeleteRecordExist(const QString &md5)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->isTagMapDeleteRecordExist(md5);
}

bool KxCollectItems::removeTagMapDeleteRecord(const QString &md5)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !writableStoreUser(signedIn).isEmpty() && m_store->removeTagMapDeleteRecord(md5);
}

bool KxCollectItems::addFolder(const KxFolderData &folder)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !writableStoreUserFor(signedIn, "addFolder").isEmpty() && m_store->addFolder(folder);
}

// The delete record is written before the folder is removed, and a failure to write it stops the
// deletion, so no folder goes without a record for getDeletedFolderIds.
bool KxCollectItems::deleteFolder(const QString &folderId)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writableStoreUserFor(signedIn, "deleteFolder").isEmpty())
        return false;
    if (!m_store->isFolderExist(folderId) || !m_store->addFolderDeleteRecord(folderId))
        return false;
    if (!m_store->deleteFolder(folderId))
        return false;
    // Done only after the folder itself is deleted: if that fails, the items keep their assignment
    // to a folder that still exists.
    m_store->resetItemsFolder(folderId);
    m_store->removeFolderMapsOfFolder(folderId);
    return true;
}

bool KxCollectItems::renameFolder(const QString &folderId, const QString &name)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writableStoreUserFor(signedIn, "renameFolder").isEmpty() || !m_store->isFolderExist(folderId))
        return false;
    // The map carries just the key to change, "folder" for the name; setFolderExtend does the same
    // with "extend".
    return m_store->updateFolder(folderId, QVariantMap{{QStringLiteral("folder"), name}});
}

bool KxCollectItems::setFolderExtend(const QString &folderId, const QString &extend)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writableStoreUserFor(signedIn, "setFolderExtend").isEmpty() || !m_store->isFolderExist(folderId))
        return false;
    return m_store->updateFolder(folderId, QVariantMap{{QStringLiteral("extend"), extend}});
}

bool KxCollectItems::setItemFolder(const QString &md5, const QString &folderId)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writableStoreUserFor(signedIn, "setItemFolder").isEmpty())
        return false;
    // Items that are not collected have a folder-map row only.
    const bool rowResult = m_store->isItemExist(md5) ? m_store->setItemFolder(md5, folderId) : true;
    // Attempted even when the row update failed; true needs both to succeed.
    const bool mapResult = m_store->setFolderMap(md5, folderId);
    return rowResult && mapResult;
}

// Reads the folder map and not the item row, so it also answers for items that are not collected.
// On false `folderId` is unchanged; true can come with an empty id, when the map entry names no
// folder.
bool KxCollectItems::getItemFolderId(const QString &md5, QString &folderId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVariantMap map;
    if (!m_store->getFolderMap(md5, map))
        return false;
    folderId = map.value(QStringLiteral("folderid")).toString();
    return true;
}

bool KxCollectItems::getFolder(const QString &folderId, KxFolderData *folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->getFolder(folderId, folder);
}

bool KxCollectItems::isFolderExist(const QString &folderId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->isFolderExist(folderId);
}

bool KxCollectItems::isFolderDeleteRecordExist(const QString &folderId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->isFolderDeleteRecordExist(folderId);
}

bool KxCollectItems::removeFolderDeleteRecord(const QString &folderId)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !writableStoreUser(signedIn).isEmpty() && m_store->removeFolderDeleteRecord(folderId);
}

bool KxCollectItems::removeFolderMap(const QString &md5)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !writableStoreUser(signedIn).isEmpty() && m_store->removeFolderMap(md5);
}

// While signed out this is a success that leaves `answer` untouched, so a caller that passed an
// empty map sees no folders rather than an error. queryFolderMaps follows the same rule.
bool KxCollectItems::queryFolders(const QString &condition, QVariantMap &answer)
{
    if (!KFabroLoginManager::isLogined())
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->queryFolders(condition, answer);
}

bool KxCollectItems::queryFolderMaps(const QString &condition, QVariantMap &answer)
{
    if (!KFabroLoginManager::isLogined())
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->queryFolderMaps(condition, answer);
}

bool KxCollectItems::isItemExist(const QString &md5)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->isItemExist(md5);
}

bool KxCollectItems::queryItems(const QString &condition, QVariantMap &answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Collected in a local first, so a failed query leaves the caller's `answer` as it was.
    QVariantMap result;
    if (!m_store->query(condition, result))
        return false;
    answer = result;
    return true;
}

// Picks one column out of the rows under "data". With the key "md5", the rows {md5: "a1"}, {md5:
// ""} and {folderid: "7"} give just "a1": empty and missing values are skipped, so positions in
// the list need not match row numbers. Duplicates stay, and an answer without "data" gives an
// empty list.
QStringList KxCollectItems::columnOfRows(const QVariantMap &answer, const QString &key)
{
    QStringList values;
    const QVariantList rows = answer.value(QStringLiteral("data")).toList();
    for (const QVariant &row : rows) {
        const QString value = row.toMap().value(key).toString();
        if (!value.isEmpty())
            values.append(value);
    }
    return values;
}

// Takes no lock of its own because queryItems does; locking m_mutex here as well would deadlock.
bool KxCollectItems::queryItemIds(const QString &condition, QStringList &ids)
{
    QVariantMap answer;
    if (!queryItems(condition, answer))
        return false;
    ids = columnOfRows(answer, QStringLiteral("md5"));
    return true;
}

bool KxCollectItems::getDeletedItemIds(const QString &condition, QStringList &ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVariantMap answer;
    if (!m_store->queryDeleteRecords(condition, answer))
        return false;
    // Replaces the caller's list rather than adding to it; after a failed query it is left
    // unchanged.
    ids = columnOfRows(answer, QStringLiteral("md5"));
    return true;
}

bool KxCollectItems::getDeletedFolderIds(const QString &condition, QStringList &ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVariantMap answer;
    if (!m_store->queryFolderDeleteRecords(condition, answer))
        return false;
    // Folder records are keyed by "folderid", where the item and tag map records use "md5".
    ids = columnOfRows(answer, QStringLiteral("folderid"));
    return true;
}

// Lists the records left by setItemTag with an empty tag list, by clearItemTagMap and by
// removeItem.
bool KxCollectItems::getDeletedTagMapIds(const QString &condition, QStringList &ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVariantMap answer;
    if (!m_store->queryTagMapDeleteRecords(condition, answer))
        return false;
    ids = columnOfRows(answer, QStringLiteral("md5"));
    return true;
}

bool KxCollectItems::removeDeleteRecord(const QString &md5)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !writableStoreUser(signedIn).isEmpty() && m_store->removeDeleteRecord(md5);
}

bool KxCollectItems::queryUpdateRecords(const KDBClause &condition, QVariantMap &answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store->queryUpdateRecords(condition, answer);
}

// The counterpart of updateItem, which adds such a record with each change.
bool KxCollectItems::removeUpdateRecord(const QString &md5)
{
    const QString signedIn = signedInUser();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !writableStoreUser(signedIn).isEmpty() && m_store->removeUpdateRecord(md5);
}

// Hands back the same pointer, with no change of ownership, or null. The answer holds only for the
// moment of the call: the login can end right after, which is why the changing methods check the
// user again.
KxCollectItems *whileSignedIn(KxCollectItems *favourites)
{
    return favourites && KFabroLoginManager::isLogined() ? favourites : nullptr;
}

} // namespace clpbrd
