/*
 * Builds the tasks that upload, download or delete a user resource, and supplies the file, image
 * and network helpers their actions draw on. Each factory copies the caller's record into one
 * shared object, so the actions of a task pass results to each other through it while the caller's
 * copy stays unchanged. The network builders check their input and address first, then either hand
 * the request to a host class or post a failure to the event loop, so a caller handles both
 * outcomes the same way. The helpers are static and keep nothing between calls; the cloud proxy is
 * the one object the service itself holds.
 */
#include "kfabroresourceugcservice.h"

#include "kugcasyncactions.h"
#include "kugccloudactions.h"

#include <kdeferredcalls.h>
#include <kdownloadhost.h>
#include <kfabrocommonhelper.h>
#include <kfabroresourcepaths.h>
#include <kfabrorequesterhost.h>
#include <kuploadhost.h>
#include <kxapphelpers.h>
#include <kxcloudfileproxyex.h>

#include <ksettings.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// Limits the two short JSON requests, requestUpload and requestFileUrl; transferFile does not use
// it, as the time to send a file grows with its size.
const int kRequestTimeoutMs = 5000;
// 5 MiB per read, so fileDigests holds one chunk in memory however large the file is.
const qint64 kDigestChunk = 0x500000;
const char kJsonContentType[] = "application/json; charset=utf8";

// Returns an empty URL for anything but an https address with a host. Callers rely on that: joined
// passes the empty value on, and the builders test isEmpty before sending.
QUrl httpsBase(const QString &text)
{
    QUrl url(text.trimmed());
    if (!url.isValid() || url.host().isEmpty() ||
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QUrl();
    return url;
}

// Appends to the text of the base instead of resolving against it, so a path already in the base
// is kept: a base ending in "/v2//" with "/api/x" ends in "/v2/api/x". The base should have no
// query or fragment, because the new path would land behind it.
QUrl joined(const QUrl &base, const QString &pathAndQuery)
{
    if (base.isEmpty())
        return QUrl();
    // Fully encoded, so that escapes in the base survive being parsed a second time below.
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QUrl(text + pathAndQuery, QUrl::TolerantMode);
}

// A failure of a request that is not sent, from the event loop like every other outcome.
void failLater(std::function<void(KFabroRequestErrorInfo)> onFailure, const QString &detail)
{
    KFabroRequestErrorInfo info;
    info.errorDetail = detail;
    // The lambda holds its own copies, since the caller's callback and text may be gone when the
    // timer fires. The calling thread needs a running event loop, or the failure never arrives.
    QTimer::singleShot(0, [onFailure, info] {
        if (onFailure)
            onFailure(info);
    });
}

// The same for the builders that report through KDownloadErrorInfo. Both numbers stay 0 because no
// request was made; the detail text alone tells the reason.
void failLater(std::function<void(KDownloadErrorInfo)> onFailure, const QString &detail)
{
    const KDownloadErrorInfo info{0, 0, detail, QString()};
    QTimer::singleShot(0, [onFailure, info] {
        if (onFailure)
            onFailure(info);
    });
}

// Members in ascending key order, four-space indentation (QJsonDocument's indented form).
QByteArray jsonBody(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
}

QVariantMap jsonHeaders()
{
    return {{QStringLiteral("Content-Type"), QLatin1String(kJsonContentType)}};
}

} // namespace

KFabroResourceUgcService::KFabroResourceUgcService(QObject *parent)
    : QObject(parent), m_cloudProxy(new KxCloudFileProxyEx(this))
{}

KFabroResourceUgcService::~KFabroResourceUgcService() = default;

