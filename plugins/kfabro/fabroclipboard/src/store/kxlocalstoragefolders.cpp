// Folders of a store and the folder of each item, with their counts and the
// folder items' times. Shared by both schemas; the favourites' folder table
// has no count, so their count steps fail without effect.
#include "kxlocalstorage.h"

#include "kxfolderdata.h"
#include "kxmultiitemdata.h"
#include "kxstoragejson.h"
#include "kxstorageschema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

#include <algorithm>

namespace clpbrd {

namespace {

// The newest item that the item query shows in the folder: its rows, newest
// first, at most `limit`.
QJsonObject newestInFolder(const QString &folderId, int limit)
{
    QJsonObject condition;
    condition.insert(QStringLiteral("limit"), limit);
    condition.insert(QStringLiteral("folderid"), folderId);
    return condition;
}

qint64 rowTime(const QVariantMap &row)
{
    return row.value(QStringLiteral("timestamp")).toString().toLongLong();
}

} // namespace

bool KxLocalStorage::isSameFolderId(const QString &a, const QString &b) const
{
    return a == b;
}

// ---------------------------------------------------------------------------
// Folders

bool KxLocalStorage::getFolder(const QString &folderId, KxFolderData *folder)
{
    return runBesideCleanups(Access::Read, [&]() -> bool {
        if (folderId.isEmpty() || !folder || foldersClearedLater())
            return false;
        KDBQuery query;
        if (!m_db->selectOne(schema::kFolderStorage, query, KDBClause("folderid = ?", {folderId})) ||
            query.eof())
            return false;
        // Times and counts are read through their text forms: a batch may have
        // stored a time as text, and the favourites have no count (it reads 0).
        const auto number = [&query](const char *column) {
            return query.getStringField(QLatin1String(column), QString()).toLongLong();
        };
        folder->folderid = query.getStringField(QStringLiteral("folderid"), QString());
        folder->folder = query.getStringField(QStringLiteral("folder"), QString());
        folder->timestamp = number("timestamp");
        folder->count = number("count");
        folder->extend = query.getStringField(QStringLiteral("extend"), QString());
        folder->type = query.getIntField(QStringLiteral("type"), 0);
        return true;
    });
}

bool KxLocalStorage::addFolder(const KxFolderData &folder)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (!isFolderExist(folder.folderid)) {
            const qint64 time =
                folder.timestamp != 0 ? folder.timestamp : QDateTime::currentMSecsSinceEpoch();
            // "{xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx}", as the pages' own ids.
            const QString id = folder.folderid.isEmpty() ? QUuid::createUuid().toString() : folder.folderid;
            return m_db->insert(schema::kFolderStorage,
                                QStringLiteral("folderid,folder,timestamp,extend,type"),
                                {id, folder.folder, time, folder.extend, folder.type});
        }
        QVariantMap changes;
        if (!folder.folder.isEmpty())
            changes.insert(QStringLiteral("folder"), folder.folder);
        if (folder.timestamp != 0)
            changes.insert(QStringLiteral("timestamp"), QString::number(folder.timestamp));
        if (!folder.extend.isEmpty())
            changes.insert(QStringLiteral("extend"), folder.extend);
        if (changes.isEmpty())
            return false;
        return updateFolder(folder.folderid, changes);
    });
}

bool KxLocalStorage::batchInsertFolders(const QString &json)
{
    // The folder items stay when the folder rows cannot be inserted: the
    // history manager's merge writes them first on purpose.
    OperationScope operation(*this, Access::Write);
    const bool inserted = [&]() -> bool {
        const QJsonArray elements = storagejson::parseObject(json).value(QLatin1String("data")).toArray();
        QList<QVariantList> rows;
        QStringList ids;
        for (const QJsonValue &element : elements) {
            const QJsonObject object = element.toObject();
            const auto text = [&object](const char *key) {
                return storagejson::readString(object.value(QLatin1String(key)));
            };
            const QString id = text("folderid");
            // One id twice would fail the single insert below, and with it every
            // folder of the batch; the first element wins, folder item included.
            const bool seen = std::any_of(ids.cbegin(), ids.cend(), [this, &id](const QString &other) {
                return isSameFolderId(id, other);
            });
            if (seen)
                continue;
            ids.append(id);

            const QString name = text("folder");
            const QString time = text("timestamp");
            const QString extend = text("extend");
            // count keeps its default 0; the favourites' table has no count column.
            rows.append(
                {id, name, time, extend, storagejson::readInteger(object.value(QLatin1String("type")))});

            KxMultiItemData folderItem;
            folderItem.type = itemtype::kFolderEntry;
            folderItem.realText = name;
            folderItem.showstate = showstate::kOutsideFolders;
            folderItem.time = time.toLongLong();
            // The pages keep the time they show for a folder in its extend text.
            const QJsonObject extendObject = storagejson::parseObject(extend);
            if (extendObject.contains(QLatin1String("timestamp")))
                folderItem.time = static_cast<qint64>(
                    storagejson::valueText(extendObject.value(QLatin1String("timestamp"))).toULongLong());
            insert(id, &folderItem);
        }
        return m_db->insertRows(schema::kFolderStorage,
                                QStringLiteral("folderid,folder,timestamp,extend,type"), rows);
    }();
    return operation.finishKeepingSteps() && inserted;
}

