// Reconciliation with the auto-cloud folder, and its size.
#include "kxcloudfilesync.h"

#include "cloudfilestask.h"
#include "itemfolders.h"
#include "kxcloudanswers.h"
#include "kxcloudfileproxy.h"
#include "kxmulticlipboarddatamgr.h"

#include "kfabrologinmanager.h"

#include <kdeferredcalls.h>
#include <khoovresults.h>

namespace clpbrd {

namespace hoov = zolq::hoov;

// Drops history items from this computer and from the auto-cloud folder together: the listing is
// cut down by countedCloudFiles with beforestamp, and each file left whose item is not collected
// is deleted here and queued for removal there. The answer is true at once when no file is left.
void KxCloudFileSync::syncFromCloud(qint64 beforestamp, std::function<void(bool)> callback)
{
    auto answer = [callback](bool ok) {
        if (callback)
            callback(ok);
    };
    if (!m_proxy) {
        const QPointer<KxCloudFileSync> self(this);
        // Deferred to the event loop so that the caller never gets its answer inside its own call.
        fabro::setTimeout(0, [self, answer] {
            if (self)
                answer(false);
        });
        return;
    }
    QPointer<KxCloudFileSync> self(this);
    m_proxy->listCloudFolder(
        KxCloudFileProxy::autoCloudFolder(),
        [self, beforestamp, answer](bool ok, const QString &, const hoov::GetInfoListResult &listing) {
            if (!self)
                return;
            // Signing out is possible while the listing is under way, so the login is tested when
            // the reply arrives, before anything is deleted.
            if (!KFabroLoginManager::isLogined()) {
                answer(false);
                return;
            }
            // Only a folder that was listed tells what the cloud holds: after a
            // failed listing nothing is deleted, and the page hears of the failure.
            if (!ok || listing.state != hoov::IpcResultCode::Succeeded) {
                answer(false);
                return;
            }
            const QList<const hoov::CloudItem *> files = countedCloudFiles(listing, beforestamp);
            if (files.isEmpty()) {
                answer(true);
                return;
            }
            KxMultiClipboardDataMgr *manager = self->historyManager();
            if (!manager) {
                answer(false);
                return;
            }
            for (const hoov::CloudItem *file : files) {
                const QString md5 = listedItemMd5(*file);
                // A collected item keeps both its local copy and its cloud file. Of three files
                // with one collected, two are deleted and two tasks are queued.
                if (md5.isEmpty() || manager->isCollectItemExist(md5))
                    continue;
                // Deleting can run code that ends this object, hence the new test of self before
                // the task is queued.
                manager->deleteItem(md5, false, true);
                if (!self)
                    return;
                CloudFilesTask task;
                task.md5 = md5;
                task.channel = CloudFilesChannelAuto;
                task.operation = CloudFilesOperationRemove;
                task.run = self->makeDeleteCloudTask(md5, [](int) {});
                task.finish = [](int) {};
                self->pendingCloudFilesTask(task);
            }
            // The queue is run once, after the loop has filled it, and the runner takes over the
            // answer.
            self->runCloudFilesTask(answer, 0);
        });
}

// Sums the same selection of files that syncFromCloud works on for an equal beforestamp, but
// changes nothing and does not ask for a login.
void KxCloudFileSync::getCloudFilesSize(qint64 beforestamp, std::function<void(bool, qint64)> callback)
{
    auto answer = [callback](bool ok, qint64 size) {
        if (callback)
            callback(ok, size);
    };
    if (!m_proxy) {
        const QPointer<KxCloudFileSync> self(this);
        fabro::setTimeout(0, [self, answer] {
            if (self)
                answer(false, 0);
        });
        return;
    }
    QPointer<KxCloudFileSync> self(this);
    m_proxy->listCloudFolder(
        KxCloudFileProxy::autoCloudFolder(),
        [self, beforestamp, answer](bool ok, const QString &, const hoov::GetInfoListResult &listing) {
            if (!self)
                return;
            if (!ok || listing.state != hoov::IpcResultCode::Succeeded) {
                // The size means something only with true: a failed listing also gives 0, so
                // callers must look at the flag first.
                answer(false, 0);
                return;
            }
            answer(true, cloudFilesSize(countedCloudFiles(listing, beforestamp)));
        });
}

} // namespace clpbrd