// For a template the application is derived from the file's suffix and replaces whatever the
// caller set; other kinds keep the caller's appType. The task starts nothing until start() is
// called on it.
KUgcServiceTask *KFabroResourceUgcService::createUploadTask(const KUgcResourceInfo &info)
{
    auto record = std::make_shared<KUgcResourceInfo>(info);
    if (record->resType == KUgcEnum::TEMPLATE) {
        const QFileInfo file(record->localFilePath);
        // The text after the last dot, in lower case: "Plan.v2.DOCX" gives "docx" and so ZOLQ.
        const QString suffix = file.suffix().toLower();
        // Stays in place when the file does not exist or its suffix is in none of the groups
        // below.
        int app = KUgcEnum::invalidApp;
        if (file.exists()) {
            if (suffix == QLatin1String("txt") || suffix == QLatin1String("doc") || suffix == QLatin1String("docx"))
                app = KUgcEnum::ZOLQ;
            else if (suffix == QLatin1String("ppt") || suffix == QLatin1String("pptx"))
                app = KUgcEnum::VYP;
            else if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx"))
                app = KUgcEnum::QIR;
            else if (suffix == QLatin1String("pdf"))
                app = KUgcEnum::PDF;
        }
        record->appType = app;
    }
    const QPointer<KxCloudFileProxyEx> proxy(m_cloudProxy);
    // The task runs these from front to back, each one only after the one before has reported
    // success, so the order is part of the behaviour: the file check and the preparation must come
    // before the cloud upload. The preparation is chosen after appType is final, so an override of
    // createPrepareAction sees the finished record.
    const QList<QPointer<KUgcAsyncAction>> actions{new KUgcResourceFileCheckAction(proxy),
                                                   new KUgcResourceFileInfoAction,
                                                   createPrepareAction(*record),
                                                   new KUgcCloudResourceUploadAction(proxy),
                                                   new KUgcThumbUploadJy3Action,
                                                   new KUgcFabroAddRecordAction};
    return new KUgcServiceTask(this, record, actions);
}

KUgcServiceTask *KFabroResourceUgcService::createDownloadTask(const KUgcResourceInfo &info)
{
    return new KUgcServiceTask(this, std::make_shared<KUgcResourceInfo>(info),
                               {new KUgcCloudResourceDownloadAction(m_cloudProxy)});
}

KUgcServiceTask *KFabroResourceUgcService::createDeleteTask(const KUgcResourceInfo &info)
{
    // The cloud file goes first: a library entry whose file is still there can
    // be removed again, one whose file outlived it could not be found any more.
    return new KUgcServiceTask(
        this, std::make_shared<KUgcResourceInfo>(info),
        {new KUgcCloudResourceDeleteAction(m_cloudProxy), new KUgcFabroRemoveRecordAction});
}

// Virtual, so a subclass can prepare a kind in its own way; createUploadTask calls it once for
// each task.
KUgcAsyncAction *KFabroResourceUgcService::createPrepareAction(const KUgcResourceInfo &info)
{
    switch (info.resType) {
    case KUgcEnum::TABLE:
    case KUgcEnum::TEXTBOX:
    case KUgcEnum::CHARTS:
    case KUgcEnum::SINGLESHAPE:
    case KUgcEnum::GROUPSHAPE:
        return new KUgcGeneralPrepareAction;
    case KUgcEnum::PICTURES:
        return new KUgcPicturePrepareAction;
    case KUgcEnum::ICONS:
        return new KUgcIconPrepareAction;
    case KUgcEnum::VIDEO:
        return new KUgcVideoPrepareAction;
    // Other kinds, templates among them, need no preparation. The base action reports 100 percent
    // and succeeds at once, which keeps the chain at six actions for each kind.
    default:
        return new KUgcAsyncAction;
    }
}

QStringList KFabroResourceUgcService::suffixesOfType(int type)
{
    return ugcResourceTypeSuffixes(type);
}

// Returns an empty string when there is no shop directory, which callers must test before building
// a file path on it. Because empty parts are skipped, a record without md5 gets the folder of its
// id, and one with neither id nor md5 gets the folder shared by its whole kind.
QString KFabroResourceUgcService::resourceDir(const KUgcResourceInfo &info)
{
    const QString root = getResourceShopDir(QStringLiteral("ugc"), QString());
    if (root.isEmpty())
        return QString();
    // cleanPath drops a trailing separator, so the join below does not double it.
    QStringList parts{QDir::toNativeSeparators(QDir::cleanPath(root))};
    for (const QString &part : {ugcResourceTypeText(info.resType), info.id, info.md5}) {
        const QString clean = sanitizedPathComponent(part);
        if (!clean.isEmpty())
            parts.append(clean);
    }
    const QString path = parts.join(QDir::separator());
    QDir().mkpath(path); // every level below the root is one cleaned name
    return path;
}

