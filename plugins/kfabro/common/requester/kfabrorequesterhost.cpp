#include "kfabrorequesterhost.h"

namespace fabro {

KFabroRequesterHost::KFabroRequesterHost(SuccessCallback onSuccess, ErrorCallback onError)
    : QObject(nullptr), m_onSuccess(std::move(onSuccess)), m_onError(std::move(onError))
{}

void KFabroRequesterHost::request(const QUrl &url, const QVariantMap &extraOptions, int method,
                                  SuccessCallback onSuccess, ErrorCallback onError, int timeoutMs,
                                  int maxRetry, bool bRawData)
{
    QVariantMap options{{QStringLiteral("url"), url.toString()},
                        {QStringLiteral("defaultCookie"), true},
                        {QStringLiteral("bRawData"), bRawData},
                        {QStringLiteral("timeout"), timeoutMs}};
    for (auto it = extraOptions.cbegin(); it != extraOptions.cend(); ++it)
        options.insert(it.key(), it.value());
    const QString plgName = extraOptions.value(QStringLiteral("plgName")).toString();
    const QString plgVersion = extraOptions.value(QStringLiteral("plgVersion")).toString();

    auto *host = new KFabroRequesterHost(std::move(onSuccess), std::move(onError));
    auto *requester = new KFabroRequester(host, options, plgName, plgVersion, method, maxRetry);
    connect(requester, &KFabroRequester::onSuccess, host, &KFabroRequesterHost::onSuccess);
    connect(requester, &KFabroRequester::onError, host, &KFabroRequesterHost::onError);
    requester->request();
}

void KFabroRequesterHost::onSuccess(const QByteArray &data)
{
    // Taken out first: the callbacks run once even if a signal came twice.
    SuccessCallback callback = std::move(m_onSuccess);
    m_onSuccess = nullptr;
    m_onError = nullptr;
    deleteLater();
    if (callback)
        callback(data);
}

void KFabroRequesterHost::onError(KFabroRequestErrorInfo info)
{
    ErrorCallback callback = std::move(m_onError);
    m_onSuccess = nullptr;
    m_onError = nullptr;
    deleteLater();
    if (callback)
        callback(info);
}

} // namespace fabro
