// Control interface of the host's cloud documents (the client's calls), for tests
// and the host program.
// Module code never calls it; <khost/control.h> gathers every part.
#pragma once

#include <khost/khostglobal.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>


namespace khost {
namespace control {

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

// ---- Between tests ----

// Back to what a new process starts with, for everything of the host's control
// interface that is kept in memory: every service present, nobody signed in
// (announced to no one), no login records, events, posted-task locations,
// started programs, logged messages or dialogs, no app and no dialog answer, no
// current main window, the cloud-documents client without rules, calls or
// transfers, the skin's theme empty, the remote configuration's cache and clock
// as at start. What a profile keeps on disk (settings, cloud documents) stays:
// it belongs to the profile. Meant for the time between two tests of one
// process, with no core application alive.
KHOST_API void resetHostState();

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

} // namespace control
} // namespace khost