bool KxLocalStorage::updateFolder(const QString &folderId, const QVariantMap &changes)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (folderId.isEmpty() || !isFolderExist(folderId))
            return false;
        QStringList assignments;
        QVariantList values;
        for (const char *column : {"timestamp", "folder", "extend"}) {
            const QString value = changes.value(QLatin1String(column)).toString();
            if (value.isEmpty())
                continue;
            assignments.append(QLatin1String(column) + QStringLiteral(" = ?"));
            values.append(value);
        }
        if (assignments.isEmpty())
            return true;
        return m_db->update(schema::kFolderStorage, KDBClause(assignments.join(QStringLiteral(", ")), values),
                            KDBClause("folderid = ?", {folderId}));
    });
}

bool KxLocalStorage::decreaseFolderCount(const QString &md5)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        KxMultiItemData item;
        if (!get(md5, &item) || item.md5.isEmpty())
            return false;
        const QString folderId = item.folderid;
        if (folderId.isEmpty())
            return true;
        // No existence test and no lower bound: the count is adjusted, never
        // recomputed.
        if (!m_db->update(schema::kFolderStorage, KDBClause("count = count - 1"),
                          KDBClause("folderid = ?", {folderId})))
            return false;

        KxFolderData folder;
        KxMultiItemData folderItem;
        // Without the folder's row there is no time to give its folder item.
        if (!getFolder(folderId, &folder) || !get(folderId, &folderItem) || folderItem.md5.isEmpty())
            return true;
        if (folder.count <= 0) {
            folderItem.time = folder.timestamp;
            update(folderId, &folderItem);
            return true;
        }
        // The two newest, since the leaving item may be one of them.
        QVariantMap answer;
        if (!query(storagejson::toText(newestInFolder(folderId, 2)), answer))
            return false;
        for (const QVariant &value : answer.value(QStringLiteral("data")).toList()) {
            const QVariantMap row = value.toMap();
            // Item ids collate NOCASE: the leaving item in any case is itself.
            if (row.value(QStringLiteral("md5")).toString().compare(md5, Qt::CaseInsensitive) == 0)
                continue;
            const qint64 time = rowTime(row);
            if (time != folderItem.time) {
                folderItem.time = time;
                update(folderId, &folderItem);
            }
            break;
        }
        return true;
    });
}

bool KxLocalStorage::deleteFolder(const QString &folderId)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (folderId.isEmpty())
            return false;
        return m_db->deleteRows(schema::kFolderStorage, KDBClause("folderid = ?", {folderId}));
    });
}

