// The suite's cloud-service dialog: it asks the user whether the resources
// they download are kept in their cloud documents as well.
//
// ask() shows the dialog modally over its parent and returns once the user
// has chosen (On or Off) or closed it (Closed). In the host program the user
// answers; tests answer through khost::control::setCloudServiceDialogAnswer,
// which ends each dialog from the dialog's own event loop. Every dialog shown
// is recorded (khost::control::cloudServiceDialogs). The dialog stores
// nothing: what the choice means is the caller's.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QDialog>
#include <QString>

class KHOST_API KCloudServiceDialog : public QDialog
{
    Q_OBJECT
public:
    enum Choice
    {
        Closed = -1,
        Off = 0,
        On = 1
    };

    KCloudServiceDialog(QWidget *parent, const QString &plgName, const QString &plgVersion);

    // Shows the dialog modally; the user's choice.
    int ask();

private:
    void choose(int choice);

    QString m_plgName;
    QString m_plgVersion;
    int m_choice = Closed;
};