// Each value is sent as text, numbers included, and the record is read as it stands at the call,
// so call this after the outcome is stored in it. Without a helper the event is dropped silently.
void KFabroResourceUgcService::reportUploadEvent(const QString &uploadMode, const KUgcResourceInfo &info)
{
    KFabroCommonHelper *helper = KFabroCommonHelper::instance();
    if (!helper)
        return;
    const QHash<QString, QString> fields{
        {QStringLiteral("upload_mode"), uploadMode},
        {QStringLiteral("name"), info.name},
        {QStringLiteral("format"), info.suffix},
        {QStringLiteral("app_type"), QString::number(info.appType)},
        {QStringLiteral("res_type"), QString::number(info.resType)},
        {QStringLiteral("md5"), info.md5},
        {QStringLiteral("size"), QString::number(info.size)},
        {QStringLiteral("cloud_fileid"), info.cloudFileId},
        {QStringLiteral("has_thumb"), info.localThumbFilePaths.isEmpty() ? QStringLiteral("0") : QStringLiteral("1")},
        {QStringLiteral("upload_eorrocode"), QString::number(info.errorCode)}};
    helper->sendDataReport(QStringLiteral("fabro_fabrostore_upload"), fields, 0, 0, KDcProbability_1);
}

bool KFabroResourceUgcService::isRegularFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    // The link test is needed because isFile follows links and would say yes to a link whose
    // target is a regular file.
    return !file.isSymLink() && file.isFile() && file.exists();
}

// Feeds both digests from one pass over the file. An empty file is not a failure: it yields the
// digests of no data, while a failed read yields an empty map.
QVariantMap KFabroResourceUgcService::fileDigests(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    for (;;) {
        const QByteArray chunk = file.read(kDigestChunk);
        // Checked before the length, since a failed read also returns a short or empty chunk and
        // would otherwise pass for the end of the file.
        if (file.error() != QFileDevice::NoError)
            return {}; // a digest of part of a file would name another file
        if (!chunk.isEmpty()) {
            md5.addData(chunk);
            sha1.addData(chunk);
        }
        // A short chunk marks the end. A 12 MiB file is read as 5, 5 and 2 MiB; one of exactly 10
        // MiB needs a third read, which is empty and adds nothing.
        if (chunk.size() < kDigestChunk)
            break;
    }
    return {{QStringLiteral("md5"), md5.result().toHex()}, {QStringLiteral("sha1"), sha1.result().toHex()}};
}

QSize KFabroResourceUgcService::scaledThumbSize(const QSize &size, int maxSide)
{
    // Small pictures keep their size; nothing is enlarged.
    if (size.width() <= maxSide && size.height() <= maxSide)
        return size;
    // The longer side becomes maxSide and the other follows in proportion: 4000x3000 with 400
    // gives 400x300. The product is 64-bit so that large sides cannot overflow an int, and the
    // minimum of 1 keeps thin pictures from vanishing: 5000x2 with 100 would otherwise get height
    // 0.
    if (size.width() >= size.height())
        return QSize(maxSide, qMax<qint64>(1, qint64(size.height()) * maxSide / size.width()));
    return QSize(qMax<qint64>(1, qint64(size.width()) * maxSide / size.height()), maxSide);
}

