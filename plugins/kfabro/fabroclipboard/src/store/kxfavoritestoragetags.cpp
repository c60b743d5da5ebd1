// The favourites' tag maps (an item's tags in ten columns) and tag-map
// tombstones.
#include "kxfavoritestorage.h"

#include "kxstoragejson.h"
#include "kxstorageschema.h"

#include <QVector>

namespace clpbrd {

namespace {

// Columns count from 1, so n = 1 gives "tag1"; a loop from 0 would name a column that the schema
// list does not hold.
QString tagColumn(int n)
{
    return QStringLiteral("tag%1").arg(n);
}

// Gives "tag1,tag2," and so on in ascending order. setTagMap lines its values up with this order
// when it inserts, so the two must change together.
QString tagColumnList()
{
    QStringList columns;
    for (int n = 1; n <= schema::favorites::kTagMapColumns; ++n)
        columns.append(tagColumn(n));
    return columns.join(QLatin1Char(','));
}

// The columns of a map, found once per cursor.
struct TagMapColumns
{
    // Looks each column up by name, so the order of the columns in the table does not matter.
    // tags[0] holds the index of tag1.
    explicit TagMapColumns(KDBQuery &query) : id(query.fieldIndex(QStringLiteral("id")))
    {
        for (int n = 1; n <= schema::favorites::kTagMapColumns; ++n)
            tags.append(query.fieldIndex(tagColumn(n)));
    }

    int id;
    QVector<int> tags;
};

// The map's tags from tag1 on, up to the first empty column, joined by ";".
QVariantMap tagMapRow(KDBQuery &query, const TagMapColumns &columns)
{
    QStringList tags;
    for (int column : columns.tags) {
        const QString tag = query.getStringField(column, QString());
        // The first empty column ends the list: "a", NULL, "b" reads back as "a" alone. A writer
        // must therefore leave no gaps, which setTagMap ensures by writing NULL only after the
        // last kept tag.
        if (tag.isEmpty())
            break;
        tags.append(tag);
    }
    QVariantMap row;
    row.insert(QStringLiteral("id"), query.getStringField(columns.id, QString()));
    row.insert(QStringLiteral("tag"), tags.join(QLatin1Char(';')));
    return row;
}

} // namespace

// Replaces the whole map of one item: the tags passed in are all it has afterwards, not an
// addition to the old ones. The lookup and the write share one write operation, so the choice
// between update and insert rests on the state being written to.
bool KxFavoriteStorage::setTagMap(const QString &md5, const QString &tagList)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        // An empty list means the item has no tags left, so its row goes.
        if (tagList.isEmpty())
            return removeTagMap(md5);
        KDBQuery existing;
        if (!m_db->selectOne(schema::kLocalTagMapStorage, existing, KDBClause("id = ?", {md5})))
            return false;
        // A failed select has already returned above, so an empty cursor here really means that
        // the item has no map yet.
        const bool exists = !existing.eof();

        // Every column is written, NULL after the last kept tag, so that no tag
        // of the old map survives.
        const QStringList kept = keptTags(tagList);
        QVariantList tags;
        // With two kept tags, n = 0 and 1 take them and the remaining columns take NULL. Kept tags
        // beyond the last column are not written.
        for (int n = 0; n < schema::favorites::kTagMapColumns; ++n)
            tags.append(n < kept.size() ? QVariant(kept.at(n)) : QVariant());
        // An existing map is rewritten in one statement rather than removed and
        // inserted anew: a write that fails then leaves the old map in place.
        if (exists) {
            // The placeholders run from tag1 upwards, the same order in which the values were
            // appended to tags.
            QStringList assignments;
            for (int n = 1; n <= schema::favorites::kTagMapColumns; ++n)
                assignments.append(tagColumn(n) + QStringLiteral(" = ?"));
            return m_db->update(schema::kLocalTagMapStorage,
                                KDBClause(assignments.join(QStringLiteral(", ")), tags),
                                KDBClause("id = ?", {md5}));
        }
        // The id comes first in both the column list and the values; swapping one alone would
        // shift every tag by a column.
        return m_db->insert(schema::kLocalTagMapStorage, QStringLiteral("id,") + tagColumnList(),
                            QVariantList{md5} + tags);
    });
}

