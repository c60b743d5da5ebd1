// The upload service of user resources: it makes the tasks of an upload (file
// check, file information, preparation, cloud upload, thumbnail upload,
// library record), a download (one action) and a removal (cloud file, then
// library record), and holds the request builders and local helpers that
// those actions share.
//
// Addresses: the tools endpoint is "kfabrocommon"/"toolsApiBaseUrl", the
// resource library "kfabrocommon"/"commonApiBaseUrl"; both must be https (the
// requests carry the account's cookies), else a request fails without being
// sent. Every callback of a builder runs later, on the calling thread, once.
// Ownership: the service owns its cloud proxy and every task it makes.
// Thread-safety: the UI thread; fileDigests and loadScaledImage on any thread.
#pragma once

#include "kugcasyncaction.h"

#include <kdownloadmgr.h>
#include <kfabrorequester.h>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class KxCloudFileProxyEx;

class KFabroResourceUgcService : public QObject
{
    Q_OBJECT
public:
    explicit KFabroResourceUgcService(QObject *parent);
    ~KFabroResourceUgcService() override;

    KxCloudFileProxyEx *cloudProxy() const { return m_cloudProxy; }

    KUgcServiceTask *createUploadTask(const KUgcResourceInfo &info);
    KUgcServiceTask *createDownloadTask(const KUgcResourceInfo &info);
    KUgcServiceTask *createDeleteTask(const KUgcResourceInfo &info);
    // The preparation of the record's kind; the caller owns it.
    virtual KUgcAsyncAction *createPrepareAction(const KUgcResourceInfo &info);

    static QStringList suffixesOfType(int type);
    // "<resource shop>/ugc/<kind text>/<id>/<md5>", each part cleaned by the
    // one name sanitiser and left out when empty; created with its parents.
    static QString resourceDir(const KUgcResourceInfo &info);
    static void reportUploadEvent(const QString &uploadMode, const KUgcResourceInfo &info);

    // ---- Local files ----
    static constexpr qint64 kFileSizeLimit = 0x80000000LL;
    // A regular file: no link, device, pipe or folder.
    static bool isRegularFile(const QString &path);
    // {"md5", "sha1"} as lower-case hexadecimal QByteArrays; empty when the file
    // cannot be opened or read to its end.
    static QVariantMap fileDigests(const QString &path);
    // The picture decoded to fit a square of `maxSide` (never larger); null when
    // it cannot be read or its header names more than kMaxThumbPixelBytes of pixels.
    static QImage loadScaledImage(const QString &path, int maxSide);
    static qint64 maxThumbSourceSize() { return 0x6400000; }
    static constexpr qint64 kMaxThumbPixelBytes = 128LL * 1024 * 1024;
    // The size a picture of `size` takes to fit a square of `maxSide`.
    static QSize scaledThumbSize(const QSize &size, int maxSide);

    // ---- The storage query, bounded ----
    // Asks the proxy for the user's storage; `answer` runs once: with ok and
    // the sizes, or with ok false after storageQueryLimitMs without an answer.
    // Nothing runs once `owner` is gone.
    static void queryStorage(QObject *owner, KxCloudFileProxyEx *proxy,
                             std::function<void(bool ok, qint64 used, qint64 total)> answer);
    static void queryWorkspaceForbidden(QObject *owner, KxCloudFileProxyEx *proxy,
                                        std::function<void(bool forbidden)> answer);
    static int storageQueryLimitMs() { return 10000; }

    // ---- The cloud upload ----
    static QUrl toolsUrl(const QString &pathAndQuery);
    static QUrl libraryUrl(const QString &pathAndQuery);
    static void requestUpload(const QVariantMap &requestMap, std::function<void(const QVariantMap &)> onSuccess,
                              std::function<void(KFabroRequestErrorInfo)> onFailure);
    static void transferFile(const QVariantMap &headers, const QString &url, const QString &filePath,
                             std::function<void(const QString &)> onSuccess,
                             std::function<void(KDownloadErrorInfo)> onFailure, std::function<void(int)> onProgress);
    static void commitUpload(const QVariantMap &body, std::function<void(const QString &)> onSuccess,
                             std::function<void(KDownloadErrorInfo)> onFailure);
    // The cloud delete of a file id that is a positive decimal number.
    static void deleteCloudFile(const QString &fileId, const QString &groupId,
                                std::function<void(const QString &)> onSuccess,
                                std::function<void(KDownloadErrorInfo)> onFailure);
    // A positive decimal 64-bit number, as a cloud id must be.
    static bool isCloudId(const QString &text);

    // ---- Thumbnails ----
    static QString thumbStorageKey(int type);

    // ---- Download ----
    static void requestFileUrl(const QString &fileId, std::function<void(const QString &)> onSuccess,
                               std::function<void(KFabroRequestErrorInfo)> onFailure);
    static void downloadFile(const QString &url, const QString &savePath,
                             std::function<void(const QString &, const QByteArray &, const QVariantMap &)> onSuccess,
                             std::function<void(KDownloadErrorInfo, const QVariantMap &)> onFailure,
                             std::function<void(int)> onProgress);
    // The regular files of `folder` whose name ends in "." and the record's
    // suffix (any case), in the order the file system lists them.
    static QStringList filesBySuffix(const QString &folder, const KUgcResourceInfo &info);
    static QString findFileBySuffix(const QString &folder, const KUgcResourceInfo &info);

private:
    KxCloudFileProxyEx *m_cloudProxy = nullptr;
};
