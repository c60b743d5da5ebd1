// The auto-cloud items: clipboard items that the cloud sync uploaded to the
// user's cloud documents on its own, one row each in autocloudstorage_v0.
#include "kxfavoritestorage.h"

#include "kxmultiitemdata.h"
#include "kxstorageschema.h"

namespace clpbrd {

// Lookup and write share one write operation. For an existing row only the fields of
// updateAutoCloudItem change: its source, content, delete mark and tags stay as stored, whatever
// `item` holds.
bool KxFavoriteStorage::addAutoCloudItem(const QString &md5, const KxMultiItemData *item)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty() || !item)
            return false;
        KDBQuery existing;
        // A failed lookup ends the call, since it does not tell whether to insert or to update.
        if (!m_db->selectOne(schema::kAutoCloudStorage, existing, KDBClause("id = ?", {md5})))
            return false;
        if (!existing.eof())
            return updateAutoCloudItem(md5, item);
        // The content lives in the cloud copy; the row keeps an empty text.
        return m_db->insert(
            schema::kAutoCloudStorage,
            QStringLiteral("id,type,content,source,realtext,timestamp,deletemark,showstate,used"),
            {md5, item->type, QString(), item->source, item->realText, item->time, 0, item->showstate,
             item->used});
    });
}

// Only the row in the auto-cloud table goes. The item's tag map and folder map are separate tables
// and keep their rows until removeTagMap and removeFolderMap are called.
bool KxFavoriteStorage::removeAutoCloudItem(const QString &md5)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return m_db->deleteRows(schema::kAutoCloudStorage, KDBClause("id = ?", {md5}));
    });
}

// Tags and folder come from the row's own columns here, while queryAutoCloudItems takes them from
// the maps, so the two can give different answers for one item.
bool KxFavoriteStorage::getAutoCloudItem(const QString &md5, KxMultiItemData *item)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (md5.isEmpty() || !item)
            return false;
        KDBQuery query;
        if (!m_db->selectOne(schema::kAutoCloudStorage, query, KDBClause("id = ?", {md5})))
            return false;
        // A missing row still returns true; callers that need to know use isAutoCloudItemExist or
        // look whether `item` changed.
        if (query.eof())
            return true;
        item->md5 = md5;
        item->type = query.getIntField(QStringLiteral("type"), 0);
        item->realText = query.getStringField(QStringLiteral("realtext"), QString());
        item->time = query.getInt64Field(QStringLiteral("timestamp"), 0);
        item->tag = query.getStringField(QStringLiteral("tag"), QString());
        item->folderid = query.getStringField(QStringLiteral("folderid"), QString());
        item->showstate = query.getIntField(QStringLiteral("showstate"), 0);
        item->used = query.getIntField(QStringLiteral("used"), 0);
        return true;
    });
}

bool KxFavoriteStorage::isAutoCloudItemExist(const QString &md5)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return rowExists(schema::kAutoCloudStorage, KDBClause("id = ?", {md5}));
    });
}

// Tags, folder and owner are not written, because each has its own setter; a caller that changed
// them in `item` must call those as well.
bool KxFavoriteStorage::updateAutoCloudItem(const QString &md5, const KxMultiItemData *item)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty() || !item)
            return false;
        return m_db->update(schema::kAutoCloudStorage,
                            KDBClause("type = ?, realtext = ?, timestamp = ?, showstate = ?, used = ?",
                                      {item->type, item->realText, item->time, item->showstate, item->used}),
                            KDBClause("id = ?", {md5}));
    });
}

// An empty folder id takes the item out of its folder. The folder map is not touched, so
// setFolderMap has to be called too for queryAutoCloudItems to report the new folder.
bool KxFavoriteStorage::setAutoCloudItemFolder(const QString &md5, const QString &folderId)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        // The empty id skips the existence test, since it stands for no folder and names none.
        if (!folderId.isEmpty() && !isFolderExist(folderId))
            return false;
        // Three statements; the first two may fail without stopping the folder's.
        const KDBClause row("id = ?", {md5});
        m_db->update(schema::kAutoCloudStorage,
                     KDBClause("showstate = ?",
                               {folderId.isEmpty() ? showstate::kOutsideFolders : showstate::kInFolder}),
                     row);
        // With nobody signed in the stored owner stays. Otherwise an item entering a folder gets
        // the current user's id, and one leaving it gets an empty owner.
        const QString user = signedInUserId();
        if (!user.isEmpty())
            m_db->update(schema::kAutoCloudStorage,
                         KDBClause("userid = ?", {folderId.isEmpty() ? QString() : user}), row);
        // This statement alone decides the result: true does not prove that show state and owner
        // were written.
        return m_db->update(schema::kAutoCloudStorage, KDBClause("folderid = ?", {folderId}), row);
    });
}

