/*
 * Wraps one SQLite connection, with statements reused by their text and failures thrown as
 * exceptions. The connection borrows a statement from its cache or prepares a new one, binds the
 * values and steps it; it then finishes at once or passes the statement to a cursor, while a
 * reusable statement object binds and steps its own. Both hand the statement back when they end.
 * They share ownership of the cache, so they may outlive the connection: a detached cache
 * finalizes what comes back to it.
 */
#include "cppsqlite3.h"

#include "sqlsearchfunctions.h"

#include <sqlite3.h>

#include <cstring>
#include <list>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

const char kDatabaseNotOpen[] = "Database not open";
const char kNullStatement[] = "Null Virtual Machine pointer";
const char kInvalidFieldIndex[] = "Invalid field index requested";
const char kInvalidFieldName[] = "Invalid field name requested";
const char kInvalidScalarQuery[] = "Invalid scalar query";
const char kUnableToClose[] = "Unable to close database";
const char kValuesDoNotMatch[] = "Bound values do not match the placeholders";

// Binds one value at a placeholder index. std::visit picks the overload by the type the value
// holds, and the answer is SQLite's result code.
struct BindValue
{
    sqlite3_stmt *statement;
    int index;

    int operator()(std::nullptr_t) const { return sqlite3_bind_null(statement, index); }
    int operator()(std::int64_t value) const { return sqlite3_bind_int64(statement, index, value); }
    int operator()(double value) const { return sqlite3_bind_double(statement, index, value); }
    int operator()(const std::string &value) const
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since a cursor goes on stepping after the
        // caller's values may be gone. The explicit size keeps NUL characters inside the text.
        return sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                                 SQLITE_TRANSIENT);
    }
};

void bindValues(sqlite3 *db, sqlite3_stmt *statement, const CppSQLite3Values &values)
{
    // Checked first because SQLite reads an unbound placeholder as NULL and would run a statement
    // with too few values without complaint.
    if (sqlite3_bind_parameter_count(statement) != static_cast<int>(values.size()))
        throw CppSQLite3Exception(SQLITE_RANGE, kValuesDoNotMatch);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite counts placeholders from 1, so values[0] goes to index 1.
        const int rc = std::visit(BindValue{statement, static_cast<int>(i) + 1}, values[i]);
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// CppSQLite3StatementCache

// The idle statements of one connection, one per text; the least recently used
// goes first when there are too many (the stores' texts with a number of
// placeholders that follows the input would otherwise pile up). Statements are
// reset and finalized outside the lock.
class CppSQLite3StatementCache
{
public:
    explicit CppSQLite3StatementCache(sqlite3 *db) : m_db(db) {}
    CppSQLite3StatementCache(const CppSQLite3StatementCache &) = delete;
    CppSQLite3StatementCache &operator=(const CppSQLite3StatementCache &) = delete;

    // An idle statement of that text, now borrowed; null when there is none.
    sqlite3_stmt *take(const char *sql)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lookup compares characters, not addresses, so the same text in another buffer finds
        // the statement.
        const auto found = m_idle.find(std::string_view(sql));
        if (found == m_idle.end())
            return nullptr;
        sqlite3_stmt *statement = *found->second;
        // The map entry holds the list position, so the list node is erased while that entry still
        // exists. Afterwards the statement is in neither container: a second request for the text
        // gets null and prepares another one.
        m_recent.erase(found->second);
        m_idle.erase(found);
        return statement;
    }

    // Takes a borrowed statement back: reset, without its values, kept for the
    // next use of its text. A statement whose connection has gone, or whose
    // reset reports a failure, is finalized instead. Answers the reset's code.
    int giveBack(sqlite3_stmt *statement)
    {
        // sqlite3_reset repeats the error of a step that failed, which is how a broken run is
        // noticed here.
        const int rc = sqlite3_reset(statement);
        // A reset keeps the bound values; clearing them frees the copied texts, so that an idle
        // statement does not hold on to large ones.
        sqlite3_clear_bindings(statement);
        sqlite3_stmt *finalizeNow = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The key views the statement's own copy of its text, which lives
            // as long as the statement.
            const std::string_view key(sqlite3_sql(statement));
            // Two statements of one text can be out at once, as with nested cursors over the same
            // query. The first to come back is kept and the second finalized, which keeps one map
            // entry per text.
            if (!m_db || rc != SQLITE_OK || m_idle.count(key) != 0) {
                finalizeNow = statement;
            } else {
                m_recent.push_front(statement);
                m_idle.emplace(key, m_recent.begin());
                // With 128 idle statements the newcomer makes 129, and the one at the back leaves.
                // Its map entry is erased before it is finalized, because the key views the text
                // that the statement owns.
                if (m_recent.size() > kCapacity) {
                    finalizeNow = m_recent.back();
                    m_idle.erase(std::string_view(sqlite3_sql(finalizeNow)));
                    m_recent.pop_back();
                }
            }
        }
        if (finalizeNow)
            sqlite3_finalize(finalizeNow);
        return rc;
    }

    // Finalizes the idle statements. With `detach` the connection is going:
    // statements given back from then on are finalized.
    void clear(bool detach)
    {
        std::list<sqlite3_stmt *> idle;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The statements move to the local list and the map is emptied under one lock, so no
            // other thread can borrow one that is about to be finalized.
            idle.swap(m_recent);
            m_idle.clear();
            if (detach)
                m_db = nullptr;
        }
        for (sqlite3_stmt *statement : idle)
            sqlite3_finalize(statement);
    }

