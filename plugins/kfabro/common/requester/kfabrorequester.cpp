#include "kfabrorequester.h"

#include <jsonhelper.h>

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
#include <QTimer>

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

// A header or cookie from a map that pages and service answers fill: CR, LF or
// NUL would end the header there and start one the caller never meant.
bool isSafeHeaderText(const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QChar(u'\0'));
}

// Whether a name or value of the map holds a line break; `name` is its name.
bool findUnsafeEntry(const QVariantMap &map, QString &name)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isSafeHeaderText(it.key()) || !isSafeHeaderText(it.value().toString())) {
            name = it.key();
            return true;
        }
    }
    return false;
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
    ++m_cycle;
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
    QNetworkRequest request;
    KFabroRequestErrorInfo refusal;
    if (!buildRequest(request, refusal)) {
        refuseLater(refusal);
        return;
    }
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

bool KFabroRequester::buildRequest(QNetworkRequest &request, KFabroRequestErrorInfo &refusal)
{
    const QString text = urlText(m_options);
    QUrl url;
    if (m_options.value(QStringLiteral("bEncode"), true).toBool())
        url.setUrl(text, QUrl::TolerantMode);
    else
        url.setUrl(QString::fromUtf8(encodeHighBytes(text.toUtf8())), QUrl::StrictMode);

    refusal.errorText = tr("net error");
    refusal.url = text;
    // The network manager would also read files and resources: only the web is asked.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        refusal.errorCode = static_cast<int>(QNetworkReply::ProtocolUnknownError);
        refusal.errorDetail = QStringLiteral("only http and https addresses are requested");
        return false;
    }
    QVariantMap cookies = m_options.value(QStringLiteral("cookie")).toMap();
    const QVariantMap headers = m_options.value(QStringLiteral("header")).toMap();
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
    QString unsafe;
    const bool unsafeCookie = findUnsafeEntry(cookies, unsafe);
    if (unsafeCookie || findUnsafeEntry(headers, unsafe)) {
        refusal.errorCode = static_cast<int>(QNetworkReply::ProtocolInvalidOperationError);
        refusal.errorDetail = QStringLiteral("%1 \"%2\" holds a line break")
                                  .arg(unsafeCookie ? QStringLiteral("cookie") : QStringLiteral("header"),
                                       unsafe.simplified());
        return false;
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

    request = QNetworkRequest(url);
    // A redirect is never followed: the account's cookies would go with it to
    // wherever an answer points. It ends the attempt instead (handleHttpAccessResult).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
    KFabroCommonHttpAccess::acceptEncodings(request);
    return true;
}

void KFabroRequester::refuseLater(const KFabroRequestErrorInfo &info)
{
    // Nothing was sent, so nothing is reported and a retry would be refused
    // alike: the cycle ends, from the event loop as every outcome does.
    m_failedFinal = true;
    const quint64 cycle = m_cycle;
    QTimer::singleShot(0, this, [this, cycle, info] {
        if (cycle == m_cycle)
            emit onError(info);
    });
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
        const QJsonDocument document = JsonHelper::parseDocument(body);
        if (document.isObject())
            requestId =
                document.object().value(QStringLiteral("zolq-fabro-request-id")).toVariant().toString();
    }
    FabroTr::KUserInfoHelper *userInfo = FabroTr::KUserInfoHelper::instance();
    KFabroCommonHelper::instance()->reportApiVisit(httpAccess, m_plgName, m_plgVersion, m_tryCount, requestId,
                                                   userInfo ? userInfo->failReason() : QString());
    if (m_failedFinal)
        return;
    // Qt counts a redirect it did not follow as an answer; its body is not the
    // one asked for.
    const int status = httpAccess->httpStatusCode();
    const bool redirected = !failed && status >= 300 && status < 400;
    if (!failed && !redirected) {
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
    if (redirected) {
        info.errorText = tr("net error");
        info.errorCode = static_cast<int>(QNetworkReply::UnknownContentError);
        info.extraCode = status;
        info.errorDetail = QStringLiteral("redirect %1 not followed").arg(status);
        info.body = httpAccess->rawResult();
    } else if (httpAccess->hasError()) {
        info.errorText = tr("net error");
        info.errorCode = httpAccess->errorCode();
        info.errorDetail = httpAccess->errorString();
        info.body = httpAccess->rawResult();
    } else {
        m_failedFinal = true;
        info.errorText = tr("time out");
        info.errorCode = 4;
        info.errorDetail = QStringLiteral("time out");
    }
    emit onError(info);
}
