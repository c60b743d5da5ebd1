// The clipboard's cloud proxy: the module's single door to the user's cloud
// documents for the clipboard history and favourites. The module object makes
// it (as its Qt child) and deletes it after the history manager has left the
// listener. It keeps the cloud calls, the readiness check and the login, and
// owns the sync queue (KxCloudFileSync), the reply receiver of the
// cloud-documents client and the delegates its members forward to, each
// handed what it needs: the record keeper (KxCloudRecordKeeper: the record of
// what has been carried to the cloud, "fabro_clipbrd.db" directly in the
// clipboard home folder, not the user's own favourites), the transfers
// (KxCloudTransfers), the folders (KxCloudFolders) and the import
// (KxCloudImport).
//
// Guarantees:
// - Everything runs on the user-interface thread; every callback runs there.
// - A cloud call (asyncCall) answers its callback exactly once and never inside
//   the call: with the client's reply, or with (false, null result) when the
//   client refuses the call or has none, when no reply comes within the call
//   limit ("cloudCallTimeout" of the plug-in settings group "multiclipboard",
//   milliseconds, default 60000), or when the signed-in user changed between
//   the call and its reply. A reply after that is dropped. Callers read a null
//   result as the call's failure.
// - A readiness check (checkCloudDatabase) answers its callback exactly once;
//   every check running at the same time shares one request. A check started
//   for one user never answers true for another: a user change ends it with
//   false, and its late result is dropped. A check that has no result within
//   "cloudDatabaseTimeout" (default 300000) ends with false the same way.
// - A transfer task answers its completion callback once: when the client
//   reports it finished or failed, or with failure when it has no final state
//   "cloudTransferTimeout" (default 1800000) after its registration.
// - Once the proxy is gone nothing of it runs: replies, timers and scheduled
//   refreshes do nothing, and callbacks still waiting (cloud calls, readiness
//   checks, transfer tasks) are dropped without a call.
// Not guaranteed: that the client has finished with a transfer that was given
// up at its limit.
//
// Thread-safety: the user-interface thread.
#pragma once

#include "ikxhistorycloud.h"
#include "kxcloudfolders.h"
#include "kxhoovasyncreceiver.h"
#include "kxtransfertask.h"

#include <QByteArray>
#include <QGenericArgument>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace clpbrd {

class KxCloudCalls;
class KxCloudFileSync;
class KxCloudFolders;
class KxCloudImport;
class KxCloudRecordKeeper;
class KxCloudTransfers;
class KxMultiClipboardDataMgr;
class KxFavoriteStorage;

// The limits of the cloud calls, readiness checks and transfers, read from the
// plug-in settings group "multiclipboard" at each use (milliseconds; a value
// that is no positive number reads as the default).
int cloudCallTimeoutMs();
int cloudDatabaseTimeoutMs();
qint64 cloudTransferTimeoutMs();

} // namespace clpbrd

namespace clpbrd {

// The history manager's cloud (IKxHistoryCloud) is this proxy.
class KxCloudFileProxy : public QObject, public IKxHistoryCloud
{
    Q_OBJECT
public:
    using LoadCallback = IKxHistoryCloud::LoadCallback;
    // (0 the file is in the cloud / the transfer succeeded, 1 it failed; a text).
    using UploadAnswer = std::function<void(int result, const QString &text)>;
    using TransferCallback = std::function<void(int result, const QString &text)>;
    // 0 removed (or nothing to remove), 1 failed.
    using RemoveAnswer = KxCloudFolders::RemoveAnswer;
    using ReadyCallback = std::function<void(bool ready)>;
    // A request that brings the store in line with the resource library and
    // answers once whether it did.
    using ResourceListRequest = std::function<void(ReadyCallback)>;

    // ---- The proxy's core: construction, cloud calls, readiness check, login ----

    explicit KxCloudFileProxy(QObject *parent = nullptr);
    ~KxCloudFileProxy() override;

    // The history manager the proxy and its sync queue read (null: none),
    // handed over by the module.
    void setHistoryManager(KxMultiClipboardDataMgr *manager);
    // Connects the history manager's clearAll to onClearAll, then lets the sync
    // queue connect its own slots. Called once by the module's start.
    void connectDataMgrSignals();

    // One call of the cloud-documents client whose reply is a Result; the
    // argument is the record's type name and address and need only live until
    // this returns. See the guarantees above.
    template <typename Result>
    void asyncCall(const QString &method, QGenericArgument argument, KxHoovReplyCallback callback)
    {
        startCloudCall(method, argument, hoovResultSlotName<Result>(), std::move(callback));
    }

    // Whether the store matches the resource library for the signed-in user;
    // asks the library (behind the back-off gate) unless it is known to, or
    // always with force. False at once while nobody is signed in or
    // "resourceToCloud" is off. The callback may run inside the call.
    void checkCloudDatabase(bool force, ReadyCallback callback);
    bool isCloudDatabaseReady() const { return m_cloudDatabaseReady; }

    KxCloudFileSync *cloudFileSync() const;
    // The store the cloud tasks record in; open only after a readiness check
    // has brought it in line with the library.
    KxFavoriteStorage *favouriteStore() const;

