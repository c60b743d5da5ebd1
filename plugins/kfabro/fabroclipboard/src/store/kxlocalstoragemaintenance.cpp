// Whole-table upkeep of the history: clearing and rebuilding tags and folders
// when the favourites are merged in, expiry, trimming to a size, and the md5
// list.
//
// The removals hand back the md5 they removed, and the history manager then
// deletes those items' folders on disk. So a list names only rows that are
// really gone: an md5 listed for a row that is still there would cost the
// item its files. For the same reason a walk that fails part way keeps what it
// removed before (one transaction still, committed at the end) and undoes only
// the failed item's own step; a walk whose commit fails removed nothing and
// says so.
#include "kxlocalstorage.h"

#include "kxmultiitemdata.h"
#include "kxstoragejson.h"
#include "kxstorageschema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <initializer_list>
#include <string>
#include <variant>

namespace clpbrd {

namespace {

// Beyond this many removals a walk widens SQLite's page cache (in KiB) for
// its transaction: a long walk touches far more pages than the default cache
// holds, and SQLite would write its changed pages out to the journal and the
// file, and read them back, over and over before the commit.
const int kWideWalk = 1000;
const int kWideWalkCacheKiB = 65536;

// The page cache of a long walk, and the size it had before.
class WalkPageCache
{
public:
    WalkPageCache(KDB &db, int removals) : m_db(db)
    {
        if (removals <= kWideWalk)
            return;
        KDBQuery size;
        if (!m_db.execQuery(QStringLiteral("PRAGMA cache_size"), {}, size) || size.eof())
            return;
        m_previous = size.getIntField(0, 0);
        m_widened = m_db._tryExecDML(QStringLiteral("PRAGMA cache_size = -%1").arg(kWideWalkCacheKiB));
    }
    ~WalkPageCache()
    {
        if (m_widened)
            m_db._tryExecDML(QStringLiteral("PRAGMA cache_size = %1").arg(m_previous));
    }
    WalkPageCache(const WalkPageCache &) = delete;
    WalkPageCache &operator=(const WalkPageCache &) = delete;

private:
    KDB &m_db;
    int m_previous = 0;
    bool m_widened = false;
};

// Where a walk keeps the undo records of its steps. Each step's savepoint
// records the pages it changes that the walk had changed before; in a
// temporary file they cost a write each (many times the journal's own
// writes), in memory they are dropped at the end of each step. SQLite takes
// the setting when the write transaction begins, so it is made before the
// walk's operation begins and put back after it ends; a walk inside another
// operation keeps that one's.
class WalkUndoInMemory
{
public:
    explicit WalkUndoInMemory(KDB &db) : m_db(db)
    {
        if (m_db.inTransaction())
            return;
        KDBQuery store;
        if (!m_db.execQuery(QStringLiteral("PRAGMA temp_store"), {}, store) || store.eof())
            return;
        m_previous = store.getIntField(0, 0);
        m_changed = m_previous != kMemory &&
                    m_db._tryExecDML(QStringLiteral("PRAGMA temp_store = %1").arg(kMemory));
    }
    ~WalkUndoInMemory()
    {
        if (m_changed)
            m_db._tryExecDML(QStringLiteral("PRAGMA temp_store = %1").arg(m_previous));
    }
    WalkUndoInMemory(const WalkUndoInMemory &) = delete;
    WalkUndoInMemory &operator=(const WalkUndoInMemory &) = delete;

private:
    // PRAGMA temp_store's value for memory.
    static const int kMemory = 2;

