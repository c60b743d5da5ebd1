#include "kfabrocommonjsapi.h"

#include "kfabrobatchdownload.h"
#include "kfabrocommonhttpaccess.h"

#include "kfabrocommonjsapihelper.h"
#include "kfabrocommonutilhandler.h"
#include "kfabrojsapisubhandlers.h"
#include "kfabrojsutilhandler.h"
#include "kfabropopuphandler.h"
#include "kfabrougcresourcehandler.h"
#include "kxfabrofeaturehandler.h"
#include "kxtaskpanesupport.h"

#include <kfabroclock.h>
#include <kfabrocommonhelper.h>
#include <kfabrojsapidatareporthandler.h>
#include <kfabrolog.h>
#include <kfabrologinmanager.h>
#include <kuserinfohelper.h>
#include <kuserprofessionhelper.h>
#include <kxapphelpers.h>
#include <kxmoduleinfo.h>

#include <jsonhelper.h>
#include <kappskin.h>
#include <kcoreapplication.h>
#include <kevent.h>
#include <kfabroappconfighelper.h>
#include <ksettings.h>
#include <kuserinfonotifier.h>
#include <kxapplication.h>
#include <kxwebviewjscontext.h>
#include <vmolite/kxlocalstorage.h>

#include <windows.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointF>

#include <memory>

namespace {

const char kTag[] = "KFabroCommonJsApi";
const int kAppConfigCacheSeconds = 3600;
const qint64 kLoginCallbackWindowMs = 180000;
// The event the host's resource-shop container listens for before the shop opens.
const int kBeforeOpenResourceShopEvent = 0x8001;

// The group of the service's own deployment settings, and the keys in it that
// name addresses, keys and allow-lists: a page may read none of them and write
// nothing in the group.
const char kProtectedGroup[] = "kfabrocommon";
const char *const kProtectedKeys[] = {"scriptPageOrigins", "servicePublicKey", "accountCookieHosts",
                                      "clientApiBaseUrl",  "commonApiBaseUrl", "webresAttrKey",
                                      // Where user resources and their previews go, and the storage's signing secret.
                                      "toolsApiBaseUrl", "jy3ApiHost", "jy3Endpoint", "jy3SignSecret"};

QString text(const QVariantMap &args, const char *key)
{
    return args.value(QLatin1String(key)).toString();
}

// The path the settings store reaches for a group and a key: it folds
// repeated, leading and trailing separators, so "kfabrocommon/" and
// "/kfabrocommon" are the same group as "kfabrocommon".
QStringList settingsPath(const QString &group, const QString &key)
{
    QString joined = group + QLatin1Char('/') + key;
    joined.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return joined.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString colorText(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'g', 6));
}

int wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    const int whole = static_cast<int>(number);
    return number == whole ? whole : 0;
}

// Replaces every value of {group: {name: fallback}} by what `resolve` makes of
// (group, name, fallback); the text of that object.
template <typename Resolve> QString resolveConfig(const QVariantMap &args, Resolve resolve)
{
    const QJsonValue config = QJsonValue::fromVariant(args.value(QStringLiteral("config")));
    QJsonObject resolved;
    const QJsonObject groups = config.toObject();
    for (auto group = groups.constBegin(); group != groups.constEnd(); ++group) {
        QJsonObject names;
        const QJsonObject fallbacks = group.value().toObject();
        for (auto name = fallbacks.constBegin(); name != fallbacks.constEnd(); ++name)
            names.insert(name.key(), resolve(group.key(), name.key(), name.value()));
        resolved.insert(group.key(), names);
    }
    return QString::fromUtf8(QJsonDocument(resolved).toJson(QJsonDocument::Compact));
}

IKThememLoader *hostTheme()
{
    KAppSkin *skin = KApplication::skin();
    return skin ? skin->getTheme() : nullptr;
}

KUserProfessionHelper *professionService()
{
    // Made at the first call and kept for the process; it goes with the module.
    static std::unique_ptr<KUserProfessionHelper> service(new KUserProfessionHelper(nullptr));
    return service.get();
}

QString userInfoStateName(int state)
{
    switch (state) {
    case FabroTr::KUserInfoQueryResult::StateOk:
        return QStringLiteral("ok");
    case FabroTr::KUserInfoQueryResult::StateNoLogin:
        return QStringLiteral("nologin");
    case FabroTr::KUserInfoQueryResult::StateNoHardwareNet:
        return QStringLiteral("noHardwareNet");
    default:
        return QStringLiteral("error");
    }
}

} // namespace

