// Transfer tasks: uploads and downloads the client runs in the background,
// polled until they end.
//
// The poll pass is armed by registrations and by the answers of the pass
// before, never from inside a pass (the interval starter ignores calls made by
// the function it runs). Every state query answers, at the latest at the call
// limit, so one silent pass cannot stop the polling for good.
#include "kxcloudfileproxy.h"

#include "clipboardlog.h"
#include "itemfolders.h"
#include "kxcloudanswers.h"

#include <jsonhelper.h>
#include <kfabroclock.h>

#include <QVariantMap>

#include <string>

namespace clpbrd {

namespace hoov = zolq::hoov;

void KxCloudFileProxy::addTransferTask(const TransferTask &task, TransferCallback callback)
{
    auto it = m_transferTasks.find(task);
    if (it == m_transferTasks.end())
        m_transferTasks.insert(
            task, TransferEntry{std::move(callback), fabro::currentMSecsSinceEpoch(), QString()});
    else
        it->callback = std::move(callback);
    if (m_checkTransferTaskStarter)
        m_checkTransferTaskStarter();
}

void KxCloudFileProxy::checkTransferTask()
{
    logInfo({QStringLiteral("--------checkTransferTask start-------")});
    const QList<TransferTask> tasks = m_transferTasks.keys();
    const QPointer<KxCloudFileProxy> self(this);
    for (const TransferTask &task : tasks) {
        queryTransferTaskState(task, [self, task](int code) {
            if (self)
                self->answerTransferTask(task, code);
        });
        if (!self)
            return;
    }
}

void KxCloudFileProxy::queryTransferTaskState(const TransferTask &task, std::function<void(int)> answer)
{
    const TransferTask stored = findTransferTask(task.taskId);
    const auto reply = [answer](int code) {
        if (answer)
            answer(code);
    };
    if (!stored.isDownload) {
        hoov::HoovIpcArg arg;
        arg.method = "getTaskState";
        arg.argMap = {{"taskId", task.taskId.toStdString()}, {"userId", currentUserId().toStdString()}};
        asyncCall<hoov::HoovIpcResult>(
            QStringLiteral("hoovIpcCall"), QGenericArgument("HoovIpcArg", &arg), [reply](bool, void *result) {
                reply(uploadTaskCode(static_cast<const hoov::HoovIpcResult *>(result)));
            });
        return;
    }
    QStringList args{task.taskId};
    asyncCall<KRpcResponse>(QStringLiteral("getBatchDownloadCloudFilesState"),
                            QGenericArgument("QStringList", &args), [reply](bool, void *result) {
                                if (!result) {
                                    reply(2);
                                    return;
                                }
                                const QString text = static_cast<const KRpcResponse *>(result)->texts.value(
                                    QStringLiteral("jsonConten"));
                                logInfo({QStringLiteral("getBatchDownloadCloudFilesState callback:"),
                                         text.split(QLatin1Char('|')).join(QLatin1Char(' '))});
                                reply(downloadTaskCode(text));
                            });
}

TransferTask KxCloudFileProxy::findTransferTask(const QString &taskId) const
{
    for (auto it = m_transferTasks.cbegin(); it != m_transferTasks.cend(); ++it) {
        if (it.key().taskId == taskId)
            return it.key();
    }
    return TransferTask();
}

void KxCloudFileProxy::releaseTransferTask(const TransferTask &task, int result)
{
    const auto it = m_transferTasks.constFind(task);
    if (it == m_transferTasks.cend())
        return;
    const TransferCallback callback = it->callback;
    const QString message = it.key().message;
    const QPointer<KxCloudFileProxy> self(this);
    if (callback)
        callback(result == 0 ? 0 : 1, message);
    if (!self)
        return;
    m_transferTasks.remove(task);
    logInfo({QStringLiteral("checkTransferTask releaseTransferTask:"), QStringLiteral("taskId:"), task.taskId,
             QStringLiteral("left count:"), QString::number(m_transferTasks.size())});
}

void KxCloudFileProxy::answerTransferTask(const TransferTask &task, int code)
{
    logInfo({QStringLiteral("checkTransferTask callback:"), QStringLiteral("taskId:"), task.taskId,
             QStringLiteral("code:"), QString::number(code)});
    const TransferTask stored = findTransferTask(task.taskId);
    if (stored.taskId.isEmpty()) {
        logInfo({QStringLiteral("checkTransferTask task empty:"), QStringLiteral("taskId:"), task.taskId});
        return;
    }
    const QPointer<KxCloudFileProxy> self(this);
    if (code == 1 || code == 2) {
        releaseTransferTask(stored, code == 1 ? 0 : 1);
    } else if (fabro::currentMSecsSinceEpoch() - m_transferTasks.value(stored).registeredAt >=
               cloudTransferTimeoutMs()) {
        // No final state within the limit: the caller hears of a failure
        // rather than waiting for ever.
        logInfo({QStringLiteral("checkTransferTask timeout:"), QStringLiteral("taskId:"), task.taskId});
        releaseTransferTask(stored, 1);
    }
    if (self && !m_transferTasks.isEmpty() && m_checkTransferTaskStarter)
        m_checkTransferTaskStarter();
}

} // namespace clpbrd
