#include "kuploadhost.h"

#include "ktransfertask.h"

#include <QTimer>

namespace fabro {

KUploadHost::KUploadHost(SuccessCallback onSuccess, ErrorCallback onError, ProgressCallback onProgress)
    : QObject(nullptr), m_onSuccess(std::move(onSuccess)), m_onError(std::move(onError)),
      m_onProgress(std::move(onProgress))
{}

void KUploadHost::start(const QUrl &url, const QVariantMap &headers, const QString &filePath,
                        const QByteArray &data, SuccessCallback onSuccess, ErrorCallback onError,
                        ProgressCallback onProgress, int timeoutMs, int operation, bool withAccountCookie)
{
    detail::TransferRequest request;
    request.url = url.toString();
    request.operation = operation;
    request.withAccountCookie = withAccountCookie;
    request.uploadFilePath = filePath;
    request.uploadData = data.isNull() ? QByteArray("") : data;
    request.headers = headers;
    request.timeoutMs = timeoutMs;
    const bool withProgress = static_cast<bool>(onProgress);
    auto *host = new KUploadHost(std::move(onSuccess), std::move(onError), std::move(onProgress));
    KDownloadTask *task = detail::createTransferTask(request, host);
    connect(task, &KDownloadTask::onSuccess, host, &KUploadHost::onSuccess, Qt::QueuedConnection);
    connect(task, &KDownloadTask::onError, host, &KUploadHost::onError, Qt::QueuedConnection);
    if (withProgress)
        connect(task, &KDownloadTask::onProgress, host, &KUploadHost::onProgress, Qt::QueuedConnection);
    task->run();
}

void KUploadHost::uploadFile(const KUploadFileParam &param)
{
    if (param.uploadFilePath.isEmpty()) {
        // Without a file there is nothing to send: an empty body would end as a success.
        const ErrorCallback onError = param.onError;
        const KDownloadErrorInfo info{0, 0, QStringLiteral("no file to upload"), param.url.toString()};
        QTimer::singleShot(0, [onError, info] {
            if (onError)
                onError(info);
        });
        return;
    }
    start(param.url, param.headers, param.uploadFilePath, QByteArray(), param.onSuccess, param.onError,
          param.onProgress, param.timeoutMs, param.operation, true);
}

void KUploadHost::uploadData(const QUrl &url, const QVariantMap &headers, const QByteArray &data,
                             SuccessCallback onSuccess, ErrorCallback onError, int timeoutMs, int operation)
{
    start(url, headers, QString(), data, std::move(onSuccess), std::move(onError), ProgressCallback(),
          timeoutMs, operation, true);
}

void KUploadHost::onSuccess(TASKID, const QString &filePath)
{
    if (m_done)
        return;
    m_done = true;
    if (m_onSuccess)
        m_onSuccess(filePath);
    deleteLater();
}

void KUploadHost::onError(TASKID, KDownloadErrorInfo info)
{
    if (m_done)
        return;
    m_done = true;
    if (m_onError)
        m_onError(info);
    deleteLater();
}

void KUploadHost::onProgress(TASKID, qint64 totalBytes, qint64 receivedBytes)
{
    if (!m_done && m_onProgress)
        m_onProgress(detail::progressPercent(totalBytes, receivedBytes));
}

} // namespace fabro
