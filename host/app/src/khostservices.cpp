/*
 * Builds the service objects of each core application and hands them out through a mutex-guarded
 * table keyed by that application. The KCoreApplication constructor calls attachServices(), after
 * which the getters test a flag and look in the table. The flags are process-wide, so one switch
 * affects every core application. The application owns the services as its children; the table
 * holds only QPointers, which turn null when a service is destroyed.
 */
#include "khostservices.h"

#include <kdcinfo.h>

#include <QHash>

namespace khost {
namespace detail {

namespace {

QMutex &servicesMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<const KCoreApplication *, Services> &servicesTable()
{
    static QHash<const KCoreApplication *, Services> table;
    return table;
}

} // namespace

AccountState &accountState()
{
    static auto *state = new AccountState; // used by late signals at exit
    return *state;
}

Availability &availability()
{
    static Availability flags;
    return flags;
}

void attachServices(KCoreApplication *app)
{
    Services services;
    services.accountSdk = new kacctoutsdk::KAccountSdkProxy(app);
    services.hoovClient = new KHoovClient(app);
    services.domainMgr = new KDomainMgr(app);
    services.pluginManager = new KPluginManager(app);
    services.userInfoNotifier = new KUserInfoNotifier(app);
    services.cacheFileManager = new KCacheFileManager(app);
    services.kicWrapper = new KicWrapper(app);
    // QObject emits destroyed before it deletes its children, so the table entry goes before the
    // services do. By then the derived part of the application is gone, and its address serves
    // only as a key.
    QObject::connect(app, &QObject::destroyed, [app] {
        QMutexLocker lock(&servicesMutex());
        servicesTable().remove(app);
    });
    // Locked only after the services are built, so their constructors do not run under this
    // non-recursive mutex.
    QMutexLocker lock(&servicesMutex());
    servicesTable().insert(app, services);
}

Services servicesOf(const KCoreApplication *app)
{
    QMutexLocker lock(&servicesMutex());
    // Returns a copy, so no lock is held while the services are used. An unknown application gives
    // a set of null pointers.
    return servicesTable().value(app);
}

QMutex &pluginMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace detail
} // namespace khost

using khost::detail::availability;
using khost::detail::servicesOf;

kacctoutsdk::KAccountSdkProxy *KCoreApplication::getAccountSDK()
{
    return availability().accountSdk ? servicesOf(this).accountSdk.data() : nullptr;
}

KHoovClient *KCoreApplication::getHoovClient()
{
    return availability().hoovClient ? servicesOf(this).hoovClient.data() : nullptr;
}

KDcInfoC *KCoreApplication::getDcInfo()
{
    return availability().statistics ? KDcInfoC::instance() : nullptr;
}

KDomainMgr *KCoreApplication::getDomainMgr()
{
    return availability().domainMgr ? servicesOf(this).domainMgr.data() : nullptr;
}

KPluginManager *KCoreApplication::getPluginMgr()
{
    return availability().pluginManager ? servicesOf(this).pluginManager.data() : nullptr;
}

namespace khost {
namespace control {

void setAccountSdkAvailable(bool available)
{
    detail::availability().accountSdk = available;
}

void setHoovClientAvailable(bool available)
{
    detail::availability().hoovClient = available;
}

void setStatisticsAvailable(bool available)
{
    detail::availability().statistics = available;
}

void setDomainMgrAvailable(bool available)
{
    detail::availability().domainMgr = available;
}

void setPluginManagerAvailable(bool available)
{
    detail::availability().pluginManager = available;
}

void setPluginManagerLoaded(bool loaded)
{
    // The exchange reads the old value and sets the new one in a single step, so only a change
    // from false to true is announced. The flag starts as true: a first call with true emits
    // nothing, while false followed by true emits once.
    const bool wasLoaded = detail::availability().pluginManagerLoaded.exchange(loaded);
    KCoreApplication *app = KCoreApplication::instance();
    KPluginManager *manager = app ? servicesOf(app).pluginManager.data() : nullptr;
    if (!loaded || wasLoaded || !manager)
        return;
    // As the host announces it: from the event loop, after the state has changed.
    QMetaObject::invokeMethod(manager, &KPluginManager::loadFinished, Qt::QueuedConnection);
}

} // namespace control
} // namespace khost
