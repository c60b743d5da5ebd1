/*
 * Answers the pages' list commands in two steps: the rows of the local stores go out at once, then
 * the cloud may be asked, and its answer arrives later in a callback that enters what is missing
 * and sends one summary message of flags and counts, without the items. The two cloud paths
 * differ. A history row is entered almost as the cloud gave it, with no item folder made for it,
 * while a favourite is read from its downloaded folder, saved to the favourites and copied into
 * the history folder before the history gets its row.
 */
#include "kxitempages.h"

#include "ikxhistorycloud.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kdeferredcalls.h"
#include "kfabrologinmanager.h"
#include "kxcollectitems.h"
#include "kxfolderdata.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxpagecommands.h"
#include "kxpageprotocol.h"
#include "kxshopsettings.h"

#include <QFileInfo>
#include <QPointer>

namespace clpbrd {

namespace {

using pagecommand::answerText;
using pagecommand::base64Utf8;
using pagecommand::rowsOf;

// A folder shows at most this many of its items, here and in the folder list.
const int kFolderPreviewItems = 4;
// Without a signed-in user the cloud load is tried once more this much later.
const int kCloudLoadRetryMs = 500;

QString previewCondition(const QString &folderId)
{
    QVariantMap condition;
    condition.insert(QStringLiteral("folderid"), folderId);
    condition.insert(QStringLiteral("limit"), kFolderPreviewItems);
    return answerText(condition);
}

// A row's show state as the capture would have given it.
int derivedShowState(const QString &folderId, int type)
{
    // The folder is tested first, so a page copy inside a folder gives 3, not 1. The result is
    // never 0, which the cloud loads below take for a state not set.
    if (!folderId.isEmpty())
        return 3;
    return (type & itemtype::kPageCopy) != 0 ? 1 : 2;
}

// What a cloud load tells the pages: which kinds and folders came in.
struct CloudLoadSummary
{
    bool hasClipboardItem = false;
    bool hasMorvuItem = false;
    QVariantMap folderChanges;

    void count(int type, const QString &folderId)
    {
        if ((type & itemtype::kPageCopy) != 0)
            hasMorvuItem = true;
        else
            hasClipboardItem = true;
        // An id not yet in the map reads as 0: the first item of a folder makes it 1, the second
        // 2.
        if (!folderId.isEmpty())
            folderChanges.insert(folderId, folderChanges.value(folderId).toInt() + 1);
    }

    QString answer(const QString &request, int code, bool favorite, int rows) const
    {
        QVariantMap answer;
        answer.insert(QStringLiteral("code"), code);
        answer.insert(QStringLiteral("favorite"), favorite);
        // All rows the cloud sent, not just those entered: of 10 history rows with 7 known
        // already, count says 10 while the folder numbers add up to 3 at most.
        answer.insert(QStringLiteral("count"), rows);
        answer.insert(QStringLiteral("query_condition"), request);
        answer.insert(QStringLiteral("hasClipbrdItem"), hasClipboardItem);
        answer.insert(QStringLiteral("hasMorvuItem"), hasMorvuItem);
        answer.insert(QStringLiteral("folderChangeInfo"), folderChanges);
        return answerText(answer);
    }
};

// The page messages go out as the history manager's.
void notify(int message, const QString &text)
{
    KxMultiClipboardDataMgr::notify(message, text, true);
}

void notifyBase64(int message, const QString &text)
{
    KxMultiClipboardDataMgr::notifyBase64(message, text, true);
}

// The answer of a list request whose texts are too long: no rows, as a store
// query that matched nothing.
QString refusedListAnswer(const QString &request)
{
    const QString requestKey = pagecommand::textOf(pagecommand::readRequest(request), "requestKey");
    QVariantMap answer;
    // Map keys are case-sensitive, so these are two fields; the second insert does not replace the
    // first.
    answer.insert(QStringLiteral("requestkey"), requestKey);
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("totalCnt"), 0);
    answer.insert(QStringLiteral("data"), QVariantList());
    return answerText(answer);
}

} // namespace

KxItemPages::KxItemPages(KxLocalStorage &history, Favourites favourites, CollectedIds collectedIds,
                         QObject *parent)
    : QObject(parent), m_history(history), m_favourites(std::move(favourites)),
      m_collectedIds(std::move(collectedIds))
{
}