private:
    static constexpr std::size_t kCapacity = 128;

    std::mutex m_mutex;
    // Serves only as a mark: null means that the connection is going and returned statements are
    // no longer kept.
    sqlite3 *m_db;
    // Most recently given back first.
    std::list<sqlite3_stmt *> m_recent;
    // List iterators stay valid while other nodes come and go, so a borrowed statement can be
    // unlinked without searching the list.
    std::unordered_map<std::string_view, std::list<sqlite3_stmt *>::iterator> m_idle;
};

// ---------------------------------------------------------------------------
// CppSQLite3Statement

CppSQLite3Statement::CppSQLite3Statement(sqlite3 *db, sqlite3_stmt *statement,
                                         std::shared_ptr<CppSQLite3StatementCache> cache)
    : m_db(db), m_statement(statement), m_cache(std::move(cache))
{}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement &&other) noexcept
    : m_db(other.m_db), m_statement(other.m_statement), m_cache(std::move(other.m_cache))
{
    // Leaves the source without a statement, so its destructor gives nothing back.
    other.m_statement = nullptr;
}

CppSQLite3Statement &CppSQLite3Statement::operator=(CppSQLite3Statement &&other) noexcept
{
    if (this != &other) {
        // The statement held so far goes back first; overwriting the pointer would lose it.
        giveBack();
        m_db = other.m_db;
        m_statement = other.m_statement;
        m_cache = std::move(other.m_cache);
        other.m_statement = nullptr;
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement()
{
    giveBack();
}

// Ends the ownership of the statement. The result code is dropped because destructors and moves
// come through here and must not throw.
void CppSQLite3Statement::giveBack() noexcept
{
    if (!m_statement)
        return;
    if (m_cache)
        m_cache->giveBack(m_statement);
    else
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_cache.reset();
}

// An object without a statement, such as one moved from, answers false.
bool CppSQLite3Statement::isReadOnly() const
{
    return m_statement && sqlite3_stmt_readonly(m_statement) != 0;
}

// Runs the statement with new values and answers the number of rows changed, 0 for a read-only
// one. `firstRow`, when given, is emptied and then receives the first row, so it stays empty when
// there is none. The statement is reset on success and on a failed step alike and can be run
// again.
int CppSQLite3Statement::run(const CppSQLite3Values &values, CppSQLite3Values *firstRow)
{
    if (!m_statement)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kNullStatement);
    // Reset before the values go in: a run that threw may have left it
    // stepped.
    sqlite3_reset(m_statement);
    bindValues(m_db, m_statement, values);
    if (firstRow)
        firstRow->clear();
    int rc = sqlite3_step(m_statement);
    if (firstRow && rc == SQLITE_ROW) {
        const int columns = sqlite3_column_count(m_statement);
        firstRow->reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(m_statement, i)) {
            case SQLITE_NULL:
                firstRow->emplace_back(nullptr);
                break;
            case SQLITE_INTEGER:
                firstRow->emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(m_statement, i)));
                break;
            default: {
                // Floats and blobs come this way too and are kept as text, a float 1.5 as "1.5".
                // The text is asked for before the byte count, since the conversion can change the
                // length.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, i));
                firstRow->emplace_back(
                    text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, i)))
                         : std::string());
                break;
            }
            }
        }
        // Only the first row is wanted, so this passes over the loop and the failure check below.
        rc = SQLITE_DONE;
    }
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_statement);
    if (rc != SQLITE_DONE) {
        // The exception copies the message before the reset, as a later SQLite call may replace
        // it.
        const CppSQLite3Exception failure(rc, sqlite3_errmsg(m_db));
        sqlite3_reset(m_statement);
        throw failure;
    }
    // sqlite3_changes() still tells of the last write when this was none.
    const int changes = sqlite3_stmt_readonly(m_statement) ? 0 : sqlite3_changes(m_db);
    // After a first-row run the statement is still in the middle of its rows and would otherwise
    // keep its read transaction open.
    sqlite3_reset(m_statement);
    return changes;
}

