// The connection layer over SQLite's C interface: one connection
// (CppSQLite3DB), one prepared statement read as a forward cursor
// (CppSQLite3Query), and the error both throw (CppSQLite3Exception).
//
// Every SQLite failure becomes a CppSQLite3Exception carrying SQLite's primary
// result code and message; failures of the layer itself carry the code 1000
// (CPPSQLITE_ERROR). Nothing here catches: KDB (kdb.h) is the layer that turns
// these exceptions into results, and no exception is meant to travel further.
//
// Values never become part of a statement's text: the statements that take
// values bind them to positional placeholders ("?"), in order.
//
// A connection keeps the statements it prepares for texts with values
// (execQuery, execDML with values) and prepares each text once: a cursor
// borrows its statement and gives it back, reset, when it goes. The stores
// build a small set of texts over and over, and preparing them took as long as
// running them on a history of a thousand items.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class CppSQLite3StatementCache;


// Code of the errors that the layer raises itself.
constexpr int CPPSQLITE_ERROR = 1000;

// One value bound to a placeholder: NULL, an integer, a real or UTF-8 text.
using CppSQLite3Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using CppSQLite3Values = std::vector<CppSQLite3Value>;

// Thread-safety: a value type; an exception belongs to the thread that caught it.
class CppSQLite3Exception
{
public:
    // `detail` may be null. With `freeDetail` the detail is SQLite-allocated
    // text (the error text of sqlite3_exec) and is released once formatted.
    CppSQLite3Exception(int errorCode, const char *detail, bool freeDetail = false);
    // Each copy formats (and owns) a text of its own.
    CppSQLite3Exception(const CppSQLite3Exception &other);
    CppSQLite3Exception &operator=(const CppSQLite3Exception &other);
    virtual ~CppSQLite3Exception();

    int errorCode() const { return m_errorCode; }
    // "<code name>[<code>]: <detail>"; never null.
    const char *errorMessage() const;

    // "KDB_OK" ... "KDB_DONE", "CPPSQLITE_ERROR", else "UNKNOWN_ERROR".
    static const char *errorCodeAsString(int errorCode);

private:
    int m_errorCode;
    char *m_errorMessage;
};

// A forward cursor over the rows of one statement. A cursor is moved, never
// copied: a statement has exactly one owner, which finalizes it when it is
// destroyed or assigned over (a failing finalize is swallowed there). A
// statement borrowed from its connection's cache goes back to it, reset,
// instead; after its connection has gone it is finalized.
//
// Column accessors read the current row. Text returned by getStringField is
// SQLite's and stays valid until the cursor moves or goes.
//
// Thread-safety: one cursor is used by one thread at a time. Cursors of one
// connection may live on different threads (SQLite's serialized mode).
class CppSQLite3Query
{
public:
    CppSQLite3Query();
    CppSQLite3Query(sqlite3 *db, sqlite3_stmt *statement, bool eof, bool ownStatement = true);
    // A statement borrowed from `cache`, which takes it back.
    CppSQLite3Query(sqlite3 *db, sqlite3_stmt *statement, bool eof,
                    std::shared_ptr<CppSQLite3StatementCache> cache);
    CppSQLite3Query(CppSQLite3Query &&other) noexcept;
    CppSQLite3Query &operator=(CppSQLite3Query &&other) noexcept;
    CppSQLite3Query(const CppSQLite3Query &) = delete;
    CppSQLite3Query &operator=(const CppSQLite3Query &) = delete;
    virtual ~CppSQLite3Query();

    bool eof();
    void nextRow();
    int numFields() const { return m_columns; }

    // Exact, case-sensitive match of a result column's name.
    int fieldIndex(const char *field);
    int fieldDataType(int field);

    int getIntField(int field, int nullValue = 0);
    int getIntField(const char *field, int nullValue = 0);
    std::int64_t getInt64Field(int field, std::int64_t nullValue = 0);
    std::int64_t getInt64Field(const char *field, std::int64_t nullValue = 0);
    // nullValue for NULL, and for an empty blob, which has no text either.
    const char *getStringField(int field, const char *nullValue = "");
    const char *getStringField(const char *field, const char *nullValue = "");

    // Finalizes the statement, or gives a borrowed one back to its cache.
    void finalize();

private:
    void checkStatement() const;
    void finalizeQuietly() noexcept;
    void takeFrom(CppSQLite3Query &other) noexcept;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    bool m_eof = true;
    int m_columns = 0;
    bool m_ownStatement = false;
    std::shared_ptr<CppSQLite3StatementCache> m_cache;
};

// One statement held for many runs in a row, as a long walk runs the same
// few statements for every item: each run binds its values and runs the
// statement without its text being built or looked up again, and ends with
// the statement reset, so that no cursor of it stays open while the next
// statement writes. The statement is borrowed from its connection's cache and
// goes back to it when this object goes (finalized when the connection has
// gone). It must go before the connection closes, as cursors must.
//
// Thread-safety: used by one thread at a time.
class CppSQLite3Statement
{
public:
    CppSQLite3Statement() = default;
    CppSQLite3Statement(CppSQLite3Statement &&other) noexcept;
    CppSQLite3Statement &operator=(CppSQLite3Statement &&other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement &) = delete;
    CppSQLite3Statement &operator=(const CppSQLite3Statement &) = delete;
    ~CppSQLite3Statement();

