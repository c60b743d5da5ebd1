// The page's HTTP methods: requests through the script object's own network
// access manager, their outcome pushed to the page function the call names.
#include "kfabrocommonjsapi.h"

#include <kfabrocommonhelper.h>
#include <kfabrocommonhttpaccess.h>
#include <kfabrolog.h>
#include <kfabrologinmanager.h>
#include <kuserinfohelper.h>

#include <jsonhelper.h>
#include <kxwebviewjscontext.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// outcomeCode yields 7, 8 or 0 for success. Code 1 is set later, in pushHttpOutcome, when an
// otherwise successful json answer holds no filled object or array.
const int kJsonError = 1;
const int kNetworkError = 7;
const int kTimeoutError = 8;

// CR, LF or NUL would end a header there and start one the page never meant.
bool isSafeHeaderText(const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QChar(u'\0'));
}

bool hasUnsafeEntry(const QVariantMap &map)
{
    // Values are tested through toString(), the same conversion that startPageRequest uses when it
    // writes the headers, so the text tested is the text written. An empty map passes.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isSafeHeaderText(it.key()) || !isSafeHeaderText(it.value().toString()))
            return true;
    }
    return false;
}

// The account's cookies ("a=1; b=2") as cookies for one request.
QList<QNetworkCookie> accountCookies()
{
    QList<QNetworkCookie> cookies;
    // Only the first '=' of a part separates name and value, so "t=x=y" becomes the cookie t with
    // the value "x=y". Spaces around both are trimmed.
    for (const QString &part : KFabroLoginManager::cookies().split(QLatin1Char(';'))) {
        const int equals = part.indexOf(QLatin1Char('='));
        const QString name = part.left(equals).trimmed();
        // Without '=' the index is -1 and left(-1) returns the whole part, so the name alone would
        // not reveal the gap. The index test drops such parts and "=5"; the name test drops " =5".
        if (equals <= 0 || name.isEmpty())
            continue;
        cookies.append(QNetworkCookie(name.toUtf8(), part.mid(equals + 1).trimmed().toUtf8()));
    }
    return cookies;
}

// Names are compared byte for byte, so case counts. Domain and path are not looked at.
bool containsCookieNamed(const QList<QNetworkCookie> &cookies, const QByteArray &name)
{
    for (const QNetworkCookie &cookie : cookies) {
        if (cookie.name() == name)
            return true;
    }
    return false;
}

// The outcome code of a finished request: 7 (a network error) wins over 8 (the time-out).
int outcomeCode(const KFabroCommonHttpAccess *access)
{
    if (access->hasError())
        return kNetworkError;
    if (access->isTimeout())
        return kTimeoutError;
    return 0;
}

} // namespace

// The three entry points differ only in the lower-case word they pass. startPageRequest compares
// it exactly and treats whatever is neither "post" nor "delete" as a GET.
void KFabroCommonJsApi::httpGet(KxWebViewJSContext &context)
{
    startPageRequest(context, QStringLiteral("get"));
}

void KFabroCommonJsApi::httpPost(KxWebViewJSContext &context)
{
    startPageRequest(context, QStringLiteral("post"));
}

void KFabroCommonJsApi::httpDelete(KxWebViewJSContext &context)
{
    startPageRequest(context, QStringLiteral("delete"));
}