// ---------------------------------------------------------------------------
// CppSQLite3Exception

CppSQLite3Exception::CppSQLite3Exception(int errorCode, const char *detail, bool freeDetail)
    : m_errorCode(errorCode), m_errorMessage(sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(errorCode),
                                                             errorCode, detail ? detail : ""))
{
    // Freed only now that the message has been formatted from it; this serves texts that
    // sqlite3_exec allocated.
    if (freeDetail && detail)
        sqlite3_free(const_cast<char *>(detail));
}

// Each exception owns its own message. The "%s" keeps percent signs in the text from being taken
// as formats.
CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception &other)
    : m_errorCode(other.m_errorCode), m_errorMessage(sqlite3_mprintf("%s", other.errorMessage()))
{}

CppSQLite3Exception &CppSQLite3Exception::operator=(const CppSQLite3Exception &other)
{
    if (this == &other)
        return *this;
    // Copied before the old message is freed and the members change.
    char *message = sqlite3_mprintf("%s", other.errorMessage());
    sqlite3_free(m_errorMessage);
    m_errorCode = other.m_errorCode;
    m_errorMessage = message;
    return *this;
}

CppSQLite3Exception::~CppSQLite3Exception()
{
    sqlite3_free(m_errorMessage);
}

const char *CppSQLite3Exception::errorMessage() const
{
    // sqlite3_mprintf answers null when memory runs out.
    return m_errorMessage ? m_errorMessage : "";
}