    bool isPrepared() const { return m_statement != nullptr; }
    // Whether it changes nothing in the file (sqlite3_stmt_readonly).
    bool isReadOnly() const;
    // Binds `values` and runs the statement to its end; the number of rows it
    // changed. With `firstRow`, only up to the first row, whose columns are
    // copied there (NULL as nullptr, integers as integers, any other value as
    // the text SQLite gives for it); empty when there is no row. Throws
    // CppSQLite3Exception on failure; the statement is reset either way and
    // may run again.
    int run(const CppSQLite3Values &values, CppSQLite3Values *firstRow = nullptr);

private:
    friend class CppSQLite3DB;
    CppSQLite3Statement(sqlite3 *db, sqlite3_stmt *statement,
                        std::shared_ptr<CppSQLite3StatementCache> cache);
    void giveBack() noexcept;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    std::shared_ptr<CppSQLite3StatementCache> m_cache;
};

// One connection. The busy timeout (60000 ms unless changed) is handed to
// SQLite at every open, so other connections to the same file wait that long
// for a lock before a statement fails with KDB_BUSY.
//
// Thread-safety: the connection may be shared between threads only because
// SQLite runs in its serialized mode (KDB checks that at open); the statement
// cache has a lock of its own, so cursors may go on any thread. open, close
// and setTrace must not race with other calls.
class CppSQLite3DB
{
public:
    CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB &) = delete;
    CppSQLite3DB &operator=(const CppSQLite3DB &) = delete;
    // Closes the connection; a failure is swallowed and the connection is
    // released as soon as its last statement is finalized.
    virtual ~CppSQLite3DB();

    // Opens or creates the file (SQLite's UTF-16 open). An open connection is
    // closed first.
    void open(const char16_t *file);
    // Opens the file for reading only (it must exist): no statement of this
    // connection writes to it. An open connection is closed first.
    void openReadOnly(const char *utf8File);
    // Finalizes the cached statements, then closes. Refused while cursors are
    // alive: throws and keeps the connection.
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Milliseconds; applies now when open, and at every later open.
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const { return m_busyTimeoutMs; }

    // Runs the text with sqlite3_exec (no values); the number of changed rows.
    int execDML(const char *sql);
    // Prepares the first statement of the text, binds the values and runs it to
    // its end; the number of changed rows.
    int execDML(const char *sql, const CppSQLite3Values &values);

    // Prepares the statement, binds the values and takes the first step.
    CppSQLite3Query execQuery(const char *sql, const CppSQLite3Values &values = {});
    // The statement of the text (the cached one, or a new one) held for many
    // runs (CppSQLite3Statement).
    CppSQLite3Statement prepare(const char *sql);
    // The integer in the first column of the first row; nullValue for NULL.
    int execScalar(const char *sql, const CppSQLite3Values &values = {}, int nullValue = 0);

    // Whether sqlite_master lists a table of that name (the name is bound).
    bool tableExists(const char *table);

    // Rows changed by this connection's statements since it was opened,
    // triggers included (sqlite3_total_changes64); 0 while closed.
    std::int64_t totalChanges() const;
    // The rowid of the last row this connection inserted outside a trigger
    // (sqlite3_last_insert_rowid); 0 while closed.
    std::int64_t lastInsertRowid() const;
    // False while an explicit transaction is open (sqlite3_get_autocommit).
    bool isAutocommit() const;
    // Whether a read transaction is open on the main file and nothing has
    // been written in it (sqlite3_txn_state): while it lasts, in a file with
    // a rollback journal, no other connection can commit.
    bool holdsReadTransaction() const;
    // The main file's name as SQLite opened it; empty while closed and for a
    // file in memory.
    std::string fileName() const;
    // PRAGMA data_version: changes when another connection has committed to
    // the file since this one last read it. It opens a read transaction when
    // none is open.
    std::int64_t dataVersion();
    // How many statements this object has prepared since it was made.
    int statementsPrepared() const { return m_statementsPrepared; }

    // Calls `trace` with the text of every statement as it starts to run, and
    // "-- TRIGGER <name>" and then "-- <statement>" for each statement of a
    // trigger's program (SQLite's statement trace). For tests and the
    // benchmark; an empty function stops it.
    void setTrace(std::function<void(const char *)> trace);

private:
    void checkDB() const;
    // A cached statement for the text, or a new one.
    sqlite3_stmt *statementFor(const char *sql);
    void bind(sqlite3_stmt *statement, const CppSQLite3Values &values);
    // statementFor with `values` bound; a statement that refuses them is
    // finalized before the exception leaves.
    sqlite3_stmt *boundStatement(const char *sql, const CppSQLite3Values &values);
    // Takes the connection an open made (or fails with its error).
    void adopt(sqlite3 *db, int rc);
    void installTrace();
    static int onTrace(unsigned event, void *self, void *statement, void *text);

    sqlite3 *m_db = nullptr;
    int m_busyTimeoutMs = 60000;
    std::shared_ptr<CppSQLite3StatementCache> m_cache;
    std::atomic<int> m_statementsPrepared{0};
    std::function<void(const char *)> m_trace;
};
