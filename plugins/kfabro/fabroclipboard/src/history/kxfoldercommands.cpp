// The folder commands of the pages (42 to 48) and the merge of the favourites'
// folders into the history.
//
// A folder lives in both stores: the history counts its items and is what the
// pages list; the signed-in user's favourites are what the cloud sync uploads,
// and after a sign-in the history's folders are rebuilt from them. Besides its
// record, a folder has a folder entry among the history's items (id = folder
// id, type 0x100), through which the item list shows it.
#include "kxmulticlipboarddatamgr.h"

#include "clipboardlog.h"
#include "itemfolders.h"
#include "kfabrolog.h"
#include "kfabrologinmanager.h"
#include "kxcollectitems.h"
#include "kxfolderdata.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"
#include "kxpagecommands.h"
#include "kxpageprotocol.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace clpbrd {

namespace {

using pagecommand::answerText;
using pagecommand::base64Utf8;
using pagecommand::dataText;
using pagecommand::readRequest;
using pagecommand::rowsOf;
using pagecommand::textOf;

const int kFolderPreviewItems = 4;

QString folderItemsCondition(const QString &folderId, int limit)
{
    QVariantMap condition;
    condition.insert(QStringLiteral("folderid"), folderId);
    if (limit > 0)
        condition.insert(QStringLiteral("limit"), limit);
    else
        condition.insert(QStringLiteral("nolimit"), 1);
    return answerText(condition);
}

// An answer of command 48 that did not change the folder.
QVariantMap extendRefusal(const QString &requestKey, const QString &folderId)
{
    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("data"), false);
    answer.insert(QStringLiteral("message"), QStringLiteral("update extendInfo failed"));
    answer.insert(QStringLiteral("folderid"), folderId);
    return answer;
}

} // namespace

KxCollectItems *KxMultiClipboardDataMgr::signedInFavourites() const
{
    if (!m_collectItems || !KFabroLoginManager::isLogined())
        return nullptr;
    return m_collectItems.data();
}

void KxMultiClipboardDataMgr::touchFolderEntry(const QString &folderId, qint64 time)
{
    KxMultiItemData entry;
    if (folderId.isEmpty() || !m_localStorage->get(folderId, &entry) || entry.md5.isEmpty())
        return;
    entry.time = time;
    m_localStorage->update(folderId, &entry);
}

void KxMultiClipboardDataMgr::renameFolderEntry(const QString &folderId, const QString &name)
{
    KxMultiItemData entry;
    if (!m_localStorage->get(folderId, &entry) || entry.md5.isEmpty())
        return;
    entry.realText = name;
    m_localStorage->update(folderId, &entry);
}

void KxMultiClipboardDataMgr::addFolderRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString name = textOf(fields, "folder");
    const QString requestKey = textOf(fields, "requestKey");
    if (name.isEmpty()) {
        QVariantMap answer;
        answer.insert(QStringLiteral("state"), false);
        answer.insert(QStringLiteral("error"), QStringLiteral("empty folderName"));
        notifyBase64(pagemessage::FolderAdded, answerText(answer), true);
        return;
    }
    if (requestKey.isEmpty())
        return;
    if (!pagecommand::textsWithinLimit(42, fields, {"folder", "extend"})) {
        QVariantMap answer;
        answer.insert(QStringLiteral("requestKey"), requestKey);
        answer.insert(QStringLiteral("state"), false);
        answer.insert(QStringLiteral("error"), QStringLiteral("folder or extend too long"));
        notifyBase64(pagemessage::FolderAdded, answerText(answer), true);
        return;
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    KxFolderData folder;
    folder.folderid = QUuid::createUuid().toString();
    folder.folder = name;
    folder.type = fields.value(QStringLiteral("type")).toInt();
    folder.timestamp = now;
    folder.extend = textOf(fields, "extend");
    const bool added = m_localStorage->addFolder(folder);
    if (added) {
        KxMultiItemData entry;
        entry.md5 = folder.folderid;
        entry.type = itemtype::kFolderEntry;
        entry.time = now;
        entry.realText = name;
        entry.showstate = showstate::kOutsideFolders;
        m_localStorage->insert(folder.folderid, &entry);
    }

    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("state"), added);
    answer.insert(QStringLiteral("folderid"), folder.folderid);
    answer.insert(QStringLiteral("folder"), name);
    answer.insert(QStringLiteral("timestamp"), folder.timestamp);
    answer.insert(QStringLiteral("theme"), folder.type);
    answer.insert(QStringLiteral("count"), 0);
    notifyBase64(pagemessage::FolderAdded, answerText(answer), true);
    // Only a folder the favourites hold too reaches the cloud.
    KxCollectItems *favourites = signedInFavourites();
    if (added && favourites && favourites->addFolder(folder))
        emit addFolder(folder.folderid, false);
}