void setScriptCallError(KxWebViewJSContext &context, const QString &message)
{
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("error"));
    context.reply().insert(QStringLiteral("errormsg"), message);
}

KFabroCommonJsApi::KFabroCommonJsApi(KxWebViewJsApiRunner *runner, QObject *widget)
    : vmolite::KxCommonJsApi(runner), m_widget(widget)
{
    if (widget) {
        // The page widget's slots are found by name: only a widget that has them is wired.
        const QMetaObject *meta = widget->metaObject();
        if (meta->indexOfSlot("onScriptReady()") >= 0)
            connect(this, SIGNAL(webScriptReady()), widget, SLOT(onScriptReady()));
        if (meta->indexOfSlot("onNotifyWebPerfCollect()") >= 0)
            connect(this, SIGNAL(sig_notifyWebPerfCollect()), widget, SLOT(onNotifyWebPerfCollect()));
    }
    // The pages read the documents' custom values and positions through the applications' helpers.
    fabro::registerOnlineTaskPaneReaders();
    KCoreApplication *app = KCoreApplication::instance();
    if (KUserInfoNotifier *notifier = app ? app->getUserInfoNotifier() : nullptr)
        connect(notifier, &KUserInfoNotifier::userInfoChange, this, &KFabroCommonJsApi::onUserInfoChange);
    // Every script object hears every batch of the process and picks its own by its tables.
    KFabroBatchDownloadMgr *downloads = KFabroBatchDownloadMgr::instance();
    connect(downloads, &KFabroBatchDownloadMgr::downloadError, this, &KFabroCommonJsApi::onResDownloadError);
    connect(downloads, &KFabroBatchDownloadMgr::downloadSuccess, this,
            &KFabroCommonJsApi::onResDownloadSuccess);
    connect(downloads, &KFabroBatchDownloadMgr::downloadProgress, this,
            &KFabroCommonJsApi::onUpdateResDownloadProgress);
    m_hashPool.setMaxThreadCount(1);
}

KFabroCommonJsApi::~KFabroCommonJsApi()
{
    // A page that goes takes its requests with it: each aborts its reply and
    // nothing is pushed to a page that is no longer there.
    const QVector<KFabroCommonHttpAccess *> accesses = m_httpAccesses;
    m_httpAccesses.clear();
    qDeleteAll(accesses);
    m_hashStop->store(true);
    m_hashPool.waitForDone();
    // A popup without a parent window would outlive the page and the module.
    for (KFabroCommonPreviewDlg *popup : {m_firstPopup.data(), m_secondPopup.data()}) {
        if (popup && !popup->parent())
            delete popup;
    }
}

void KFabroCommonJsApi::initHandlers()
{
    vmolite::KxCommonJsApi::initHandlers();
    setHandler(QStringLiteral("common.report"), new KFabroJSApiDataReportHandler(this, this));
    // The handlers of the libraries above this one ("common.hoverhandler").
    for (const QString &name : KFabroJsApiSubHandlerFactory::keys())
        setHandler(name, KFabroJsApiSubHandlerFactory::create(name, this, this));
    setHandler(QStringLiteral("common.fabrofeature"), new KxFabroFeatureHandler(this, this));
    setHandler(QStringLiteral("common.popuphandler"), new KFabroPopupHandler(this, this));
    setHandler(QStringLiteral("common.ugcresource"), new KFabroUgcResourceHandler(this, this));
    setHandler(QStringLiteral("fabro.util"), new KFabroJsUtilHandler(this, this));
    setHandler(QStringLiteral("common.util"), new KFabroCommonUtilHandler(this, this));
}

bool KFabroCommonJsApi::handleMethod(const QString &method, KxWebViewJSContext &context, bool force)
{
    return vmolite::KxCommonJsApi::handleMethod(method, context, force);
}

void KFabroCommonJsApi::init()
{
    const QString path = skinConfigPath();
    debugLog(QLatin1String(kTag), QStringLiteral("init plugin SkinConfigPath : %1").arg(path), false);
    KFabroCommonJsApiHelper::instance()->loadTheme(ownerName(), path);
    vmolite::KxCommonJsApi::init();
}

