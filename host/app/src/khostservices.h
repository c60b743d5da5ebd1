// Shared state of the host stand-ins that serve the core application: the one
// account of the host session, which services are present, and the service
// objects of each core application. Private to the host library.
#pragma once

#include <kacctoutsdk.h>
#include <kcachefilemanager.h>
#include <kcoreapplication.h>
#include <kdomainmgr.h>
#include <khoovclient.h>
#include <kicwrapper.h>
#include <khost/control/app.h>
#include <kpluginmanager.h>
#include <kuserinfonotifier.h>

#include <QMutex>
#include <QPointer>

#include <atomic>

namespace khost {
namespace detail {

struct AccountState
{
    QMutex mutex;
    bool signedIn = false;
    control::AccountUser user;
    // The parameters of the login request the current sign-in answered; empty otherwise.
    QVariantMap answeredLogin;
    std::atomic<bool> switching{false};
    quint64 nextConfirmId = 1;
    QList<QVariantMap> accountLogins;
    QStringList confirmedIds;
    QList<control::HoovLoginRequest> hoovLogins;
};
AccountState &accountState();

struct Availability
{
    std::atomic<bool> accountSdk{true};
    std::atomic<bool> hoovClient{true};
    std::atomic<bool> statistics{true};
    std::atomic<bool> domainMgr{true};
    std::atomic<bool> pluginManager{true};
    std::atomic<bool> pluginManagerLoaded{true};
    std::atomic<bool> userInfoNotifier{true};
    std::atomic<bool> cacheFileManager{true};
    std::atomic<bool> kicWrapper{true};
    std::atomic<bool> kicSettings{true};
};
Availability &availability();

// The service objects of one core application; they are its children.
struct Services
{
    QPointer<kacctoutsdk::KAccountSdkProxy> accountSdk;
    QPointer<KHoovClient> hoovClient;
    QPointer<KDomainMgr> domainMgr;
    QPointer<KPluginManager> pluginManager;
    QPointer<KUserInfoNotifier> userInfoNotifier;
    QPointer<KCacheFileManager> cacheFileManager;
    QPointer<KicWrapper> kicWrapper;
};

// Made by the core application's constructor, on its thread.
void attachServices(KCoreApplication *app);
Services servicesOf(const KCoreApplication *app);

// Guards the plug-in list of every plug-in manager.
QMutex &pluginMutex();

} // namespace detail
} // namespace khost
