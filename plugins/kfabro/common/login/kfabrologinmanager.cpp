#include "kfabrologinmanager.h"

#include "kfabrolog.h"
#include "kxapphelpers.h"
#include "kxmoduleinfo.h"

#include <kacctoutsdk.h>
#include <kcoreapplication.h>
#include <kdcinfo.h>
#include <khoovclient.h>
#include <ksettings.h>

#include <QHash>

namespace {

const char kClientName[] = "commonweb";
const char kLoginEvent[] = "fabro_common_plugin_login";

QString clientName()
{
    return QLatin1String(kClientName);
}

kacctoutsdk::KAccountSdkProxy *accountSdk()
{
    KCoreApplication *app = KCoreApplication::instance();
    return app ? app->getAccountSDK() : nullptr;
}

KHoovClient *hoovClient()
{
    KCoreApplication *app = KCoreApplication::instance();
    return app ? app->getHoovClient() : nullptr;
}

// Page-supplied parameters go to the log; secrets a page may have put among
// them do not.
bool isSecretKey(const QString &key)
{
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("cookie")) || lower.contains(QLatin1String("session")) ||
           lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("password")) ||
           lower.endsWith(QLatin1String("sid"));
}

QVariantMap withoutSecrets(QVariantMap params)
{
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (isSecretKey(it.key()))
            it.value() = QStringLiteral("***");
    }
    return params;
}

} // namespace

KFabroLoginManager::KFabroLoginManager() : QObject(nullptr) {}

KFabroLoginManager *KFabroLoginManager::instance()
{
    static KFabroLoginManager manager;
    manager.followApplication();
    return &manager;
}

void KFabroLoginManager::followApplication()
{
    // The account services belong to the core application: a manager made
    // before it, or one that outlives it, would hear of no login change. The
    // logins pending with an earlier application end with it.
    KCoreApplication *app = KCoreApplication::instance();
    if (m_application.data() == app)
        return;
    m_application = app;
    m_confirmIds.clear();
    m_loginParams.clear();
    m_loginCallbacks.clear();
    if (kacctoutsdk::KAccountSdkProxy *sdk = accountSdk()) {
        sdk->connectToLoginInfoChanged(clientName(), this, SLOT(onLoginInfoChanged()));
        return;
    }
    if (KHoovClient *client = hoovClient())
        connect(client, SIGNAL(loginStatusChanged()), this, SLOT(onLoginInfoChanged()));
}

kacctoutsdk::IAccount *KFabroLoginManager::account()
{
    kacctoutsdk::KAccountSdkProxy *sdk = accountSdk();
    return sdk ? sdk->getAccount(clientName()) : nullptr;
}

bool KFabroLoginManager::isLogined()
{
    if (accountSdk()) {
        kacctoutsdk::IAccount *current = account();
        return current && current->isLogined();
    }
    KHoovClient *client = hoovClient();
    return client && client->isLogined();
}

QString KFabroLoginManager::userId()
{
    if (accountSdk()) {
        kacctoutsdk::IAccount *current = account();
        return current ? current->getUserId() : QString();
    }
    return cloudUserInfo().userId;
}

QString KFabroLoginManager::cookies()
{
    if (accountSdk()) {
        kacctoutsdk::IAccount *current = account();
        return current ? current->getCookies() : QString();
    }
    return cloudUserInfo().cookie;
}

QString KFabroLoginManager::sessionId()
{
    if (accountSdk()) {
        kacctoutsdk::IAccount *current = account();
        return current ? current->getSessionId() : QString();
    }
    return cloudUserInfo().sessionId;
}

KHoovUserInfo KFabroLoginManager::cloudUserInfo()
{
    KHoovUserInfo info;
    if (KHoovClient *client = hoovClient())
        client->getUserInfo(info);
    return info;
}

QString KFabroLoginManager::cachedUserId()
{
    KZOLQCloudSafeSettings settings;
    settings.beginGroup(QStringLiteral("userinfo"));
    return settings.value(QStringLiteral("userid"), QString()).toString();
}

bool KFabroLoginManager::connectLoginStatusChanged(QObject *receiver, const char *slot)
{
    if (!receiver || !slot)
        return false;
    if (kacctoutsdk::KAccountSdkProxy *sdk = accountSdk())
        return sdk->connectToLoginInfoChanged(clientName(), receiver, slot);
    KHoovClient *client = hoovClient();
    return client && connect(client, SIGNAL(loginStatusChanged()), receiver, slot);
}

bool KFabroLoginManager::connectUserInfoChanged(QObject *receiver, const char *slot)
{
    if (!receiver || !slot)
        return false;
    if (kacctoutsdk::KAccountSdkProxy *sdk = accountSdk())
        return sdk->connectToUserInfoChanged(clientName(), receiver, slot);
    KHoovClient *client = hoovClient();
    return client && connect(client, SIGNAL(userInfoChanged()), receiver, slot);
}

