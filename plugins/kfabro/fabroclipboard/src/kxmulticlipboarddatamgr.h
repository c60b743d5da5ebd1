// The history manager: turns clipboard changes into history items and keeps the
// history in step with the suite's pages.
//
// The module object makes one, without a parent, and starts it once. From its
// construction it is a receiver of the clipboard listener (which calls
// notifyClipbrdDataChanged on its worker thread for every change it takes up)
// and has the history store "clipbrd.db" open; start() starts the listener.
// stop() leaves the listener, which then releases (deletes) the manager on the
// user-interface thread.
//
// What it does now: it owns the history store, initialises OLE on the
// user-interface thread for its lifetime, sends the page notifications (notify,
// notifyBase64) and relays the pages' commands 16, 17, 37, 47 and 52. A clipboard
// change, and the item, folder, tag, collect and paste commands, are taken and
// change nothing yet.
//
// Thread-safety: notifyClipbrdDataChanged runs on the listener's worker; notify
// and notifyBase64 on any thread; everything else on the user-interface thread.
#pragma once

#include "inotifymulticlipbrddatachanged.h"
#include "kxmultiitemdata.h"

#include <windows.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace clpbrd {

class KxLocalStorage;

class KxMultiClipboardDataMgr : public QObject, public INotifyMultiClipbrdDataChanged
{
    Q_OBJECT
    Q_INTERFACES(clpbrd::INotifyMultiClipbrdDataChanged)
public:
    explicit KxMultiClipboardDataMgr(QObject *parent = nullptr);
    ~KxMultiClipboardDataMgr() override;

    // Once, from the module's start: the cloud proxy's updates, the listener.
    void start();
    // From the module's end: leaves the listener, which releases this object.
    void stop();

    void notifyClipbrdDataChanged() override;
    void release() override;

    // Page notifications: the text, in the local 8-bit encoding (notify) or as
    // base64 of its UTF-8 bytes (notifyBase64), without a NUL, under the message
    // number, to every page window the module knows when the call is made (task
    // panes first, then the pages' message windows). The sends run on the
    // "message" thread runner, one notification after another in the order of
    // the calls, each window at most 5 seconds; the call returns at once. A window
    // found gone leaves the module's list. Nothing is sent without a module. The
    // last argument is not used. Any thread.
    static void notify(int message, const QString &text, bool = true);
    static void notifyBase64(int message, const QString &text, bool = true);
    // Page message 32 {"code": code}.
    void notifyOverSize(int code);

    // Page commands answered here.
    // 37: page message "dataType" with the text "dataValue".
    void relayPageMessage(const QVariantMap &request);
    // 16: onModifyDataDeleteMark with the text, from the event loop.
    void requestModifyDataDeleteMark(const QString &text);
    // 17 and 52: the text, unchanged, as the page message of the same number.
    void relayPageText(int message, const QString &text);
    // 47: the request object with "result" set to the feature switches, as page message 47.
    void answerFeatureSwitches(const QString &request);

    // Page commands whose handling changes the history or pastes.
    void deleteItem(const QString &md5, bool removeCollected, bool notifyPages);
    void deleteItems(const QString &md5List, bool notifyPages);
    void pasteItem(const QString &md5, bool collect, HWND target);
    void queuePasteItems(const QString &request, HWND target);
    void collectItemRequest(const QString &request);
    void queryCollectItemsRequest(const QString &request);
    void addTagRequest(const QString &request);
    void queryUsedTagsRequest(const QString &request);
    void setItemTagRequest(const QString &request);
    void addFolderRequest(const QString &request);
    void setItemFolderRequest(const QString &request);
    void deleteFolderRequest(const QString &request);
    void renameFolderRequest(const QString &request);
    void queryFoldersRequest(const QString &request);
    void setFolderExtendRequest(const QString &request);
    void setItemUseStateRequest(const QString &request);

    KxLocalStorage *localStorage() const { return m_localStorage.get(); }

signals:
    void itemAdded(const QString &md5);
    void itemDeleted(const QString &md5);
    void clearAll();
    void itemRemoved(int idx);
    void itemMoved(int from, int to);
    void itemBookmarked(int idx);
    void itemUnBookmarked(int idx);
    void bookmarkAdded(KxMultiItemData *pData);
    void bookmarkRemoved(int idx);
    void itemCleard();
    void bookmarkCleard();
    void collectionFull(bool bFull);
    void collectItem(const QString &md5, bool collect);
    void addTag(const QString &tag, bool notify);
    void setTag(const QString &md5, bool notify);
    void update(const QString &md5, bool notify);
    void addFolder(const QString &folderId, bool notify);
    void setFolder(const QString &id, bool notify);
    void deleteFolder(const QString &folderId, bool notify);
    void renameFolder(const QString &folderId, bool notify);
    void copyTrigger(const QString &exeName);
    void setFolderExtend(const QString &folderId, bool notify);
    void setItemUseState(const QString &md5, bool notify);

protected slots:
    void onLogined();
    void onLogouted();
    void onCloudCacheUpdate(bool);
    void onGetItemsData(const QString &request);
    void onDeleteAllItem();
    void onCollectItem(const QString &itemMd5);
    void onLoginStatusChanged();
    void onClearCacheData();
    void onModifyDataDeleteMark(const QString &strMark);
    void onPasteItem();
    void onCleanLimitItem();

private:
    std::unique_ptr<KxLocalStorage> m_localStorage;
};

} // namespace clpbrd
