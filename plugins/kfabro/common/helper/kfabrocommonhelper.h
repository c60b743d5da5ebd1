// The resource service's common settings, INI readers, path helpers and
// machine facts, and the process-wide common object behind them.
//
// Every operation answers with its default (empty text, false, "10",
// "about:blank", an empty map) when a store, file, host object or screen is
// missing; none reports an error. Plug-in and folder names that become part of
// a path or a settings group are refused (the default answer) when they hold a
// separator or "..".
// Thread-safety: no state is kept but the once-read debug switch; any thread
// (screenResolutionInfo: the UI thread).
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QWidget;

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

// Lower-case hexadecimal MD5 of the whole file; empty when it cannot be opened.
QString fileMd5Hex(const QString &filePath);
// The same for a file of at most 5 MiB (5242880 bytes); a larger file leaves
// `out` unchanged.
void smallFileMd5Hex(const QString &filePath, QString &out);

namespace fabro {
namespace detail {
// isNetworkOnline, asking the given system library.
bool isNetworkOnlineVia(const char16_t *library);
} // namespace detail
} // namespace fabro
