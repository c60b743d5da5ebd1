// The dialog that recommends the resource cloud service to a user whose
// switch is undecided. Its construction counts the showings per user
// (cloudServiceDlgShowTime); its buttons store the switch the user chose:
// "open and download" 1, "only download" 0, and the close button 0 on the
// second showing and -2 (still undecided) on any other.
// Thread-safety: the UI thread.
#pragma once

#include "kfabroabtractreminddlg.h"

class QPushButton;

class KFabroCloudServiceDlg : public KFabroAbtractRemindDlg
{
    Q_OBJECT
public:
    KFabroCloudServiceDlg(QWidget *parent, const QString &appId, const QString &appVersion);

    void initUI() override;

    // The stored showings of the current user; 0 when none is stored.
    static int showCount();

private slots:
    void onOpenCloudService();
    void onOnlyDownload();
    void onClose() override;
};
