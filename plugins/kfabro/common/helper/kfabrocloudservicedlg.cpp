#include "kfabrocloudservicedlg.h"

#include "kfabrocloudservice.h"

#include <klitestyle.h>
#include <ksettings.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kCommonGroup[] = "kfabrocommon";
const char kShowCountName[] = "cloudServiceDlgShowTime";

int scaled(int value)
{
    return int(KLiteStyle::dpiScaled(value));
}

} // namespace

KFabroCloudServiceDlg::KFabroCloudServiceDlg(QWidget *parent, const QString &appId, const QString &appVersion)
    : KFabroAbtractRemindDlg(parent, appId, appVersion)
{
    initUI();
    pageName = QStringLiteral("cloud_service");
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    const int count = readPerUserSetting(settings, QLatin1String(kShowCountName), 0).toInt();
    writePerUserSetting(settings, QLatin1String(kShowCountName), count + 1);
}

int KFabroCloudServiceDlg::showCount()
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    return readPerUserSetting(settings, QLatin1String(kShowCountName), 0).toInt();
}

void KFabroCloudServiceDlg::initUI()
{
    setFixedSize(KLiteStyle::dpiScaledSize(QSize(440, 262)));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(scaled(34), scaled(28), scaled(34), scaled(34));

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(tr("cloud service"), this);
    title->setStyleSheet(labelStyleSheet(20, QStringLiteral("#242F44")));
    titleRow->addWidget(title);
    titleRow->addStretch();
    auto *closeButton = new KFabroCloseButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFixedSize(KLiteStyle::dpiScaledSize(QSize(16, 16)));
    connect(closeButton, &QPushButton::pressed, this, &KFabroCloudServiceDlg::onClose);
    titleRow->addWidget(closeButton);
    layout->addLayout(titleRow);

    const struct
    {
        int spacing;
        const char *text;
        int fontSize;
        const char *color;
    } lines[] = {
        {12,
         QT_TR_NOOP(
             "It is recommended to start the resource cloud service, and the downloaded resources can be "
             "permanently saved in the cloud document."),
         14, "#4F5D79"},
        {12, QT_TR_NOOP("You can set it in fabromall-my-settings-resource cloud service."), 14, "#8B97AF"},
        {6,
         QT_TR_NOOP("Templates and resources that are not enabled for resource cloud service will not be "
                    "automatically backed up synchronously to the cloud."),
         14, "#8B97AF"},
        {6, QT_TR_NOOP("There is a risk of being cleaned up by other applications."), 14, "#8B97AF"},
    };
    for (const auto &line : lines) {
        layout->addSpacing(scaled(line.spacing));
        auto *label = new QLabel(tr(line.text), this);
        label->setWordWrap(false);
        label->setStyleSheet(labelStyleSheet(line.fontSize, QLatin1String(line.color)));
        layout->addWidget(label);
    }

    layout->addSpacing(scaled(24));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    auto *open = new QPushButton(tr("open and download"), this);
    open->setObjectName(QStringLiteral("openButton"));
    open->setStyleSheet(primaryButtonStyleSheet());
    open->setFixedSize(KLiteStyle::dpiScaledSize(QSize(94, 30)));
    connect(open, &QPushButton::pressed, this, &KFabroCloudServiceDlg::onOpenCloudService);
    buttonRow->addWidget(open);
    buttonRow->addSpacing(scaled(12));
    auto *only = new QPushButton(tr("only download"), this);
    only->setObjectName(QStringLiteral("onlyDownloadButton"));
    only->setStyleSheet(secondaryButtonStyleSheet());
    only->setFixedSize(KLiteStyle::dpiScaledSize(QSize(80, 30)));
    connect(only, &QPushButton::pressed, this, &KFabroCloudServiceDlg::onOnlyDownload);
    buttonRow->addWidget(only);
    layout->addLayout(buttonRow);
}

void KFabroCloudServiceDlg::onOpenCloudService()
{
    reportPopupClick(QStringLiteral("fabro_popup_click"), QStringLiteral("on"), QString());
    setCloudServiceSwitch(1);
    close();
}

void KFabroCloudServiceDlg::onOnlyDownload()
{
    reportPopupClick(QStringLiteral("fabro_popup_click"), QStringLiteral("off"), QString());
    setCloudServiceSwitch(0);
    close();
}

void KFabroCloudServiceDlg::onClose()
{
    // Closed on its second showing, the question counts as answered "off";
    // otherwise it stays open for a later download.
    setCloudServiceSwitch(showCount() == 2 ? 0 : -2);
    KFabroAbtractRemindDlg::onClose();
}
