#include "kxmulticlipboarddatamgr.h"

#include "itemfolders.h"
#include "kthreadrunner.h"
#include "kxcollectitems.h"
#include "kxfoldercommands.h"
#include "kxhistorycapture.h"
#include "kxitemcommands.h"
#include "kxitempages.h"
#include "kxlocalstorage.h"
#include "kxloginstatus.h"
#include "kxmulticliplistener.h"
#include <kthreadtaskposter.h>
#include "kxpageprotocol.h"
#include "kxpastequeue.h"
#include "mainwindow.h"

#include <jsonhelper.h>

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace clpbrd {

KxMultiClipboardDataMgr::KxMultiClipboardDataMgr(QObject *parent)
    : QObject(parent), m_collectItems(new KxCollectItems(this, this)),
      m_localStorage(std::make_unique<KxLocalStorage>()), m_history(std::make_shared<HistoryLock>())
{
    m_history->store = m_localStorage.get();
    makeStartWorkTimer();
    const auto favourites = [this] { return m_collectItems.data(); };
    m_itemCommands = new KxItemCommands(*m_localStorage, m_history->size, favourites, this);
    m_folderCommands = new KxFolderCommands(*m_localStorage, favourites, *m_itemCommands, this);
    m_capture = new KxHistoryCapture(
        *m_localStorage, m_history->mutex, m_history->size, m_diskConnecter, favourites,
        [this](const QString &md5, const QString &folderId) {
            QVariantMap request;
            request.insert(QStringLiteral("folderid"), folderId);
            request.insert(QStringLiteral("id"), md5);
            request.insert(QStringLiteral("notify"), false);
            m_folderCommands->setItemFolderRequest(JsonHelper::variantMapSerialize(request));
        },
        [this] { trimIfOutgrown(); }, this);
    relaySignals();
    m_pasteQueue = new KxPasteQueue(
        [this](const QString &md5, bool collect) { return putItemOnClipboard(md5, collect); },
        [this](const QString &md5) { setLastPasteMd5(md5); }, this);
    m_itemPages = new KxItemPages(
        *m_localStorage, favourites, [this] { return queryCollectItemIds(QString()); }, this);
    m_diskConnecter.setOverSizeNotice([this](int code) { notifyOverSize(code); });
    // For this object's life: pastes put their data on the OLE clipboard from
    // this thread.
    OleInitialize(nullptr);
    KxMultiClipListener::addReceiver(this);
    connectLoginStatusChanged(this, [this] { onLoginStatusChanged(); });
    connect(m_collectItems.data(), &KxCollectItems::sigCollectItem, this,
            &KxMultiClipboardDataMgr::collectItem);
    m_localStorage->open(getClipboardHomeDir() + QStringLiteral("clipbrd.db"));
    m_localStorage->resetShowState();
}

KxMultiClipboardDataMgr::~KxMultiClipboardDataMgr()
{
    m_capture->clearItems();
    onClearCacheData();
    {
        // A trim or a sweep still to come on the runner finds no store; a
        // sweep under way ends at its next step, before the module can go.
        QMutexLocker lock(&m_history->mutex);
        m_history->store = nullptr;
        while (m_history->sweepRunning)
            m_history->sweepEnded.wait(&m_history->mutex);
        while (m_history->cleanupRunning)
            m_history->cleanupEnded.wait(&m_history->mutex);
    }
    // Its walk too: a task still queued on the runner may hold the history
    // beyond this object, and the size's own end with it.
    m_history->size.end();
    m_localStorage->close();
    m_localStorage.reset();
    OleUninitialize();
    // The members go next: the disk connecter flushes the clipboard here, on the
    // thread that set what a paste left on it.
}

void KxMultiClipboardDataMgr::start()
{
    // Before the listener: no capture can meet it.
    onClearCacheData();
    {
        QMutexLocker lock(&m_history->mutex);
        m_history->sweeping = true;
    }
    // Walking 100,000 item folders takes longer than the first page may: the
    // sweep goes beside the pages, after their first list (its reading of the
    // store would hold that list up).
    m_started = QDateTime::currentDateTimeUtc();
    m_sweepWaiting = true;
    m_startWorkTimer->start();
    // What the history folder holds, off this thread: no capture walks it.
    m_history->size.check();
    KxMultiClipListener::start();
    m_listening = true;
}

void KxMultiClipboardDataMgr::postSweep()
{
    fabro::KTaskSchduler::postTask(
        fabro::kRunnerDefault,
        [history = m_history, started = m_started](const volatile bool &) {
            {
                QMutexLocker lock(&history->mutex);
                history->sweepRunning = history->store != nullptr;
                history->sweeping = history->sweepRunning;
                if (!history->sweepRunning)
                    return;
            }
            sweepHistoryFolder(*history, started);
            QMutexLocker lock(&history->mutex);
            history->sweeping = false;
            history->sweepRunning = false;
            history->sweepEnded.wakeAll();
        },
        KThreadTaskLocation("clpbrd::KxMultiClipboardDataMgr::start", __FILE__, __LINE__));
}

void KxMultiClipboardDataMgr::stop()
{
    // No capture begins from here on: the listener ends its worker before it
    // releases this object, whose end then trims at once.
    m_listening = false;
    m_stopped = true;
    KxMultiClipListener::removeReceiver(this);
}

void KxMultiClipboardDataMgr::relaySignals()
{
    // Each signal leaves the manager on the thread its part emits it on (the
    // capture's and command 43's on capture: the listener's worker), so that
    // receivers get it as before.
    connect(m_capture, &KxHistoryCapture::itemAdded, this, &KxMultiClipboardDataMgr::itemAdded,
            Qt::DirectConnection);
    connect(
        m_capture, &KxHistoryCapture::itemAdded, this,
        [this] {
            if (++m_history->capturesSinceMergeCheck >= kCapturesPerMergeCheck)
                checkSearchIndexParts();
        },
        Qt::DirectConnection);
    connect(m_capture, &KxHistoryCapture::itemRemoved, this, &KxMultiClipboardDataMgr::itemRemoved,
            Qt::DirectConnection);
    connect(m_capture, &KxHistoryCapture::collectionFull, this, &KxMultiClipboardDataMgr::collectionFull,
            Qt::DirectConnection);
    connect(m_capture, &KxHistoryCapture::update, this, &KxMultiClipboardDataMgr::update,
            Qt::DirectConnection);
    connect(m_capture, &KxHistoryCapture::copyTrigger, this, &KxMultiClipboardDataMgr::copyTrigger,
            Qt::DirectConnection);

    connect(m_itemCommands, &KxItemCommands::addTag, this, &KxMultiClipboardDataMgr::addTag,
            Qt::DirectConnection);
    connect(m_itemCommands, &KxItemCommands::setTag, this, &KxMultiClipboardDataMgr::setTag,
            Qt::DirectConnection);
    connect(m_itemCommands, &KxItemCommands::itemDeleted, this, &KxMultiClipboardDataMgr::itemDeleted,
            Qt::DirectConnection);
    connect(m_itemCommands, &KxItemCommands::setItemUseState, this, &KxMultiClipboardDataMgr::setItemUseState,
            Qt::DirectConnection);

    connect(m_folderCommands, &KxFolderCommands::addFolder, this, &KxMultiClipboardDataMgr::addFolder,
            Qt::DirectConnection);
    connect(m_folderCommands, &KxFolderCommands::setFolder, this, &KxMultiClipboardDataMgr::setFolder,
            Qt::DirectConnection);
    connect(m_folderCommands, &KxFolderCommands::deleteFolder, this, &KxMultiClipboardDataMgr::deleteFolder,
            Qt::DirectConnection);
    connect(m_folderCommands, &KxFolderCommands::renameFolder, this, &KxMultiClipboardDataMgr::renameFolder,
            Qt::DirectConnection);
    connect(m_folderCommands, &KxFolderCommands::setFolderExtend, this,
            &KxMultiClipboardDataMgr::setFolderExtend, Qt::DirectConnection);
}

void KxMultiClipboardDataMgr::setCloud(IKxHistoryCloud *cloud)
{
    m_cloud = cloud;
    m_itemPages->setCloud(cloud);
    m_itemCommands->setCloud(cloud);
}

// ---- The capture's ----

void KxMultiClipboardDataMgr::notifyClipbrdDataChanged()
{
    m_capture->captureChange();
}

int KxMultiClipboardDataMgr::indexOfRecentItem(const QString &md5) const
{
    return m_capture->indexOfRecentItem(md5);
}

QStringList KxMultiClipboardDataMgr::recentItemMd5s() const
{
    return m_capture->recentItemMd5s();
}

QStringList KxMultiClipboardDataMgr::bookmarkItemMd5s() const
{
    return m_capture->bookmarkItemMd5s();
}

QString KxMultiClipboardDataMgr::lastPasteMd5() const
{
    return m_capture->lastPasteMd5();
}

void KxMultiClipboardDataMgr::setLastPasteMd5(const QString &md5)
{
    m_capture->setLastPasteMd5(md5);
}

int KxMultiClipboardDataMgr::storageState(bool historyFolderExists, qint64 historyFolderBytes,
                                          quint64 freeBytes)
{
    return KxHistoryCapture::storageState(historyFolderExists, historyFolderBytes, freeBytes);
}

int KxMultiClipboardDataMgr::historyStorageState(const QString &newItemMd5)
{
    return m_capture->historyStorageState(newItemMd5);
}

// ---- The item commands' ----

void KxMultiClipboardDataMgr::addTagRequest(const QString &request)
{
    m_itemCommands->addTagRequest(request);
}

void KxMultiClipboardDataMgr::queryUsedTagsRequest(const QString &request, QString &answer)
{
    m_itemCommands->queryUsedTagsRequest(request, answer);
}

void KxMultiClipboardDataMgr::setItemTagRequest(const QString &request)
{
    m_itemCommands->setItemTagRequest(request);
}

void KxMultiClipboardDataMgr::collectItemRequest(const QString &request)
{
    m_itemCommands->collectItemRequest(request);
}

void KxMultiClipboardDataMgr::deleteItem(const QString &md5, bool removeCollected, bool notifyPages)
{
    m_itemCommands->deleteItem(md5, removeCollected, notifyPages);
}

void KxMultiClipboardDataMgr::deleteItems(const QString &md5List, bool notifyPages)
{
    m_itemCommands->deleteItems(md5List, notifyPages);
}

void KxMultiClipboardDataMgr::setItemUseStateRequest(const QString &request)
{
    m_itemCommands->setItemUseStateRequest(request);
}

void KxMultiClipboardDataMgr::mergeCollectTags(const QString &tagsJson, const QString &tagMapsJson)
{
    m_itemCommands->mergeCollectTags(tagsJson, tagMapsJson);
    scheduleDeferredCleanups();
}

// ---- The folder commands' ----

void KxMultiClipboardDataMgr::addFolderRequest(const QString &request)
{
    m_folderCommands->addFolderRequest(request);
}

void KxMultiClipboardDataMgr::setItemFolderRequest(const QString &request)
{
    m_folderCommands->setItemFolderRequest(request);
}

void KxMultiClipboardDataMgr::deleteFolderRequest(const QString &request)
{
    m_folderCommands->deleteFolderRequest(request);
}

void KxMultiClipboardDataMgr::renameFolderRequest(const QString &request)
{
    m_folderCommands->renameFolderRequest(request);
}

void KxMultiClipboardDataMgr::queryFoldersRequest(const QString &request)
{
    m_folderCommands->queryFoldersRequest(request);
}

void KxMultiClipboardDataMgr::setFolderExtendRequest(const QString &request)
{
    m_folderCommands->setFolderExtendRequest(request);
}

void KxMultiClipboardDataMgr::mergeCollectFolders(const QString &foldersJson, const QString &folderMapsJson)
{
    m_folderCommands->mergeCollectFolders(foldersJson, folderMapsJson);
    scheduleDeferredCleanups();
}

// ---- The item lists: the item pages' ----

void KxMultiClipboardDataMgr::onGetItemsData(const QString &request)
{
    if (m_stopped)
        return;
    m_itemPages->getItems(request);
    postStartWorkAfterList();
}

void KxMultiClipboardDataMgr::queryCollectItemsRequest(const QString &request)
{
    if (!m_stopped)
        m_itemPages->getCollectItems(request);
}

void KxMultiClipboardDataMgr::sendItemsData(const QString &request)
{
    m_itemPages->sendItemsData(request);
    postStartWorkAfterList();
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
    QMetaObject::invokeMethod(
        this, [this] { delete this; }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::requestModifyDataDeleteMark(const QString &text)
{
    QMetaObject::invokeMethod(
        this, [this, text] { onModifyDataDeleteMark(text); }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::requestItemsData(const QString &request)
{
    QMetaObject::invokeMethod(
        this, [this, request] { onGetItemsData(request); }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::requestDeleteAllItems()
{
    QMetaObject::invokeMethod(
        this, [this] { onDeleteAllItem(); }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::requestClearCacheData()
{
    QMetaObject::invokeMethod(
        this, [this] { onClearCacheData(); }, Qt::QueuedConnection);
}

void KxMultiClipboardDataMgr::onCloudCacheUpdate(bool) {}

void KxMultiClipboardDataMgr::onCollectItem(const QString &itemMd5)
{
    if (!m_stopped)
        notify(pagemessage::CollectAnswer, itemMd5, true);
}

} // namespace clpbrd
