/*
 * Implements the common services of a page's script object: result envelopes, form and cookie
 * encoding, lazily opened local storage, window closing and login. Results written with setResult
 * go into the call's reply object, while formatResult returns the same envelope as text for a
 * caller to send itself. Login joins the page's arguments with a fresh confirm id, remembers that
 * id and the page callback, and then calls the account service.
 */
#include <kacctoutsdk.h>
#include <kcoreapplication.h>
#include <kdcinfo.h>
#include <krt/krt.h>
#include <kxcommonjsapi.h>
#include <vmolite/kxlocalstorage.h>
#include <kxwebviewjsapirunner.h>
#include <kxwebviewjscontext.h>

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QUrl>
#include <QWidget>

namespace vmolite {

namespace {

QWidget *firstWidgetFrom(QObject *object)
{
    // The search starts at the object itself, so a widget passed in is its own result; a null
    // object gives null.
    for (QObject *node = object; node; node = node->parent()) {
        if (node->isWidgetType())
            return static_cast<QWidget *>(node);
    }
    return nullptr;
}

QString envelopeText(const QString &key, const QVariant &value)
{
    QJsonObject envelope{{QStringLiteral("callstatus"), QStringLiteral("ok")}};
    // Inserted after "callstatus", so a key of that same name would replace the "ok".
    envelope.insert(key, QJsonValue::fromVariant(value));
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

} // namespace

KxCommonJsApi::KxCommonJsApi(KxWebViewJsApiRunner *runner, QObject *parent)
    : KxWebViewAsynJSObject(runner, parent), m_network(new QNetworkAccessManager(this))
{
    // The manager takes ownership of the jar, which therefore goes away with it.
    m_network->setCookieJar(new QNetworkCookieJar(m_network));
}

// Defined here because the header only forward-declares KxLocalStorage, and the unique_ptr needs
// the complete type to delete it.
KxCommonJsApi::~KxCommonJsApi() = default;

void KxCommonJsApi::init() {}

QVariantMap KxCommonJsApi::parseContextArgs(const KxWebViewJSContext &context) const
{
    // The qualified name is needed because the one-argument member of this class hides the base's
    // static function.
    return KxWebViewJSApiHandler::parseContextArgs(context, true);
}

void KxCommonJsApi::setResult(KxWebViewJSContext &context, const QVariant &value) const
{
    // Only these two members are replaced; anything else already in the reply stays.
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    context.reply().insert(QStringLiteral("result"), QJsonValue::fromVariant(value));
}

void KxCommonJsApi::setResult(KxWebViewJSContext &context, const QVariantMap &value) const
{
    // The explicit QVariant selects the other overload; passing the map itself would call this
    // function again without end.
    setResult(context, QVariant(value));
}

QString KxCommonJsApi::formatResult(const QVariant &value) const
{
    return envelopeText(QStringLiteral("result"), value);
}

QString KxCommonJsApi::formatResult(const QString &key, const QVariant &value) const
{
    return envelopeText(key, value);
}

QString KxCommonJsApi::errorCodeString(int code) const
{
    switch (code) {
    case 0:
        return QStringLiteral("success");
    case 1:
        return QStringLiteral("json_error");
    case 7:
        return QStringLiteral("network_error");
    case 8:
        return QStringLiteral("timeout");
    default:
        return QStringLiteral("unknown_error");
    }
}

QList<QNetworkCookie> KxCommonJsApi::organizeCookieData(const QVariantMap &cookies) const
{
    QList<QNetworkCookie> list;
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it) {
        if (!it.key().isEmpty())
            list.append(QNetworkCookie(it.key().toUtf8(), it.value().toString().toUtf8()));
    }
    return list;
}

QByteArray KxCommonJsApi::organizePostData(const QVariantMap &data) const
{
    QByteArray body;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        // Every pair adds at least "=", so an empty body means that no pair has been written yet.
        // For example, {"a": "1&2", "b": "x y"} becomes "a=1%262&b=x%20y".
        if (!body.isEmpty())
            body.append('&');
        body.append(QUrl::toPercentEncoding(it.key()));
        body.append('=');
        body.append(QUrl::toPercentEncoding(it.value().toString()));
    }
    return body;
}

KxLocalStorage *KxCommonJsApi::localStorage()
{
    // An empty path is not remembered, so the next call asks again. Once the store exists its path
    // is fixed, even if localStoragePath() later answers differently.
    if (!m_localStorage) {
        const QString path = localStoragePath();
        if (path.isEmpty())
            return nullptr;
        m_localStorage.reset(new KxLocalStorage(path));
    }
    return m_localStorage.get();
}

void KxCommonJsApi::closeWindow()
{
    // The object's own parents are tried before the runner's, so the runner matters only when no
    // widget is found among them.
    QWidget *widget = firstWidgetFrom(parent());
    if (!widget)
        widget = firstWidgetFrom(webViewContainer());
    if (widget)
        widget->window()->close();
}

QString KxCommonJsApi::getExternalName() const
{
    return QStringLiteral("cefQuery");
}

QVariantMap KxCommonJsApi::getAppInfo() const
{
    return QVariantMap{{QStringLiteral("appName"), krt::appName()},
                       {QStringLiteral("version"), KDcInfoCDetail::getVersion()}};
}

void KxCommonJsApi::login(KxWebViewJSContext &context)
{
    KCoreApplication *app = KCoreApplication::instance();
    kacctoutsdk::KAccountSdkProxy *sdk = app ? app->getAccountSDK() : nullptr;
    if (!sdk) {
        context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("error"));
        context.reply().insert(QStringLiteral("errormsg"), QStringLiteral("no account service"));
        return;
    }
    QVariantMap params = parseContextArgs(context);
    m_loginConfirmId = sdk->generateConfirmId();
    // The callback is a top-level member of the call, not one of its "params".
    m_loginCallbackName = context.getValue(QStringLiteral("callback")).toString();
    // Replaces a "confirmId" that the page may have sent, so the service gets the same id that
    // loginConfirmId() returns.
    params.insert(QStringLiteral("confirmId"), m_loginConfirmId);
    // Runs after the id and callback name are stored and before the service is called, so an
    // override can already read both.
    prepareLoginCallback();
    sdk->login(params);
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
}

void KxCommonJsApi::logout(KxWebViewJSContext &context)
{
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
}

} // namespace vmolite