void KxItemPages::getItems(const QString &request)
{
    if (!pagecommand::textsWithinLimit(9, pagecommand::readRequest(request))) {
        notify(pagemessage::Items, refusedListAnswer(request));
        return;
    }
    // The local rows go first, so that the page does not wait for the cloud.
    sendItemsData(request);
    if (!isResourceToCloud() || isOnlyFavorite())
        return;
    if (KFabroLoginManager::isLogined()) {
        loadCloudItems(request);
        return;
    }
    // The login state may not be known yet right after the start.
    QPointer<KxItemPages> self(this);
    // One retry only: loadCloudItems asks for the login again and gives up if nobody is signed in.
    // The lambda holds its own copy of the request, since the reference may be gone by then, and
    // the QPointer turns null with the object.
    fabro::setTimeout(kCloudLoadRetryMs, [self, request] {
        if (self)
            self->loadCloudItems(request);
    });
}

void KxItemPages::sendItemsData(const QString &request)
{
    QVariantMap answer;
    m_history.query(request, answer);
    const QStringList collected = m_collectedIds();

    QVariantList rows;
    for (const QVariant &value : rowsOf(answer)) {
        QVariantMap row = value.toMap();
        const QString id = row.value(QStringLiteral("md5")).toString();
        // Items are named by md5s, folder entries by their folders' ids.
        if (isFolderId(id) || m_history.isFolderExist(id)) {
            KxFolderData folder;
            // A folder entry without its folder shows nothing.
            if (!m_history.getFolder(id, &folder) || folder.folderid.isEmpty())
                continue;
            QVariantMap preview;
            m_history.query(previewCondition(id), preview);
            QVariantMap object;
            object.insert(QStringLiteral("folderid"), folder.folderid);
            object.insert(QStringLiteral("folder"), base64Utf8(folder.folder));
            // The time is the entry's, not the folder's. A double holds whole numbers exactly up
            // to 2^53, far above a time in milliseconds such as 1,700,000,000,000, which therefore
            // stays exact.
            object.insert(QStringLiteral("timestamp"),
                          row.value(QStringLiteral("timestamp")).toString().toDouble());
            object.insert(QStringLiteral("count"), static_cast<double>(folder.count));
            object.insert(QStringLiteral("type"), folder.type);
            object.insert(QStringLiteral("extend"), folder.extend);
            object.insert(QStringLiteral("preview"), rowsOf(preview));
            rows.append(object);
            continue;
        }
        if (!id.isEmpty() && collected.contains(id))
            row.insert(QStringLiteral("favorite"), true);
        rows.append(row);
    }

    // The ordinary items, whatever the request asked for.
    QVariantMap summaryCondition;
    summaryCondition.insert(QStringLiteral("showstate"), 2);
    summaryCondition.insert(QStringLiteral("limit"), kFolderPreviewItems);
    QVariantMap summary;
    m_history.query(answerText(summaryCondition), summary);
    const QVariantList summaryRows = rowsOf(summary);
    QVariantMap clipboardInfo;
    // Taken from the query's totalCnt, since the rows themselves stop at kFolderPreviewItems.
    clipboardInfo.insert(QStringLiteral("count"), summary.value(QStringLiteral("totalCnt")));
    if (!summaryRows.isEmpty())
        clipboardInfo.insert(QStringLiteral("item"), summaryRows.first());
    clipboardInfo.insert(QStringLiteral("preview"), summaryRows);

    // The finished rows replace the store's; totalCnt stays as the store gave it, even where a
    // folder entry was left out above.
    answer.insert(QStringLiteral("data"), rows);
    answer.insert(QStringLiteral("clipbrdInfo"), clipboardInfo);
    answer.insert(QStringLiteral("requestKey"),
                  pagecommand::textOf(pagecommand::readRequest(request), "requestKey"));
    notify(pagemessage::Items, answerText(answer));
}

void KxItemPages::getCollectItems(const QString &request)
{
    if (!pagecommand::textsWithinLimit(11, pagecommand::readRequest(request))) {
        notify(pagemessage::CollectItems, refusedListAnswer(request));
        return;
    }
    sendCollectItemsData(request);
    // Unlike getItems, this does not ask isOnlyFavorite: the favourites are completed in that case
    // too.
    if (!isResourceToCloud())
        return;
    if (KFabroLoginManager::isLogined()) {
        loadCloudCollectItems(request);
        return;
    }
    QPointer<KxItemPages> self(this);
    fabro::setTimeout(kCloudLoadRetryMs, [self, request] {
        if (self)
            self->loadCloudCollectItems(request);
    });
}

void KxItemPages::sendCollectItemsData(const QString &request)
{
    QVariantMap answer;
    // Without a favourites manager the answer is an empty map, and it is still sent.
    if (KxCollectItems *favourites = m_favourites())
        favourites->queryItems(request, answer);
    notify(pagemessage::CollectItems, answerText(answer));
}

