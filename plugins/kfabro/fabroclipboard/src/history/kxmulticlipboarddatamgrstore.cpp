// The history manager's store services: the cloud sync compares the local
// favourites and history with the user's cloud documents through these
// forwarders, since the manager alone holds both stores; and the cache trim
// that keeps the history at its configured size.
#include "kxmulticlipboarddatamgr.h"

#include "itemdata.h"
#include "itemfolders.h"
#include "kfabrolog.h"
#include "kthreadrunner.h"
#include "kxcollectitems.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"
#include "kxpagecommands.h"
#include "kxshopsettings.h"

#include <kthreadtaskposter.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSet>

namespace clpbrd {

namespace {

// The least a history outgrows its size by before it is trimmed while the
// suite runs: a small size is not trimmed at every copy.
const int kMinTrimSlack = 10;

using pagecommand::rowsOf;

// "An empty condition selects everything": the stores' item query answers its
// first page of 40 rows unless told otherwise.
QString everyRowUnlessNarrowed(const QString &condition)
{
    if (!condition.trimmed().isEmpty())
        return condition;
    QVariantMap everything;
    everything.insert(QStringLiteral("nolimit"), 1);
    return pagecommand::answerText(everything);
}

// The non-empty "md5" of each row.
QStringList md5sOf(const QVariantMap &answer)
{
    QStringList md5s;
    for (const QVariant &row : rowsOf(answer)) {
        const QString md5 = row.toMap().value(QStringLiteral("md5")).toString();
        if (!md5.isEmpty())
            md5s.append(md5);
    }
    return md5s;
}

} // namespace

QStringList KxMultiClipboardDataMgr::getCollectDeletedFolderIds(const QString &condition)
{
    QStringList ids;
    if (m_collectItems)
        m_collectItems->getDeletedFolderIds(condition, ids);
    return ids;
}

QStringList KxMultiClipboardDataMgr::queryCollectFolders(const QString &condition)
{
    QStringList folders;
    QVariantMap answer;
    if (!m_collectItems || !m_collectItems->queryFolders(condition, answer))
        return folders;
    for (const QVariant &row : rowsOf(answer))
        folders.append(pagecommand::answerText(row.toMap()));
    return folders;
}

QVariantList KxMultiClipboardDataMgr::queryCollectFolderMaps(const QString &condition)
{
    QVariantMap answer;
    if (!m_collectItems || !m_collectItems->queryFolderMaps(condition, answer))
        return {};
    return rowsOf(answer);
}

bool KxMultiClipboardDataMgr::getLocalItem(const QString &md5, KxMultiItemData *item)
{
    if (!item || md5.isEmpty() || !m_localStorage->isItemExist(md5))
        return false;
    return m_localStorage->get(md5, item);
}

QStringList KxMultiClipboardDataMgr::queryLocalItemIds(const QString &condition)
{
    QVariantMap answer;
    if (!m_localStorage->query(everyRowUnlessNarrowed(condition), answer))
        return {};
    return md5sOf(answer);
}

QStringList KxMultiClipboardDataMgr::getCollectDeletedItemIds(const QString &condition)
{
    QStringList ids;
    if (m_collectItems)
        m_collectItems->getDeletedItemIds(condition, ids);
    return ids;
}

QStringList KxMultiClipboardDataMgr::getLocalDeletedItemIds(const QString &condition)
{
    QVariantMap answer;
    if (!m_localStorage->queryDeleteRecords(condition, answer))
        return {};
    return md5sOf(answer);
}

QStringList KxMultiClipboardDataMgr::getCollectDeletedTagMapIds(const QString &condition)
{
    QStringList ids;
    if (m_collectItems)
        m_collectItems->getDeletedTagMapIds(condition, ids);
    return ids;
}

QList<KxTagData> KxMultiClipboardDataMgr::queryCollectTags(const QString &condition)
{
    QList<KxTagData> tags;
    QVariantMap answer;
    if (!m_collectItems || !m_collectItems->queryTags(condition, answer))
        return tags;
    for (const QVariant &value : rowsOf(answer)) {
        const QVariantMap row = value.toMap();
        KxTagData tag;
        tag.tag = row.value(QStringLiteral("tag")).toString();
        tag.timestamp = row.value(QStringLiteral("timestamp")).toString().toLongLong();
        tags.append(tag);
    }
    return tags;
}

QVariantList KxMultiClipboardDataMgr::queryCollectTagMaps(const QString &condition)
{
    QVariantMap answer;
    if (!m_collectItems || !m_collectItems->queryTagMaps(condition, answer))
        return {};
    return rowsOf(answer);
}

QVariantList KxMultiClipboardDataMgr::queryCollectUpdateRecords(const QString &condition)
{
    // The store takes a clause of SQL: a text is never made into one. The
    // cloud sync asks for every record.
    if (!condition.trimmed().isEmpty()) {
        KFabroLog::instance()->log(
            QStringLiteral("KxMultiClipboardDataMgr::queryCollectUpdateRecords takes no condition"),
            KFabroLog::Error);
        return {};
    }
    QVariantMap answer;
    if (!m_collectItems || !m_collectItems->queryUpdateRecords(KDBClause(), answer))
        return {};
    return rowsOf(answer);
}

bool KxMultiClipboardDataMgr::isCollectItemExist(const QString &md5)
{
    return m_collectItems && m_collectItems->isItemExist(md5);
}

bool KxMultiClipboardDataMgr::removeCollectDeleteRecord(const QString &md5)
{
    return m_collectItems && m_collectItems->removeDeleteRecord(md5);
}

bool KxMultiClipboardDataMgr::removeCollectFolderDeleteRecord(const QString &folderId)
{
    return m_collectItems && m_collectItems->removeFolderDeleteRecord(folderId);
}

void KxMultiClipboardDataMgr::removeCollectFolderMap(const QString &md5)
{
    if (m_collectItems)
        m_collectItems->removeFolderMap(md5);
}

bool KxMultiClipboardDataMgr::removeLocalDeleteRecord(const QString &md5)
{
    return m_localStorage->removeDeleteRecord(md5);
}

bool KxMultiClipboardDataMgr::removeCollectTagMapDeleteRecord(const QString &md5)
{
    return m_collectItems && m_collectItems->removeTagMapDeleteRecord(md5);
}

bool KxMultiClipboardDataMgr::removeCollectUpdateRecord(const QString &md5)
{
    return m_collectItems && m_collectItems->removeUpdateRecord(md5);
}

QStringList KxMultiClipboardDataMgr::favouriteMd5s()
{
    // The user's favourites stay whatever their age. The proxy's list and the
    // favourites manager's are the same user's store; either alone may not
    // be open.
    QStringList keep = queryCollectItemIds(QString());
    if (m_cloud)
        keep += m_cloud->getCollectMd5List();
    return keep;
}

void KxMultiClipboardDataMgr::trimHistory(KxLocalStorage &store, KxHistorySize &size, const QStringList &keep,
                                          int count)
{
    QStringList removed;
    if (!store.trimItems(keep, count, removed))
        return;
    for (const QString &md5 : removed)
        size.removeItemFolder(md5);
}

void KxMultiClipboardDataMgr::onClearCacheData()
{
    const QStringList keep = favouriteMd5s();
    const int count = clipboardCacheDataNum();
    // No capture can run: a trim on the runner, if one runs, needs nothing of this thread.
    if (!m_listening) {
        QMutexLocker lock(&m_history->mutex);
        trimHistory(*m_localStorage, m_history->size, keep, count);
        return;
    }
    // This thread never waits for a capture, which may need it (an owner of
    // the clipboard here renders a format): a running one leaves the trim to
    // the runner.
    if (!m_history->mutex.tryLock()) {
        postTrim(keep, count);
        return;
    }
    trimHistory(*m_localStorage, m_history->size, keep, count);
    m_history->mutex.unlock();
}

void KxMultiClipboardDataMgr::postTrim(const QStringList &keep, int count)
{
    fabro::KTaskSchduler::postTask(
        fabro::kRunnerDefault,
        [history = m_history, keep, count](const volatile bool &) {
            HistoryLock &shared = *history;
            QMutexLocker lock(&shared.mutex);
            shared.trimPending = false;
            if (shared.store)
                trimHistory(*shared.store, shared.size, keep, count);
        },
        KThreadTaskLocation("clpbrd::KxMultiClipboardDataMgr::postTrim", __FILE__, __LINE__));
}

void KxMultiClipboardDataMgr::trimIfOutgrown()
{
    const int size = clipboardCacheDataNum();
    int items = 0;
    if (!m_localStorage->countHistoryItems(items) || items - size <= qMax(kMinTrimSlack, size / 10))
        return;
    if (m_history->trimPending.exchange(true))
        return;
    // The favourites are the user-interface thread's to read; the trim itself
    // goes on from there to the runner, off both the capture and that thread.
    QMetaObject::invokeMethod(
        this, [this] { postTrim(favouriteMd5s(), clipboardCacheDataNum()); }, Qt::QueuedConnection);
}

bool KxMultiClipboardDataMgr::sweepingHistoryFolder() const
{
    QMutexLocker lock(&m_history->mutex);
    return m_history->sweeping;
}

void KxMultiClipboardDataMgr::sweepHistoryFolder(HistoryLock &history, const QDateTime &started)
{
    QStringList rows;
    bool rowsKnown = false;
    {
        QMutexLocker lock(&history.mutex);
        if (!history.store)
            return;
        rowsKnown = history.store->isOpened() && history.store->allItemIds(rows);
    }
    const QSet<QString> named(rows.cbegin(), rows.cend());
    const QString folders = getDefaultItemDir();
    // What was there before the start, and still is when the lock is held:
    // a capture makes its folder and its row under the lock, an item that
    // arrives otherwise after the start is newer than the start.
    const auto leftOver = [&started](const QString &folder) {
        const QFileInfo info(folder);
        return info.exists() && info.lastModified().toUTC() <= started;
    };
    for (const QString &name :
         QDir(folders).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString folder = folders + name;
        // A capture's own folder lives only while its capture runs.
        const bool captureFolder = isFolderId(name);
        // Only what the md5 rule names is an item folder ("storage" is not).
        if (!captureFolder && !isItemMd5(name))
            continue;
        const bool unnamed = !captureFolder && !named.contains(name);
        // A store that cannot tell its rows says nothing about a folder.
        if (unnamed && !rowsKnown)
            continue;
        if (!captureFolder && !unnamed && QFileInfo::exists(itemFilePath(folder, QStringLiteral("viewdata"))))
            continue;
        QMutexLocker lock(&history.mutex);
        if (!history.store)
            return;
        if (captureFolder || unnamed) {
            if (leftOver(folder) && (captureFolder || !history.store->isItemExist(name)))
                removeItemFolderAt(folder);
            continue;
        }
        if (!QFileInfo::exists(folder))
            continue;
        if (const std::unique_ptr<KxMultiItemData> record = loadHistoryItemData(name))
            KxMultiClipDiskConnecter::saveViewData(*record);
    }
}

} // namespace clpbrd
