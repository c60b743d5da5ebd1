// Control interface of the host stand-ins, for tests and the host program.
// Module code never calls it.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace oldapi {
class VmoDocumentProperties;
}
class KxDocument;
class KxMainWindow;
namespace oldapi {
class VmoShapeRange;
}

namespace khost {
namespace control {

// The host application's name, as krt::appName reports it (default "zolq").
KHOST_API void setAppName(const QString &name);
// The user-interface languages krt::i18n::languages reports, most preferred
// first, written as the suite's language folders are ("en_US"); an empty list
// goes back to the system locale's.
KHOST_API void setUiLanguages(const QStringList &languages);

// "function (file:line)" of every task posted to a task poster since the last
// clear, in posting order.
KHOST_API QStringList postedTaskLocations();
KHOST_API void clearPostedTaskLocations();

// Number of KThreadTaskPoster objects alive in the process.
KHOST_API int livePosterCount();

// ---- Between tests ----

// Back to what a new process starts with, for everything of this interface
// that is kept in memory: every service present, nobody signed in (announced to
// no one), no login records, events, posted-task locations, started programs,
// logged messages or dialogs, no app and no dialog answer, no current main
// window, the cloud-documents client without rules, calls or transfers, the
// skin's theme empty, the remote configuration's cache and clock as at start.
// What a profile keeps on disk (settings, cloud documents) stays: it belongs to
// the profile. Meant for the time between two tests of one process, with no
// core application alive.
KHOST_API void resetHostState();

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
// Whether KCoreApplication::getDcInfo returns the channel (default true).
KHOST_API void setStatisticsAvailable(bool available);
// The device id, machine code and suite version (kept in the profile).
KHOST_API void setDeviceIds(const QString &hdid, const QString &machineCode, const QString &version);

// ---- Domains, plug-ins, folders ----

KHOST_API void setDomainMgrAvailable(bool available);
KHOST_API void setDomainUrl(const QString &key, const QString &url);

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

KHOST_API void setFrameworksDir(const QString &path);
// krt::dirs::officeInstallRoot; an empty path makes it empty.
KHOST_API void setOfficeInstallRoot(const QString &path);

// Programs the module asked the host to start (krt::startDetachedProgram)
// since the last clear, in order; none of them was started.
struct StartedProgram
{
    QString program;
    QStringList arguments;
};
KHOST_API QList<StartedProgram> startedPrograms();
KHOST_API void clearStartedPrograms();
KHOST_API void setJsServicePath(const QString &path);

// ---- The cloud-documents client's calls (KCloudSvrProxy) ----
//
// Rules name a call method, or
// "hoovIpcCall:<inner method>" for one generic call; an empty method rules every
// call. The most specific rule that sets a value wins.
enum class HoovReply
{
    Answer, // the reply arrives with ok true (the default)
    Refuse, // asyncCall returns an empty request id; the call does not run
    Fail,   // the call does not run; an empty reply arrives with ok false and state FailedOnIpc
    Never,  // asyncCall returns a request id; the call runs, no reply ever arrives
};
KHOST_API void setHoovReply(const QString &method, HoovReply reply);
// Replies arrive `ms` milliseconds after the call (default 0: the next turn of
// the receiver's event loop).
KHOST_API void setHoovReplyDelay(const QString &method, int ms);
// The call does not run; an empty reply reports `state` (an IpcResultCode) with
// ok true. "getBatchDownloadCloudFilesState" then answers the state's name alone,
// without JSON.
KHOST_API void setHoovResultState(const QString &method, int state);
// Whether KCoreApplication::getCloudSvrProxy returns the client (default true).
KHOST_API void setCloudSvrProxyAvailable(bool available);
// State queries a transfer takes (default 1). A download ends at its n-th query;
// an upload reports n*100/steps at its n-th query, 100 without a file id at the
// last step, and has its file stored and its file id reported one query later.
KHOST_API void setHoovTransferSteps(int steps);
// The calls since the last reset, refused ones included, in order: the method,
// or "hoovIpcCall:<inner method>".
KHOST_API QStringList hoovCalls();
// The argument of each well-formed call since the last reset (refused ones
// included), in order: a record as Thrift prints it ("RemoveArg(userId=..."),
// a user id as it is, a list of texts joined by "|".
KHOST_API QStringList hoovCallArguments();
// The request id of the last accepted call.
KHOST_API QString hoovLastRequestId();
// Forgets the rules, the transfers and the call record; the stored documents stay.
KHOST_API void resetHoov();

// The user's cloud documents. Ids are decimal texts; "0" is a group's top level.
KHOST_API QString hoovAddGroup(const QString &userId, const QString &type, const QString &name,
                               const QString &companyId = QString());
// Empty when the group or the parent folder does not exist.
KHOST_API QString hoovAddFolder(const QString &groupId, const QString &parentId, const QString &name);
// The entry id of the stored file (a file of that name is replaced).
KHOST_API QString hoovAddFile(const QString &groupId, const QString &parentId, const QString &name,
                              const QByteArray &content);
// The entry at a "|"-separated path of names below the group's top level, of
// that type ("folder" or "file"); empty when absent.
KHOST_API QString hoovFindEntry(const QString &groupId, const QString &path, const QString &type);
KHOST_API QString hoovFileId(const QString &groupId, const QString &entryId);
// A stored file's content; null when there is none.
KHOST_API QByteArray hoovFileContent(const QString &fileId);
// The cloud space of the user in bytes (default 1 GiB).
KHOST_API void hoovSetTotalSize(const QString &userId, qint64 bytes);
// The company and workspaces that "getWorkspaceStatus" reports; each workspace is
// a map of "id", "name", "status" and "extraParam" (a map of texts).
KHOST_API void hoovSetWorkspaces(const QString &companyId, const QVariantList &workspaces);
// A transfer as "uploadFileToCloud" and "downloadCloudFilesEx" start one; the task
// id, or empty when the client refuses it.
KHOST_API QString hoovStartUpload(const QString &userId, const QString &cloudDir, const QString &localPath);
KHOST_API QString hoovStartDownload(const QString &fileId, const QString &downloadPath,
                                    bool isDirPath = true);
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

// ---- Host logger ----

struct LoggedMessage
{
    int level; // KxLoggerLite::Level
    QString tag;
    QString text;
};
// The last 2000 messages given to KxLoggerLite since the last clear, in order.
KHOST_API QList<LoggedMessage> loggedMessages();
KHOST_API void clearLoggedMessages();

// ---- The cloud-service dialog (KCloudServiceDialog) ----

// How each dialog shown from now on is answered: `answer` runs from the
// dialog's event loop `delayMs` after it was shown and returns the choice
// (KCloudServiceDialog::On, Off or Closed; any other value closes it), unless
// the dialog has ended by then (a click of its buttons inside `answer`). An
// empty function (the default) leaves the dialog to the user.
KHOST_API void setCloudServiceDialogAnswer(std::function<int()> answer, int delayMs = 0);
struct CloudServiceDialogShown
{
    QString plgName;
    QString plgVersion;
    bool hadParent;
};
// The dialogs shown since the last clear, in order.
KHOST_API QList<CloudServiceDialogShown> cloudServiceDialogs();
KHOST_API void clearCloudServiceDialogs();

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

// ---- Documents of the live core application ----

// Opens a document in the live core application and makes it the active one;
// null without core application. The document belongs to the application.
KHOST_API KxDocument *openDocument(const QString &name);
KHOST_API void activateDocument(KxDocument *document);
// Closes (deletes) a document; when it was the active one, none is active.
KHOST_API void closeDocument(KxDocument *document);

// ---- Main window, AI beautify tool and shapes ----

// The window KxApplication::currentMainWindow answers (null: none); not owned.
KHOST_API void setCurrentMainWindow(KxMainWindow *window);
// Whether KxApplication::getAiBeautifyTool returns the tool (default true).
KHOST_API void setAiBeautifyToolAvailable(bool available);

// One stand-in shape of the host's object model (see vmoshapes.h for the numbers).
struct ShapeSpec
{
    QString name;
    long type = 1;           // Type: 1 auto shape, 6 group, ...
    float width = 100;
    float height = 100;
    bool sizeReadable = true; // false: get_Width and get_Height fail
    QString text;            // the text of its text frame
    bool textReadable = true; // false: the text frame cannot be had
    bool hasFill = true;      // false: get_Fill fails
    long fillType = 1;
    int drawingKind = 1;      // of the drawing shape behind it
    QString aiClass;          // what the AI beautify tool's classifier answers
    QList<ShapeSpec> members; // a group's members (type 6)
};
// A new shape range over stand-in shapes, with one reference for the caller.
KHOST_API oldapi::VmoShapeRange *createShapeRange(const QList<ShapeSpec> &shapes);
// Selects new stand-in shapes (a range over them) in the view of the window,
// in place of what was selected; an empty list selects an empty range.
KHOST_API void selectShapes(KxMainWindow *window, const QList<ShapeSpec> &shapes);
// Selects no shapes in the view of the window: its selection then has no shape
// range, as when text is selected. A new window starts so.
KHOST_API void clearShapeSelection(KxMainWindow *window);
// Stand-in shape objects alive (all references not yet released), the ranges
// a window's selection holds included.
KHOST_API int liveShapeObjects();

} // namespace control
} // namespace khost
