/*
 * Answers the pages' folder requests (create, rename, extend text, filing items, delete, list) and
 * carries folder changes through two stores: the local history and, while somebody is signed in,
 * the favourites. A change reads its request into a field map, checks it, writes the stores, sends
 * the page an answer and on success emits a signal. The stores share no transaction, so the order
 * of the calls and the undo steps keep them in agreement. A folder also has an entry among the
 * history's items, stored under the folder's id, which carries its name and the time the folder
 * list sorts by. The merge works the other way: it brings the given rows into the favourites, then
 * rebuilds the history's folders from them.
 */
#include "kxfoldercommands.h"

#include "clipboardlog.h"
#include "itemfolders.h"
#include "kfabrolog.h"
#include "kxcollectitems.h"
#include "kxfolderdata.h"
#include "kxitemcommands.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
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

// Upper bound on the items shown as a folder's preview in the folder list. It has to stay above
// zero, because folderItemsCondition takes zero or less as a request for all items.
const int kFolderPreviewItems = 4;

void notify(int message, const QString &text)
{
    KxMultiClipboardDataMgr::notify(message, text, true);
}

void notifyBase64(int message, const QString &text)
{
    KxMultiClipboardDataMgr::notifyBase64(message, text, true);
}

// Builds the query text for the items of one folder. A limit of 4 gives the fields folderid and
// limit = 4; a limit of 0 or below leaves limit out and sets nolimit = 1 instead.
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

// The history and the item commands are held by reference and must outlive this object. The
// favourites come as a callable that the requests ask anew, so its answer may be null and may
// differ from one request to the next.
KxFolderCommands::KxFolderCommands(KxLocalStorage &history, Favourites favourites, KxItemCommands &items,
                                   QObject *parent)
    : QObject(parent), m_history(history), m_favourites(std::move(favourites)), m_items(items)
{}

// Moves the folder's entry to the given time, which queryFoldersRequest reports and sorts by. The
// empty id occurs when items are taken out of their folders. The test of entry.md5 is needed
// beside the result of get, because a read that finds nothing still answers true and leaves the
// entry blank; without it a blank row would be written back.
void KxFolderCommands::touchFolderEntry(const QString &folderId, qint64 time)
{
    KxMultiItemData entry;
    if (folderId.isEmpty() || !m_history.get(folderId, &entry) || entry.md5.isEmpty())
        return;
    entry.time = time;
    m_history.update(folderId, &entry);
}

// A folder's name is kept twice, in its folder row and as the text of its entry; this brings the
// second in line. The entry's time stays, so a rename does not move the folder in a list sorted by
// time.
void KxFolderCommands::renameFolderEntry(const QString &folderId, const QString &name)
{
    KxMultiItemData entry;
    if (!m_history.get(folderId, &entry) || entry.md5.isEmpty())
        return;
    entry.realText = name;
    m_history.update(folderId, &entry);
}

