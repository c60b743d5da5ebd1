// Item rows of the history schema, and the item operations that both schemas
// share (kxfavoritestorage.cpp has the favourites' get, update and insert).
#include "kxlocalstorage.h"

#include "kxmultiitemdata.h"
#include "kxstorageschema.h"

namespace clpbrd {

bool KxLocalStorage::selectItemRow(const QString &md5, KDBQuery &query)
{
    // id collates NOCASE: md5 texts in either case name the same row.
    return m_db->selectOne(schema::kLocalStorage, query, KDBClause("id = ?", {md5}));
}

void KxLocalStorage::raiseCountsForNewItem(const QString &tagList, const QString &folderId)
{
    // Empty parts are kept; they never name a tag. The answers are not used:
    // a tag or folder that does not exist simply has no count to raise.
    updateTagsCount(tagList.split(QLatin1Char(';')), true);
    if (!folderId.isEmpty())
        updateFolderCount(folderId, 1, true);
}

bool KxLocalStorage::insert(const QString &md5, const KxMultiItemData *item)
{
    if (md5.isEmpty() || !item)
        return false;
    // A capture, which has neither tags nor a folder, goes beside put-off
    // clean-ups: they leave its row as it is.
    const auto lock = lockStore();
    const Cleanups cleanups =
        item->folderid.isEmpty() && isLeftByCleanups(md5, *item) ? Cleanups::Beside : Cleanups::RunFirst;
    OperationScope operation(*this, Access::Write, cleanups);
    return operation.finish([&] {
        KDBQuery existing;
        if (!selectItemRow(md5, existing))
            return false;
        if (!existing.eof())
            return update(md5, item);

        raiseCountsForNewItem(item->tag, item->folderid);
        // The content lives in the item folder; the row keeps an empty text.
        return m_db->insert(
            schema::kLocalStorage,
            QStringLiteral("id,type,content,source,realtext,timestamp,deletemark,tag,folderid,"
                           "showstate,userid"),
            {md5, item->type, QString(), item->source, item->realText, item->time, item->deletemark ? 1 : 0,
             item->tag, item->folderid, item->showstate, item->userid});
    }());
}

bool KxLocalStorage::get(const QString &md5, KxMultiItemData *item)
{
    if (md5.isEmpty() || !item)
        return false;
    return runBesideCleanups(Access::Read, [&] {
        KDBQuery query;
        if (!selectItemRow(md5, query))
            return false;
        if (query.eof() || isFolderItemClearedLater(md5))
            return true;
        item->md5 = md5;
        item->type = query.getIntField(QStringLiteral("type"), 0);
        item->content = query.getStringField(QStringLiteral("content"), QString());
        item->source = query.getStringField(QStringLiteral("source"), QString());
        item->realText = query.getStringField(QStringLiteral("realtext"), QString());
        item->time = query.getInt64Field(QStringLiteral("timestamp"), 0);
        item->deletemark = query.getIntField(QStringLiteral("deletemark"), 0) != 0;
        item->tag = query.getStringField(QStringLiteral("tag"), QString());
        item->folderid = query.getStringField(QStringLiteral("folderid"), QString());
        item->showstate = query.getIntField(QStringLiteral("showstate"), 0);
        item->userid = query.getStringField(QStringLiteral("userid"), QString());
        item->used = query.getIntField(QStringLiteral("used"), 0);
        if (tagsClearedLater())
            item->tag.clear();
        if (foldersClearedLater())
            item->folderid.clear();
        return true;
    });
}

bool KxLocalStorage::update(const QString &md5, const KxMultiItemData *item)
{
    if (md5.isEmpty() || !item)
        return false;
    // folderid is not written: only the folder operations move an item.
    const auto lock = lockStore();
    const auto body = [&] {
        return m_db->update(
            schema::kLocalStorage,
            KDBClause("type = ?, content = ?, source = ?, realtext = ?, timestamp = ?, deletemark = ?, "
                      "tag = ?, showstate = ?, userid = ?, used = ?",
                      {item->type, QString(), item->source, item->realText, item->time,
                       item->deletemark ? 1 : 0, item->tag, item->showstate, item->userid, item->used}),
            KDBClause("id = ?", {md5}));
    };
    return isLeftByCleanups(md5, *item) ? runBesideCleanups(Access::Write, body) : runOperation(Access::Write, body);
}

bool KxLocalStorage::insertItemMap(const QString &md5, const QVariantMap &item)
{
    if (md5.isEmpty() || item.isEmpty())
        return false;
    return runOperation(Access::Write, [&] {
        KDBQuery existing;
        if (!selectItemRow(md5, existing) || !existing.eof())
            return false;

        const auto text = [&item](const char *key) { return item.value(QLatin1String(key)).toString(); };
        raiseCountsForNewItem(text("tag"), text("folderid"));
        // Texts throughout: the columns' affinities turn numeric texts into numbers.
        return m_db->insert(schema::kLocalStorage,
                            QStringLiteral("id,type,content,source,realtext,timestamp,tag,folderid,showstate,"
                                           "userid,deletemark"),
                            {text("md5"), text("type"), text("content"), text("source"), text("realtext"),
                             text("timestamp"), text("tag"), text("folderid"), text("showstate"),
                             text("userid"), 0});
    });
}

bool KxLocalStorage::removeItem(const QString &md5)
{
    if (md5.isEmpty())
        return false;
    return runOperation(Access::Write, [&] {
        if (!m_db->deleteRows(schema::kLocalStorage, KDBClause("id = ?", {md5})))
            return false;
        if (isLocal())
            return addDeleteRecord(md5);
        return true;
    });
}

bool KxLocalStorage::isItemExist(const QString &md5)
{
    if (md5.isEmpty())
        return false;
    return runBesideCleanups(Access::Read, [&] {
        KDBQuery query;
        return selectItemRow(md5, query) && !query.eof() && !isFolderItemClearedLater(md5);
    });
}

bool KxLocalStorage::resetItemsFolder(const QString &folderId)
{
    // Without this guard an empty id would match every item outside folders
    // and turn them all into page copies (showstate 1).
    if (folderId.isEmpty())
        return false;
    const KDBClause inFolder("folderid = ?", {folderId});
    return runOperation(Access::Write, [&] {
        return m_db->update(schema::kLocalStorage, KDBClause("showstate = ?", {showstate::kOutsideFolders}),
                            inFolder) &&
               m_db->update(schema::kLocalStorage, KDBClause("folderid = ?", {QString()}), inFolder);
    });
}

bool KxLocalStorage::resetShowState()
{
    const QString unset = schema::history::kLocalStorageUnsetPredicate;
    // In this order: a row in a folder gets 3 even when it is a page copy.
    return runOperation(Access::Write, [&] {
        return m_db->update(schema::kLocalStorage, KDBClause("showstate = ?", {showstate::kInFolder}),
                            KDBClause(QStringLiteral("folderid != ? AND ") + unset, {QString()})) &&
               m_db->update(schema::kLocalStorage, KDBClause("showstate = ?", {showstate::kOutsideFolders}),
                            KDBClause(QStringLiteral("(type & ?) != 0 AND ") + unset, {itemtype::kPageCopy})) &&
               m_db->update(schema::kLocalStorage, KDBClause("showstate = ?", {showstate::kOrdinary}),
                            KDBClause(unset));
    });
}

} // namespace clpbrd
