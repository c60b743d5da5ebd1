// Item uploads, and the transfer tasks the client runs in the background,
// polled until they end.
//
// The poll pass is armed by registrations and by the answers of the pass
// before, never from inside a pass (the interval starter ignores calls made by
// the function it runs). Every state query answers, at the latest at the call
// limit, so one silent pass cannot stop the polling for good.
#include "kxcloudtransfers.h"

#include "kxcloudcalls.h"
#include "kxcloudfileproxy.h"

#include "clipboardlog.h"
#include "itemfolders.h"
#include "kxcloudanswers.h"

#include <jsonhelper.h>
#include <kdeferredcalls.h>
#include <kfabroclock.h>
#include <kfabrologinmanager.h>

#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <string>

namespace clpbrd {

namespace hoov = zolq::hoov;

namespace {

std::string toStd(const QString &text)
{
    return text.toStdString();
}

// The length is passed along, so the text is not cut at an embedded zero byte.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

KxCloudTransfers::KxCloudTransfers(const KxCloudCalls &calls, QObject *parent)
    : QObject(parent), m_calls(calls)
{
    // The starter holds a guarded pointer rather than this, so a pass that comes due after the
    // object is gone does nothing.
    const QPointer<KxCloudTransfers> self(this);
    m_checkTransferTaskStarter = fabro::makeIntervalStarter(
        [self] {
            if (self)
                self->checkTransferTask();
        },
        500);
}

// Works in two stages: the client is asked to start the upload, then the task id it returns is
// registered for polling. The answer gets 1 and an empty message if the start fails; otherwise it
// runs when the task is released.
void KxCloudTransfers::uploadFileToCloud(const QString &destDir, const QString &localPath,
                                         TransferCallback answer)
{
    logInfo({QStringLiteral("uploadFileToCloud begin:"), QStringLiteral("destDir:"), destDir,
             QStringLiteral("localPath"), localPath});
    const QFileInfo file(localPath);
    const QString absolutePath = file.absoluteFilePath();
    hoov::HoovIpcArg arg;
    arg.method = "uploadFileToCloud";
    arg.argMap = {{"cloudDir", toStd(destDir)},
                  {"filePath", toStd(absolutePath)},
                  {"fileName", toStd(file.fileName())},
                  {"userId", toStd(KFabroLoginManager::userId())},
                  {"hideRecord", "true"}};
    const QPointer<KxCloudTransfers> self(this);
    // Marks the file as uploading while no task id exists yet, which isUploadRunning relies on. It
    // is a count because the same file may be asked for twice: two calls make 2, the first reply
    // leaves 1, and the second erases the entry.
    ++m_uploadCalls[absolutePath];
    // QGenericArgument keeps only the address of arg, so arg has to live until asyncCall returns.
    m_calls.asyncCall<hoov::HoovIpcResult>(
        QStringLiteral("hoovIpcCall"), QGenericArgument("HoovIpcArg", &arg),
        [self, destDir, localPath, absolutePath, answer](bool, void *reply) {
            if (!self)
                return;
            // The count drops before any answer runs, so a caller that retries from its failure
            // answer does not find its own ended call still counted.
            auto call = self->m_uploadCalls.find(absolutePath);
            if (call != self->m_uploadCalls.end() && --call.value() <= 0)
                self->m_uploadCalls.erase(call);
            const auto *result = static_cast<const hoov::HoovIpcResult *>(reply);
            // An empty task id is treated as a failed start, since there would be nothing to poll.
            if (!result || result->state != hoov::IpcResultCode::Succeeded || result->result.empty()) {
                if (answer)
                    answer(1, QString());
                return;
            }
            const QString taskId = fromUtf8(result->result);
            logInfo({QStringLiteral("uploadFileToCloud:"), QStringLiteral("taskId:"), taskId,
                     QStringLiteral("destDir:"), destDir, QStringLiteral("localPath"), localPath});
            TransferTask task;
            task.taskId = taskId;
            task.isDownload = false;
            self->addTransferTask(task, answer);
            // addTransferTask stores an empty path, so the entry is looked up again to add it.
            // From here on the entry takes over from the call count in marking the file as
            // uploading. A path already present is kept.
            auto entry = self->m_transferTasks.find(task);
            if (entry != self->m_transferTasks.end() && entry->localPath.isEmpty() && !entry.key().isDownload)
                entry->localPath = absolutePath;
        });
}

// Covers both stages of an upload: the call still waiting for its task id, and the registered
// task. Paths are compared in absolute form, as uploadFileToCloud stores them.
bool KxCloudTransfers::isUploadRunning(const QString &localPath) const
{
    if (localPath.isEmpty())
        return false;
    const QString absolutePath = QFileInfo(localPath).absoluteFilePath();
    if (m_uploadCalls.value(absolutePath) > 0)
        return true;
    for (const TransferEntry &entry : m_transferTasks) {
        if (entry.localPath == absolutePath)
            return true;
    }
    return false;
}

// Registering a known task again replaces only its callback. The registration time stays, so the
// time limit still runs from the first registration, and the replaced callback is not called.
void KxCloudTransfers::addTransferTask(const TransferTask &task, TransferCallback callback)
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

void KxCloudTransfers::checkTransferTask()
{
    logInfo({QStringLiteral("--------checkTransferTask start-------")});
    // The pass walks a copy of the keys, because answers may remove or add tasks while it runs.
    const QList<TransferTask> tasks = m_transferTasks.keys();
    const QPointer<KxCloudTransfers> self(this);
    for (const TransferTask &task : tasks) {
        queryTransferTaskState(task, [self, task](int code) {
            if (self)
                self->answerTransferTask(task, code);
        });
        // An answer may run a caller's callback, and that may delete this object.
        if (!self)
            return;
    }
}

// Answers 1 for a task that succeeded and 2 for one that failed; with other codes the task stays
// registered until the time limit. The direction is read from the registered task, not from the
// argument.
void KxCloudTransfers::queryTransferTaskState(const TransferTask &task, std::function<void(int)> answer)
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
        m_calls.asyncCall<hoov::HoovIpcResult>(
            QStringLiteral("hoovIpcCall"), QGenericArgument("HoovIpcArg", &arg), [reply](bool, void *result) {
                reply(uploadTaskCode(static_cast<const hoov::HoovIpcResult *>(result)));
            });
        return;
    }
    QStringList args{task.taskId};
    m_calls.asyncCall<KRpcResponse>(QStringLiteral("getBatchDownloadCloudFilesState"),
                                    QGenericArgument("QStringList", &args), [reply](bool, void *result) {
                                        if (!result) {
                                            // No reply counts as a failed download, so the task is
                                            // released now instead of being asked about again.
                                            reply(2);
                                            return;
                                        }
                                        const QString text =
                                            static_cast<const KRpcResponse *>(result)->texts.value(
                                                QStringLiteral("jsonConten"));
                                        logInfo({QStringLiteral("getBatchDownloadCloudFilesState callback:"),
                                                 text.split(QLatin1Char('|')).join(QLatin1Char(' '))});
                                        reply(downloadTaskCode(text));
                                    });
}

