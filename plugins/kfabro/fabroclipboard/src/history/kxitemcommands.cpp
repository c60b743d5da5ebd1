/*
 * Carries out what the pages ask of single items and tags. A command usually reads its text into
 * fields, changes the history store, brings the favourites into line, sends the pages a message
 * and emits a signal once the change is made. The favourites manager is asked for at each use and
 * may be null. An item's new tags go to the history first and are put back when the favourites
 * refuse them; the merge works the other way round, from the favourites into the history. Both
 * deletions share eraseItem.
 */
#include "kxitemcommands.h"

#include "ikxhistorycloud.h"

#include "clipboardlog.h"
#include "itemfolders.h"
#include "kfabrolog.h"
#include "kxcollectitems.h"
#include "kxhistorysize.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxpagecommands.h"
#include "kxpageprotocol.h"

#include <jsonhelper.h>

#include <QDateTime>

namespace clpbrd {

namespace {

using pagecommand::answerText;
using pagecommand::base64Utf8;
using pagecommand::dataText;
using pagecommand::readRequest;
using pagecommand::rowsOf;
using pagecommand::textOf;

void notify(int message, const QString &text)
{
    KxMultiClipboardDataMgr::notify(message, text, true);
}

} // namespace

KxItemCommands::KxItemCommands(KxLocalStorage &history, KxHistorySize &historySize, Favourites favourites,
                               QObject *parent)
    : QObject(parent), m_history(history), m_historySize(historySize), m_favourites(std::move(favourites))
{}

void KxItemCommands::addTagRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString tag = textOf(fields, "tag");
    const QString requestKey = textOf(fields, "requestKey");
    // Such a request is dropped without any answer, while a text over the limit is answered with
    // data false.
    if (tag.isEmpty() || requestKey.isEmpty())
        return;
    if (!pagecommand::textsWithinLimit(25, fields, {"tag"})) {
        QVariantMap answer;
        answer.insert(QStringLiteral("requestKey"), requestKey);
        answer.insert(QStringLiteral("data"), false);
        answer.insert(QStringLiteral("tag"), QString());
        notify(pagemessage::TagAdded, answerText(answer));
        return;
    }

    KxTagData record;
    record.tag = tag;
    record.timestamp = QDateTime::currentMSecsSinceEpoch();
    bool added = m_history.addTag(tag, record);
    // With no favourites to ask, the history's result alone decides the answer.
    KxCollectItems *favourites = whileSignedIn(m_favourites());
    if (added && favourites && !favourites->addTag(tag, record))
        added = false;

    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("data"), added);
    answer.insert(QStringLiteral("tag"), base64Utf8(tag));
    notify(pagemessage::TagAdded, answerText(answer));
    if (added)
        emit addTag(tag, false);
}

void KxItemCommands::queryUsedTagsRequest(const QString &request, QString &answerOut)
{
    const QVariantMap fields = readRequest(request);
    // Without a key no message goes out and answerOut keeps what the caller had in it.
    const QString requestKey = textOf(fields, "requestKey");
    if (requestKey.isEmpty())
        return;

    QVariantMap answer;
    // A refused condition is asked of no store: it answers as a query that matched nothing.
    if (pagecommand::textsWithinLimit(26, fields))
        m_history.queryTags(request, answer);
    // This second query has a condition of its own and runs even when the request's was refused,
    // so the answer has its usedTag in either case.
    QVariantMap usedCondition;
    usedCondition.insert(QStringLiteral("countmin"), 1);
    QVariantMap used;
    m_history.queryTags(answerText(usedCondition), used);

    // The pages read the rows back with the host's matching conversion.
    QStringList rows;
    for (const QVariant &row : rowsOf(answer))
        rows.append(JsonHelper::convertVariantToString(row));
    // The inner answer belongs to no request, so a key the store may have put in is taken out.
    used.remove(QStringLiteral("requestKey"));
    answer.insert(QStringLiteral("requestKey"), requestKey);
    // The list is replaced only now, after the loop has read it. The rows are joined by commas
    // with no brackets around them, so no rows give an empty text.
    answer.insert(QStringLiteral("data"), base64Utf8(rows.join(QLatin1Char(','))));
    answer.insert(QStringLiteral("usedTag"), base64Utf8(answerText(used)));
    answerOut = answerText(answer);
    notify(pagemessage::UsedTags, answerOut);
}