// The name is checked before the request key, so a request without a name is answered even when it
// has no key, while one with a name and no key is dropped without an answer.
void KxFolderCommands::addFolderRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString name = textOf(fields, "folder");
    const QString requestKey = textOf(fields, "requestKey");
    if (name.isEmpty()) {
        QVariantMap answer;
        answer.insert(QStringLiteral("state"), false);
        answer.insert(QStringLiteral("error"), QStringLiteral("empty folderName"));
        notifyBase64(pagemessage::FolderAdded, answerText(answer));
        return;
    }
    if (requestKey.isEmpty())
        return;
    // Refused before an id is made or a store is written, so there is nothing to undo.
    if (!pagecommand::textsWithinLimit(42, fields, {"folder", "extend"})) {
        QVariantMap answer;
        answer.insert(QStringLiteral("requestKey"), requestKey);
        answer.insert(QStringLiteral("state"), false);
        answer.insert(QStringLiteral("error"), QStringLiteral("folder or extend too long"));
        notifyBase64(pagemessage::FolderAdded, answerText(answer));
        return;
    }

    // A single time serves the folder row, its entry and the answer, so that all three agree.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    KxFolderData folder;
    folder.folderid = QUuid::createUuid().toString();
    folder.folder = name;
    folder.type = fields.value(QStringLiteral("type")).toInt();
    folder.timestamp = now;
    folder.extend = textOf(fields, "extend");
    const bool added = m_history.addFolder(folder);
    if (added) {
        // The folder's own entry takes the folder id in place of an item's md5. Later requests
        // find it by that id, and the folder list gives a preview and a theme only to folders that
        // have one.
        KxMultiItemData entry;
        entry.md5 = folder.folderid;
        entry.type = itemtype::kFolderEntry;
        entry.time = now;
        entry.realText = name;
        entry.showstate = showstate::kOutsideFolders;
        m_history.insert(folder.folderid, &entry);
    }

    // Sent whether or not the history took the folder; the state field tells which. The folder's
    // type travels under the name theme, as in the folder list, and a new folder holds no items
    // yet.
    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("state"), added);
    answer.insert(QStringLiteral("folderid"), folder.folderid);
    answer.insert(QStringLiteral("folder"), name);
    answer.insert(QStringLiteral("timestamp"), folder.timestamp);
    answer.insert(QStringLiteral("theme"), folder.type);
    answer.insert(QStringLiteral("count"), 0);
    notifyBase64(pagemessage::FolderAdded, answerText(answer));
    // Only a folder the favourites hold too reaches the cloud.
    KxCollectItems *favourites = whileSignedIn(m_favourites());
    if (added && favourites && favourites->addFolder(folder))
        emit addFolder(folder.folderid, false);
}

// Renames in the history first, then in the favourites, and puts the history back when the
// favourites fail. Missing fields and a folder the history does not know end without an answer; a
// refusal after that point is answered with data = false.
void KxFolderCommands::renameFolderRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString folderId = textOf(fields, "folderid");
    const QString name = textOf(fields, "folder");
    const QString requestKey = textOf(fields, "requestKey");
    if (folderId.isEmpty() || name.isEmpty() || requestKey.isEmpty() || !isFolderId(folderId))
        return;
    // Read before the update, because these are the values the undo writes back.
    KxFolderData before;
    if (!m_history.getFolder(folderId, &before))
        return;

    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    KxCollectItems *favourites = whileSignedIn(m_favourites());
    // The store takes every text of the request.
    const bool refusedAhead = (favourites && !favourites->isFolderExist(folderId)) ||
                              !pagecommand::textsWithinLimit(45, fields, {"folder", "extend", "timestamp"});
    // The order of the two tests matters: a request refused ahead never reaches updateFolder, so
    // the history is still untouched when the refusal is sent.
    if (refusedAhead || !m_history.updateFolder(folderId, fields)) {
        answer.insert(QStringLiteral("data"), false);
        notifyBase64(pagemessage::FolderRenamed, answerText(answer));
        return;
    }
    if (favourites && !favourites->renameFolder(folderId, name)) {
        // The update was given the whole request and may have changed the extend text and the
        // timestamp as well as the name, so the undo hands back all three.
        QVariantMap previous;
        previous.insert(QStringLiteral("folder"), before.folder);
        previous.insert(QStringLiteral("extend"), before.extend);
        previous.insert(QStringLiteral("timestamp"), QString::number(before.timestamp));
        m_history.updateFolder(folderId, previous);
        answer.insert(QStringLiteral("data"), false);
        notifyBase64(pagemessage::FolderRenamed, answerText(answer));
        return;
    }
    // Done only once both stores have taken the name, so the undo above has no entry to restore.
    renameFolderEntry(folderId, name);
    answer.insert(QStringLiteral("data"), true);
    answer.insert(QStringLiteral("folderid"), folderId);
    answer.insert(QStringLiteral("folder"), name);
    notifyBase64(pagemessage::FolderRenamed, answerText(answer));
    emit renameFolder(folderId, false);
}

