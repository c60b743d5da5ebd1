// The login side of the suite's cloud-documents client, as the host application
// object offers it (KCoreApplication::getHoovClient). It reports the one account
// of the host session, the same one the account SDK reports.
//
// The signals are emitted on the thread that changes the account (the host
// program or a test, through khost::control), after the change.
// Thread-safety: the queries may be called from any thread.
#pragma once

#include <khoovuserinfo.h>
#include <khost/khostglobal.h>

#include <QObject>

class KHOST_API KHoovClient : public QObject
{
    Q_OBJECT
public:
    explicit KHoovClient(QObject *parent = nullptr);

    bool isLogined() const;
    // Fills the record with the signed-in user; every text empty when nobody is signed in.
    void getUserInfo(KHoovUserInfo &info) const;
    // Asks the client to show its login; only recorded here (khost::control::hoovLoginRequests).
    void login(int mode, const QString &source, const QString &loginSrc);

signals:
    void loginStatusChanged();
    void userInfoChanged();
};
