#include <khost/khostprofile.h>
#include <ksettings.h>

namespace {

QString settingsPath(QSettings::Scope scope, const char *fileName)
{
    const QString folder = khost::HostProfile::configDir();
    if (scope == QSettings::SystemScope)
        return folder + QStringLiteral("/system/") + QLatin1String(fileName);
    return folder + QLatin1Char('/') + QLatin1String(fileName);
}

} // namespace

KCommonSettings::KCommonSettings(QSettings::Scope scope, QObject *parent)
    : QSettings(filePath(scope), QSettings::IniFormat, parent)
{}

QString KCommonSettings::filePath(QSettings::Scope scope)
{
    return settingsPath(scope, "kcommonsettings.ini");
}

KPluginsSettings::KPluginsSettings(QSettings::Scope scope, QObject *parent)
    : QSettings(filePath(scope), QSettings::IniFormat, parent)
{}

QString KPluginsSettings::filePath(QSettings::Scope scope)
{
    return settingsPath(scope, "kpluginssettings.ini");
}

KZOLQCloudSafeSettings::KZOLQCloudSafeSettings(QSettings::Scope scope, QObject *parent)
    : QSettings(filePath(scope), QSettings::IniFormat, parent)
{}

QString KZOLQCloudSafeSettings::filePath(QSettings::Scope scope)
{
    return settingsPath(scope, "kcloudsafesettings.ini");
}
