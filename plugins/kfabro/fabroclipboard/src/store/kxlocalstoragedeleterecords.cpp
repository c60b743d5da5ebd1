// Item tombstones (recorded by removeItem, kxlocalstorage.cpp), which the
// cloud sync lists and clears, and the items' delete marks.
#include "kxlocalstorage.h"

#include "kxstoragejson.h"
#include "kxstorageschema.h"

namespace clpbrd {

QVariantList KxLocalStorage::md5Rows(KDBQuery &query)
{
    QVariantList rows;
    const int id = query.fieldIndex(QStringLiteral("id"));
    query.forEachRow([&] {
        QVariantMap row;
        row.insert(QStringLiteral("md5"), query.getStringField(id, QString()));
        rows.append(row);
    });
    return rows;
}

bool KxLocalStorage::removeDeleteRecord(const QString &md5)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return m_db->deleteRows(schema::kDeleteStorage, KDBClause("id = ?", {md5}));
    });
}

bool KxLocalStorage::queryDeleteRecords(const QString &json, QVariantMap &answer)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (!isLocal())
            return false;
        answer.insert(QStringLiteral("requestkey"), storagejson::readRequestKey(json));
        // The item query's selection: the table has no userid, so no owner rule;
        // a key for a column it lacks fails the query.
        KDBQuery query;
        int total = 0;
        if (!selectItems(schema::kDeleteStorage, json, query, total))
            return false;
        answer.insert(QStringLiteral("totalCnt"), total);
        answer.insert(QStringLiteral("data"), md5Rows(query));
        return true;
    });
}

bool KxLocalStorage::setItemDeleteMark(int mark, QStringList &changedIds)
{
    return runOperation(Access::Write, [&]() -> bool {
        // Only the items that carry the other mark change; a mark other than 0
        // and 1 is stored as given, on the items marked 0.
        const int other = mark == 0 ? 1 : 0;
        const KDBClause marked("deletemark = ?", {other});
        {
            KDBQuery query;
            if (!m_db->select(schema::kLocalStorage, query, marked))
                return false;
            const int id = query.fieldIndex(QStringLiteral("id"));
            query.forEachRow([&] { changedIds.append(query.getStringField(id, QString())); });
        }
        return m_db->update(schema::kLocalStorage, KDBClause("deletemark = ?", {mark}), marked);
    });
}

} // namespace clpbrd