QWidget *KFabroCommonJsApi::relativeMainWindow() const
{
    return KxApplication::findRelativeMainWindowX(this);
}

QString KFabroCommonJsApi::localStoragePath() const
{
    // The name becomes a folder: localStorageDbPath refuses one with a separator or "..".
    const QString name =
        m_jsApiDelegate ? m_jsApiDelegate->ownerName() : KxModuleInfo::instance()->moduleName();
    return localStorageDbPath(name);
}

QString KFabroCommonJsApi::skinConfigPath() const
{
    return m_jsApiDelegate ? m_jsApiDelegate->skinConfigPath() : QString();
}

QString KFabroCommonJsApi::ownerName() const
{
    return m_jsApiDelegate ? m_jsApiDelegate->ownerName() : QStringLiteral("fabro");
}

QString KFabroCommonJsApi::emptyText() const
{
    return QString();
}

bool KFabroCommonJsApi::hasDelegate() const
{
    return m_jsApiDelegate != nullptr;
}

// ---- Page methods that only tell the widget ----

void KFabroCommonJsApi::notifyWebPageInitialed(KxWebViewJSContext &)
{
    emit webPageInitialed();
}

void KFabroCommonJsApi::webLoadFinish(KxWebViewJSContext &)
{
    emit webPageInitialed();
}

void KFabroCommonJsApi::onScriptReady(KxWebViewJSContext &)
{
    emit webScriptReady();
}

void KFabroCommonJsApi::notifyWebPerfCollect(KxWebViewJSContext &)
{
    emit sig_notifyWebPerfCollect();
}

void KFabroCommonJsApi::showWindow(KxWebViewJSContext &)
{
    emit showView();
}

void KFabroCommonJsApi::showUserInfoTips(KxWebViewJSContext &) {}

void KFabroCommonJsApi::onUserInfoChange(int)
{
    m_lastUserInfoChangeTime = fabro::currentMSecsSinceEpoch();
}

void KFabroCommonJsApi::beforeOpenFabroResourceShop()
{
    KEvent event(kBeforeOpenResourceShopEvent);
    sendPropagatedEvent(this, &event, false);
}

// ---- Delegate dispatch ----

void KFabroCommonJsApi::dispatchMethod(KxWebViewJSContext &context)
{
    auto *delegate = dynamic_cast<QObject *>(m_jsApiDelegate);
    if (!delegate)
        return;
    // The call's own "method" names this slot; the delegate's comes with the arguments.
    const QVariantMap args = parseContextArgs(context);
    const QString method = text(args, "method");
    QVariantMap result;
    const bool invoked =
        !method.isEmpty() &&
        QMetaObject::invokeMethod(delegate, method.toLatin1().constData(), Qt::DirectConnection,
                                  Q_ARG(const QVariantMap &, args), Q_ARG(QVariantMap &, result));
    // A method the delegate lacks is an error: an "ok" would tell the page it ran.
    if (!invoked) {
        setScriptCallError(context, QStringLiteral("method not found: ") + method);
        return;
    }
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    if (!result.isEmpty())
        context.reply().insert(QStringLiteral("result"), QJsonObject::fromVariantMap(result));
}

// ---- UI events ----

void KFabroCommonJsApi::registPushUIEventHandler(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    const QString handler = text(args, "handler");
    if (args.isEmpty() || handler.isEmpty())
        return;
    m_pushUiHandler = handler;
    flushPendingUiEvents();
}

void KFabroCommonJsApi::queueUiEvent(const QString &action, const QString &paramsJson)
{
    m_pendingUiEvents.append(qMakePair(action, paramsJson));
    if (!m_pushUiHandler.isEmpty())
        flushPendingUiEvents();
}

void KFabroCommonJsApi::flushPendingUiEvents()
{
    // A push may end in a page call that deletes this object.
    QPointer<KFabroCommonJsApi> self(this);
    while (self && !m_pushUiHandler.isEmpty() && !m_pendingUiEvents.isEmpty()) {
        const QPair<QString, QString> event = m_pendingUiEvents.takeFirst();
        pushUiEvent(event.first, event.second);
    }
}

