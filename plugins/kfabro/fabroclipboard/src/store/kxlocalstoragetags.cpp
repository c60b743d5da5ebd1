// Tags of a store and the tag list of each item, with the history's tag
// counts. Shared by both schemas; the favourites' tag table has no count, so
// their count steps fail without effect and "countmin" fails their query.
#include "kxlocalstorage.h"

#include "kxmultiitemdata.h"
#include "kxstoragejson.h"
#include "kxstorageschema.h"
#include "kxtagdata.h"

#include <QJsonArray>

namespace clpbrd {

namespace {

const int kMaxTagsPerItem = 10;
const QLatin1Char kTagSeparator(';');

} // namespace

QStringList KxLocalStorage::keptTags(const QString &tagList)
{
    QStringList kept;
    const QStringList parts = tagList.split(kTagSeparator);
    for (int i = 0; i < parts.size() && i < kMaxTagsPerItem; ++i) {
        if (isTagExist(parts.at(i)))
            kept.append(parts.at(i));
    }
    return kept;
}

bool KxLocalStorage::addTag(const QString &tag, const KxTagData &data)
{
    return runOperation(Access::Write, [&]() -> bool {
        KDBQuery query;
        if (!m_db->selectOne(schema::kLocalTagStorage, query, KDBClause("tag = ?", {tag})))
            return false;
        if (!query.eof())
            return true;
        return m_db->insert(schema::kLocalTagStorage, QStringLiteral("tag,timestamp"), {tag, data.timestamp});
    });
}

bool KxLocalStorage::batchInsertTags(const QString &json)
{
    return runOperation(Access::Write, [&]() -> bool {
        const QJsonArray elements = storagejson::parseObject(json).value(QLatin1String("data")).toArray();
        QList<QVariantList> rows;
        for (const QJsonValue &element : elements) {
            const QJsonObject object = element.toObject();
            // The merge passes the times of a tag query's answer, as texts; a
            // number is taken in its decimal form.
            rows.append({storagejson::readString(object.value(QLatin1String("tag"))),
                         storagejson::valueText(object.value(QLatin1String("timestamp")))});
        }
        // One statement: a tag that exists already fails it, and no tag is added.
        // count keeps its default 0; the favourites' table has no count column.
        return m_db->insertRows(schema::kLocalTagStorage, QStringLiteral("tag,timestamp"), rows);
    });
}

bool KxLocalStorage::decreaseTagCount(const QString &md5)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        // The item's tag list alone: the walks of the history lower the counts
        // of every item they remove, and reading the whole row would read its
        // real text too (overflow pages and all).
        KDBQuery row;
        // Beside a put-off clean-up of folders, a folder item is gone already.
        const QString kept = foldersClearedLater()
                                 ? QStringLiteral(" AND ") + schema::history::kLocalStorageNotFolderItemPredicate
                                 : QString();
        if (!m_db->execQuery(
                QStringLiteral("SELECT tag FROM %1 WHERE id = ?%2 LIMIT 1").arg(schema::kLocalStorage, kept), {md5},
                row) ||
            row.eof())
            return false;
        const QString tagList = row.getStringField(0, QString());
        // One statement per part: a tag listed twice loses 2, as it was never
        // raised twice. Counts drift; nothing repairs them.
        for (const QString &tag : tagList.split(kTagSeparator, Qt::SkipEmptyParts))
            m_db->update(schema::kLocalTagStorage, KDBClause("count = count - 1"),
                         KDBClause("tag = ?", {tag}));
        return true;
    });
}

bool KxLocalStorage::getTag(const QString &tag, KxTagData *data)
{
    return runBesideCleanups(Access::Read, [&]() -> bool {
        if (tag.isEmpty() || !data)
            return false;
        if (tagsClearedLater())
            return true;
        KDBQuery query;
        if (!m_db->selectOne(schema::kLocalTagStorage, query, KDBClause("tag = ?", {tag})))
            return false;
        if (query.eof())
            return true;
        data->tag = query.getStringField(QStringLiteral("tag"), QString());
        data->timestamp = query.getInt64Field(QStringLiteral("timestamp"), 0);
        return true;
    });
}