QImage KFabroResourceUgcService::loadScaledImage(const QString &path, int maxSide)
{
    QImageReader reader(path);
    // The bytes choose the decoder, so a file with the wrong suffix still loads.
    reader.setDecideFormatFromContent(true);
    // Read without decoding the pixels. At 4 bytes a pixel the limit is 33,554,432 pixels:
    // 8000x4000 passes, 8000x5000 is refused. A format whose reader cannot tell the size
    // beforehand gives an invalid size and is refused too.
    const QSize size = reader.size();
    // The header's size bounds what decoding may allocate, before anything is decoded.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() * 4 > kMaxThumbPixelBytes)
        return QImage();
    const QSize target = scaledThumbSize(size, maxSide);
    // Lets readers that can decode straight to a smaller size, such as JPEG, spare the full-size
    // image.
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // Some readers (PNG, GIF) decode at full size whatever the scaled size asks.
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Two events compete to answer, the proxy's reply and the time limit; the first one sets the
// shared flag and the other then does nothing.
void KFabroResourceUgcService::queryStorage(QObject *owner, KxCloudFileProxyEx *proxy,
                                            std::function<void(bool, qint64, qint64)> answer)
{
    // On the heap because both lambdas outlive this call. It is set before answer runs, so an
    // answer that reenters the event loop cannot cause a second one.
    auto done = std::make_shared<bool>(false);
    const QPointer<QObject> guard(owner);
    if (!proxy) {
        // Even without a proxy the answer comes through a timer, so the caller is never called
        // back from inside its own call.
        fabro::setOwnedTimeout(owner, 0, [answer, done] {
            *done = true;
            answer(false, 0, 0);
        });
        return;
    }
    // The client may never answer: the wait ends after the limit.
    QTimer *limit = fabro::setOwnedTimeout(owner, storageQueryLimitMs(), [answer, done] {
        if (*done)
            return;
        *done = true;
        answer(false, 0, 0);
    });
    // The timer can be gone by the time the proxy replies, so the reply holds it weakly.
    const QPointer<QTimer> limitGuard(limit);
    proxy->getStorageInfo([guard, answer, done, limitGuard](const QString &, qint64 used, qint64 total) {
        if (!guard || *done)
            return;
        *done = true;
        if (limitGuard)
            limitGuard->stop();
        answer(true, used, total);
    });
}

// Works like queryStorage, but the answer has no separate ok value: a missing proxy or a timeout
// gives false, which the caller cannot tell from a real "not forbidden".
void KFabroResourceUgcService::queryWorkspaceForbidden(QObject *owner, KxCloudFileProxyEx *proxy,
                                                       std::function<void(bool)> answer)
{
    auto done = std::make_shared<bool>(false);
    const QPointer<QObject> guard(owner);
    // Created before the query, so a reply that comes at once still finds a timer to stop. Without
    // a proxy the delay is 0 and this timer alone gives the answer.
    QTimer *limit = fabro::setOwnedTimeout(owner, proxy ? storageQueryLimitMs() : 0, [answer, done] {
        if (*done)
            return;
        *done = true;
        answer(false); // the proxy's own answer to a failed query
    });
    if (!proxy)
        return;
    const QPointer<QTimer> limitGuard(limit);
    proxy->getWorkspaceStatus([guard, answer, done, limitGuard](bool forbidden) {
        if (!guard || *done)
            return;
        *done = true;
        if (limitGuard)
            limitGuard->stop();
        answer(forbidden);
    });
}

// The setting is read on each call, so a changed address applies from the next request. A missing
// setting reads as empty text and ends as an empty URL, the sign for the builders not to send.
QUrl KFabroResourceUgcService::toolsUrl(const QString &pathAndQuery)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    return joined(httpsBase(settings.value(QStringLiteral("toolsApiBaseUrl")).toString()), pathAndQuery);
}

QUrl KFabroResourceUgcService::libraryUrl(const QString &pathAndQuery)
{
    return joined(httpsBase(commonApiBaseUrl()), pathAndQuery);
}

// Asks the tools endpoint with a JSON body. readUploadRequestReply stands between the raw reply
// and onSuccess, so the caller gets a map and not text.
void KFabroResourceUgcService::requestUpload(const QVariantMap &requestMap,
                                             std::function<void(const QVariantMap &)> onSuccess,
                                             std::function<void(KFabroRequestErrorInfo)> onFailure)
{
    const QUrl url = toolsUrl(QStringLiteral("/api/cloud/v1/upload"));
    if (requestMap.isEmpty() || url.isEmpty()) {
        // With both faults present the empty request is the one reported.
        failLater(onFailure, requestMap.isEmpty() ? QStringLiteral("empty request") : QStringLiteral("no https tools address"));
        return;
    }
    const QVariantMap options{{QStringLiteral("header"), jsonHeaders()},
                              {QStringLiteral("data"), QString::fromUtf8(jsonBody(requestMap))}};
    fabro::KFabroRequesterHost::request(url, options, 3, readUploadRequestReply(onSuccess), onFailure,
                                        kRequestTimeoutMs, 0, true);
}

