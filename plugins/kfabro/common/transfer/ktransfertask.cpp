#include "ktransfertask.h"

#include "kfabrocommonhelper.h"
#include "kfabrocommonhttpaccess.h"
#include "kfabrologinmanager.h"

namespace fabro {
namespace detail {

KDownloadTask *createTransferTask(const TransferRequest &request, QObject *parent)
{
    KDownloadParams params;
    params.setUrl(request.url);
    // The account's cookies identify the user: they go to the service alone,
    // never to a storage or a third-party address.
    if (request.withAccountCookie && isServiceHost(QUrl(request.url)))
        params.setCookie(KFabroLoginManager::cookies());
    params.setOperation(request.operation);
    params.setPriority(2);
    params.setEnableSSL(true);
    // An answer kept in memory is bounded as every body the module reads.
    params.setMaxDataSize(maxInflatedBodySize());
    if (!request.savePath.isEmpty())
        params.setSavePath(request.savePath);
    if (!request.uploadFilePath.isEmpty())
        params.setUploadFilePath(request.uploadFilePath);
    else if (!request.uploadData.isNull())
        params.setUploadData(request.uploadData);
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        QByteArray value = it.value().toString().toUtf8();
        // An empty value is still a header (the object storage signs an empty
        // "Content-Type"); a null one would be taken out of the request.
        if (value.isNull())
            value = QByteArray("");
        params.addHeader(it.key().toUtf8(), value);
    }

    const TASKID id = KDownloadMgr::defaultInstance()->createTask(params);
    auto *task = new KDownloadTask(parent);
    task->attach(id);
    if (request.timeoutMs > 0)
        task->setOption(KDownloadTask::OptionTimeoutMs, request.timeoutMs);
    return task;
}

int progressPercent(qint64 totalBytes, qint64 receivedBytes)
{
    if (totalBytes <= 0)
        return 0;
    // Bounded before the conversion: a count far beyond the total would not fit an int.
    return static_cast<int>(qBound(0.0, double(receivedBytes) * 100.0 / double(totalBytes), 100.0));
}

QVariantMap responseHeaderMap(const KDownloadTask *task)
{
    QVariantMap headers;
    if (!task)
        return headers;
    for (const auto &header : task->responseHeaders())
        headers.insert(QString::fromUtf8(header.first), QString::fromUtf8(header.second));
    return headers;
}

} // namespace detail
} // namespace fabro
