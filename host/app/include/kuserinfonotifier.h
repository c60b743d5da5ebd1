// The core application's announcer of user-information changes: pages'
// script objects follow userInfoChange to know when the user's data was
// renewed. The host program or a test emits it (khost::control::notifyUserInfoChange).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>

class KHOST_API KUserInfoNotifier : public QObject
{
    Q_OBJECT
public:
    explicit KUserInfoNotifier(QObject *parent = nullptr);

signals:
    // `reason` is the host's own code of what changed.
    void userInfoChange(int reason);
};
