// The favourites' folder tombstones and folder map, which the cloud sync
// carries to the cloud and the history is rebuilt from after a sign-in.
#include "kxfavoritestorage.h"

#include "kxstoragejson.h"
#include "kxstorageschema.h"


namespace clpbrd {

namespace {

// NOCASE folds ASCII letters only; so does this.
QString foldAscii(const QString &text)
{
    QString folded = text;
    // The loop detaches the copy, so the caller's text is not changed. "AB1" becomes "ab1", while
    // a letter such as "É" stays as it is.
    for (QChar &c : folded) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

} // namespace

// The comparison has to agree with the one the database makes, or code and table would disagree on
// whether two ids name one folder: "Work" and "work" are the same, "É" and "é" are not.
bool KxFavoriteStorage::isSameFolderId(const QString &a, const QString &b) const
{
    return foldAscii(a) == foldAscii(b);
}

// ---------------------------------------------------------------------------
// Folder tombstones

bool KxFavoriteStorage::addFolderDeleteRecord(const QString &folderId)
{
    return addTombstone(schema::kFolderTombstones, folderId);
}

bool KxFavoriteStorage::removeFolderDeleteRecord(const QString &folderId)
{
    return removeTombstone(schema::kFolderTombstones, folderId);
}

bool KxFavoriteStorage::isFolderDeleteRecordExist(const QString &folderId)
{
    return isTombstoneExist(schema::kFolderTombstones, folderId);
}

// The request key goes in first, so a failed query leaves an answer with that key but without new
// "totalCnt" and "data". As the sort compares text, times of unequal length would be misplaced:
// "99" comes before "100" in descending order.
bool KxFavoriteStorage::queryFolderDeleteRecords(const QString &json, QVariantMap &answer)
{
    return runOperation(Access::Read, [&]() -> bool {
        answer.insert(QStringLiteral("requestkey"), storagejson::readRequestKey(json));
        int total = 0;
        KDBQuery query;
        // The times are texts: of equal length in digits they sort as numbers.
        if (!m_db->count(schema::kFolderDeleteStorage, total) ||
            !m_db->select(schema::kFolderDeleteStorage, query, {}, KDBClause("ORDER BY timestamp DESC")))
            return false;
        QVariantList rows;
        const int folderId = query.fieldIndex(QStringLiteral("folderid"));
        const int time = query.fieldIndex(QStringLiteral("timestamp"));
        query.forEachRow([&] {
            QVariantMap row;
            row.insert(QStringLiteral("folderid"), query.getStringField(folderId, QString()));
            // The time is handed on as text, with "0" as the default.
            row.insert(QStringLiteral("timestamp"), query.getStringField(time, QStringLiteral("0")));
            rows.append(row);
        });
        answer.insert(QStringLiteral("totalCnt"), total);
        answer.insert(QStringLiteral("data"), rows);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Folder map

bool KxFavoriteStorage::setFolderMap(const QString &md5, const QString &folderId)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        // Tested before anything is written, so an unknown folder leaves the old mapping in place.
        if (!folderId.isEmpty() && !isFolderExist(folderId))
            return false;
        // A failed lookup tries the insert, which fails on the key when the row
        // exists after all.
        if (isFolderMapExist(md5))
            return m_db->update(schema::kFolderMapStorage, KDBClause("folderid = ?", {folderId}),
                                KDBClause("id = ?", {md5}));
        return m_db->insert(schema::kFolderMapStorage, QStringLiteral("id,folderid"), {md5, folderId});
    });
}

// Unlike setFolderMap this neither tests that the folder exists nor adds a row, so a caller that
// needs either must use setFolderMap.
bool KxFavoriteStorage::updateFolderMap(const QString &md5, const QString &folderId)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return m_db->update(schema::kFolderMapStorage, KDBClause("folderid = ?", {folderId}),
                            KDBClause("id = ?", {md5}));
    });
}

// Afterwards the item has no row at all, which queryAutoCloudItems reports as an empty folder id,
// just like a row that holds "".
bool KxFavoriteStorage::removeFolderMap(const QString &md5)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return m_db->deleteRows(schema::kFolderMapStorage, KDBClause("id = ?", {md5}));
    });
}

bool KxFavoriteStorage::removeFolderMapsOfFolder(const QString &folderId)
{
    return runOperation(Access::Write, [&]() -> bool {
        // Items in no folder may have a row with an empty folder id; without this test an empty
        // argument would delete all of those.
        if (folderId.isEmpty())
            return false;
        // Only map rows go. The folderid columns of the item tables are separate and need
        // resetItemsFolder and resetAutoCloudItemsFolder.
        return m_db->deleteRows(schema::kFolderMapStorage, KDBClause("folderid = ?", {folderId}));
    });
}

bool KxFavoriteStorage::getFolderMap(const QString &md5, QVariantMap &map)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        KDBQuery query;
        if (!m_db->selectOne(schema::kFolderMapStorage, query, KDBClause("id = ?", {md5})))
            return false;
        // `map` is not cleared, so one reused from an earlier call would still show the previous
        // item's folder. Pass a fresh map for each item, as queryAutoCloudItems does.
        if (query.eof())
            return true;
        // The id as the table spells it, which may differ in letter case from the argument.
        map.insert(QStringLiteral("id"), query.getStringField(QStringLiteral("id"), QString()));
        map.insert(QStringLiteral("folderid"), query.getStringField(QStringLiteral("folderid"), QString()));
        return true;
    });
}

bool KxFavoriteStorage::isFolderMapExist(const QString &md5)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (md5.isEmpty())
            return false;
        return rowExists(schema::kFolderMapStorage, KDBClause("id = ?", {md5}));
    });
}

// No order is asked for, so callers must not rely on the sequence of the rows. As with the
// tombstones, only the request key is set when a query fails.
bool KxFavoriteStorage::queryFolderMaps(const QString &json, QVariantMap &answer)
{
    return runOperation(Access::Read, [&]() -> bool {
        answer.insert(QStringLiteral("requestkey"), storagejson::readRequestKey(json));
        int total = 0;
        KDBQuery query;
        if (!m_db->count(schema::kFolderMapStorage, total) || !m_db->select(schema::kFolderMapStorage, query))
            return false;
        // Collected apart from the answer, which receives the total and the rows together once
        // both are known.
        QVariantList rows;
        const int id = query.fieldIndex(QStringLiteral("id"));
        const int folderId = query.fieldIndex(QStringLiteral("folderid"));
        query.forEachRow([&] {
            QVariantMap row;
            row.insert(QStringLiteral("id"), query.getStringField(id, QString()));
            row.insert(QStringLiteral("folderid"), query.getStringField(folderId, QString()));
            rows.append(row);
        });
        answer.insert(QStringLiteral("totalCnt"), total);
        answer.insert(QStringLiteral("data"), rows);
        return true;
    });
}

} // namespace clpbrd