// Follows the same course as a rename, history first and favourites second with an undo, but a
// folder that does not exist is answered with a message here instead of being passed over.
void KxFolderCommands::setFolderExtendRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString folderId = textOf(fields, "folderid");
    const QString extend = textOf(fields, "extend");
    const QString requestKey = textOf(fields, "requestKey");
    if (folderId.isEmpty() || requestKey.isEmpty())
        return;
    KxFolderData before;
    if (!isFolderId(folderId) || !m_history.getFolder(folderId, &before)) {
        QVariantMap answer;
        answer.insert(QStringLiteral("data"), false);
        answer.insert(QStringLiteral("message"), QStringLiteral("folderId not exists"));
        answer.insert(QStringLiteral("folderid"), folderId);
        notify(pagemessage::FolderExtendSet, answerText(answer));
        return;
    }

    KxCollectItems *favourites = whileSignedIn(m_favourites());
    // Asking the favourites for the folder beforehand catches the foreseeable refusal while the
    // history is unchanged; the undo below is left for a write that fails later.
    const bool refusedAhead = (favourites && !favourites->isFolderExist(folderId)) ||
                              !pagecommand::textsWithinLimit(48, fields, {"folder", "extend", "timestamp"});
    if (refusedAhead || !m_history.updateFolder(folderId, fields)) {
        notify(pagemessage::FolderExtendSet, answerText(extendRefusal(requestKey, folderId)));
        return;
    }
    if (favourites && !favourites->setFolderExtend(folderId, extend)) {
        // The store keeps a text that is not empty; an empty one it never set.
        QVariantMap previous;
        previous.insert(QStringLiteral("extend"), before.extend);
        previous.insert(QStringLiteral("timestamp"), QString::number(before.timestamp));
        m_history.updateFolder(folderId, previous);
        notify(pagemessage::FolderExtendSet, answerText(extendRefusal(requestKey, folderId)));
        return;
    }
    // Unlike a rename, a new extend text counts as use of the folder: its entry gets the current
    // time and the folder moves up in a list sorted by time.
    touchFolderEntry(folderId, QDateTime::currentMSecsSinceEpoch());
    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("data"), true);
    answer.insert(QStringLiteral("folderid"), folderId);
    notify(pagemessage::FolderExtendSet, answerText(answer));
    emit setFolderExtend(folderId, false);
}

// Files one item in both stores and answers false when either refuses. The caller must have
// checked that the history holds the item, since the row read further down is written back without
// another check.
bool KxFolderCommands::fileItemIntoFolder(const QString &md5, const QString &folderId, qint64 now,
                                          KxCollectItems *favourites)
{
    // The favourites first: their refusal (another user's file, a failed
    // write) is known before the history moves, and undone when the history
    // does not follow.
    QString previousFolderId;
    // The previous folder has to be read before the write replaces it. For an item without a
    // folder the read leaves the text empty, and the undo then files the item under "", which
    // takes it out of the folder again.
    if (favourites) {
        favourites->getItemFolderId(md5, previousFolderId);
        if (!favourites->setItemFolder(md5, folderId))
            return false;
    }
    if (!m_history.setItemFolder(md5, folderId)) {
        if (favourites)
            favourites->setItemFolder(md5, previousFolderId);
        return false;
    }
    // Read after the move, so that the row written back is the one setItemFolder left; a copy
    // taken earlier could bring back the old state. Only the time is changed on it.
    KxMultiItemData row;
    m_history.get(md5, &row);
    row.time = now;
    m_history.update(md5, &row);
    if (favourites)
        favourites->updateItem(md5, &row);
    return true;
}

