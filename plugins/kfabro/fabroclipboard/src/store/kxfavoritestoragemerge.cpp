// Merging another computer's copy of the cloud record into this one, so that
// the copy uploaded next carries what both computers changed.
//
// The copies are attached to this store's connection and merged in one
// transaction: either all of the other copy's changes are in, or none.
#include "kxfavoritestorage.h"

#include "kxlocalfavoritestorage.h"
#include "kxstorageschema.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace clpbrd {

namespace {

// The names under which the two copies are attached. They are put into SQL text as they are, so
// they must stay plain identifiers and differ from "main" and "temp", which SQLite uses itself.
const QLatin1String kOther("mergeother");
const QLatin1String kBase("mergebase");

// The columns a merge may name, per table: names written here, never read from
// a copy, since a copy comes from the cloud. A column that one of the copies
// lacks even after its upgrade is left out.
struct MergedTable
{
    // `key` must also be listed in `columns`: mergeThreeWay gives up when the common columns lack
    // it.
    QLatin1String table;
    QLatin1String key;
    QStringList columns;
};

// Must name the same columns as tagMapColumn does for the table's creation; one that differs would
// be dropped from the merge by mergedColumns without an error.
QStringList tagMapColumns()
{
    QStringList columns{QStringLiteral("id")};
    for (int n = 1; n <= schema::favorites::kTagMapColumns; ++n)
        columns.append(QStringLiteral("tag%1").arg(n));
    return columns;
}

const MergedTable &itemTable()
{
    // Lists every column wanted; mergedColumns cuts the list down to what both copies have. A
    // column added to the schema is carried over only once it is named here.
    static const MergedTable table{
        schema::kLocalStorage,
        QLatin1String("id"),
        {QStringLiteral("id"), QStringLiteral("tag"), QStringLiteral("folderid"), QStringLiteral("type"),
         QStringLiteral("realtext"), QStringLiteral("timestamp"), QStringLiteral("showstate"),
         QStringLiteral("userid"), QStringLiteral("used"), QStringLiteral("shapestag")}};
    return table;
}

// The tables without tombstones: a row another copy changed or added since
// the base comes in unless this copy changed it too; one it removed goes
// unless this copy changed it.
const QList<MergedTable> &threeWayTables()
{
    static const QList<MergedTable> tables{
        {schema::kAutoCloudStorage,
         QLatin1String("id"),
         {QStringLiteral("id"), QStringLiteral("tag"), QStringLiteral("folderid"), QStringLiteral("type"),
          QStringLiteral("content"), QStringLiteral("source"), QStringLiteral("timestamp"),
          QStringLiteral("deletemark"), QStringLiteral("realtext"), QStringLiteral("shapestag"),
          QStringLiteral("showstate"), QStringLiteral("userid"), QStringLiteral("used")}},
        {schema::kLocalTagStorage,
         QLatin1String("tag"),
         {QStringLiteral("tag"), QStringLiteral("timestamp")}},
        {schema::kLocalTagMapStorage, QLatin1String("id"), tagMapColumns()},
        {schema::kFolderStorage,
         QLatin1String("folderid"),
         {QStringLiteral("folderid"), QStringLiteral("folder"), QStringLiteral("type"),
          QStringLiteral("timestamp"), QStringLiteral("extend")}},
        {schema::kFolderMapStorage, QLatin1String("id"), {QStringLiteral("id"), QStringLiteral("folderid")}},
    };
    return tables;
}

// NOCASE folds ASCII letters only; so does this.
QString foldedKey(const QString &text)
{
    // Used as the hash key for items, so that "ABC1" in one copy and "abc1" in the other count as
    // one item. The keys of `rowsWrittenHere` must be folded the same way to be found.
    QString folded = text;
    for (QChar &c : folded) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

// "a.c1 IS b.c1 AND ...": the rows are the same, NULLs included.
QString sameRow(const QString &a, const QString &b, const QStringList &columns)
{
    // For "b", "l" and the columns id and tag the result is "b.id IS l.id AND b.tag IS l.tag".
    // With "=" a NULL on both sides would not count as equal, and an untouched row with an empty
    // column would look changed. An empty list would give no condition at all, which mergeThreeWay
    // rules out by its key test.
    QStringList parts;
    for (const QString &column : columns)
        parts.append(QStringLiteral("%1.%2 IS %3.%2").arg(a, column, b));
    return parts.join(QStringLiteral(" AND "));
}

// Keeps the order of the columns, since INSERT pairs its column list with the SELECT list by
// position.
QStringList prefixed(const QString &alias, const QStringList &columns)
{
    QStringList names;
    for (const QString &column : columns)
        names.append(alias + QLatin1Char('.') + column);
    return names;
}

// One item's state in one copy.
struct ItemState
{
    // The spelling found in the copy itself, not the folded hash key, for use in statements on
    // that copy.
    QString id;
    bool hasRow = false;
    qint64 rowTime = 0;
    bool hasTombstone = false;
    // Counts only with hasTombstone set. A row of time 100 beside a tombstone of 150 has the
    // effective time 151, so it outlives its own tombstone but not one of 151 or later.
    qint64 tombstoneTime = 0;

    // A row beside a tombstone was written after that deletion.
    qint64 effectiveRowTime() const { return hasTombstone ? std::max(rowTime, tombstoneTime + 1) : rowTime; }
};

} // namespace

// Example: a tombstone of 100, a row written at 200 and a deletion at 300. If the tombstone kept
// 100, a copy holding the row of 200 would win the merge and bring the item back.
bool KxFavoriteStorage::removeRecordedItem(const QString &md5)
{
    if (!isLocal())
        return removeItem(md5);
    if (md5.isEmpty())
        return false;
    return runOperation(Access::Write, [&] {
        // An older tombstone keeps its time otherwise, and a later deletion
        // would then lose against a row written between the two.
        return removeTombstone(schema::kItemTombstones, md5) && removeItem(md5);
    });
}

bool KxFavoriteStorage::deleteRecordTime(const QString &md5, qint64 &time)
{
    if (!isLocal() || md5.isEmpty())
        return false;
    return runOperation(Access::Read, [&] {
        KDBQuery query;
        // A failed lookup and a missing tombstone both give false, and `time` is then left
        // unchanged.
        if (!m_db->selectOne(schema::kDeleteStorage, query, KDBClause("id = ?", {md5})) || query.eof())
            return false;
        time = query.getInt64Field(QStringLiteral("timestamp"));
        return true;
    });
}

bool KxFavoriteStorage::isMergeableRecord(const QString &path)
{
    // Turns away missing paths and directories before a database is opened on them.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    KDB probe;
    if (!probe.open(path, false))
        return false;
    bool hasItems = false;
    const bool readable =
        !probe.isCorrupt() && probe.isTableExist(schema::kLocalStorage, hasItems) && hasItems;
    // Closed before returning, so that the probe does not hold the file when mergeRecord opens or
    // attaches it next.
    probe.close();
    return readable;
}

// Keeps the order of `wanted` and returns an empty list when a query fails, which callers notice
// because their key column is missing. If one schema lacks shapestag, the list id, tag, shapestag
// becomes id, tag.
QStringList KxFavoriteStorage::mergedColumns(const QString &table, const QStringList &wanted,
                                             const QStringList &schemas)
{
    QStringList columns;
    for (const QString &column : wanted) {
        bool everywhere = true;
        for (const QString &schemaName : schemas) {
            KDBQuery query;
            bool found = false;
            // Schema and table names cannot be bound as parameters, so they go into the text;
            // callers pass only names written in the program.
            if (!m_db->execQuery(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schemaName, table), {},
                                 query))
                return QStringList();
            const int name = query.fieldIndex(QStringLiteral("name"));
            query.forEachRow([&] {
                // SQLite ignores letter case in column names, so the comparison does too.
                found = found || query.getStringField(name).compare(column, Qt::CaseInsensitive) == 0;
            });
            everywhere = everywhere && found;
        }
        if (everywhere)
            columns.append(column);
    }
    return columns;
}