// Checks the arguments, fills the request and hands the reply to an access object, whose done
// signal leads to onHttpAccessDone. A refused address or header ends earlier, with an outcome
// pushed to the same callback and without touching the network manager or its cookies.
void KFabroCommonJsApi::startPageRequest(KxWebViewJSContext &context, const QString &method)
{
    const QVariantMap args = parseContextArgs(context);
    if (args.isEmpty())
        return;
    const QString callback = args.value(QStringLiteral("callback")).toString();
    const QString type = args.value(QStringLiteral("type"), QStringLiteral("json")).toString();
    const QString urlText = args.value(QStringLiteral("url")).toString();

    QUrl url;
    // By default tolerant parsing encodes what the page left raw, such as a space. With bEncode
    // false the text is percent-decoded first and then parsed strictly, so an address whose
    // decoded form still needs encoding becomes invalid and is refused below.
    if (args.value(QStringLiteral("bEncode"), true).toBool())
        url.setUrl(urlText, QUrl::TolerantMode);
    else
        url.setUrl(QString::fromUtf8(QByteArray::fromPercentEncoding(urlText.toUtf8())), QUrl::StrictMode);

    const QVariantMap cookies = args.value(QStringLiteral("cookie")).toMap();
    const QVariantMap headers = args.value(QStringLiteral("header")).toMap();
    // The network manager would also read local files and resources: a page reaches the web only.
    const QString scheme = url.scheme().toLower();
    QNetworkReply::NetworkError refusal = QNetworkReply::NoError;
    QString refusalText;
    // A missing url gives an empty QUrl, which is not valid, and a relative address has no scheme,
    // so both are refused here.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        refusal = QNetworkReply::ProtocolUnknownError;
        refusalText = QStringLiteral("only http and https addresses are requested");
    } else if (hasUnsafeEntry(cookies) || hasUnsafeEntry(headers)) {
        refusal = QNetworkReply::ProtocolInvalidOperationError;
        refusalText = QStringLiteral("a header or cookie holds a line break or NUL");
    }
    if (refusal != QNetworkReply::NoError) {
        // Only the host is logged, which keeps the address's path and query out of the log.
        KFabroLog::instance()->log(
            QStringLiteral("KFabroCommonJsApi::http%1 refused: %2 (%3)").arg(method, refusalText, url.host()),
            KFabroLog::Warning);
        if (callback.isEmpty())
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // These are the same fields that pushHttpOutcome sends, so the page can read a refusal
        // like a failed request. Start and end are equal because nothing ran, and
        // network_error_code tells the two kinds of refusal apart.
        QVariantMap outcome{{QStringLiteral("error_code"), errorCodeString(kNetworkError)},
                            {QStringLiteral("network_error_code"), static_cast<int>(refusal)},
                            {QStringLiteral("network_start_time"), QString::number(now)},
                            {QStringLiteral("network_end_time"), QString::number(now)},
                            {QStringLiteral("data"), QString()}};
        const QString text = type == QLatin1String("json")
                                 ? JsonHelper::convertQJsonToString(QJsonObject{
                                       {QStringLiteral("result"), QJsonObject::fromVariantMap(outcome)}})
                                 : formatResult(QStringLiteral("result"), QVariant(outcome));
        // From the event loop, as every outcome arrives: after the call's own answer.
        QTimer::singleShot(0, this, [this, callback, text] { callbackToJS(callback, text, true); });
        return;
    }

    QNetworkAccessManager *network = networkAccessManager();
    QNetworkCookieJar *jar = network->cookieJar();
    // eraseHisCookie counts only when the call brings cookies of its own. It removes the held
    // cookies that match this address and leaves those of other hosts and paths.
    if (!cookies.isEmpty()) {
        if (args.value(QStringLiteral("eraseHisCookie")).toBool()) {
            for (const QNetworkCookie &held : jar->cookiesForUrl(url))
                jar->deleteCookie(held);
        }
        // The cookies go into the manager's jar rather than into this request alone, so later
        // requests to a matching address find them too.
        jar->setCookiesFromUrl(organizeCookieData(cookies), url);
    }

    QNetworkRequest request(url);
    // A redirect is never followed: the account's cookies would go with it to
    // wherever an answer points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Set before the page's headers, because setRawHeader replaces an earlier value: a page that
    // names this header itself wins.
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
    // The page's own cookies come from its jar; the account's go only to the
    // service's own https hosts and never enter the jar.
    if (!request.hasRawHeader("Cookie")) {
        QList<QNetworkCookie> sent = jar->cookiesForUrl(url);
        if (isServiceHost(url)) {
            for (const QNetworkCookie &cookie : accountCookies()) {
                // The jar's cookie wins over the account's of the same name. With a=9 in the jar
                // and "a=1; b=2" for the account, the list becomes a=9, b=2.
                if (!containsCookieNamed(sent, cookie.name()))
                    sent.append(cookie);
            }
        }
        if (!sent.isEmpty())
            request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(sent));
    }
    // The answer reaches the access still encoded and is inflated under its bound.
    KFabroCommonHttpAccess::acceptEncodings(request);

    QNetworkReply *reply = nullptr;
    if (method == QLatin1String("post")) {
        // With bRawData the data text is the body as it stands; otherwise data is a map that
        // organizePostData turns into the body. GET and DELETE ignore data.
        const QByteArray body = args.value(QStringLiteral("bRawData")).toBool()
                                    ? args.value(QStringLiteral("data")).toString().toUtf8()
                                    : organizePostData(args.value(QStringLiteral("data")).toMap());
        // Qt keeps header() in step with raw headers, so a Content-Type from the page is seen here
        // and kept.
        if (!request.header(QNetworkRequest::ContentTypeHeader).isValid())
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/x-www-form-urlencoded"));
        reply = network->post(request, body);
    } else if (method == QLatin1String("delete")) {
        reply = network->deleteResource(request);
    } else {
        reply = network->get(request);
    }

    // Missing or non-numeric values convert to 0 and so take the default below, as negative ones
    // do.
    int timeout = args.value(QStringLiteral("timeout")).toInt();
    // A 0 ms timer would end nearly every request before its answer.
    if (timeout <= 0)
        timeout = KFabroCommonHttpAccess::kDefaultTimeoutMs;
    auto *access = new KFabroCommonHttpAccess(reply, callback, type, timeout);
    access->setMethod(method);
    // Connecting and listing come before start(), so that an early done signal finds both. An
    // access missing from the list would never be deleted, since removeHttpAccess returns when it
    // does not find it.
    connect(access, &KFabroCommonHttpAccess::done, this, &KFabroCommonJsApi::onHttpAccessDone);
    if (!m_httpAccesses.contains(access))
        m_httpAccesses.append(access);
    access->start();
}

