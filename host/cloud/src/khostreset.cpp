// The host stand-ins back to a new process's state, between two tests of one
// process. It lives here, in the highest service, because it resets every
// service below it too.
#include <khost/control/app.h>
#include <khost/control/base.h>
#include <khost/control/cloud.h>
#include <khost/control/settings.h>

namespace khost {
namespace control {

void resetHostState()
{
    setAccountSdkAvailable(true);
    setHoovClientAvailable(true);
    setStatisticsAvailable(true);
    setDomainMgrAvailable(true);
    setPluginManagerAvailable(true);
    setPluginManagerLoaded(true); // announces nothing: no core application is alive
    signOut();
    clearLoginRecords();
    clearPostedEvents();
    clearPostedTaskLocations();
    clearStartedPrograms();
    clearLoggedMessages();
    clearOpenedUrls();
    resetHoov();
    setAppMgrAvailable(true);
    setAppRunnerAvailable(true);
    clearApps();
    setSkinAvailable(true);
    clearSkinTheme();
    setSkinName(QString());
    setUserInfoNotifierAvailable(true);
    setCacheFileManagerAvailable(true);
    clearCacheFileRequests();
    setFabroAppConfigAvailable(true);
    clearFabroAppConfigCache();
    resetFabroAppConfigClock();
}

} // namespace control
} // namespace khost
