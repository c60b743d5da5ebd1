#include "kfabrocloudservice.h"

#include "kfabroclock.h"
#include "kfabrocloudservicedlg.h"
#include "kfabrocommonhelper.h"
#include "kfabrologinmanager.h"

#include <krt/krt.h>
#include <ksettings.h>

#include <QPointer>
#include <QStringList>

namespace {

const char kCommonGroup[] = "kfabrocommon";
const char kShowingKey[] = "cloudServiceDlgShowing";
const char kLastShownKey[] = "lastShowCloudServiceDlgTime";
const char kSwitchName[] = "cloudServiceSwitch";
const qint64 kDialogIntervalMs = 10000;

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

QString perUserSettingsKey(const QString &name)
{
    const QString text = QStringLiteral("%1_%2").arg(KFabroLoginManager::cachedUserId(), name);
    return QString::fromLatin1(text.toUtf8().toHex());
}

QString legacyPerUserSettingsKey(const QString &name)
{
    return QString::fromLatin1(KFabroLoginManager::cachedUserId().toUtf8().toHex()) + QLatin1Char('_') + name;
}

QVariant readPerUserSetting(QSettings &settings, const QString &name, const QVariant &defaultValue)
{
    const QString key = perUserSettingsKey(name);
    if (settings.contains(key))
        return settings.value(key);
    return settings.value(legacyPerUserSettingsKey(name), defaultValue);
}

void writePerUserSetting(QSettings &settings, const QString &name, const QVariant &value)
{
    settings.setValue(perUserSettingsKey(name), value);
    settings.remove(legacyPerUserSettingsKey(name));
}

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
    const QStringList parts =
        readPerUserSetting(settings, QLatin1String(kSwitchName), QString()).toString().split(QLatin1Char('_'));
    if (parts.size() != 2)
        return false;
    state = parts.at(1).toInt();
    return true;
}

void setCloudServiceSwitch(int state)
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    writePerUserSetting(settings, QLatin1String(kSwitchName),
                        QStringLiteral("%1_%2").arg(fabro::currentMSecsSinceEpoch()).arg(state));
}

bool checkShowCloudServiceDlg(QWidget *parent, const QString &plgName, const QString &plgVersion)
{
    {
        KPluginsSettings settings;
        settings.beginGroup(QLatin1String(kCommonGroup));
        const bool showing = settings.value(QLatin1String(kShowingKey), false).toBool();
        const qint64 lastShown = settings.value(QLatin1String(kLastShownKey), 0).toLongLong();
        if (showing || fabro::currentMSecsSinceEpoch() - lastShown < kDialogIntervalMs) {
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
    {
        // The dialog's buttons store the switch. It is its parent's child: a
        // parent deleted while the dialog runs takes the dialog with it, which
        // ends the modal loop.
        QPointer<KFabroCloudServiceDlg> dialog = new KFabroCloudServiceDlg(parent, name, version);
        dialog->exec();
        delete dialog.data();
    }
    {
        KPluginsSettings settings;
        settings.beginGroup(QLatin1String(kCommonGroup));
        settings.setValue(QLatin1String(kLastShownKey), fabro::currentMSecsSinceEpoch());
        settings.setValue(QLatin1String(kShowingKey), false);
    }
    reportPopup({{QStringLiteral("show"), QStringLiteral("1")}}, name, version);
    return true;
}
