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
// The manager is the facade of the history: it owns what its parts share (the
// history store, the history lock, the disk connecter, the favourites manager,
// the cloud it is handed, the stopped state), hands each part what it needs,
// and relays the parts' signals as its own. The parts, each a child:
// - KxHistoryCapture (kxhistorycapture.h): the capture of a clipboard change
//   into a history item with its page messages 5 and 35, the in-memory item
//   lists with their named mutex, the storage state of message 5, read from
//   the history folder's kept size (KxHistorySize, kxhistorysize.h), which
//   the manager owns beside the history lock and every removal follows;
// - KxItemPages (kxitempages.h): the pages' item lists, commands 9 and 11;
// - KxFolderCommands (kxfoldercommands.h): the folder commands 42 to 46 and
//   48, the merge of the favourites' folders;
// - KxItemCommands (kxitemcommands.h): tags, collecting, deletions and the
//   used state (25 to 27, 10, 6, 33, 51), the merge of the favourites' tags;
// - KxPasteQueue (kxpastequeue.h): the pastes of commands 8 and 34.
// The manager itself answers command 7 (delete all), 16 (delete marks), the
// sign-in's view records, the relays and notifications, the cloud sync's
// store services and the cache trim.
//
// The history is trimmed to "clipbrdCacheDataNum" items (the signed-in user's
// favourites and the folder entries stay) when the manager starts, when it
// ends, when the last page leaves, and whenever the history has outgrown that
// size by a tenth (10 items at least). The history folder holds only what the
// history names: a start removes item folders that no row names and the
// folders of captures that a crash cut short, and writes the "viewdata" an
// item lacks. It does so on the "default" runner, beside the first pages and
// the captures: it removes only folders last changed before the start that no
// row names when it looks (under the history lock, which every capture holds
// from its own folder to its row), so neither a capture nor an item that
// arrives after the start loses its folder.
//
// Thread-safety: notifyClipbrdDataChanged runs on the listener's worker; notify
// and notifyBase64 on any thread; everything else on the user-interface
// thread, where the manager is also destroyed. The in-memory item lists, the
// last pasted md5 and the named mutex are shared by both threads under the
// capture's lock; signals of the capture reach receivers of the user-interface
// thread queued and are emitted outside it. While the listener runs, a trim
// runs on the "default" runner, never beside a capture: the capture's steps on
// the item folders and rows, and each trim, hold the history lock, which the
// user-interface thread never waits for while a capture may run.
#pragma once

#include "ikxhistorycloud.h"
#include "ikxhistorymerge.h"
#include "inotifymulticlipbrddatachanged.h"
#include "kxhistorycapture.h"
#include "kxhistorysize.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmultiitemdata.h"
#include "kxtagdata.h"
#include "pastetask.h"

#include <windows.h>

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

class QTimer;

