/*
 * Makes the tasks that upload items to the cloud and remove them again, with one algorithm for two
 * channels. What differs between favourites and automatic items sits in two tables of functions,
 * and the shared code calls through whichever table it was given. Gathering compares the local ids
 * with the record; an add then packs, uploads and records the item, and a remove deletes the cloud
 * file, the record row and the tombstone in that order. The cloud answers through callbacks, so
 * each one checks again that the queue still exists. The record is changed only after the cloud
 * call succeeded.
 */
#include "kxitemchanneltasks.h"

#include "clipboardlog.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxshopsettings.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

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
        // One newer file is enough. The comparison is strict, so a file with the same time as the
        // archive counts as unchanged, and a folder without files does too.
        if (files.fileInfo().lastModified() > archived)
            return true;
    }
    return false;
}

} // namespace

const KxItemChannelTasks::Channel &KxItemChannelTasks::collect()
{
    // The entries are matched by position, so a new one must go in at the same place in both
    // tables. The table is static because tasks keep a reference to it long after this call.
    static const Channel channel{
        CloudFilesChannelCollect,
        false,
        [](KxMultiClipboardDataMgr *manager) { return manager->queryCollectItemIds(QString()); },
        [](KxMultiClipboardDataMgr *manager) {
            return manager->getCollectDeletedItemIds(KxCloudFileSync::everyRowCondition());
        },
        [](KxMultiClipboardDataMgr *manager, const QString &md5) { return manager->removeCollectDeleteRecord(md5); },
        [](KxCloudFileProxy *proxy, const QString &md5) { return proxy->isItemExist(md5); },
        &KxCloudFileProxy::collectCloudFolder,
        [](const QString &archive, const QString &md5) {
            // A favourite's archive is rebuilt each time. If the old one cannot be removed the
            // packing fails, so that its outdated content is not uploaded as the current item.
            if (QFile::exists(archive) && !QFile::remove(archive))
                return false;
            return KxCloudFileSync::packItemFolder(archive, collectItemFolderPath(currentUserId(), md5));
        },
        &loadCollectItemData,
        // The record's tag map holds the item's tags; the item data file may not.
        [](KxCloudFileSync *, KxFavoriteStorage *record, const QString &md5, KxMultiItemData *item) {
            // The add body calls this step before it tests the store, so a null record has to be
            // tolerated here.
            if (!record || !record->isTagMapExist(md5))
                return;
            QVariantMap tagMap;
            if (record->getTagMap(md5, tagMap))
                item->tag = tagMap.value(QStringLiteral("tag")).toString();
        },
        [](KxFavoriteStorage *record, const QString &md5, KxMultiItemData *item) { return record->insert(md5, item); },
        [](KxFavoriteStorage *record, const QString &md5) { return record->removeRecordedItem(md5); },
        // A favourite recorded here is one this computer stored: the record's
        // merge before the next upload keeps it even where the library lacks it.
        [](KxCloudFileProxy *proxy, const QString &md5) { proxy->noteRecordedItem(md5); },
        "collectTask",
        "collectTask localStorageAdd Failed: ",
        nullptr,
        [](const QString &md5, int result) {
            return QStringLiteral("canselCollectTask deleteCloudFile Failed: %1 %2").arg(md5).arg(result);
        },
        [](const QString &md5) { return QStringLiteral("canselCollectTask localStorageDel Failed: ") + md5; },
    };
    return channel;
}

