// The history manager's capture path: from a clipboard change on the listener's
// worker to a history item, its page messages and its signals.
#include "kxmulticlipboarddatamgr.h"

#include "clipboardlog.h"
#include "itemclassification.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kfabrolog.h"
#include "kxclipboardowner.h"
#include "kxcollectitems.h"
#include "kxlocalstorage.h"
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

namespace clpbrd {

namespace {

const int kRealTextLength = 2000;
const qint64 kFullHistoryBytes = 1073741824;
const quint64 kLowDiskBytes = 1048576;
const qint64 kHistoryWalkInterval = 60000;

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

void KxMultiClipboardDataMgr::notifyClipbrdDataChanged()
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
        QMutexLocker history(&m_history->mutex);
        KxMultiClipDiskConnecter::StagedItem staged;
        const QString md5 = m_diskConnecter.clipboard2Disk(&formats, &staged);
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

bool KxMultiClipboardDataMgr::addNewItem(const KxMultiClipDiskConnecter::StagedItem &staged,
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
            m_diskConnecter.discardStagedItem(staged);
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
            m_diskConnecter.discardStagedItem(staged);
            return failed();
        }
    }
    if (!m_diskConnecter.commitStagedItem(staged))
        return failed();
    // The files the content names now lie in the item's own folder.
    if (const std::unique_ptr<KxMultiItemData> stored = loadHistoryItemData(md5))
        item->content = stored->content;
    if (!m_localStorage->insert(md5, item.get())) {
        m_diskConnecter.removeItemFolder(md5);
        return failed();
    }
    announceNewItem(std::move(item), exeName);
    return true;
}

bool KxMultiClipboardDataMgr::refreshKnownItem(const QString &md5, const QString &exeName)
{
    std::unique_ptr<KxMultiItemData> record = loadHistoryItemData(md5);
    if (!hasContent(record.get()))
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!m_localStorage->isItemExist(md5)) {
        // The row went (a store that was replaced, say) while the folder stayed:
        // the item data brings it back, as a new item.
        record->md5 = md5;
        if (record->source.isEmpty())
            record->source = exeName;
        record->time = now;
        record->showstate = newShowState(*record);
        if (!m_localStorage->insert(md5, record.get())) {
            KFabroLog::instance()->log(QStringLiteral("notifyClipbrdDataChanged:restore item failed %1").arg(md5),
                                       KFabroLog::Error);
            return false;
        }
        announceNewItem(std::move(record), exeName);
        return true;
    }

    KxMultiItemData row;
    m_localStorage->get(md5, &row);
    row.time = now;
    if (!m_localStorage->update(md5, &row)) {
        KFabroLog::instance()->log(QStringLiteral("notifyClipbrdDataChanged:update item failed %1").arg(md5),
                                   KFabroLog::Error);
        return false;
    }
    const bool favorite = m_collectItems && m_collectItems->isItemExist(md5);
    QVariantMap message;
    message.insert(QStringLiteral("md5"), md5);
    message.insert(QStringLiteral("timeStamp"), QString::number(row.time));
    message.insert(QStringLiteral("favorite"), favorite);
    message.insert(QStringLiteral("tag"), QString::fromLatin1(row.tag.toUtf8().toBase64()));
    message.insert(QStringLiteral("folderid"), row.folderid);
    message.insert(QStringLiteral("showstate"), row.showstate);
    message.insert(QStringLiteral("source"), row.source);
    const bool collectedUpdated = favorite && m_collectItems && m_collectItems->updateItem(md5, &row);
    notify(pagemessage::ItemRefreshed, JsonHelper::variantMapSerialize(message), true);
    logInfo(QStringLiteral("notifyClipbrdDataChanged:update item %1").arg(md5));
    if (collectedUpdated)
        emit update(md5, false);
    return true;
}

void KxMultiClipboardDataMgr::announceNewItem(std::unique_ptr<KxMultiItemData> item, const QString &exeName)
{
    const QString md5 = item->md5;
    if (!item->folderid.isEmpty() && m_localStorage->isFolderExist(item->folderid)) {
        QVariantMap request;
        request.insert(QStringLiteral("folderid"), item->folderid);
        request.insert(QStringLiteral("id"), md5);
        request.insert(QStringLiteral("notify"), false);
        setItemFolderRequest(JsonHelper::variantMapSerialize(request));
    } else {
        item->folderid.clear();
    }
    notify(pagemessage::ItemCaptured, QStringLiteral("%1;%2;%3;%4").arg(md5, exeName).arg(historyStorageState(md5)).arg(item->folderid),
           true);

    // Kept for the view record: the list owns the item once it is in, and the
    // user-interface thread may empty the list at any moment.
    const KxMultiItemData view = *item;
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
    m_diskConnecter.saveViewData(view);
    logInfo(QStringLiteral("notifyClipbrdDataChanged:create item %1").arg(md5));
    trimIfOutgrown();
}

int KxMultiClipboardDataMgr::storageState(bool historyFolderExists, qint64 historyFolderBytes, quint64 freeBytes)
{
    if (!historyFolderExists || freeBytes < kLowDiskBytes)
        return 2;
    return historyFolderBytes >= kFullHistoryBytes ? 1 : 0;
}

int KxMultiClipboardDataMgr::historyStorageState(const QString &newItemMd5)
{
    const QString folder = getDefaultItemDir();
    const bool exists = QDir(folder).exists();
    ULARGE_INTEGER available{};
    const QString native = QDir::toNativeSeparators(folder);
    if (!exists || !GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(native.utf16()), &available, nullptr, nullptr))
        available.QuadPart = 0;
    qint64 bytes = 0;
    if (exists) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 walkedAt = m_historyWalkedAt;
        if (walkedAt == 0 || now - walkedAt >= kHistoryWalkInterval || now < walkedAt) {
            m_historyBytes = getHistoryFolderSize();
            m_historyWalkedAt = now;
        } else {
            m_historyBytes += getFolderSize(itemFolderPath(newItemMd5, false));
        }
        bytes = m_historyBytes;
    }
    return storageState(exists, bytes, available.QuadPart);
}

} // namespace clpbrd