void KxMultiClipboardDataMgr::renameFolderRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString folderId = textOf(fields, "folderid");
    const QString name = textOf(fields, "folder");
    const QString requestKey = textOf(fields, "requestKey");
    if (folderId.isEmpty() || name.isEmpty() || requestKey.isEmpty() || !isFolderId(folderId))
        return;
    KxFolderData before;
    if (!m_localStorage->getFolder(folderId, &before))
        return;

    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    KxCollectItems *favourites = signedInFavourites();
    // The store takes every text of the request.
    const bool refusedAhead = (favourites && !favourites->isFolderExist(folderId)) ||
                              !pagecommand::textsWithinLimit(45, fields, {"folder", "extend", "timestamp"});
    if (refusedAhead || !m_localStorage->updateFolder(folderId, fields)) {
        answer.insert(QStringLiteral("data"), false);
        notifyBase64(pagemessage::FolderRenamed, answerText(answer), true);
        return;
    }
    if (favourites && !favourites->renameFolder(folderId, name)) {
        QVariantMap previous;
        previous.insert(QStringLiteral("folder"), before.folder);
        previous.insert(QStringLiteral("extend"), before.extend);
        previous.insert(QStringLiteral("timestamp"), QString::number(before.timestamp));
        m_localStorage->updateFolder(folderId, previous);
        answer.insert(QStringLiteral("data"), false);
        notifyBase64(pagemessage::FolderRenamed, answerText(answer), true);
        return;
    }
    renameFolderEntry(folderId, name);
    answer.insert(QStringLiteral("data"), true);
    answer.insert(QStringLiteral("folderid"), folderId);
    answer.insert(QStringLiteral("folder"), name);
    notifyBase64(pagemessage::FolderRenamed, answerText(answer), true);
    emit renameFolder(folderId, false);
}

void KxMultiClipboardDataMgr::setFolderExtendRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString folderId = textOf(fields, "folderid");
    const QString extend = textOf(fields, "extend");
    const QString requestKey = textOf(fields, "requestKey");
    if (folderId.isEmpty() || requestKey.isEmpty())
        return;
    KxFolderData before;
    if (!isFolderId(folderId) || !m_localStorage->getFolder(folderId, &before)) {
        QVariantMap answer;
        answer.insert(QStringLiteral("data"), false);
        answer.insert(QStringLiteral("message"), QStringLiteral("folderId not exists"));
        answer.insert(QStringLiteral("folderid"), folderId);
        notify(pagemessage::FolderExtendSet, answerText(answer), true);
        return;
    }

    KxCollectItems *favourites = signedInFavourites();
    const bool refusedAhead = (favourites && !favourites->isFolderExist(folderId)) ||
                              !pagecommand::textsWithinLimit(48, fields, {"folder", "extend", "timestamp"});
    if (refusedAhead || !m_localStorage->updateFolder(folderId, fields)) {
        notify(pagemessage::FolderExtendSet, answerText(extendRefusal(requestKey, folderId)), true);
        return;
    }
    if (favourites && !favourites->setFolderExtend(folderId, extend)) {
        // The store keeps a text that is not empty; an empty one it never set.
        QVariantMap previous;
        previous.insert(QStringLiteral("extend"), before.extend);
        previous.insert(QStringLiteral("timestamp"), QString::number(before.timestamp));
        m_localStorage->updateFolder(folderId, previous);
        notify(pagemessage::FolderExtendSet, answerText(extendRefusal(requestKey, folderId)), true);
        return;
    }
    touchFolderEntry(folderId, QDateTime::currentMSecsSinceEpoch());
    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("data"), true);
    answer.insert(QStringLiteral("folderid"), folderId);
    notify(pagemessage::FolderExtendSet, answerText(answer), true);
    emit setFolderExtend(folderId, false);
}

bool KxMultiClipboardDataMgr::fileItemIntoFolder(const QString &md5, const QString &folderId, qint64 now,
                                                 KxCollectItems *favourites)
{
    // The favourites first: their refusal (another user's file, a failed
    // write) is known before the history moves, and undone when the history
    // does not follow.
    QString previousFolderId;
    if (favourites) {
        favourites->getItemFolderId(md5, previousFolderId);
        if (!favourites->setItemFolder(md5, folderId))
            return false;
    }
    if (!m_localStorage->setItemFolder(md5, folderId)) {
        if (favourites)
            favourites->setItemFolder(md5, previousFolderId);
        return false;
    }
    KxMultiItemData row;
    m_localStorage->get(md5, &row);
    row.time = now;
    m_localStorage->update(md5, &row);
    if (favourites)
        favourites->updateItem(md5, &row);
    return true;
}

