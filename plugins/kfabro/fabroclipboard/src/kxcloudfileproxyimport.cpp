// Import of cloud items into the local history.
#include "kxcloudfileproxy.h"

namespace clpbrd {

void KxCloudFileProxy::loadCloudItem(const QString &condition, LoadCallback callback)
{
    loadItems(condition, false, std::move(callback));
}

void KxCloudFileProxy::loadCollectItem(const QString &condition, LoadCallback callback)
{
    loadItems(condition, true, std::move(callback));
}

void KxCloudFileProxy::loadItems(const QString &, bool, LoadCallback callback)
{
    // As when the network is down: at once, nothing loaded.
    if (callback)
        callback(1, QVariantList());
}

void KxCloudFileProxy::importCloudItems(const QVariantList &items, ImportCallback callback)
{
    importItems(items, false, std::move(callback));
}

void KxCloudFileProxy::importCollectItems(const QVariantList &items, ImportCallback callback)
{
    importItems(items, true, std::move(callback));
}

void KxCloudFileProxy::importItems(const QVariantList &, bool, ImportCallback callback)
{
    if (callback)
        callback(QVariantList());
}

} // namespace clpbrd
