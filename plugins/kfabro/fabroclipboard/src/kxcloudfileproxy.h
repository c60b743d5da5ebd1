// The clipboard's cloud proxy: the module's way to the user's cloud documents
// for the clipboard history and favourites. The module object makes it (as its
// Qt child) and deletes it after the history manager has left the listener.
//
// What it does now: it owns its sync queue (KxCloudFileSync), its cloud reply
// receiver and a favourites store, connects itself and the queue to the history
// manager's change signals, and takes the pages' cloud commands (15, 19 to 22,
// 24, 28). The cloud calls, the resource-library requests and the database
// upload are not built yet: the commands answer nothing, the two item loads call
// back at once with the result code 1 and no rows (as when the network is down),
// the favourites list is empty.
//
// Thread-safety: the user-interface thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace clpbrd {

class KxCloudFileSync;
class KxHoovAsyncReceiver;
class KxLocalFavoriteStorage;

} // namespace clpbrd

namespace zolq {
namespace hoov {
class GetInfoListResult;
class GroupInfo;
} // namespace hoov
} // namespace zolq

namespace clpbrd {

class KxCloudFileProxy : public QObject
{
    Q_OBJECT
public:
    using LoadCallback = std::function<void(int code, const QVariantList &rows)>;

    explicit KxCloudFileProxy(QObject *parent = nullptr);
    ~KxCloudFileProxy() override;

    // Connects the history manager's itemAdded, itemDeleted and clearAll to the
    // slots below, then lets the sync queue connect its own slots.
    void connectDataMgrSignals();

    QStringList getCollectMd5List();
    void removeCollectItem(const QString &md5);
    // One page of the user's cloud history items, or of the collected items, to the
    // callback on this thread; inside the call when there is nothing to load.
    void loadCloudItem(const QString &condition, LoadCallback callback);
    void loadCollectItem(const QString &condition, LoadCallback callback);

    KxCloudFileSync *cloudFileSync() const { return m_sync; }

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
    // The proxy's favourites store works on "fabro_clipbrd.db" directly in the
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
    // library: true when both succeeded.
    void uploadDatabase(std::function<void(bool)> answer);
    // Records "<key>/<objectName>" with the file's MD5 in the library.
    void addResource(const QString &md5, const QString &key, const QString &objectName,
                     std::function<void(bool)> answer);
    // "<clipboard home>fabro_clipbrd.db" and its download target "~fabro_clipbrd.db".
    static QString cloudDatabasePath();
    static QString cloudDatabaseDownloadPath();

    // ---- Cloud folder listing and item downloads ----
    //
    // Paths are folder names joined by "|", walked from the top level of the
    // user's group of type "special". Every answer runs once, from the event
    // loop (a cloud call the client never answers never answers here either).
    using GroupCallback = std::function<void(bool ok, const zolq::hoov::GroupInfo &group)>;
    using ListCallback =
        std::function<void(bool ok, const QString &groupId, const zolq::hoov::GetInfoListResult &result)>;
    // Code 0: the archive is in the temporary folder; 1: it is not (the text is
    // the md5 when that was known before a transfer started).
    using ItemDownloadCallback = std::function<void(int code, const QString &text)>;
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

signals:
    void dbUpdateFinished(bool ok);

public slots:
    void onItemAdded(const QString &md5);
    void onItemRemoved(const QString &md5);
    void onClearAll();

private:
    // ---- Cloud folder listing and item downloads ----
    void listFolderPath(const QString &groupId, const QString &parentId, const QString &path,
                        ListCallback callback);
    void downloadItemFile(const QString &md5, bool collected, ItemDownloadCallback callback);

    // ---- Import of cloud items ----
    using ImportCallback = std::function<void(const QVariantList &loaded)>;
    void loadItems(const QString &condition, bool collected, LoadCallback callback);
    void importCloudItems(const QVariantList &items, ImportCallback callback);
    void importCollectItems(const QVariantList &items, ImportCallback callback);
    void importItems(const QVariantList &items, bool collected, ImportCallback callback);

    KxCloudFileSync *m_sync = nullptr;
    KxHoovAsyncReceiver *m_receiver = nullptr;
    std::unique_ptr<KxLocalFavoriteStorage> m_favorites;
};

} // namespace clpbrd
