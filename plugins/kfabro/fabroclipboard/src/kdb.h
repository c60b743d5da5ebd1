// The database layer of the clipboard stores: KDB (the database of one store)
// and KDBQuery (a cursor of KDB), above the connection layer of cppsqlite3.h.
//
// No operation throws. Every CppSQLite3Exception is caught here and handed to
// a debug trace that writes nothing, so callers learn of a failure only through
// a false result or the default value they passed.
//
// Statements are built from table names, column names, column types and fixed
// words that the stores write themselves; every value is bound to a "?"
// placeholder. Write statements (create, add column, insert, update, delete)
// run a second time when the first attempt fails; queries run once. Nothing
// runs in an explicit transaction: each statement commits by itself.
//
// Thread-safety: no lock is taken. One KDB may be used from several threads at
// once because SQLite runs in its serialized mode, which open() insists on;
// open() and close() must not race with other calls on the same KDB.
#pragma once

#include "cppsqlite3.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// A fragment of a statement with its values in placeholder order: a condition
// (where-part), an order or tail text, or computed columns. An empty condition
// selects every row.
struct KDBClause
{
    KDBClause() = default;
    KDBClause(QString text, QVariantList values = {}) : text(std::move(text)), values(std::move(values)) {}
    KDBClause(const char *text, QVariantList values = {})
        : text(QString::fromUtf8(text)), values(std::move(values))
    {}

    QString text;
    QVariantList values;
};

// Conditions joined with AND, each with its values, in the order added. No
// condition at all gives the empty clause, which selects every row.
class KDBConditions
{
public:
    void add(const QString &part, const QVariantList &values = {})
    {
        m_parts.append(part);
        m_values += values;
    }
    bool isEmpty() const { return m_parts.isEmpty(); }
    KDBClause clause() const { return KDBClause(m_parts.join(QStringLiteral(" AND ")), m_values); }

private:
    QStringList m_parts;
    QVariantList m_values;
};

class KDB;

// A cursor that a select of KDB fills. Reading an empty cursor, or one at its
// end, gives the caller's defaults.
//
// Thread-safety: one cursor is used by one thread at a time.
class KDBQuery
{
public:
    KDBQuery() = default;
    KDBQuery(KDBQuery &&) = default;
    KDBQuery &operator=(KDBQuery &&) = default;

    // True also for an empty cursor and after a failure.
    bool eof();
    bool nextRow();
    // Calls `visit` on each row from the current one to the end; a step that
    // fails ends the walk early, as the end would.
    void forEachRow(const std::function<void()> &visit);

    int getIntField(int field, int defaultValue = 0);
    int getIntField(const QString &field, int defaultValue = 0);
    qint64 getInt64Field(const QString &field, qint64 defaultValue = 0);
    QString getStringField(int field, const QString &defaultValue = QString());
    QString getStringField(const QString &field, const QString &defaultValue = QString());

private:
    friend class KDB;
    bool hasRow();

    CppSQLite3Query m_query;
};

class KDB
{
public:
    KDB();
    KDB(const KDB &) = delete;
    KDB &operator=(const KDB &) = delete;
    ~KDB();

    // Opens the file: 0, or the SQLite code of the failure (1 for any other
    // error). Leaves the opened flag alone.
    int init(const QString &path);

    // Opens the store's file. With `recreate`, a file that is not a database or
    // is corrupt is moved aside, never deleted: it is renamed to
    // "<file>.damaged-<yyyyMMddhhmmss>" (with "-2", "-3" ... when that name is
    // taken), its journal files with it, and a new database is created in its
    // place; the move is logged. Answers the opened flag.
    //
    // Fails, and logs why, when SQLite is not built for its serialized mode:
    // the stores share one connection between threads.
    bool open(const QString &path, bool recreate = false);
    // The probe of open(): reading the schema fails as corrupt or not a database.
    bool isCorrupt();
    // Closes, moves the file at `path` aside (see open) and opens a new one.
    bool removeAndReopen(const QString &path);
    // A close that SQLite refuses (cursors still alive) leaves the KDB open.
    void close();
    bool isOpened() const { return m_opened; }

    // For tests of lock waits; 60000 milliseconds otherwise.
    void setBusyTimeout(int milliseconds) { m_db.setBusyTimeout(milliseconds); }

    // One attempt at a write statement.
    bool _tryExecDML(const QString &sql, const QVariantList &values = {});
    // Prepares and runs `sql`; on success the cursor moves into `query`, which
    // a failure leaves as it was.
    bool execQuery(const QString &sql, const QVariantList &values, KDBQuery &query);

    bool isTableExist(const QString &table, bool &exists);
    // Column names compare without regard to case, as SQLite's do.
    bool isColumnExist(const QString &table, const QString &column, bool &exists);
    // Adds the column unless the table has one of that name. `defaultValue` is
    // a literal of the schema ("0", "-1"), never a value from outside; empty
    // for none. A missing table gives false.
    bool addColumn(const QString &table, const QString &column, const QString &type,
                   const QString &defaultValue = QString());
    bool createTable(const QString &table, const QString &definitions);
    // Creates the index unless one of that name exists.
    bool createIndex(const QString &index, const QString &table, const QString &columns);

    // `columns`: names joined by ",", one value (per row) for each.
    bool insert(const QString &table, const QString &columns, const QVariantList &values);
    // One statement; false, running nothing, for no rows.
    bool insertRows(const QString &table, const QString &columns, const QList<QVariantList> &rows);
    // `assignments`: "column = ?" joined by ","; their values come first.
    bool update(const QString &table, const KDBClause &assignments, const KDBClause &condition = {});
    bool deleteRows(const QString &table, const KDBClause &condition = {});

    // The number of matching rows; `count` is untouched when the query fails.
    bool count(const QString &table, int &count, const KDBClause &condition = {});
    // Every column of at most one matching row, after `order`.
    bool selectOne(const QString &table, KDBQuery &query, const KDBClause &condition = {},
                   const KDBClause &order = {});
    // Every column, then `computed` (a text that begins with a comma), of the
    // matching rows, then `tail` (order, limit, offset). Values bind in the
    // order computed, condition, tail.
    bool select(const QString &table, KDBQuery &query, const KDBClause &condition = {},
                const KDBClause &tail = {}, const KDBClause &computed = {});

    // Checks the threading mode that SQLite reports (sqlite3_threadsafe()):
    // only 1, serialized, lets one connection serve several threads. Any other
    // mode is logged as an error and refused.
    static bool requireSerializedMode(int threadsafeMode);

private:
    bool execWrite(const QString &sql, const QVariantList &values = {});

    CppSQLite3DB m_db;
    bool m_opened = false;
};
