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
// run a second time when the first attempt fails; queries run once.
//
// Transactions: a store runs each of its operations as one transaction
// (beginTransaction ... endTransaction), so that an operation of several
// statements commits once and a failed one can be undone whole. Outside such
// a bracket each statement commits by itself, as SQLite does.
//
// Caches, both dropped at open and close:
// - count() keeps each answer until the file changes: a write of this
//   connection, a rollback, or a commit of any other connection (SQLite's
//   data version), so that the pages' totals are not counted again for every
//   page of an unchanged history. Where setCountsFollowWrites() asks for it,
//   this connection's own inserts, updates and deletes through insert(),
//   update() and deleteRows() keep the counts they
//   cannot have changed, and move those of the written table by the rows
//   that the write took into or out of each count's condition (asked of
//   SQLite row by row, before and after the write), so that the first page
//   after a capture is not counted again either;
// - isColumnExist() keeps the columns it has found, since columns are only
//   ever added to these files, never dropped.
//
// Thread-safety: SQLite runs in its serialized mode, which open() insists on,
// and the caches have a lock of their own; but a transaction belongs to one
// caller at a time, so calls that may overlap need a lock around them (the
// stores hold theirs for the whole operation). open() and close() must not race
// with other calls on the same KDB. Cursors may be read and dropped on any
// thread.
#pragma once

#include "cppsqlite3.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
    // fails ends the walk early, as the end would, and marks the cursor failed.
    void forEachRow(const std::function<void()> &visit);
    // Whether a step to a next row failed: the rows read are not all there are.
    bool failed() const { return m_failed; }

    // The index of the result column of that name (exact, case-sensitive), or
    // -1 when there is none or no statement. Rows of one cursor share their
    // columns: look the names up once, then read every row by index.
    int fieldIndex(const QString &field);

    int getIntField(int field, int defaultValue = 0);
    int getIntField(const QString &field, int defaultValue = 0);
    qint64 getInt64Field(int field, qint64 defaultValue = 0);
    qint64 getInt64Field(const QString &field, qint64 defaultValue = 0);
    // Whether the current row holds an integer (not a real, a text, a blob or
    // NULL) in that column; false without a row.
    bool isIntegerField(int field);
    QString getStringField(int field, const QString &defaultValue = QString());
    QString getStringField(const QString &field, const QString &defaultValue = QString());

private:
    friend class KDB;
    bool hasRow();

    CppSQLite3Query m_query;
    bool m_failed = false;
};

// One statement of a long walk, prepared at its first run and held for the
// walk's other runs (CppSQLite3Statement): no text is built or looked up per
// item, and each run ends with the statement reset. A run is like KDB's other
// statements: on an open KDB, inside the operation's transaction, a failure
// answered with false and noted as KDB notes every failure. Writes through it
// carry no kept count over (the counts are counted again after them). It must
// go before its KDB closes.
//
// Thread-safety: used by one thread at a time, under the lock of the
// operation it belongs to.
class KDBStatement
{
public:
    KDBStatement(KDB &db, const QString &sql);
    KDBStatement(const KDBStatement &) = delete;
    KDBStatement &operator=(const KDBStatement &) = delete;

    // Runs it to its end with `values` bound in order; `changes`, when
    // given, receives the rows it changed. A write that fails runs once
    // more, as KDB's writes do.
    bool run(const CppSQLite3Values &values, int *changes = nullptr);
    // Runs it up to its first row, whose columns `row` receives (see
    // CppSQLite3Statement::run); empty without a row. A failure leaves `row`
    // empty.
    bool first(const CppSQLite3Values &values, CppSQLite3Values &row);

    // A text value as it binds (UTF-8), as KDB binds a QString.
    static CppSQLite3Value text(const QString &value);

private:
    KDB &m_db;
    QByteArray m_sql;
    CppSQLite3Statement m_statement;
};