// Deletes only the map's row. The tombstone is a separate step, made through
// addTagMapDeleteRecord.
bool KxFavoriteStorage::removeTagMap(const QString &md5)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return m_db->deleteRows(schema::kLocalTagMapStorage, KDBClause("id = ?", {md5}));
    });
}

// True means that the read worked, not that a map was found: for an item without one, the map
// passed in is left as it was.
bool KxFavoriteStorage::getTagMap(const QString &md5, QVariantMap &map)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        KDBQuery query;
        if (!m_db->selectOne(schema::kLocalTagMapStorage, query, KDBClause("id = ?", {md5})))
            return false;
        if (query.eof())
            return true;
        const QVariantMap row = tagMapRow(query, TagMapColumns(query));
        // Merges into the caller's map: "id" and "tag" are overwritten, other keys stay.
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            map.insert(it.key(), it.value());
        return true;
    });
}

// False also covers an empty id and a failed read, so it does not prove that the map is absent.
bool KxFavoriteStorage::isTagMapExist(const QString &md5)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return rowExists(schema::kLocalTagMapStorage, KDBClause("id = ?", {md5}));
    });
}

bool KxFavoriteStorage::queryTagMaps(const QString &json, QVariantMap &answer)
{
    return runOperation(Access::Read, [&]() -> bool {
        const QString tag =
            storagejson::readString(storagejson::parseObject(json).value(QLatin1String("tag")));
        // Whole column values, case-sensitively: the tag columns have no collation.
        KDBClause condition;
        // Without a tag the condition stays blank and no map is filtered out.
        if (!tag.isEmpty()) {
            QStringList matches;
            for (int n = 1; n <= schema::favorites::kTagMapColumns; ++n) {
                matches.append(tagColumn(n) + QStringLiteral(" = ?"));
                // Each placeholder needs its own value, so the same tag is bound once per column:
                // "(tag1 = ? OR tag2 = ? ...)".
                condition.values.append(tag);
            }
            condition.text = QStringLiteral("(") + matches.join(QStringLiteral(" OR ")) + QStringLiteral(")");
        }
        KDBQuery query;
        if (!m_db->select(schema::kLocalTagMapStorage, query, condition))
            return false;
        QVariantList rows;
        const TagMapColumns columns(query);
        query.forEachRow([&] { rows.append(tagMapRow(query, columns)); });
        answer.insert(QStringLiteral("data"), rows);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Tag-map tombstones

bool KxFavoriteStorage::addTagMapDeleteRecord(const QString &md5)
{
    return addTombstone(schema::kTagMapTombstones, md5);
}

bool KxFavoriteStorage::removeTagMapDeleteRecord(const QString &md5)
{
    return removeTombstone(schema::kTagMapTombstones, md5);
}

bool KxFavoriteStorage::isTagMapDeleteRecordExist(const QString &md5)
{
    return isTombstoneExist(schema::kTagMapTombstones, md5);
}

bool KxFavoriteStorage::queryTagMapDeleteRecords(const QString &json, QVariantMap &answer)
{
    return runOperation(Access::Read, [&]() -> bool {
        // Put in before the select, so the answer carries the request key even when the select
        // fails.
        answer.insert(QStringLiteral("requestkey"), storagejson::readRequestKey(json));
        KDBQuery query;
        int total = 0;
        if (!selectItems(schema::kTagMapDeleteStorage, json, query, total))
            return false;
        // The total is the one selectItems reports, not the number of rows put under "data".
        answer.insert(QStringLiteral("totalCnt"), total);
        answer.insert(QStringLiteral("data"), md5Rows(query));
        return true;
    });
}

} // namespace clpbrd
