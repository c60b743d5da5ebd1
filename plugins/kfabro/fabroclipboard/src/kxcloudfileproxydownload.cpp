// Cloud folder listing and item downloads.
#include "kxcloudfileproxy.h"

#include <khoovresults.h>

namespace clpbrd {

QString KxCloudFileProxy::collectCloudFolder()
{
    return QStringLiteral("我的资源|Fabro采集|fabroclipboard");
}

QString KxCloudFileProxy::autoCloudFolder()
{
    return QStringLiteral("我的资源|Fabro采集|fabroclipboardcloud");
}

void KxCloudFileProxy::getGroupInfoList(GroupCallback callback)
{
    if (callback)
        callback(false, zolq::hoov::GroupInfo());
}

void KxCloudFileProxy::getInfoList(const QString &, const QString &, ListCallback callback)
{
    if (callback)
        callback(false, QString(), zolq::hoov::GetInfoListResult());
}

void KxCloudFileProxy::listCloudFolder(const QString &, ListCallback callback)
{
    if (callback)
        callback(false, QString(), zolq::hoov::GetInfoListResult());
}

void KxCloudFileProxy::listFolderPath(const QString &, const QString &, const QString &, ListCallback callback)
{
    if (callback)
        callback(false, QString(), zolq::hoov::GetInfoListResult());
}

void KxCloudFileProxy::removeCloudFile(const QString &folderPath, const QString &name,
                                       std::function<void(int)> answer)
{
    removeCloudEntry(QStringLiteral("file"), folderPath, name, std::move(answer));
}

void KxCloudFileProxy::removeCloudEntry(const QString &, const QString &, const QString &,
                                        std::function<void(int)> answer)
{
    if (answer)
        answer(1);
}

void KxCloudFileProxy::downloadCollectItemFile(const QString &md5, ItemDownloadCallback callback)
{
    downloadItemFile(md5, true, std::move(callback));
}

void KxCloudFileProxy::downloadCloudItemFile(const QString &md5, ItemDownloadCallback callback)
{
    downloadItemFile(md5, false, std::move(callback));
}

void KxCloudFileProxy::downloadItemFile(const QString &md5, bool, ItemDownloadCallback callback)
{
    if (callback)
        callback(1, md5);
}

} // namespace clpbrd
