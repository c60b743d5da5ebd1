// The records and enumerations exchanged with the suite's cloud-documents
// client. The client speaks the same definition on its side of the call, so
// field ids, kinds and requiredness are a wire contract: never renumber a field,
// never make a field optional (write() must send every field).
//
// Enumerations are declared in the order their name maps are built at load.

namespace cpp zolq.hoov

enum SyncProgressState { None = 0, Syncing = 1, SyncFinished = 2 }
enum MigrateChoice { Close = 0, DonotProcess = 1, DonotNotice = 2, Migrate = 3, Other = 4 }
enum MigrateState { Unknown = 0, NotNeedMigrate = 1, NeedMigrate = 2, Migrating = 3, Migrated = 4 }
enum CloudSpaceType {
    MySpace = 0, Roaming = 1, Team = 2, ShareToMe = 3, MyShares = 4, UserGuideDoc = 5,
    RoamingWithAiRightPanel = 6
}
enum CloudNodeType { CloudNodeMyCloudDoc = 0, CloudNodeStar = 1, CloudNodeShare = 2 }
enum SubscribeMode { None = -1, Subscribe = 0, Edit = 1, All = 2 }
enum DropAction { Copy = 0, Drag = 1 }
enum ItemFilterKind { Suspended = 0, Shared = 1, SameName = 2, All = 3 }
enum SyncState {
    UnSync = 0, Syncing = 1, SyncFinished = 2, SyncError = 3, SyncPreparing = 4, SyncSuspended = 5
}
enum ViewMode { List = 0, Tile = 1 }
enum CollaborateState { Free = 0, InCollaborate = 1 }
enum SyncMode { Normal = 0, AutoSync = 1, DownloadAll = 2 }
enum FileOperation { FileMove = 1, FileCopy = 2, FileDelete = 3, FileRename = 4, FileDefault = 5 }
enum ItemRemoveMode { None = 0, Remove = 1, Move = 2 }
enum FileListKind { Recent = 0, Favoriate = 1, StarMark = 2 }
enum OpenState { UnOpened = 0, Opened = 1, Canceled = 2, Deleted = 3 }
enum FileState {
    NotDownloaded = 0,
    Downloaded = 1,
    Downloading = 2,
    Uploading = 3,
    FolderNotDownloadCompleted = 4,
    DownloadFailed = 5,
    DownloadOK = 6,
    UploadFailed = 7,
    UploadOK = 8,
    NotRoamToCloud = 9,
    NotRoamFromCloud = 10,
    NameChanged = 11,
    FolderContentChanged = 12,
    DownloadCanceled = 13,
    PropertyChanged = 14,
    SubItemCreated = 15,
    NotUploaded = 16,
    CloudHasNewVersion = 17,
    UploadCanceled = 18,
    VersionConflict = 19
}
enum SupportState { Init = 0, Ok = 1, NotSupport = 2 }
enum InfoListFilter { None = 0, OnlyFile = 1, OnlyFolder = 2 }
enum VirtualFolderType {
    PersonalRoot = 0, ShareFolderVirtualRoot = 1, ShareToMeFolder = 2, CompanyRoot = 3, Company = 4,
    TeamDoc = 5, CompanyGroup = 6, MyCompnayDoc = 7, NormalFolder = 8
}
enum CachePolicy { CacheOnly = 0, CacheProiority = 1, CloudOnly = 2 }
enum LaunchKind { Normal = 0, ShortcutDesktop = 1 }
enum LinkMemberEdit {
    LinkMemberEdit_Add = 0, LinkMemberEdit_Remove = 1, LinkMemberEdit_Permission = 2
}
enum LinkListKind {
    AllLinks = 0, MyLinks = 1, ShareToMeLinks = 2, ShareFolder = 3, ShareToMeLinkFiles = 4,
    MyLinkFiles = 5
}
enum HoovEventType {
    Hello = 0,
    AccountChanged = 1,
    Logout = 2,
    NetworkingIsBroken = 3,
    RecentFileListChanged = 4,
    DocumentRoamingSwitchChanged = 5,
    CloudDocOpeningWithLogout = 6,
    CloudDocOpeningWithExist = 7,
    RecycleBinClear = 8,
    UpdateVBAAuthInfo = 9,
    TagInfoCacheChanged = 10,
    TagDocInfoCacheChanged = 11,
    CloudDocOpeningWithSwitchAccount = 12,
    SwitchAccountResult = 13
}
enum MessageEventType { Hello = 0, ShareFile = 1, ReadMessage = 2, Cooperate = 3 }
enum NotifyMsgStatus { NotifyMsgReadStatus = 0, NotifyMsgDeleteStatus = 1 }
enum NotifyMsgTransfer {
    NotifyMsgUpLoad = 0, NotifyMsgDownLoad = 1, NotifyMsgMove = 2, NotifyMsgReName = 3
}
enum DiscussionEvent { Hello = 0, ShareDiscussion = 1 }
enum IpcResultCode {
    Succeeded = 0,
    FailedOnIpc = 1,
    FailedOnNotLogined = 2,
    FailedOnRpc = 3,
    FailedOnInvalidParameters = 4,
    FailedOnAccountChanged = 5,
    FailedOnFileLocking = 6,
    FailedOnJsonException = 7,
    FailedOnMethodNoFound = 8,
    FailedOnHoovInternalError = 9
}
enum FileSourceType {
    UnknownType = -1, RoamingFile = 0, LocalFile = 1, LocalFolder = 2, NewFile = 3
}
enum EntryPoint { Homepage = 0, SidePanel = 1 }
enum SearchScope { OnlyName = 0, FullText = 1 }
enum ShareFolderError {
    ShareFolderError_Unknown = 0,
    ShareFolderError_FileNumLimit = 1,
    ShareFolderError_UnuploadedFile = 2,
    ShareFolderError_LockingFile = 3
}
enum ShareFileFilter { AllFiles = 0, ReceivedFiles = 1, SentFiles = 2 }
enum FileOpenChoice { OpenFile = 0, ExportFile = 1, Cancel = 2 }
enum UploadShareFileStep {
    UploadShareFileStep_CheckInfo = 0,
    UploadShareFileStep_UploadFile = 1,
    UploadShareFileStep_NewFileShare = 2
}