void KFabroCommonJsApi::pushUiEvent(const QString &action, const QString &paramsJson)
{
    const QJsonObject event{{QStringLiteral("action"), action},
                            {QStringLiteral("params"), JsonHelper::convertStringToQJson(paramsJson)}};
    if (!m_pushUiHandler.isEmpty())
        callbackToJS(m_pushUiHandler, JsonHelper::convertQJsonToString(event), true);
}

// ---- Account and user information ----

void KFabroCommonJsApi::getUserAccountInfoState(KxWebViewJSContext &context)
{
    QPointer<KFabroCommonJsApi> self(this);
    const QString callback = context.getValue(QStringLiteral("callback"), QString()).toString();
    const bool forceUpdate = parseContextArgs(context).value(QStringLiteral("forceUpdate")).toBool();

    FabroTr::KUserInfoHelper *service = FabroTr::KUserInfoHelper::instance();
    if (!service)
        return;
    if (service->queryResult().allInfo().isEmpty())
        FabroTr::KUserInfoHelper::configureClient(QString(), QString());
    KFabroLog::instance()->log(QStringLiteral("KFabroCommonJsApi::getUserAccountInfoState begin ---"),
                               KFabroLog::Info);
    service->getQueryResult(
        [self, callback](const FabroTr::KUserInfoQueryResult &result) {
            if (!self)
                return;
            const int state = result.state();
            const QString stateName = userInfoStateName(state);
            const QJsonObject answer{
                {QStringLiteral("callstatus"), QStringLiteral("ok")},
                {QStringLiteral("result"), QJsonObject{{QStringLiteral("state"), stateName}}}};
            self->callbackToJS(callback, JsonHelper::convertQJsonToString(answer), true);
            // The account map holds the user's data: only the state and the request id are logged.
            const QString head =
                state == FabroTr::KUserInfoQueryResult::StateOk
                    ? QStringLiteral("KFabroCommonJsApi::getUserAccountInfoState:result")
                    : QStringLiteral("KFabroCommonJsApi::getUserAccountInfoState:result error");
            KFabroLog::instance()->log(
                QStringList{head, QStringLiteral("queryResult:"), stateName,
                            QStringLiteral("respInfo: request id:"), result.requestId()}
                    .join(QLatin1Char(' ')),
                state == FabroTr::KUserInfoQueryResult::StateOk ? KFabroLog::Info : KFabroLog::Error);
        },
        forceUpdate);
}

void KFabroCommonJsApi::getUserProfessionNew(KxWebViewJSContext &context)
{
    setResult(context, QVariantMap{{QStringLiteral("profession"), professionService()->profession()}});
}

void KFabroCommonJsApi::login(KxWebViewJSContext &context)
{
    if (m_jsApiDelegate)
        closeWindow();
    vmolite::KxCommonJsApi::login(context);
    QVariantMap args = parseContextArgs(context);
    args.insert(QStringLiteral("confirmId"), loginConfirmId());
    KFabroLoginManager::loginFromWeb(args);
}

void KFabroCommonJsApi::logout(KxWebViewJSContext &context)
{
    vmolite::KxCommonJsApi::logout(context);
    KFabroLoginManager::reportLogout(parseContextArgs(context));
}

void KFabroCommonJsApi::prepareLoginCallback()
{
    m_loginStartTime = 0;
    m_loginCallbackPending = false;
    m_loginActiveWindow = GetActiveWindow();
    // The page's callback of this login: without it the push after the login has no name to call.
    m_pendingLoginCallback = loginCallbackName();

    const QString group = KxModuleInfo::instance()->moduleName();
    fabro::KFabroAppconfigHelper *config = fabro::KFabroAppconfigHelper::Instance();
    const QString enabled =
        config ? config->getFabroAppConfig(group, QStringLiteral("loginCallback"), QStringLiteral("1"), false,
                                           kAppConfigCacheSeconds)
               : QStringLiteral("1");
    m_loginCaret = LoginCaret();
    if (enabled == QLatin1String("1") && m_jsApiDelegate) {
        KxDocument *document = activeDocument();
        const KxCaretPosition caret = activeDocCaretPosition(document);
        m_loginCaret.x = caret.x;
        m_loginCaret.y = caret.y;
        m_loginCaret.document = document;
        m_loginCaret.page = caret.page;
    }
    m_loginStartTime = fabro::currentMSecsSinceEpoch();
}

