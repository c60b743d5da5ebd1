/*
 * Brings a favourites database up to the current schema and reads and writes its item rows, one
 * per md5. The schema step runs in two passes, first the missing tables and then the missing
 * columns, so that each column test meets a table that is already there. Item calls run their
 * checks and statements inside runOperation, with Read or Write access, and find their row by md5.
 * The answer of isLocal() decides whether the store has a table for item tombstones, and the merge
 * and removal code relies on the same answer.
 */
#include "kxfavoritestorage.h"

#include "kxmultiitemdata.h"
#include "kxstorageschema.h"

namespace clpbrd {

namespace {

// Table creation and the later column test both take their names from here, so they cannot drift
// apart; 1 gives "tag1".
QString tagMapColumn(int n)
{
    return QStringLiteral("tag%1").arg(n);
}

QString localTagMapStorageColumns()
{
    QString definitions = schema::favorites::kLocalTagMapStorageKey;
    // Counts from 1 and includes kTagMapColumns, since the tag columns have no "tag0".
    for (int n = 1; n <= schema::favorites::kTagMapColumns; ++n)
        definitions += QStringLiteral(" , %1 TEXT").arg(tagMapColumn(n));
    return definitions;
}

// One column to add to a table that may have been created without it. A null defaultValue means
// the column gets no default.
struct ColumnAddition
{
    QLatin1String table;
    const char *column;
    const char *type;
    const char *defaultValue;
};

// The order of the files in use; the favourites' localstorage_v0 is created
// without shapestag, which therefore arrives here in every file.
const ColumnAddition kColumnAdditions[] = {
    {schema::kLocalStorage, "shapestag", "TEXT", nullptr},
    {schema::kAutoCloudStorage, "folderid", "TEXT", nullptr},
    {schema::kAutoCloudStorage, "userid", "TEXT", nullptr},
    {schema::kLocalStorage, "folderid", "TEXT", nullptr},
    {schema::kLocalStorage, "userid", "TEXT", nullptr},
    {schema::kLocalStorage, "showstate", "INTEGER", "0"},
    {schema::kAutoCloudStorage, "showstate", "INTEGER", "0"},
    {schema::kAutoCloudStorage, "used", "INTEGER", "0"},
    {schema::kLocalStorage, "used", "INTEGER", "0"},
    {schema::kUpdateLocalStorage, "used", "INTEGER", "-1"},
    {schema::kFolderStorage, "extend", "TEXT", nullptr},
    {schema::kFolderStorage, "type", "INTEGER", "0"},
};

} // namespace

void KxFavoriteStorage::prepareNewFile()
{
    // Nothing: the favourites' file is exchanged with the cloud as it is, in
    // the encoding it was made with.
}

// Returns true whatever happened: the results of createTable and addColumn are not passed on. Code
// that must know whether a column exists has to test for it, as mergedColumns does.
bool KxFavoriteStorage::upgradeSchema()
{
    // A failed test skips its own table or column only.
    const auto createMissingTable = [this](const QString &table, const QString &definitions) {
        bool exists = false;
        // The return value says whether the test worked, `exists` what it found. Both are needed,
        // or a failed test would be taken for a missing table.
        if (m_db->isTableExist(table, exists) && !exists)
            m_db->createTable(table, definitions);
    };
    const auto addMissingColumn = [this](const QString &table, const QString &column, const QString &type,
                                         const QString &defaultValue) {
        bool exists = false;
        if (m_db->isColumnExist(table, column, exists) && !exists)
            m_db->addColumn(table, column, type, defaultValue);
    };

    createMissingTable(schema::kLocalStorage, schema::favorites::kLocalStorageColumns);
    // False for this class; a derived store that answers true gets the tombstone table here.
    if (isLocal())
        createMissingTable(schema::kDeleteStorage, schema::kDeleteStorageColumns);
    createMissingTable(schema::kLocalTagStorage, schema::favorites::kLocalTagStorageColumns);
    createMissingTable(schema::kLocalTagMapStorage, localTagMapStorageColumns());
    createMissingTable(schema::kAutoCloudStorage, schema::favorites::kAutoCloudStorageColumns);
    createMissingTable(schema::kTagMapDeleteStorage, schema::favorites::kTagMapDeleteStorageColumns);
    createMissingTable(schema::kUpdateLocalStorage, schema::favorites::kUpdateLocalStorageColumns);
    createMissingTable(schema::kFolderStorage, schema::favorites::kFolderStorageColumns);
    createMissingTable(schema::kFolderMapStorage, schema::favorites::kFolderMapStorageColumns);
    createMissingTable(schema::kFolderDeleteStorage, schema::favorites::kFolderDeleteStorageColumns);

    addMissingColumn(schema::kLocalStorage, QStringLiteral("tag"), QStringLiteral("TEXT"), QString());

    bool hasLastTagColumn = false;
    const QString lastTagColumn = tagMapColumn(schema::favorites::kTagMapColumns);
    // The last tag column stands for all of them. They are added in ascending order, so a run that
    // stopped after tag5 still lacks the last one, and the next run tests each column and adds the
    // rest.
    if (m_db->isColumnExist(schema::kLocalTagMapStorage, lastTagColumn, hasLastTagColumn) &&
        !hasLastTagColumn) {
        for (int n = 1; n <= schema::favorites::kTagMapColumns; ++n)
            addMissingColumn(schema::kLocalTagMapStorage, tagMapColumn(n), QStringLiteral("TEXT"),
                             QString());
    }

    for (const ColumnAddition &addition : kColumnAdditions)
        addMissingColumn(addition.table, QLatin1String(addition.column), QLatin1String(addition.type),
                         addition.defaultValue ? QLatin1String(addition.defaultValue) : QString());
    return true;
}

bool KxFavoriteStorage::get(const QString &md5, KxMultiItemData *item)
{
    return runOperation(Access::Read, [&]() -> bool {
        if (md5.isEmpty() || !item)
            return false;
        KDBQuery query;
        if (!selectItemRow(md5, query))
            return false;
        // No row is a success that leaves `item` as it was, so the result alone does not tell
        // whether the item exists.
        if (query.eof())
            return true;
        item->md5 = md5;
        item->tag = query.getStringField(QStringLiteral("tag"), QString());
        item->type = query.getIntField(QStringLiteral("type"), 0);
        item->realText = query.getStringField(QStringLiteral("realtext"), QString());
        item->time = query.getInt64Field(QStringLiteral("timestamp"), 0);
        item->showstate = query.getIntField(QStringLiteral("showstate"), 0);
        return true;
    });
}

// Folder and user are left alone. The used state is written here but not by insert for a new row,
// which gets the column's default.
bool KxFavoriteStorage::update(const QString &md5, const KxMultiItemData *item)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty() || !item)
            return false;
        return m_db->update(
            schema::kLocalStorage,
            KDBClause("type = ?, realtext = ?, timestamp = ?, tag = ?, showstate = ?, used = ?",
                      {item->type, item->realText, item->time, item->tag, item->showstate, item->used}),
            KDBClause("id = ?", {md5}));
    });
}

bool KxFavoriteStorage::insert(const QString &md5, const KxMultiItemData *item)
{
    return runOperation(Access::Write, [&]() -> bool {
        if (md5.isEmpty() || !item)
            return false;
        KDBQuery existing;
        if (!selectItemRow(md5, existing))
            return false;
        // update enters runOperation again from inside this one, so runOperation must keep
        // allowing nested calls.
        if (!existing.eof())
            return update(md5, item);
        // folderid and userid are not written: they stay NULL in a new row.
        return m_db->insert(schema::kLocalStorage, QStringLiteral("id,realtext,type,timestamp,tag,showstate"),
                            {md5, item->realText, item->type, item->time, item->tag, item->showstate});
    });
}

// While this is false, mergeRecord and deleteRecordTime refuse to work and removeRecordedItem only
// removes the row.
bool KxFavoriteStorage::isLocal() const
{
    return false;
}

} // namespace clpbrd
