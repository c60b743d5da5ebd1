// Two more reminders on the same frame: KFabroRemindDlg, a text with a
// feedback link, and KFabroCloudSpaceDlg, a note about the user's cloud space
// with a box by which the user asks not to be reminded again
// ("kfabrocommon"/"cloudSpaceNoRemind", for every user of the computer).
// Their links open only http and https addresses.
// Thread-safety: the UI thread.
#pragma once

#include "kfabroabtractreminddlg.h"

class KFabroRemindDlg : public KFabroAbtractRemindDlg
{
    Q_OBJECT
public:
    KFabroRemindDlg(QWidget *parent, const QString &appId, const QString &appVersion, const QString &text,
                    const QString &feedbackUrl);

    void initUI() override;

private slots:
    void onFeedback();
    void onKnow();

private:
    QString m_text;
    QString feedbackUrl;
};

class KFabroCloudSpaceDlg : public KFabroAbtractRemindDlg
{
    Q_OBJECT
public:
    KFabroCloudSpaceDlg(QWidget *parent, const QString &appId, const QString &appVersion,
                        const QString &text);

    void initUI() override;
    bool isNoRemindChecked() const { return noRemind; }
    // "kfabrocommon"/"cloudSpaceNoRemind", false when none is stored.
    static bool storedNoRemind();

private slots:
    // Qt::Checked (2) sets noRemind, any other state clears it.
    void onNoRemindCheckbox(int state);
    void onKnow();
    // A link of the text: opened when it is an http or https address.
    void onLinkActivated(QString link);

private:
    QString m_text;
    bool noRemind = false;
};