namespace clpbrd {

class KxCollectItems;
class KxFolderCommands;
class KxItemCommands;
class KxItemPages;
class KxLocalStorage;
class KxPasteQueue;
class MainWindow;

// The base is named in full: the meta-object answers that name (qt_metacast).
class KxMultiClipboardDataMgr : public QObject,
                                public clpbrd::INotifyMultiClipbrdDataChanged,
                                public IKxHistoryMerge
{
    Q_OBJECT
    Q_INTERFACES(clpbrd::INotifyMultiClipbrdDataChanged)
public:
    explicit KxMultiClipboardDataMgr(QObject *parent = nullptr);
    ~KxMultiClipboardDataMgr() override;

    // Once, from the module's start: the listener.
    void start();
    // From the module's end: the manager is stopped from now on (the page
    // commands that read or load the history do nothing), and leaves the
    // listener, which releases this object.
    void stop();
    bool isStopped() const { return m_stopped; }

    // What the module hands over: the cloud (null: none) and the paste panel.
    // Both must outlive their use: the module ends the manager before them.
    void setCloud(IKxHistoryCloud *cloud);
    void setPastePanel(MainWindow *panel);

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
    // 37: page message "dataType" with the text "dataValue", when "dataType"
    // is one of the module's page messages (isPageMessageNumber); any other is
    // dropped and logged.
    void relayPageMessage(const QVariantMap &request);
    // 16: onModifyDataDeleteMark with the text, from the event loop.
    void requestModifyDataDeleteMark(const QString &text);
    // 9 (and the host's request 8): onGetItemsData with the text, 7:
    // onDeleteAllItem, the last page's leave: onClearCacheData; each from the
    // event loop, and not at all once this object is gone.
    void requestItemsData(const QString &request);
    void requestDeleteAllItems();
    void requestClearCacheData();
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
    // Also writes the answer's text into `answer`.
    void queryUsedTagsRequest(const QString &request, QString &answer);
    void setItemTagRequest(const QString &request);
    void addFolderRequest(const QString &request);
    void setItemFolderRequest(const QString &request);
    void deleteFolderRequest(const QString &request);
    void renameFolderRequest(const QString &request);
    void queryFoldersRequest(const QString &request);
    void setFolderExtendRequest(const QString &request);
    void setItemUseStateRequest(const QString &request);

    // The in-memory lists: the items captured since the module was loaded
    // (newest first, at most kMaxRecentItems) and the signed-in user's view records.
    static const int kMaxRecentItems = KxHistoryCapture::kMaxRecentItems;
    int indexOfRecentItem(const QString &md5) const;
    QStringList recentItemMd5s() const;
    QStringList bookmarkItemMd5s() const;
    // Set by a paste; emptied by every clipboard change.
    QString lastPasteMd5() const;
    void setLastPasteMd5(const QString &md5);

    // The md5 of every collected item the favourites query shows for the
    // condition, without its page limit.
    QStringList queryCollectItemIds(const QString &condition);

    // The storage state of page message 5: 2 when the history folder is
    // missing or its disk offers the caller less than 1 MiB, else 1 when the
    // folder holds 1 GiB or more, else 0.
    static int storageState(bool historyFolderExists, qint64 historyFolderBytes, quint64 freeBytes);
    // The same for the history folder now, with `newItemMd5` just added to
    // the history folder's kept size: no capture walks the folder.
    int historyStorageState(const QString &newItemMd5);
    // The history folder's size as captures add and removals take away,
    // checked against the folder by a walk on the "default" runner at the
    // start and then rarely (kxhistorysize.h).
    KxHistorySize &historySize() { return m_history->size; }
    // What every capture and trim holds while it changes the history's rows
    // and folders.
    QMutex &historyLock() { return m_history->mutex; }
    // The start's look through the history folder waits or runs.
    bool sweepingHistoryFolder() const;

    KxLocalStorage *localStorage() const { return m_localStorage.get(); }
    KxCollectItems *collectItems() const;

    // ---- Item lists, folders, tags, collecting and the store services ----
    //
    // Every md5 a page or a cloud row names passes isItemMd5 and every folder
    // id isFolderId (itemfolders.h) before it reaches a store or a path; a
    // value that fails is treated as an item or folder that does not exist.
    //
    // The favourites' side of a change (the favourites manager, the signed-in
    // user's store) is taken only while somebody is signed in and the
    // favourites manager exists; otherwise the history alone takes it. While it
    // is taken, a favourites store that refuses a folder change, a tag list or
    // a tag makes the command answer false, emit nothing and leave the history
    // as it was. A change signal follows only a change that was made.

    // Item lists (KxItemPages, kxitempages.h). Page message 9: the history's
    // page of items, folder entries as folder objects, collected items marked
    // "favorite", the summary "clipbrdInfo".
    void sendItemsData(const QString &request);
    // Page message 11: the favourites' page of items.
    void sendCollectItemsData(const QString &request);
    // One page of the user's cloud history or cloud favourites through the
    // cloud proxy, while somebody is signed in; the rows end in the callbacks
    // below on this thread, unless this object is gone by then.
    void loadCloudItems(const QString &request);
    void loadCloudCollectItems(const QString &request);
    // Enter the rows the history (or the favourites) lacks and tell the pages
    // with page message 29.
    void onCloudItemsLoaded(const QString &request, int code, const QVariantList &rows);
    void onCloudCollectItemsLoaded(const QString &request, int code, const QVariantList &rows);

    // Store services of the cloud sync (kxmulticlipboarddatamgrstore.cpp): each
    // forwards to the favourites manager (empty, false or nothing without one)
    // or to the history store. An empty condition selects every row, not only
    // the stores' first page.
    QStringList getCollectDeletedFolderIds(const QString &condition);
    // Each folder row as JSON text.
    QStringList queryCollectFolders(const QString &condition);
    QVariantList queryCollectFolderMaps(const QString &condition);
    // False for a null item, an empty md5 or an md5 the history does not hold.
    bool getLocalItem(const QString &md5, KxMultiItemData *item);
    QStringList queryLocalItemIds(const QString &condition);
    QStringList getCollectDeletedItemIds(const QString &condition);
    QStringList getLocalDeletedItemIds(const QString &condition);
    QStringList getCollectDeletedTagMapIds(const QString &condition);
    QList<KxTagData> queryCollectTags(const QString &condition);
    QVariantList queryCollectTagMaps(const QString &condition);
    // Every pending update; the favourites take no condition for these, so a
    // non-empty one answers nothing.
    QVariantList queryCollectUpdateRecords(const QString &condition);
    bool isCollectItemExist(const QString &md5);
    bool removeCollectDeleteRecord(const QString &md5);
    bool removeCollectFolderDeleteRecord(const QString &folderId);
    void removeCollectFolderMap(const QString &md5);
    bool removeLocalDeleteRecord(const QString &md5);
    bool removeCollectTagMapDeleteRecord(const QString &md5);
    bool removeCollectUpdateRecord(const QString &md5);

public slots:
    // After a sign-in (the favourites manager calls them, tags first) and
    // after the cloud sync fetched a favourites database: the rows given go
    // into the favourites, then the history's folders (tags) are rebuilt from
    // the favourites' in one store transaction, so that a rebuild that fails
    // leaves the history as it was (KxFolderCommands, KxItemCommands). Texts:
    // {"data": rows}, or empty.
    void mergeCollectFolders(const QString &foldersJson, const QString &folderMapsJson) override;
    void mergeCollectTags(const QString &tagsJson, const QString &tagMapsJson) override;
    // The cloud proxy's dbUpdateFinished; nothing to do here.
    void onCloudCacheUpdate(bool);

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
    void onGetItemsData(const QString &request);
    void onDeleteAllItem();
    void onCollectItem(const QString &itemMd5);
    void onLoginStatusChanged();
    // The history trim, here at once unless a capture runs: then on the
    // "default" runner after it, with the favourites taken now.
    void onClearCacheData();
    void onModifyDataDeleteMark(const QString &strMark);
    void onPasteItem();
    void onCleanLimitItem();

private:
    // What the capture and the trims share; a trim that runs on the "default"
    // runner holds it as well, so it outlives the manager when need be.
    struct HistoryLock
    {
        QMutex mutex;
        // Null once the manager has ended: a trim that comes later does nothing.
        KxLocalStorage *store = nullptr;
        // A trim of an outgrown history is asked for and has not run yet.
        std::atomic<bool> trimPending{false};
        // The start's sweep is posted and has not ended, or runs (under the
        // mutex); the manager's end waits for one that runs, since it runs
        // the module's code, and keeps one not yet begun from beginning.
        bool sweeping = false;
        bool sweepRunning = false;
        QWaitCondition sweepEnded;
        // The put-off clean-ups of the store run on the runner; the end waits
        // for them as for the sweep.
        bool cleanupRunning = false;
        QWaitCondition cleanupEnded;
        // The history folder's size, which every removal follows (its own
        // lock, not this one).
        KxHistorySize size;
        // A step of the search index's merge is posted (each runs under the
        // mutex, and does nothing once the store is gone).
        bool mergePosted = false;
        // Captures since the index's parts were last counted.
        std::atomic<int> capturesSinceMergeCheck{0};
    };
    // Removes the rows beyond the newest `count` that are not in `keep`, and
    // their item folders. Expects the history lock.
    static void trimHistory(KxLocalStorage &store, KxHistorySize &size, const QStringList &keep, int count);
    // The md5 of the signed-in user's favourites, which every trim keeps.
    QStringList favouriteMd5s();
    // The trim on the "default" runner, under the history lock.
    void postTrim(const QStringList &keep, int count);
    // From the capture: asks for a trim on the runner when the history has
    // outgrown its size.
    void trimIfOutgrown();
    // The start's look through the history folder (see above), on the
    // runner; `started` is when the manager started.
    static void sweepHistoryFolder(HistoryLock &history, const QDateTime &started);
    // The search index's upkeep (kxmulticlipboarddatamgrupkeep.cpp): at the
    // start and after every kCapturesPerMergeCheck captures, when the index
    // has more than kMostSearchIndexParts parts, they are merged into one on
    // the "default" runner, one short step a task, under the history lock.
    void checkSearchIndexParts();
    static void postSearchIndexMerge(const std::shared_ptr<HistoryLock> &history, bool counted);
    // The start's work that waits for the pages' first list (command 9), or
    // for a moment when none is asked for (kxmulticlipboarddatamgrcleanups.cpp):
    // the clean-ups that a merge put off (KxLocalStorage::deferClearAllTags),
    // then the sweep, each on the "default" runner. Their reading and writing
    // of the store would hold that list up. On this thread.
    void scheduleDeferredCleanups();
    void postStartWork();
    void postStartWorkAfterList();
    void makeStartWorkTimer();
    void postSweep();
    static void runDeferredCleanups(HistoryLock &history);
    // The parts' signals become the manager's.
    void relaySignals();

    KxMultiClipDiskConnecter m_diskConnecter;
    QPointer<KxCollectItems> m_collectItems;
    IKxHistoryCloud *m_cloud = nullptr;
    std::atomic<bool> m_stopped{false};
    std::unique_ptr<KxLocalStorage> m_localStorage;
    std::shared_ptr<HistoryLock> m_history;
    // From the listener's start to its end: a capture may run.
    std::atomic<bool> m_listening{false};
    // The moment after the start or a merge that the start's work waits for
    // at most; a child.
    QTimer *m_startWorkTimer = nullptr;
    // The start's sweep is still to be posted; it looks at what was there
    // before `m_started`.
    bool m_sweepWaiting = false;
    QDateTime m_started;

public:
    // The search index's upkeep (below): how often its parts are counted,
    // how many it may have, and what a step of their merge writes (about 10
    // ms, which a capture that comes meanwhile waits at most; 2 to 3 s of
    // steps in all at 100,000 items).
    static constexpr int kCapturesPerMergeCheck = 256;
    static constexpr int kMostSearchIndexParts = 8;
    static constexpr int kMergeStepPages = 32;

    // ---- Paste from the history (KxPasteQueue, kxpastequeue.h) ----
public:
    // The pastes of command 34 still waiting, the next one first.
    QList<PasteTask> pasteQueue() const;

private:
    // Puts the item on the clipboard unless the last paste left it there.
    bool putItemOnClipboard(const QString &md5, bool collect);

    // The parts, each a child.
    KxHistoryCapture *m_capture = nullptr;
    KxItemCommands *m_itemCommands = nullptr;
    KxFolderCommands *m_folderCommands = nullptr;
    KxPasteQueue *m_pasteQueue = nullptr;
    KxItemPages *m_itemPages = nullptr;
};

} // namespace clpbrd
