// The pages' protocol: the one table of the commands a page sends to the
// listener window "FabroClipboardWnd" (WM_COPYDATA, the command in dwData),
// each with the way its payload is read, and the list of the page messages
// the module sends back.
//
// The pages are other programs: the numbers and the payload readings are
// theirs and stay exactly as they are.
//
// Thread-safety: constants and plain functions over values; any thread.
#pragma once

#include <windows.h>

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace clpbrd {

// How a page command's payload becomes its argument. The bytes come from
// another program; they are only read within their length.
enum class PagePayload
{
    None,     // not read
    Text,     // UTF-8 up to the first NUL byte
    Utf8,     // QString::fromUtf8 of every byte
    Base64,   // base64, then UTF-8
    Local,    // the local 8-bit encoding
    Json,     // a JSON object read from the bytes, as a map
    Utf8Json, // UTF-8 text holding a JSON object, as a map, with "md5" and "collect" taken out
};

namespace pagecommand {

// The commands of the table, by what they ask for. The word parameter of the
// message is the sender's window, or for PasteItem and QueuePasteItems the
// window to paste into.
enum Command : ULONG_PTR
{
    AddPageWindow = 3,
    RemovePageWindow = 4,
    DeleteItem = 6,
    DeleteAllItems = 7,
    PasteItem = 8,
    GetItems = 9,
    CollectItem = 10,
    QueryCollectItems = 11,
    QueryCloudItemCount = 15,
    ModifyDeleteMark = 16,
    RelayText = 17,
    TriggerCloudSync = 19,
    SyncFromCloud = 20,
    GetCloudFilesSize = 21,
    QuerySyncState = 22,
    RunCloudSync = 24,
    AddTag = 25,
    QueryUsedTags = 26,
    SetItemTag = 27,
    // The same call as RunCloudSync.
    RunCloudSyncToo = 28,
    DeleteItems = 33,
    QueuePasteItems = 34,
    RelayMessage = 37,
    AddFolder = 42,
    SetItemFolder = 43,
    DeleteFolder = 44,
    RenameFolder = 45,
    QueryFolders = 46,
    FeatureSwitches = 47,
    SetFolderExtend = 48,
    SetItemUseState = 51,
    // Relayed as RelayText is, under its own number.
    RelayTextToo = 52,
    BroadcastEnable = 53,
};

// The payload reading of a command of the table; false for any other command.
bool payloadOf(ULONG_PTR command, PagePayload *payload);

} // namespace pagecommand

namespace pagemessage {

// The messages the module sends the page windows (WM_COPYDATA, the number in
// dwData), by what they tell. Most answer the page command of the same number.
enum Message : int
{
    ItemCaptured = 5, // "md5;exe;storage state;folder id" of a new item
    ItemDeleted = 6,
    AllItemsDeleted = 7,
    Items = 9,
    CollectAnswer = 10,
    CollectItems = 11,
    Collected = 13,
    Uncollected = 14,
    CloudItemCount = 15,
    DeleteMarkModified = 16,
    RelayedText = 17,
    SyncFromCloud = 20,
    CloudFilesSize = 21,
    SyncState = 22,
    SyncStateChanged = 23, // unasked, whenever the sync's state changes
    TagAdded = 25,
    UsedTags = 26,
    ItemTagSet = 27,
    CloudItemsLoaded = 29,
    ItemImported = 30,
    OverSize = 32,
    ItemsDeleted = 33,
    ItemRefreshed = 35, // a known item copied again
    FolderAdded = 42,
    ItemFolderSet = 43,
    FolderDeleted = 44,
    FolderRenamed = 45,
    Folders = 46,
    FeatureSwitches = 47,
    FolderExtendSet = 48,
    CopyRecommend = 50,
    ItemUseStateSet = 51,
    RelayedTextToo = 52,
    BroadcastEnabled = 54,
};

} // namespace pagemessage

namespace pagecommand {

// Whether `message` is one of the page messages the pages hear from the
// module: the answers of the page commands (13 and 14 of a collect, 29 of a
// cloud load among them), the capture's 5 and 35 and the enabling 54. A relay
// (command 37) sends only these, so that a page cannot make the module speak
// a message it never speaks.
bool isPageMessageNumber(int message);

} // namespace pagecommand

struct PageCommandArgument
{
    bool known = false; // a command of the table; any other is ignored
    PagePayload decoding = PagePayload::None;
    QString text;
    QVariantMap map;
    QString md5;
    bool collect = false;
};

// The argument of a page command (dwData) with this payload.
PageCommandArgument decodePageCommand(ULONG_PTR command, const QByteArray &payload);

} // namespace clpbrd