// The name that opens the message, as in "KDB_BUSY[5]: database is locked". Only primary codes are
// listed: an extended one such as 2067 gives UNKNOWN_ERROR, with the number still shown in the
// brackets.
const char *CppSQLite3Exception::errorCodeAsString(int errorCode)
{
    switch (errorCode) {
    case SQLITE_OK:
        return "KDB_OK";
    case SQLITE_ERROR:
        return "KDB_ERROR";
    case SQLITE_INTERNAL:
        return "KDB_INTERNAL";
    case SQLITE_PERM:
        return "KDB_PERM";
    case SQLITE_ABORT:
        return "KDB_ABORT";
    case SQLITE_BUSY:
        return "KDB_BUSY";
    case SQLITE_LOCKED:
        return "KDB_LOCKED";
    case SQLITE_NOMEM:
        return "KDB_NOMEM";
    case SQLITE_READONLY:
        return "KDB_READONLY";
    case SQLITE_INTERRUPT:
        return "KDB_INTERRUPT";
    case SQLITE_IOERR:
        return "KDB_IOERR";
    case SQLITE_CORRUPT:
        return "KDB_CORRUPT";
    case SQLITE_NOTFOUND:
        return "KDB_NOTFOUND";
    case SQLITE_FULL:
        return "KDB_FULL";
    case SQLITE_CANTOPEN:
        return "KDB_CANTOPEN";
    case SQLITE_PROTOCOL:
        return "KDB_PROTOCOL";
    case SQLITE_EMPTY:
        return "KDB_EMPTY";
    case SQLITE_SCHEMA:
        return "KDB_SCHEMA";
    case SQLITE_TOOBIG:
        return "KDB_TOOBIG";
    case SQLITE_CONSTRAINT:
        return "KDB_CONSTRAINT";
    case SQLITE_MISMATCH:
        return "KDB_MISMATCH";
    case SQLITE_MISUSE:
        return "KDB_MISUSE";
    case SQLITE_NOLFS:
        return "KDB_NOLFS";
    case SQLITE_AUTH:
        return "KDB_AUTH";
    case SQLITE_FORMAT:
        return "KDB_FORMAT";
    case SQLITE_RANGE:
        return "KDB_RANGE";
    case SQLITE_ROW:
        return "KDB_ROW";
    case SQLITE_DONE:
        return "KDB_DONE";
    case CPPSQLITE_ERROR:
        return "CPPSQLITE_ERROR";
    default:
        // Also SQLITE_NOTADB (26): the names stop at SQLITE_RANGE.
        return "UNKNOWN_ERROR";
    }
}

// ---------------------------------------------------------------------------
// CppSQLite3Query

CppSQLite3Query::CppSQLite3Query() = default;

// Expects a statement already stepped once: either its first row is current or `eof` is true.
// Without ownership, finalize() leaves the statement alone.
CppSQLite3Query::CppSQLite3Query(sqlite3 *db, sqlite3_stmt *statement, bool eof, bool ownStatement)
    : m_db(db), m_statement(statement), m_eof(eof), m_columns(sqlite3_column_count(statement)),
      m_ownStatement(ownStatement)
{}

// The owning form, whose statement goes back to the cache for reuse at the end.
CppSQLite3Query::CppSQLite3Query(sqlite3 *db, sqlite3_stmt *statement, bool eof,
                                 std::shared_ptr<CppSQLite3StatementCache> cache)
    : m_db(db), m_statement(statement), m_eof(eof), m_columns(sqlite3_column_count(statement)),
      m_ownStatement(true), m_cache(std::move(cache))
{}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query &&other) noexcept
{
    takeFrom(other);
}

CppSQLite3Query &CppSQLite3Query::operator=(CppSQLite3Query &&other) noexcept
{
    if (this == &other)
        return *this;
    // The old statement must go before takeFrom overwrites the pointer to it.
    finalizeQuietly();
    takeFrom(other);
    return *this;
}

// Moves the whole cursor state and leaves `other` closed. This object must hold no statement of
// its own at that point, as nothing here releases one.
void CppSQLite3Query::takeFrom(CppSQLite3Query &other) noexcept
{
    m_db = other.m_db;
    m_statement = other.m_statement;
    m_eof = other.m_eof;
    m_columns = other.m_columns;
    m_ownStatement = other.m_ownStatement;
    m_cache = std::move(other.m_cache);
    other.m_statement = nullptr;
    other.m_eof = true;
    other.m_columns = 0;
    other.m_ownStatement = false;
    other.m_cache.reset();
}

CppSQLite3Query::~CppSQLite3Query()
{
    finalizeQuietly();
}

void CppSQLite3Query::finalizeQuietly() noexcept
{
    try {
        finalize();
    } catch (...) {
        // A statement that failed earlier reports that failure again here.
    }
}

void CppSQLite3Query::checkStatement() const
{
    if (!m_statement)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kNullStatement);
}

// A cursor past its last row still has its statement and answers true; one that was finalized has
// none and throws.
bool CppSQLite3Query::eof()
{
    checkStatement();
    return m_eof;
}