// Gives a default task for an unknown id; answerTransferTask recognises that by the empty taskId.
TransferTask KxCloudTransfers::findTransferTask(const QString &taskId) const
{
    for (auto it = m_transferTasks.cbegin(); it != m_transferTasks.cend(); ++it) {
        if (it.key().taskId == taskId)
            return it.key();
    }
    return TransferTask();
}

// The entry is removed only after its callback has run, so isUploadRunning still answers true for
// the file inside the callback. The task argument must not refer to the key in the map, since it
// is read after the removal.
void KxCloudTransfers::releaseTransferTask(const TransferTask &task, int result)
{
    const auto it = m_transferTasks.constFind(task);
    if (it == m_transferTasks.cend())
        return;
    // Copied out of the entry, because the callback may change the map and leave the iterator
    // invalid.
    const TransferCallback callback = it->callback;
    const QString message = it.key().message;
    const QPointer<KxCloudTransfers> self(this);
    if (callback)
        callback(result == 0 ? 0 : 1, message);
    if (!self)
        return;
    m_transferTasks.remove(task);
    logInfo({QStringLiteral("checkTransferTask releaseTransferTask:"), QStringLiteral("taskId:"), task.taskId,
             QStringLiteral("left count:"), QString::number(m_transferTasks.size())});
}

void KxCloudTransfers::answerTransferTask(const TransferTask &task, int code)
{
    logInfo({QStringLiteral("checkTransferTask callback:"), QStringLiteral("taskId:"), task.taskId,
             QStringLiteral("code:"), QString::number(code)});
    const TransferTask stored = findTransferTask(task.taskId);
    // The task may have been released since the query went out, for instance by an earlier answer;
    // a late answer then ends here and the callback does not run twice.
    if (stored.taskId.isEmpty()) {
        logInfo({QStringLiteral("checkTransferTask task empty:"), QStringLiteral("taskId:"), task.taskId});
        return;
    }
    const QPointer<KxCloudTransfers> self(this);
    // Code 1 becomes result 0 and the callback gets 0; code 2 becomes result 1 and the callback
    // gets 1.
    if (code == 1 || code == 2) {
        releaseTransferTask(stored, code == 1 ? 0 : 1);
    } else if (fabro::currentMSecsSinceEpoch() - m_transferTasks.value(stored).registeredAt >=
               cloudTransferTimeoutMs()) {
        // No final state within the limit: the caller hears of a failure
        // rather than waiting for ever.
        logInfo({QStringLiteral("checkTransferTask timeout:"), QStringLiteral("taskId:"), task.taskId});
        releaseTransferTask(stored, 1);
    }
    // Each answer that leaves tasks behind asks for the next pass. The guard comes first because
    // the release may have run a callback that deleted this object.
    if (self && !m_transferTasks.isEmpty() && m_checkTransferTaskStarter)
        m_checkTransferTaskStarter();
}

} // namespace clpbrd
