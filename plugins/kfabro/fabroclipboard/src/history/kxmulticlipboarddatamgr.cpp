#include "kxmulticlipboarddatamgr.h"

#include "itemfolders.h"
#include "kxcollectitems.h"
#include "kxitempages.h"
#include "kxlocalstorage.h"
#include "kxloginstatus.h"
#include "kxmulticliplistener.h"
#include "kxpageprotocol.h"
#include "kxpastequeue.h"
#include "mainwindow.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace clpbrd {

KxMultiClipboardDataMgr::KxMultiClipboardDataMgr(QObject *parent)
    : QObject(parent), m_collectItems(new KxCollectItems(this, this)), m_localStorage(std::make_unique<KxLocalStorage>()),
      m_history(std::make_shared<HistoryLock>())
{
    m_history->store = m_localStorage.get();
    m_pasteQueue = new KxPasteQueue([this](const QString &md5, bool collect) { return putItemOnClipboard(md5, collect); },
                                    [this](const QString &md5) { setLastPasteMd5(md5); }, this);
    m_itemPages = new KxItemPages(
        *m_localStorage, [this] { return m_collectItems.data(); }, [this] { return queryCollectItemIds(QString()); },
        this);
    m_diskConnecter.setOverSizeNotice([this](int code) { notifyOverSize(code); });
    // For this object's life: pastes put their data on the OLE clipboard from
    // this thread.
    OleInitialize(nullptr);
    KxMultiClipListener::addReceiver(this);
    connectLoginStatusChanged(this, [this] { onLoginStatusChanged(); });
    connect(m_collectItems.data(), &KxCollectItems::sigCollectItem, this, &KxMultiClipboardDataMgr::collectItem);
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
    {
        // A trim still to come on the runner finds no store.
        QMutexLocker lock(&m_history->mutex);
        m_history->store = nullptr;
    }
    m_localStorage->close();
    m_localStorage.reset();
    OleUninitialize();
    // The members go next: the disk connecter flushes the clipboard here, on the
    // thread that set what a paste left on it.
}

void KxMultiClipboardDataMgr::start()
{
    // Before the listener: no capture can meet them.
    onClearCacheData();
    sweepHistoryFolder();
    KxMultiClipListener::start();
    m_listening = true;
}

void KxMultiClipboardDataMgr::stop()
{
    // No capture begins from here on: the listener ends its worker before it
    // releases this object, whose end then trims at once.
    m_listening = false;
    m_stopped = true;
    KxMultiClipListener::removeReceiver(this);
}

void KxMultiClipboardDataMgr::setCloud(IKxHistoryCloud *cloud)
{
    m_cloud = cloud;
    m_itemPages->setCloud(cloud);
}

// ---- The item lists: the item pages' ----

void KxMultiClipboardDataMgr::onGetItemsData(const QString &request)
{
    if (!m_stopped)
        m_itemPages->getItems(request);
}

void KxMultiClipboardDataMgr::queryCollectItemsRequest(const QString &request)
{
    if (!m_stopped)
        m_itemPages->getCollectItems(request);
}

void KxMultiClipboardDataMgr::sendItemsData(const QString &request)
{
    m_itemPages->sendItemsData(request);
}

void KxMultiClipboardDataMgr::sendCollectItemsData(const QString &request)
{
    m_itemPages->sendCollectItemsData(request);
}

void KxMultiClipboardDataMgr::loadCloudItems(const QString &request)
{
    m_itemPages->loadCloudItems(request);
}

void KxMultiClipboardDataMgr::loadCloudCollectItems(const QString &request)
{
    m_itemPages->loadCloudCollectItems(request);
}

void KxMultiClipboardDataMgr::onCloudItemsLoaded(const QString &request, int code, const QVariantList &rows)
{
    m_itemPages->onCloudItemsLoaded(request, code, rows);
}

void KxMultiClipboardDataMgr::onCloudCollectItemsLoaded(const QString &request, int code,
                                                        const QVariantList &rows)
{
    m_itemPages->onCloudCollectItemsLoaded(request, code, rows);
}

void KxMultiClipboardDataMgr::setPastePanel(MainWindow *panel)
{
    m_pasteQueue->setPanel(panel);
}

// ---- Paste from the history: the paste queue's ----

bool KxMultiClipboardDataMgr::putItemOnClipboard(const QString &md5, bool collect)
{
    // The last paste's item is still there only while its marker is: with the
    // listener off, another program's copy does not empty lastPasteMd5, and
    // Ctrl+V would paste that copy instead.
    if (md5 == lastPasteMd5() && KxMultiClipDiskConnecter::isIgnoreClipboardChange())
        return true;
    return m_diskConnecter.disk2Clipboard(md5, collect);
}

void KxMultiClipboardDataMgr::pasteItem(const QString &md5, bool collect, HWND target)
{
    m_pasteQueue->pasteItem(md5, collect, target);
}

void KxMultiClipboardDataMgr::queuePasteItems(const QString &request, HWND target)
{
    m_pasteQueue->queuePasteItems(request, target);
}

void KxMultiClipboardDataMgr::onPasteItem()
{
    m_pasteQueue->runNext();
}

QList<PasteTask> KxMultiClipboardDataMgr::pasteQueue() const
{
    return m_pasteQueue->pending();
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
    QMetaObject::invokeMethod(this, [this, text] { onModifyDataDeleteMark(text); }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::requestItemsData(const QString &request)
{
    QMetaObject::invokeMethod(this, [this, request] { onGetItemsData(request); }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::requestDeleteAllItems()
{
    QMetaObject::invokeMethod(this, [this] { onDeleteAllItem(); }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::requestClearCacheData()
{
    QMetaObject::invokeMethod(this, [this] { onClearCacheData(); }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::onCloudCacheUpdate(bool) {}

void KxMultiClipboardDataMgr::onCollectItem(const QString &itemMd5)
{
    if (!m_stopped)
        notify(pagemessage::CollectAnswer, itemMd5, true);
}

} // namespace clpbrd
