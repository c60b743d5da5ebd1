#include "kxhistorycapture.h"

#include "clipboardlog.h"
#include "itemclassification.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kfabrolog.h"
#include "kxclipboardowner.h"
#include "kxcollectitems.h"
#include "kxhistorysize.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxpageprotocol.h"
#include "kxshopsettings.h"
#include "morvupagecopy.h"

#include <jsonhelper.h>

#include <windows.h>

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QVariantMap>

#include <algorithm>

namespace clpbrd {

namespace {

const int kRealTextLength = 2000;
const qint64 kFullHistoryBytes = 1073741824;
const quint64 kLowDiskBytes = 1048576;
const char16_t kNotEmptyMutexName[] = u"multiclipboardSingleton_not_empty";

void notify(int message, const QString &text)
{
    KxMultiClipboardDataMgr::notify(message, text, true);
}

// A record worth keeping: an md5, and content unless it is a bare page copy.
bool hasContent(const KxMultiItemData *item)
{
    return item && !item->md5.isEmpty() && (item->type == itemtype::kPageCopy || !item->content.isEmpty());
}

QString realTextOf(const KxMultiItemData &item)
{
    if (item.type & itemtype::kHtml)
        return itemPlainText(item.md5).left(kRealTextLength);
    if (item.type == itemtype::kText)
        return item.content.left(kRealTextLength);
    if (item.type & itemtype::kText)
        return itemPlainText(item.md5).left(kRealTextLength);
    return item.realText;
}

int newShowState(const KxMultiItemData &item)
{
    return (item.type & itemtype::kPageCopy) ? 1 : 2;
}

} // namespace

KxHistoryCapture::KxHistoryCapture(KxLocalStorage &history, QMutex &historyLock, KxHistorySize &historySize,
                                   KxMultiClipDiskConnecter &disk, Favourites favourites,
                                   FileIntoFolder fileIntoFolder, NewItemStored newItemStored,
                                   QObject *parent)
    : QObject(parent), m_history(history), m_historyLock(historyLock), m_historySize(historySize),
      m_disk(disk), m_favourites(std::move(favourites)), m_fileIntoFolder(std::move(fileIntoFolder)),
      m_newItemStored(std::move(newItemStored))
{}

KxHistoryCapture::~KxHistoryCapture()
{
    clearItems();
}

void KxHistoryCapture::captureChange()
{
    // The number of the content this capture reads, taken before it reads
    // anything: a copy made while the capture runs has a later one, which the
    // sequence filter must not take for this capture's.
    const DWORD sequence = GetClipboardSequenceNumber();
    const QString exeName = clipboardOwnerExeName();
    setLastPasteMd5(QString());
    if (pickLevel() != 2 && !isSuiteProcess(exeName))
        return;

    // The run's chain: prepared now, reset when the change has been handled.
    KxMultiClipboardChangeFilter run(m_filter);
    if (!run.isFilter())
        return;

    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    logInfo(QStringLiteral("notifyClipbrdDataChanged:clipboard2Disk:"));
    QList<ushort> formats;
    bool captured = false;
    {
        // No trim meets the capture's folders and rows half done.
        QMutexLocker history(&m_historyLock);
        KxMultiClipDiskConnecter::StagedItem staged;
        const QString md5 = m_disk.clipboard2Disk(&formats, &staged);
        if (!staged.folder.isEmpty())
            captured = addNewItem(staged, formats, exeName);
        else if (!md5.isEmpty())
            captured = refreshKnownItem(md5, exeName);
    }
    if (captured) {
        emit copyTrigger(exeName);
        KxClipBoardSnFilter::setLastSequenceNumber(sequence);
    }
    logInfo(QStringLiteral("***notifyClipbrdDataChanged:clipboard2Disk finished costed: %1")
                .arg(QDateTime::currentMSecsSinceEpoch() - t0));
}

bool KxHistoryCapture::addNewItem(const KxMultiClipDiskConnecter::StagedItem &staged,
                                  const QList<ushort> &formats, const QString &exeName)
{
    const QString md5 = staged.md5;
    const auto failed = [&md5] {
        KFabroLog::instance()->log(QStringLiteral("notifyClipbrdDataChanged:store item failed %1").arg(md5),
                                   KFabroLog::Error);
        return false;
    };
    std::unique_ptr<KxMultiItemData> item;
    {
        // The item is completed in its capture's folder, which takes the md5
        // last: a folder named by an md5 is a whole item, whenever the
        // process ends.
        const StagedItemFolder staging(md5, staged.folder);
        item = createItem(md5, formats, exeName);
        // Nothing to keep is still a capture: the copy happened.
        if (!hasContent(item.get())) {
            m_disk.discardStagedItem(staged);
            return true;
        }
        applyPageCopyMarkers(item.get());
        const int history = startHistorySetting();
        item->source = exeName;
        item->time = QDateTime::currentMSecsSinceEpoch();
        item->realText = realTextOf(*item);
        item->showstate = newShowState(*item);
        item->deletemark = history != 1;
        if (!writeItemData(item.get())) {
            m_disk.discardStagedItem(staged);
            return failed();
        }
    }
    if (!m_disk.commitStagedItem(staged))
        return failed();
    // The files the content names now lie in the item's own folder.
    if (const std::unique_ptr<KxMultiItemData> stored = loadHistoryItemData(md5))
        item->content = stored->content;
    // The view record goes into the item's folder before the row: a failed
    // insert takes the folder with it, and the folder's size the storage
    // state adds holds the record too.
    m_disk.saveViewData(*item);
    // The folder is whole: its size joins the storage state's figure here,
    // and leaves it again with the folder when the row cannot be stored.
    const int storage = historyStorageState(md5);
    if (!m_history.insert(md5, item.get())) {
        m_historySize.removeItemFolder(md5);
        return failed();
    }
    announceNewItem(std::move(item), exeName, storage, false);
    return true;
}

bool KxHistoryCapture::refreshKnownItem(const QString &md5, const QString &exeName)
{
    std::unique_ptr<KxMultiItemData> record = loadHistoryItemData(md5);
    if (!hasContent(record.get()))
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!m_history.isItemExist(md5)) {
        // The row went (a store that was replaced, say) while the folder stayed:
        // the item data brings it back, as a new item.
        record->md5 = md5;
        if (record->source.isEmpty())
            record->source = exeName;
        record->time = now;
        record->showstate = newShowState(*record);
        if (!m_history.insert(md5, record.get())) {
            KFabroLog::instance()->log(
                QStringLiteral("notifyClipbrdDataChanged:restore item failed %1").arg(md5), KFabroLog::Error);
            return false;
        }
        announceNewItem(std::move(record), exeName, historyStorageState(md5), true);
        return true;
    }

