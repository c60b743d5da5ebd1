// Update records: a favourite's new time and used state, one row per item,
// until the cloud sync has carried them to the item's cloud copy.
#include "kxfavoritestorage.h"

#include "kxmultiitemdata.h"
#include "kxstorageschema.h"

namespace clpbrd {

namespace {

// The values of `item` that count as given: a time above 0, a used state of
// 0 or more. The others are not written, so a record keeps what it holds.
struct GivenValues
{
    // Runs parallel to values: entry i of one belongs to entry i of the other, so both are
    // appended to together.
    QStringList columns;
    QVariantList values;
};

// A time of 0 with a used state of 0 gives only "used"; a time of 5 with a used state of -1 gives
// only "timestamp".
GivenValues givenValues(const KxMultiItemData &item)
{
    GivenValues given;
    if (item.time > 0) {
        given.columns.append(QStringLiteral("timestamp"));
        given.values.append(item.time);
    }
    if (item.used >= 0) {
        given.columns.append(QStringLiteral("used"));
        given.values.append(item.used);
    }
    return given;
}

} // namespace

// Inserts the first record of an item and hands later ones to setUpdateRecord, which keeps it to
// one row per item. A new record may hold the id alone, while an existing one is refused when
// nothing is given.
bool KxFavoriteStorage::addUpdateRecord(const QString &md5, const KxMultiItemData *item)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty() || !item)
            return false;
        KDBQuery existing;
        if (!m_db->selectOne(schema::kUpdateLocalStorage, existing, KDBClause("id = ?", {md5})))
            return false;
        if (!existing.eof())
            return setUpdateRecord(md5, item);
        // Columns not given take their defaults: time 0, used -1.
        const GivenValues given = givenValues(*item);
        return m_db->insert(schema::kUpdateLocalStorage,
                            (QStringList{QStringLiteral("id")} + given.columns).join(QLatin1Char(',')),
                            QVariantList{md5} + given.values);
    });
}

// Changes an existing record only and never creates one; an item without a record gets false.
bool KxFavoriteStorage::setUpdateRecord(const QString &md5, const KxMultiItemData *item)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty() || !item || !isUpdateRecordExist(md5))
            return false;
        const GivenValues given = givenValues(*item);
        // With no columns the SET list would be empty, which is not valid SQL.
        if (given.columns.isEmpty())
            return false;
        QStringList assignments;
        for (const QString &column : given.columns)
            assignments.append(column + QStringLiteral(" = ?"));
        // When only the used state is given, the text is "used = ?" and the stored time stays as
        // it is.
        return m_db->update(schema::kUpdateLocalStorage,
                            KDBClause(assignments.join(QStringLiteral(", ")), given.values),
                            KDBClause("id = ?", {md5}));
    });
}

bool KxFavoriteStorage::removeUpdateRecord(const QString &md5)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return m_db->deleteRows(schema::kUpdateLocalStorage, KDBClause("id = ?", {md5}));
    });
}

bool KxFavoriteStorage::isUpdateRecordExist(const QString &md5)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return rowExists(schema::kUpdateLocalStorage, KDBClause("id = ?", {md5}));
    });
}

// The caller's condition goes to the select unchanged, so it must name columns of the update
// table.
bool KxFavoriteStorage::queryUpdateRecords(const KDBClause &condition, QVariantMap &answer)
{
    return runOperation(Access::Read, [&]() -> bool {
        KDBQuery query;
        if (!m_db->select(schema::kUpdateLocalStorage, query, condition))
            return false;
        QVariantList rows;
        const int id = query.fieldIndex(QStringLiteral("id"));
        const int time = query.fieldIndex(QStringLiteral("timestamp"));
        const int used = query.fieldIndex(QStringLiteral("used"));
        query.forEachRow([&] {
            QVariantMap row;
            row.insert(QStringLiteral("id"), query.getStringField(id, QString()));
            // The time goes out as decimal text, "0" when none is stored, whereas the used state
            // below stays a number.
            row.insert(QStringLiteral("timestamp"), QString::number(query.getInt64Field(time, 0)));
            // Falls back to -1, the same mark as for a state not given, because 0 is a real state.
            row.insert(QStringLiteral("used"), query.getIntField(used, -1));
            rows.append(row);
        });
        answer.insert(QStringLiteral("data"), rows);
        return true;
    });
}

} // namespace clpbrd
