// Uploads through a task of the host's download manager, with callbacks: a
// file (uploadFile) or bytes (uploadData), and the object-storage upload
// (uploadToJy3: a signed token from the resource service, then a PUT).
// Each host object lives from the call to its one final callback, then goes
// (later), and its task with it. Callbacks run from the event loop, never
// inside the call; each runs at most once.
//
// The account's cookies go with an upload only to the service's own hosts
// (isServiceHost), and never with the object-storage PUT. Object-storage
// configuration, in the plug-in settings group "kfabrocommon": "jy3ApiHost"
// (base URL of the API serving the token path), "jy3Endpoint" (scheme and host
// of the storage), "jy3Bucket" (default "zolq-cdn-fabro/zolq_cdn_fabro") and
// "jy3SignSecret" (the request-signing secret shared with the service; never
// sent, never logged). Both addresses must be https: otherwise the upload ends
// with "jy3 address not https" (detail: the setting's name) before anything
// is sent, as it ends with "jy3 not configured" when one of the three is empty.
// Thread-safety: the UI thread.
#pragma once

#include <kdownloadmgr.h>

#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace fabro {

struct KUploadFileParam
{
    QUrl url;
    QVariantMap headers; // name to text
    QString uploadFilePath;
    std::function<void(const QString &)> onSuccess; // the answer's body as text
    std::function<void(KDownloadErrorInfo)> onError;
    std::function<void(int)> onProgress; // percent
    int timeoutMs = -1;                  // -1: none
    int operation = 4;                   // 3 POST, 4 PUT
};

struct Jy3UploadErrorInfo
{
    int errorCode = 0;
    int httpStatus = 0;
    QString errorMsg;
    QString detail;
};

namespace detail {
// The object-storage request as uploadToJy3 builds it, for fixed inputs.
struct Jy3Request
{
    QString fileName;     // what onSuccess gets
    QString resourcePath; // "/<bucket>/<key>"
    QByteArray body;      // the token request's body, with "sig"
    QString signature;
};
Jy3Request buildJy3Request(const QByteArray &data, const QString &bucket, const QString &folder,
                           const QString &extension, const QString &name, const QString &sessionId,
                           qint64 nowMs, const QString &secret);
} // namespace detail

class KUploadHost : public QObject
{
    Q_OBJECT
public:
    using SuccessCallback = std::function<void(const QString &)>;
    using ErrorCallback = std::function<void(KDownloadErrorInfo)>;
    using ProgressCallback = std::function<void(int)>;

    // An empty path ends with onError ("no file to upload"), a file that
    // cannot be read with the host's "cannot read file"; neither sends anything.
    static void uploadFile(const KUploadFileParam &param);
    // No progress is reported. Operation 3 posts, 4 puts.
    static void uploadData(const QUrl &url, const QVariantMap &headers, const QByteArray &data,
                           SuccessCallback onSuccess, ErrorCallback onError, int timeoutMs = -1,
                           int operation = 3);
    // Puts the bytes as a publicly readable object; onSuccess gets its file name.
    static void uploadToJy3(const QByteArray &data, QString bucket, const QString &folder,
                            std::function<void(const QString &)> onSuccess,
                            std::function<void(Jy3UploadErrorInfo)> onError, int timeoutMs,
                            const QString &extension, const QString &name);

protected slots:
    void onSuccess(TASKID id, const QString &filePath);
    void onError(TASKID id, KDownloadErrorInfo info);
    void onProgress(TASKID id, qint64 totalBytes, qint64 receivedBytes);

private:
    KUploadHost(SuccessCallback onSuccess, ErrorCallback onError, ProgressCallback onProgress);
    static void start(const QUrl &url, const QVariantMap &headers, const QString &filePath,
                      const QByteArray &data, SuccessCallback onSuccess, ErrorCallback onError,
                      ProgressCallback onProgress, int timeoutMs, int operation, bool withAccountCookie);

    SuccessCallback m_onSuccess;
    ErrorCallback m_onError;
    ProgressCallback m_onProgress;
    bool m_done = false;
};

} // namespace fabro

Q_DECLARE_METATYPE(fabro::Jy3UploadErrorInfo)
