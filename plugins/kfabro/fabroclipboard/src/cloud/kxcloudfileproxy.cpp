/*
 * Gives the clipboard one entry to the cloud: it answers whether the favourites database is ready
 * for the signed-in user, makes the client calls for its delegates, and forwards transfers, folder
 * work, the record and imports to them. Delegates reach the client through m_calls, which leads
 * back to startCloudCall, where calls get a user check and a time limit. Readiness runs through
 * checkCloudDatabase, the back-off gate, the library request and finishDatabaseCheck, tied
 * together by the waiters and a serial number. A login change clears the readiness.
 * setHistoryManager must come before connectDataMgrSignals.
 */
#include "kxcloudfileproxy.h"

#include "clipboardlog.h"

#include "kadapterflowcontrol.h"
#include "kxcloudcalls.h"
#include "kxcloudfilesync.h"
#include "kxcloudfolders.h"
#include "kxcloudimport.h"
#include "kxcloudrecordkeeper.h"
#include "kxcloudtransfers.h"
#include "kxfavoritestorage.h"
#include "kxloginstatus.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxshopsettings.h"
#include "multiclipboardsettings.h"

#include <kcloudsvrproxy.h>
#include <kcoreapplication.h>
#include <kdeferredcalls.h>
#include <kfabrolog.h>
#include <kfabrologinmanager.h>
#include <khoovuserinfo.h>

#include <QTimer>

#include <climits>

