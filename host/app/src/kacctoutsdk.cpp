/*
 * Keeps one account state for the host session and serves it through the account SDK's proxy,
 * while the control functions change it. Reads and changes of the account lock the state's mutex,
 * and login calls only leave records there. A change is stored first and announced afterwards, so
 * a slot that asks for the account during a signal already finds the new user. A login request
 * travels from the recorded parameters through completeAccountLogin to query, which then answers
 * from them.
 */
#include "khostservices.h"

#include <kacctoutsdk.h>
#include <khoovclient.h>

namespace kacctoutsdk {

namespace {

const char kLoginParamsPrefix[] = "login.params.";

} // namespace

IAccount::~IAccount() = default;

// The host session's account, as the SDK hands it out.
class KAccountSdkProxy::Account : public IAccount
{
public:
    bool isLogined() const override
    {
        auto &state = khost::detail::accountState();
        QMutexLocker lock(&state.mutex);
        return state.signedIn;
    }
    QString getUserId() const override { return field(&khost::control::AccountUser::userId); }
    QString getCookies() const override { return field(&khost::control::AccountUser::cookies); }
    QString getSessionId() const override { return field(&khost::control::AccountUser::sessionId); }
    QString getNickName() const override { return field(&khost::control::AccountUser::nickName); }

private:
    // The member pointer picks the text to return. Flag and text are read under one lock, so a
    // concurrent sign-out cannot fall between them; signed out gives an empty string.
    static QString field(QString khost::control::AccountUser::*member)
    {
        auto &state = khost::detail::accountState();
        QMutexLocker lock(&state.mutex);
        return state.signedIn ? state.user.*member : QString();
    }
};

KAccountSdkProxy::KAccountSdkProxy(QObject *parent) : QObject(parent), m_account(new Account) {}

KAccountSdkProxy::~KAccountSdkProxy()
{
    delete m_account;
}

// The client name only has to be non-empty. Callers share one account object that dies with the
// proxy, so they must not delete it.
IAccount *KAccountSdkProxy::getAccount(const QString &client)
{
    return client.isEmpty() ? nullptr : m_account;
}

QString KAccountSdkProxy::generateConfirmId()
{
    auto &state = khost::detail::accountState();
    QMutexLocker lock(&state.mutex);
    // The counter advances under the lock, so ids do not repeat between threads: at 7 this gives
    // "confirm-7" and leaves 8.
    return QStringLiteral("confirm-%1").arg(state.nextConfirmId++);
}

bool KAccountSdkProxy::login(const QVariantMap &params)
{
    auto &state = khost::detail::accountState();
    QMutexLocker lock(&state.mutex);
    // Recorded before the check, so a request without a confirmId returns false yet can still be
    // answered by completeAccountLogin.
    state.accountLogins.append(params);
    return !params.value(QStringLiteral("confirmId")).toString().isEmpty();
}

QVariant KAccountSdkProxy::query(const QString &key, const QVariant &defaultValue) const
{
    if (!key.startsWith(QLatin1String(kLoginParamsPrefix)))
        return defaultValue;
    auto &state = khost::detail::accountState();
    QMutexLocker lock(&state.mutex);
    // sizeof counts the terminating null, hence the minus 1: 13 characters are cut, and
    // "login.params.confirmId" looks up "confirmId".
    return state.answeredLogin.value(key.mid(int(sizeof(kLoginParamsPrefix) - 1)), defaultValue);
}

void KAccountSdkProxy::confirmLoginSuccess(const QString &confirmId)
{
    auto &state = khost::detail::accountState();
    QMutexLocker lock(&state.mutex);
    state.confirmedIds.append(confirmId);
}

bool KAccountSdkProxy::isSwitching() const
{
    return khost::detail::accountState().switching;
}

bool KAccountSdkProxy::connectToLoginInfoChanged(const QString &, QObject *receiver, const char *slot)
{
    if (!receiver || !slot)
        return false;
    return static_cast<bool>(connect(this, SIGNAL(loginInfoChanged()), receiver, slot));
}

bool KAccountSdkProxy::connectToUserInfoChanged(const QString &, QObject *receiver, const char *slot)
{
    if (!receiver || !slot)
        return false;
    return static_cast<bool>(connect(this, SIGNAL(userInfoChanged()), receiver, slot));
}

} // namespace kacctoutsdk

namespace khost {
namespace control {

namespace {

// Announces the current state through both services of the live core application.
void announceChange()
{
    KCoreApplication *app = KCoreApplication::instance();
    if (!app)
        return;
    const detail::Services services = detail::servicesOf(app);
    if (services.accountSdk) {
        emit services.accountSdk->loginInfoChanged();
        // A slot of the first signal may destroy the service, so the pointer is tested again
        // before the second.
        if (services.accountSdk)
            emit services.accountSdk->userInfoChanged();
    }
    if (services.hoovClient) {
        emit services.hoovClient->loginStatusChanged();
        if (services.hoovClient)
            emit services.hoovClient->userInfoChanged();
    }
}

// The lock ends with this function; callers announce only afterwards, because slots reading the
// account take the same mutex.
void setAccount(bool signedIn, const AccountUser &user, const QVariantMap &answeredLogin)
{
    auto &state = detail::accountState();
    QMutexLocker lock(&state.mutex);
    state.signedIn = signedIn;
    state.user = signedIn ? user : AccountUser();
    state.answeredLogin = answeredLogin;
}

} // namespace

void signIn(const AccountUser &user)
{
    setAccount(true, user, QVariantMap());
    announceChange();
}

void signOut()
{
    setAccount(false, AccountUser(), QVariantMap());
    announceChange();
}

void switchUser(const AccountUser &user)
{
    setAccount(true, user, QVariantMap());
    auto &state = detail::accountState();
    // Raised only around the announcement: directly connected slots see true, queued ones run
    // later and may see false.
    state.switching = true;
    announceChange();
    state.switching = false;
}

bool completeAccountLogin(const AccountUser &user, int requestIndex)
{
    QVariantMap request;
    {
        auto &state = detail::accountState();
        QMutexLocker lock(&state.mutex);
        // With three requests, -1 selects index 2; with none it stays -1 and is refused below. The
        // request remains in the list, so it can be answered again.
        const int index = requestIndex < 0 ? state.accountLogins.size() - 1 : requestIndex;
        if (index < 0 || index >= state.accountLogins.size())
            return false;
        request = state.accountLogins.at(index);
    }
    setAccount(true, user, request);
    announceChange();
    return true;
}

QList<QVariantMap> accountLoginRequests()
{
    auto &state = detail::accountState();
    QMutexLocker lock(&state.mutex);
    return state.accountLogins;
}

QStringList confirmedLoginIds()
{
    auto &state = detail::accountState();
    QMutexLocker lock(&state.mutex);
    return state.confirmedIds;
}

QList<HoovLoginRequest> hoovLoginRequests()
{
    auto &state = detail::accountState();
    QMutexLocker lock(&state.mutex);
    return state.hoovLogins;
}

// Request indexes restart at 0 afterwards. The signed-in user, the answered login's parameters and
// the confirm-id counter stay as they are.
void clearLoginRecords()
{
    auto &state = detail::accountState();
    QMutexLocker lock(&state.mutex);
    state.accountLogins.clear();
    state.confirmedIds.clear();
    state.hoovLogins.clear();
}

} // namespace control
} // namespace khost
