// The result records of the cloud-documents client, as its side of the call
// defines them. They reuse the module's records (groups, items) and cross the
// client's boundary in the same encoding as the arguments.

include "hoov.thrift"

namespace cpp zolq.hoov

struct GetGroupInfoListResult {
    1: required hoov.IpcResultCode state = hoov.IpcResultCode.Succeeded
    2: required list<hoov.GroupInfo> groups
}

struct RemoveResult {
    1: required hoov.IpcResultCode state = hoov.IpcResultCode.Succeeded
    // "ok" when the entry was removed.
    2: required string status
}

struct DownloadCloudFilesExResult {
    1: required hoov.IpcResultCode state = hoov.IpcResultCode.Succeeded
    // One transfer task per requested file, in request order.
    2: required list<string> taskIds
}

struct HoovIpcResult {
    1: required hoov.IpcResultCode state = hoov.IpcResultCode.Succeeded
    // The answer of the named method ("status" of "getTaskState", the progress
    // fields of "getUploadFileState").
    2: required map<string, string> resultMap
    // A single-text answer ("uploadFileToCloud": the id of the started task).
    3: required string result
}

struct CreateFolderResult {
    1: required hoov.IpcResultCode state = hoov.IpcResultCode.Succeeded
    2: required string id
}

struct GetStorageInfoResult {
    1: required hoov.IpcResultCode state = hoov.IpcResultCode.Succeeded
    // Bytes of the user's cloud space.
    2: required i64 usedSize
    3: required i64 totalSize
}

struct GetCorpSpecialResult {
    1: required hoov.IpcResultCode state = hoov.IpcResultCode.Succeeded
    // The company's groups, the special one among them with type "corpspecial".
    2: required list<hoov.GroupInfo> groups
}

struct WorkspaceInfo {
    // "0" is the user's personal workspace.
    1: required string id
    2: required string name
    3: required string status
    4: map<string, string> extraParam
}

struct GetWorkspaceStatusResult {
    1: required hoov.IpcResultCode state = hoov.IpcResultCode.Succeeded
    2: required string companyId
    3: required list<WorkspaceInfo> workspaces
}
