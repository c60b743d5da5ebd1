// The tombstone tables' operations, item tombstones (recorded by removeItem,
// kxlocalstorage.cpp), which the cloud sync lists and clears, and the items'
// delete marks.
#include "kxlocalstorage.h"

#include "kxstoragejson.h"
#include "kxstorageschema.h"

#include <QDateTime>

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

bool KxLocalStorage::addTombstone(const schema::TombstoneTable &tombstones, const QString &key)
{
    return runOperation(Access::Write, [&]() -> bool {
        // An empty key names nothing: a tombstone for it would send the cloud
        // a deletion of nothing.
        if (key.isEmpty())
            return false;
        // A failed lookup tries the insert, which fails on the key when the
        // tombstone exists after all.
        if (isTombstoneExist(tombstones, key))
            return true;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        return m_db->insert(tombstones.table, tombstones.key + QLatin1String(",timestamp"),
                            {key, tombstones.timeAsText ? QVariant(QString::number(now)) : QVariant(now)});
    });
}

bool KxLocalStorage::removeTombstone(const schema::TombstoneTable &tombstones, const QString &key)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (key.isEmpty())
            return false;
        return m_db->deleteRows(tombstones.table, KDBClause(tombstones.key + QLatin1String(" = ?"), {key}));
    });
}

bool KxLocalStorage::isTombstoneExist(const schema::TombstoneTable &tombstones, const QString &key)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (key.isEmpty())
            return false;
        return rowExists(tombstones.table, KDBClause(tombstones.key + QLatin1String(" = ?"), {key}));
    });
}

bool KxLocalStorage::removeDeleteRecord(const QString &md5)
{
    return removeTombstone(schema::kItemTombstones, md5);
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
