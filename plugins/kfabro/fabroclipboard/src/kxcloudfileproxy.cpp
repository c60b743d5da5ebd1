#include "kxcloudfileproxy.h"

#include "kclpbrdmodule.h"
#include "kxcloudfilesync.h"
#include "kxhoovasyncreceiver.h"
#include "kxlocalfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"

namespace clpbrd {

KxCloudFileProxy::KxCloudFileProxy(QObject *parent)
    : QObject(parent), m_sync(new KxCloudFileSync(this)), m_receiver(new KxHoovAsyncReceiver(this)),
      m_favorites(std::make_unique<KxLocalFavoriteStorage>())
{}

KxCloudFileProxy::~KxCloudFileProxy() = default;

void KxCloudFileProxy::connectDataMgrSignals()
{
    KClpBrdModule *module = KClpBrdModule::existingInstance();
    KxMultiClipboardDataMgr *manager = module ? module->multiClipboardDataMgr() : nullptr;
    if (!manager)
        return;
    connect(manager, &KxMultiClipboardDataMgr::itemAdded, this, &KxCloudFileProxy::onItemAdded);
    connect(manager, &KxMultiClipboardDataMgr::itemDeleted, this, &KxCloudFileProxy::onItemRemoved);
    connect(manager, &KxMultiClipboardDataMgr::clearAll, this, &KxCloudFileProxy::onClearAll);
    m_sync->connectDataMgrSignals(manager);
}

QStringList KxCloudFileProxy::getCollectMd5List()
{
    return {};
}

void KxCloudFileProxy::removeCollectItem(const QString &) {}

void KxCloudFileProxy::onItemAdded(const QString &) {}

void KxCloudFileProxy::onItemRemoved(const QString &) {}

void KxCloudFileProxy::onClearAll() {}

} // namespace clpbrd
