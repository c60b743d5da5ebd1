#include "kfabrodownloadhost.h"

namespace fabro {

KFabroDownloadHost::KFabroDownloadHost(SuccessCallback onSuccess, ErrorCallback onError)
    : QObject(nullptr), m_onSuccess(std::move(onSuccess)), m_onError(std::move(onError))
{}

void KFabroDownloadHost::download(const QStringList &urls, const KFabroDownloadParam &param,
                                  const QString &savePath, SuccessCallback onSuccess, ErrorCallback onError)
{
    auto *host = new KFabroDownloadHost(std::move(onSuccess), std::move(onError));
    auto *downloader = new KFabroDownloader(param, host);
    host->m_downloader = downloader;
    connect(downloader, &KFabroDownloader::onSuccess, host, &KFabroDownloadHost::onSuccess);
    connect(downloader, &KFabroDownloader::onError, host, &KFabroDownloadHost::onError);
    downloader->download(urls, savePath, QString(), true);
}

void KFabroDownloadHost::onSuccess(TASKID, const QString &)
{
    if (m_done)
        return;
    m_done = true;
    const QByteArray data = m_downloader ? m_downloader->getData() : QByteArray();
    if (m_onSuccess)
        m_onSuccess(data);
    deleteLater();
}

void KFabroDownloadHost::onError(TASKID, KFabroDownloadErrorInfo info)
{
    if (m_done)
        return;
    m_done = true;
    if (m_onError)
        m_onError(KFabroDownloadErrorInfo(info));
    deleteLater();
}

} // namespace fabro