void KxMultiClipboardDataMgr::setItemFolderRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString ids = textOf(fields, "id");
    const QString folderId = textOf(fields, "folderid");
    const QString requestKey = textOf(fields, "requestKey");
    const bool notifyPages = fields.value(QStringLiteral("notify"), true).toBool();
    if (ids.isEmpty())
        return;

    QVariantMap answer;
    answer.insert(QStringLiteral("folderid"), folderId);
    answer.insert(QStringLiteral("requestKey"), requestKey);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // "" takes the items out of their folders.
    const bool folderKnown =
        folderId.isEmpty() || (isFolderId(folderId) && m_localStorage->isFolderExist(folderId));
    KxCollectItems *favourites = signedInFavourites();
    QStringList done;
    if (folderKnown) {
        for (const QString &md5 : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!isItemMd5(md5) || !m_localStorage->isItemExist(md5))
                continue;
            if (fileItemIntoFolder(md5, folderId, now, favourites))
                done.append(md5);
        }
    }

    if (!done.isEmpty()) {
        touchFolderEntry(folderId, now);
        KxFolderData folder;
        if (!folderId.isEmpty() && m_localStorage->getFolder(folderId, &folder))
            answer.insert(QStringLiteral("folder"), folder.folder);
        answer.insert(QStringLiteral("id"), done.join(QLatin1Char(';')));
        answer.insert(QStringLiteral("data"), true);
    } else {
        answer.insert(QStringLiteral("data"), false);
    }
    if (notifyPages)
        notifyBase64(pagemessage::ItemFolderSet, answerText(answer), true);
    if (!done.isEmpty())
        emit setFolder(ids, false);
}

void KxMultiClipboardDataMgr::deleteFolderRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString folderId = textOf(fields, "folderid");
    const bool deleteFiles = fields.value(QStringLiteral("deleteFile"), false).toBool();
    const QString requestKey = textOf(fields, "requestKey");
    if (folderId.isEmpty() || requestKey.isEmpty())
        return;

    QVariantMap answer;
    answer.insert(QStringLiteral("folderid"), folderId);
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("deleteFile"), deleteFiles);
    KxFolderData folder;
    bool found =
        isFolderId(folderId) && m_localStorage->getFolder(folderId, &folder) && !folder.folderid.isEmpty();
    KxCollectItems *favourites = signedInFavourites();
    // A deletion the favourites would refuse deletes nothing, files included.
    if (found && favourites && !favourites->isFolderExist(folderId))
        found = false;
    if (!found) {
        answer.insert(QStringLiteral("state"), false);
        answer.insert(QStringLiteral("deleteCount"), 0);
        notify(pagemessage::FolderDeleted, answerText(answer), true);
        return;
    }
    answer.insert(QStringLiteral("deleteCount"), folder.count);

    if (deleteFiles) {
        // Every item of the folder the request selects, not only the query's
        // first page: the rest would stay behind without their folder.
        QVariantMap condition = fields;
        condition.insert(QStringLiteral("nolimit"), 1);
        QVariantMap items;
        m_localStorage->query(answerText(condition), items);
        for (const QVariant &row : rowsOf(items)) {
            const QString md5 = row.toMap().value(QStringLiteral("md5")).toString();
            if (!md5.isEmpty())
                deleteItem(md5, m_collectItems && m_collectItems->isItemExist(md5), false);
        }
    }

    bool deleted = m_localStorage->resetItemsFolder(folderId) && m_localStorage->deleteFolder(folderId) &&
                   m_localStorage->removeItem(folderId);
    if (deleted && favourites && !favourites->deleteFolder(folderId))
        deleted = false;
    answer.insert(QStringLiteral("state"), deleted);
    notify(pagemessage::FolderDeleted, answerText(answer), true);
    if (deleted)
        emit deleteFolder(folderId, false);
}