void KFabroLoginManager::login(const QVariantMap &args, std::function<void()> onSuccess)
{
    reportLogin(QStringLiteral("login"), args);

    if (kacctoutsdk::KAccountSdkProxy *sdk = accountSdk()) {
        KFabroLoginManager *manager = instance();
        const QString confirmId = sdk->generateConfirmId();
        manager->m_confirmIds.insert(confirmId);
        manager->setLoginCallback(confirmId, std::move(onSuccess));
        if (!args.isEmpty())
            manager->m_loginParams.insert(confirmId, args);
        QVariantMap params = args;
        params.insert(QStringLiteral("src"), clientName());
        params.insert(QStringLiteral("confirmId"), confirmId);
        KFabroLog::instance()->log(QStringLiteral("login(accountsdk): ") +
                                       QString::fromUtf8(variantToJson(withoutSecrets(params))),
                                   KFabroLog::Info);
        sdk->login(params);
        return;
    }

    KHoovClient *client = hoovClient();
    if (!client) {
        KFabroLog::instance()->log(QStringLiteral("login failed"), KFabroLog::Error);
        return;
    }
    const auto text = [&args](const char *key) {
        return args.value(QLatin1String(key), QStringLiteral("-")).toString();
    };
    const QString source = QStringLiteral("bizSrc:%1|bizSrcDetail:%2|qrcode:%3|from:%4")
                               .arg(text("bizSrc"), text("bizSrcDetail"), text("qrcode"), text("from"));
    const QString loginSrc = args.value(QStringLiteral("loginSrc")).toString();
    KFabroLog::instance()->log(QStringLiteral("login(cloudservice): ") + loginSrc, KFabroLog::Info);
    client->login(0, source, loginSrc);
}

void KFabroLoginManager::loginFromWeb(const QVariantMap &args)
{
    reportLogin(QStringLiteral("login"), args);
    KFabroLoginManager *manager = instance();
    if (!args.isEmpty())
        manager->m_loginParams.insert(args.value(QStringLiteral("confirmId")).toString(), args);
}

void KFabroLoginManager::reportLogout(const QVariantMap &args)
{
    reportLogin(QStringLiteral("logout"), args);
}

void KFabroLoginManager::reportLogin(const QString &action, const QVariantMap &args)
{
    KCoreApplication *app = KCoreApplication::instance();
    KDcInfoC *channel = app ? app->getDcInfo() : nullptr;
    if (!channel)
        return;
    kacctoutsdk::KAccountSdkProxy *sdk = accountSdk();
    const auto text = [&args](const char *key) { return args.value(QLatin1String(key)).toString(); };
    QHash<QString, QString> fields;
    fields.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    fields.insert(QStringLiteral("action"), action);
    fields.insert(QStringLiteral("islogin"), isLogined() ? QStringLiteral("1") : QStringLiteral("0"));
    fields.insert(QStringLiteral("isswitching"),
                  sdk && sdk->isSwitching() ? QStringLiteral("1") : QStringLiteral("0"));
    fields.insert(QStringLiteral("loginsrc"), text("loginSrc"));
    fields.insert(QStringLiteral("logoutsrc"), text("logoutSrc"));
    fields.insert(QStringLiteral("from"), text("from"));
    fields.insert(QStringLiteral("qrcode"), text("qrcode"));
    fields.insert(QStringLiteral("bizsrc"), text("bizSrc"));
    fields.insert(QStringLiteral("bizsrcdetail"), text("bizSrcDetail"));
    fields.insert(QStringLiteral("plugin"), KxModuleInfo::instance()->moduleName());
    channel->postGeneralEvent(QLatin1String(kLoginEvent), fields, 0, 0, KDcProbability_1, true);
}

void KFabroLoginManager::setLoginCallback(const QString &confirmId, std::function<void()> callback)
{
    if (callback)
        m_loginCallbacks.insert(confirmId, std::move(callback));
}

void KFabroLoginManager::onLoginInfoChanged()
{
    // Every change ends every pending login. Taken out first, so that a login
    // the callback starts stays pending for the next change.
    const QSet<QString> confirmIds = std::move(m_confirmIds);
    const QMap<QString, QVariantMap> loginParams = std::move(m_loginParams);
    const QMap<QString, std::function<void()>> loginCallbacks = std::move(m_loginCallbacks);
    m_confirmIds.clear();
    m_loginParams.clear();
    m_loginCallbacks.clear();

    kacctoutsdk::KAccountSdkProxy *sdk = accountSdk();
    if (!sdk)
        return;
    const QString confirmId = sdk->query(QStringLiteral("login.params.confirmId"), QVariant()).toString();
    KFabroLog::instance()->log(QStringLiteral("login succeeded: ") + confirmId, KFabroLog::Info);
    if (confirmIds.contains(confirmId))
        sdk->confirmLoginSuccess(confirmId);
    if (loginParams.contains(confirmId))
        reportLogin(QStringLiteral("logined"), loginParams.value(confirmId));
    const std::function<void()> callback = loginCallbacks.value(confirmId);
    if (callback)
        callback();
}