void KFabroResourceUgcService::transferFile(const QVariantMap &headers, const QString &url, const QString &filePath,
                                            std::function<void(const QString &)> onSuccess,
                                            std::function<void(KDownloadErrorInfo)> onFailure,
                                            std::function<void(int)> onProgress)
{
    // The address comes from the service's answer and carries the file: over
    // https only. The account's cookie goes only to the service's own hosts
    // (the upload host's rule); a storage host signs with its own headers.
    const QUrl address(url, QUrl::TolerantMode);
    if (!address.isValid() || address.host().isEmpty() ||
        address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        failLater(onFailure, QStringLiteral("transfer address not https"));
        return;
    }
    // Header values are turned into text one by one, because the answer may hold numbers and
    // booleans.
    QVariantMap textHeaders;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QVariant &value = it.value();
        QString text;
        if (value.type() == QVariant::Double || value.type() == QVariant::LongLong || value.type() == QVariant::Int ||
            value.type() == QVariant::ULongLong || value.type() == QVariant::UInt) {
            const double number = value.toDouble();
            // Whole numbers go through qint64 because QString::number on a double keeps six
            // significant digits: 10485760 would become "1.04858e+07", a useless length header. A
            // fraction such as 2.5 takes the other branch.
            text = number == static_cast<double>(static_cast<qint64>(number)) ? QString::number(static_cast<qint64>(number))
                                                                                : QString::number(number);
        } else if (value.type() == QVariant::String || value.type() == QVariant::Bool) {
            text = value.toString();
        }
        // A value of another type, such as a list, leaves text empty; the header's name is still
        // passed on.
        textHeaders.insert(it.key(), text);
    }
    fabro::KUploadFileParam param;
    param.url = address;
    param.headers = textHeaders;
    param.uploadFilePath = filePath;
    param.onSuccess = readTransferReply(onSuccess);
    param.onError = onFailure;
    param.onProgress = onProgress;
    param.timeoutMs = -1;
    param.operation = 4;
    fabro::KUploadHost::uploadFile(param);
}

// Posts to the same address as requestUpload but through KUploadHost, so its failures are of type
// KDownloadErrorInfo and pick the second failLater.
void KFabroResourceUgcService::commitUpload(const QVariantMap &body, std::function<void(const QString &)> onSuccess,
                                            std::function<void(KDownloadErrorInfo)> onFailure)
{
    const QUrl url = toolsUrl(QStringLiteral("/api/cloud/v1/upload"));
    if (body.isEmpty() || url.isEmpty()) {
        failLater(onFailure, body.isEmpty() ? QStringLiteral("empty request") : QStringLiteral("no https tools address"));
        return;
    }
    fabro::KUploadHost::uploadData(url, jsonHeaders(), jsonBody(body), readCommitReply(onSuccess), onFailure, -1, 3);
}

bool KFabroResourceUgcService::isCloudId(const QString &text)
{
    // The largest signed 64-bit number, 9223372036854775807, has 19 digits, so longer text cannot
    // fit.
    if (text.isEmpty() || text.size() > 19)
        return false;
    // Checked by hand because toLongLong also accepts a sign and surrounding spaces, as in "+5" or
    // " 5".
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    // The conversion runs first and sets ok. "9999999999999999999" has 19 digits but overflows, so
    // it fails here, and "0" fails the comparison.
    return text.toLongLong(&ok) > 0 && ok;
}

