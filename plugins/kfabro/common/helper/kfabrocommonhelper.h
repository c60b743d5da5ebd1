// The resource service's common settings, INI readers, path helpers and
// machine facts, and the process-wide common object behind them.
//
// Every operation answers with its default (empty text, false, "10",
// "about:blank", an empty map) when a store, file, host object or screen is
// missing; none reports an error. Plug-in and folder names that become part of
// a path or a settings group are refused (the default answer) when they hold a
// separator or "..".
// Thread-safety: no state is kept but the once-read debug switch and the
// reports' template cache (locked); any thread (screenResolutionInfo and the
// API-visit report: the UI thread).
#pragma once

#include <kdcinfo.h>

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class QWidget;
class KFabroCommonHttpAccess;

class KFabroCommonHelper : public QObject
{
    Q_OBJECT
public:
    // The process-wide object, made on first use; never null.
    static KFabroCommonHelper *instance();

    // Whether the plug-in's "cfg.ini" (iniFileName, beside its library) has the
    // key set to "1". The plug-in's folder comes from the script-service loader
    // (useJsService), else from its loaded library or the plug-in manager.
    bool readPluginAppIniFlag(const QString &pluginName, const QString &key, bool useJsService,
                              const QString &iniFileName);

    // The debug trace (see ::debugLog), for callers that hold the object.
    void debugLog(const QString &tag, const QString &text, bool force);

    // Posts a statistics event through the host's channel (KDcInfoC), adding
    // the common fields first: "templateuuid" and "templateicv", the custom
    // properties "VMOTemplateUUID" and "ICV" of the active document (read once
    // per document and kept; empty without document) where the caller gave none
    // of its own, and "component", the application name in lower case, unless
    // the caller gave a non-empty one.
    // When "ababab_kfabro_kdc_all_event_efefef" holds a non-zero number the event
    // goes a second time as "fabro_commonality_data_fabrosvr" with "sub_event_id"
    // set to its name. `first` and `second` go to the host unchanged.
    void sendDataReport(const QString &eventName, const QHash<QString, QString> &params, unsigned first,
                        unsigned second, KDcProbability probability);

    // The statistics event "fabro_cloud_api_visit" of one finished HTTP access
    // (nothing for a null one): what was asked, how it ended, how long it took,
    // and on failure the network state and the addresses recorded for the host.
    // A failure of a request of the service's own plug-ins also writes one error
    // line to the component log, with the length of the answer in place of its
    // body.
    void reportApiVisit(KFabroCommonHttpAccess *access, const QString &appId, const QString &appVersion,
                        int tryCount, const QString &responseId, const QString &privateResponseId);

    // Whether this device falls in the first half of the A/B split: the last two
    // hexadecimal digits of the MD5 of the device id (followed, with `withDate`,
    // by today's date "yyyy-MM-dd") read as a number below 0x80.
    bool isDeviceInAbTestGroup(bool withDate);

private:
    KFabroCommonHelper();
};

// Writes "<tag>: <text>" to the debugger output when `force` is set or the setting
// "kfabrocommon"/"enableDbgView" was on when the first unforced call came.
void debugLog(const QString &tag, const QString &text, bool force = false);

// "kfabrocommon"/"webResCheck", default true.
bool isWebResCheckOn();

// The best and the current bad address recorded for a host ("hookdnsnew"/<host>);
// both left untouched when the host has no record.
void readHostBestIp(const QString &host, QString &bestIp, QString &dirtyIp);

// "usertype" of the cloud settings, default "10".
QString userType();

// "version" of group "jsversion" in the folder's "cfg.ini"; empty without the file.
QString readJsVersion(const QString &folder);
// Every key of group "jsversion" in the folder's "cfg.ini"; empty without the file.
QMap<QString, QString> readJsVersions(const QString &folder);

// A plug-in's own setting: in "<office data>/<plugin>/common.ini" when useFile is
// set, else in the plug-in settings group named after the plug-in.
QString readPluginSettingValue(const QString &plugin, const QString &key, bool useFile);
void writePluginSettingValue(const QString &plugin, const QString &key, const QString &value, bool useFile);

// "<office data>/<folder>/localstorage.db" ("KFabroCommon" for an empty name);
// the folder is created.
QString localStorageDbPath(const QString &folderName = QString());

// The core plug-in's empty preload page, or "about:blank" when it is missing.
QString cefPreloadPageUrl();

// The plug-in's library: "<frameworks>/<name>.so", else
// "<frameworks>/addons/<name>/<name>.so"; true when the file found exists.
bool findPluginDllPath(const QString &name, QString &path);
// Whether the plug-in manager knows the plug-in, else whether its library exists.
bool isPluginFound(const QString &name);

// The client id "pc_<appId>_app_<version>_<machine code>_<device id>".
QString buildRmspParam(const QString &appId);

// {"dpi": logical DPI / 96, "width", "height": available geometry} of the screen
// of the first window found from the widget up through its parents.
QVariantMap screenResolutionInfo(QWidget *widget);

// Whether the system reports a connection; true when it cannot be asked.
bool isNetworkOnline();

// The host domain manager's URL for the key.
QString domainUrl(const QString &key);

// The resource service's settings of group "kfabrocommon" that name addresses
// and identifiers of the deployment; none has a built-in value.
// "clientApiBaseUrl": the base of the service's client API (user information).
QString clientApiBaseUrl();
// "commonApiBaseUrl": the base of the service's common API (the resource library).
QString commonApiBaseUrl();
// "abTestExperimentId": the experiment id of the devices' A/B split.
QString abTestExperimentId();
// "accountCookieHosts": further host names (separated by "," or ";") that may
// receive the account's cookies and session id.
QStringList accountCookieHosts();

// Whether the account's cookies and session id may go to the URL: it is an
// https address, and its host is one the host's domain manager names, the host
// of the client API base, or one of the accountCookieHosts, or a sub-domain of
// one of these. Plain http never carries them, whatever the host.
bool isServiceHost(const QUrl &url);

// Lower-case hexadecimal MD5 of the whole file; empty when it cannot be opened.
QString fileMd5Hex(const QString &filePath);
// The same for a file of at most 5 MiB (5242880 bytes); a larger file leaves
// `out` unchanged.
void smallFileMd5Hex(const QString &filePath, QString &out);

// Whether a name from outside may become one folder or file name of a path:
// not empty, no separator, no "..".
bool isPlainPathName(const QString &name);

namespace fabro {
namespace detail {
// isNetworkOnline, asking the given system library.
bool isNetworkOnlineVia(const char16_t *library);
// As in a new process: the next unforced debugLog reads "enableDbgView" again.
// For tests, which run one after another in one process.
void forgetDebugViewSwitch();
} // namespace detail
} // namespace fabro