bool KxFavoriteStorage::mergeRecord(const QString &otherPath, const QString &basePath,
                                    const QHash<QString, qint64> &rowsWrittenHere,
                                    QStringList &deletionsTaken)
{
    // Cleared before the first test, so that every false result comes with an empty list.
    deletionsTaken.clear();
    if (!isLocal() || !isMergeableRecord(otherPath) || !isMergeableRecord(basePath))
        return false;
    // Both copies get this schema first, so that the columns compared exist.
    for (const QString &path : {otherPath, basePath}) {
        // Opening a copy as a store is what upgrades it, which may change the copy's file. It is
        // closed again before the ATTACH below uses the same file.
        KxLocalFavoriteStorage copy;
        copy.open(path);
        const bool opened = copy.isOpened();
        copy.close();
        if (!opened)
            return false;
    }

    // Held from the first ATTACH to the last DETACH, so that nobody who takes this lock works on
    // the connection while the copies are attached.
    const auto lock = lockStore();
    if (!isOpened())
        return false;
    // ATTACH runs outside any transaction; the merge itself is one.
    if (!m_db->_tryExecDML(QStringLiteral("ATTACH DATABASE ? AS %1").arg(kOther), {otherPath}))
        return false;
    if (!m_db->_tryExecDML(QStringLiteral("ATTACH DATABASE ? AS %1").arg(kBase), {basePath})) {
        // Without this the name would stay attached, and the next merge would fail at its first
        // ATTACH.
        m_db->_tryExecDML(QStringLiteral("DETACH DATABASE %1").arg(kOther));
        return false;
    }
    // Filled inside the transaction and handed out only when it succeeded, since deletions that
    // were rolled back did not happen.
    QStringList taken;
    const bool merged = runOperation(Access::Write, [&] {
        if (!mergeItems(rowsWrittenHere, taken))
            return false;
        for (const MergedTable &table : threeWayTables()) {
            if (!mergeThreeWay(table.table, table.key, table.columns))
                return false;
        }
        return true;
    });
    // SQLite cannot detach a database within a transaction, so this waits until the operation has
    // ended; it runs after a failed merge as well.
    m_db->_tryExecDML(QStringLiteral("DETACH DATABASE %1").arg(kBase));
    m_db->_tryExecDML(QStringLiteral("DETACH DATABASE %1").arg(kOther));
    if (merged)
        deletionsTaken = taken;
    return merged;
}

