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

    // A later synchronisation, at once with runNow, while the switch
    // "resourceToCloud" is on.
    void triggerCloudSync(bool runNow);
    // Page commands 15, 20, 21 and 22.
    void queryCloudItemCount(const QString &json);
    void syncFromCloud(const QString &json);
    void getCloudFilesSize(const QString &json);
    void querySyncStateInfo(const QString &json);

    QStringList getCollectMd5List();
    void removeCollectItem(const QString &md5);
    // One page of the user's cloud history items, or of the collected items, to the
    // callback on this thread; inside the call when there is nothing to load.
    void loadCloudItem(const QString &condition, LoadCallback callback);
    void loadCollectItem(const QString &condition, LoadCallback callback);

    KxCloudFileSync *cloudFileSync() const { return m_sync; }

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
