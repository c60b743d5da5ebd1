/*
 * Builds two fixed-size modal-style reminders from one shared frame and ends each with a click
 * report. Each constructor stores its text and then runs initUI, which has frameLayout make the
 * title row and text, adds its own bottom row and connects the buttons to the slots. In the cloud
 * space dialog the tick box changes only the member noRemind; onKnow writes that to the plug-in
 * settings, where storedNoRemind reads it back. Web addresses pass through openWebAddress, and a
 * refusal is logged as a warning without telling the user.
 */
#include "kfabroreminddlg.h"

#include <kxapphelpers.h>

#include <kfabrolog.h>
#include <klitestyle.h>
#include <ksettings.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// storedNoRemind and onKnow share this group and key; changing either name loses the choices
// already stored.
const char kCommonGroup[] = "kfabrocommon";
const char kNoRemindKey[] = "cloudSpaceNoRemind";

int scaled(int value)
{
    return int(KLiteStyle::dpiScaled(value));
}

// The common frame of both: margins, a title row with the close button (in
// `closeButton`), the text (in `textLabel`).
QVBoxLayout *frameLayout(KFabroAbtractRemindDlg *dialog, const QString &title, const QString &text,
                         QPushButton **closeButtonOut, QLabel **textLabelOut)
{
    // Before scaling, the margins leave 332 by 138 of the 400 by 200 frame. Title, 12 gap, text
    // and the caller's 30-high button row must all fit there, since the dialog cannot grow with a
    // longer text.
    dialog->setFixedSize(KLiteStyle::dpiScaledSize(QSize(400, 200)));
    auto *layout = new QVBoxLayout(dialog);
    layout->setSpacing(0);
    layout->setContentsMargins(scaled(34), scaled(28), scaled(34), scaled(34));
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto *titleLabel = new QLabel(title, dialog);
    titleLabel->setStyleSheet(dialog->labelStyleSheet(20, QStringLiteral("#242F44")));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch();
    // Handed back unconnected: each initUI connects it to its own dialog's slot.
    auto *closeButton = new KFabroCloseButton(dialog);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFixedSize(KLiteStyle::dpiScaledSize(QSize(16, 16)));
    titleRow->addWidget(closeButton);
    *closeButtonOut = closeButton;
    layout->addLayout(titleRow);
    layout->addSpacing(scaled(12));
    auto *textLabel = new QLabel(text, dialog);
    textLabel->setStyleSheet(dialog->labelStyleSheet(14, QStringLiteral("#4F5D79")));
    layout->addWidget(textLabel);
    *textLabelOut = textLabel;
    // Takes up the spare height, so the row the caller adds next sits at the bottom edge.
    layout->addStretch();
    return layout;
}

// The dialog owns the button; the returned pointer is for connecting its signal.
QPushButton *addButton(KFabroAbtractRemindDlg *dialog, QHBoxLayout *row, const QString &name,
                       const QString &text, const QString &styleSheet)
{
    auto *button = new QPushButton(text, dialog);
    button->setObjectName(name);
    button->setStyleSheet(styleSheet);
    button->setFixedSize(KLiteStyle::dpiScaledSize(QSize(80, 30)));
    row->addWidget(button);
    return button;
}

} // namespace

KFabroRemindDlg::KFabroRemindDlg(QWidget *parent, const QString &appId, const QString &appVersion,
                                 const QString &text, const QString &feedbackUrl)
    : KFabroAbtractRemindDlg(parent, appId, appVersion), m_text(text), feedbackUrl(feedbackUrl)
{
    // Must follow the initialisation of m_text, which initUI reads. Called from a constructor, it
    // runs this class's initUI even if a subclass overrides it.
    initUI();
}

