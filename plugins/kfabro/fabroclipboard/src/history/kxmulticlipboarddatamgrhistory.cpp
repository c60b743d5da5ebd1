// The history manager's own commands (7 delete all, 16 delete marks) and the
// sign-in and sign-out handling with the view records.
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

// ---- Commands ----

void KxMultiClipboardDataMgr::onDeleteAllItem()
{
    m_capture->clearRecentItems();
    if (m_stopped)
        return;
    const QStringList keep = queryCollectItemIds(QString());
    QStringList removed;
    m_localStorage->removeExpiredItems(keep, removed, 0);
    for (const QString &md5 : removed)
        m_history->size.removeItemFolder(md5);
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
        KxMultiItemData *added = m_capture->addBookmark(std::move(record));
        if (!added)
            continue;
        emit bookmarkAdded(added);
        const int index = indexOfRecentItem(added->md5);
        if (index != -1)
            emit itemBookmarked(index);
    }
    m_capture->updateItemCounts();
}

void KxMultiClipboardDataMgr::onLogouted()
{
    m_capture->clearBookmarks();
    emit bookmarkCleard();
}

} // namespace clpbrd