// Meant to be called only while eof() is false: a step after the end makes SQLite run the
// statement from the start again.
void CppSQLite3Query::nextRow()
{
    checkStatement();
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_DONE) {
        m_eof = true;
        return;
    }
    if (rc == SQLITE_ROW)
        return;
    // A failed statement is not given back: the next use prepares afresh.
    const int code = sqlite3_finalize(m_statement);
    // Cleared before the throw, so that the destructor does not finalize the same statement twice.
    m_statement = nullptr;
    m_eof = true;
    m_cache.reset();
    throw CppSQLite3Exception(code, sqlite3_errmsg(m_db));
}

// Compares names exactly, with case, and takes the first column that matches. A null or unknown
// name throws, so callers never see a negative index.
int CppSQLite3Query::fieldIndex(const char *field)
{
    checkStatement();
    if (field) {
        for (int i = 0; i < m_columns; ++i) {
            const char *name = sqlite3_column_name(m_statement, i);
            if (name && std::strcmp(name, field) == 0)
                return i;
        }
    }
    throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidFieldName);
}

// Valid indexes run from 0 to m_columns - 1; the type is that of the current row's value, which
// can differ from row to row.
int CppSQLite3Query::fieldDataType(int field)
{
    checkStatement();
    if (field < 0 || field > m_columns - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidFieldIndex);
    return sqlite3_column_type(m_statement, field);
}

int CppSQLite3Query::getIntField(int field, int nullValue)
{
    // NULL has to be told apart first, since SQLite would read it as 0.
    if (fieldDataType(field) == SQLITE_NULL)
        return nullValue;
    // SQLite keeps the lower 32 bits of a larger integer: 4294967297 reads as 1. Use getInt64Field
    // for such columns.
    return sqlite3_column_int(m_statement, field);
}

int CppSQLite3Query::getIntField(const char *field, int nullValue)
{
    return getIntField(fieldIndex(field), nullValue);
}

std::int64_t CppSQLite3Query::getInt64Field(int field, std::int64_t nullValue)
{
    if (fieldDataType(field) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int64(m_statement, field);
}

std::int64_t CppSQLite3Query::getInt64Field(const char *field, std::int64_t nullValue)
{
    return getInt64Field(fieldIndex(field), nullValue);
}

// The returned text belongs to SQLite and holds only until the cursor moves or ends; a caller that
// needs it longer copies it. `nullValue` is handed back as it is.
const char *CppSQLite3Query::getStringField(int field, const char *nullValue)
{
    checkStatement();
    if (field < 0 || field > m_columns - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidFieldIndex);
    // No text is NULL (and so is an empty blob's): one call into SQLite, not
    // two, for the column read most often.
    const unsigned char *text = sqlite3_column_text(m_statement, field);
    return text ? reinterpret_cast<const char *>(text) : nullValue;
}

const char *CppSQLite3Query::getStringField(const char *field, const char *nullValue)
{
    return getStringField(fieldIndex(field), nullValue);
}

// Ends the cursor and reports a failure of its last step. Calling it again does nothing, and
// neither does calling it on a statement the cursor does not own.
void CppSQLite3Query::finalize()
{
    if (!m_statement || !m_ownStatement)
        return;
    sqlite3_stmt *statement = m_statement;
    // The members are cleared before anything can throw, so a failed end still leaves the cursor
    // closed.
    m_statement = nullptr;
    m_eof = true;
    // The local pointer keeps the cache alive during the call, even when this cursor was its last
    // holder.
    const std::shared_ptr<CppSQLite3StatementCache> cache = std::move(m_cache);
    const int rc = cache ? cache->giveBack(statement) : sqlite3_finalize(statement);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

// ---------------------------------------------------------------------------
// CppSQLite3DB

CppSQLite3DB::CppSQLite3DB() = default;

CppSQLite3DB::~CppSQLite3DB()
{
    // close_v2 never refuses: a connection with statements still alive becomes
    // a zombie that SQLite frees with its last statement, so neither leaks.
    // Cursors that outlive it finalize their statements, the cache being
    // detached.
    if (!m_db)
        return;
    // An open connection comes with a cache: adopt() sets both and close() drops both, so no null
    // test is needed.
    m_cache->clear(true);
    sqlite3_close_v2(m_db);
}

void CppSQLite3DB::open(const char16_t *file)
{
    // When the old connection refuses to close, this throws and the old one stays in place.
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open16(file, &db);
    adopt(db, rc);
}

// Unlike open(), this does not create a missing file but fails.
void CppSQLite3DB::openReadOnly(const char *utf8File)
{
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(utf8File, &db, SQLITE_OPEN_READONLY, nullptr);
    adopt(db, rc);
}

// Takes over a freshly opened handle, or throws with its message. The busy timeout and trace
// chosen before opening were only remembered and reach SQLite here.
void CppSQLite3DB::adopt(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK) {
        // The handle SQLite hands out on failure only carries the message.
        CppSQLite3Exception error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // The message has been copied into `error` by now, so the handle can go; closing a null
        // one does nothing.
        sqlite3_close(db);
        throw error;
    }
    m_db = db;
    m_cache = std::make_shared<CppSQLite3StatementCache>(m_db);
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    // Without them the word search falls back to LIKE and replace(); see
    // kxlocalstoragequery.cpp.
    registerSearchFunctions(m_db);
    installTrace();
}

void CppSQLite3DB::close()
{
    if (!m_db)
        return;
    // Idle statements would keep SQLite from closing; borrowed ones still do.
    m_cache->clear(false);
    // SQLite refuses while a statement is still borrowed. The connection and its cache then stay
    // usable, which is why the cache was only emptied above and not yet detached.
    if (sqlite3_close(m_db) != SQLITE_OK)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kUnableToClose);
    m_cache->clear(true);
    m_cache.reset();
    m_db = nullptr;
}

