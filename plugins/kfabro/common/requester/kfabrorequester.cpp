#include "kfabrorequester.h"

#include "kfabrocommonhelper.h"
#include "kfabrocommonhttpaccess.h"
#include "kfabroformdata.h"
#include "kfabrolog.h"
#include "kfabrologinmanager.h"
#include "kuserinfohelper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const int kDefaultTimeoutMs = 10000;

// Percent-encodes every byte at or above 0x80 (upper-case hex) and keeps the rest.
QByteArray encodeHighBytes(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.append(c);
            continue;
        }
        out.append('%');
        out.append(hex[byte >> 4]);
        out.append(hex[byte & 0x0f]);
    }
    return out;
}

QString urlText(const QVariantMap &options)
{
    QString text = options.value(QStringLiteral("url")).toString();
    const int nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

int timeoutOption(const QVariantMap &options)
{
    const QVariant value = options.value(QStringLiteral("timeout"), QStringLiteral("10000"));
    bool ok = false;
    const int timeout = value.toInt(&ok);
    // A time-out that is no number would otherwise be 0 ms: every attempt would time out at once.
    return ok ? timeout : kDefaultTimeoutMs;
}

} // namespace

KFabroRequester::KFabroRequester(QObject *parent, const QVariantMap &options, const QString &plgName,
                                 const QString &plgVersion, int method, int maxRetry)
    : QObject(parent), m_plgName(plgName), m_plgVersion(plgVersion),
      m_network(new QNetworkAccessManager(this)), m_method(method), m_options(options), m_maxRetry(maxRetry)
{
    qRegisterMetaType<KFabroRequestErrorInfo>("KFabroRequestErrorInfo");
    m_network->setCookieJar(new QNetworkCookieJar(m_network));
}

KFabroRequester::~KFabroRequester()
{
    const QVector<KFabroCommonHttpAccess *> accesses = m_accesses;
    m_accesses.clear();
    qDeleteAll(accesses);
}

void KFabroRequester::request()
{
    KFabroLog::instance()->log(QStringLiteral("KFabroRequester::request() called"), KFabroLog::Info);
    m_tryCount = 0;
    m_failedFinal = false;
    sendRequest();
}

QByteArray KFabroRequester::encodeFormData(const QVariantMap &map)
{
    QList<QPair<QString, QString>> fields;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        fields.append({it.key(), it.value().toString()});
    return encodeFormFields(fields);
}

void KFabroRequester::replaceCookie(const QString &name, const QString &value, QList<QNetworkCookie> &list)
{
    for (auto it = list.begin(); it != list.end();) {
        if (QString::fromUtf8(it->name()) == name)
            it = list.erase(it);
        else
            ++it;
    }
    if (!value.isEmpty())
        list.append(QNetworkCookie(name.toUtf8(), value.toUtf8()));
}

void KFabroRequester::sendRequest()
{
    ++m_tryCount;
    if (m_options.isEmpty())
        return;
    const QNetworkRequest request = buildRequest();
    QByteArray body;
    if (m_options.value(QStringLiteral("bRawData"), false).toBool())
        body = m_options.value(QStringLiteral("data")).toString().toUtf8();
    else
        body = encodeFormData(m_options.value(QStringLiteral("data")).toMap());

    QNetworkReply *reply = nullptr;
    QString methodText;
    switch (m_method) {
    case 1:
        reply = m_network->get(request);
        methodText = QStringLiteral("get");
        break;
    case 2:
        reply = m_network->post(request, body);
        methodText = QStringLiteral("post");
        break;
    case 3:
        reply = m_network->put(request, body);
        methodText = QStringLiteral("put");
        break;
    case 4:
        reply = m_network->deleteResource(request);
        methodText = QStringLiteral("delete");
        break;
    default:
        return;
    }
    createHttpAccess(reply, m_options, methodText);
}

