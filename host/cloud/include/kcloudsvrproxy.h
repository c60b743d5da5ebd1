// The suite's cloud-documents client, as the host application hands it out
// (KCoreApplication::getCloudSvrProxy).
//
// asyncCall(method, argument, receiver, slotName) starts one call and returns
// its request id at once. An empty id means the call was refused: no answer will
// come. For a non-empty id the client later invokes the receiver's method named
// slotName (the bare name; it takes (bool ok, const QString &requestId,
// const Result &result)) with that id:
// - at most once, and never inside asyncCall: always from the event loop of
//   the receiver's thread, so a caller may register its callback after the call
//   has returned;
// - not at all when the receiver is destroyed first;
// - with ok false when the call failed on the way; the result then still holds
//   what the client answered.
// The argument is the argument type's name and its address (QGenericArgument);
// it is copied across the client's boundary before asyncCall returns, so the
// caller may release it afterwards. Records travel in Thrift's binary protocol
// over a memory buffer, as between the suite's processes.
//
// The methods, their argument type names and result types (khoovresults.h):
//   "getGroupInfoList"                 "std::string" (user id)     GetGroupInfoListResult
//   "getInfoList"                      "GetInfoListArg"            GetInfoListResult
//   "remove"                           "RemoveArg"                 RemoveResult
//   "downloadCloudFilesEx"             "DownloadCloudFilesExArg"   DownloadCloudFilesExResult
//   "getBatchDownloadCloudFilesState"  "QStringList"               KRpcResponse
//   "hoovIpcCall"                      "HoovIpcArg"                HoovIpcResult
//       inner methods "uploadFileToCloud", "getTaskState", "getUploadFileState"
//   "getStorageInfo"                   "GetStorageInfoArg"         GetStorageInfoResult
//   "getCorpSpecial"                   "GetCorpSpecialArg"         GetCorpSpecialResult
//   "getWorkspaceStatus"               "GetWorkspaceStatusArg"     GetWorkspaceStatusResult
// An unknown method, an argument of another type, and a receiver without a
// matching slot for the method's result type are refused.
//
// getUserInfo fills the client's record of the signed-in user (every text
// empty while nobody is signed in); hoovEventObject is the object on which the
// client announces its events, here its login interface (loginStatusChanged,
// userInfoChanged), null when the host has none. Callers that need the
// client's events ask for it once; nothing else is set up by asking.
//
// This stand-in keeps the user's cloud documents under the host profile's data
// folder and can be steered through khost::control (refusals, failures, late
// or missing answers, result states).
//
// Thread-safety: asyncCall may be called on any thread; replies go to the
// receiver's thread.
#pragma once

#include <khoovuserinfo.h>
#include <khost/khostglobal.h>

#include <QGenericArgument>
#include <QObject>
#include <QString>

class KHOST_API KCloudSvrProxy : public QObject
{
    Q_OBJECT
public:
    explicit KCloudSvrProxy(QObject *parent = nullptr);
    ~KCloudSvrProxy() override;

    QString asyncCall(const QString &method, QGenericArgument argument, QObject *receiver,
                      const QString &slotName);
    void getUserInfo(KHoovUserInfo &info) const;
    QObject *hoovEventObject() const;
};