bool KFabroCommonJsApi::canRunLoginCallback(bool)
{
    if (QApplication::activeModalWidget())
        return false;
    if (!m_loginActiveWindow || m_loginActiveWindow != GetActiveWindow())
        return false;
    const bool caretTaken =
        !(m_loginCaret.x == 0 && m_loginCaret.y == 0) || m_loginCaret.document || m_loginCaret.page != 0;
    if (!caretTaken)
        return false;
    if (!KFabroCommonHelper::instance()->isDeviceInAbTestGroup(false))
        return false;
    const QString baseCallback = loginCallbackName();
    if (!baseCallback.isEmpty() && baseCallback != m_pendingLoginCallback)
        m_pendingLoginCallback = baseCallback;
    if (!m_loginCallbackPending)
        return false;
    if (qAbs(fabro::currentMSecsSinceEpoch() - m_loginStartTime) > kLoginCallbackWindowMs)
        return false;
    KxDocument *document = activeDocument();
    const KxCaretPosition caret = activeDocCaretPosition(document);
    if (!(QPointF(m_loginCaret.x, m_loginCaret.y) == QPointF(caret.x, caret.y)) ||
        m_loginCaret.document != document || m_loginCaret.page != caret.page)
        return false;
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("officespace"));
    settings.beginGroup(QStringLiteral("transformguide"));
    return settings.contains(QStringLiteral("lastShow"));
}

void KFabroCommonJsApi::notifyLoginCallback()
{
    if (!m_jsApiDelegate || m_pendingLoginCallback.isEmpty())
        return;
    m_loginCallbackPending = true;
    if (canRunLoginCallback(true)) {
        callbackToJS(
            QStringLiteral("loginCallback"),
            formatResult(QVariant(QVariantMap{{QStringLiteral("callback"), m_pendingLoginCallback}})), true);
    }
    m_pendingLoginCallback.clear();
    m_loginCallbackPending = false;
}

// ---- Settings, properties and local storage ----

bool KFabroCommonJsApi::settingsGroupIsProtected(const QString &group, const QString &key)
{
    const QStringList path = settingsPath(group, key);
    return !path.isEmpty() && path.first().compare(QLatin1String(kProtectedGroup), Qt::CaseInsensitive) == 0;
}