    KDB &m_db;
    int m_previous = 0;
    bool m_changed = false;
};

// The ids of the rows of `table` that match, in the order SQLite gives them;
// false when the select fails.
bool selectIds(KDB &db, const QString &table, const KDBClause &condition, const KDBClause &tail,
               QStringList &ids)
{
    KDBQuery query;
    if (!db.select(table, query, condition, tail))
        return false;
    ids.clear();
    const int id = query.fieldIndex(QStringLiteral("id"));
    query.forEachRow([&] { ids.append(query.getStringField(id, QString())); });
    return true;
}

// The md5 a walk keeps (the favourites'), compared exactly as the list
// compares them: a walk asks it for each of up to every row.
QSet<QString> keptSet(const QStringList &keep)
{
    return QSet<QString>(keep.cbegin(), keep.cend());
}

// The history items: folder entries are no history items. They neither count
// towards the size nor are trimmed, or a folder would lose its place on the pages.
KDBClause historyItems()
{
    return KDBClause("(type & ?) = 0", {itemtype::kFolderEntry});
}

// How many rows of the history a clean-up rewrites, by its partial index; 0
// when it cannot tell (the clean-up then runs with the cache as it is).
int rowsToRewrite(KDB &db, std::initializer_list<QLatin1String> predicates)
{
    int rows = 0;
    for (const QLatin1String &predicate : predicates) {
        int count = 0;
        if (db.count(schema::kLocalStorage, count, KDBClause(predicate)))
            rows += count;
    }
    return rows;
}

} // namespace

bool KxLocalStorage::removeListedItem(const QString &md5, QStringList &removed)
{
    if (removeItem(md5)) {
        removed.append(md5);
        return true;
    }
    // The row may be gone with only its tombstone missing; then it counts
    // as removed. A lookup that fails proves nothing, and the md5 stays out.
    KDBQuery query;
    if (!md5.isEmpty() && selectItemRow(md5, query) && query.eof())
        removed.append(md5);
    return false;
}

bool KxLocalStorage::clearAllTags()
{
    return runOperation(Access::Write, [&]() -> bool {
        // Rows with tags lie all over the table: many of them touch most of its
        // pages, as a long walk does.
        const WalkPageCache cache(*m_db, rowsToRewrite(*m_db, {schema::history::kLocalStorageTaggedPredicate}));
        return m_db->deleteRows(schema::kLocalTagStorage) &&
               m_db->update(schema::kLocalStorage, KDBClause("tag = ?", {QString()}),
                            KDBClause(schema::history::kLocalStorageTaggedPredicate));
    });
}

bool KxLocalStorage::clearAllFolders()
{
    return runOperation(Access::Write, [&]() -> bool {
        const WalkPageCache cache(*m_db, rowsToRewrite(*m_db, {schema::history::kLocalStorageFiledPredicate,
                                                                schema::history::kLocalStorageFolderItemPredicate}));
        // The folder items go directly: no tombstone, no count.
        return m_db->deleteRows(schema::kFolderStorage) &&
               m_db->update(schema::kLocalStorage, KDBClause("folderid = ?", {QString()}),
                            KDBClause(schema::history::kLocalStorageFiledPredicate)) &&
               m_db->deleteRows(schema::kLocalStorage, KDBClause(schema::history::kLocalStorageFolderItemPredicate));
    });
}

namespace {

bool hasRows(const QString &json)
{
    return !storagejson::parseObject(json).value(QLatin1String("data")).toArray().isEmpty();
}

} // namespace

// The favourites' folders and tags come in whole or not at all: a rebuild that
// fails halfway would leave the pages a history without them.
bool KxLocalStorage::rebuildFolders(const QString &folders, const QString &folderMaps)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (!clearAllFolders())
            return false;
        if (!hasRows(folders))
            return true;
        if (!batchInsertFolders(folders))
            return false;
        batchSetItemFolders(folderMaps);
        return true;
    });
}

bool KxLocalStorage::rebuildTags(const QString &tags, const QString &tagMaps)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (!clearAllTags())
            return false;
        if (!hasRows(tags))
            return true;
        if (!batchInsertTags(tags))
            return false;
        batchSetItemTags(tagMaps);
        return true;
    });
}

bool KxLocalStorage::removeItemsInSteps(const QStringList &md5s, QStringList &removed, bool countsMustDrop)
{
    // Following the kept counts through every removal of a long walk would
    // cost more than counting once afterwards.
    const bool follow = m_db->countsFollowWrites();
    m_db->setCountsFollowWrites(false);
    const bool walked = removeEachInSteps(md5s, removed, countsMustDrop);
    m_db->setCountsFollowWrites(follow);
    return walked;
}