// Takes several items at once, their ids separated by semicolons; empty parts are dropped, so
// "a;;b" names two items. Each item is filed on its own, and one that fails does not stop the
// rest.
void KxFolderCommands::setItemFolderRequest(const QString &request)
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
    // Taken once, so that all items of the request and the folder's entry get the same time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // "" takes the items out of their folders.
    const bool folderKnown =
        folderId.isEmpty() || (isFolderId(folderId) && m_history.isFolderExist(folderId));
    KxCollectItems *favourites = whileSignedIn(m_favourites());
    QStringList done;
    if (folderKnown) {
        for (const QString &md5 : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Keeps the precondition of fileItemIntoFolder: only an item the history holds is
            // passed on, the others are skipped.
            if (!isItemMd5(md5) || !m_history.isItemExist(md5))
                continue;
            if (fileItemIntoFolder(md5, folderId, now, favourites))
                done.append(md5);
        }
    }

    // One filed item is enough for data = true. For "a;b;c" with b unknown to the history and the
    // other two filed, the answer's id is "a;c". With an empty folder id no entry is touched and
    // the answer carries no folder name.
    if (!done.isEmpty()) {
        touchFolderEntry(folderId, now);
        KxFolderData folder;
        if (!folderId.isEmpty() && m_history.getFolder(folderId, &folder))
            answer.insert(QStringLiteral("folder"), folder.folder);
        answer.insert(QStringLiteral("id"), done.join(QLatin1Char(';')));
        answer.insert(QStringLiteral("data"), true);
    } else {
        answer.insert(QStringLiteral("data"), false);
    }
    // A request with notify = false only silences the answer to the pages; the signal below does
    // not depend on it.
    if (notifyPages)
        notifyBase64(pagemessage::ItemFolderSet, answerText(answer));
    if (!done.isEmpty())
        emit setFolder(ids, false);
}

// Deletes a folder and, with deleteFile, the items in it as well; otherwise the items stay and
// only lose their folder. The checks come first, because deleted items are not brought back by a
// later failure.
void KxFolderCommands::deleteFolderRequest(const QString &request)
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
    // The id in the folder read is tested too, since a read that finds nothing also answers true
    // and leaves the folder blank.
    bool found = isFolderId(folderId) && m_history.getFolder(folderId, &folder) && !folder.folderid.isEmpty();
    KxCollectItems *favourites = whileSignedIn(m_favourites());
    // A deletion the favourites would refuse deletes nothing, files included.
    if (found && favourites && !favourites->isFolderExist(folderId))
        found = false;
    if (!found) {
        answer.insert(QStringLiteral("state"), false);
        answer.insert(QStringLiteral("deleteCount"), 0);
        notify(pagemessage::FolderDeleted, answerText(answer));
        return;
    }
    // The count belongs to the folder as it was read before any deletion, and it is reported with
    // or without deleteFile.
    answer.insert(QStringLiteral("deleteCount"), folder.count);

    if (deleteFiles) {
        // Every item of the folder the request selects, not only the query's
        // first page: the rest would stay behind without their folder.
        QVariantMap condition = fields;
        condition.insert(QStringLiteral("nolimit"), 1);
        QVariantMap items;
        // The rows are collected in full before the first item goes, so the deletions cannot
        // disturb the query they came from.
        m_history.query(answerText(condition), items);
        for (const QVariant &row : rowsOf(items)) {
            const QString md5 = row.toMap().value(QStringLiteral("md5")).toString();
            if (!md5.isEmpty())
                m_items.deleteItem(md5, m_favourites() && m_favourites()->isItemExist(md5), false);
        }
    }

    // The steps run in this order and stop at the first failure: the items leave the folder, the
    // folder row goes, then the folder's entry. Were the folder row deleted first, a failed reset
    // would leave items pointing to a folder that is gone. The favourites follow only when all
    // three have succeeded.
    bool deleted = m_history.resetItemsFolder(folderId) && m_history.deleteFolder(folderId) &&
                   m_history.removeItem(folderId);
    if (deleted && favourites && !favourites->deleteFolder(folderId))
        deleted = false;
    answer.insert(QStringLiteral("state"), deleted);
    notify(pagemessage::FolderDeleted, answerText(answer));
    if (deleted)
        emit deleteFolder(folderId, false);
}

