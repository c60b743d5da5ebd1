#include <khost/control.h>
#include <khost/khostprofile.h>
#include <krt/krt.h>

#include <QDir>
#include <QSettings>

namespace {

const char kAppNameKey[] = "application/name";
const char kFrameworksKey[] = "dirs/frameworks";

QString createdFolder(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

} // namespace

namespace krt {

QString appName()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    return settings.value(QLatin1String(kAppNameKey), QStringLiteral("zolq")).toString();
}

QString getPluginPath(const QString &name)
{
    return dirs::frameworks() + QStringLiteral("/addons/") + name;
}

namespace dirs {

QString officeHome()
{
    const QString path = khost::HostProfile::dataDir() + QStringLiteral("/office");
    QDir().mkpath(path);
    return path;
}

QString officeData()
{
    return createdFolder(khost::HostProfile::dataDir() + QStringLiteral("/officedata"));
}

QString frameworks()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    const QString configured = settings.value(QLatin1String(kFrameworksKey)).toString();
    return createdFolder(configured.isEmpty() ? khost::HostProfile::dataDir() + QStringLiteral("/frameworks")
                                              : QDir(configured).absolutePath());
}

} // namespace dirs
} // namespace krt

namespace khost {
namespace control {

void setAppName(const QString &name)
{
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kAppNameKey), name);
}

void setFrameworksDir(const QString &path)
{
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kFrameworksKey), path);
}

} // namespace control
} // namespace khost
