/*
 * Turns the number and raw bytes of a page command into a typed argument. The decoder asks
 * payloadOf for the reading, found by binary search in a constant table, and fills the text, the
 * map or both to match. A second table tells which numbers count as page messages. Both searches
 * rely on ascending order, so a new entry has to go in at its numeric place.
 */
#include "kxpageprotocol.h"

#include <jsonhelper.h>

#include <algorithm>
#include <iterator>

namespace clpbrd {

namespace pagecommand {

namespace {

struct CommandEntry
{
    ULONG_PTR command;
    PagePayload payload;
};

// Every command a page may send, ascending.
const CommandEntry kCommands[] = {
    {AddPageWindow, PagePayload::None},
    {RemovePageWindow, PagePayload::None},
    {DeleteItem, PagePayload::Text},
    {DeleteAllItems, PagePayload::None},
    {PasteItem, PagePayload::Utf8Json},
    {GetItems, PagePayload::Base64},
    {CollectItem, PagePayload::Text},
    {QueryCollectItems, PagePayload::Text},
    {QueryCloudItemCount, PagePayload::Text},
    {ModifyDeleteMark, PagePayload::Text},
    {RelayText, PagePayload::Text},
    {TriggerCloudSync, PagePayload::Text},
    {SyncFromCloud, PagePayload::Text},
    {GetCloudFilesSize, PagePayload::Text},
    {QuerySyncState, PagePayload::Text},
    {RunCloudSync, PagePayload::None},
    {AddTag, PagePayload::Base64},
    {QueryUsedTags, PagePayload::Base64},
    {SetItemTag, PagePayload::Base64},
    {RunCloudSyncToo, PagePayload::None},
    {DeleteItems, PagePayload::Text},
    {QueuePasteItems, PagePayload::Utf8},
    {RelayMessage, PagePayload::Json},
    {AddFolder, PagePayload::Base64},
    {SetItemFolder, PagePayload::Base64},
    {DeleteFolder, PagePayload::Base64},
    {RenameFolder, PagePayload::Base64},
    {QueryFolders, PagePayload::Base64},
    {FeatureSwitches, PagePayload::Local},
    {SetFolderExtend, PagePayload::Base64},
    {SetItemUseState, PagePayload::Utf8},
    {RelayTextToo, PagePayload::Text},
    {BroadcastEnable, PagePayload::None},
};

// The messages of the command table and of the notifications, ascending.
using namespace pagemessage;
// SyncFromCloud and FeatureSwitches are names in both enums. Lookup here finds the command's
// first, which gives the right number because both enums use 20 and 47.
const int kPageMessages[] = {
    ItemCaptured,    ItemDeleted,     AllItemsDeleted,  Items,          CollectAnswer,
    CollectItems,    Collected,       Uncollected,      CloudItemCount, DeleteMarkModified,
    RelayedText,     SyncFromCloud,   CloudFilesSize,   SyncState,      TagAdded,
    UsedTags,        ItemTagSet,      CloudItemsLoaded, ItemsDeleted,   ItemRefreshed,
    FolderAdded,     ItemFolderSet,   FolderDeleted,    FolderRenamed,  Folders,
    FeatureSwitches, FolderExtendSet, ItemUseStateSet,  RelayedTextToo, BroadcastEnabled};

} // namespace

bool payloadOf(ULONG_PTR command, PagePayload *payload)
{
    // The search stops at the first entry that is not below the command: 5 stops at DeleteItem
    // (6), so the equality test after it is what rejects a number in a gap. A number above 53
    // stops at the end, which must not be read.
    const auto entry = std::lower_bound(std::begin(kCommands), std::end(kCommands), command,
                                        [](const CommandEntry &e, ULONG_PTR c) { return e.command < c; });
    if (entry == std::end(kCommands) || entry->command != command)
        return false;
    *payload = entry->payload;
    return true;
}

bool isPageMessageNumber(int message)
{
    return std::binary_search(std::begin(kPageMessages), std::end(kPageMessages), message);
}

} // namespace pagecommand

namespace {

// UTF-8 up to the first NUL byte, within the payload.
QString textUpToNul(const QByteArray &payload)
{
    // qstrnlen does not look beyond the payload's size, so a payload without a NUL is read whole,
    // while the five bytes "ab", NUL, "cd" give "ab".
    return QString::fromUtf8(
        payload.constData(),
        static_cast<int>(qstrnlen(payload.constData(), static_cast<uint>(payload.size()))));
}

} // namespace

PageCommandArgument decodePageCommand(ULONG_PTR command, const QByteArray &payload)
{
    PageCommandArgument argument;
    // For an unknown command payloadOf leaves the decoding at its initial None, so the switch
    // reads nothing and the argument comes back empty with `known` false.
    argument.known = pagecommand::payloadOf(command, &argument.decoding);
    switch (argument.decoding) {
    case PagePayload::None:
        break;
    case PagePayload::Text:
        argument.text = textUpToNul(payload);
        break;
    case PagePayload::Utf8:
        argument.text = QString::fromUtf8(payload);
        break;
    case PagePayload::Base64:
        argument.text = QString::fromUtf8(QByteArray::fromBase64(payload));
        break;
    case PagePayload::Local:
        argument.text = QString::fromLocal8Bit(payload);
        break;
    case PagePayload::Json:
        argument.map = JsonHelper::convertByteArrayToQJson(payload).toVariantMap();
        break;
    case PagePayload::Utf8Json:
        argument.text = QString::fromUtf8(payload);
        argument.map = JsonHelper::convertStringToQJson(argument.text).toVariantMap();
        // A missing key gives an invalid QVariant, which reads as "" here and as false for
        // "collect".
        argument.md5 = argument.map.value(QStringLiteral("md5")).toString();
        argument.collect = argument.map.value(QStringLiteral("collect")).toBool();
        break;
    }
    return argument;
}

} // namespace clpbrd
