// The host's remote application configuration of the resource service.
//
// The service's configuration reaches the host as groups of text values; here
// they come from "<config>/fabroappconfig.ini" of the host profile (one INI
// group per configuration group). A group is read from the file on first use
// and then answered from memory until its cache time has passed, so a change of
// the file shows only after that time (khost::control::clearFabroAppConfigCache
// and advanceFabroAppConfigClock let tests see it at once).
// Thread-safety: any thread; one lock guards the cache.
#pragma once

#include <khost/khostglobal.h>

#include <QString>

namespace fabro {

class KHOST_API KFabroAppconfigHelper
{
public:
    // The configuration component, or null when the host has none
    // (khost::control::setFabroAppConfigAvailable).
    static KFabroAppconfigHelper *Instance();

    // The value of `key` in `group`, or `defaultValue` when the configuration has
    // none. `forceRemote` asks the host to skip its cache; the host's stand-in
    // has no remote to ask and treats it like a stale cache. `cacheSeconds` is
    // how long a group read from the configuration stays in memory.
    QString getFabroAppConfig(const QString &group, const QString &key, const QString &defaultValue,
                              bool forceRemote, int cacheSeconds);

private:
    KFabroAppconfigHelper() = default;
};

} // namespace fabro
