// The cloud proxy's import of cloud items into the local history: the
// record's rows whose item folders are missing here are downloaded as
// archives through the folders and unpacked, with the confined unzip, into
// the item folders. No database row is written here; the history manager
// takes the answer from there. The proxy owns it (its Qt child) and forwards
// loadCloudItem and loadCollectItem to it (kxcloudfileproxy.h).
//
// Guarantees: the callback runs once, on this thread, after the readiness
// check; inside the call when the computer is offline. None once this object
// is gone.
//
// Thread-safety: the user-interface thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace clpbrd {

class KxCloudFileSync;
class KxCloudFolders;
class KxFavoriteStorage;
class KxMultiClipboardDataMgr;

class KxCloudImport : public QObject
{
    Q_OBJECT
public:
    using LoadCallback = std::function<void(int code, const QVariantList &rows)>;
    // The proxy's readiness check (KxCloudFileProxy::checkCloudDatabase).
    using ReadinessCheck = std::function<void(std::function<void(bool ready)>)>;
    using Notify = std::function<void(int message, const QVariantMap &data)>;

    // `store` (the record) and `folders` must outlive this object (all belong
    // to the proxy); `sync` hears the downloads' statistics, `notify` sends
    // the page message of an import.
    KxCloudImport(KxFavoriteStorage *store, KxCloudFolders &folders, KxCloudFileSync *sync,
                  ReadinessCheck readiness, Notify notify, QObject *parent);

    // The history manager whose tombstones the import skips (null: none).
    void setHistoryManager(KxMultiClipboardDataMgr *manager);
    // One page of the record's history items, or of its collected items.
    void loadItems(const QString &condition, bool collected, LoadCallback callback);

private:
    using ImportCallback = std::function<void(const QVariantList &loaded)>;
    void importItems(const QVariantList &items, bool collected, ImportCallback callback);

    KxFavoriteStorage *m_store;
    KxCloudFolders &m_folders;
    QPointer<KxCloudFileSync> m_sync;
    QPointer<KxMultiClipboardDataMgr> m_manager;
    ReadinessCheck m_readiness;
    Notify m_notify;
};

} // namespace clpbrd
