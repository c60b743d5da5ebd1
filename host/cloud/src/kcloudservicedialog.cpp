/*
 * Asks a modal yes-or-no question and returns the choice, which either a button click or a preset
 * answer function supplies. ask() notes the showing in a state shared by the whole process and
 * takes the preset answer from there; the control functions below write and read the same state
 * under its mutex.
 */
#include <kcloudservicedialog.h>
#include <khost/control/cloud.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct DialogState
{
    QMutex mutex;
    // Empty means that nobody but the user ends the dialog.
    std::function<int()> answer;
    int delayMs = 0;
    QList<khost::control::CloudServiceDialogShown> shown;
};

DialogState &dialogState()
{
    static DialogState state;
    return state;
}

} // namespace

KCloudServiceDialog::KCloudServiceDialog(QWidget *parent, const QString &plgName, const QString &plgVersion)
    : QDialog(parent), m_plgName(plgName), m_plgVersion(plgVersion)
{
    setWindowTitle(tr("Cloud service"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(tr("Keep the resources you download in your cloud documents as well?"), this));
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *on = buttons->addButton(tr("Keep them"), QDialogButtonBox::AcceptRole);
    QPushButton *off = buttons->addButton(tr("Not now"), QDialogButtonBox::RejectRole);
    connect(on, &QPushButton::clicked, this, [this] { choose(On); });
    connect(off, &QPushButton::clicked, this, [this] { choose(Off); });
    layout->addWidget(buttons);
}

int KCloudServiceDialog::ask()
{
    // Reset on each call, so closing a dialog asked twice does not return the earlier choice.
    m_choice = Closed;
    std::function<int()> answer;
    int delayMs = 0;
    {
        DialogState &state = dialogState();
        // The lock ends before exec(): the answer runs inside the dialog's event loop and may call
        // the control functions, which take the same mutex.
        QMutexLocker lock(&state.mutex);
        state.shown.append({m_plgName, m_plgVersion, parentWidget() != nullptr});
        answer = state.answer;
        delayMs = state.delayMs;
    }
    if (answer) {
        // With the dialog as context, the timer dies with it. The answer is a copy, so setting
        // another one meanwhile does not change this showing.
        QTimer::singleShot(delayMs, this, [this, answer] {
            const int choice = answer();
            // The user (a click inside the answer) may have ended it already.
            if (!isVisible())
                return;
            // Any other value closes the dialog without a choice, and ask() returns Closed.
            if (choice == On || choice == Off)
                choose(choice);
            else
                reject();
        });
    }
    exec();
    return m_choice;
}

void KCloudServiceDialog::choose(int choice)
{
    // On and Off both accept the dialog; ask() reads m_choice and ignores the result code of
    // exec().
    m_choice = choice;
    accept();
}

namespace khost {
namespace control {

void setCloudServiceDialogAnswer(std::function<int()> answer, int delayMs)
{
    DialogState &state = dialogState();
    QMutexLocker lock(&state.mutex);
    state.answer = std::move(answer);
    state.delayMs = delayMs;
}

QList<CloudServiceDialogShown> cloudServiceDialogs()
{
    DialogState &state = dialogState();
    QMutexLocker lock(&state.mutex);
    return state.shown;
}

void clearCloudServiceDialogs()
{
    DialogState &state = dialogState();
    QMutexLocker lock(&state.mutex);
    state.shown.clear();
}

} // namespace control
} // namespace khost
