// Control interface of the host's core application, its services, windows and
// documents, for tests and the host program.
// Module code never calls it; <khost/control.h> gathers every part.
#pragma once

#include <khost/khostglobal.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace oldapi {
class VmoDocumentProperties;
}

namespace khost {
namespace control {

// ---- The account of the host session (account SDK and cloud-documents client) ----
//
// Defaults: both services present, nobody signed in. Each change below is
// announced at once on the calling thread: the account SDK's loginInfoChanged()
// and userInfoChanged(), then the cloud-documents client's loginStatusChanged()
// and userInfoChanged(). Nothing is announced while no KCoreApplication exists.

struct AccountUser
{
    QString userId;
    QString cookies;
    QString sessionId;
    QString nickName;
};

// Whether KCoreApplication::getAccountSDK / getHoovClient return their service.
KHOST_API void setAccountSdkAvailable(bool available);
KHOST_API void setHoovClientAvailable(bool available);

// Signs a user in on the host's own initiative (no login request is answered).
KHOST_API void signIn(const AccountUser &user);
KHOST_API void signOut();
// Replaces the signed-in user with another, announced while isSwitching() is true.
KHOST_API void switchUser(const AccountUser &user);
// Signs a user in as the answer to an account-SDK login request (-1: the latest);
// false when there is no such request.
KHOST_API bool completeAccountLogin(const AccountUser &user, int requestIndex = -1);

// Parameters of every account-SDK login() since the last clear, in order.
KHOST_API QList<QVariantMap> accountLoginRequests();
// Ids given to confirmLoginSuccess since the last clear, in order.
KHOST_API QStringList confirmedLoginIds();
struct HoovLoginRequest
{
    int mode;
    QString source;
    QString loginSrc;
};
// Calls of the cloud-documents client's login() since the last clear, in order.
KHOST_API QList<HoovLoginRequest> hoovLoginRequests();
KHOST_API void clearLoginRecords();

// ---- Which services the core application gives ----

// Whether KCoreApplication::getDcInfo returns the channel (default true).
KHOST_API void setStatisticsAvailable(bool available);
KHOST_API void setDomainMgrAvailable(bool available);

// ---- Plug-ins ----

KHOST_API void setPluginManagerAvailable(bool available);
// Whether the plug-in manager has finished loading (default true). Setting it
// true after false makes the live manager emit loadFinished() from the event loop.
KHOST_API void setPluginManagerLoaded(bool loaded);
// Makes the plug-in manager of the live core application know a plug-in.
KHOST_API void addPlugin(const QString &name, const QString &localPath, int state = 0, bool loadable = true);
// Sets a property that KPlugin::getProp answers ("version", "name", ...); false
// for an unknown plug-in.
KHOST_API bool setPluginProp(const QString &name, const QString &key, const QVariant &value);
// Makes a known plug-in's load() answer 2 and finish from the event loop with
// its signals (progress over `size` bytes); false for an unknown plug-in.
KHOST_API bool setPluginLoadDeferred(const QString &name, bool deferred = true, qint64 size = 1000);

// ---- The app manager (KAppMgr) ----

// Whether KAppMgr::getInstance and its getAppRunner return them (default true).
KHOST_API void setAppMgrAvailable(bool available);
KHOST_API void setAppRunnerAvailable(bool available);
// Makes the app manager know an app; an app of the same id is replaced.
KHOST_API void addApp(const QString &id, bool usable, const QVariantMap &attributes = QVariantMap());
struct AppRunRequest
{
    QString appId;
    QVariantMap params;
};
// The launches the runner was given since the last clear, in order.
KHOST_API QList<AppRunRequest> appRunRequests();
// Forgets the apps and the launches.
KHOST_API void clearApps();

// ---- The skin (KApplication::skin, KDrawHelper) ----

// Whether KApplication::skin returns the skin (default true).
KHOST_API void setSkinAvailable(bool available);
KHOST_API void setSkinThemeValue(const QString &group, const QString &key, const QVariant &value);
KHOST_API void clearSkinTheme();
// The name KAppSkin::getCurSkinName answers (default "").
KHOST_API void setSkinName(const QString &name);
// A skin switch: sets the name, then the skin emits skinChanged() on the
// calling thread (theme values set before it count for the new skin).
KHOST_API void changeSkin(const QString &name);

// ---- The user-information notifier (KCoreApplication::getUserInfoNotifier) ----

// Whether the core application gives its notifier (default true).
KHOST_API void setUserInfoNotifierAvailable(bool available);
// Emits userInfoChange(reason) from the live core application's notifier, on
// the calling thread; nothing without core application.
KHOST_API void notifyUserInfoChange(int reason);

// ---- The cache-file manager (KCoreApplication::getCacheFileManager) ----

KHOST_API void setCacheFileManagerAvailable(bool available);
// Paths getFileContent was asked for since the last clear, in order.
KHOST_API QStringList cacheFileRequests();
KHOST_API void clearCacheFileRequests();

// ---- The switch service (KCoreApplication::getKicWrapper) ----

// Whether the core application gives its switch service, and the service its
// settings (both default true).
KHOST_API void setKicWrapperAvailable(bool available);
KHOST_API void setKicSettingsAvailable(bool available);
// Sets a remote switch; clearRemoteSwitches makes every switch answer the
// caller's default again.
KHOST_API void setRemoteSwitch(const QString &name, bool on);
KHOST_API void clearRemoteSwitches();

// ---- Document-property collections (vmodocproperties.h) ----

// One named value of a stand-in collection; `type` is the model's type code.
struct NamedValueSpec
{
    QString name;
    QVariant value;
    int type = 4;
    bool valueReadable = true; // false: get_Value fails
    bool typeReadable = true;  // false: get_Type fails
};
// A new collection over the values, in order, with one reference for the caller.
KHOST_API oldapi::VmoDocumentProperties *createNamedValueCollection(const QList<NamedValueSpec> &values);
// Stand-in collection and item objects alive (references not yet released).
KHOST_API int liveNamedValueObjects();

} // namespace control
} // namespace khost