void KxItemCommands::setItemTagRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString requestKey = textOf(fields, "requestKey");
    const QString md5 = textOf(fields, "id");
    const QString tags = textOf(fields, "tag");
    if (requestKey.isEmpty() || md5.isEmpty())
        return;
    const bool withinLimit = pagecommand::textsWithinLimit(27, fields, {"tag"});

    bool done = false;
    KxMultiItemData before;
    // The row is read before the change because it serves twice: it shows that the item exists,
    // and its tag is what goes back if the favourites refuse. A row counts as found only when get
    // succeeds and fills in the md5.
    if (withinLimit && isItemMd5(md5) && m_history.get(md5, &before) && !before.md5.isEmpty()) {
        done = m_history.setItemTag(md5, tags);
        KxCollectItems *favourites = whileSignedIn(m_favourites());
        if (done && favourites && !favourites->setItemTag(md5, tags)) {
            // The tags the item had are all still known: they come back as they were.
            m_history.setItemTag(md5, before.tag);
            done = false;
        }
    }

    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("data"), done);
    answer.insert(QStringLiteral("id"), md5);
    answer.insert(QStringLiteral("tag"), withinLimit ? base64Utf8(tags) : QString());
    notify(pagemessage::ItemTagSet, answerText(answer));
    if (done)
        emit setTag(md5, false);
}

void KxItemCommands::collectItemRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString requestKey = textOf(fields, "requestKey");
    const QString md5 = textOf(fields, "md5");
    // A request without this field counts as one to uncollect.
    const bool collect = fields.value(QStringLiteral("collect"), false).toBool();
    KxCollectItems *favourites = m_favourites();
    if (!favourites)
        return;

    // The favourites manager says why it refuses (nobody signed in, ...).
    bool done = false;
    if (isItemMd5(md5)) {
        KFabroLog::instance()->log(QStringLiteral("collectItem: ") + md5, KFabroLog::Info);
        done = favourites->collectItem(md5, collect);
    }
    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);
    answer.insert(QStringLiteral("result"), done ? QStringLiteral("ok") : QStringLiteral("error"));
    notify(pagemessage::CollectAnswer, answerText(answer));
    if (!done)
        return;

    // Read after the collecting, so that the state sent is the one the history holds now. An item
    // the history lacks leaves the row's md5 empty and goes out with show state 0 and no folder.
    KxMultiItemData row;
    m_history.get(md5, &row);
    QVariantMap state;
    state.insert(QStringLiteral("md5"), md5);
    state.insert(QStringLiteral("showstate"), row.md5.isEmpty() ? 0 : row.showstate);
    state.insert(QStringLiteral("folderid"), row.md5.isEmpty() ? QString() : row.folderid);
    notify(collect ? pagemessage::Collected : pagemessage::Uncollected, answerText(state));
}

// Callers must have passed md5 through isItemMd5, as both do here: the first step removes a folder
// from the disk by that name. Nothing here asks whether the history holds the item.
void KxItemCommands::eraseItem(const QString &md5, bool removeCollected)
{
    m_historySize.removeItemFolder(md5);
    // The counts first: they read the row that is about to go.
    m_history.decreaseTagCount(md5);
    m_history.decreaseFolderCount(md5);
    m_history.removeItem(md5);
    if (KxCollectItems *favourites = m_favourites())
        favourites->removeItem(md5, removeCollected);
}

void KxItemCommands::deleteItem(const QString &md5, bool removeCollected, bool notifyPages)
{
    QVariantMap notice;
    notice.insert(QStringLiteral("md5"), md5);
    // A value that is no md5 names no item: nothing to delete, nothing to say
    // but what is said of an item the history does not hold.
    if (!isItemMd5(md5)) {
        if (notifyPages)
            notify(pagemessage::ItemDeleted, answerText(notice));
        return;
    }
    // The notice needs the row's fields and eraseItem takes the row away, so it is read first. An
    // item without a row is erased all the same, and the notice then carries the md5 alone.
    KxMultiItemData row;
    if (m_history.get(md5, &row) && !row.md5.isEmpty()) {
        notice.insert(QStringLiteral("type"), row.type);
        notice.insert(QStringLiteral("showstate"), row.showstate);
        if (!row.folderid.isEmpty())
            notice.insert(QStringLiteral("folderid"), row.folderid);
    }
    eraseItem(md5, removeCollected);
    if (notifyPages)
        notify(pagemessage::ItemDeleted, answerText(notice));
    emit itemDeleted(md5);
}

