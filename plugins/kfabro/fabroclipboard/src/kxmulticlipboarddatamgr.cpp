#include "kxmulticlipboarddatamgr.h"

#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kfabrologinmanager.h"
#include "kxcollectitems.h"
#include "kxcloudfileproxy.h"
#include "kxlocalstorage.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmulticliplistener.h"

#include <QMetaObject>

namespace clpbrd {

KxMultiClipboardDataMgr::KxMultiClipboardDataMgr(QObject *parent)
    : QObject(parent), m_localStorage(std::make_unique<KxLocalStorage>()),
      m_diskConnecter(std::make_unique<KxMultiClipDiskConnecter>())
{
    m_collectItems = new KxCollectItems(this);
    connect(m_collectItems, &KxCollectItems::sigCollectItem, this, &KxMultiClipboardDataMgr::collectItem);
    // For this object's life: pastes put their data on the OLE clipboard from
    // this thread.
    OleInitialize(nullptr);
    KxMultiClipListener::addReceiver(this);
    KFabroLoginManager::connectLoginStatusChanged(this, SLOT(onLoginStatusChanged()));
    m_localStorage->open(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
    m_localStorage->resetShowState();
}

KxMultiClipboardDataMgr::~KxMultiClipboardDataMgr()
{
    m_localStorage->close();
    m_localStorage.reset();
    OleUninitialize();
}

void KxMultiClipboardDataMgr::start()
{
    if (KClpBrdModule *module = KClpBrdModule::existingInstance()) {
        if (KxCloudFileProxy *proxy = module->cloudFileProxy())
            connect(proxy, SIGNAL(dbUpdateFinished(bool)), this, SLOT(onCloudCacheUpdate(bool)));
    }
    KxMultiClipListener::start();
    onClearCacheData();
}

void KxMultiClipboardDataMgr::stop()
{
    KxMultiClipListener::removeReceiver(this);
}

void KxMultiClipboardDataMgr::release()
{
    delete this;
}

void KxMultiClipboardDataMgr::notifyClipbrdDataChanged() {}

void KxMultiClipboardDataMgr::requestModifyDataDeleteMark(const QString &text)
{
    QMetaObject::invokeMethod(this, "onModifyDataDeleteMark", Qt::QueuedConnection, Q_ARG(QString, text));
}

void KxMultiClipboardDataMgr::pasteItem(const QString &, bool, HWND) {}

void KxMultiClipboardDataMgr::queuePasteItems(const QString &, HWND) {}

void KxMultiClipboardDataMgr::onLogined() {}

void KxMultiClipboardDataMgr::onLogouted() {}

void KxMultiClipboardDataMgr::onCloudCacheUpdate(bool) {}

void KxMultiClipboardDataMgr::onDeleteAllItem() {}

void KxMultiClipboardDataMgr::onCollectItem(const QString &itemMd5)
{
    if (KClpBrdModule::existingInstance())
        notify(10, itemMd5, true);
}

void KxMultiClipboardDataMgr::onLoginStatusChanged() {}

void KxMultiClipboardDataMgr::onModifyDataDeleteMark(const QString &) {}

void KxMultiClipboardDataMgr::onPasteItem() {}

void KxMultiClipboardDataMgr::onCleanLimitItem() {}

} // namespace clpbrd