// Example: a row of 100 here and a tombstone of 130 there remove the row, bring in the tombstone
// and report the item. A tombstone of 130 here and a row of 140 there bring in the row, and the
// tombstone stays beside it.
bool KxFavoriteStorage::mergeItems(const QHash<QString, qint64> &rowsWrittenHere, QStringList &deletionsTaken)
{
    const MergedTable &items = itemTable();
    // The base is not consulted: times and tombstones alone decide which side of an item is later.
    const QStringList columns = mergedColumns(items.table, items.columns, {QStringLiteral("main"), kOther});
    if (!columns.contains(QLatin1String("id")) || !columns.contains(QLatin1String("timestamp")))
        return false;

    QHash<QString, ItemState> here;
    QHash<QString, ItemState> there;
    const auto read = [this](const QString &schemaName, const QString &table, bool rows,
                             QHash<QString, ItemState> &states) {
        KDBQuery query;
        if (!m_db->execQuery(QStringLiteral("SELECT id, timestamp FROM %1.%2").arg(schemaName, table), {},
                             query))
            return false;
        query.forEachRow([&] {
            const QString id = query.getStringField(0);
            if (id.isEmpty())
                return;
            // Rows and tombstones are read in separate passes and meet in one state per item.
            ItemState &state = states[foldedKey(id)];
            state.id = id;
            if (rows) {
                state.hasRow = true;
                state.rowTime = query.getInt64Field(1);
            } else {
                state.hasTombstone = true;
                state.tombstoneTime = query.getInt64Field(1);
            }
        });
        return true;
    };
    // One failed read ends the merge. Taking it for an empty table would, for example, bring back
    // items whose tombstones here went unread.
    if (!read(QStringLiteral("main"), schema::kLocalStorage, true, here) ||
        !read(QStringLiteral("main"), schema::kDeleteStorage, false, here) ||
        !read(kOther, schema::kLocalStorage, true, there) ||
        !read(kOther, schema::kDeleteStorage, false, there))
        return false;

    const QString columnList = columns.join(QLatin1Char(','));
    const QString takeRow =
        QStringLiteral("INSERT OR REPLACE INTO main.%1 (%2) SELECT %2 FROM %3.%1 WHERE id = ?")
            .arg(items.table, columnList, kOther);
    // Walks the other copy's items only; what exists solely here needs no change.
    for (auto it = there.cbegin(); it != there.cend(); ++it) {
        const ItemState &theirs = it.value();
        // An item unknown here gives an empty state without row or tombstone. It is a copy, so the
        // raised time below stays local to this step.
        ItemState ours = here.value(it.key());
        // With a stored time of 100 but a write here at 180, the row survives a tombstone of 150
        // from the other copy.
        if (ours.hasRow)
            ours.rowTime = std::max(ours.rowTime, rowsWrittenHere.value(it.key(), 0));

        const bool theirTombstoneIsLater =
            theirs.hasTombstone && (!ours.hasTombstone || theirs.tombstoneTime > ours.tombstoneTime);
        const bool hasTombstone = ours.hasTombstone || theirs.hasTombstone;
        const qint64 tombstoneTime = theirTombstoneIsLater ? theirs.tombstoneTime : ours.tombstoneTime;
        // -1 marks a missing row, so that it loses against a row of time 0.
        const qint64 ourRowTime = ours.hasRow ? ours.effectiveRowTime() : -1;
        const qint64 theirRowTime = theirs.hasRow ? theirs.effectiveRowTime() : -1;
        // Equal times keep this copy's row.
        const bool theirRowIsNewer = theirs.hasRow && theirRowTime > ourRowTime;
        const qint64 rowTime = std::max(ourRowTime, theirRowTime);
        // The row must be strictly later: at equal times the deletion wins.
        const bool keepRow = (ours.hasRow || theirs.hasRow) && (!hasTombstone || rowTime > tombstoneTime);

        if (keepRow && theirRowIsNewer && !m_db->_tryExecDML(takeRow, {theirs.id}))
            return false;
        // Happens only through a later tombstone of the other copy, because a row here always
        // counts as later than the tombstone beside it.
        if (!keepRow && ours.hasRow &&
            !m_db->deleteRows(schema::kLocalStorage, KDBClause("id = ?", {ours.id})))
            return false;
        if (theirTombstoneIsLater) {
            // The older tombstone goes before the new one is inserted, so that the item keeps a
            // single one.
            if (ours.hasTombstone &&
                !m_db->deleteRows(schema::kDeleteStorage, KDBClause("id = ?", {ours.id})))
                return false;
            if (!m_db->insert(schema::kDeleteStorage, QStringLiteral("id,timestamp"),
                              {theirs.id, theirs.tombstoneTime}))
                return false;
            if (!keepRow)
                deletionsTaken.append(theirs.id);
        }
    }
    return true;
}

