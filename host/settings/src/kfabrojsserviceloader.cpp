#include "khostsettingslock.h"

#include <kfabrojsserviceloader.h>
#include <khost/control/settings.h>
#include <khost/khostprofile.h>

#include <QSettings>

namespace {
const char kPathKey[] = "jsservice/path";
} // namespace

KFabroJsServiceLoader *KFabroJsServiceLoader::instance()
{
    static KFabroJsServiceLoader loader;
    return &loader;
}

QString KFabroJsServiceLoader::jsServicePath() const
{
    QMutexLocker lock(&khost::detail::hostSettingsMutex());
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    return settings.value(QLatin1String(kPathKey)).toString();
}

namespace khost {
namespace control {

void setJsServicePath(const QString &path)
{
    QMutexLocker lock(&detail::hostSettingsMutex());
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kPathKey), path);
}

} // namespace control
} // namespace khost
