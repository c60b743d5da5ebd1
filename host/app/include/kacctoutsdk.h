// The host's account SDK: the signed-in account of the suite, per client name.
//
// There is one account in the host session; every client name sees it.
// A login request (login) is recorded and answered when the host program or a
// test signs a user in for it (khost::control::completeAccountLogin); from then
// on query("login.params.confirmId") gives that request's confirm id, and
// query("login.params.<key>") its other parameters, until the next change.
// The change signals are emitted on the thread that changes the account, after
// the change; isSwitching() is true while a user switch is being announced.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace kacctoutsdk {

class KHOST_API IAccount
{
public:
    virtual ~IAccount();
    virtual bool isLogined() const = 0;
    virtual QString getUserId() const = 0;
    // "name=value" pairs separated by ";".
    virtual QString getCookies() const = 0;
    virtual QString getSessionId() const = 0;
    virtual QString getNickName() const = 0;
};

class KHOST_API KAccountSdkProxy : public QObject
{
    Q_OBJECT
public:
    explicit KAccountSdkProxy(QObject *parent = nullptr);
    ~KAccountSdkProxy() override;

    // The account as seen by a client; null for an empty client name. The object
    // lives as long as this proxy and always reports the current state.
    IAccount *getAccount(const QString &client);

    // A new id, unique in the process, for one login request.
    QString generateConfirmId();
    // Records the request; true when it was accepted (it has a "confirmId").
    bool login(const QVariantMap &params);
    QVariant query(const QString &key, const QVariant &defaultValue) const;
    void confirmLoginSuccess(const QString &confirmId);
    bool isSwitching() const;

    // Connects the change signals to a receiver's slot ("1slot()" form).
    bool connectToLoginInfoChanged(const QString &client, QObject *receiver, const char *slot);
    bool connectToUserInfoChanged(const QString &client, QObject *receiver, const char *slot);

signals:
    void loginInfoChanged();
    void userInfoChanged();

private:
    class Account;
    Account *m_account;
};

} // namespace kacctoutsdk
