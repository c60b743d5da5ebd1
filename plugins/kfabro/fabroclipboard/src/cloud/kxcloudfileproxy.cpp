#include "kxcloudfileproxy.h"

#include "clipboardlog.h"

#include "kadapterflowcontrol.h"
#include "kxcloudfilesync.h"
#include "kxcloudrecordkeeper.h"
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
            fabro::setOwnedTimeout(this, 0, [self] {
                if (self)
                    self->triggerCloudSync(false);
            });
        },
        this);
    initialise();
}

// The queue, the receiver and the delegates go with the QObject.
KxCloudFileProxy::~KxCloudFileProxy() = default;

void KxCloudFileProxy::initialise()
{
    if (m_initialised)
        return;
    connectLoginStatusChanged(this, [this] { onLoginStatusChanged(); });
    if (KCloudSvrProxy *client = cloudClient())
        client->hoovEventObject();
    connect(m_syncObject, &KxCloudFileSync::syncStateChange, this, &KxCloudFileProxy::onSyncStateChanged,
            Qt::QueuedConnection);

    const QPointer<KxCloudFileProxy> self(this);
    fabro::setTimeout(0, [self] {
        if (self)
            self->refreshLogin();
    });
    m_checkTransferTaskStarter = fabro::makeIntervalStarter(
        [self] {
            if (self)
                self->checkTransferTask();
        },
        500);
    m_resourceListRequest = [self](ReadyCallback answer) {
        if (self)
            self->getResourceList(std::move(answer));
    };
    // The gate spaces out the library requests of checks that keep failing.
    m_gatedGetResourceList = KAdapterFlowControlBool::wrap([self](ReadyCallback answer) {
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
    m_resourceListRequest = std::move(request);
}

void KxCloudFileProxy::setHistoryManager(KxMultiClipboardDataMgr *manager)
{
    m_manager = manager;
    m_recordKeeper->setHistoryManager(manager);
    if (m_syncObject)
        m_syncObject->setHistoryManager(manager);
}

void KxCloudFileProxy::connectDataMgrSignals()
{
    KxMultiClipboardDataMgr *manager = m_manager;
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
    const QString user = signedInUser();
    KCloudSvrProxy *client = cloudClient();
    const QString requestId =
        client ? client->asyncCall(method, argument, m_asyncReceiver.data(), slotName) : QString();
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
    m_asyncReceiver->registerCallback(requestId, [callback, user](bool ok, void *result) {
        // The answer of another user's call is no answer for this one.
        if (signedInUser() != user) {
            callback(false, nullptr);
            return;
        }
        callback(ok, result);
    });
    const QPointer<KxHoovAsyncReceiver> receiver = m_asyncReceiver;
    fabro::setOwnedTimeout(m_asyncReceiver.data(), cloudCallTimeoutMs(), [receiver, requestId, method] {
        if (!receiver || !receiver->hasCallback(requestId))
            return;
        logInfo({QStringLiteral("asyncCall timeout:"), method, requestId});
        receiver->invokeCallback(false, requestId, static_cast<void *>(nullptr));
    });
}

void KxCloudFileProxy::checkCloudDatabase(bool force, ReadyCallback callback)
{
    if (!KFabroLoginManager::isLogined() || !isResourceToCloud()) {
        m_cloudDatabaseReady = false;
        if (callback)
            callback(false);
        return;
    }
    const QString user = KFabroLoginManager::userId();
    if (!force && m_cloudDatabaseReady && m_cloudDatabaseUser == user) {
        if (callback)
            callback(true);
        return;
    }
    if (!m_databaseWaiters.isEmpty()) {
        if (m_databaseCheckUser == user) {
            m_databaseWaiters.append(std::move(callback));
            return;
        }
        // Still running for the user before: it ends for its own waiters now.
        finishDatabaseCheck(false);
    }
    m_databaseWaiters.append(std::move(callback));
    m_cloudDatabaseReady = false;
    m_databaseCheckUser = user;
    const quint64 serial = ++m_databaseCheckSerial;
    const QPointer<KxCloudFileProxy> self(this);
    fabro::setOwnedTimeout(this, cloudDatabaseTimeoutMs(), [this, serial] {
        if (serial != m_databaseCheckSerial || m_databaseWaiters.isEmpty())
            return;
        logInfo({QStringLiteral("checkCloudDatabase timeout")});
        finishDatabaseCheck(false);
    });
    m_gatedGetResourceList([self, serial](bool ok) {
        // An ended check (user change, time limit) drops its late result.
        if (!self || serial != self->m_databaseCheckSerial || self->m_databaseWaiters.isEmpty())
            return;
        const bool sameUser = signedInUser() == self->m_databaseCheckUser;
        if (sameUser)
            self->m_cloudDatabaseUser = self->m_databaseCheckUser;
        self->finishDatabaseCheck(ok && sameUser);
    });
}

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
    getSyncStateInfo([self](QVariantMap state) {
        if (self)
            self->broadcastSyncStateInfo(std::move(state));
    });
}

void KxCloudFileProxy::onClearAll()
{
    const QPointer<KxCloudFileProxy> self(this);
    fabro::setTimeout(500, [self] {
        if (self && self->m_syncObject && isResourceToCloud())
            self->triggerCloudSync(true);
    });
}

// ---- Favourites database and the resource library ----

void KxCloudFileProxy::getResourceList(std::function<void(bool)> answer)
{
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

void KxCloudFileProxy::onItemAdded(const QString &) {}

void KxCloudFileProxy::onItemRemoved(const QString &) {}

} // namespace clpbrd