QNetworkRequest KFabroRequester::buildRequest()
{
    const QString text = urlText(m_options);
    QUrl url;
    if (m_options.value(QStringLiteral("bEncode"), true).toBool())
        url.setUrl(text, QUrl::TolerantMode);
    else
        url.setUrl(QString::fromUtf8(encodeHighBytes(text.toUtf8())), QUrl::StrictMode);

    QVariantMap cookies = m_options.value(QStringLiteral("cookie")).toMap();
    // The account's cookies go to the service's own hosts only, never to an
    // address a caller happens to pass.
    if (cookies.isEmpty() && m_options.value(QStringLiteral("defaultCookie"), false).toBool() &&
        isServiceHost(url)) {
        for (const QString &part : KFabroLoginManager::cookies().split(QLatin1Char(';'))) {
            const QStringList pieces = part.split(QLatin1Char('='));
            if (pieces.size() == 2)
                cookies.insert(pieces.at(0), pieces.at(1));
        }
    }
    if (!cookies.isEmpty()) {
        QNetworkCookieJar *jar = m_network->cookieJar();
        QList<QNetworkCookie> list = jar->cookiesForUrl(url);
        for (auto it = cookies.cbegin(); it != cookies.cend(); ++it) {
            if (!it.key().isEmpty())
                replaceCookie(it.key(), it.value().toString(), list);
        }
        // setCookiesFromUrl adds and replaces but never removes: a cookie that an
        // empty value took out of the list has to leave the jar explicitly.
        for (const QNetworkCookie &held : jar->cookiesForUrl(url)) {
            if (!list.contains(held))
                jar->deleteCookie(held);
        }
        jar->setCookiesFromUrl(list, url);
    }

    QNetworkRequest request(url);
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    const QVariantMap headers = m_options.value(QStringLiteral("header")).toMap();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
    return request;
}

void KFabroRequester::createHttpAccess(QNetworkReply *reply, const QVariantMap &options,
                                       const QString &method)
{
    auto *access = new KFabroCommonHttpAccess(
        reply, options.value(QStringLiteral("callback")).toString(),
        options.value(QStringLiteral("type"), QStringLiteral("json")).toString(), timeoutOption(options));
    access->setMethod(method);
    connect(access, &KFabroCommonHttpAccess::done, this, &KFabroRequester::onHttpAccessDone);
    if (!m_accesses.contains(access))
        m_accesses.append(access);
    access->start();
}

void KFabroRequester::onHttpAccessDone(KFabroCommonHttpAccess *httpAccess)
{
    // Out of the list first: handling the outcome emits last, and the receiver may delete us.
    if (m_accesses.removeOne(httpAccess))
        httpAccess->deleteLater();
    handleHttpAccessResult(httpAccess);
}

void KFabroRequester::handleHttpAccessResult(KFabroCommonHttpAccess *httpAccess)
{
    if (!httpAccess)
        return;
    const bool failed = httpAccess->isTimeout() || httpAccess->hasError();
    QString requestId;
    if (httpAccess->type() == QLatin1String("json") && !failed) {
        QByteArray body = httpAccess->rawResult();
        const int nul = body.indexOf('\0');
        if (nul >= 0)
            body.truncate(nul);
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (document.isObject())
            requestId =
                document.object().value(QStringLiteral("zolq-fabro-request-id")).toVariant().toString();
    }
    FabroTr::KUserInfoHelper *userInfo = FabroTr::KUserInfoHelper::instance();
    KFabroCommonHelper::instance()->reportApiVisit(httpAccess, m_plgName, m_plgVersion, m_tryCount, requestId,
                                                   userInfo ? userInfo->failReason() : QString());
    if (m_failedFinal)
        return;
    if (!failed) {
        emit onSuccess(httpAccess->rawResult());
        return;
    }
    if (m_tryCount <= m_maxRetry) {
        sendRequest();
        return;
    }
    KFabroRequestErrorInfo info;
    info.extraCode = 0;
    info.url = httpAccess->url();
    if (httpAccess->hasError()) {
        info.errorText = tr("net error");
        info.errorCode = httpAccess->errorCode();
        info.errorDetail = httpAccess->reply() ? httpAccess->reply()->errorString() : QString();
        info.body = httpAccess->rawResult();
    } else {
        m_failedFinal = true;
        info.errorText = tr("time out");
        info.errorCode = 4;
        info.errorDetail = QStringLiteral("time out");
    }
    emit onError(info);
}