// Kept for the next opening as well as applied to a connection already open.
void CppSQLite3DB::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = milliseconds;
    if (m_db)
        sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

void CppSQLite3DB::checkDB() const
{
    if (!m_db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kDatabaseNotOpen);
}

// Runs each statement of the text in turn, past the cache, and stops at the first failure. The
// answer is the row count of the connection's latest INSERT, UPDATE or DELETE, so it has a meaning
// only after one of these.
int CppSQLite3DB::execDML(const char *sql)
{
    checkDB();
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    // SQLite allocated this text; `true` makes the exception free it after copying.
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, error, true);
    return sqlite3_changes(m_db);
}

int CppSQLite3DB::execDML(const char *sql, const CppSQLite3Values &values)
{
    sqlite3_stmt *statement = boundStatement(sql, values);
    int rc = sqlite3_step(statement);
    // Rows a statement may give, as with RETURNING, are passed over until it is done.
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
        // A failed statement is finalized rather than cached, and finalizing it answers the code
        // of the failed step.
        const int code = sqlite3_finalize(statement);
        throw CppSQLite3Exception(code, sqlite3_errmsg(m_db));
    }
    const int changes = sqlite3_changes(m_db);
    m_cache->giveBack(statement);
    return changes;
}

// Answers a statement that now belongs to the caller, who has to give it back to the cache or
// finalize it on every path.
sqlite3_stmt *CppSQLite3DB::statementFor(const char *sql)
{
    checkDB();
    if (sqlite3_stmt *cached = m_cache->take(sql))
        return cached;
    sqlite3_stmt *statement = nullptr;
    // The length -1 reads the text up to its NUL, and only its first statement is compiled. The
    // flag tells SQLite that the statement will be kept for long.
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    // A text without a statement (empty, blanks, a comment) prepares to nothing.
    if (!statement)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kNullStatement);
    // Counts actual preparations; a hit in the cache has returned before this.
    ++m_statementsPrepared;
    return statement;
}

void CppSQLite3DB::bind(sqlite3_stmt *statement, const CppSQLite3Values &values)
{
    bindValues(m_db, statement, values);
}

sqlite3_stmt *CppSQLite3DB::boundStatement(const char *sql, const CppSQLite3Values &values)
{
    sqlite3_stmt *statement = statementFor(sql);
    try {
        bind(statement, values);
    } catch (...) {
        // No one else holds the statement yet, so it would leak if the values did not fit.
        sqlite3_finalize(statement);
        throw;
    }
    return statement;
}

