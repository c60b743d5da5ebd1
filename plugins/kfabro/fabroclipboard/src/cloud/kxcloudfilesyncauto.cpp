// The automatic cloud copy of the history (auto channel, add and remove):
// while "onlyfavorite" is off, every history item the cloud record lacks is
// packed and uploaded into the auto-cloud folder, and a deleted one leaves it.
#include "kxcloudfilesync.h"

#include "clipboardlog.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kxcloudfileproxy.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxshopsettings.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace clpbrd {

namespace {

// Folder entries (type bit 256) are no items of their own.
const int kFolderEntryType = 256;

// Whether a file of the folder tree changed after the archive was written.
// What the packing leaves out (hidden entries, linked folders) is not looked at.
bool changedSince(const QString &folder, const QDateTime &archived)
{
    QDirIterator files(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        if (files.fileInfo().lastModified() > archived)
            return true;
    }
    return false;
}

} // namespace

QList<CloudFilesTask> KxCloudFileSync::getAutoCloudTasks()
{
    QList<CloudFilesTask> tasks;
    ProducerInputs inputs;
    if (isOnlyFavorite() || !producerInputs(&inputs))
        return tasks;
    KxMultiClipboardDataMgr *manager = inputs.manager;
    KxCloudFileProxy *proxy = inputs.proxy;

    const auto ignore = [](int) {};
    QVariantMap items;
    items.insert(QStringLiteral("excludeType"), kFolderEntryType);
    for (const QString &md5 : manager->queryLocalItemIds(everyRowCondition(items))) {
        if (!proxy->isAutoCloudItemExist(md5))
            tasks.append(makeProducedTask(md5, CloudFilesChannelAuto, CloudFilesOperationAdd,
                                          makeSyncCloudTask(md5, ignore)));
    }
    for (const QString &md5 : manager->getLocalDeletedItemIds(everyRowCondition())) {
        // No cloud copy: the tombstone has nothing left to remove.
        if (!proxy->isAutoCloudItemExist(md5)) {
            manager->removeLocalDeleteRecord(md5);
            continue;
        }
        tasks.append(makeProducedTask(md5, CloudFilesChannelAuto, CloudFilesOperationRemove,
                                      makeDeleteCloudTask(md5, ignore)));
    }
    return tasks;
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeSyncCloudTask(const QString &md5,
                                                            std::function<void(int)> resultCallback)
{
    QPointer<KxCloudFileSync> self(this);
    return [self, md5, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        if (!self)
            return;
        const auto fail = taskFailure(onFailure, resultCallback);
        logInfo(QStringLiteral("syncCloudTask: ") + md5);
        const QString archive = itemArchivePath(md5, "syncCloudTask Zip Failed:");
        if (archive.isEmpty()) {
            fail();
            return;
        }
        // An archive from an earlier attempt is reused only while it still
        // holds the item as it is: a delete mark or a repaired record changes
        // the folder after the packing.
        const QString folder = itemFolderIn(getDefaultItemDir(), md5);
        const QFileInfo packed(archive);
        if (!packed.exists() || changedSince(folder, packed.lastModified())) {
            if ((packed.exists() && !QFile::remove(archive)) || !packItemFolder(archive, folder)) {
                logInfo(QStringLiteral("syncCloudTask Zip Failed: ") + md5);
                fail();
                return;
            }
        }
        KxCloudFileProxy *proxy = self->taskProxy();
        if (!proxy) {
            fail();
            return;
        }
        proxy->uploadFileToCloud(
            KxCloudFileProxy::autoCloudFolder(), archive,
            [self, md5, resultCallback, onSuccess, fail](int result, const QString &) {
                if (!self)
                    return;
                if (result != 0) {
                    logInfo(
                        QStringLiteral("syncCloudTask uploadFileToCloud Failed: %1 %2").arg(md5).arg(result));
                    fail();
                    if (self)
                        self->reportUploadFail(md5, result, false);
                    return;
                }
                const std::shared_ptr<KxMultiItemData> record(loadHistoryItemData(md5));
                if (!record) {
                    logInfo(QStringLiteral("syncCloudTask no file: ") + md5);
                    fail();
                    return;
                }
                // The history row knows how the item is shown and used; the
                // item data file does not.
                KxMultiItemData row;
                KxMultiClipboardDataMgr *manager = self->historyManager();
                if (manager && manager->getLocalItem(md5, &row)) {
                    record->showstate = row.showstate;
                    record->used = row.used;
                }
                KxFavoriteStorage *store = self->cloudRecord();
                if (!store || !store->addAutoCloudItem(md5, record.get())) {
                    logInfo(QStringLiteral("syncCloudTask cloudStorageAdd Failed: ") + md5);
                    fail();
                    return;
                }
                onSuccess();
            });
    };
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeDeleteCloudTask(const QString &md5,
                                                              std::function<void(int)> resultCallback)
{
    QPointer<KxCloudFileSync> self(this);
    return [self, md5, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        if (!self)
            return;
        const auto fail = taskFailure(onFailure, resultCallback);
        logInfo(QStringLiteral("deleteCloudTask: ") + md5);
        KxCloudFileProxy *proxy = self->taskProxy();
        if (!proxy) {
            fail();
            return;
        }
        proxy->removeCloudFile(
            KxCloudFileProxy::autoCloudFolder(), md5, [self, md5, onSuccess, fail](int result) {
                if (!self)
                    return;
                if (result != 0) {
                    logInfo(QStringLiteral("deleteCloudTask deleteCloudFile Failed: %1").arg(result));
                    fail();
                    return;
                }
                KxFavoriteStorage *store = self->cloudRecord();
                if (!store || !store->removeAutoCloudItem(md5)) {
                    logInfo(QStringLiteral("deleteCloudTask cloudStorageDel Failed:"));
                    fail();
                    return;
                }
                if (KxMultiClipboardDataMgr *manager = self->historyManager())
                    manager->removeLocalDeleteRecord(md5);
                onSuccess();
            });
    };
}

} // namespace clpbrd