    // The request the readiness check runs behind its back-off gate
    // (getResourceList); the host program and tests may put another in its place.
    void setResourceListRequest(ResourceListRequest request);

    // ---- Upload and removal of items in the cloud ----
    //
    // The transfers (KxCloudTransfers) upload; the folders (KxCloudFolders)
    // remove.

    // Uploads the local file into the "|"-separated cloud folder; the answer
    // comes when the transfer has ended (0) or failed (1), with an empty text.
    void uploadFileToCloud(const QString &destDir, const QString &localPath, UploadAnswer answer);
    // Whether an upload of that local file is under way: from the call until
    // its answer, and while its transfer is registered. The client may still
    // be reading the file then.
    bool isUploadRunning(const QString &localPath) const;
    // Removes a cloud entry of the signed-in user's group.
    void remove(const QString &groupId, const QString &id, const QString &fileId, RemoveAnswer answer);
    // The removal step after a folder listing: removes the first entry of that
    // type and name; 0 when there is none, 1 when the listing failed.
    void removeListedEntry(bool ok, const QString &groupId, const zolq::hoov::GetInfoListResult &listing,
                           const QString &type, const QString &name, RemoveAnswer answer);
    // Drops the signed-in user's collected item folder of a deleted favourite;
    // nothing while nobody is signed in or for a text that is no md5. The
    // store keeps the item's row until the archive has left the cloud.
    void removeCollectItem(const QString &md5) override;
    // The md5 of every item of the store; empty while nobody is signed in.
    QStringList getCollectMd5List() override;

    // ---- Transfer tasks ----
    //
    // The transfers (KxCloudTransfers) keep and poll them.

    // Registers a transfer (replacing the callback of a task with the same
    // taskId; the first registration's fields stay) and arms the poll.
    void addTransferTask(const TransferTask &task, TransferCallback callback);
    // One poll pass: asks the client for the state of every registered task.
    void checkTransferTask();
    // Asks once for the task's state; the answer is the task code: 1 finished,
    // 2 failed or unreadable, 3 or any other value still running.
    void queryTransferTaskState(const TransferTask &task, std::function<void(int code)> answer);
    // The registered task with that id, or an empty task.
    TransferTask findTransferTask(const QString &taskId) const;
    // Calls the task's callback (0 for result 0, else 1) and drops the task.
    void releaseTransferTask(const TransferTask &task, int result);

    // ---- Import of cloud items ----
    //
    // The import (KxCloudImport) does this work.

    // One page of the user's cloud history items, or of the collected items, to the
    // callback on this thread; inside the call when there is nothing to load.
    void loadCloudItem(const QString &condition, LoadCallback callback) override;
    void loadCollectItem(const QString &condition, LoadCallback callback) override;

    // ---- Page commands and page notifications ----
    //
    // Commands arrive on the user-interface thread; their replies are built
    // there and sent to the pages' message windows (WM_COPYDATA, 5000 ms each)
    // from the "message" runner. Nothing is sent while the module does not exist.

    // The map as JSON text in the local 8-bit encoding, under the message number.
    void notify(int message, const QVariantMap &data);
    // The text as base64 of its UTF-8 bytes.
    void notifyBase64(int message, const QString &text);
    // Command 15: {"callback"} -> message 15 {"callback", "count"}.
    void queryCloudItemCount(const QString &json);
    // Commands 19, 24 and 28: gathers the tasks once the database is ready, and
    // runs the queue at once with runNow; nothing while "resourceToCloud" is off.
    void triggerCloudSync(bool runNow);
    // Command 20: {"beforestamp", "callback"} -> message 20 {"callback", "result"} (base64).
    void syncFromCloud(const QString &json);
    // Command 21: {"beforestamp", "callback"} -> message 21 {"result": {"callback", "result", "size"}}.
    void getCloudFilesSize(const QString &json);
    // Command 22: the sync-state map with "requestKey" -> message 22.
    void querySyncStateInfo(const QString &requestKey);
    // The sync state with "result", "code" and "waitcount", to the callback.
    void getSyncStateInfo(std::function<void(QVariantMap)> callback);
    // Message 23: the map without "result".
    void broadcastSyncStateInfo(QVariantMap state);

