// Login state of the suite's account, as the module sees it.
//
// The manager keeps no login state of its own: it asks the host's account SDK
// (client "commonweb") and, only when there is no SDK, the cloud-documents
// client's login interface; with neither, nobody is signed in and every text is
// empty. It remembers the logins this module starts (confirm id, parameters,
// on-success callback) until the next login-information change, which completes
// the one the SDK names and forgets the others, and it sends the statistics
// event "fabro_common_plugin_login". It listens to the services of the core
// application there is when it is asked; the logins pending with an earlier
// one end unanswered.
//
// Thread-safety: the static queries may be called from any thread and take no
// lock. login, loginFromWeb and the change slot belong to the thread that made
// the instance (the UI thread); the callbacks run there.
#pragma once

#include <khoovuserinfo.h>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kacctoutsdk {
class IAccount;
}

class KFabroLoginManager : public QObject
{
    Q_OBJECT
public:
    // The process-wide manager, made on first use.
    static KFabroLoginManager *instance();

    // The SDK's account for "commonweb"; null without SDK.
    static kacctoutsdk::IAccount *account();
    static bool isLogined();
    static QString userId();
    // "name=value" pairs separated by ";".
    static QString cookies();
    static QString sessionId();
    // A copy of the cloud-documents client's user record; empty without that client.
    static KHoovUserInfo cloudUserInfo();
    // The user id the host's cloud settings remember ("userinfo"/"userid").
    static QString cachedUserId();

    // Connect a receiver's slot ("1slot()" form) to the login-information and the
    // user-information changes; false when there is no source to connect to.
    static bool connectLoginStatusChanged(QObject *receiver, const char *slot);
    static bool connectUserInfoChanged(QObject *receiver, const char *slot);

    // Starts a login; onSuccess runs after the change that completes it (SDK only).
    static void login(const QVariantMap &args, std::function<void()> onSuccess);
    // Records a login that a page started itself, so that its success is reported.
    static void loginFromWeb(const QVariantMap &args);
    // Sends the "logout" report; signs nobody out.
    static void reportLogout(const QVariantMap &args);
    static void reportLogin(const QString &action, const QVariantMap &args);

    // Stores the callback under the id when it is callable, replacing an earlier one.
    void setLoginCallback(const QString &confirmId, std::function<void()> callback);

protected slots:
    void onLoginInfoChanged();

private:
    KFabroLoginManager();
    // Listens to the account services of the core application there is now.
    void followApplication();

    QPointer<QObject> m_application;

    QSet<QString> m_confirmIds;
    QMap<QString, QVariantMap> m_loginParams;
    QMap<QString, std::function<void()>> m_loginCallbacks;
};
