#include "khostsettingslock.h"

#include <kdcinfo.h>
#include <khost/control/settings.h>
#include <khost/khostprofile.h>

#include <QSettings>
#include <QUuid>

namespace {

struct EventLog
{
    QMutex mutex;
    QList<khost::control::PostedEvent> events;
};

EventLog &eventLog()
{
    static auto *log = new EventLog; // events may arrive until the very end
    return *log;
}

// A device value of the profile, made up (32 upper-case hex digits) when missing.
QString deviceValue(const char *key, bool generated, const char *fallback)
{
    QMutexLocker lock(&khost::detail::hostSettingsMutex());
    QSettings settings(khost::HostProfile::hostSettingsPath(), QSettings::IniFormat);
    const QString name = QStringLiteral("device/") + QLatin1String(key);
    QString value = settings.value(name).toString();
    if (!value.isEmpty())
        return value;
    value = generated ? QUuid::createUuid().toString(QUuid::Id128).toUpper() : QLatin1String(fallback);
    settings.setValue(name, value);
    return value;
}

} // namespace

KDcInfoC *KDcInfoC::instance()
{
    static KDcInfoC channel;
    return &channel;
}

void KDcInfoC::postGeneralEvent(const QString &eventName, const QHash<QString, QString> &params,
                                unsigned first, unsigned second, KDcProbability probability, bool flag)
{
    EventLog &log = eventLog();
    QMutexLocker lock(&log.mutex);
    log.events.append({eventName, params, first, second, static_cast<unsigned>(probability), flag});
}

QString KDcInfoCDetail::getHdid()
{
    return deviceValue("hdid", true, nullptr);
}

QString KDcInfoCDetail::getMC()
{
    return deviceValue("mc", true, nullptr);
}

QString KDcInfoCDetail::getVersion()
{
    return deviceValue("version", false, "12.1.0.0");
}

namespace khost {
namespace control {

QList<PostedEvent> postedEvents()
{
    EventLog &log = eventLog();
    QMutexLocker lock(&log.mutex);
    return log.events;
}

void clearPostedEvents()
{
    EventLog &log = eventLog();
    QMutexLocker lock(&log.mutex);
    log.events.clear();
}

void setDeviceIds(const QString &hdid, const QString &machineCode, const QString &version)
{
    QMutexLocker lock(&detail::hostSettingsMutex());
    QSettings settings(HostProfile::hostSettingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("device/hdid"), hdid);
    settings.setValue(QStringLiteral("device/mc"), machineCode);
    settings.setValue(QStringLiteral("device/version"), version);
}

} // namespace control
} // namespace khost
