#include "kxcloudfileproxyex.h"

#include <kdeferredcalls.h>
#include <kfabrolog.h>
#include <kfabrologinmanager.h>
#include <ksettings.h>

#include <jsonhelper.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <map>
#include <string>

namespace hoov = zolq::hoov;

namespace {

const char kUploadStateMethod[] = "getUploadFileState";
const char kBatchStateMethod[] = "getBatchDownloadCloudFilesState";

void logInfo(const QStringList &texts)
{
    KFabroLog::instance()->log(texts.join(QLatin1Char(' ')), KFabroLog::Info);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The result of a reply that counts as a success: ok, a result, and Succeeded.
template <typename Result> const Result *succeeded(bool ok, const void *result)
{
    const auto *typed = static_cast<const Result *>(result);
    if (!ok || !typed || typed->state != hoov::IpcResultCode::Succeeded)
        return nullptr;
    return typed;
}

QString textOf(const std::map<std::string, std::string> &map, const char *key)
{
    const auto it = map.find(key);
    return it == map.end() ? QString() : fromUtf8(it->second);
}

QString argumentsJson(const std::map<std::string, std::string> &map)
{
    QJsonObject object;
    for (const auto &entry : map)
        object.insert(fromUtf8(entry.first), fromUtf8(entry.second));
    return JsonHelper::convertQJsonToString(object);
}

// The personal workspace (id "0") carries a "viewStatus" array whose first
// element says "ip_forbidden"; later elements do not count.
bool isPersonalWorkspaceForbidden(const hoov::GetWorkspaceStatusResult &result)
{
    for (const hoov::WorkspaceInfo &workspace : result.workspaces) {
        if (workspace.id != "0")
            continue;
        const auto viewStatus = workspace.extraParam.find("viewStatus");
        if (viewStatus == workspace.extraParam.end())
            return false;
        const QJsonArray statuses =
            JsonHelper::parseDocument(QByteArray::fromStdString(viewStatus->second)).array();
        return !statuses.isEmpty() && statuses.first().toObject().value(QLatin1String("status")).toString() ==
                                          QLatin1String("ip_forbidden");
    }
    return false;
}

QSettings &enterUserCenter(QSettings &settings, const QString &userId)
{
    settings.beginGroup(QStringLiteral("UserCenter"));
    settings.beginGroup(userId);
    return settings;
}

} // namespace

KxCloudFileProxyEx::KxCloudFileProxyEx(QObject *parent) : QObject(parent)
{
    init();
}

void KxCloudFileProxyEx::init()
{
    if (m_initialized)
        return;
    KFabroLoginManager::connectLoginStatusChanged(this, SLOT(onLoginStatusChanged()));
    m_receiver = new KxHoovAsyncReceiverEx(this);
    if (KFabroLoginManager::isLogined())
        m_userId = KFabroLoginManager::userId();
    queryWorkspaceForbidden();
    // A cycle still scheduled when the proxy goes must not run against it.
    const QPointer<KxCloudFileProxyEx> self(this);
    m_uploadPollStarter = fabro::makeIntervalStarter(
        [self] {
            if (self)
                self->getUploadFileState();
        },
        500);
    m_downloadPollStarter = fabro::makeIntervalStarter(
        [self] {
            if (self)
                self->getBatchDownloadCloudFilesState();
        },
        200);
    m_initialized = true;
}

void KxCloudFileProxyEx::onLoginStatusChanged()
{
    // A sign-out keeps the last user's id.
    if (KFabroLoginManager::isLogined())
        m_userId = KFabroLoginManager::userId();
    queryWorkspaceForbidden();
}

void KxCloudFileProxyEx::queryWorkspaceForbidden()
{
    const QPointer<KxCloudFileProxyEx> self(this);
    getWorkspaceStatus([self](bool forbidden) {
        if (self)
            self->m_workspaceForbidden = forbidden;
    });
}

QString KxCloudFileProxyEx::getStorageInfo(std::function<void(const QString &, qint64, qint64)> callback)
{
    const QString id = QUuid::createUuid().toString();
    const QString userId = m_userId;
    hoov::GetStorageInfoArg arg;
    arg.userId = utf8(userId);
    logInfo({QStringLiteral("KxCloudFileProxy::asyncCallEx"), QStringLiteral("getStorageInfo")});
    asyncCallEx<hoov::GetStorageInfoResult>(
        QStringLiteral("getStorageInfo"), QGenericArgument("GetStorageInfoArg", &arg),
        [callback = std::move(callback), id, userId](bool ok, void *reply) {
            if (!callback)
                return;
            if (const auto *result = succeeded<hoov::GetStorageInfoResult>(ok, reply)) {
                callback(id, result->usedSize, result->totalSize);
                return;
            }
            // The sizes the host stored after its last successful query.
            KZOLQCloudSafeSettings settings;
            enterUserCenter(settings, userId);
            const auto used = settings.value(QStringLiteral("usedsize"), 0).toULongLong();
            const auto total = settings.value(QStringLiteral("totalsize"), 0).toULongLong();
            callback(id, static_cast<qint64>(used), static_cast<qint64>(total));
        });
    return id;
}

void KxCloudFileProxyEx::getCorpSpecialGroupId(const QString &companyId)
{
    m_corpSpecialGroupId = QStringLiteral("0");
    if (!KFabroLoginManager::isLogined())
        return;
    hoov::GetCorpSpecialArg arg;
    arg.companyId = utf8(companyId);
    // The handler may hold the proxy itself: it lives in the proxy's receiver.
    asyncCallEx<hoov::GetCorpSpecialResult>(
        QStringLiteral("getCorpSpecial"), QGenericArgument("GetCorpSpecialArg", &arg),
        [this](bool ok, void *reply) {
            const auto *result = succeeded<hoov::GetCorpSpecialResult>(ok, reply);
            if (!result)
                return;
            for (const hoov::GroupInfo &group : result->groups) {
                if (group.type != "corpspecial")
                    continue;
                if (!group.id.empty())
                    m_corpSpecialGroupId = fromUtf8(group.id);
                return;
            }
        });
}

void KxCloudFileProxyEx::getWorkspaceStatus(std::function<void(bool)> callback)
{
    if (!KFabroLoginManager::isLogined())
        return;
    hoov::GetWorkspaceStatusArg arg;
    arg.statusList = {"active"};
    arg.fields = "name,role_id";
    arg.extraParam = {{"withPrivate", "true"}};
    m_corpSpecialGroupId = QStringLiteral("0");
    logInfo({QStringLiteral("KxCloudFileProxy::asyncCallEx"), QStringLiteral("getWorkspaceStatus")});
    const QPointer<KxCloudFileProxyEx> self(this);
    asyncCallEx<hoov::GetWorkspaceStatusResult>(
        QStringLiteral("getWorkspaceStatus"), QGenericArgument("GetWorkspaceStatusArg", &arg),
        [self, callback = std::move(callback)](bool ok, void *reply) {
            const auto *result = succeeded<hoov::GetWorkspaceStatusResult>(ok, reply);
            if (!result) {
                logInfo(
                    {QStringLiteral("Method:"), QStringLiteral("getWorkspaceStatus"), QStringLiteral("\n")});
                if (callback)
                    callback(false);
                return;
            }
            if (self)
                self->getCorpSpecialGroupId(fromUtf8(result->companyId));
            if (callback)
                callback(isPersonalWorkspaceForbidden(*result));
        });
}

QString KxCloudFileProxyEx::getSyncFileRoot() const
{
    KZOLQCloudSafeSettings settings;
    return enterUserCenter(settings, m_userId).value(QStringLiteral("syncFileRoot")).toString();
}

void KxCloudFileProxyEx::addUploadTask(KCloudTransferTask *task)
{
    if (!task || task->key.isEmpty())
        return;
    m_uploadTasks.insert(task->key, task);
    startUploadPoll();
}

void KxCloudFileProxyEx::addDownloadTask(KCloudTransferTask *task)
{
    if (!task || task->key.isEmpty())
        return;
    m_downloadTasks.insert(task->key, task);
    startDownloadPoll();
}

void KxCloudFileProxyEx::startUploadPoll()
{
    m_uploadPollStarter();
}

void KxCloudFileProxyEx::startDownloadPoll()
{
    m_downloadPollStarter();
}

void KxCloudFileProxyEx::getUploadFileState()
{
    if (m_uploadTasks.isEmpty())
        return;
    const QStringList keys = m_uploadTasks.keys();
    for (const QString &key : keys) {
        auto *task = qobject_cast<KCloudTransferTask *>(m_uploadTasks.value(key).data());
        if (!task || task->taskId.isEmpty())
            continue;
        hoov::HoovIpcArg arg;
        arg.method = kUploadStateMethod;
        arg.argMap = {{"userId", utf8(m_userId)}, {"taskId", utf8(task->taskId)}};
        logInfo({QStringLiteral("KxCloudFileProxy::asyncCallEx"), QLatin1String(kUploadStateMethod)});
        const QPointer<KCloudTransferTask> weakTask(task);
        const QPointer<KxCloudFileProxyEx> self(this);
        asyncCallEx<hoov::HoovIpcResult>(
            QStringLiteral("hoovIpcCall"), QGenericArgument("HoovIpcArg", &arg),
            [weakTask, self, key, arg](bool ok, void *reply) {
                if (!weakTask || !self)
                    return;
                KCloudUploadFileState state;
                const auto *result = static_cast<const hoov::HoovIpcResult *>(reply);
                if (!succeeded<hoov::HoovIpcResult>(ok, reply)) {
                    state.code = result ? result->state : hoov::IpcResultCode::FailedOnIpc;
                    state.method = QLatin1String(kUploadStateMethod);
                    // A copy: the callback may delete the task that holds it.
                    const auto failed = weakTask->upload.failed;
                    if (failed)
                        failed(key, state);
                    if (self)
                        self->removeTransferTask(key);
                    logInfo({QStringLiteral("Method:"), state.method, QStringLiteral("\n"),
                             QStringLiteral("State:"), QString::number(state.code), QStringLiteral("\n"),
                             QStringLiteral("Args:"), argumentsJson(arg.argMap)});
                    return;
                }
                const std::map<std::string, std::string> &values = result->resultMap;
                state.progress = textOf(values, "progress").toLongLong();
                state.uploadCode = textOf(values, "uploadCode").toLongLong();
                state.errorString = textOf(values, "errorString");
                state.fileId = textOf(values, "fileId");
                state.groupId = textOf(values, "groupId");
                state.fileName = textOf(values, "fileName");
                state.mtime = textOf(values, "mtime");
                state.size = textOf(values, "size").toULongLong();
                if (state.uploadCode != 0) {
                    const auto failed = weakTask->upload.failed;
                    if (failed)
                        failed(key, state);
                    if (self)
                        self->removeTransferTask(key);
                    return;
                }
                // The client reports 100 before the file id exists; until then the
                // task shows its last progress below 100.
                if (state.progress < 100)
                    weakTask->setProperty("LastNormalProgress", state.progress);
                else if (state.progress == 100 && state.fileId.isEmpty())
                    state.progress = weakTask->property("LastNormalProgress").toInt();
                const auto progress = weakTask->upload.progress;
                if (progress)
                    progress(key, state);
                if (weakTask && !state.fileId.isEmpty() && !state.groupId.isEmpty()) {
                    const auto finished = weakTask->upload.finished;
                    if (finished)
                        finished(key, state);
                    if (self)
                        self->removeTransferTask(key);
                }
                if (self)
                    self->startUploadPoll();
            });
    }
}

void KxCloudFileProxyEx::getBatchDownloadCloudFilesState()
{
    QHash<QString, QPointer<KCloudTransferTask>> byDownloadId;
    QHash<QString, QPointer<KCloudTransferTask>> byFileId;
    for (const QPointer<QObject> &entry : qAsConst(m_downloadTasks)) {
        auto *task = qobject_cast<KCloudTransferTask *>(entry.data());
        if (!task)
            continue;
        if (!task->downloadId.isEmpty())
            byDownloadId.insert(task->downloadId, task);
        byFileId.insert(task->fileId, task);
    }
    if (byDownloadId.isEmpty())
        return;
    QStringList args{byDownloadId.keys().join(QLatin1Char('|'))};
    logInfo({QStringLiteral("KxCloudFileProxy::asyncCallEx"), QLatin1String(kBatchStateMethod)});
    const QPointer<KxCloudFileProxyEx> self(this);
    asyncCallEx<KRpcResponse>(
        QLatin1String(kBatchStateMethod), QGenericArgument("QStringList", &args),
        [self, args, byFileId](bool ok, void *reply) {
            if (!self || !reply)
                return;
            const QString text =
                static_cast<const KRpcResponse *>(reply)->texts.value(QStringLiteral("jsonConten"));
            // Only the first "|" separates the state word from the JSON, which may
            // hold "|" in its texts. A failed reply is not read as a state at all.
            const int separator = ok ? text.indexOf(QLatin1Char('|')) : -1;
            if (separator < 0) {
                self->startDownloadPoll();
                logInfo({QStringLiteral("Method:"), QLatin1String(kBatchStateMethod), QStringLiteral("\n"),
                         QStringLiteral("Args:"), args.join(QString()), QStringLiteral("\nResultList"), text,
                         QStringLiteral("\n")});
                return;
            }
            const KCloudBatchDownloadState batch =
                KCloudBatchDownloadState::fromJson(text.mid(separator + 1).toUtf8());
            using Callbacks = KCloudTransferCallbacks<KCloudDownloadFileState>;
            // False once the proxy is gone: a callback may delete it.
            const auto report = [&](const QList<KCloudDownloadFileState> &states,
                                    Callbacks::Callback Callbacks::*which, bool remove) {
                for (KCloudDownloadFileState state : states) {
                    const QPointer<KCloudTransferTask> task = byFileId.value(state.fileId);
                    if (!task)
                        continue;
                    state.taskId = task->taskId;
                    const QString key = task->key;
                    const Callbacks::Callback callback = task->download.*which;
                    if (callback)
                        callback(key, state);
                    if (!self)
                        return false;
                    if (remove)
                        self->removeTransferTask(key);
                }
                return true;
            };
            if (!report(batch.success, &Callbacks::finished, true) ||
                !report(batch.failed, &Callbacks::failed, true) ||
                !report(batch.queued, &Callbacks::progress, false))
                return;
            self->startDownloadPoll();
        });
}

void KxCloudFileProxyEx::removeTransferTask(const QString &key)
{
    // An entry whose task object is already gone stays; the polls skip it.
    for (QHash<QString, QPointer<QObject>> *table : {&m_uploadTasks, &m_downloadTasks}) {
        const auto it = table->find(key);
        if (it == table->end() || !*it)
            continue;
        (*it)->deleteLater();
        table->erase(it);
    }
}
