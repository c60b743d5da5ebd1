// Requests with callbacks instead of signals: request() builds the options,
// runs a KFabroRequester under a new host object and hands its outcome to one
// of the two callbacks; host and requester then delete themselves (later).
// Each callback runs at most once, on the calling thread, never inside request().
// Thread-safety: the UI thread.
#pragma once

#include "kfabrorequester.h"

#include <QUrl>

#include <functional>

namespace fabro {

class KFabroRequesterHost : public QObject
{
    Q_OBJECT
public:
    using SuccessCallback = std::function<void(const QByteArray &)>;
    using ErrorCallback = std::function<void(KFabroRequestErrorInfo)>;

    // Options: {"url", "defaultCookie": true, "bRawData", "timeout"}, then every
    // entry of extraOptions over them; "plgName" and "plgVersion" of
    // extraOptions name the caller in the report.
    static void request(const QUrl &url, const QVariantMap &extraOptions, int method,
                        SuccessCallback onSuccess, ErrorCallback onError, int timeoutMs, int maxRetry,
                        bool bRawData);

protected slots:
    void onSuccess(const QByteArray &data);
    void onError(KFabroRequestErrorInfo info);

private:
    KFabroRequesterHost(SuccessCallback onSuccess, ErrorCallback onError);

    SuccessCallback m_onSuccess;
    ErrorCallback m_onError;
};

} // namespace fabro