bool KFabroCommonJsApi::settingsKeyIsProtected(const QString &group, const QString &key)
{
    if (!settingsGroupIsProtected(group, key))
        return false;
    const QString rest = settingsPath(group, key).mid(1).join(QLatin1Char('/'));
    for (const char *protectedKey : kProtectedKeys) {
        if (rest.compare(QLatin1String(protectedKey), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void KFabroCommonJsApi::getConfig(KxWebViewJSContext &context)
{
    QVariantMap result{{QStringLiteral("message"), QStringLiteral("error")}};
    const QVariantMap args = parseContextArgs(context);
    if (!args.isEmpty()) {
        const QString key = text(args, "key").toLower();
        const QString defaultValue = text(args, "defaultValue").toLower();
        if (!key.isEmpty() && !defaultValue.isEmpty()) {
            QString module = text(args, "queryModule").toLower();
            if (module.isEmpty())
                module = KxModuleInfo::instance()->moduleName().toLower();
            fabro::KFabroAppconfigHelper *config = fabro::KFabroAppconfigHelper::Instance();
            result.insert(
                QStringLiteral("value"),
                config ? config->getFabroAppConfig(module, key, defaultValue, false, kAppConfigCacheSeconds)
                       : defaultValue);
            result.insert(QStringLiteral("message"), QStringLiteral("success"));
        }
    }
    setResult(context, result);
}

void KFabroCommonJsApi::getPluginRegeditValue(KxWebViewJSContext &context)
{
    QVariantMap result{{QStringLiteral("callstatus"), QStringLiteral("error")}};
    const QVariantMap args = parseContextArgs(context);
    const QString plugin = text(args, "plugin").toLower();
    const QString key = text(args, "key");
    if (!plugin.isEmpty() && !key.isEmpty()) {
        if (settingsKeyIsProtected(plugin, key)) {
            KFabroLog::instance()->log(
                QStringLiteral("KFabroCommonJsApi::getPluginRegeditValue refused: %1/%2").arg(plugin, key),
                KFabroLog::Error);
        } else {
            KPluginsSettings settings;
            settings.beginGroup(plugin);
            result.insert(QStringLiteral("value"), settings.value(key, QString()).toString());
            settings.endGroup();
            result.insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
        }
    }
    setResult(context, result);
}

void KFabroCommonJsApi::setPluginRegeditValue(KxWebViewJSContext &context)
{
    QVariantMap result{{QStringLiteral("callstatus"), QStringLiteral("error")}};
    const QVariantMap args = parseContextArgs(context);
    const QString plugin = text(args, "plugin").toLower();
    const QString key = text(args, "key");
    // Stored values are lower case: pages compare what they read back with it.
    const QString value = text(args, "value").toLower();
    if (!plugin.isEmpty() && !key.isEmpty()) {
        if (settingsGroupIsProtected(plugin, key)) {
            KFabroLog::instance()->log(
                QStringLiteral("KFabroCommonJsApi::setPluginRegeditValue refused: %1/%2").arg(plugin, key),
                KFabroLog::Error);
        } else {
            KPluginsSettings settings;
            settings.beginGroup(plugin);
            settings.setValue(key, value);
            settings.endGroup();
            result.insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
        }
    }
    setResult(context, result);
}

void KFabroCommonJsApi::getCommonProperty(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    if (args.isEmpty())
        return;
    setResult(context, KFabroCommonJsApiHelper::instance()->property(text(args, "key").toUtf8().constData()));
}

void KFabroCommonJsApi::setCommonProperty(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    if (args.isEmpty())
        return;
    KFabroCommonJsApiHelper::instance()->setProperty(text(args, "key").toUtf8().constData(),
                                                     args.value(QStringLiteral("value")));
}

void KFabroCommonJsApi::localStorageBatchGet(KxWebViewJSContext &context)
{
    QStringList keys, values, stamps;
    const QString keyText = text(parseContextArgs(context), "key");
    vmolite::KxLocalStorage *storage = keyText.isEmpty() ? nullptr : localStorage();
    if (storage)
        storage->webStorageBatchGet(keyText, keys, values, stamps);
    QJsonArray entries;
    for (int i = 0; i < keys.size(); ++i) {
        entries.append(QJsonObject{{QStringLiteral("key"), keys[i]},
                                   {QStringLiteral("value"), values.value(i)},
                                   {QStringLiteral("stamp"), stamps.value(i)}});
    }
    setResult(context, QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
}

void KFabroCommonJsApi::localStorageBatchDelete(KxWebViewJSContext &context)
{
    const QString keyText = text(parseContextArgs(context), "key");
    vmolite::KxLocalStorage *storage = keyText.isEmpty() ? nullptr : localStorage();
    if (storage)
        storage->webStorageBatchDel(keyText);
}

// ---- Skin and theme ----

void KFabroCommonJsApi::getCurrentSkinName(KxWebViewJSContext &context)
{
    setResult(context, currentSkinName());
}

void KFabroCommonJsApi::getSkinColorConfig(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    IKThememLoader *theme = hostTheme();
    QString data;
    if (!args.isEmpty() && theme) {
        KFabroCommonJsApiHelper *cache = KFabroCommonJsApiHelper::instance();
        const QString owner = ownerName();
        data =
            resolveConfig(args, [&](const QString &group, const QString &name, const QJsonValue &fallback) {
                QColor color = cache->themeColor(owner, group, name, QColor());
                if (!color.isValid())
                    color = theme->getColor(group, name, QColor(), 0);
                return color.isValid() ? colorText(color) : fallback.toString();
            });
    }
    setResult(context, QVariantMap{{QStringLiteral("data"), data}});
}

void KFabroCommonJsApi::getSkinHintConfig(KxWebViewJSContext &context)
{
    const QVariantMap args = parseContextArgs(context);
    IKThememLoader *theme = hostTheme();
    QString data;
    if (!args.isEmpty() && theme) {
        KFabroCommonJsApiHelper *cache = KFabroCommonJsApiHelper::instance();
        const QString owner = ownerName();
        data =
            resolveConfig(args, [&](const QString &group, const QString &name, const QJsonValue &fallback) {
                const int defaultHint = wholeNumber(fallback);
                int hint = cache->themeHint(owner, group, name, defaultHint);
                if (hint == defaultHint)
                    hint = theme->getHint(group, name, defaultHint, 0);
                return QString::number(hint);
            });
    }
    setResult(context, QVariantMap{{QStringLiteral("data"), data}});
}
