// The favourites' folders, the items' folders and the items' tags, carried
// into the cloud record. None of these tasks calls the cloud: they reach it
// with the database upload that ends the run.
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

QString textOf(const QVariantMap &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

// Calls the result callback, then the run's function of that outcome.
void endTask(const std::function<void(bool)> &resultCallback, const std::function<void()> &onSuccess,
             const std::function<void()> &onFailure, bool ok)
{
    if (resultCallback)
        resultCallback(ok);
    ok ? onSuccess() : onFailure();
}

} // namespace

// ---- Producers ----

QList<CloudFilesTask> KxCloudFileSync::getSetTagTasks()
{
    QList<CloudFilesTask> tasks;
    ProducerInputs inputs;
    if (!producerInputs(&inputs))
        return tasks;
    KxMultiClipboardDataMgr *manager = inputs.manager;
    KxFavoriteStorage *store = inputs.record;
    const auto ignore = [](bool) {};
    const auto setTask = [&](const QVariantMap &row) {
        const QString id = textOf(row, "id");
        tasks.append(
            makeProducedTask(id, CloudFilesChannelTag, CloudFilesOperationSet, makeSetTagTask(row, ignore)));
    };
    for (const QVariant &value : manager->queryCollectTagMaps(QString())) {
        const QVariantMap row = value.toMap();
        const QString id = textOf(row, "id");
        if (id.isEmpty())
            continue;
        if (!store->isTagMapExist(id)) {
            setTask(row);
            continue;
        }
        QVariantMap stored;
        if (!store->getTagMap(id, stored))
            continue;
        if (textOf(row, "tag") != textOf(stored, "tag"))
            setTask(row);
    }
    for (const QString &id : manager->getCollectDeletedTagMapIds(everyRowCondition())) {
        if (id.isEmpty())
            continue;
        // The cloud record never had tags for the item: nothing to clear.
        if (!store->isTagMapExist(id)) {
            manager->removeCollectTagMapDeleteRecord(id);
            continue;
        }
        QVariantMap cleared;
        cleared.insert(QStringLiteral("id"), id);
        cleared.insert(QStringLiteral("tag"), QString());
        setTask(cleared);
    }
    return tasks;
}

QList<CloudFilesTask> KxCloudFileSync::getFolderTasks()
{
    QList<CloudFilesTask> tasks;
    ProducerInputs inputs;
    if (!producerInputs(&inputs))
        return tasks;
    KxMultiClipboardDataMgr *manager = inputs.manager;
    KxFavoriteStorage *store = inputs.record;
    QPointer<KxCloudFileSync> self(this);
    const auto ignore = [](bool) {};
    for (const QString &text : manager->queryCollectFolders(QString())) {
        const QVariantMap folder = JsonHelper::convertStringToQJson(text).toVariantMap();
        const QString folderId = textOf(folder, "folderid");
        if (folderId.isEmpty())
            continue;
        if (!store->isFolderExist(folderId)) {
            tasks.append(makeProducedTask(folderId, CloudFilesChannelFolder, CloudFilesOperationAdd,
                                          makeAddFolderTask(self, ignore, folder)));
            continue;
        }
        KxFolderData record;
        store->getFolder(folderId, &record);
        const QString name = textOf(folder, "folder");
        const QString extend = textOf(folder, "extend");
        if (name == record.folder && extend == record.extend)
            continue;
        record.folder = name;
        record.extend = extend;
        tasks.append(makeProducedTask(folderId, CloudFilesChannelFolder, CloudFilesOperationSet,
                                      makeUpdateFolderTask(record, ignore)));
    }
    for (const QString &folderId : manager->getCollectDeletedFolderIds(QString())) {
        // A folder the cloud record never had has nothing to remove.
        if (folderId.isEmpty() || !store->isFolderExist(folderId)) {
            manager->removeCollectFolderDeleteRecord(folderId);
            continue;
        }
        tasks.append(makeProducedTask(folderId, CloudFilesChannelFolder, CloudFilesOperationRemove,
                                      makeDeleteFolderTask(folderId, ignore)));
    }
    return tasks;
}

QList<CloudFilesTask> KxCloudFileSync::getSetFolderTasks()
{
    QList<CloudFilesTask> tasks;
    ProducerInputs inputs;
    if (!producerInputs(&inputs))
        return tasks;
    KxMultiClipboardDataMgr *manager = inputs.manager;
    KxFavoriteStorage *store = inputs.record;
    QPointer<KxCloudFileSync> self(this);
    const auto ignore = [](bool) {};
    for (const QVariant &value : manager->queryCollectFolderMaps(QString())) {
        const QVariantMap row = value.toMap();
        const QString id = textOf(row, "id");
        if (id.isEmpty())
            continue;
        if (store->isFolderMapExist(id)) {
            QVariantMap stored;
            store->getFolderMap(id, stored);
            if (textOf(stored, "id").isEmpty() || textOf(stored, "folderid") == textOf(row, "folderid"))
                continue;
        }
        tasks.append(makeProducedTask(id, CloudFilesChannelFolder, CloudFilesOperationSet,
                                      makeSetFolderTask(self, ignore, row)));
    }
    return tasks;
}

// ---- Bodies ----

