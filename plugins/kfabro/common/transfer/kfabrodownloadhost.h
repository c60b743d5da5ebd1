// One file through the module's downloader, with callbacks: the host object
// lives from download() to its one final callback, then goes (later), and the
// downloader with it.
// Thread-safety: the UI thread.
#pragma once

#include "kfabrodownloader.h"

#include <QPointer>

#include <functional>

namespace fabro {

class KFabroDownloadHost : public QObject
{
    Q_OBJECT
public:
    using SuccessCallback = std::function<void(const QByteArray &)>;
    using ErrorCallback = std::function<void(KFabroDownloadErrorInfo)>;

    // The outcome arrives from the event loop, never inside the call; a file
    // already at the save path answers success (with no bytes).
    static void download(const QStringList &urls, const KFabroDownloadParam &param, const QString &savePath,
                         SuccessCallback onSuccess, ErrorCallback onError);

protected slots:
    void onSuccess(TASKID id, const QString &filePath);
    void onError(TASKID id, KFabroDownloadErrorInfo info);

private:
    KFabroDownloadHost(SuccessCallback onSuccess, ErrorCallback onError);

    SuccessCallback m_onSuccess;
    ErrorCallback m_onError;
    QPointer<KFabroDownloader> m_downloader;
    bool m_done = false;
};

} // namespace fabro