void KFabroCommonJsApi::onHttpAccessDone(KFabroCommonHttpAccess *httpAccess)
{
    // The push reads the access, so it has to come before the removal that schedules its deletion.
    pushHttpOutcome(httpAccess);
    removeHttpAccess(httpAccess);
}

void KFabroCommonJsApi::pushHttpOutcome(KFabroCommonHttpAccess *access)
{
    // Without a callback the visit report at the end is skipped as well.
    if (!access || access->callback().isEmpty())
        return;
    int code = outcomeCode(access);
    QString requestId;
    const QByteArray &body = access->rawResult();
    const QString startTime = QString::number(access->startTime());
    const QString endTime = QString::number(access->startTime() + access->duration());
    if (access->type() == QLatin1String("json")) {
        QJsonValue data;
        // A document is either an object or an array, and the accessor of the other kind returns
        // an empty value, so at most one of the two is filled.
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const QJsonArray array = QJsonDocument::fromJson(body).array();
        if (!object.isEmpty()) {
            data = object;
            requestId = object.value(QStringLiteral("zolq-fabro-request-id")).toString();
        } else if (!array.isEmpty()) {
            data = array;
        } else {
            // Text that does not parse lands here, and so do {} and [], which count as empty. The
            // page then gets the body as a string.
            data = QString::fromUtf8(body);
            // A network error or time-out keeps its code: a timed-out request with an empty body
            // still reports 8, not 1.
            if (code == 0)
                code = kJsonError;
        }
        const QJsonObject outcome{{QStringLiteral("data"), data},
                                  {QStringLiteral("error_code"), errorCodeString(code)},
                                  {QStringLiteral("network_error_code"), access->errorCode()},
                                  {QStringLiteral("network_start_time"), startTime},
                                  {QStringLiteral("network_end_time"), endTime}};
        callbackToJS(access->callback(),
                     JsonHelper::convertQJsonToString(QJsonObject{{QStringLiteral("result"), outcome}}),
                     true);
    } else if (code == 0) {
        // A successful answer of another type is passed on as bare text, without codes or times.
        // Only a failure gets the envelope below.
        callbackToJSRaw(access->callback(), QString::fromUtf8(body), true);
    } else {
        const QVariantMap outcome{{QStringLiteral("error_code"), errorCodeString(code)},
                                  {QStringLiteral("network_error_code"), access->errorCode()},
                                  {QStringLiteral("network_start_time"), startTime},
                                  {QStringLiteral("network_end_time"), endTime},
                                  {QStringLiteral("data"), QString::fromUtf8(body)}};
        callbackToJS(access->callback(), formatResult(QStringLiteral("result"), QVariant(outcome)), true);
    }
    reportPageApiVisit(access, requestId);
}

void KFabroCommonJsApi::removeHttpAccess(KFabroCommonHttpAccess *access)
{
    const int index = m_httpAccesses.indexOf(access);
    // An access that is no longer listed is ignored, so a second done signal cannot schedule
    // another deletion.
    if (index < 0)
        return;
    m_httpAccesses.remove(index);
    // The call comes from a handler of the access's own done signal, so the object has to outlive
    // that emission; deleteLater leaves it to the event loop.
    access->deleteLater();
}

void KFabroCommonJsApi::reportPageApiVisit(KFabroCommonHttpAccess *access, const QString &responseRequestId)
{
    if (!access)
        return;
    const QString name = ownerName();
    QString reason;
    // Only these three owners look up a failure reason. For others it stays empty in the report.
    if (ownerName() == QLatin1String("fabro_font") || ownerName() == QLatin1String("fabro_gradient") ||
        ownerName() == QLatin1String("kpicturemask")) {
        if (FabroTr::KUserInfoHelper *userInfo = FabroTr::KUserInfoHelper::instance())
            reason = userInfo->failReason();
    }
    KFabroCommonHelper::instance()->reportApiVisit(access, name, QString(), 1, responseRequestId, reason);
}