struct UserAcl {
    1: required bool bRead
    2: required bool bNewEmpty
    3: required bool bUpload
    4: required bool bUpdate
    5: required bool bRename
    6: required bool bMove
    7: required bool bCopy
    8: required bool bShare
    9: required bool bRemove
    10: required bool bDownload
    11: required bool bHistory
    12: required bool bSecret
    13: map<string, string> extraParam
}

struct CloudItem {
    1: required string groupId
    2: required string parentId
    3: required string id
    4: required i64 size
    5: required string name
    6: required string type
    7: required string creator
    8: required string modifier
    9: required i64 ctime
    10: required i64 mtime
    11: required string cache
    12: required bool deleted
    13: required FileState fileState = FileState.NotDownloaded
    14: required string taskId
    15: required i32 progress = -1
    16: required double averageSpeed
    17: required UserAcl userAcl
    18: string fileId
    19: string tipDescribe
    20: list<string> category
    21: LaunchKind virtualType = LaunchKind.Normal
    22: bool autoUpdate = false
    23: i64 cloudVersion = 0
    24: bool syncFolder = false
    25: string linkGroupId
    26: string originType
    27: string roamingPath
    28: string companyId
    29: i64 shareCTime = 0
    30: map<string, string> extraParam
}

struct GroupInfo {
    1: required IpcResultCode state = IpcResultCode.Succeeded
    2: required string id
    3: required i64 ctime
    4: required i64 mtime
    5: required string name
    6: required string creator
    7: required string type
    8: required string cache
    9: required string userRole
    10: UserAcl userAcl
    11: i64 member_count
    12: bool autoUpdate = false
    13: string creator_id
    14: string creator_avatar
    15: string companyId
    16: string linkFolderId
    17: map<string, string> extraParam
}

struct GetInfoListArg {
    1: required string userId
    2: required string groupId
    3: required string parentId
    4: required InfoListFilter filter = InfoListFilter.None
    5: required i32 depth = 1
    6: bool needSync = true
    7: bool usedV5 = false
    8: map<string, string> extraParam
}

struct GetInfoListResult {
    1: required IpcResultCode state = IpcResultCode.Succeeded
    2: required string userId
    3: required list<CloudItem> itemInfos
    4: list<CloudItem> virtualItemInfos
    5: map<string, string> extraParam
}

struct RemoveArg {
    1: required string userId
    2: required string groupId
    3: required string id
    4: required string taskId
    5: required string parentId
    6: required string fileType
    7: string fileId
    8: bool removeCompletely = false
    9: bool showErrorBubble = true
    10: string filePath
    11: map<string, string> extraParam
}

struct DownloadFileInfo {
    1: required string fileId
    2: required string historyId
    3: required string downloadPath
    4: bool isDirPath = true
}

struct DownloadCloudFilesExArg {
    1: required list<DownloadFileInfo> fileInfo
    3: map<string, string> extraParam
}

struct HoovIpcArg {
    1: required string nameSpace
    2: required string method
    3: required map<string, string> argMap
}

struct GetStorageInfoArg {
    1: required string userId
    2: map<string, string> extraParam
}

struct GetCorpSpecialArg {
    1: required string companyId
    2: map<string, string> extraParam
}

struct GetWorkspaceStatusArg {
    1: required list<string> statusList
    2: required string fields
    3: map<string, string> extraParam
}
