// The object-storage upload: a signed token request, then the PUT.
#include "kuploadhost.h"

#include "kfabroclock.h"
#include "kfabrologinmanager.h"
#include "kfabrorequesterhost.h"
#include "kxmoduleinfo.h"

#include <jsonhelper.h>
#include <ksettings.h>

#include <QCryptographicHash>
#include <QTimer>

namespace fabro {
namespace {

const char kGroup[] = "kfabrocommon";
const char kTokenPath[] = "/v3.php/api/pelvo/jy3/token/";
const char kDefaultBucket[] = "zolq-cdn-fabro/zolq_cdn_fabro";
const int kTokenTimeoutMs = 30000;

QString setting(const char *key, const QString &defaultValue = QString())
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    return settings.value(QLatin1String(key), defaultValue).toString();
}

QString hex(QCryptographicHash::Algorithm algorithm, const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, algorithm).toHex());
}

// The token request carries a signed body and the PUT the signed
// authorisation: over plain http anyone on the way could read and replay them.
bool isHttpsAddress(const QString &text)
{
    const QUrl url(text);
    return url.isValid() && !url.host().isEmpty() &&
           url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace detail {

Jy3Request buildJy3Request(const QByteArray &data, const QString &bucket, const QString &folder,
                           const QString &extension, const QString &name, const QString &sessionId,
                           qint64 nowMs, const QString &secret)
{
    Jy3Request request;
    const QString digest = hex(QCryptographicHash::Md5, data);
    const QString unique = sessionId + QString::number(nowMs) + digest;
    const QString objectName = name.isEmpty() ? hex(QCryptographicHash::Sha1, unique.toUtf8()) : name;
    request.fileName = extension.isEmpty() ? objectName : objectName + QLatin1Char('.') + extension;
    const QString key = folder.isEmpty() ? request.fileName : folder + QLatin1Char('/') + request.fileName;
    request.resourcePath = QStringLiteral("/%1/%2").arg(bucket, key);

    // In byte order of the names.
    const QList<QPair<QByteArray, QByteArray>> params = {
        {"app_id", "mb_website"}, {"content_md5", ""},
        {"content_type", ""},     {"headers", "x-jys-acl:public-read"},
        {"method", "PUT"},        {"resource", request.resourcePath.toUtf8()},
    };
    QByteArray toSign;
    for (const auto &param : params)
        toSign += param.first + '=' + param.second;
    toSign += secret.toUtf8();
    request.signature = hex(QCryptographicHash::Md5, toSign);
    // The service reads the body as a form: a value holding "&", "=", "+" or
    // "%" is encoded so that it arrives as it is signed. Plain values (letters,
    // digits, "/", ":", "-", "_", ".") stay as they are.
    for (const auto &param : params)
        request.body +=
            param.first + '=' + QUrl::toPercentEncoding(QString::fromUtf8(param.second), "/:") + '&';
    request.body += "sig=" + request.signature.toLatin1();
    return request;
}

} // namespace detail

void KUploadHost::uploadToJy3(const QByteArray &data, QString bucket, const QString &folder,
                              std::function<void(const QString &)> onSuccess,
                              std::function<void(Jy3UploadErrorInfo)> onError, int timeoutMs,
                              const QString &extension, const QString &name)
{
    auto fail = [onError](const Jy3UploadErrorInfo &info) {
        if (onError)
            onError(info);
    };
    const QString apiHost = setting("jy3ApiHost");
    const QString endpoint = setting("jy3Endpoint");
    const QString secret = setting("jy3SignSecret");
    Jy3UploadErrorInfo refusal;
    if (apiHost.isEmpty() || endpoint.isEmpty() || secret.isEmpty())
        refusal.errorMsg = QStringLiteral("jy3 not configured");
    else if (!isHttpsAddress(apiHost) || !isHttpsAddress(endpoint))
        refusal = {0, 0, QStringLiteral("jy3 address not https"),
                   isHttpsAddress(apiHost) ? QStringLiteral("jy3Endpoint") : QStringLiteral("jy3ApiHost")};
    if (!refusal.errorMsg.isEmpty()) {
        // Never inside the call, as every other outcome.
        QTimer::singleShot(0, [fail, refusal] { fail(refusal); });
        return;
    }
    if (bucket.isEmpty())
        bucket = setting("jy3Bucket", QLatin1String(kDefaultBucket));

    const detail::Jy3Request request =
        detail::buildJy3Request(data, bucket, folder, extension, name, KFabroLoginManager::sessionId(),
                                currentMSecsSinceEpoch(), secret);
    QUrl tokenUrl(apiHost);
    QString basePath = tokenUrl.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    tokenUrl.setPath(basePath + QLatin1String(kTokenPath));
    QVariantMap options;
    options.insert(QStringLiteral("data"), QString::fromUtf8(request.body));
    options.insert(QStringLiteral("plgName"), KxModuleInfo::instance()->moduleName());

    const QString fileName = request.fileName;
    const QString resourcePath = request.resourcePath;
    KFabroRequesterHost::request(
        tokenUrl, options, 2,
        [data, endpoint, resourcePath, fileName, onSuccess, fail, timeoutMs](const QByteArray &body) {
            const QVariantMap answer = JsonHelper::convertByteArrayToQJson(body).toVariantMap();
            if (answer.value(QStringLiteral("result")).toString() != QLatin1String("ok")) {
                fail({0, 0, QStringLiteral("token Error"), QString()});
                return;
            }
            const QVariantMap token = answer.value(QStringLiteral("data")).toMap();
            const QString authorization = token.value(QStringLiteral("authorization")).toString();
            const QString date = token.value(QStringLiteral("date")).toString();
            if (authorization.isEmpty() || date.isEmpty()) {
                fail({0, 0, QStringLiteral("authData or DateData Error"), QString()});
                return;
            }
            QUrl objectUrl(endpoint);
            objectUrl.setPath(resourcePath, QUrl::DecodedMode);
            const QVariantMap headers{{QStringLiteral("Date"), date},
                                      {QStringLiteral("x-jys-acl"), QStringLiteral("public-read")},
                                      {QStringLiteral("Authorization"), authorization},
                                      {QStringLiteral("Content-Type"), QString()}};
            // The account's cookies never go to the storage, whatever its host.
            start(
                objectUrl, headers, QString(), data,
                [onSuccess, fileName](const QString &) {
                    if (onSuccess)
                        onSuccess(fileName);
                },
                [fail](KDownloadErrorInfo e) {
                    fail({e.errorCode, e.httpStatus, e.errorMsg, e.detail});
                },
                ProgressCallback(), timeoutMs, 4, false);
        },
        [fail](KFabroRequestErrorInfo r) {
            fail({r.errorCode, r.extraCode, r.errorDetail, r.url});
        },
        kTokenTimeoutMs, 0, true);
}

} // namespace fabro