void KxItemPages::loadCloudItems(const QString &request)
{
    if (!m_cloud || !KFabroLoginManager::isLogined())
        return;
    QPointer<KxItemPages> self(this);
    m_cloud->loadCloudItem(request, [self, request](int code, const QVariantList &rows) {
        if (self)
            self->onCloudItemsLoaded(request, code, rows);
    });
}

void KxItemPages::loadCloudCollectItems(const QString &request)
{
    if (!m_cloud || !KFabroLoginManager::isLogined())
        return;
    QPointer<KxItemPages> self(this);
    m_cloud->loadCollectItem(request, [self, request](int code, const QVariantList &rows) {
        if (self)
            self->onCloudCollectItemsLoaded(request, code, rows);
    });
}

// The code is passed on unjudged, and the summary goes out even for no rows, so the pages learn
// that the load has ended.
void KxItemPages::onCloudItemsLoaded(const QString &request, int code, const QVariantList &rows)
{
    CloudLoadSummary summary;
    for (const QVariant &value : rows) {
        QVariantMap row = value.toMap();
        // An item the history has is left as it is, so local changes win over the cloud's row.
        // That also holds for an md5 sent twice: once the first is in, the second is skipped.
        const QString md5 = row.value(QStringLiteral("md5")).toString();
        // A row whose md5 names no item folder would be a history row no
        // command could reach.
        if (!isItemMd5(md5) || m_history.isItemExist(md5))
            continue;
        const int type = row.value(QStringLiteral("type")).toString().toInt();
        const QString folderId = row.value(QStringLiteral("folderid")).toString();
        if (row.value(QStringLiteral("showstate")).toInt() == 0)
            row.insert(QStringLiteral("showstate"), derivedShowState(folderId, type));
        if (row.value(QStringLiteral("userid")).toString().isEmpty() && !folderId.isEmpty())
            row.insert(QStringLiteral("userid"), currentUserId());
        m_history.insertItemMap(md5, row);
        summary.count(type, folderId);
    }
    notifyBase64(pagemessage::CloudItemsLoaded, summary.answer(request, code, false, rows.size()));
}

void KxItemPages::onCloudCollectItemsLoaded(const QString &request, int code, const QVariantList &rows)
{
    CloudLoadSummary summary;
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        const QString md5 = row.value(QStringLiteral("md5")).toString();
        // The md5 names the collected folder the sync downloaded and the
        // history folder it is copied to.
        if (!isItemMd5(md5))
            continue;
        // A row whose item cannot be loaded is left out of the stores and of the summary's flags,
        // though count still includes it.
        const std::unique_ptr<KxMultiItemData> item = loadCollectItemData(md5);
        if (!item)
            continue;
        // The row carries the tags as Base64 of UTF-8 text: "dGFn" becomes "tag". From here on the
        // row's values replace those loaded from the folder.
        item->tag =
            QString::fromUtf8(QByteArray::fromBase64(row.value(QStringLiteral("tag")).toString().toLatin1()));
        item->time = row.value(QStringLiteral("timestamp")).toString().toLongLong();
        item->folderid = row.value(QStringLiteral("folderid")).toString();
        item->userid = row.value(QStringLiteral("userid")).toString();
        item->used = row.value(QStringLiteral("used")).toInt();
        const int showState = row.value(QStringLiteral("showstate")).toInt();
        item->showstate = showState != 0 ? showState : derivedShowState(item->folderid, item->type);
        if (item->userid.isEmpty() && !item->folderid.isEmpty())
            item->userid = currentUserId();
        // Done also for an item that is already known, unlike the insert into the history below.
        // The local pointer keeps the ownership, and the item is needed again further down.
        if (KxCollectItems *favourites = m_favourites())
            favourites->saveItem(md5, item.get());

        const QString historyFolder = itemFolderPath(md5, false);
        bool inHistoryFolder = QFileInfo(historyFolder).isDir();
        // The folder must be there before the row: if the copy fails, no row is inserted, so the
        // history gets no item without its data. A folder already there is not copied over.
        if (!inHistoryFolder)
            inHistoryFolder = copyDirectory(collectItemFolderPath(currentUserId(), md5), historyFolder);
        if (inHistoryFolder && !m_history.isItemExist(md5))
            m_history.insert(md5, item.get());
        // Counts items the history already had as well, unlike onCloudItemsLoaded.
        summary.count(item->type, item->folderid);
    }
    notifyBase64(pagemessage::CloudItemsLoaded, summary.answer(request, code, true, rows.size()));
}

} // namespace clpbrd
