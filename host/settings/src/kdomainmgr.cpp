#include "khostsettingslock.h"

#include <kdomainmgr.h>
#include <khost/control/settings.h>
#include <khost/khostprofile.h>

#include <QSettings>

KDomainMgr::KDomainMgr(QObject *parent) : QObject(parent) {}

QString KDomainMgr::getDomainUrl(const QString &key) const
{
    if (key.isEmpty())
        return QString();
    QMutexLocker lock(&khost::detail::hostSettingsMutex());
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("domains"));
    return settings.value(key).toString();
}

QStringList KDomainMgr::getAllDomainUrls() const
{
    QMutexLocker lock(&khost::detail::hostSettingsMutex());
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("domains"));
    QStringList urls;
    for (const QString &key : settings.childKeys())
        urls.append(settings.value(key).toString());
    return urls;
}

namespace khost {
namespace control {

void setDomainUrl(const QString &key, const QString &url)
{
    QMutexLocker lock(&detail::hostSettingsMutex());
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("domains"));
    settings.setValue(key, url);
}

} // namespace control
} // namespace khost