void KxItemCommands::deleteItems(const QString &md5List, bool notifyPages)
{
    const QStringList parts = md5List.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList erased;
    for (const QString &md5 : parts) {
        if (!isItemMd5(md5))
            continue;
        // Here the store decides, not the caller: an item that is a favourite goes from the
        // favourites as well. The question must come before eraseItem, which may remove the
        // answer.
        KxCollectItems *favourites = m_favourites();
        eraseItem(md5, favourites && favourites->isItemExist(md5));
        if (m_cloud)
            m_cloud->removeCollectItem(md5);
        erased.append(md5);
    }
    // The pages get the list as it came, even if nothing was erased. Of "A;x;B" with x no md5,
    // they are told "A;x;B" while the signal below carries "A;B".
    if (notifyPages)
        notify(pagemessage::ItemsDeleted, md5List);
    if (erased.isEmpty())
        return;
    // The text as received unless some of it named no item.
    emit itemDeleted(erased.size() == parts.size() ? md5List : erased.join(QLatin1Char(';')));
}

void KxItemCommands::setItemUseStateRequest(const QString &request)
{
    const QVariantMap fields = readRequest(request);
    const QString md5 = textOf(fields, "id");
    const QString requestKey = textOf(fields, "requestKey");
    QVariantMap answer;
    answer.insert(QStringLiteral("requestKey"), requestKey);

    // toInt gives 0 for a missing field, and 0 is a value that can be set, so the field's presence
    // is checked apart. A used of -1 is refused.
    const bool hasUsed = fields.contains(QStringLiteral("used"));
    const int used = fields.value(QStringLiteral("used")).toInt();
    const bool valid =
        !requestKey.isEmpty() && hasUsed && used != -1 && isItemMd5(md5) && m_history.isItemExist(md5);
    bool done = false;
    KxMultiItemData row;
    if (valid && m_history.get(md5, &row) && !row.md5.isEmpty()) {
        // The whole row is read, one field changed and the row written back, so the other fields
        // keep their values.
        row.used = used;
        done = m_history.update(md5, &row);
    }
    if (done) {
        if (KxCollectItems *favourites = m_favourites())
            favourites->updateItem(md5, &row);
        answer.insert(QStringLiteral("id"), md5);
    }
    answer.insert(QStringLiteral("state"), done);
    notify(pagemessage::ItemUseStateSet, answerText(answer));
    if (done)
        emit setItemUseState(md5, false);
}

void KxItemCommands::mergeCollectTags(const QString &tagsJson, const QString &tagMapsJson)
{
    KxCollectItems *favourites = m_favourites();
    // A clear alone is put off (the manager runs it on its runner): the pages
    // see the history as it will be all the same.
    if (!favourites) {
        m_history.deferClearAllTags();
        return;
    }

    // Tags come before the lists that name them. A tag the favourites already have keeps its own
    // record; the row given does not replace it.
    for (const QVariant &value : rowsOf(readRequest(tagsJson))) {
        const QVariantMap row = value.toMap();
        KxTagData record;
        record.tag = row.value(QStringLiteral("tag")).toString();
        record.timestamp = row.value(QStringLiteral("timestamp")).toString().toLongLong();
        if (!record.tag.isEmpty() && !favourites->isTagExist(record.tag))
            favourites->addTag(record.tag, record);
    }
    for (const QVariant &value : rowsOf(readRequest(tagMapsJson))) {
        const QVariantMap row = value.toMap();
        const QString md5 = row.value(QStringLiteral("id")).toString();
        // A tag list cleared here stays cleared.
        if (!md5.isEmpty() && !favourites->isTagMapDeleteRecordExist(md5))
            favourites->setItemTag(md5, row.value(QStringLiteral("tag")).toString());
    }

    // Both lists must have been read before the history is touched: a failed read taken for an
    // empty list would end in clearing the history's tags.
    QVariantMap tags;
    QVariantMap tagMaps;
    if (!favourites->queryTags(QString(), tags) || !favourites->queryTagMaps(QString(), tagMaps) ||
        !tags.contains(QStringLiteral("data")) || !tagMaps.contains(QStringLiteral("data")))
        return;
    // Without tags to take the rebuild is the clear alone.
    if (rowsOf(tags).isEmpty()) {
        m_history.deferClearAllTags();
        return;
    }
    if (!m_history.rebuildTags(dataText(rowsOf(tags)), dataText(rowsOf(tagMaps))))
        logError(QStringLiteral("KxMultiClipboardDataMgr::mergeCollectTags could not rebuild the history's "
                                "tags; they are kept as they were"));
}

} // namespace clpbrd
