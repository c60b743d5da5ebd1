#include "kdownloadhost.h"

#include "ktransfertask.h"

namespace fabro {

KDownloadHost::KDownloadHost(SuccessCallback onSuccess, ErrorCallback onError, ProgressCallback onProgress)
    : QObject(nullptr), m_onSuccess(std::move(onSuccess)), m_onError(std::move(onError)),
      m_onProgress(std::move(onProgress))
{}

void KDownloadHost::download(const QUrl &url, const QVariantMap &headers, QString savePath,
                             SuccessCallback onSuccess, ErrorCallback onError, ProgressCallback onProgress,
                             int timeoutMs, QUrl::FormattingOptions urlFormat)
{
    detail::TransferRequest request;
    request.url = url.toString(urlFormat);
    request.operation = 5;
    request.savePath = savePath;
    request.headers = headers;
    request.timeoutMs = timeoutMs;
    auto *host = new KDownloadHost(std::move(onSuccess), std::move(onError), std::move(onProgress));
    KDownloadTask *task = detail::createTransferTask(request, host);
    connect(task, &KDownloadTask::onSuccess, host, &KDownloadHost::onSuccess, Qt::QueuedConnection);
    connect(task, &KDownloadTask::onError, host, &KDownloadHost::onError, Qt::QueuedConnection);
    connect(task, &KDownloadTask::onProgress, host, &KDownloadHost::onProgress, Qt::QueuedConnection);
    task->run();
}

void KDownloadHost::onSuccess(TASKID, const QString &filePath)
{
    if (m_done)
        return;
    m_done = true;
    auto *task = qobject_cast<KDownloadTask *>(sender());
    const QByteArray data = task ? task->getData() : QByteArray();
    const QVariantMap headers = detail::responseHeaderMap(task);
    if (m_onSuccess)
        m_onSuccess(filePath, data, headers);
    deleteLater();
}

void KDownloadHost::onError(TASKID, KDownloadErrorInfo info)
{
    if (m_done)
        return;
    m_done = true;
    const QVariantMap headers = detail::responseHeaderMap(qobject_cast<KDownloadTask *>(sender()));
    if (m_onError)
        m_onError(info, headers);
    deleteLater();
}

void KDownloadHost::onProgress(TASKID, qint64 totalBytes, qint64 receivedBytes)
{
    if (!m_done && m_onProgress)
        m_onProgress(detail::progressPercent(totalBytes, receivedBytes));
}

} // namespace fabro