// Example with base A: A here and B there gives B, C here and B there keeps C, and a row removed
// here stays removed even if it changed there. A row that both sides added keeps this copy's
// version.
bool KxFavoriteStorage::mergeThreeWay(const QString &table, const QString &key, const QStringList &wanted)
{
    const QStringList columns = mergedColumns(table, wanted, {QStringLiteral("main"), kOther, kBase});
    if (!columns.contains(key))
        return false;
    // All three databases have a table of this name, so each is named with its schema; a bare name
    // would not reach the attached copies.
    const QString main = QStringLiteral("main.") + table;
    const QString other = kOther + QLatin1Char('.') + table;
    const QString base = kBase + QLatin1Char('.') + table;

    // Removed there since the base and unchanged here: removed here too.
    const QString removed =
        QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT l.%2 FROM %1 l JOIN %3 b ON b.%2 = l.%2 WHERE %4 "
                       "AND NOT EXISTS (SELECT 1 FROM %5 o WHERE o.%2 = l.%2))")
            .arg(main, key, base, sameRow(QStringLiteral("b"), QStringLiteral("l"), columns), other);
    // The rows deleted here are absent from the other copy, so the next statement, which reads
    // from that copy, cannot bring them back.
    if (!m_db->_tryExecDML(removed))
        return false;

    // Changed or added there since the base, and here unchanged (or absent
    // and not in the base either): taken as it is there.
    const QString taken =
        QStringLiteral("INSERT OR REPLACE INTO %1 (%2) SELECT %3 FROM %4 o "
                       "WHERE NOT EXISTS (SELECT 1 FROM %5 b WHERE b.%6 = o.%6 AND %7) "
                       "AND (EXISTS (SELECT 1 FROM %1 l JOIN %5 b ON b.%6 = l.%6 WHERE l.%6 = o.%6 AND %8) "
                       "OR (NOT EXISTS (SELECT 1 FROM %1 l WHERE l.%6 = o.%6) "
                       "AND NOT EXISTS (SELECT 1 FROM %5 b WHERE b.%6 = o.%6)))")
            .arg(main, columns.join(QLatin1Char(',')),
                 prefixed(QStringLiteral("o"), columns).join(QLatin1Char(',')), other, base, key,
                 sameRow(QStringLiteral("b"), QStringLiteral("o"), columns),
                 sameRow(QStringLiteral("b"), QStringLiteral("l"), columns));
    return m_db->_tryExecDML(taken);
}

} // namespace clpbrd
