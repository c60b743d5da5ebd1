// The collect channel's tasks: a favourite the cloud record lacks is packed and
// uploaded into the collection folder, and a favourite the user removed leaves
// the cloud and the record; and the shared frame of every task producer and
// body of the queue.
#include "kxcloudfilesync.h"

#include "clipboardlog.h"
#include "itemarchive.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kxcloudfileproxy.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxshopsettings.h"

#include <jsonhelper.h>

#include <QFile>

#include <memory>

namespace clpbrd {

// ---- The frame shared by the producers and bodies ----

KxCloudFileProxy *KxCloudFileSync::taskProxy() const
{
    return qobject_cast<KxCloudFileProxy *>(parent());
}

KxFavoriteStorage *KxCloudFileSync::cloudRecord() const
{
    KxCloudFileProxy *proxy = taskProxy();
    KxFavoriteStorage *store = proxy ? proxy->favouriteStore() : nullptr;
    return store && store->isOpened() ? store : nullptr;
}

KxMultiClipboardDataMgr *KxCloudFileSync::historyManager() const
{
    return m_manager;
}

bool KxCloudFileSync::producerInputs(ProducerInputs *inputs, bool withRecord) const
{
    inputs->manager = historyManager();
    inputs->proxy = taskProxy();
    inputs->record = cloudRecord();
    return isResourceToCloud() && inputs->manager && (!withRecord || inputs->record);
}

CloudFilesTask KxCloudFileSync::makeProducedTask(const QString &md5, int channel, int operation, TaskRun run)
{
    CloudFilesTask task;
    task.md5 = md5;
    task.channel = channel;
    task.operation = operation;
    task.run = std::move(run);
    task.finish = [](int) {};
    return task;
}

QString KxCloudFileSync::everyRowCondition(QVariantMap condition)
{
    // The stores' item query answers its 40 newest rows unless told otherwise:
    // a producer that saw only those would never sync the older ones.
    condition.insert(QStringLiteral("nolimit"), 1);
    return JsonHelper::variantMapSerialize(condition);
}

std::function<void()> KxCloudFileSync::taskFailure(std::function<void()> onFailure,
                                                  std::function<void(int)> resultCallback)
{
    return [onFailure = std::move(onFailure), resultCallback = std::move(resultCallback)] {
        onFailure();
        if (resultCallback)
            resultCallback(1);
    };
}

QString KxCloudFileSync::itemArchivePath(const QString &md5, const char *failureText)
{
    if (!isItemMd5(md5)) {
        // Not the value itself: it came from a store and may hold anything.
        logInfo(QString::fromLatin1(failureText) + QStringLiteral(" refused md5"));
        return QString();
    }
    return clipboardTempFilePath(md5);
}

bool KxCloudFileSync::packItemFolder(const QString &archive, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (zipDirectory(archive, folder))
        return true;
    // A partial archive must not be taken for a packed item by a later task.
    QFile::remove(archive);
    return false;
}

// ---- Proxy tests of the cloud record ----

bool KxCloudFileProxy::isItemExist(const QString &md5)
{
    KxFavoriteStorage *store = favouriteStore();
    return store && store->isItemExist(md5);
}

bool KxCloudFileProxy::isAutoCloudItemExist(const QString &md5)
{
    KxFavoriteStorage *store = favouriteStore();
    return store && store->isAutoCloudItemExist(md5);
}

// ---- The collect channel ----

QList<CloudFilesTask> KxCloudFileSync::getCollectTasks()
{
    QList<CloudFilesTask> tasks;
    ProducerInputs inputs;
    if (!producerInputs(&inputs))
        return tasks;
    KxMultiClipboardDataMgr *manager = inputs.manager;
    KxCloudFileProxy *proxy = inputs.proxy;

    const auto ignore = [](int) {};
    for (const QString &md5 : manager->queryCollectItemIds(QString())) {
        if (!proxy->isItemExist(md5))
            tasks.append(makeProducedTask(md5, CloudFilesChannelCollect, CloudFilesOperationAdd,
                                          makeCollectTask(md5, ignore)));
    }
    for (const QString &md5 : manager->getCollectDeletedItemIds(everyRowCondition())) {
        // Never in the cloud: the tombstone has nothing left to remove.
        if (!proxy->isItemExist(md5)) {
            manager->removeCollectDeleteRecord(md5);
            continue;
        }
        tasks.append(makeProducedTask(md5, CloudFilesChannelCollect, CloudFilesOperationRemove,
                                      makeCancelCollectTask(md5, ignore)));
    }
    return tasks;
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeCollectTask(const QString &md5,
                                                          std::function<void(int)> resultCallback)
{
    QPointer<KxCloudFileSync> self(this);
    return [self, md5, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        if (!self)
            return;
        const auto fail = taskFailure(onFailure, resultCallback);
        logInfo(QStringLiteral("collectTask: ") + md5);
        const QString archive = itemArchivePath(md5, "collectTask Zip Failed:");
        if (archive.isEmpty()) {
            fail();
            return;
        }
        if (QFile::exists(archive) && !QFile::remove(archive)) {
            logInfo(QStringLiteral("collectTask Zip Failed: ") + md5);
            fail();
            return;
        }
        // An item that cannot be packed is not in the cloud: the task failed,
        // and the next gathering makes it again.
        if (!packItemFolder(archive, collectItemFolderPath(currentUserId(), md5))) {
            logInfo(QStringLiteral("collectTask Zip Failed: ") + md5);
            fail();
            return;
        }
        KxCloudFileProxy *proxy = self->taskProxy();
        if (!proxy) {
            fail();
            return;
        }
        proxy->uploadFileToCloud(
            KxCloudFileProxy::collectCloudFolder(), archive,
            [self, md5, resultCallback, onSuccess, fail](int result, const QString &) {
                if (!self)
                    return;
                if (result != 0) {
                    logInfo(
                        QStringLiteral("collectTask uploadFileToCloud Failed: %1 %2").arg(md5).arg(result));
                    fail();
                    self->reportUploadFail(md5, result, false);
                    return;
                }
                const std::shared_ptr<KxMultiItemData> record(loadCollectItemData(md5));
                if (!record) {
                    logInfo(QStringLiteral("collectTask no file: ") + md5);
                    fail();
                    return;
                }
                KxFavoriteStorage *store = self->cloudRecord();
                if (store && store->isTagMapExist(md5)) {
                    QVariantMap tagMap;
                    if (store->getTagMap(md5, tagMap))
                        record->tag = tagMap.value(QStringLiteral("tag")).toString();
                }
                if (!store || !store->insert(md5, record.get())) {
                    logInfo(QStringLiteral("collectTask localStorageAdd Failed: ") + md5);
                    fail();
                    return;
                }
                onSuccess();
            });
    };
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeCancelCollectTask(const QString &md5,
                                                                std::function<void(int)> resultCallback)
{
    QPointer<KxCloudFileSync> self(this);
    return [self, md5, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        if (!self)
            return;
        const auto fail = taskFailure(onFailure, resultCallback);
        KxCloudFileProxy *proxy = self->taskProxy();
        if (!proxy) {
            fail();
            return;
        }
        // A cloud file that is already gone counts as removed.
        proxy->removeCloudFile(
            KxCloudFileProxy::collectCloudFolder(), md5, [self, md5, onSuccess, fail](int result) {
                if (!self)
                    return;
                if (result != 0) {
                    logInfo(QStringLiteral("canselCollectTask deleteCloudFile Failed: %1 %2")
                                .arg(md5)
                                .arg(result));
                    fail();
                    return;
                }
                KxFavoriteStorage *store = self->cloudRecord();
                if (!store || !store->removeItem(md5)) {
                    logInfo(QStringLiteral("canselCollectTask localStorageDel Failed: ") + md5);
                    fail();
                    return;
                }
                if (KxMultiClipboardDataMgr *manager = self->historyManager())
                    manager->removeCollectDeleteRecord(md5);
                onSuccess();
            });
    };
}

// ---- The record of a cloud file found missing ----

KxCloudFileSync::TaskRun KxCloudFileSync::makeSyncDatabaseTask(int channel, const QString &md5)
{
    QPointer<KxCloudFileSync> self(this);
    return [self, channel, md5](std::function<void()> onSuccess, std::function<void()> onFailure) {
        if (!self)
            return;
        KxFavoriteStorage *store = self->cloudRecord();
        if (channel == CloudFilesChannelCollect) {
            if (store && store->removeItem(md5)) {
                onSuccess();
                return;
            }
            logInfo(QStringLiteral("syncDatabaseTask localStorageDel Failed: ") + md5);
            onFailure();
            return;
        }
        if (channel == CloudFilesChannelAuto) {
            if (store && store->removeAutoCloudItem(md5)) {
                onSuccess();
                return;
            }
            logInfo(QStringLiteral("syncDatabaseTask cloudStorageDel Failed: ") + md5);
            onFailure();
            return;
        }
        // Tags and folders have no cloud file of their own: nothing to do.
        onSuccess();
    };
}

} // namespace clpbrd
