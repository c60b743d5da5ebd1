#include "cppsqlite3.h"

#include <sqlite3.h>

#include <cstring>

namespace {

const char kDatabaseNotOpen[] = "Database not open";
const char kNullStatement[] = "Null Virtual Machine pointer";
const char kInvalidFieldIndex[] = "Invalid field index requested";
const char kInvalidFieldName[] = "Invalid field name requested";
const char kInvalidScalarQuery[] = "Invalid scalar query";
const char kUnableToClose[] = "Unable to close database";
const char kValuesDoNotMatch[] = "Bound values do not match the placeholders";

struct BindValue
{
    sqlite3_stmt *statement;
    int index;

    int operator()(std::nullptr_t) const { return sqlite3_bind_null(statement, index); }
    int operator()(std::int64_t value) const { return sqlite3_bind_int64(statement, index, value); }
    int operator()(double value) const { return sqlite3_bind_double(statement, index, value); }
    int operator()(const std::string &value) const
    {
        return sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                                 SQLITE_TRANSIENT);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// CppSQLite3Exception

CppSQLite3Exception::CppSQLite3Exception(int errorCode, const char *detail, bool freeDetail)
    : m_errorCode(errorCode), m_errorMessage(sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(errorCode),
                                                             errorCode, detail ? detail : ""))
{
    if (freeDetail && detail)
        sqlite3_free(const_cast<char *>(detail));
}

CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception &other)
    : m_errorCode(other.m_errorCode), m_errorMessage(sqlite3_mprintf("%s", other.errorMessage()))
{}

CppSQLite3Exception &CppSQLite3Exception::operator=(const CppSQLite3Exception &other)
{
    if (this == &other)
        return *this;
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

CppSQLite3Query::CppSQLite3Query(sqlite3 *db, sqlite3_stmt *statement, bool eof, bool ownStatement)
    : m_db(db), m_statement(statement), m_eof(eof), m_columns(sqlite3_column_count(statement)),
      m_ownStatement(ownStatement)
{}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query &&other) noexcept
    : m_db(other.m_db), m_statement(other.m_statement), m_eof(other.m_eof), m_columns(other.m_columns),
      m_ownStatement(other.m_ownStatement)
{
    other.m_statement = nullptr;
    other.m_eof = true;
    other.m_columns = 0;
    other.m_ownStatement = false;
}

CppSQLite3Query &CppSQLite3Query::operator=(CppSQLite3Query &&other) noexcept
{
    if (this == &other)
        return *this;
    finalizeQuietly();
    m_db = other.m_db;
    m_statement = other.m_statement;
    m_eof = other.m_eof;
    m_columns = other.m_columns;
    m_ownStatement = other.m_ownStatement;
    other.m_statement = nullptr;
    other.m_eof = true;
    other.m_columns = 0;
    other.m_ownStatement = false;
    return *this;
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

bool CppSQLite3Query::eof()
{
    checkStatement();
    return m_eof;
}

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
    const int code = sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_eof = true;
    throw CppSQLite3Exception(code, sqlite3_errmsg(m_db));
}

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

int CppSQLite3Query::fieldDataType(int field)
{
    checkStatement();
    if (field < 0 || field > m_columns - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidFieldIndex);
    return sqlite3_column_type(m_statement, field);
}

int CppSQLite3Query::getIntField(int field, int nullValue)
{
    if (fieldDataType(field) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int(m_statement, field);
}

int CppSQLite3Query::getIntField(const char *field, int nullValue)
{
    return getIntField(fieldIndex(field), nullValue);
}

std::int64_t CppSQLite3Query::getInt64Field(const char *field, std::int64_t nullValue)
{
    const int index = fieldIndex(field);
    if (fieldDataType(index) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int64(m_statement, index);
}

const char *CppSQLite3Query::getStringField(int field, const char *nullValue)
{
    if (fieldDataType(field) == SQLITE_NULL)
        return nullValue;
    return reinterpret_cast<const char *>(sqlite3_column_text(m_statement, field));
}

const char *CppSQLite3Query::getStringField(const char *field, const char *nullValue)
{
    return getStringField(fieldIndex(field), nullValue);
}

void CppSQLite3Query::finalize()
{
    if (!m_statement || !m_ownStatement)
        return;
    const int rc = sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_eof = true;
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
    if (m_db)
        sqlite3_close_v2(m_db);
}

void CppSQLite3DB::open(const char16_t *file)
{
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open16(file, &db);
    if (rc != SQLITE_OK) {
        // The handle SQLite hands out on failure only carries the message.
        CppSQLite3Exception error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw error;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

void CppSQLite3DB::close()
{
    if (!m_db)
        return;
    if (sqlite3_close(m_db) != SQLITE_OK)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kUnableToClose);
    m_db = nullptr;
}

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

int CppSQLite3DB::execDML(const char *sql)
{
    checkDB();
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, error, true);
    return sqlite3_changes(m_db);
}

int CppSQLite3DB::execDML(const char *sql, const CppSQLite3Values &values)
{
    checkDB();
    sqlite3_stmt *statement = compile(sql);
    try {
        bind(statement, values);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    int rc = sqlite3_step(statement);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    const int code = sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw CppSQLite3Exception(code, sqlite3_errmsg(m_db));
    return sqlite3_changes(m_db);
}

sqlite3_stmt *CppSQLite3DB::compile(const char *sql)
{
    checkDB();
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    // A text without a statement (empty, blanks, a comment) prepares to nothing.
    if (!statement)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kNullStatement);
    return statement;
}

void CppSQLite3DB::bind(sqlite3_stmt *statement, const CppSQLite3Values &values)
{
    if (sqlite3_bind_parameter_count(statement) != static_cast<int>(values.size()))
        throw CppSQLite3Exception(SQLITE_RANGE, kValuesDoNotMatch);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int rc = std::visit(BindValue{statement, static_cast<int>(i) + 1}, values[i]);
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    }
}

CppSQLite3Query CppSQLite3DB::execQuery(const char *sql, const CppSQLite3Values &values)
{
    checkDB();
    sqlite3_stmt *statement = compile(sql);
    try {
        bind(statement, values);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(m_db, statement, true);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, statement, false);
    const int code = sqlite3_finalize(statement);
    throw CppSQLite3Exception(code, sqlite3_errmsg(m_db));
}

int CppSQLite3DB::execScalar(const char *sql, const CppSQLite3Values &values, int nullValue)
{
    CppSQLite3Query query = execQuery(sql, values);
    if (query.eof() || query.numFields() < 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidScalarQuery);
    return query.getIntField(0, nullValue);
}

bool CppSQLite3DB::tableExists(const char *table)
{
    return execScalar("select count(*) from sqlite_master where type='table' and name=?",
                      {CppSQLite3Value(std::string(table ? table : ""))}) > 0;
}