void KFabroRemindDlg::initUI()
{
    QPushButton *closeButton = nullptr;
    QLabel *textLabel = nullptr;
    QVBoxLayout *layout = frameLayout(this, tr("remind"), m_text, &closeButton, &textLabel);
    // pressed fires on mouse down, without waiting for the release as clicked would.
    connect(closeButton, &QPushButton::pressed, this, &KFabroRemindDlg::onClose);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    connect(
        addButton(this, row, QStringLiteral("feedbackButton"), tr("feedback"), secondaryButtonStyleSheet()),
        &QPushButton::pressed, this, &KFabroRemindDlg::onFeedback);
    row->addSpacing(scaled(12));
    connect(addButton(this, row, QStringLiteral("knowButton"), tr("I know"), primaryButtonStyleSheet()),
            &QPushButton::pressed, this, &KFabroRemindDlg::onKnow);
    layout->addLayout(row);
}

void KFabroRemindDlg::onFeedback()
{
    if (!openWebAddress(feedbackUrl)) {
        KFabroLog::instance()->log(
            QStringLiteral(
                "KFabroRemindDlg::onFeedback refused a feedback address that is not http or https"),
            KFabroLog::Warning);
    }
    // Runs after a refused address too, so the click is reported and the dialog closes either way.
    reportPopupClick(QStringLiteral("fabro_popup_click"), QStringLiteral("feedback"), QString());
    close();
}

void KFabroRemindDlg::onKnow()
{
    reportPopupClick(QStringLiteral("fabro_popup_click"), QStringLiteral("know"), QString());
    close();
}

KFabroCloudSpaceDlg::KFabroCloudSpaceDlg(QWidget *parent, const QString &appId, const QString &appVersion,
                                         const QString &text)
    : KFabroAbtractRemindDlg(parent, appId, appVersion), m_text(text)
{
    initUI();
}

void KFabroCloudSpaceDlg::initUI()
{
    QPushButton *closeButton = nullptr;
    QLabel *textLabel = nullptr;
    QVBoxLayout *layout = frameLayout(this, tr("cloud space"), m_text, &closeButton, &textLabel);
    connect(closeButton, &QPushButton::pressed, this, &KFabroCloudSpaceDlg::onClose);
    // Fixes the format instead of letting the label guess it, so links in the text are active and
    // arrive through linkActivated.
    textLabel->setTextFormat(Qt::RichText);
    connect(textLabel, &QLabel::linkActivated, this, &KFabroCloudSpaceDlg::onLinkActivated);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto *box = new QCheckBox(tr("no more remind"), this);
    box->setObjectName(QStringLiteral("noRemindBox"));
    box->setStyleSheet(checkBoxStyleSheet());
    // The box starts unticked, matching noRemind's initial false; a stored choice is not loaded
    // into it.
    connect(box, &QCheckBox::stateChanged, this, &KFabroCloudSpaceDlg::onNoRemindCheckbox);
    row->addWidget(box);
    row->addStretch();
    connect(addButton(this, row, QStringLiteral("knowButton"), tr("I know"), primaryButtonStyleSheet()),
            &QPushButton::pressed, this, &KFabroCloudSpaceDlg::onKnow);
    layout->addLayout(row);
}

// Static, so it can be asked before a dialog exists; the dialog itself does not consult it.
bool KFabroCloudSpaceDlg::storedNoRemind()
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    return settings.value(QLatin1String(kNoRemindKey), false).toBool();
}

void KFabroCloudSpaceDlg::onNoRemindCheckbox(int state)
{
    noRemind = state == Qt::Checked;
}

void KFabroCloudSpaceDlg::onLinkActivated(QString link)
{
    // Unlike the buttons, a link leaves the dialog open and sends no report.
    if (!openWebAddress(link)) {
        KFabroLog::instance()->log(
            QStringLiteral("KFabroCloudSpaceDlg::onLinkActivated refused a link that is not http or https"),
            KFabroLog::Warning);
    }
}

void KFabroCloudSpaceDlg::onKnow()
{
    {
        KPluginsSettings settings;
        settings.beginGroup(QLatin1String(kCommonGroup));
        // Written even when false: confirming with the box unticked replaces an earlier stored
        // true.
        settings.setValue(QLatin1String(kNoRemindKey), noRemind);
    }
    reportPopupClick(QStringLiteral("fabro_popup_click"), QStringLiteral("know"),
                     noRemind ? QStringLiteral("noremind") : QString());
    close();
}