    KxMultiItemData row;
    m_history.get(md5, &row);
    row.time = now;
    if (!m_history.update(md5, &row)) {
        KFabroLog::instance()->log(QStringLiteral("notifyClipbrdDataChanged:update item failed %1").arg(md5),
                                   KFabroLog::Error);
        return false;
    }
    KxCollectItems *favourites = m_favourites();
    const bool favorite = favourites && favourites->isItemExist(md5);
    QVariantMap message;
    message.insert(QStringLiteral("md5"), md5);
    message.insert(QStringLiteral("timeStamp"), QString::number(row.time));
    message.insert(QStringLiteral("favorite"), favorite);
    message.insert(QStringLiteral("tag"), QString::fromLatin1(row.tag.toUtf8().toBase64()));
    message.insert(QStringLiteral("folderid"), row.folderid);
    message.insert(QStringLiteral("showstate"), row.showstate);
    message.insert(QStringLiteral("source"), row.source);
    const bool collectedUpdated = favorite && favourites->updateItem(md5, &row);
    notify(pagemessage::ItemRefreshed, JsonHelper::variantMapSerialize(message));
    logInfo(QStringLiteral("notifyClipbrdDataChanged:update item %1").arg(md5));
    if (collectedUpdated)
        emit update(md5, false);
    return true;
}

void KxHistoryCapture::announceNewItem(std::unique_ptr<KxMultiItemData> item, const QString &exeName,
                                       int storageState, bool saveView)
{
    const QString md5 = item->md5;
    if (!item->folderid.isEmpty() && m_history.isFolderExist(item->folderid)) {
        m_fileIntoFolder(md5, item->folderid);
    } else {
        item->folderid.clear();
    }
    notify(pagemessage::ItemCaptured,
           QStringLiteral("%1;%2;%3;%4").arg(md5, exeName).arg(storageState).arg(item->folderid));

    // Kept for the view record: the list owns the item once it is in, and the
    // user-interface thread may empty the list at any moment.
    std::unique_ptr<KxMultiItemData> view;
    if (saveView)
        view = std::make_unique<KxMultiItemData>(*item);
    QList<int> removedIndexes;
    bool full = false;
    {
        QMutexLocker lock(&m_itemsMutex);
        while (m_recentItems.size() >= static_cast<size_t>(kMaxRecentItems)) {
            removedIndexes.append(static_cast<int>(m_recentItems.size()) - 1);
            m_recentItems.pop_back();
            updateItemCountsLocked();
        }
        m_recentItems.insert(m_recentItems.begin(), std::move(item));
        updateItemCountsLocked();
        full = m_recentItems.size() == static_cast<size_t>(kMaxRecentItems);
    }
    for (const int index : removedIndexes)
        emit itemRemoved(index);
    emit itemAdded(md5);
    if (full)
        emit collectionFull(true);
    if (view)
        m_disk.saveViewData(*view);
    logInfo(QStringLiteral("notifyClipbrdDataChanged:create item %1").arg(md5));
    m_newItemStored();
}

