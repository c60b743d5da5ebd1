// Item upload and removal in the cloud, and the proxy store's item list.
#include "kxcloudfileproxy.h"

#include "clipboardlog.h"
#include "itemfolders.h"
#include "kxfavoritestorage.h"

#include <kfabrolog.h>
#include <kfabrologinmanager.h>

#include <QFileInfo>

#include <string>

namespace clpbrd {

namespace hoov = zolq::hoov;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

void KxCloudFileProxy::uploadFileToCloud(const QString &destDir, const QString &localPath, UploadAnswer answer)
{
    logInfo({QStringLiteral("uploadFileToCloud begin:"), QStringLiteral("destDir:"), destDir,
             QStringLiteral("localPath"), localPath});
    const QFileInfo file(localPath);
    const QString absolutePath = file.absoluteFilePath();
    hoov::HoovIpcArg arg;
    arg.method = "uploadFileToCloud";
    arg.argMap = {{"cloudDir", utf8(destDir)},
                  {"filePath", utf8(absolutePath)},
                  {"fileName", utf8(file.fileName())},
                  {"userId", utf8(KFabroLoginManager::userId())},
                  {"hideRecord", "true"}};
    const QPointer<KxCloudFileProxy> self(this);
    ++m_uploadCalls[absolutePath];
    asyncCall<hoov::HoovIpcResult>(
        QStringLiteral("hoovIpcCall"), QGenericArgument("HoovIpcArg", &arg),
        [self, destDir, localPath, absolutePath, answer](bool, void *reply) {
            if (!self)
                return;
            auto call = self->m_uploadCalls.find(absolutePath);
            if (call != self->m_uploadCalls.end() && --call.value() <= 0)
                self->m_uploadCalls.erase(call);
            const auto *result = static_cast<const hoov::HoovIpcResult *>(reply);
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
            auto entry = self->m_transferTasks.find(task);
            if (entry != self->m_transferTasks.end() && entry->localPath.isEmpty() && !entry.key().isDownload)
                entry->localPath = absolutePath;
        });
}

bool KxCloudFileProxy::isUploadRunning(const QString &localPath) const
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

void KxCloudFileProxy::remove(const QString &groupId, const QString &id, const QString &fileId,
                              RemoveAnswer answer)
{
    hoov::RemoveArg arg;
    arg.userId = utf8(currentUserId());
    arg.groupId = utf8(groupId);
    arg.id = utf8(id);
    arg.fileId = utf8(fileId);
    arg.removeCompletely = false;
    arg.showErrorBubble = true;
    asyncCall<hoov::RemoveResult>(QStringLiteral("remove"), QGenericArgument("RemoveArg", &arg),
                                  [answer](bool ok, void *reply) {
                                      const auto *result = static_cast<const hoov::RemoveResult *>(reply);
                                      const bool removed =
                                          ok && result && result->state == hoov::IpcResultCode::Succeeded &&
                                          (result->status.empty() ||
                                           fromUtf8(result->status).compare(QLatin1String("ok"),
                                                                            Qt::CaseInsensitive) == 0);
                                      if (answer)
                                          answer(removed ? 0 : 1);
                                  });
}

void KxCloudFileProxy::removeListedEntry(bool ok, const QString &groupId,
                                         const hoov::GetInfoListResult &listing, const QString &type,
                                         const QString &name, RemoveAnswer answer)
{
    if (!ok) {
        if (answer)
            answer(1);
        return;
    }
    const std::string wantedType = utf8(type);
    const std::string wantedName = utf8(name);
    for (const hoov::CloudItem &item : listing.itemInfos) {
        if (item.type != wantedType || item.name != wantedName)
            continue;
        remove(groupId, fromUtf8(item.id), fromUtf8(item.fileId), std::move(answer));
        return;
    }
    // What is not there is as good as removed.
    if (answer)
        answer(0);
}

void KxCloudFileProxy::removeCollectItem(const QString &md5)
{
    if (!KFabroLoginManager::isLogined())
        return;
    // The md5 names a folder: only an item's md5 may.
    if (!isItemMd5(md5)) {
        KFabroLog::instance()->log(QStringLiteral("removeCollectItem: not an item md5"), KFabroLog::Error);
        return;
    }
    // The store's row stays: it says that the item's archive is in the cloud,
    // and the favourite's tombstone becomes the archive's removal only while
    // the row is there. The removal task drops the row once the archive is gone.
    removeCollectItemDir(KFabroLoginManager::userId(), md5);
}

QStringList KxCloudFileProxy::getCollectMd5List()
{
    QStringList md5s;
    if (!KFabroLoginManager::isLogined() || !favouriteStore())
        return md5s;
    favouriteStore()->queryItemsByMd5(md5s);
    return md5s;
}

} // namespace clpbrd
