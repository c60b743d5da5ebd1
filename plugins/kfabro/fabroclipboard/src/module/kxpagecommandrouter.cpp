/*
 * Dispatches a decoded page command in two passes. The first switch serves the module and the
 * cloud proxy and returns, so those commands work without a history manager. What it does not know
 * falls through to the second switch, which needs the manager. The router keeps no state but the
 * module reference and asks the module for both receivers at each command.
 */
#include "kxpagecommandrouter.h"

#include "kclpbrdmodule.h"
#include "kxcloudfileproxy.h"
#include "kxmulticlipboarddatamgr.h"

namespace clpbrd {

// Runs inside the module's own constructor, while later members are not yet initialised, so the
// reference may be stored here but not used.
KxPageCommandRouter::KxPageCommandRouter(KClpBrdModule &module) : m_module(module) {}

bool KxPageCommandRouter::isSuspended() const
{
    // Asked of the page-window list each time, so an added or removed window counts from the next
    // question on.
    return m_module.isSuspended();
}

void KxPageCommandRouter::onHostMessage(int request)
{
    // Message 6 brings no text, so a request that reads it, such as 8, works with an empty query.
    m_module.onHostMessage(request, QString());
}

void KxPageCommandRouter::onPageCommand(ULONG_PTR command, const PageCommandArgument &argument, HWND window)
{
    using namespace pagecommand;
    KxMultiClipboardDataMgr *manager = m_module.multiClipboardDataMgr();
    KxCloudFileProxy *proxy = m_module.cloudFileProxy();
    const QString &text = argument.text;

    switch (command) {
    case AddPageWindow:
        m_module.addPageWindow(window);
        return;
    case RemovePageWindow:
        m_module.removePageWindow(window);
        return;
    case BroadcastEnable:
        // Queued by the module, so the broadcast runs after this window procedure has returned.
        m_module.requestBroadcastEnable();
        return;
    case QueryCloudItemCount:
    case TriggerCloudSync:
    case SyncFromCloud:
    case GetCloudFilesSize:
    case QuerySyncState:
    case RunCloudSync:
    case RunCloudSyncToo:
        // The cloud commands share this one null check and the return below, and so never reach
        // the manager's switch.
        if (!proxy)
            return;
        // TriggerCloudSync acts on a non-zero number alone: "1" starts a sync, while "0", an empty
        // text or "abc" converts to 0 and matches no branch. The two RunCloudSync commands ignore
        // the text and pass true instead of false.
        if (command == QueryCloudItemCount)
            proxy->queryCloudItemCount(text);
        else if (command == TriggerCloudSync && text.toInt() != 0)
            proxy->triggerCloudSync(false);
        else if (command == SyncFromCloud)
            proxy->syncFromCloud(text);
        else if (command == GetCloudFilesSize)
            proxy->getCloudFilesSize(text);
        else if (command == QuerySyncState)
            proxy->querySyncStateInfo(text);
        else if (command == RunCloudSync || command == RunCloudSyncToo)
            proxy->triggerCloudSync(true);
        return;
    default:
        break;
    }
    if (!manager)
        return;
    switch (command) {
    case DeleteItem:
        manager->deleteItem(text, true, true);
        break;
    case DeleteAllItems:
        manager->requestDeleteAllItems();
        break;
    case PasteItem:
        // Takes its item from the decoded md5 and collect fields, not from the text; the window is
        // the one that came with the command.
        manager->pasteItem(argument.md5, argument.collect, window);
        break;
    case GetItems:
        manager->requestItemsData(text);
        break;
    case CollectItem:
        manager->collectItemRequest(text);
        break;
    case QueryCollectItems:
        manager->queryCollectItemsRequest(text);
        break;
    case ModifyDeleteMark:
        manager->requestModifyDataDeleteMark(text);
        break;
    case RelayText:
    case RelayTextToo:
        // Two commands share this call, so the number goes along to tell them apart.
        manager->relayPageText(static_cast<int>(command), text);
        break;
    case AddTag:
        manager->addTagRequest(text);
        break;
    case QueryUsedTags: {
        // The call needs somewhere to put its answer; the string is dropped when this block ends.
        QString answer;
        manager->queryUsedTagsRequest(text, answer);
        break;
    }
    case SetItemTag:
        manager->setItemTagRequest(text);
        break;
    case DeleteItems:
        manager->deleteItems(text, true);
        break;
    case QueuePasteItems:
        manager->queuePasteItems(text, window);
        break;
    case RelayMessage:
        // Uses the decoded map instead of the text.
        manager->relayPageMessage(argument.map);
        break;
    case AddFolder:
        manager->addFolderRequest(text);
        break;
    case SetItemFolder:
        manager->setItemFolderRequest(text);
        break;
    case DeleteFolder:
        manager->deleteFolderRequest(text);
        break;
    case RenameFolder:
        manager->renameFolderRequest(text);
        break;
    case QueryFolders:
        manager->queryFoldersRequest(text);
        break;
    case FeatureSwitches:
        manager->answerFeatureSwitches(text);
        break;
    case SetFolderExtend:
        manager->setFolderExtendRequest(text);
        break;
    case SetItemUseState:
        manager->setItemUseStateRequest(text);
        break;
    // A number known to neither switch is ignored without an answer.
    default:
        break;
    }
}

} // namespace clpbrd
