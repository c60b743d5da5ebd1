#include "kfabroscenerecommend.h"

#include <kcoreapplication.h>
#include <kicwrapper.h>
#include <krt/krt.h>

#include <QDateTime>
#include <QDir>
#include <QSettings>

namespace {

bool isRemoteSwitchOn()
{
    KCoreApplication *app = KCoreApplication::instance();
    KicWrapper *wrapper = app ? app->getKicWrapper() : nullptr;
    KicSettings *settings = wrapper ? wrapper->settings() : nullptr;
    return settings && settings->querySwitch(QStringLiteral("type.scene_recommend"), true);
}

} // namespace

QString sceneRecommendIniPath()
{
    const QString folder = krt::dirs::officeData() + QDir::separator() + QStringLiteral("kfabrocommon");
    if (!QDir().mkpath(folder))
        return QString();
    return folder + QDir::separator() + QStringLiteral("%1.ini").arg(QStringLiteral("default"));
}

bool isSceneRecommendEnabled(const QString &suffix)
{
    if (!isRemoteSwitchOn())
        return false;
    const QString path = sceneRecommendIniPath();
    if (path.isEmpty())
        return true;
    QSettings record(path, QSettings::IniFormat);
    record.setIniCodec("UTF-8");
    const QString key = krt::appName() + suffix;
    const bool enabled = record.value(key, true).toBool();
    if (enabled)
        record.setValue(key, false);
    return enabled;
}

void recordSceneRecommend(const QString &key, const QString &module)
{
    if (!isRemoteSwitchOn())
        return;
    const QString path = sceneRecommendIniPath();
    if (path.isEmpty())
        return;
    QSettings record(path, QSettings::IniFormat);
    record.setIniCodec("UTF-8");
    record.setValue(QStringLiteral("%1/time").arg(key), QDateTime::currentDateTime());
    record.setValue(QStringLiteral("%1/module").arg(key), module);
}