// What a transaction is for: reading only (BEGIN), or writing (BEGIN IMMEDIATE,
// which takes the write lock at once, so that two connections that both read
// before they write cannot end in a deadlock that SQLite would answer with
// KDB_BUSY at once).
enum class KDBAccess
{
    Read,
    Write,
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
    // For tests and the benchmark: see CppSQLite3DB::setTrace.
    // The read-only connections of execQueryInParts trace theirs to the same
    // function, one at a time.
    void setStatementTrace(std::function<void(const char *)> trace);
    // For the benchmark, which measures counting with and without it; on by
    // default.
    void setCountCacheEnabled(bool enabled);
    // Whether kept counts follow this connection's writes (above); off by
    // default, and until the next open.
    void setCountsFollowWrites(bool follow);
    bool countsFollowWrites();

    // Opens the transaction of one operation. The BEGIN runs just before the
    // operation's first statement, so that an operation that runs none costs
    // nothing. When it fails (another connection holds the file beyond the
    // busy timeout), every statement until endTransaction answers false
    // without running. Transactions do not nest; call it with none open.
    void beginTransaction(KDBAccess access);
    // Closes it: COMMIT when `commit` holds, else ROLLBACK. Answers whether the
    // operation's writes stand as asked: false when the transaction could not
    // begin, when SQLite rolled it back itself after a failure (a full disk, an
    // I/O error), or when the COMMIT failed, which rolls it back too.
    bool endTransaction(bool commit);
    bool inTransaction() const { return m_transaction != Transaction::None; }
    // One step of an operation that may be undone alone, inside its
    // transaction. Not nested.
    bool beginStep();
    // Keeps the step's writes.
    bool endStep();
    // Undoes the step's writes and ends it.
    bool undoStep();

    // Rows changed by this connection since it was opened, the triggers' and
    // the full-text module's own included (sqlite3_total_changes64).
    qint64 totalChanges() const { return m_db.totalChanges(); }
    // A write that changes only `table` and the tables named after it (a
    // virtual table's shadow tables), never the rows any other table holds:
    // the full-text index's own upkeep. The kept counts whose table and
    // condition name none of them stay kept over it; the others are counted
    // again. One attempt, as _tryExecDML.
    bool execUpkeepWrite(const QString &table, const QString &sql, const QVariantList &values = {});
    // One attempt at a write statement.
    bool _tryExecDML(const QString &sql, const QVariantList &values = {});
    // Prepares and runs `sql`; on success the cursor moves into `query`, which
    // a failure leaves as it was.
    bool execQuery(const QString &sql, const QVariantList &values, KDBQuery &query);
    // One reading of the file in parts (ranges of rowids, say): runs the
    // query `sql` once with each list of `partValues` and hands each part's
    // cursor to `read(part, query)`. While the operation's transaction has
    // read and written nothing, in a file with a rollback journal (so that
    // no connection can commit before every part has read), the parts run
    // at the same time, each on a read-only connection of the same file, the
    // first on the caller's thread and the others on threads of their own;
    // those connections are opened at their first use, kept, and closed with
    // this KDB, and every thread has ended before the call returns.
    // Otherwise, and for a part that fails on its connection, the parts run
    // on this connection, one after the other. `read` runs on the part's
    // thread, touches nothing another part's call touches, and may be called
    // again for a part that failed on its connection: it then reads the part
    // anew. False when a part fails on this connection, also midway (a part
    // whose cursor failed is not read).
    bool execQueryInParts(const QString &sql, const QList<QVariantList> &partValues,
                          const std::function<void(int part, KDBQuery &query)> &read);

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
    // An index of the rows that meet the condition only.
    bool createPartialIndex(const QString &index, const QString &table, const QString &columns,
                            const QString &condition);

    // `columns`: names joined by ",", one value (per row) for each.
    bool insert(const QString &table, const QString &columns, const QVariantList &values);
    // One statement; false, running nothing, for no rows.
    bool insertRows(const QString &table, const QString &columns, const QList<QVariantList> &rows);
    // `assignments`: "column = ?" joined by ","; their values come first.
    bool update(const QString &table, const KDBClause &assignments, const KDBClause &condition = {});
    bool deleteRows(const QString &table, const KDBClause &condition = {});