bool KxLocalStorage::removeEachInSteps(const QStringList &md5s, QStringList &removed, bool countsMustDrop)
{
    // The walk's statements, prepared once for all its items. The row is
    // found once, by its md5, and then named by its rowid.
    KDBStatement findRow(
        *m_db, QStringLiteral("SELECT rowid, tag FROM %1 WHERE id = ? LIMIT 1").arg(schema::kLocalStorage));
    KDBStatement lowerTag(
        *m_db, QStringLiteral("UPDATE %1 SET count = count - 1 WHERE tag = ?").arg(schema::kLocalTagStorage));
    KDBStatement deleteRow(*m_db,
                           QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(schema::kLocalStorage));
    // An existing tombstone keeps its time, as addTombstone keeps it.
    KDBStatement addTombstone(*m_db, QStringLiteral("INSERT OR IGNORE INTO %1 (%2,timestamp) VALUES (?,?)")
                                         .arg(schema::kItemTombstones.table, schema::kItemTombstones.key));
    const bool tombstones = isLocal();

    CppSQLite3Values row;
    for (const QString &md5 : md5s) {
        const CppSQLite3Value key = KDBStatement::text(md5);
        // An md5 without a row, or a lookup that fails, takes the way of a
        // single removal.
        if (md5.isEmpty() || !findRow.first({key}, row) || row.size() != 2 ||
            !std::holds_alternative<std::int64_t>(row[0])) {
            if (!removeOneInStep(md5, removed, countsMustDrop))
                return false;
            continue;
        }
        // Read as every text column is read (KDBQuery): up to a NUL.
        QString tagList;
        if (const auto *text = std::get_if<std::string>(&row[1]))
            tagList = QString::fromUtf8(text->c_str());
        else if (const auto *number = std::get_if<std::int64_t>(&row[1]))
            tagList = QString::number(*number);
        // One statement per part: a tag listed twice loses 2, as it was never
        // raised twice (decreaseTagCount).
        const QStringList tags = tagList.split(QLatin1Char(';'), Qt::SkipEmptyParts);

        // The step's savepoint is what undoes the lowered counts of an item
        // whose row stays. Without tags the row's deletion is the step's one
        // change, and SQLite undoes a failed statement by itself; the
        // tombstone comes after it and is no reason to bring the row back.
        const bool step = !tags.isEmpty();
        if (step && !m_db->beginStep())
            return false;
        for (const QString &tag : tags)
            lowerTag.run({KDBStatement::text(tag)});
        if (!deleteRow.run({row[0]}) ||
            (tombstones && !addTombstone.run({key, QDateTime::currentMSecsSinceEpoch()}))) {
            // A row gone without its tombstone stays gone, as reported; a
            // lookup that fails proves nothing.
            KDBQuery query;
            const bool gone = selectItemRow(md5, query) && query.eof();
            if (gone)
                removed.append(md5);
            if (step && gone)
                m_db->endStep();
            else if (step)
                m_db->undoStep();
            return false;
        }
        removed.append(md5);
        if (step && !m_db->endStep())
            return false;
    }
    return true;
}

bool KxLocalStorage::removeOneInStep(const QString &md5, QStringList &removed, bool countsMustDrop)
{
    if (!m_db->beginStep())
        return false;
    // An md5 without a row has no tags to lower.
    if (!decreaseTagCount(md5) && countsMustDrop) {
        m_db->undoStep();
        return false;
    }
    if (!removeListedItem(md5, removed)) {
        // A row gone without its tombstone stays gone, as reported.
        if (!removed.isEmpty() && removed.last() == md5)
            m_db->endStep();
        else
            m_db->undoStep();
        return false;
    }
    return m_db->endStep();
}

