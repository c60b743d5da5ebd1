// Control interface of the host's settings (statistics, domains, the script
// service, the remote configuration), for tests and the host program.
// Module code never calls it; <khost/control.h> gathers every part.
#pragma once

#include <khost/khostglobal.h>

#include <QHash>
#include <QList>
#include <QString>

namespace khost {
namespace control {

// ---- Statistics ----

struct PostedEvent
{
    QString name;
    QHash<QString, QString> params;
    unsigned first;
    unsigned second;
    unsigned probability;
    bool flag;
};
// Every event given to KDcInfoC::postGeneralEvent since the last clear, in order.
KHOST_API QList<PostedEvent> postedEvents();
KHOST_API void clearPostedEvents();
// The device id, machine code and suite version (kept in the profile).
KHOST_API void setDeviceIds(const QString &hdid, const QString &machineCode, const QString &version);

// ---- Domains and the script service ----

KHOST_API void setDomainUrl(const QString &key, const QString &url);
KHOST_API void setJsServicePath(const QString &path);

// ---- Remote application configuration (fabroappconfig.ini of the profile) ----

// Whether fabro::KFabroAppconfigHelper::Instance returns the component (default true).
KHOST_API void setFabroAppConfigAvailable(bool available);
// Writes a value into the configuration file; readers see it once their cached
// copy of the group has expired.
KHOST_API void setFabroAppConfigValue(const QString &group, const QString &key, const QString &value);
// Forgets every cached group.
KHOST_API void clearFabroAppConfigCache();
// Moves the configuration's clock forward, as if that much time had passed.
KHOST_API void advanceFabroAppConfigClock(qint64 ms);
// The remote configuration's clock back to the system clock.
KHOST_API void resetFabroAppConfigClock();

} // namespace control
} // namespace khost
