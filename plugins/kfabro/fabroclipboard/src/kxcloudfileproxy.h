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

signals:
    void dbUpdateFinished(bool ok);

public slots:
    void onItemAdded(const QString &md5);
    void onItemRemoved(const QString &md5);
    void onClearAll();

private:
    KxCloudFileSync *m_sync = nullptr;
    KxHoovAsyncReceiver *m_receiver = nullptr;
    std::unique_ptr<KxLocalFavoriteStorage> m_favorites;
};

} // namespace clpbrd
