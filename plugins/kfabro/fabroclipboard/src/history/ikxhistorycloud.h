// What the history manager asks of the cloud: pages of the user's cloud
// history and cloud favourites, the md5s the cloud record keeps (which the
// history trim must keep too), and the removal of a deleted item from the
// cloud record. The clipboard's cloud proxy implements it; the module hands it
// to the manager, which works without the cloud while it has none.
//
// Thread-safety: the user-interface thread; the load callbacks run there.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace clpbrd {

class IKxHistoryCloud
{
public:
    using LoadCallback = std::function<void(int code, const QVariantList &rows)>;

    virtual ~IKxHistoryCloud() = default;

    // One page of the user's cloud history items, or of the collected items,
    // to the callback; inside the call when there is nothing to load.
    virtual void loadCloudItem(const QString &condition, LoadCallback callback) = 0;
    virtual void loadCollectItem(const QString &condition, LoadCallback callback) = 0;
    // The md5 of every item of the cloud record; empty while nobody is signed in.
    virtual QStringList getCollectMd5List() = 0;
    // Drops the user's collected item folder of a deleted favourite; the cloud
    // record keeps the item's row until its archive has left the cloud.
    virtual void removeCollectItem(const QString &md5) = 0;
};

} // namespace clpbrd