int KxHistoryCapture::storageState(bool historyFolderExists, qint64 historyFolderBytes, quint64 freeBytes)
{
    if (!historyFolderExists || freeBytes < kLowDiskBytes)
        return 2;
    return historyFolderBytes >= kFullHistoryBytes ? 1 : 0;
}

int KxHistoryCapture::historyStorageState(const QString &newItemMd5)
{
    const QString folder = getDefaultItemDir();
    const bool exists = QDir(folder).exists();
    ULARGE_INTEGER available{};
    const QString native = QDir::toNativeSeparators(folder);
    if (!exists ||
        !GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(native.utf16()), &available, nullptr, nullptr))
        available.QuadPart = 0;
    qint64 bytes = 0;
    if (exists) {
        m_historySize.addItemFolder(newItemMd5);
        m_historySize.checkIfDue();
        bytes = m_historySize.bytes();
    }
    return storageState(exists, bytes, available.QuadPart);
}

// ---- The in-memory lists ----

int KxHistoryCapture::indexOfRecentItem(const QString &md5) const
{
    QMutexLocker lock(&m_itemsMutex);
    for (size_t i = 0; i < m_recentItems.size(); ++i) {
        if (m_recentItems[i]->md5 == md5)
            return static_cast<int>(i);
    }
    return -1;
}

QStringList KxHistoryCapture::recentItemMd5s() const
{
    QMutexLocker lock(&m_itemsMutex);
    QStringList md5s;
    for (const std::unique_ptr<KxMultiItemData> &item : m_recentItems)
        md5s.append(item->md5);
    return md5s;
}

QStringList KxHistoryCapture::bookmarkItemMd5s() const
{
    QMutexLocker lock(&m_itemsMutex);
    QStringList md5s;
    for (const std::unique_ptr<KxMultiItemData> &item : m_bookmarkItems)
        md5s.append(item->md5);
    return md5s;
}

QString KxHistoryCapture::lastPasteMd5() const
{
    QMutexLocker lock(&m_itemsMutex);
    return m_lastPasteMd5;
}

void KxHistoryCapture::setLastPasteMd5(const QString &md5)
{
    QMutexLocker lock(&m_itemsMutex);
    m_lastPasteMd5 = md5;
}

KxMultiItemData *KxHistoryCapture::addBookmark(std::unique_ptr<KxMultiItemData> record)
{
    QMutexLocker lock(&m_itemsMutex);
    // A second sign-in (or a login change to the same user) adds nothing twice.
    const bool known = std::any_of(
        m_bookmarkItems.cbegin(), m_bookmarkItems.cend(),
        [&](const std::unique_ptr<KxMultiItemData> &bookmark) { return bookmark->md5 == record->md5; });
    if (known)
        return nullptr;
    KxMultiItemData *added = record.get();
    m_bookmarkItems.insert(m_bookmarkItems.begin(), std::move(record));
    return added;
}

void KxHistoryCapture::clearBookmarks()
{
    QMutexLocker lock(&m_itemsMutex);
    m_bookmarkItems.clear();
    updateItemCountsLocked();
}

void KxHistoryCapture::clearRecentItems()
{
    QMutexLocker lock(&m_itemsMutex);
    m_recentItems.clear();
    // Other processes test the mutex for a history in memory: it follows
    // the lists here too.
    updateItemCountsLocked();
}

void KxHistoryCapture::clearItems()
{
    QMutexLocker lock(&m_itemsMutex);
    m_recentItems.clear();
    m_bookmarkItems.clear();
    updateItemCountsLocked();
}

void KxHistoryCapture::updateItemCounts()
{
    QMutexLocker lock(&m_itemsMutex);
    updateItemCountsLocked();
}

void KxHistoryCapture::updateItemCountsLocked()
{
    if (m_recentItems.empty() && m_bookmarkItems.empty()) {
        if (m_notEmptyMutex) {
            CloseHandle(m_notEmptyMutex);
            m_notEmptyMutex = nullptr;
        }
        return;
    }
    if (!m_notEmptyMutex)
        m_notEmptyMutex = CreateMutexW(nullptr, FALSE, kNotEmptyMutexName);
}

} // namespace clpbrd