bool KxLocalStorage::selectTags(const QString &json, KDBQuery &query, int &total)
{
    const QJsonObject object = storagejson::parseObject(json);
    const QString search = storagejson::readString(object.value(QLatin1String("tag")));
    const qint64 countMin = qMax<qint64>(0, storagejson::readNumber(object.value(QLatin1String("countmin"))));

    KDBConditions conditions;
    // LIKE: ASCII letters fold, and "%" or "_" in the page's text are wildcards.
    if (!search.isEmpty())
        conditions.add(QStringLiteral("tag LIKE ?"), {QStringLiteral("%") + search + QStringLiteral("%")});
    if (countMin != 0)
        conditions.add(QStringLiteral("count >= ?"), {countMin});
    // No tag is left once the put-off clean-up has run.
    if (tagsClearedLater())
        conditions.add(QStringLiteral("0"));
    // The closest matches, the shortest, first.
    const KDBClause order(search.isEmpty() ? QStringLiteral("ORDER BY timestamp DESC")
                                           : QStringLiteral("ORDER BY length(tag) ASC, timestamp DESC"));
    total = 0;
    return m_db->count(schema::kLocalTagStorage, total, conditions.clause()) &&
           m_db->select(schema::kLocalTagStorage, query, conditions.clause(), order);
}

bool KxLocalStorage::queryTags(const QString &json, QVariantMap &answer)
{
    return runBesideCleanups(Access::Read, [&]() -> bool {
        answer.insert(QStringLiteral("requestKey"), storagejson::readRequestKey(json));
        KDBQuery query;
        int total = 0;
        if (!selectTags(json, query, total))
            return false;
        QVariantList rows;
        const int tag = query.fieldIndex(QStringLiteral("tag"));
        const int time = query.fieldIndex(QStringLiteral("timestamp"));
        const int count = query.fieldIndex(QStringLiteral("count"));
        query.forEachRow([&] {
            QVariantMap row;
            row.insert(QStringLiteral("tag"), query.getStringField(tag, QString()));
            row.insert(QStringLiteral("timestamp"), QString::number(query.getInt64Field(time, 0)));
            row.insert(QStringLiteral("count"), query.getIntField(count, 0));
            rows.append(row);
        });
        answer.insert(QStringLiteral("totalCnt"), total);
        answer.insert(QStringLiteral("data"), rows);
        return true;
    });
}

// ---------------------------------------------------------------------------
// The tags of each item

bool KxLocalStorage::setItemTag(const QString &md5, const QString &tagList)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty() || !isItemExist(md5))
            return false;
        const QStringList kept = keptTags(tagList);
        decreaseTagCount(md5);
        updateTagsCount(kept, true);
        return m_db->update(schema::kLocalStorage, KDBClause("tag = ?", {kept.join(kTagSeparator)}),
                            KDBClause("id = ?", {md5}));
    });
}

bool KxLocalStorage::batchSetItemTags(const QString &json)
{
    return runOperation(Access::Write, [&]() -> bool {
        const QJsonArray elements = storagejson::parseObject(json).value(QLatin1String("data")).toArray();
        bool anySet = false;
        for (const QJsonValue &element : elements) {
            const QJsonObject object = element.toObject();
            const QString id = storagejson::readString(object.value(QLatin1String("id")));
            if (id.isEmpty() || !isItemExist(id))
                continue;
            QStringList known;
            for (const QString &tag :
                 storagejson::readString(object.value(QLatin1String("tag"))).split(kTagSeparator)) {
                if (isTagExist(tag))
                    known.append(tag);
            }
            // Nothing known to set: the item keeps the tags it has.
            if (known.isEmpty())
                continue;
            if (setItemTag(id, known.join(kTagSeparator)))
                anySet = true;
        }
        return anySet;
    });
}

} // namespace clpbrd
