/*
 * Compares this computer's folder and tag rows with the cloud record and makes the tasks that
 * bring the record into line with them. The producers only gather: they append tasks and drop
 * tombstones that have nothing left to remove. The bodies do the writing later, when they are run
 * with a success and a failure continuation. Each body looks the record up again through a guarded
 * pointer to the queue and leaves through endTask on every path. Tombstones are dropped after the
 * record was changed, so a failed task can be gathered again.
 */
#include "kxfolderchanneltasks.h"

#include "kxcloudfilesync.h"

#include "clipboardlog.h"
#include "kxcloudfileproxy.h"
#include "kxfavoritestorage.h"
#include "kxfolderdata.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxshopsettings.h"

#include <jsonhelper.h>

namespace clpbrd {

namespace {

// A missing key reads as an empty string, so callers cannot tell an absent field from an empty
// one: a row without "tag" compares equal to a stored row whose tag is "".
QString textOf(const QVariantMap &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

} // namespace

KxFolderChannelTasks::KxFolderChannelTasks(KxCloudFileSync &sync) : m_sync(sync) {}

// ---- Producers ----

QList<CloudFilesTask> KxFolderChannelTasks::produceSetTag()
{
    // The live tag rows are walked first, then the tombstones of cleared tag lists. The lambda
    // uses the manager and the record without a null check, so produceTasks has to supply both.
    return m_sync.produceTasks(true, [this](const KxCloudFileSync::ProducerInputs &inputs,
                                            QList<CloudFilesTask> &tasks) {
        KxMultiClipboardDataMgr *manager = inputs.manager;
        KxFavoriteStorage *store = inputs.record;
        // The lambda captures the task list by reference and must stay inside this gathering. The
        // task it appends holds its own copy of the row.
        const auto setTask = [&](const QVariantMap &row) {
            const QString id = textOf(row, "id");
            tasks.append(KxCloudFileSync::makeProducedTask(id, CloudFilesChannelTag, CloudFilesOperationSet,
                                                           makeSetTagTask(row, {})));
        };
        for (const QVariant &value : manager->queryCollectTagMaps(QString())) {
            const QVariantMap row = value.toMap();
            const QString id = textOf(row, "id");
            if (id.isEmpty())
                continue;
            // Presence is tested before the tags are compared, so an item the record does not know
            // gets a task even when its tag is empty.
            if (!store->isTagMapExist(id)) {
                setTask(row);
                continue;
            }
            QVariantMap stored;
            // An entry that exists but cannot be read is skipped. Compared as an empty map it
            // would read as tag "", and a tagged item would look changed.
            if (!store->getTagMap(id, stored))
                continue;
            // The tag list is compared as one text: "a,b" against a stored "a" makes a task, and
            // so does "b,a" against "a,b".
            if (textOf(row, "tag") != textOf(stored, "tag"))
                setTask(row);
        }
        for (const QString &id : manager->getCollectDeletedTagMapIds(KxCloudFileSync::everyRowCondition())) {
            if (id.isEmpty())
                continue;
            // The cloud record never had tags for the item: nothing to clear.
            if (!store->isTagMapExist(id)) {
                // Dropped during the gathering itself, because no task will follow to do it and
                // the id would otherwise turn up again in the next gathering.
                manager->removeCollectTagMapDeleteRecord(id);
                continue;
            }
            // Built with the same two keys as a live row, so one body serves both cases. The empty
            // tag is what makes that body drop the tombstone.
            QVariantMap cleared;
            cleared.insert(QStringLiteral("id"), id);
            cleared.insert(QStringLiteral("tag"), QString());
            setTask(cleared);
        }
    });
}

QList<CloudFilesTask> KxFolderChannelTasks::produceFolders()
{
    return m_sync.produceTasks(true, [this](const KxCloudFileSync::ProducerInputs &inputs,
                                            QList<CloudFilesTask> &tasks) {
        KxMultiClipboardDataMgr *manager = inputs.manager;
        KxFavoriteStorage *store = inputs.record;
        const QPointer<KxCloudFileSync> self(&m_sync);
        for (const QString &text : manager->queryCollectFolders(QString())) {
            // Folders arrive as JSON texts. One that yields no folderid is skipped, since the id
            // is the key for every lookup below.
            const QVariantMap folder = JsonHelper::convertStringToQJson(text).toVariantMap();
            const QString folderId = textOf(folder, "folderid");
            if (folderId.isEmpty())
                continue;
            if (!store->isFolderExist(folderId)) {
                tasks.append(KxCloudFileSync::makeProducedTask(folderId, CloudFilesChannelFolder,
                                                               CloudFilesOperationAdd,
                                                               makeAddFolderTask(self, {}, folder)));
                continue;
            }
            // The stored row is the base of the update and only name and extend are replaced, so
            // the id and timestamp that the update body checks come from the record. With "Jobs"
            // stored and "Work" here, the task carries "Work" and the recorded timestamp. A
            // difference in timestamp or type alone makes no task.
            KxFolderData record;
            store->getFolder(folderId, &record);
            const QString name = textOf(folder, "folder");
            const QString extend = textOf(folder, "extend");
            if (name == record.folder && extend == record.extend)
                continue;
            record.folder = name;
            record.extend = extend;
            tasks.append(KxCloudFileSync::makeProducedTask(
                folderId, CloudFilesChannelFolder, CloudFilesOperationSet, makeUpdateFolderTask(record, {})));
        }
        for (const QString &folderId : manager->getCollectDeletedFolderIds(QString())) {
            // A folder the cloud record never had has nothing to remove.
            if (folderId.isEmpty() || !store->isFolderExist(folderId)) {
                // An empty id lands here too, tested first so that the record is not asked about
                // it. Its tombstone is dropped, whereas the tag pass just steps over an empty id.
                manager->removeCollectFolderDeleteRecord(folderId);
                continue;
            }
            tasks.append(KxCloudFileSync::makeProducedTask(folderId, CloudFilesChannelFolder,
                                                           CloudFilesOperationRemove,
                                                           makeDeleteFolderTask(folderId, {})));
        }
    });
}

QList<CloudFilesTask> KxFolderChannelTasks::produceSetFolder()
{
    return m_sync.produceTasks(true, [this](const KxCloudFileSync::ProducerInputs &inputs,
                                            QList<CloudFilesTask> &tasks) {
        KxFavoriteStorage *store = inputs.record;
        const QPointer<KxCloudFileSync> self(&m_sync);
        for (const QVariant &value : inputs.manager->queryCollectFolderMaps(QString())) {
            const QVariantMap row = value.toMap();
            const QString id = textOf(row, "id");
            if (id.isEmpty())
                continue;
            // Without an entry in the record's map the item gets a task whatever its folder is.
            // With one, the folders decide: stored "f1" against "f2" makes a set, and against "" a
            // set whose body removes the entry.
            if (store->isFolderMapExist(id)) {
                QVariantMap stored;
                store->getFolderMap(id, stored);
                // A stored map without an id was not filled in, so there is nothing to compare
                // with and the item is left alone.
                if (textOf(stored, "id").isEmpty() || textOf(stored, "folderid") == textOf(row, "folderid"))
                    continue;
            }
            tasks.append(KxCloudFileSync::makeProducedTask(
                id, CloudFilesChannelFolder, CloudFilesOperationSet, makeSetFolderTask(self, {}, row)));
        }
    });
}

// ---- Bodies ----

KxFolderChannelTasks::TaskRun
KxFolderChannelTasks::makeAddFolderTask(QPointer<KxCloudFileSync> self,
                                        std::function<void(bool)> resultCallback, const QVariantMap &folder)
{
    return [self, resultCallback, folder](std::function<void()> onSuccess, std::function<void()> onFailure) {
        // The record is looked up when the task runs, not when it is made, because the queue can
        // go away in between. A null store then stands for both a missing queue and a missing
        // record.
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        KxFolderData record;
        record.folderid = textOf(folder, "folderid");
        record.folder = textOf(folder, "folder");
        bool isNumber = false;
        // The timestamp comes as decimal text. "1700" is stored as 1700, while an empty text or
        // "17x" does not parse and is stored as 0.
        const qint64 timestamp = textOf(folder, "timestamp").toLongLong(&isNumber, 10);
        record.timestamp = isNumber ? timestamp : 0;
        record.extend = textOf(folder, "extend");
        record.type = folder.value(QStringLiteral("type")).toInt();
        if (!store || record.folder.isEmpty()) {
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        if (!store->addFolder(record)) {
            logInfo(QStringLiteral("addFolderTask localFolderStorageAdd Failed: ") + record.folderid);
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, true);
    };
}

KxFolderChannelTasks::TaskRun
KxFolderChannelTasks::makeUpdateFolderTask(const KxFolderData &folder,
                                           std::function<void(bool)> resultCallback)
{
    // The body captures this guard instead of the channel object, so a task that runs late does
    // not reach through a dangling this pointer.
    QPointer<KxCloudFileSync> self(&m_sync);
    return [self, folder, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        if (!store) {
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        // Id, name and a nonzero timestamp are all required, although only the name and extend are
        // written below. A folder whose new name is empty ends here as failed.
        if (folder.folderid.isEmpty() || folder.folder.isEmpty() || folder.timestamp == 0) {
            logInfo(QStringLiteral("updateFolderTask Failed: folder info is error"));
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        QVariantMap changes;
        changes.insert(QStringLiteral("folder"), folder.folder);
        changes.insert(QStringLiteral("extend"), folder.extend);
        if (!store->updateFolder(folder.folderid, changes)) {
            logInfo(QStringLiteral("updateFolderTask localFolderStorageSet Failed: ") + folder.folderid);
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, true);
    };
}

KxFolderChannelTasks::TaskRun
KxFolderChannelTasks::makeDeleteFolderTask(const QString &folderId, std::function<void(bool)> resultCallback)
{
    QPointer<KxCloudFileSync> self(&m_sync);
    return
        [self, folderId, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
            KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
            if (!store) {
                logInfo(QStringLiteral("deleteFolder Failed:"));
                KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
                return;
            }
            if (folderId.isEmpty()) {
                logInfo(QStringLiteral("deleteFolder Failed: folderid is empty"));
                KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
                return;
            }
            // The folder row goes first. If that fails, the items keep their folder and the
            // tombstone stays, so a later gathering can make the removal again.
            if (!store->deleteFolder(folderId)) {
                logInfo(QStringLiteral("deleteFolder localFolderStorageDel Failed: ") + folderId);
                KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
                return;
            }
            // The folder is gone from the record either way; items left in it
            // would only point nowhere.
            store->removeFolderMapsOfFolder(folderId);
            // Besides the folder map, the favourites and the automatic items each carry a folder
            // of their own in the record, so all three places have to be cleared.
            store->resetItemsFolder(folderId);
            store->resetAutoCloudItemsFolder(folderId);
            // The tombstone goes last. Without a manager it stays, and the next produceFolders
            // drops it, because the record no longer has the folder.
            if (KxMultiClipboardDataMgr *manager = self ? self->historyManager() : nullptr)
                manager->removeCollectFolderDeleteRecord(folderId);
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, true);
        };
}

KxFolderChannelTasks::TaskRun
KxFolderChannelTasks::makeSetFolderTask(QPointer<KxCloudFileSync> self,
                                        std::function<void(bool)> resultCallback, const QVariantMap &row)
{
    return [self, resultCallback, row](std::function<void()> onSuccess, std::function<void()> onFailure) {
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        if (!store) {
            logInfo(QStringLiteral("setFolderTask Failed"));
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        const QString id = textOf(row, "id");
        const QString folderId = textOf(row, "folderid");
        if (id.isEmpty()) {
            logInfo(QStringLiteral("setFolderTask Failed: ") + id);
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        // An empty folder id is a valid request here, unlike an empty item id. Item "a" with
        // folder "f2" writes the entry a to f2; with folder "" the entry of "a" is removed.
        if (folderId.isEmpty()) {
            // The item left its folder.
            if (!store->removeFolderMap(id)) {
                logInfo(QStringLiteral("setFolderTask localFolderMapStorageDel Failed: ") + id);
                KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
                return;
            }
            // The local row goes as well once the record's entry is gone. If it stayed,
            // produceSetFolder would find an item without an entry and make the same task at each
            // gathering.
            if (KxMultiClipboardDataMgr *manager = self ? self->historyManager() : nullptr)
                manager->removeCollectFolderMap(id);
        } else if (!store->setFolderMap(id, folderId)) {
            logInfo(QStringLiteral("setFolderTask localFolderMapStorageAdd Failed: ") + id);
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        // The item rows repeat the folder held in the map. They follow only after the map was
        // changed, so a failed map write leaves them as they were; for an item that left its
        // folder they receive the empty id.
        store->setItemFolder(id, folderId);
        store->setAutoCloudItemFolder(id, folderId);
        KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, true);
    };
}

KxFolderChannelTasks::TaskRun KxFolderChannelTasks::makeSetTagTask(const QVariantMap &row,
                                                                   std::function<void(bool)> resultCallback)
{
    QPointer<KxCloudFileSync> self(&m_sync);
    return [self, row, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        const QString id = textOf(row, "id");
        const QString tag = textOf(row, "tag");
        if (!store || id.isEmpty()) {
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        // Here the item rows are written before the map, and their results are not looked at. If
        // the map write then fails, the map still differs from the local row, so the next
        // gathering repeats the task and writes the same tag again.
        store->setItemTag(id, tag);
        store->setAutoCloudItemTag(id, tag);
        // The map write decides the outcome, because the map is what produceSetTag compares
        // against.
        if (!store->setTagMap(id, tag)) {
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        // A cleared tag list is now in the record: its tombstone has done its work.
        if (tag.isEmpty()) {
            if (KxMultiClipboardDataMgr *manager = self ? self->historyManager() : nullptr)
                manager->removeCollectTagMapDeleteRecord(id);
        }
        KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, true);
    };
}

} // namespace clpbrd
