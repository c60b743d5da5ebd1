// The capture, for the history manager: from a clipboard change on the
// listener's worker to a history item, its page messages and the manager's
// capture signals; and the in-memory lists the capture fills.
//
// A change that passes the process gate (the suite's programs, or every
// program at "picklevel" 2) and the change filters is captured into an item
// folder; a new item is classified, written to its "itemdata" and the history
// store and announced as page message 5 and itemAdded; a known one gets its
// row's time refreshed and page message 35. A capture whose item data or row
// cannot be written is a failed capture: no message, no signal, and a new
// item's folder goes, so that the next copy is captured afresh. A known item
// whose row is gone gets its row back from its "itemdata".
//
// The lists: the items captured since the module was loaded (newest first, at
// most kMaxRecentItems) and the signed-in user's view records (bookmarks); the
// named mutex "multiclipboardSingleton_not_empty" exists while either holds an
// entry, for other processes to test.
//
// What it is given: the history store, the history lock (held around the
// capture's steps on the item folders and rows, so that no trim meets them
// half done), the history folder's kept size, the disk connecter, the favourites manager as the manager holds
// it, and two calls back into the manager: filing a new item into the folder
// its record names, and the look for an outgrown history after each new item.
// Its signals are the manager's, which relays them as they are emitted.
//
// Thread-safety: captureChange runs on the listener's worker and emits there;
// the lists, the last pasted md5 and the named mutex are shared with the
// user-interface thread under one lock, outside which the signals are emitted.
#pragma once

#include "kxmulticlipboardchangefilter.h"
#include "kxmulticlipdiskconnecter.h"

#include <windows.h>

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace clpbrd {

class KxCollectItems;
class KxHistorySize;
class KxLocalStorage;
struct KxMultiItemData;

class KxHistoryCapture : public QObject
{
    Q_OBJECT
public:
    using Favourites = std::function<KxCollectItems *()>;
    // Files a new item into the folder (the manager's command 43, no answer).
    using FileIntoFolder = std::function<void(const QString &md5, const QString &folderId)>;
    // After each new item is in the store.
    using NewItemStored = std::function<void()>;

    KxHistoryCapture(KxLocalStorage &history, QMutex &historyLock, KxHistorySize &historySize,
                     KxMultiClipDiskConnecter &disk, Favourites favourites, FileIntoFolder fileIntoFolder,
                     NewItemStored newItemStored, QObject *parent);
    // Empties both lists, which ends the named mutex.
    ~KxHistoryCapture() override;

    // One clipboard change, as the listener's worker hands it over.
    void captureChange();

    static const int kMaxRecentItems = 100;
    int indexOfRecentItem(const QString &md5) const;
    QStringList recentItemMd5s() const;
    QStringList bookmarkItemMd5s() const;
    // Set by a paste; emptied by every clipboard change.
    QString lastPasteMd5() const;
    void setLastPasteMd5(const QString &md5);

    // A view record into the bookmarks, first; null (and the record dropped)
    // when the list has its md5 already. The named mutex follows at the next
    // updateItemCounts.
    KxMultiItemData *addBookmark(std::unique_ptr<KxMultiItemData> record);
    void clearBookmarks();
    void clearRecentItems();
    void clearItems();
    // The named mutex follows the two lists.
    void updateItemCounts();

    // The storage state of page message 5 (see the manager's storageState).
    static int storageState(bool historyFolderExists, qint64 historyFolderBytes, quint64 freeBytes);
    // The same for the history folder now, with `newItemMd5` just added to
    // the kept size (kxhistorysize.h), which asks for a walk off this thread
    // when the last is old: the folder is never walked here.
    int historyStorageState(const QString &newItemMd5);

signals:
    void itemAdded(const QString &md5);
    void itemRemoved(int idx);
    void collectionFull(bool bFull);
    void update(const QString &md5, bool notify);
    void copyTrigger(const QString &exeName);

private:
    // The capture path after the capture, for a new and a known item. False:
    // the capture failed and nothing of it is announced.
    bool addNewItem(const KxMultiClipDiskConnecter::StagedItem &staged, const QList<ushort> &formats,
                    const QString &exeName);
    bool refreshKnownItem(const QString &md5, const QString &exeName);
    // A new item is in the store: page message 5 with `storageState`, the
    // recent list, itemAdded and, with `saveView`, the view record (a
    // capture's new item has it before its row).
    void announceNewItem(std::unique_ptr<KxMultiItemData> item, const QString &exeName, int storageState,
                         bool saveView);
    // Expects m_itemsMutex.
    void updateItemCountsLocked();

    KxLocalStorage &m_history;
    QMutex &m_historyLock;
    KxHistorySize &m_historySize;
    KxMultiClipDiskConnecter &m_disk;
    Favourites m_favourites;
    FileIntoFolder m_fileIntoFolder;
    NewItemStored m_newItemStored;
    KxMultiClipboardChangeFilter m_filter;

    // Guards the two lists, m_lastPasteMd5 and m_notEmptyMutex.
    mutable QMutex m_itemsMutex;
    std::vector<std::unique_ptr<KxMultiItemData>> m_recentItems;
    std::vector<std::unique_ptr<KxMultiItemData>> m_bookmarkItems;
    QString m_lastPasteMd5;
    HANDLE m_notEmptyMutex = nullptr;
};

} // namespace clpbrd