    // ---- Favourites database and the resource library ----
    //
    // The record keeper (KxCloudRecordKeeper) does this work. The proxy's
    // favourites store works on "fabro_clipbrd.db" directly in the
    // clipboard home folder (not the user's own favourites database); its
    // latest copy lives in the object storage, recorded in the resource
    // library of the plug-in "multiclipboard". Every answer runs once, from the
    // event loop, and not at all once the proxy is gone (uploadDatabase's
    // object-storage step excepted). Nothing goes out while nobody is signed
    // in: the library and the storage key are per user.
    //
    // Asks the library for the record and brings the local database in line
    // with it: true when it matches afterwards. An empty list recreates an
    // empty database, but only for a well-formed reply.
    void getResourceList(std::function<void(bool)> answer);
    // Fetches the recorded file to the download target and installs it.
    void downloadDatabase(const QString &url, const QString &md5, std::function<void(bool)> answer);
    // Puts the downloaded file in place of the local database when its MD5
    // (lower-case hexadecimal) is `md5`, reopens the store and merges its tags
    // and folders into the favourites and the history. At once.
    bool installDatabase(const QString &downloadedPath, const QString &md5);
    // Stores the local database in the object storage and records it in the
    // library: true when both succeeded. When the library's latest record is
    // not the copy this computer last installed or stored (another computer
    // of the user stored one since), that copy is downloaded and merged into
    // the local database first (KxFavoriteStorage::mergeRecord), its
    // deletions, tags and folders reach the favourites as an install's do,
    // and a gathering follows; nothing is stored when that fails.
    void uploadDatabase(std::function<void(bool)> answer);
    // The record's row of the item was written now (the upload of its
    // archive has ended): the merge measures another copy's deletion of it
    // against that time.
    void noteRecordedItem(const QString &md5);
    // Records "<key>/<objectName>" with the file's MD5 in the library.
    void addResource(const QString &md5, const QString &key, const QString &objectName,
                     std::function<void(bool)> answer);
    // "<clipboard home>fabro_clipbrd.db", its download target "~fabro_clipbrd.db"
    // and, while a merge works, the copy it began from "~fabro_clipbrd.base.db".
    static QString cloudDatabasePath();
    static QString cloudDatabaseDownloadPath();
    static QString cloudDatabaseMergeBasePath();

    // ---- Cloud folder listing and item downloads ----
    //
    // The folders (KxCloudFolders) list, remove and download. Paths are folder names joined by "|", walked
    // from the top level of the user's group of type "special". Every answer runs once, from the event loop
    // (a cloud call that gets no reply fails at the call limit).
    using GroupCallback = KxCloudFolders::GroupCallback;
    using ListCallback = KxCloudFolders::ListCallback;
    // Code 0: the archive is in the temporary folder; 1: it is not (the text is
    // the md5 when that was known before a transfer started).
    using ItemDownloadCallback = KxCloudFolders::ItemDownloadCallback;
    // The cloud folders of collected items and of the automatic copy.
    static QString collectCloudFolder();
    static QString autoCloudFolder();

    void getGroupInfoList(GroupCallback callback);
    void getInfoList(const QString &groupId, const QString &parentId, ListCallback callback);
    void listCloudFolder(const QString &path, ListCallback callback);
    // Removes the folder's first entry of that type and name (0), or answers 1.
    void removeCloudFile(const QString &folderPath, const QString &name, std::function<void(int)> answer);
    void removeCloudEntry(const QString &type, const QString &folderPath, const QString &name,
                          std::function<void(int)> answer);
    // The item's archive into "cloudfiles" (collected) or "autocloudfiles".
    void downloadCollectItemFile(const QString &md5, ItemDownloadCallback callback);
    void downloadCloudItemFile(const QString &md5, ItemDownloadCallback callback);

    // ---- Item tests of the cloud record, for the task producers ----
    // Whether the store records the item as collected in the cloud (an item
    // row), or as copied there automatically (an auto-cloud row); false
    // without a store.
    bool isItemExist(const QString &md5);
    bool isAutoCloudItemExist(const QString &md5);

signals:
    // A readiness check has ended, with its result.
    void dbUpdateFinished(bool ok);

public slots:
    void onLoginStatusChanged();
    void onSyncStateChanged();
    void onClearAll();
    void onItemAdded(const QString &md5);
    void onItemRemoved(const QString &md5);

private:
    // The proxy's core.
    void initialise();
    void refreshLogin();
    void startCloudCall(const QString &method, QGenericArgument argument, const QString &slotName,
                        KxHoovReplyCallback callback);
    // Ends the running readiness check with `ready`: flag, signal, waiters.
    void finishDatabaseCheck(bool ready);

    std::function<void(ReadyCallback)> m_gatedGetResourceList;
    ResourceListRequest m_resourceListRequest;
    bool m_initialised = false;
    bool m_cloudDatabaseReady = false;
    // The user the ready flag and the running check are for.
    QString m_cloudDatabaseUser;
    QString m_databaseCheckUser;
    // Numbers the readiness checks, so that a late result of an ended one is dropped.
    quint64 m_databaseCheckSerial = 0;
    // The callers waiting for the running check; a check runs while not empty.
    QList<ReadyCallback> m_databaseWaiters;
    QPointer<KxCloudFileSync> m_syncObject;
    QPointer<KxMultiClipboardDataMgr> m_manager;
    QPointer<KxHoovAsyncReceiver> m_asyncReceiver;
    // The delegates, Qt children of the proxy.
    // The calls are a member: the transfers and the folders hold them by
    // reference, and they die before it, in ~QObject.
    std::unique_ptr<KxCloudCalls> m_calls;
    KxCloudRecordKeeper *m_recordKeeper = nullptr;
    KxCloudTransfers *m_transfers = nullptr;
    KxCloudFolders *m_folders = nullptr;
    KxCloudImport *m_import = nullptr;
};

} // namespace clpbrd