namespace clpbrd {

namespace {

// A limit must be a number above zero; text, 0 and negative values all give the default, so no
// setting can switch a time limit off.
qint64 readLimit(const char *key, qint64 defaultValue)
{
    bool isNumber = false;
    const qint64 value = readMultiClipboardSetting(QLatin1String(key), defaultValue).toLongLong(&isNumber);
    return isNumber && value > 0 ? value : defaultValue;
}

KCloudSvrProxy *cloudClient()
{
    KCoreApplication *application = KCoreApplication::instance();
    return application ? application->getCloudSvrProxy() : nullptr;
}

// The user a readiness check or a cloud call is for: nobody while signed out.
QString signedInUser()
{
    return KFabroLoginManager::isLogined() ? KFabroLoginManager::userId() : QString();
}

} // namespace

int cloudCallTimeoutMs()
{
    // Cut to INT_MAX before the cast: a setting of 3000000000 does not fit an int and would
    // otherwise turn into another, likely negative, number.
    return static_cast<int>(qMin<qint64>(readLimit("cloudCallTimeout", 60000), INT_MAX));
}

int cloudDatabaseTimeoutMs()
{
    return static_cast<int>(qMin<qint64>(readLimit("cloudDatabaseTimeout", 300000), INT_MAX));
}

qint64 cloudTransferTimeoutMs()
{
    return readLimit("cloudTransferTimeout", 30LL * 60 * 1000);
}

// The order matters: the transfers and folders are handed *m_calls, the folders also *m_transfers,
// and the import the record keeper's store and *m_folders, so each must exist before the next is
// made. initialise() comes last because its handlers use all of them.
KxCloudFileProxy::KxCloudFileProxy(QObject *parent)
    : QObject(parent), m_syncObject(new KxCloudFileSync(this)), m_asyncReceiver(new KxHoovAsyncReceiver(this))
{
    // Rows of favourites whose archives another computer removed leave the
    // record with its merge: the gathering uploads them again. (A proxy not
    // yet ready installs the library's copy at its readiness check.)
    m_recordKeeper = new KxCloudRecordKeeper(
        m_syncObject,
        [this] {
            if (!m_cloudDatabaseReady)
                return;
            const QPointer<KxCloudFileProxy> self(this);
            // Asked from the event loop, so the sync does not start inside the record keeper's own
            // work that reported the change.
            fabro::setOwnedTimeout(this, 0, [self] {
                if (self)
                    self->triggerCloudSync(false);
            });
        },
        this);
    m_calls = std::make_unique<KxCloudCalls>([this](const QString &method, QGenericArgument argument,
                                                    const QString &slotName, KxHoovReplyCallback callback) {
        startCloudCall(method, argument, slotName, std::move(callback));
    });
    m_transfers = new KxCloudTransfers(*m_calls, this);
    m_folders = new KxCloudFolders(*m_calls, *m_transfers, m_syncObject, this);
    m_import = new KxCloudImport(
        m_recordKeeper->store(), *m_folders, m_syncObject,
        [this](ReadyCallback answer) { checkCloudDatabase(false, std::move(answer)); },
        [this](int message, const QVariantMap &data) { notify(message, data); }, this);
    initialise();
}

// The queue, the receiver and the delegates go with the QObject, the calls
// after them.
KxCloudFileProxy::~KxCloudFileProxy()
{
    // Deleted here and not left to the QObject base, whose destructor runs only after the members,
    // m_calls among them, are gone. The order is the reverse of construction, so each goes before
    // the delegate it was built on.
    delete m_import;
    delete m_folders;
    delete m_transfers;
}

void KxCloudFileProxy::initialise()
{
    // A second run would connect the signals again, and replace the gate together with the
    // failures it has counted.
    if (m_initialised)
        return;
    connectLoginStatusChanged(this, [this] { onLoginStatusChanged(); });
    if (KCloudSvrProxy *client = cloudClient())
        client->hoovEventObject();
    // Queued, so the state is gathered from the event loop and not inside the sync queue's emit.
    connect(m_syncObject, &KxCloudFileSync::syncStateChange, this, &KxCloudFileProxy::onSyncStateChanged,
            Qt::QueuedConnection);

    const QPointer<KxCloudFileProxy> self(this);
    fabro::setTimeout(0, [self] {
        if (self)
            self->refreshLogin();
    });
    // The default request. It captures the guarded pointer instead of this, since the function may
    // be copied and called after the proxy is gone.
    m_resourceListRequest = [self](ReadyCallback answer) {
        if (self)
            self->getResourceList(std::move(answer));
    };
    // The gate spaces out the library requests of checks that keep failing.
    m_gatedGetResourceList = KAdapterFlowControlBool::wrap([self](ReadyCallback answer) {
        // The request is looked up at call time, so one set later is used without building a new
        // gate. With no request the answer is false, which the gate counts as a failure like any
        // other.
        if (!self || !self->m_resourceListRequest) {
            if (answer)
                answer(false);
            return;
        }
        self->m_resourceListRequest(std::move(answer));
    });
    m_initialised = true;
}

KxCloudFileSync *KxCloudFileProxy::cloudFileSync() const
{
    return m_syncObject;
}

KxFavoriteStorage *KxCloudFileProxy::favouriteStore() const
{
    return m_recordKeeper->store();
}

void KxCloudFileProxy::setResourceListRequest(ResourceListRequest request)
{
    // Takes effect from the next check on. The gate in front stays, with its level and last pass
    // time, so failures of the request before still hold back the new one.
    m_resourceListRequest = std::move(request);
}

void KxCloudFileProxy::setHistoryManager(KxMultiClipboardDataMgr *manager)
{
    m_manager = manager;
    m_recordKeeper->setHistoryManager(manager);
    m_import->setHistoryManager(manager);
    if (m_syncObject)
        m_syncObject->setHistoryManager(manager);
}

void KxCloudFileProxy::connectDataMgrSignals()
{
    KxMultiClipboardDataMgr *manager = m_manager;
    // Without an earlier setHistoryManager there is nothing to connect to and the call does
    // nothing. These connections are not unique ones: a second call for the same manager makes the
    // handlers run twice for each signal.
    if (!manager)
        return;
    connect(manager, &KxMultiClipboardDataMgr::clearAll, this, &KxCloudFileProxy::onClearAll, Qt::QueuedConnection);
    // At once: the time of the collection is what it is measured by.
    connect(manager, &KxMultiClipboardDataMgr::collectItem, this, [this](const QString &md5, bool collected) {
        m_recordKeeper->noteFavouriteCollected(md5, collected);
    });
    if (m_syncObject)
        m_syncObject->connectDataMgrSignals(manager);
}

void KxCloudFileProxy::startCloudCall(const QString &method, QGenericArgument argument, const QString &slotName,
                                      KxHoovReplyCallback callback)
{
    if (!m_asyncReceiver)
        return;
    // Taken before the call goes out; the answer is compared with this user, not with whoever is
    // signed in when it arrives.
    const QString user = signedInUser();
    KCloudSvrProxy *client = cloudClient();
    // A missing client leaves the id empty and so takes the same path as a call the client
    // refused.
    const QString requestId =
        client ? client->asyncCall(method, argument, m_asyncReceiver.data(), slotName) : QString();
    // The receiver is looked at again because it may have gone during the client's call. Without a
    // callback nobody waits, so neither an entry nor a timer is made.
    if (!m_asyncReceiver || !callback)
        return;
    if (requestId.isEmpty()) {
        // A call that never started can never answer: it fails now, from the
        // event loop, so that no caller waits for it.
        logInfo({QStringLiteral("asyncCall refused:"), method});
        const QPointer<KxHoovAsyncReceiver> receiver = m_asyncReceiver;
        fabro::setTimeout(0, [receiver, callback] {
            if (receiver)
                callback(false, static_cast<void *>(nullptr));
        });
        return;
    }
    // The client hands out the id as its return value, so registering can only follow the call.
    // The wrapper adds the user check to the caller's callback.
    m_asyncReceiver->registerCallback(requestId, [callback, user](bool ok, void *result) {
        // The answer of another user's call is no answer for this one.
        if (signedInUser() != user) {
            // Signing out counts as a change too, since signedInUser() is then empty. The result
            // is withheld even if the call itself succeeded.
            callback(false, nullptr);
            return;
        }
        callback(ok, result);
    });
    const QPointer<KxHoovAsyncReceiver> receiver = m_asyncReceiver;
    // Each registered call gets its own timer. When the answer came first, the id is no longer
    // registered and the timer does nothing; otherwise the waiting callback gets a failure with no
    // result.
    fabro::setOwnedTimeout(m_asyncReceiver.data(), cloudCallTimeoutMs(), [receiver, requestId, method] {
        if (!receiver || !receiver->hasCallback(requestId))
            return;
        logInfo({QStringLiteral("asyncCall timeout:"), method, requestId});
        receiver->invokeCallback(false, requestId, static_cast<void *>(nullptr));
    });
}

// Answers at once when nothing needs checking, joins a check already running for the same user, or
// starts a new one. A forced call skips the stored readiness but still joins a running check
// instead of starting a second.
void KxCloudFileProxy::checkCloudDatabase(bool force, ReadyCallback callback)
{
    if (!KFabroLoginManager::isLogined() || !isResourceToCloud()) {
        m_cloudDatabaseReady = false;
        if (callback)
            callback(false);
        return;
    }
    const QString user = KFabroLoginManager::userId();
    // Readiness belongs to one user: what was found for user A does not count once B is signed in.
    if (!force && m_cloudDatabaseReady && m_cloudDatabaseUser == user) {
        if (callback)
            callback(true);
        return;
    }
    // A non-empty waiter list is the sign that a check is running.
    if (!m_databaseWaiters.isEmpty()) {
        if (m_databaseCheckUser == user) {
            m_databaseWaiters.append(std::move(callback));
            return;
        }
        // Still running for the user before: it ends for its own waiters now.
        finishDatabaseCheck(false);
    }
    // Appended even when null, since the list would otherwise stay empty and the check would look
    // as if it were not running; finishDatabaseCheck skips null entries.
    m_databaseWaiters.append(std::move(callback));
    m_cloudDatabaseReady = false;
    m_databaseCheckUser = user;
    // Marks this check for its two possible endings. If check 1 times out and check 2 starts, a
    // late result of 1 finds the serial at 2 and is dropped, and so is a leftover timer.
    const quint64 serial = ++m_databaseCheckSerial;
    const QPointer<KxCloudFileProxy> self(this);
    fabro::setOwnedTimeout(this, cloudDatabaseTimeoutMs(), [this, serial] {
        if (serial != m_databaseCheckSerial || m_databaseWaiters.isEmpty())
            return;
        logInfo({QStringLiteral("checkCloudDatabase timeout")});
        finishDatabaseCheck(false);
    });
    // The gate may refuse and answer false inside this very call, so the waiter, the user and the
    // serial have to be set before it.
    m_gatedGetResourceList([self, serial](bool ok) {
        // An ended check (user change, time limit) drops its late result.
        if (!self || serial != self->m_databaseCheckSerial || self->m_databaseWaiters.isEmpty())
            return;
        // The user may have changed while the library was asked; a good answer for the user before
        // must not mark the database ready for the one now.
        const bool sameUser = signedInUser() == self->m_databaseCheckUser;
        // Noted after a failed request too; that does no harm, as the stored user counts only
        // together with the ready flag set next.
        if (sameUser)
            self->m_cloudDatabaseUser = self->m_databaseCheckUser;
        self->finishDatabaseCheck(ok && sameUser);
    });
}

// The one place where a check ends, whether by result, time limit or change of user. The flag is
// set first, so receivers of the signal and waiters that ask again see the new state; the signal
// goes out before the waiters are answered.
void KxCloudFileProxy::finishDatabaseCheck(bool ready)
{
    m_cloudDatabaseReady = ready;
    // Out of the list first: a waiter or a receiver of the signal may start the
    // next check.
    const QList<ReadyCallback> waiters = m_databaseWaiters;
    m_databaseWaiters.clear();
    emit dbUpdateFinished(ready);
    for (const ReadyCallback &waiter : waiters) {
        if (waiter)
            waiter(ready);
    }
}

void KxCloudFileProxy::onLoginStatusChanged()
{
    refreshLogin();
}

// Makes the next readiness check run in full, but starts none itself. A check running for the same
// user goes on and may still set the flag again; one for another user ends with false here.
void KxCloudFileProxy::refreshLogin()
{
    KHoovUserInfo info;
    if (KCloudSvrProxy *client = cloudClient())
        client->getUserInfo(info);
    m_cloudDatabaseReady = false;
    // The next readiness check installs the library's record anew.
    m_recordKeeper->forgetRecordBase();
    // A check started for the user before never answers for the one now.
    if (!m_databaseWaiters.isEmpty() && signedInUser() != m_databaseCheckUser)
        finishDatabaseCheck(false);
}

void KxCloudFileProxy::onSyncStateChanged()
{
    logInfo({QStringLiteral("onSyncStateChanged")});
    const QPointer<KxCloudFileProxy> self(this);
    // The state arrives through a callback, so the proxy may be gone by then; the guarded pointer
    // drops the broadcast in that case.
    getSyncStateInfo([self](QVariantMap state) {
        if (self)
            self->broadcastSyncStateInfo(std::move(state));
    });
}

void KxCloudFileProxy::onClearAll()
{
    const QPointer<KxCloudFileProxy> self(this);
    // The cloud setting is read when the half second is over, not at the clearing, so switching it
    // off in between stops the sync.
    fabro::setTimeout(500, [self] {
        if (self && self->m_syncObject && isResourceToCloud())
            self->triggerCloudSync(true);
    });
}

// ---- Favourites database and the resource library ----

void KxCloudFileProxy::getResourceList(std::function<void(bool)> answer)
{
    // A direct call goes past the back-off gate; the readiness check gets here by way of
    // m_gatedGetResourceList.
    m_recordKeeper->getResourceList(std::move(answer));
}

void KxCloudFileProxy::downloadDatabase(const QString &url, const QString &md5,
                                        std::function<void(bool)> answer)
{
    m_recordKeeper->downloadDatabase(url, md5, std::move(answer));
}

bool KxCloudFileProxy::installDatabase(const QString &downloadedPath, const QString &md5)
{
    return m_recordKeeper->installDatabase(downloadedPath, md5);
}

void KxCloudFileProxy::uploadDatabase(std::function<void(bool)> answer)
{
    m_recordKeeper->uploadDatabase(std::move(answer));
}

void KxCloudFileProxy::noteRecordedItem(const QString &md5)
{
    m_recordKeeper->noteRecordedItem(md5);
}

void KxCloudFileProxy::addResource(const QString &md5, const QString &key, const QString &objectName,
                                   std::function<void(bool)> answer)
{
    m_recordKeeper->addResource(md5, key, objectName, std::move(answer));
}

QString KxCloudFileProxy::cloudDatabasePath()
{
    return KxCloudRecordKeeper::databasePath();
}

QString KxCloudFileProxy::cloudDatabaseDownloadPath()
{
    return KxCloudRecordKeeper::downloadPath();
}

QString KxCloudFileProxy::cloudDatabaseMergeBasePath()
{
    return KxCloudRecordKeeper::mergeBasePath();
}

// ---- Upload and removal of items, transfer tasks ----

void KxCloudFileProxy::uploadFileToCloud(const QString &destDir, const QString &localPath,
                                         UploadAnswer answer)
{
    m_transfers->uploadFileToCloud(destDir, localPath, std::move(answer));
}

bool KxCloudFileProxy::isUploadRunning(const QString &localPath) const
{
    return m_transfers->isUploadRunning(localPath);
}

void KxCloudFileProxy::addTransferTask(const TransferTask &task, TransferCallback callback)
{
    m_transfers->addTransferTask(task, std::move(callback));
}

void KxCloudFileProxy::checkTransferTask()
{
    m_transfers->checkTransferTask();
}

void KxCloudFileProxy::queryTransferTaskState(const TransferTask &task, std::function<void(int)> answer)
{
    m_transfers->queryTransferTaskState(task, std::move(answer));
}

TransferTask KxCloudFileProxy::findTransferTask(const QString &taskId) const
{
    return m_transfers->findTransferTask(taskId);
}

void KxCloudFileProxy::releaseTransferTask(const TransferTask &task, int result)
{
    m_transfers->releaseTransferTask(task, result);
}

// ---- Cloud folder listing, removal and item downloads ----

QString KxCloudFileProxy::collectCloudFolder()
{
    // Differs from autoCloudFolder() only in the last part, and "fabroclipboard" is the beginning
    // of "fabroclipboardcloud": compare whole names, since a prefix test would take one folder for
    // the other.
    return QStringLiteral("我的资源|Fabro采集|fabroclipboard");
}

QString KxCloudFileProxy::autoCloudFolder()
{
    return QStringLiteral("我的资源|Fabro采集|fabroclipboardcloud");
}

void KxCloudFileProxy::getGroupInfoList(GroupCallback callback)
{
    m_folders->getGroupInfoList(std::move(callback));
}

void KxCloudFileProxy::getInfoList(const QString &groupId, const QString &parentId, ListCallback callback)
{
    m_folders->getInfoList(groupId, parentId, std::move(callback));
}

void KxCloudFileProxy::listCloudFolder(const QString &path, ListCallback callback)
{
    m_folders->listCloudFolder(path, std::move(callback));
}

void KxCloudFileProxy::remove(const QString &groupId, const QString &id, const QString &fileId,
                              RemoveAnswer answer)
{
    m_folders->remove(groupId, id, fileId, std::move(answer));
}

void KxCloudFileProxy::removeListedEntry(bool ok, const QString &groupId,
                                         const zolq::hoov::GetInfoListResult &listing, const QString &type,
                                         const QString &name, RemoveAnswer answer)
{
    m_folders->removeListedEntry(ok, groupId, listing, type, name, std::move(answer));
}

void KxCloudFileProxy::removeCloudFile(const QString &folderPath, const QString &name,
                                       std::function<void(int)> answer)
{
    // Fixes the type to "file"; removeCloudEntry is the way to name another type.
    m_folders->removeCloudEntry(QStringLiteral("file"), folderPath, name, std::move(answer));
}

void KxCloudFileProxy::removeCloudEntry(const QString &type, const QString &folderPath, const QString &name,
                                        std::function<void(int)> answer)
{
    m_folders->removeCloudEntry(type, folderPath, name, std::move(answer));
}

void KxCloudFileProxy::downloadCollectItemFile(const QString &md5, ItemDownloadCallback callback)
{
    // The flag is the only difference between the two item downloads: true for collected items,
    // false for those of downloadCloudItemFile.
    m_folders->downloadItemFile(md5, true, std::move(callback));
}

void KxCloudFileProxy::downloadCloudItemFile(const QString &md5, ItemDownloadCallback callback)
{
    m_folders->downloadItemFile(md5, false, std::move(callback));
}

// ---- Import of cloud items ----

void KxCloudFileProxy::loadCloudItem(const QString &condition, LoadCallback callback)
{
    // False asks for the cloud items, true in loadCollectItem for the collected ones; the rest of
    // the import is the same call.
    m_import->loadItems(condition, false, std::move(callback));
}

void KxCloudFileProxy::loadCollectItem(const QString &condition, LoadCallback callback)
{
    m_import->loadItems(condition, true, std::move(callback));
}

void KxCloudFileProxy::onItemAdded(const QString &) {}

void KxCloudFileProxy::onItemRemoved(const QString &) {}

} // namespace clpbrd
