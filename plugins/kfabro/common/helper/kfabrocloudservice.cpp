#include "kfabrocloudservice.h"

#include "kfabroclock.h"
#include "kfabrocommonhelper.h"
#include "kfabrologinmanager.h"

#include <kcloudservicedialog.h>
#include <krt/krt.h>
#include <ksettings.h>

#include <QStringList>

namespace {

const char kCommonGroup[] = "kfabrocommon";
const char kShowingKey[] = "cloudServiceDlgShowing";
const char kLastShownKey[] = "lastShowCloudServiceDlgTime";
const qint64 kDialogIntervalMs = 9000;

QString switchKey()
{
    return QString::fromLatin1(KFabroLoginManager::cachedUserId().toUtf8().toHex()) +
           QStringLiteral("_cloudServiceSwitch");
}

void reportPopup(QHash<QString, QString> fields, const QString &plgName, const QString &plgVersion)
{
    fields.insert(QStringLiteral("mod_name"), krt::appName());
    fields.insert(QStringLiteral("app_id"), plgName);
    fields.insert(QStringLiteral("app_ver"), plgVersion);
    fields.insert(QStringLiteral("name"), QStringLiteral("cloud_service"));
    if (KFabroCommonHelper *helper = KFabroCommonHelper::instance())
        helper->sendDataReport(QStringLiteral("fabro_popup_display"), fields, 0, 0, KDcProbability_1);
}

} // namespace

bool readCloudServiceSwitch(int &state)
{
    int stored = 0;
    if (!isCloudServiceSwitchOn(stored))
        return false;
    state = stored;
    return true;
}

bool isCloudServiceSwitchOn(int &state)
{
    state = 0;
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    const QStringList parts = settings.value(switchKey(), QString()).toString().split(QLatin1Char('_'));
    if (parts.size() != 2)
        return false;
    state = parts.at(1).toInt();
    return true;
}

void setCloudServiceSwitch(int state)
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    settings.setValue(switchKey(), QStringLiteral("%1_%2").arg(fabro::currentMSecsSinceEpoch()).arg(state));
}

bool checkShowCloudServiceDlg(QWidget *parent, const QString &plgName, const QString &plgVersion)
{
    {
        KPluginsSettings settings;
        settings.beginGroup(QLatin1String(kCommonGroup));
        const bool showing = settings.value(QLatin1String(kShowingKey), false).toBool();
        const qint64 lastShown = settings.value(QLatin1String(kLastShownKey), 0).toLongLong();
        if (showing || fabro::currentMSecsSinceEpoch() - lastShown <= kDialogIntervalMs) {
            reportPopup({{QStringLiteral("show"), QStringLiteral("0")},
                         {QStringLiteral("reason"), showing ? QStringLiteral("1") : QStringLiteral("2")}},
                        plgName, plgVersion);
            return false;
        }
        // Other processes of the suite read the mark while this dialog is up.
        settings.setValue(QLatin1String(kShowingKey), true);
    }
    // The caller's texts may go with the caller while the dialog runs its loop.
    const QString name = plgName;
    const QString version = plgVersion;
    KCloudServiceDialog dialog(parent, name, version);
    const int choice = dialog.ask();
    if (choice == KCloudServiceDialog::On || choice == KCloudServiceDialog::Off)
        setCloudServiceSwitch(choice);
    {
        KPluginsSettings settings;
        settings.beginGroup(QLatin1String(kCommonGroup));
        settings.setValue(QLatin1String(kLastShownKey), fabro::currentMSecsSinceEpoch());
        settings.setValue(QLatin1String(kShowingKey), false);
    }
    reportPopup({{QStringLiteral("show"), QStringLiteral("1")}}, name, version);
    return true;
}