// The tag map stays as it was, and queryAutoCloudItems reads that map, so the new tags appear
// there only after setTagMap.
bool KxFavoriteStorage::setAutoCloudItemTag(const QString &md5, const QString &tagList)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        // keptTags picks the tags to store; two kept tags "a" and "b" become "a;b", and none kept
        // becomes an empty text.
        return m_db->update(schema::kAutoCloudStorage,
                            KDBClause("tag = ?", {keptTags(tagList).join(QLatin1Char(';'))}),
                            KDBClause("id = ?", {md5}));
    });
}

bool KxFavoriteStorage::resetAutoCloudItemsFolder(const QString &folderId)
{
    return runOperation(Access::Write, [&]() -> bool {
        // As resetItemsFolder: an empty id would match every row outside folders.
        if (folderId.isEmpty())
            return false;
        // Both updates select by folder id, so the show state must be written first. Once the
        // folder id is cleared the rows no longer match, and their show state could not be reached
        // through this clause.
        const KDBClause inFolder("folderid = ?", {folderId});
        return m_db->update(schema::kAutoCloudStorage,
                            KDBClause("showstate = ?", {showstate::kOutsideFolders}), inFolder) &&
               m_db->update(schema::kAutoCloudStorage, KDBClause("folderid = ?", {QString()}), inFolder);
    });
}

// Rows are collected in a local list and handed over at the end, so a failed selection leaves
// `items` unchanged and a successful one replaces its old contents.
bool KxFavoriteStorage::queryAutoCloudItems(const QString &json, QVariantList &items)
{
    return runOperation(Access::Read, [&]() -> bool {
        KDBQuery query;
        // selectItems asks for this total, but the answer here is the list alone and the number is
        // not passed on.
        int total = 0;
        if (!selectItems(schema::kAutoCloudStorage, json, query, total))
            return false;
        QVariantList rows;
        // Column positions are looked up once before the loop, which spares a lookup by name for
        // each field of each row.
        const auto column = [&query](const char *name) { return query.fieldIndex(QLatin1String(name)); };
        const int id = column("id"), type = column("type"), content = column("content"),
                  source = column("source"), time = column("timestamp"), deleteMark = column("deletemark"),
                  realText = column("realtext"), showState = column("showstate"), userId = column("userid"),
                  used = column("used");
        // Two map lookups run for each row, so 100 rows cost 200 further lookups. getFolderMap
        // uses a query object of its own, which leaves the position of this outer query alone.
        query.forEachRow([&] {
            const QString md5 = query.getStringField(id, QString());
            // The maps are the favourites' record of tags and folders; the row's
            // own columns may lag behind them.
            QVariantMap tagMap;
            // The result is not checked: an item without a map, or a failed lookup, leaves the
            // fresh map empty and the row then reports an empty tag text. The folder lookup below
            // works the same way.
            getTagMap(md5, tagMap);
            QVariantMap folderMap;
            getFolderMap(md5, folderMap);
            QVariantMap row;
            row.insert(QStringLiteral("md5"), md5);
            row.insert(QStringLiteral("type"), query.getIntField(type, 0));
            row.insert(QStringLiteral("content"), query.getStringField(content, QString()));
            row.insert(QStringLiteral("source"), query.getStringField(source, QString()));
            row.insert(QStringLiteral("timestamp"), query.getInt64Field(time, 0));
            row.insert(QStringLiteral("deletemark"), query.getIntField(deleteMark, 0));
            row.insert(QStringLiteral("realtext"), query.getStringField(realText, QString()));
            row.insert(QStringLiteral("tag"), tagMap.value(QStringLiteral("tag")).toString());
            row.insert(QStringLiteral("folderid"), folderMap.value(QStringLiteral("folderid")).toString());
            // Goes into the map as a 64-bit number, unlike type, deletemark and used, which
            // matters to a reader that checks the QVariant's type.
            row.insert(QStringLiteral("showstate"), query.getInt64Field(showState, 0));
            row.insert(QStringLiteral("userid"), query.getStringField(userId, QString()));
            row.insert(QStringLiteral("used"), query.getIntField(used, 0));
            rows.append(row);
        });
        items = rows;
        return true;
    });
}

} // namespace clpbrd