KxCloudFileSync::TaskRun KxCloudFileSync::makeAddFolderTask(QPointer<KxCloudFileSync> self,
                                                            std::function<void(bool)> resultCallback,
                                                            const QVariantMap &folder)
{
    return [self, resultCallback, folder](std::function<void()> onSuccess, std::function<void()> onFailure) {
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        KxFolderData record;
        record.folderid = textOf(folder, "folderid");
        record.folder = textOf(folder, "folder");
        bool isNumber = false;
        const qint64 timestamp = textOf(folder, "timestamp").toLongLong(&isNumber, 10);
        record.timestamp = isNumber ? timestamp : 0;
        record.extend = textOf(folder, "extend");
        record.type = folder.value(QStringLiteral("type")).toInt();
        if (!store || record.folder.isEmpty()) {
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        if (!store->addFolder(record)) {
            logInfo(QStringLiteral("addFolderTask localFolderStorageAdd Failed: ") + record.folderid);
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        endTask(resultCallback, onSuccess, onFailure, true);
    };
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeUpdateFolderTask(const KxFolderData &folder,
                                                               std::function<void(bool)> resultCallback)
{
    QPointer<KxCloudFileSync> self(this);
    return [self, folder, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        if (!store) {
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        if (folder.folderid.isEmpty() || folder.folder.isEmpty() || folder.timestamp == 0) {
            logInfo(QStringLiteral("updateFolderTask Failed: folder info is error"));
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        QVariantMap changes;
        changes.insert(QStringLiteral("folder"), folder.folder);
        changes.insert(QStringLiteral("extend"), folder.extend);
        if (!store->updateFolder(folder.folderid, changes)) {
            logInfo(QStringLiteral("updateFolderTask localFolderStorageSet Failed: ") + folder.folderid);
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        endTask(resultCallback, onSuccess, onFailure, true);
    };
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeDeleteFolderTask(const QString &folderId,
                                                               std::function<void(bool)> resultCallback)
{
    QPointer<KxCloudFileSync> self(this);
    return
        [self, folderId, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
            KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
            if (!store) {
                logInfo(QStringLiteral("deleteFolder Failed:"));
                endTask(resultCallback, onSuccess, onFailure, false);
                return;
            }
            if (folderId.isEmpty()) {
                logInfo(QStringLiteral("deleteFolder Failed: folderid is empty"));
                endTask(resultCallback, onSuccess, onFailure, false);
                return;
            }
            if (!store->deleteFolder(folderId)) {
                logInfo(QStringLiteral("deleteFolder localFolderStorageDel Failed: ") + folderId);
                endTask(resultCallback, onSuccess, onFailure, false);
                return;
            }
            // The folder is gone from the record either way; items left in it
            // would only point nowhere.
            store->removeFolderMapsOfFolder(folderId);
            store->resetItemsFolder(folderId);
            store->resetAutoCloudItemsFolder(folderId);
            if (KxMultiClipboardDataMgr *manager = self ? self->historyManager() : nullptr)
                manager->removeCollectFolderDeleteRecord(folderId);
            endTask(resultCallback, onSuccess, onFailure, true);
        };
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeSetFolderTask(QPointer<KxCloudFileSync> self,
                                                            std::function<void(bool)> resultCallback,
                                                            const QVariantMap &row)
{
    return [self, resultCallback, row](std::function<void()> onSuccess, std::function<void()> onFailure) {
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        if (!store) {
            logInfo(QStringLiteral("setFolderTask Failed"));
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        const QString id = textOf(row, "id");
        const QString folderId = textOf(row, "folderid");
        if (id.isEmpty()) {
            logInfo(QStringLiteral("setFolderTask Failed: ") + id);
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        if (folderId.isEmpty()) {
            // The item left its folder.
            if (!store->removeFolderMap(id)) {
                logInfo(QStringLiteral("setFolderTask localFolderMapStorageDel Failed: ") + id);
                endTask(resultCallback, onSuccess, onFailure, false);
                return;
            }
            if (KxMultiClipboardDataMgr *manager = self ? self->historyManager() : nullptr)
                manager->removeCollectFolderMap(id);
        } else if (!store->setFolderMap(id, folderId)) {
            logInfo(QStringLiteral("setFolderTask localFolderMapStorageAdd Failed: ") + id);
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        store->setItemFolder(id, folderId);
        store->setAutoCloudItemFolder(id, folderId);
        endTask(resultCallback, onSuccess, onFailure, true);
    };
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeSetTagTask(const QVariantMap &row,
                                                         std::function<void(bool)> resultCallback)
{
    QPointer<KxCloudFileSync> self(this);
    return [self, row, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        const QString id = textOf(row, "id");
        const QString tag = textOf(row, "tag");
        if (!store || id.isEmpty()) {
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        store->setItemTag(id, tag);
        store->setAutoCloudItemTag(id, tag);
        if (!store->setTagMap(id, tag)) {
            endTask(resultCallback, onSuccess, onFailure, false);
            return;
        }
        // A cleared tag list is now in the record: its tombstone has done its work.
        if (tag.isEmpty()) {
            if (KxMultiClipboardDataMgr *manager = self ? self->historyManager() : nullptr)
                manager->removeCollectTagMapDeleteRecord(id);
        }
        endTask(resultCallback, onSuccess, onFailure, true);
    };
}

} // namespace clpbrd
