// One download through a task of the host's download manager, with callbacks:
// the host object lives from download() to its one final callback, then goes
// (later), and the task with it.
// Thread-safety: the UI thread.
#pragma once

#include <kdownloadmgr.h>

#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace fabro {

class KDownloadHost : public QObject
{
    Q_OBJECT
public:
    // (file path, bytes in memory, the answer's headers)
    using SuccessCallback = std::function<void(const QString &, const QByteArray &, const QVariantMap &)>;
    using ErrorCallback = std::function<void(KDownloadErrorInfo, const QVariantMap &)>;
    using ProgressCallback = std::function<void(int)>;

    // Host operation 5; no account cookie goes with it. timeoutMs > 0 limits the
    // transfer. Callbacks run from the event loop, never inside the call.
    static void download(const QUrl &url, const QVariantMap &headers, QString savePath,
                         SuccessCallback onSuccess, ErrorCallback onError, ProgressCallback onProgress,
                         int timeoutMs = -1,
                         QUrl::FormattingOptions urlFormat = QUrl::FormattingOptions(QUrl::PrettyDecoded));

protected slots:
    void onSuccess(TASKID id, const QString &filePath);
    void onError(TASKID id, KDownloadErrorInfo info);
    void onProgress(TASKID id, qint64 totalBytes, qint64 receivedBytes);

private:
    KDownloadHost(SuccessCallback onSuccess, ErrorCallback onError, ProgressCallback onProgress);

    SuccessCallback m_onSuccess;
    ErrorCallback m_onError;
    ProgressCallback m_onProgress;
    bool m_done = false;
};

} // namespace fabro