CppSQLite3Query CppSQLite3DB::execQuery(const char *sql, const CppSQLite3Values &values)
{
    sqlite3_stmt *statement = boundStatement(sql, values);
    // The first step is made here, so a failing query throws from this call and the cursor starts
    // on its first row, or at its end when there is none.
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, statement, rc == SQLITE_DONE, m_cache);
    const int code = sqlite3_finalize(statement);
    throw CppSQLite3Exception(code, sqlite3_errmsg(m_db));
}

// The statement stays out of the cache for as long as the returned object lives, so a query of the
// same text meanwhile prepares its own.
CppSQLite3Statement CppSQLite3DB::prepare(const char *sql)
{
    return CppSQLite3Statement(m_db, statementFor(sql), m_cache);
}

// A result without a row is an error, while a row whose first column is NULL gives `nullValue`.
// The cursor hands the statement back on return.
int CppSQLite3DB::execScalar(const char *sql, const CppSQLite3Values &values, int nullValue)
{
    CppSQLite3Query query = execQuery(sql, values);
    if (query.eof() || query.numFields() < 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidScalarQuery);
    return query.getIntField(0, nullValue);
}

bool CppSQLite3DB::tableExists(const char *table)
{
    // The name is bound, not pasted into the text, so one cached statement serves every table and
    // quotes in a name do no harm. The comparison is case-sensitive and views do not count.
    return execScalar("select count(*) from sqlite_master where type='table' and name=?",
                      {CppSQLite3Value(std::string(table ? table : ""))}) > 0;
}

// Counts from the opening of the connection, so the difference of two readings tells how many rows
// were changed in between.
std::int64_t CppSQLite3DB::totalChanges() const
{
    return m_db ? sqlite3_total_changes64(m_db) : 0;
}

std::int64_t CppSQLite3DB::lastInsertRowid() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

// The number changes when another connection commits to the database, not on this one's own
// writes. It is to be compared only with an earlier reading from the same connection.
std::int64_t CppSQLite3DB::dataVersion()
{
    sqlite3_stmt *statement = statementFor("PRAGMA data_version");
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) {
        const int code = sqlite3_finalize(statement);
        throw CppSQLite3Exception(code, sqlite3_errmsg(m_db));
    }
    const std::int64_t version = sqlite3_column_int64(statement, 0);
    // Given back only after the value is read, since the reset ends the row.
    m_cache->giveBack(statement);
    return version;
}

// False between a BEGIN and its commit or rollback; a closed database counts as being in
// autocommit.
bool CppSQLite3DB::isAutocommit() const
{
    return !m_db || sqlite3_get_autocommit(m_db) != 0;
}

// A write transaction is a different state and answers false. A cursor not yet read to its end is
// enough to hold a read transaction.
bool CppSQLite3DB::holdsReadTransaction() const
{
    return m_db && sqlite3_txn_state(m_db, "main") == SQLITE_TXN_READ;
}

// Empty for a closed database and for one that lives in memory.
std::string CppSQLite3DB::fileName() const
{
    const char *name = m_db ? sqlite3_db_filename(m_db, "main") : nullptr;
    return name ? std::string(name) : std::string();
}

// An empty function turns the trace off. It may be set before opening, as adopt() installs it
// then.
void CppSQLite3DB::setTrace(std::function<void(const char *)> trace)
{
    m_trace = std::move(trace);
    installTrace();
}

void CppSQLite3DB::installTrace()
{
    if (!m_db)
        return;
    // SQLite keeps `this` for the callback, so the object has to stay at its address while the
    // connection is open.
    if (m_trace)
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &CppSQLite3DB::onTrace, this);
    else
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
}

// Called by SQLite as a statement starts to run. The text still has its placeholders, so bound
// values do not appear in the trace.
int CppSQLite3DB::onTrace(unsigned event, void *self, void *statement, void *text)
{
    (void)event;
    (void)statement;
    auto *db = static_cast<CppSQLite3DB *>(self);
    if (db->m_trace && text)
        db->m_trace(static_cast<const char *>(text));
    return 0;
}
