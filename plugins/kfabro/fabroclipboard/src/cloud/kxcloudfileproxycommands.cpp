// The cloud proxy's page commands (15, 19 to 22, 24, 28), its replies, the
// sync-state broadcast (message 23) and its two ways of telling the pages.
#include "kfabrolog.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxpagenotifications.h"
#include "kxpageprotocol.h"
#include "kxshopsettings.h"

#include <jsonhelper.h>
#include <kthreadtaskposter.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>

namespace clpbrd {

namespace {

// Answers page commands from the cloud state and tells pages when that state changes. A command's
// JSON is read first, then the work goes to the readiness check or to the shared sync queue, and
// the result comes back through a callback that builds the reply map. Replies leave either as
// plain JSON or as base64 text, and the page must decode the form that belongs to its message. The
// page's own callback text or request key is copied into the reply so that the page can match it
// to its request. Sync callbacks hold the proxy through a QPointer and send nothing once it is
// gone.
const char kSourceFile[] = "kxcloudfileproxy";

struct DatedRequest
{
    quint64 beforeStamp = 0;
    QString callback;
};

// Malformed JSON reads as an empty object: no callback text, stamp 0.
DatedRequest readDatedRequest(const QString &json)
{
    const QJsonObject object = JsonHelper::convertStringToQJson(json);
    DatedRequest request;
    const QVariant stamp = object.value(QStringLiteral("beforestamp")).toVariant();
    bool ok = false;
    // Going through a variant accepts a number as well as a text of digits: 1700 and "1700" both
    // give stamp 1700. A missing or non-numeric value leaves ok false, so the stamp stays 0.
    const quint64 value = stamp.toULongLong(&ok);
    if (ok)
        request.beforeStamp = value;
    request.callback = object.value(QStringLiteral("callback")).toString();
    return request;
}

// A free function, so a reply can still be sent when no proxy is left to call notify on.
void sendJson(int message, const QVariantMap &data)
{
    postPageNotification(message, JsonHelper::variantMapSerialize(data).toLocal8Bit(), SMTO_NORMAL,
                         KThreadTaskLocation("clpbrd::KxCloudFileProxy::notify", kSourceFile, __LINE__));
}

} // namespace

void KxCloudFileProxy::notify(int message, const QVariantMap &data)
{
    sendJson(message, data);
}

// Base64 is pure ASCII, so text outside the local code page survives, which the 8-bit form of
// notify cannot promise. For example, "{}" travels as "e30=".
void KxCloudFileProxy::notifyBase64(int message, const QString &text)
{
    postPageNotification(
        message, text.toUtf8().toBase64(), SMTO_NORMAL,
        KThreadTaskLocation("clpbrd::KxCloudFileProxy::notifyBase64", kSourceFile, __LINE__));
}

void KxCloudFileProxy::queryCloudItemCount(const QString &json)
{
    const QString callback =
        JsonHelper::convertStringToQJson(json).value(QStringLiteral("callback")).toString();
    QPointer<KxCloudFileProxy> self(this);
    checkCloudDatabase(false, [self, callback](bool ok) {
        QVariantMap reply;
        reply.insert(QStringLiteral("callback"), callback);
        // Zero is preset and replaced only by a successful query, so a page cannot tell an empty
        // store from a failed check, a missing store or a failed query.
        reply.insert(QStringLiteral("count"), 0);
        if (ok && self && self->favouriteStore()) {
            QVariantMap answer;
            if (self->favouriteStore()->query(QString(), answer))
                reply.insert(QStringLiteral("count"), answer.value(QStringLiteral("totalCnt")));
        }
        // The page waits for its answer even when the proxy has gone meanwhile.
        sendJson(pagemessage::CloudItemCount, reply);
    });
}

void KxCloudFileProxy::triggerCloudSync(bool runNow)
{
    if (!m_syncObject || !isResourceToCloud())
        return;
    m_syncObject->checkAndPendingTasks();
    // The pointer is tested again because it reads null if the queue was destroyed while
    // gathering.
    if (runNow && m_syncObject)
        m_syncObject->runCloudFilesTask([](bool) {}, 0);
}

void KxCloudFileProxy::syncFromCloud(const QString &json)
{
    // Without a sync queue the command ends here and the page gets no reply.
    if (!m_syncObject)
        return;
    const DatedRequest request = readDatedRequest(json);
    QPointer<KxCloudFileProxy> self(this);
    m_syncObject->syncFromCloud(static_cast<qint64>(request.beforeStamp), [self, request](bool ok) {
        if (!self)
            return;
        QVariantMap reply;
        reply.insert(QStringLiteral("callback"), request.callback);
        reply.insert(QStringLiteral("result"), ok);
        self->notifyBase64(pagemessage::SyncFromCloud, JsonHelper::variantMapSerialize(reply));
    });
}

void KxCloudFileProxy::getCloudFilesSize(const QString &json)
{
    if (!m_syncObject)
        return;
    const DatedRequest request = readDatedRequest(json);
    QPointer<KxCloudFileProxy> self(this);
    m_syncObject->getCloudFilesSize(static_cast<qint64>(request.beforeStamp),
                              [self, request](bool ok, qint64 size) {
                                  if (!self)
                                      return;
                                  QVariantMap result;
                                  result.insert(QStringLiteral("callback"), request.callback);
                                  result.insert(QStringLiteral("result"), ok);
                                  // Sent as text because JSON readers commonly hold numbers as
                                  // doubles, which lose exact integers above 2^53.
                                  result.insert(QStringLiteral("size"), QString::number(size));
                                  QVariantMap reply;
                                  // The answer is nested, unlike that of syncFromCloud: the outer
                                  // "result" holds a map whose own "result" is the success flag.
                                  reply.insert(QStringLiteral("result"), result);
                                  self->notifyBase64(pagemessage::CloudFilesSize, JsonHelper::variantMapSerialize(reply));
                              });
}

void KxCloudFileProxy::getSyncStateInfo(std::function<void(QVariantMap)> callback)
{
    QVariantMap state = m_syncObject ? m_syncObject->syncStateInfo() : QVariantMap();
    const bool ready = isCloudDatabaseReady();
    state.insert(QStringLiteral("result"), ready);
    int code = 0;
    if (!ready)
        code = 100;
    // An error state overrides readiness: a ready database with state "error" gives "result" true
    // but "code" 100.
    if (state.value(QStringLiteral("state")).toString() == QLatin1String("error"))
        code = 100;
    state.insert(QStringLiteral("code"), code);
    int waiting = 0;
    KxMultiClipboardDataMgr *manager = m_manager;
    if (manager && favouriteStore()) {
        for (const QString &md5 : manager->queryLocalItemIds(QString())) {
            // Counts local items without an automatic-copy row: five local ids, three of them
            // recorded, give "2". Without a manager or store the count stays "0", which then does
            // not mean that everything has been copied.
            if (!favouriteStore()->isAutoCloudItemExist(md5))
                ++waiting;
        }
    }
    state.insert(QStringLiteral("waitcount"), QString::number(waiting));
    // Runs before this method returns, so a caller must be prepared for its callback inside the
    // call.
    if (callback)
        callback(state);
}

void KxCloudFileProxy::querySyncStateInfo(const QString &requestKey)
{
    QPointer<KxCloudFileProxy> self(this);
    getSyncStateInfo([self, requestKey](QVariantMap state) {
        if (!self)
            return;
        state.insert(QStringLiteral("requestKey"), requestKey);
        self->notify(pagemessage::SyncState, state);
    });
}

void KxCloudFileProxy::broadcastSyncStateInfo(QVariantMap state)
{
    // The map is a by-value copy, so dropping the key leaves the caller's map unchanged.
    state.remove(QStringLiteral("result"));
    notify(pagemessage::SyncStateChanged, state);
    KFabroLog::instance()->log(
        QStringLiteral("broadcastSyncStateInfo: ") + JsonHelper::variantMapSerialize(state), KFabroLog::Info);
}

} // namespace clpbrd