const KxItemChannelTasks::Channel &KxItemChannelTasks::automatic()
{
    static const Channel channel{
        CloudFilesChannelAuto,
        true,
        [](KxMultiClipboardDataMgr *manager) {
            QVariantMap items;
            // Only the wanted items are filtered by type; the tombstones below are fetched without
            // this exclusion.
            items.insert(QStringLiteral("excludeType"), kFolderEntryType);
            return manager->queryLocalItemIds(KxCloudFileSync::everyRowCondition(items));
        },
        [](KxMultiClipboardDataMgr *manager) {
            return manager->getLocalDeletedItemIds(KxCloudFileSync::everyRowCondition());
        },
        [](KxMultiClipboardDataMgr *manager, const QString &md5) { return manager->removeLocalDeleteRecord(md5); },
        [](KxCloudFileProxy *proxy, const QString &md5) { return proxy->isAutoCloudItemExist(md5); },
        &KxCloudFileProxy::autoCloudFolder,
        // An archive from an earlier attempt is reused only while it still
        // holds the item as it is: a delete mark or a repaired record changes
        // the folder after the packing.
        [](const QString &archive, const QString &md5) {
            const QString folder = itemFolderIn(getDefaultItemDir(), md5);
            const QFileInfo packed(archive);
            // With an archive from 10:00 and the newest file from 9:58 the archive is kept and
            // packing counts as done. A file from 10:03 makes it stale.
            if (packed.exists() && !changedSince(folder, packed.lastModified()))
                return true;
            // An archive that still exists at this point is stale. It must go before the folder is
            // packed again, and the task fails if it cannot be removed.
            if (packed.exists() && !QFile::remove(archive))
                return false;
            return KxCloudFileSync::packItemFolder(archive, folder);
        },
        &loadHistoryItemData,
        // The history row knows how the item is shown and used; the item data
        // file does not.
        [](KxCloudFileSync *sync, KxFavoriteStorage *, const QString &md5, KxMultiItemData *item) {
            KxMultiItemData row;
            KxMultiClipboardDataMgr *manager = sync->historyManager();
            // If the history has no such row, the item keeps the values its data file gave it.
            if (manager && manager->getLocalItem(md5, &row)) {
                item->showstate = row.showstate;
                item->used = row.used;
            }
        },
        [](KxFavoriteStorage *record, const QString &md5, KxMultiItemData *item) {
            return record->addAutoCloudItem(md5, item);
        },
        [](KxFavoriteStorage *record, const QString &md5) { return record->removeAutoCloudItem(md5); },
        nullptr,
        "syncCloudTask",
        "syncCloudTask cloudStorageAdd Failed: ",
        [](const QString &md5) { return QStringLiteral("deleteCloudTask: ") + md5; },
        [](const QString &, int result) {
            return QStringLiteral("deleteCloudTask deleteCloudFile Failed: %1").arg(result);
        },
        [](const QString &) { return QStringLiteral("deleteCloudTask cloudStorageDel Failed:"); },
    };
    return channel;
}

KxItemChannelTasks::KxItemChannelTasks(KxCloudFileSync &sync, const Channel &channel)
    : m_sync(sync), m_channel(channel)
{
}

QList<CloudFilesTask> KxItemChannelTasks::produce()
{
    // In favourites-only mode this channel gathers neither adds nor removals, so its tombstones
    // stay where they are. The favourites' table holds false here and is not affected.
    if (m_channel.skippedForFavouritesOnly && isOnlyFavorite())
        return QList<CloudFilesTask>();
    return m_sync.produceTasks(true, [this](const KxCloudFileSync::ProducerInputs &inputs,
                                            QList<CloudFilesTask> &tasks) {
        KxMultiClipboardDataMgr *manager = inputs.manager;
        KxCloudFileProxy *proxy = inputs.proxy;
        const auto ignore = [](int) {};
        // With a and b wanted, b and c in the record, and c and d deleted, the two loops make an
        // add for a and a remove for c, and drop the tombstone of d.
        for (const QString &md5 : m_channel.wanted(manager)) {
            if (!m_channel.inRecord(proxy, md5))
                tasks.append(KxCloudFileSync::makeProducedTask(md5, m_channel.channel, CloudFilesOperationAdd,
                                                               makeAddTask(md5, ignore)));
        }
        for (const QString &md5 : m_channel.deleted(manager)) {
            // Never in the cloud: the tombstone has nothing left to remove.
            if (!m_channel.inRecord(proxy, md5)) {
                m_channel.dropTombstone(manager, md5);
                continue;
            }
            tasks.append(KxCloudFileSync::makeProducedTask(md5, m_channel.channel, CloudFilesOperationRemove,
                                                           makeRemoveTask(md5, ignore)));
        }
    });
}