void KFabroResourceUgcService::deleteCloudFile(const QString &fileId, const QString &groupId,
                                               std::function<void(const QString &)> onSuccess,
                                               std::function<void(KDownloadErrorInfo)> onFailure)
{
    const QUrl url = toolsUrl(QStringLiteral("/api/cloud/v1/delete_file"));
    if (!isCloudId(fileId) || url.isEmpty()) {
        // Unlike in the upload builders, a missing address is reported ahead of a bad id.
        failLater(onFailure, url.isEmpty() ? QStringLiteral("no https tools address") : QStringLiteral("no file id"));
        return;
    }
    // isCloudId has proved that the file id converts. The group id is not required: empty text
    // converts to 0 and is sent as 0.
    const QVariantMap body{{QStringLiteral("file_id"), fileId.toLongLong()},
                           {QStringLiteral("group_id"), groupId.toLongLong()}};
    fabro::KUploadHost::uploadData(url, jsonHeaders(), jsonBody(body), onSuccess, onFailure, -1, 3);
}

QString KFabroResourceUgcService::thumbStorageKey(int type)
{
    // Forward slashes on every platform, since this is a storage key and not a local path. The
    // time in milliseconds sets apart keys made for the same kind at different moments.
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(QStringLiteral("storage"), QStringLiteral("fabroresource"), QStringLiteral("ugc"),
             ugcResourceTypeText(type), QString::number(QDateTime::currentMSecsSinceEpoch()));
}

void KFabroResourceUgcService::requestFileUrl(const QString &fileId, std::function<void(const QString &)> onSuccess,
                                              std::function<void(KFabroRequestErrorInfo)> onFailure)
{
    // The page's id goes into the query as one value.
    const QUrl url = toolsUrl(QStringLiteral("/api/cloud/v1/file_url?file_id=%1")
                                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(fileId))));
    if (fileId.isEmpty() || url.isEmpty()) {
        failLater(onFailure, fileId.isEmpty() ? QStringLiteral("no file id") : QStringLiteral("no https tools address"));
        return;
    }
    fabro::KFabroRequesterHost::request(url, QVariantMap(), 1, readFileUrlReply(onSuccess), onFailure,
                                        kRequestTimeoutMs, 0, false);
}

void KFabroResourceUgcService::downloadFile(
    const QString &url, const QString &savePath,
    std::function<void(const QString &, const QByteArray &, const QVariantMap &)> onSuccess,
    std::function<void(KDownloadErrorInfo, const QVariantMap &)> onFailure, std::function<void(int)> onProgress)
{
    if (url.isEmpty() || savePath.isEmpty()) {
        // Built here and not by failLater, because this onFailure takes a second argument, the
        // map, which is empty when nothing was requested.
        const KDownloadErrorInfo info{0, 0, QStringLiteral("nothing to download"), QString()};
        QTimer::singleShot(0, [onFailure, info] {
            if (onFailure)
                onFailure(info, QVariantMap());
        });
        return;
    }
    fabro::KDownloadHost::download(QUrl(url, QUrl::TolerantMode), QVariantMap(), savePath, onSuccess, onFailure,
                                   onProgress);
}

// An empty result covers a missing folder, an empty suffix and no match alike.
QStringList KFabroResourceUgcService::filesBySuffix(const QString &folder, const KUgcResourceInfo &info)
{
    QStringList found;
    // Without a suffix the pattern would shrink to "*." and no longer describe the record's files.
    if (info.suffix.isEmpty() || folder.isEmpty())
        return found;
    QDir dir(folder);
    if (!dir.exists())
        return found;
    dir.setNameFilters({QStringLiteral("*.") + info.suffix});
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Unsorted);
    for (const QFileInfo &file : dir.entryInfoList()) {
        // QDir::Files also lists links to files; this test takes them out.
        if (isRegularFile(file.absoluteFilePath()))
            found.append(file.absoluteFilePath());
    }
    return found;
}

// With several matches the choice depends on the file system's order, so a caller that needs a
// particular file should go through filesBySuffix.
QString KFabroResourceUgcService::findFileBySuffix(const QString &folder, const KUgcResourceInfo &info)
{
    const QStringList files = filesBySuffix(folder, info);
    return files.isEmpty() ? QString() : files.first();
}