bool KxLocalStorage::queryFolders(const QString &json, QVariantMap &answer)
{
    return runBesideCleanups(Access::Read, [&]() -> bool {
        const QJsonObject object = storagejson::parseObject(json);
        answer.insert(QStringLiteral("requestkey"), storagejson::readRequestKey(json));

        KDBConditions conditions;
        const QString name = storagejson::readString(object.value(QLatin1String("folder")));
        if (!name.isEmpty())
            conditions.add(QStringLiteral("folder LIKE ?"),
                           {QStringLiteral("%") + name + QStringLiteral("%")});
        const QString idList = storagejson::readString(object.value(QLatin1String("folderid")));
        if (!idList.isEmpty()) {
            // Empty parts stay: ";;" asks for the empty id too.
            QStringList placeholders;
            QVariantList ids;
            for (const QString &id : idList.split(QLatin1Char(';'))) {
                placeholders.append(QStringLiteral("?"));
                ids.append(id);
            }
            conditions.add(QStringLiteral("folderid IN (%1)").arg(placeholders.join(QLatin1Char(','))), ids);
        }
        const int type = storagejson::readInteger(object.value(QLatin1String("type")));
        if (type != 0)
            conditions.add(QStringLiteral("type = ?"), {type});
        // No folder is left once the put-off clean-up has run.
        if (foldersClearedLater())
            conditions.add(QStringLiteral("0"));

        int total = 0;
        KDBQuery query;
        // Names sort in the column's collation: without regard to case in the
        // history.
        if (!m_db->count(schema::kFolderStorage, total, conditions.clause()) ||
            !m_db->select(schema::kFolderStorage, query, conditions.clause(),
                          KDBClause("ORDER BY folder ASC")))
            return false;
        QVariantList rows;
        const int folderId = query.fieldIndex(QStringLiteral("folderid"));
        const int folderName = query.fieldIndex(QStringLiteral("folder"));
        const int folderType = query.fieldIndex(QStringLiteral("type"));
        const int time = query.fieldIndex(QStringLiteral("timestamp"));
        const int count = query.fieldIndex(QStringLiteral("count"));
        const int extend = query.fieldIndex(QStringLiteral("extend"));
        query.forEachRow([&] {
            QVariantMap row;
            row.insert(QStringLiteral("folderid"), query.getStringField(folderId, QString()));
            row.insert(QStringLiteral("folder"), query.getStringField(folderName, QString()));
            row.insert(QStringLiteral("type"), query.getIntField(folderType, 0));
            row.insert(QStringLiteral("timestamp"), query.getStringField(time, QStringLiteral("0")));
            row.insert(QStringLiteral("count"), query.getStringField(count, QStringLiteral("0")));
            row.insert(QStringLiteral("extend"), query.getStringField(extend, QString()));
            rows.append(row);
        });
        answer.insert(QStringLiteral("totalCnt"), total);
        answer.insert(QStringLiteral("data"), rows);
        return true;
    });
}

// ---------------------------------------------------------------------------
// The folder of each item

bool KxLocalStorage::setItemFolder(const QString &md5, const QString &folderId)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        if (!folderId.isEmpty() && !isFolderExist(folderId))
            return false;
        // The statements below would match no row and still succeed: a caller
        // would take the move as done.
        if (!isItemExist(md5))
            return false;

        decreaseFolderCount(md5);
        const KDBClause row("id = ?", {md5});
        if (!m_db->update(schema::kLocalStorage, KDBClause("folderid = ?", {folderId}), row))
            return false;
        // The item belongs to whoever filed it; taken out, to nobody.
        const QString user = signedInUserId();
        if (!user.isEmpty())
            m_db->update(schema::kLocalStorage,
                         KDBClause("userid = ?", {folderId.isEmpty() ? QString() : user}), row);
        m_db->update(schema::kLocalStorage,
                     KDBClause("showstate = ?",
                               {folderId.isEmpty() ? showstate::kOutsideFolders : showstate::kInFolder}),
                     row);
        updateFolderCount(folderId, 1, true);
        return true;
    });
}

bool KxLocalStorage::batchSetItemFolders(const QString &json)
{
    return runOperation(Access::Write, [&]() -> bool {
        const QJsonArray elements = storagejson::parseObject(json).value(QLatin1String("data")).toArray();
        bool anyMoved = false;
        QStringList touched;
        for (const QJsonValue &element : elements) {
            const QJsonObject object = element.toObject();
            const QString id = storagejson::readString(object.value(QLatin1String("id")));
            const QString folderId = storagejson::readString(object.value(QLatin1String("folderid")));
            if (id.isEmpty() || !isItemExist(id) || folderId.isEmpty() || !isFolderExist(folderId))
                continue;
            if (setItemFolder(id, folderId))
                anyMoved = true;
            if (!touched.contains(folderId))
                touched.append(folderId);
        }

        for (const QString &folderId : touched) {
            KxMultiItemData folderItem;
            get(folderId, &folderItem);
            if (folderItem.md5.isEmpty())
                continue;
            QVariantMap answer;
            if (!query(storagejson::toText(newestInFolder(folderId, 1)), answer))
                return false;
            const QVariantList rows = answer.value(QStringLiteral("data")).toList();
            if (rows.isEmpty())
                continue;
            const QVariantMap newest = rows.first().toMap();
            if (newest.value(QStringLiteral("md5")).toString().isEmpty())
                continue;
            folderItem.time = rowTime(newest);
            update(folderId, &folderItem);
        }
        return anyMoved;
    });
}

} // namespace clpbrd
