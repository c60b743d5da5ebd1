#include "kxmulticlipboarddatamgr.h"

#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kfabrologinmanager.h"
#include "kxcloudfileproxy.h"
#include "kxcollectitems.h"
#include "kxlocalstorage.h"
#include "kxmulticliplistener.h"

#include <QMetaObject>
#include <QThread>

namespace clpbrd {

KxMultiClipboardDataMgr::KxMultiClipboardDataMgr(QObject *parent)
    : QObject(parent), m_collectItems(new KxCollectItems(this)), m_localStorage(std::make_unique<KxLocalStorage>())
{
    m_diskConnecter.setOverSizeNotice([this](int code) { notifyOverSize(code); });
    // For this object's life: pastes put their data on the OLE clipboard from
    // this thread.
    OleInitialize(nullptr);
    KxMultiClipListener::addReceiver(this);
    KFabroLoginManager::connectLoginStatusChanged(this, SLOT(onLoginStatusChanged()));
    connect(m_collectItems.data(), SIGNAL(sigCollectItem(const QString &, bool)), this,
            SIGNAL(collectItem(const QString &, bool)));
    m_localStorage->open(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
    m_localStorage->resetShowState();
}

KxMultiClipboardDataMgr::~KxMultiClipboardDataMgr()
{
    {
        QMutexLocker lock(&m_itemsMutex);
        m_recentItems.clear();
        m_bookmarkItems.clear();
        updateItemCountsLocked();
    }
    onClearCacheData();
    m_localStorage->close();
    m_localStorage.reset();
    OleUninitialize();
    // The members go next: the disk connecter flushes the clipboard here, on the
    // thread that set what a paste left on it.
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
    // The listener releases on the user-interface thread; should any other
    // thread do it, the deletion still happens there.
    if (QThread::currentThread() == thread()) {
        delete this;
        return;
    }
    QMetaObject::invokeMethod(this, [this] { delete this; }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::requestModifyDataDeleteMark(const QString &text)
{
    QMetaObject::invokeMethod(this, "onModifyDataDeleteMark", Qt::QueuedConnection, Q_ARG(QString, text));
}


void KxMultiClipboardDataMgr::onCloudCacheUpdate(bool) {}

void KxMultiClipboardDataMgr::onCollectItem(const QString &itemMd5)
{
    if (KClpBrdModule::existingInstance())
        notify(10, itemMd5, true);
}



} // namespace clpbrd