    // The number of matching rows; `count` is untouched when the query fails.
    // A condition that reads a table the write changed (in a subquery) makes
    // its count stale whatever the rows.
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
    friend class KDBStatement;
    // Runs `statement` (prepared from `sql` at its first run) as the walk's
    // statements run; see KDBStatement.
    bool runHeld(CppSQLite3Statement &statement, const QByteArray &sql, const CppSQLite3Values &values,
                 CppSQLite3Values *firstRow, int *changes);

    enum class Transaction
    {
        None,
        // Asked for; BEGIN runs with the next statement.
        Pending,
        Active,
        // BEGIN failed, or SQLite ended the transaction itself.
        Failed,
    };

    bool execWrite(const QString &sql, const QVariantList &values = {}, int *changes = nullptr);
    // How a write names the rows it changes, for the kept counts.
    enum class WrittenRows
    {
        // One new row, the last inserted.
        Inserted,
        // The rows that meet the write's condition, the same before and after.
        Matching,
        // Rows that cannot be told.
        Unknown,
    };
    // Runs the write of `table` and carries the kept counts over it.
    bool trackedWrite(const QString &table, const QString &sql, const QVariantList &values, WrittenRows rows,
                      const KDBClause &rowCondition = {});
    // How many of the rows `rowids` meet `condition`; false when SQLite cannot
    // tell.
    bool countAmong(const QString &table, const QList<qint64> &rowids, const QString &condition,
                    const QVariantList &values, int &count);
    // The tables (lower case) that the programs of the triggers on `table`
    // name, and those of the triggers on these, and so on: a write of `table`
    // changes no other table.
    bool triggerWords(const QString &table, QSet<QString> &words);
    // Runs the pending BEGIN; false when the operation's transaction failed.
    bool ensureTransaction();
    // After a failed statement: a transaction that SQLite rolled back is lost.
    void noteFailure();
    // The fixed statements of transactions and steps; false on failure.
    bool runControl(const char *sql);
    // Runs `run`, the statement of `caller`, in the operation's transaction
    // while the database is open; false, after noteFailure, when it throws.
    template <typename Run> bool runStatement(const wchar_t *caller, Run run);
    // What makes a kept count stale; read at the start of each count.
    struct ChangeStamp
    {
        qint64 dataVersion = -1;
        qint64 totalChanges = -1;
        quint64 rollbacks = 0;
        bool operator==(const ChangeStamp &other) const
        {
            return dataVersion == other.dataVersion && totalChanges == other.totalChanges &&
                   rollbacks == other.rollbacks;
        }
    };
    bool changeStamp(ChangeStamp &stamp);
    void dropCaches();
    // At least `count` read-only connections of this file for
    // execQueryInParts; false when the file cannot have them.
    bool ensureReaders(int count);
    void closeReaders();

    CppSQLite3DB m_db;
    bool m_opened = false;
    Transaction m_transaction = Transaction::None;
    KDBAccess m_access = KDBAccess::Read;
    // Every rollback (and every failure that may have been one) makes the
    // kept counts stale: their rows may have come back.
    quint64 m_rollbacks = 0;

    struct KeptCount
    {
        ChangeStamp stamp;
        int count = 0;
        // Lower case, as SQLite compares names.
        QString table;
        QString condition;
        QVariantList values;
    };
    std::mutex m_cacheMutex;
    bool m_countCacheEnabled = true;
    bool m_countsFollowWrites = false;
    QHash<QString, KeptCount> m_counts;
    // triggerWords() of the tables asked, for the schema of that version.
    QHash<QString, QSet<QString>> m_triggerWords;
    qint64 m_triggerSchemaVersion = -1;
    // "table\ncolumn" in lower case, of the columns found.
    QSet<QString> m_knownColumns;

    // The read-only connections of execQueryInParts, and whether this file
    // refuses them until the next open (one in memory, or with a write-ahead
    // log, whose readers may each see another commit).
    std::vector<std::unique_ptr<CppSQLite3DB>> m_readers;
    bool m_readersRefused = false;
    std::function<void(const char *)> m_trace;
    std::mutex m_traceMutex;
};
