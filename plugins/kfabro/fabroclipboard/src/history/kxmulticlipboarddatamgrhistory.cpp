// The history manager's own commands (7 delete all, 16 delete marks), the
// sign-in and sign-out handling with the view records, and the in-memory lists
// with the named mutex that follows them.
#include "kxmulticlipboarddatamgr.h"

#include "kfabrologinmanager.h"
#include "kxcollectitems.h"
#include "kxlocalstorage.h"
#include "kxpageprotocol.h"
#include "kxshopsettings.h"

#include <jsonhelper.h>

#include <windows.h>

#include <QMutexLocker>
#include <QVariantList>

#include <algorithm>

namespace clpbrd {

namespace {

const char16_t kNotEmptyMutexName[] = u"multiclipboardSingleton_not_empty";

} // namespace

// ---- Commands ----

void KxMultiClipboardDataMgr::onDeleteAllItem()
{
    {
        QMutexLocker lock(&m_itemsMutex);
        m_recentItems.clear();
        // Other processes test the mutex for a history in memory: it follows
        // the lists here too.
        updateItemCountsLocked();
    }
    if (m_stopped)
        return;
    const QStringList keep = queryCollectItemIds(QString());
    QStringList removed;
    m_localStorage->removeExpiredItems(keep, removed, 0);
    for (const QString &md5 : removed)
        m_diskConnecter.removeItemFolder(md5);
    // The next storage state walks the history again.
    m_historyWalkedAt = 0;
    if (!(isResourceToCloud() && !isOnlyFavorite())) {
        if (m_collectItems) {
            for (const QString &md5 : removed)
                m_collectItems->clearItemTagMap(md5);
        }
        emit setTag(removed.join(QLatin1Char(';')), false);
    }
    notify(pagemessage::AllItemsDeleted, QString(), true);
    emit clearAll();
}

void KxMultiClipboardDataMgr::onModifyDataDeleteMark(const QString &strMark)
{
    bool isNumber = false;
    const int mark = strMark.toInt(&isNumber, 10);
    if (!isNumber)
        return;
    QStringList ids;
    if (m_localStorage->setItemDeleteMark(mark, ids)) {
        for (const QString &md5 : ids)
            m_diskConnecter.setItemDeleteMark(md5, mark);
    }
    if (!m_stopped)
        notify(pagemessage::DeleteMarkModified, strMark, true);
}

void KxMultiClipboardDataMgr::onCleanLimitItem()
{
    QVariantMap condition;
    condition.insert(QStringLiteral("offset"), 10);
    condition.insert(QStringLiteral("userFilter"), false);
    condition.insert(QStringLiteral("excludeType"), 16);
    QVariantMap answer;
    if (!m_localStorage->query(JsonHelper::variantMapSerialize(condition), answer) ||
        answer.value(QStringLiteral("totalCnt")).toInt() < 1)
        return;
    QStringList md5s;
    for (const QVariant &row : answer.value(QStringLiteral("data")).toList())
        md5s.append(row.toMap().value(QStringLiteral("md5")).toString());
    deleteItems(md5s.join(QLatin1Char(';')), false);
}

KxCollectItems *KxMultiClipboardDataMgr::collectItems() const
{
    return m_collectItems.data();
}

QStringList KxMultiClipboardDataMgr::queryCollectItemIds(const QString &condition)
{
    QStringList ids;
    if (!m_collectItems)
        return ids;
    // Every collected item, not the query's first page: what is not listed
    // here is taken for not collected.
    QVariantMap query = JsonHelper::convertStringToQJson(condition).toVariantMap();
    query.insert(QStringLiteral("nolimit"), 1);
    m_collectItems->queryItemIds(JsonHelper::variantMapSerialize(query), ids);
    return ids;
}

// ---- Sign-in and sign-out ----

void KxMultiClipboardDataMgr::onLoginStatusChanged()
{
    if (KFabroLoginManager::isLogined())
        onLogined();
    else
        onLogouted();
}

void KxMultiClipboardDataMgr::onLogined()
{
    std::vector<std::unique_ptr<KxMultiItemData>> records = m_diskConnecter.loadViewData();
    for (std::unique_ptr<KxMultiItemData> &record : records) {
        KxMultiItemData *added = nullptr;
        {
            QMutexLocker lock(&m_itemsMutex);
            // A second sign-in (or a login change to the same user) adds nothing twice.
            const bool known = std::any_of(m_bookmarkItems.cbegin(), m_bookmarkItems.cend(),
                                           [&](const std::unique_ptr<KxMultiItemData> &bookmark) {
                                               return bookmark->md5 == record->md5;
                                           });
            if (known)
                continue;
            added = record.get();
            m_bookmarkItems.insert(m_bookmarkItems.begin(), std::move(record));
        }
        emit bookmarkAdded(added);
        const int index = indexOfRecentItem(added->md5);
        if (index != -1)
            emit itemBookmarked(index);
    }
    updateItemCounts();
}

void KxMultiClipboardDataMgr::onLogouted()
{
    {
        QMutexLocker lock(&m_itemsMutex);
        m_bookmarkItems.clear();
        updateItemCountsLocked();
    }
    emit bookmarkCleard();
}

// ---- The in-memory lists ----

int KxMultiClipboardDataMgr::indexOfRecentItem(const QString &md5) const
{
    QMutexLocker lock(&m_itemsMutex);
    for (size_t i = 0; i < m_recentItems.size(); ++i) {
        if (m_recentItems[i]->md5 == md5)
            return static_cast<int>(i);
    }
    return -1;
}

QStringList KxMultiClipboardDataMgr::recentItemMd5s() const
{
    QMutexLocker lock(&m_itemsMutex);
    QStringList md5s;
    for (const std::unique_ptr<KxMultiItemData> &item : m_recentItems)
        md5s.append(item->md5);
    return md5s;
}

QStringList KxMultiClipboardDataMgr::bookmarkItemMd5s() const
{
    QMutexLocker lock(&m_itemsMutex);
    QStringList md5s;
    for (const std::unique_ptr<KxMultiItemData> &item : m_bookmarkItems)
        md5s.append(item->md5);
    return md5s;
}

QString KxMultiClipboardDataMgr::lastPasteMd5() const
{
    QMutexLocker lock(&m_itemsMutex);
    return m_lastPasteMd5;
}

void KxMultiClipboardDataMgr::setLastPasteMd5(const QString &md5)
{
    QMutexLocker lock(&m_itemsMutex);
    m_lastPasteMd5 = md5;
}

void KxMultiClipboardDataMgr::updateItemCounts()
{
    QMutexLocker lock(&m_itemsMutex);
    updateItemCountsLocked();
}

void KxMultiClipboardDataMgr::updateItemCountsLocked()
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