void KxMultiClipboardDataMgr::queryFoldersRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString requestKey = textOf(fields, "requestKey");
    if (requestKey.isEmpty())
        return;

    QVariantMap answer;
    // A refused condition is asked of no store: it answers as a query that matched nothing.
    if (pagecommand::textsWithinLimit(46, fields))
        m_localStorage->queryFolders(request, answer);
    QVariantList rows = rowsOf(answer);
    for (QVariant &value : rows) {
        QVariantMap row = value.toMap();
        const QString folderId = row.value(QStringLiteral("folderid")).toString();
        KxMultiItemData entry;
        // Folders merged in without their entry stay as the store gave them.
        if (!m_localStorage->get(folderId, &entry) || entry.md5.isEmpty())
            continue;
        QVariantMap preview;
        m_localStorage->query(folderItemsCondition(folderId, kFolderPreviewItems), preview);
        row.insert(QStringLiteral("timestamp"), entry.time);
        row.insert(QStringLiteral("preview"), rowsOf(preview));
        row.insert(QStringLiteral("theme"), row.value(QStringLiteral("type")));
        row.remove(QStringLiteral("type"));
        value = row;
    }

    const auto timeOf = [](const QVariant &row) {
        return row.toMap().value(QStringLiteral("timestamp")).toString().toULongLong();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&timeOf](const QVariant &a, const QVariant &b) { return timeOf(a) > timeOf(b); });
    if (fields.value(QStringLiteral("sortName"), true).toBool()) {
        const auto nameOf = [](const QVariant &row) {
            return row.toMap().value(QStringLiteral("folder")).toString();
        };
        std::stable_sort(rows.begin(), rows.end(), [&nameOf](const QVariant &a, const QVariant &b) {
            return pagecommand::folderNameBefore(nameOf(a), nameOf(b));
        });
    }
    answer.insert(QStringLiteral("data"), rows);
    answer.remove(QStringLiteral("requestKey"));

    QVariantMap reply;
    reply.insert(QStringLiteral("requestKey"), requestKey);
    reply.insert(QStringLiteral("data"), base64Utf8(answerText(answer)));
    notify(pagemessage::Folders, answerText(reply), true);
}

void KxMultiClipboardDataMgr::mergeCollectFolders(const QString &foldersJson, const QString &folderMapsJson)
{
    KxCollectItems *favourites = m_collectItems.data();
    if (!favourites) {
        m_localStorage->clearAllFolders();
        return;
    }

    for (const QVariant &value : rowsOf(readRequest(foldersJson))) {
        const QVariantMap row = value.toMap();
        KxFolderData folder;
        folder.folderid = row.value(QStringLiteral("folderid")).toString();
        folder.folder = row.value(QStringLiteral("folder")).toString();
        folder.timestamp = row.value(QStringLiteral("timestamp")).toString().toLongLong();
        folder.extend = row.value(QStringLiteral("extend")).toString();
        folder.type = row.value(QStringLiteral("type")).toInt();
        // A row without an id names no folder; the store would make a new
        // one from it at every merge.
        if (folder.folderid.isEmpty())
            continue;
        if (!favourites->isFolderExist(folder.folderid)) {
            favourites->addFolder(folder);
            continue;
        }
        KxFolderData stored;
        if (!favourites->getFolder(folder.folderid, &stored))
            continue;
        const bool same = stored.folder == folder.folder && stored.timestamp == folder.timestamp &&
                          stored.extend == folder.extend;
        // A folder deleted here stays as the deletion left it.
        if (!same && !favourites->isFolderDeleteRecordExist(folder.folderid))
            favourites->addFolder(folder);
    }

    for (const QVariant &value : rowsOf(readRequest(folderMapsJson))) {
        const QVariantMap row = value.toMap();
        const QString md5 = row.value(QStringLiteral("id")).toString();
        const QString folderId = row.value(QStringLiteral("folderid")).toString();
        if (md5.isEmpty())
            continue;
        QString current;
        favourites->getItemFolderId(md5, current);
        if (current != folderId)
            favourites->setItemFolder(md5, folderId);
    }

    QVariantMap folders;
    QVariantMap folderMaps;
    // Without a signed-in user the favourites answer without rows: then there
    // is nothing to rebuild from, and the history keeps its folders.
    if (!favourites->queryFolders(QString(), folders) ||
        !favourites->queryFolderMaps(QString(), folderMaps) || !folders.contains(QStringLiteral("data")) ||
        !folderMaps.contains(QStringLiteral("data")))
        return;
    if (!m_localStorage->rebuildFolders(dataText(rowsOf(folders)), dataText(rowsOf(folderMaps))))
        logError(QStringLiteral("KxMultiClipboardDataMgr::mergeCollectFolders could not rebuild the history's "
                                "folders; they are kept as they were"));
}

} // namespace clpbrd