KxItemChannelTasks::TaskRun KxItemChannelTasks::makeAddTask(const QString &md5,
                                                            std::function<void(int)> resultCallback)
{
    QPointer<KxCloudFileSync> self(&m_sync);
    // The task keeps this reference beyond the call, so the table behind it has to outlive the
    // task. The static tables of collect() and automatic() do.
    const Channel &channel = m_channel;
    return [self, &channel, md5, resultCallback](std::function<void()> onSuccess,
                                                 std::function<void()> onFailure) {
        // With the queue gone the task ends without calling either continuation, unlike the folder
        // channel's bodies, which report a failure.
        if (!self)
            return;
        // Bundles both ways of reporting a failure, so each exit below needs one call. The result
        // callback is handed over only here; the success path calls onSuccess alone.
        const auto fail = KxCloudFileSync::taskFailure(onFailure, resultCallback);
        const QString name = QLatin1String(channel.addName);
        logInfo(name + QStringLiteral(": ") + md5);
        // Kept in a named variable because itemArchivePath receives a bare pointer into it.
        const QByteArray zipFailed = (name + QStringLiteral(" Zip Failed:")).toLatin1();
        const QString archive = KxCloudFileSync::itemArchivePath(md5, zipFailed.constData());
        // While an upload of the archive runs its client may still read it:
        // it is neither rebuilt nor sent twice.
        if (archive.isEmpty() ||
            KxCloudFileSync::isArchiveUploading(self->taskProxy(), archive, md5, channel.addName)) {
            fail();
            return;
        }
        // An item that cannot be packed is not in the cloud: the task failed,
        // and the next gathering makes it again.
        if (!channel.pack(archive, md5)) {
            logInfo(name + QStringLiteral(" Zip Failed: ") + md5);
            fail();
            return;
        }
        KxCloudFileProxy *proxy = self->taskProxy();
        if (!proxy) {
            fail();
            return;
        }
        // The answer can come after the queue has gone, so the callback holds the guarded pointer
        // and its own copies of the name, the id and the continuations.
        proxy->uploadFileToCloud(
            channel.cloudFolder(), archive,
            [self, &channel, name, md5, onSuccess, fail](int result, const QString &) {
                if (!self)
                    return;
                if (result != 0) {
                    logInfo(QStringLiteral("%1 uploadFileToCloud Failed: %2 %3").arg(name, md5).arg(result));
                    fail();
                    // Failing the task runs code from outside this body, which may end the queue,
                    // so the pointer is tested a second time before it is used.
                    if (self)
                        self->reportUploadFail(md5, result, false);
                    return;
                }
                // The item data is read after the upload, and the shared pointer frees it on every
                // exit. If it cannot be loaded the item stays out of the record, and a later
                // gathering adds it again while it is still wanted.
                const std::shared_ptr<KxMultiItemData> record(channel.loadRecord(md5));
                if (!record) {
                    logInfo(name + QStringLiteral(" no file: ") + md5);
                    fail();
                    return;
                }
                KxFavoriteStorage *store = self->cloudRecord();
                channel.completeRecord(self.data(), store, md5, record.get());
                // Being in the record is how produce() knows that an item needs no upload, so the
                // row is written only once the cloud has the archive.
                if (!store || !channel.storeRecord(store, md5, record.get())) {
                    logInfo(QLatin1String(channel.addRecordFailure) + md5);
                    fail();
                    return;
                }
                // This step is optional: the automatic channel's table holds null here.
                if (channel.noteRecorded) {
                    if (KxCloudFileProxy *proxy = self->taskProxy())
                        channel.noteRecorded(proxy, md5);
                }
                onSuccess();
            });
    };
}

KxItemChannelTasks::TaskRun KxItemChannelTasks::makeRemoveTask(const QString &md5,
                                                               std::function<void(int)> resultCallback)
{
    QPointer<KxCloudFileSync> self(&m_sync);
    const Channel &channel = m_channel;
    return [self, &channel, md5, resultCallback](std::function<void()> onSuccess,
                                                 std::function<void()> onFailure) {
        if (!self)
            return;
        const auto fail = KxCloudFileSync::taskFailure(onFailure, resultCallback);
        // Also optional, and null in the favourites' table, which logs no start of a removal.
        if (channel.removeStarted)
            logInfo(channel.removeStarted(md5));
        KxCloudFileProxy *proxy = self->taskProxy();
        if (!proxy) {
            fail();
            return;
        }
        // A cloud file that is already gone counts as removed.
        proxy->removeCloudFile(channel.cloudFolder(), md5, [self, &channel, md5, onSuccess, fail](int result) {
            if (!self)
                return;
            // The record row and the tombstone are both left in place, so the next gathering finds
            // the item deleted but still recorded and makes the removal again.
            if (result != 0) {
                logInfo(channel.removeCloudFailed(md5, result));
                fail();
                return;
            }
            KxFavoriteStorage *store = self->cloudRecord();
            // If the row cannot be removed the tombstone stays as well. The repeated task then
            // finds the cloud file already gone, which counts as success, and comes back to this
            // step.
            if (!store || !channel.removeRecord(store, md5)) {
                logInfo(channel.removeRecordFailed(md5));
                fail();
                return;
            }
            // The tombstone goes last, since it is what brings an unfinished removal back. Without
            // a manager it stays, and produce() drops it once the item is no longer in the record.
            if (KxMultiClipboardDataMgr *manager = self->historyManager())
                channel.dropTombstone(manager, md5);
            onSuccess();
        });
    };
}

} // namespace clpbrd
