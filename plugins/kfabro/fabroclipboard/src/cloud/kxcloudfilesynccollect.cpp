// The shared frame of every task producer and body of the queue, the
// channels' task factories (KxItemChannelTasks, KxTagChannelTasks,
// KxFolderChannelTasks) under the queue's names, and the record of a cloud
// file found missing.
#include "kxcloudfilesync.h"

#include "clipboardlog.h"
#include "itemarchive.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kxcloudfileproxy.h"
#include "kxfavoritestorage.h"
#include "kxfolderchanneltasks.h"
#include "kxitemchanneltasks.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxshopsettings.h"
#include "kxtagchanneltasks.h"

#include <jsonhelper.h>

#include <QFile>

#include <memory>

namespace clpbrd {

// ---- The frame shared by the producers and bodies ----

KxCloudFileProxy *KxCloudFileSync::taskProxy() const
{
    // The queue keeps no cast pointer of its own here: the proxy is read from the Qt parent at
    // each call. The cast gives null for a missing parent or one of another type, so each caller
    // has to test the answer.
    return qobject_cast<KxCloudFileProxy *>(parent());
}

// Null stands for three cases alike: no proxy, a proxy without a store, and a store that is not
// opened. Bodies that run or finish later call this again at that moment instead of keeping the
// pointer, because the store may have been closed since the task was made.
KxFavoriteStorage *KxCloudFileSync::cloudRecord() const
{
    KxCloudFileProxy *proxy = taskProxy();
    KxFavoriteStorage *store = proxy ? proxy->favouriteStore() : nullptr;
    return store && store->isOpened() ? store : nullptr;
}

KxMultiClipboardDataMgr *KxCloudFileSync::historyManager() const
{
    // The member is a QPointer, so a destroyed manager reads as null here and not as a dangling
    // address.
    return m_manager;
}

// Looks the three inputs up once and hands the same set to the producer, which appends to the list
// returned here. When a condition fails, the producer is not called and the list stays empty,
// which the queue cannot tell from "nothing to sync".
QList<CloudFilesTask> KxCloudFileSync::produceTasks(bool withRecord, const Producer &produce) const
{
    QList<CloudFilesTask> tasks;
    ProducerInputs inputs;
    inputs.manager = historyManager();
    inputs.proxy = taskProxy();
    inputs.record = cloudRecord();
    // A record that is not null implies a proxy, since cloudRecord() reaches the store through it.
    // Without `withRecord` neither is tested, so such a producer must check both before using
    // them.
    if (isResourceToCloud() && inputs.manager && (!withRecord || inputs.record))
        produce(inputs, tasks);
    return tasks;
}

CloudFilesTask KxCloudFileSync::makeProducedTask(const QString &md5, int channel, int operation, TaskRun run)
{
    CloudFilesTask task;
    task.md5 = md5;
    task.channel = channel;
    task.operation = operation;
    task.run = std::move(run);
    // Calling an empty std::function throws, so the task gets a finish that does nothing; the
    // queue may then call it without a test, as it does with 1 for a repeated task.
    task.finish = [](int) {};
    return task;
}

// The map is taken by value, so the caller's own stays as it was. For example, {"excludeType":
// 256} becomes {"excludeType": 256, "nolimit": 1}, and the default empty map becomes {"nolimit":
// 1}.
QString KxCloudFileSync::everyRowCondition(QVariantMap condition)
{
    // The stores' item query answers its 40 newest rows unless told otherwise:
    // a producer that saw only those would never sync the older ones.
    condition.insert(QStringLiteral("nolimit"), 1);
    return JsonHelper::variantMapSerialize(condition);
}

// Only the result callback may be empty. Both outcome functions must be callable, and exactly one
// of them is called, after the callback has returned.
void KxCloudFileSync::endTask(const std::function<void(bool)> &resultCallback,
                              const std::function<void()> &onSuccess, const std::function<void()> &onFailure,
                              bool ok)
{
    if (resultCallback)
        resultCallback(ok);
    ok ? onSuccess() : onFailure();
}

std::function<void()> KxCloudFileSync::taskFailure(std::function<void()> onFailure,
                                                   std::function<void(int)> resultCallback)
{
    // The closure owns both functions, so it can be copied into a proxy answer that arrives after
    // the body has returned. It does not remember earlier calls: a body must call it at most once
    // per run, and not after onSuccess.
    return [onFailure = std::move(onFailure), resultCallback = std::move(resultCallback)] {
        onFailure();
        if (resultCallback)
            resultCallback(1);
    };
}

QString KxCloudFileSync::itemArchivePath(const QString &md5, const char *failureText)
{
    // The md5 becomes a file name below, so it is checked before any path is built. Callers treat
    // the empty answer as a failed task.
    if (!isItemMd5(md5)) {
        // Not the value itself: it came from a store and may hold anything.
        logInfo(QString::fromLatin1(failureText) + QStringLiteral(" refused md5"));
        return QString();
    }
    return clipboardTempFilePath(md5);
}

bool KxCloudFileSync::packItemFolder(const QString &archive, const QString &folder)
{
    // Refused before the archive path is touched: neither the packing nor the removal below runs
    // for an empty folder path.
    if (folder.isEmpty())
        return false;
    if (zipDirectory(archive, folder))
        return true;
    // A partial archive must not be taken for a packed item by a later task.
    QFile::remove(archive);
    return false;
}

bool KxCloudFileSync::isArchiveUploading(KxCloudFileProxy *proxy, const QString &archive, const QString &md5,
                                         const char *taskName)
{
    // Without a proxy there is no upload to wait for, so the answer is no, and the caller has to
    // deal with the missing proxy itself.
    if (!proxy || !proxy->isUploadRunning(archive))
        return false;
    logInfo(QString::fromLatin1(taskName) + QStringLiteral(" upload running: ") + md5);
    return true;
}

bool KxCloudFileSync::isTaskUploadRunning(const CloudFilesTask &task) const
{
    // Only an add in the two item channels sends an archive. A remove, a tag or a folder task
    // answers false here and stays under the run's time limit. The md5 test comes last but before
    // the path is built from it.
    if (task.operation != CloudFilesOperationAdd ||
        (task.channel != CloudFilesChannelCollect && task.channel != CloudFilesChannelAuto) ||
        !isItemMd5(task.md5))
        return false;
    KxCloudFileProxy *proxy = taskProxy();
    // The transfer is looked up by archive path, so this path must be the one itemArchivePath()
    // gives the body. The path depends on the md5 alone: a collect add and an automatic add of one
    // item share it, and a transfer started by either makes this true for both.
    return proxy && proxy->isUploadRunning(clipboardTempFilePath(task.md5));
}

// ---- Proxy tests of the cloud record ----

bool KxCloudFileProxy::isItemExist(const QString &md5)
{
    KxFavoriteStorage *store = favouriteStore();
    // A missing store answers false, just like an item that is not in the cloud. A producer must
    // therefore know that the record is open before it takes false as a reason to upload.
    return store && store->isItemExist(md5);
}

bool KxCloudFileProxy::isAutoCloudItemExist(const QString &md5)
{
    KxFavoriteStorage *store = favouriteStore();
    return store && store->isAutoCloudItemExist(md5);
}

// ---- The collect channel and the automatic copy ----

QList<CloudFilesTask> KxCloudFileSync::getCollectTasks()
{
    return m_collectTasks->produce();
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeCollectTask(const QString &md5,
                                                          std::function<void(int)> resultCallback)
{
    return m_collectTasks->makeAddTask(md5, std::move(resultCallback));
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeCancelCollectTask(const QString &md5,
                                                                std::function<void(int)> resultCallback)
{
    return m_collectTasks->makeRemoveTask(md5, std::move(resultCallback));
}

QList<CloudFilesTask> KxCloudFileSync::getAutoCloudTasks()
{
    // The same factory type as the collect channel, but its other instance: which member is asked
    // decides the channel of the tasks.
    return m_autoTasks->produce();
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeSyncCloudTask(const QString &md5,
                                                            std::function<void(int)> resultCallback)
{
    return m_autoTasks->makeAddTask(md5, std::move(resultCallback));
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeDeleteCloudTask(const QString &md5,
                                                              std::function<void(int)> resultCallback)
{
    return m_autoTasks->makeRemoveTask(md5, std::move(resultCallback));
}

// ---- The tag and use-state channel ----

QList<CloudFilesTask> KxCloudFileSync::getAddTagTasks()
{
    return m_tagTasks->produceAddTag();
}

QList<CloudFilesTask> KxCloudFileSync::getUseStateTasks()
{
    return m_tagTasks->produceUseState();
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeAddTagTask(const QVariantMap &params,
                                                         std::function<void(bool)> resultCallback)
{
    return m_tagTasks->makeAddTagTask(params, std::move(resultCallback));
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeUseStateTask(const QVariantMap &record,
                                                           std::function<void(bool)> resultCallback)
{
    return m_tagTasks->makeUseStateTask(record, std::move(resultCallback));
}

// ---- The folder and tag-map channel ----

QList<CloudFilesTask> KxCloudFileSync::getSetTagTasks()
{
    // The tag map of items comes from the folder factory, not from the tag factory that makes the
    // add-tag tasks; its body, makeSetTagTask(), is found there too.
    return m_folderTasks->produceSetTag();
}

QList<CloudFilesTask> KxCloudFileSync::getFolderTasks()
{
    return m_folderTasks->produceFolders();
}

QList<CloudFilesTask> KxCloudFileSync::getSetFolderTasks()
{
    return m_folderTasks->produceSetFolder();
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeAddFolderTask(QPointer<KxCloudFileSync> self,
                                                            std::function<void(bool)> resultCallback,
                                                            const QVariantMap &folder)
{
    // A static call that touches no member, so it works with a `self` that is already null; the
    // caller supplies the guarded pointer.
    return KxFolderChannelTasks::makeAddFolderTask(std::move(self), std::move(resultCallback), folder);
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeUpdateFolderTask(const KxFolderData &folder,
                                                               std::function<void(bool)> resultCallback)
{
    return m_folderTasks->makeUpdateFolderTask(folder, std::move(resultCallback));
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeDeleteFolderTask(const QString &folderId,
                                                               std::function<void(bool)> resultCallback)
{
    return m_folderTasks->makeDeleteFolderTask(folderId, std::move(resultCallback));
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeSetFolderTask(QPointer<KxCloudFileSync> self,
                                                            std::function<void(bool)> resultCallback,
                                                            const QVariantMap &row)
{
    return KxFolderChannelTasks::makeSetFolderTask(std::move(self), std::move(resultCallback), row);
}

KxCloudFileSync::TaskRun KxCloudFileSync::makeSetTagTask(const QVariantMap &row,
                                                         std::function<void(bool)> resultCallback)
{
    return m_folderTasks->makeSetTagTask(row, std::move(resultCallback));
}

// ---- The record of a cloud file found missing ----

KxCloudFileSync::TaskRun KxCloudFileSync::makeSyncDatabaseTask(int channel, const QString &md5)
{
    // The body runs later, from the queue, so it holds a guarded pointer and its own copies of the
    // channel and md5.
    QPointer<KxCloudFileSync> self(this);
    return [self, channel, md5](std::function<void()> onSuccess, std::function<void()> onFailure) {
        if (!self)
            return;
        // Fetched when the body runs, not when it is made. A null store is no error yet: it fails
        // the two item channels below, while any other channel still succeeds.
        KxFavoriteStorage *store = self->cloudRecord();
        if (channel == CloudFilesChannelCollect) {
            if (store && store->removeRecordedItem(md5)) {
                // A success makes the run upload the database at its end, which carries the
                // dropped row to the cloud's copy of the record.
                onSuccess();
                return;
            }
            logInfo(QStringLiteral("syncDatabaseTask localStorageDel Failed: ") + md5);
            onFailure();
            return;
        }
        if (channel == CloudFilesChannelAuto) {
            // The automatic copy has its own removal call, so the row of a favourite with the same
            // md5 is not what is asked for here.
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
