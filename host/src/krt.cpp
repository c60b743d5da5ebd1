#include <khost/control.h>
#include <khost/khostprofile.h>
#include <krt/krt.h>

#include <QDir>
#include <QSettings>

namespace {

const char kAppNameKey[] = "application/name";

} // namespace

namespace krt {

QString appName()
{
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    return settings.value(QLatin1String(kAppNameKey), QStringLiteral("zolq")).toString();
}

namespace dirs {

QString officeHome()
{
    const QString path = khost::HostProfile::dataDir() + QStringLiteral("/office");
    QDir().mkpath(path);
    return path;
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

} // namespace control
} // namespace khost