bool KxLocalStorage::removeExpiredItems(const QStringList &keep, QStringList &removed, int days)
{
    const auto lock = lockStore();
    const WalkUndoInMemory undo(*m_db);
    // Put-off clean-ups change neither which items expire nor what removing
    // them does.
    OperationScope operation(*this, Access::Write, Cleanups::Beside);
    const qint64 threshold = QDateTime::currentDateTime().addDays(-days).toMSecsSinceEpoch();
    // Rows of other users stay, whoever is signed in; folder items and items
    // in folders or from the library pages (showstate 1, 3) never expire.
    const KDBClause expired("timestamp < ? AND (userid IS NULL OR userid = ? OR userid = ?) AND "
                            "(type & ?) = 0 AND (showstate = ? OR showstate = ?)",
                            {threshold, QString(), signedInUserId(), itemtype::kFolderEntry, 2, 0});
    QStringList candidates;
    if (!selectIds(*m_db, schema::kLocalStorage, expired, {}, candidates))
        return operation.finish(false);

    QStringList expiring;
    const QSet<QString> kept = keptSet(keep);
    for (const QString &md5 : candidates) {
        if (!kept.contains(md5))
            expiring.append(md5);
    }
    removed.clear();
    const WalkPageCache cache(*m_db, expiring.size());
    const bool rebuild = removesMostRows(expiring.size()) && suspendSearchIndexDeletes();
    const bool walked = removeItemsInSteps(expiring, removed, true);
    if ((rebuild && !rebuildSearchIndex()) || !operation.finishKeepingSteps()) {
        removed.clear();
        return false;
    }
    return walked;
}

bool KxLocalStorage::trimItems(const QStringList &keep, int maxItems, QStringList &removed)
{
    const auto lock = lockStore();
    const WalkUndoInMemory undo(*m_db);
    // Folder items neither count nor go: put-off clean-ups change nothing here.
    OperationScope operation(*this, Access::Write, Cleanups::Beside);
    const KDBClause items = historyItems();
    int total = 0;
    if (!m_db->count(schema::kLocalStorage, total, items) || total <= maxItems)
        return operation.finish(false);
    QStringList oldest;
    if (!selectIds(*m_db, schema::kLocalStorage, items,
                   KDBClause("ORDER BY timestamp DESC LIMIT ? OFFSET ?", {total, maxItems}), oldest))
        return operation.finish(false);
    // The md5 the caller listed go too.
    QStringList toRemove = removed;
    const QSet<QString> kept = keptSet(keep);
    for (const QString &md5 : oldest) {
        if (!kept.contains(md5))
            toRemove.append(md5);
    }

    removed.clear();
    const WalkPageCache cache(*m_db, toRemove.size());
    const bool rebuild = removesMostRows(toRemove.size()) && suspendSearchIndexDeletes();
    // Lowered as for any removal; an md5 without a row has no tags.
    const bool walked = removeItemsInSteps(toRemove, removed, false);
    if ((rebuild && !rebuildSearchIndex()) || !operation.finishKeepingSteps()) {
        removed.clear();
        return false;
    }
    return walked;
}

bool KxLocalStorage::countHistoryItems(int &count)
{
    return runBesideCleanups(Access::Read, [&]() -> bool {
        count = 0;
        return m_db->count(schema::kLocalStorage, count, historyItems());
    });
}

bool KxLocalStorage::allItemIds(QStringList &ids)
{
    return runBesideCleanups(Access::Read, [&]() -> bool {
        // The ids alone, which SQLite reads from the key's index: every row
        // with its long text took a tenth of a second at 100,000 items.
        KDBQuery rows;
        if (!m_db->execQuery(QStringLiteral("SELECT id FROM %1").arg(schema::kLocalStorage), {}, rows))
            return false;
        // The folder items that a put-off clean-up removes, by their index.
        QStringList leaving;
        if (foldersClearedLater() &&
            !selectIds(*m_db, schema::kLocalStorage, KDBClause(schema::history::kLocalStorageFolderItemPredicate),
                       {}, leaving))
            return false;
        const QSet<QString> left(leaving.cbegin(), leaving.cend());
        ids.clear();
        rows.forEachRow([&] {
            const QString id = rows.getStringField(0, QString());
            if (!left.contains(id))
                ids.append(id);
        });
        return true;
    });
}

bool KxLocalStorage::queryItemsByMd5(QStringList &md5s)
{
    return runBesideCleanups(Access::Read, [&]() -> bool {
        // Every row, not the query's first page.
        QJsonObject condition;
        condition.insert(QStringLiteral("nolimit"), 1);
        QVariantMap answer;
        if (!query(storagejson::toText(condition), answer))
            return false;
        md5s.clear();
        for (const QVariant &row : answer.value(QStringLiteral("data")).toList()) {
            const QString md5 = row.toMap().value(QStringLiteral("md5")).toString();
            if (!md5.isEmpty())
                md5s.append(md5);
        }
        return true;
    });
}

} // namespace clpbrd