// Lists the folders the history finds for the request, adds a preview to those that have an entry,
// sorts them and sends them packed as Base64 text beside the plain request key.
void KxFolderCommands::queryFoldersRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString requestKey = textOf(fields, "requestKey");
    if (requestKey.isEmpty())
        return;

    QVariantMap answer;
    // A refused condition is asked of no store: it answers as a query that matched nothing.
    if (pagecommand::textsWithinLimit(46, fields))
        m_history.queryFolders(request, answer);
    QVariantList rows = rowsOf(answer);
    for (QVariant &value : rows) {
        QVariantMap row = value.toMap();
        const QString folderId = row.value(QStringLiteral("folderid")).toString();
        // Has to be declared inside the loop: a read that finds nothing leaves it alone, so one
        // shared by all rounds would still hold the previous folder's md5 and pass the test below.
        KxMultiItemData entry;
        // Folders merged in without their entry stay as the store gave them.
        if (!m_history.get(folderId, &entry) || entry.md5.isEmpty())
            continue;
        // One more query for each folder that has an entry, bounded by the preview limit.
        QVariantMap preview;
        m_history.query(folderItemsCondition(folderId, kFolderPreviewItems), preview);
        // The entry's time replaces the folder row's own, so the list follows the latest use of
        // the folder. Rows skipped above keep their own timestamp and still carry type instead of
        // theme.
        row.insert(QStringLiteral("timestamp"), entry.time);
        row.insert(QStringLiteral("preview"), rowsOf(preview));
        row.insert(QStringLiteral("theme"), row.value(QStringLiteral("type")));
        row.remove(QStringLiteral("type"));
        // The row is a copy; without this assignment through the loop's reference the additions
        // would be lost.
        value = row;
    }

    // Going through text accepts a time stored as a number or as a string. A missing or unreadable
    // one becomes 0 and sorts last.
    const auto timeOf = [](const QVariant &row) {
        return row.toMap().value(QStringLiteral("timestamp")).toString().toULongLong();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&timeOf](const QVariant &a, const QVariant &b) { return timeOf(a) > timeOf(b); });
    // Sorting by name is the default and runs on top of the sort by time. Because it is stable,
    // equal names stay newest first: B at 30, A at 20 and A at 10 become A at 20, A at 10, B at
    // 30, given that folderNameBefore puts A before B.
    if (fields.value(QStringLiteral("sortName"), true).toBool()) {
        const auto nameOf = [](const QVariant &row) {
            return row.toMap().value(QStringLiteral("folder")).toString();
        };
        std::stable_sort(rows.begin(), rows.end(), [&nameOf](const QVariant &a, const QVariant &b) {
            return pagecommand::folderNameBefore(nameOf(a), nameOf(b));
        });
    }
    // Replaces the unsorted rows, and gives a refused or failed query an empty list as well. The
    // request key is dropped here because the outer reply carries it.
    answer.insert(QStringLiteral("data"), rows);
    answer.remove(QStringLiteral("requestKey"));

    QVariantMap reply;
    reply.insert(QStringLiteral("requestKey"), requestKey);
    reply.insert(QStringLiteral("data"), base64Utf8(answerText(answer)));
    notify(pagemessage::Folders, answerText(reply));
}

// Works in two stages. The given folders and folder maps are first brought into the favourites;
// then the history is rebuilt from what the favourites hold, so folders known only to them are
// included.
void KxFolderCommands::mergeCollectFolders(const QString &foldersJson, const QString &folderMapsJson)
{
    KxCollectItems *favourites = m_favourites();
    // A clear alone is put off, as the tags' (mergeCollectTags).
    if (!favourites) {
        m_history.deferClearAllFolders();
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
        // Limits writing to folders that differ, so merging the same rows again does not rewrite
        // them.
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
        // Stays empty for an item without a folder, so a row that names no folder for such an item
        // causes no write.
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
    // Without folders to take the rebuild is the clear alone.
    if (rowsOf(folders).isEmpty()) {
        m_history.deferClearAllFolders();
        return;
    }
    // Reached with at least one folder. The folder maps may be empty here: the folders are then
    // rebuilt without any items filed in them.
    if (!m_history.rebuildFolders(dataText(rowsOf(folders)), dataText(rowsOf(folderMaps))))
        logError(
            QStringLiteral("KxMultiClipboardDataMgr::mergeCollectFolders could not rebuild the history's "
                           "folders; they are kept as they were"));
}

} // namespace clpbrd
