// Direct access to SQLite files for the storage tests: fixtures are written
// and results are read past the layers under test.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

#include "kdb.h"

struct sqlite3;
class KCoreApplication;

namespace testsupport {

class TemporaryRoot;

// One host profile root for the whole test process: the component log fixes
// its path when it is first used.
TemporaryRoot &storageRoot();

// The component log's text, written unencrypted from the first call on.
void writePlainComponentLog();
QString componentLogText();

// Records what SQLite reports through its error log (sqlite3_log) while it
// lives: every failed prepare and every statement that ends in an error. Made
// with no connection open.
class SqliteErrorLog
{
public:
    SqliteErrorLog();
    ~SqliteErrorLog();
    SqliteErrorLog(const SqliteErrorLog &) = delete;
    SqliteErrorLog &operator=(const SqliteErrorLog &) = delete;

    QStringList messages() const;
    // How many messages contain `text`.
    int count(const QString &text) const;

private:
    static void record(void *self, int code, const char *message);

    mutable std::mutex m_mutex;
    QStringList m_messages;
};

class RawSqlite
{
public:
    explicit RawSqlite(const QString &path);
    ~RawSqlite();
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    // Runs statements; fails the current test on an error.
    void exec(const QString &sql);
    // Runs one statement with bound values.
    void exec(const QString &sql, const QVariantList &values);
    // Inserts one row; the map's keys are its columns.
    void insert(const QString &table, const QVariantMap &row);
    // Every row of one statement, each value as SQLite gives it (NULL as an
    // invalid QVariant, integers as qlonglong, texts as QString).
    std::vector<QVariantList> rows(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    // "type name: sql" of every sqlite_master entry, sorted by name.
    QStringList schema();
    // Column names of a table, in order.
    QStringList columns(const QString &table);
    // "name type default" of one column, as PRAGMA table_info reports it.
    QString columnInfo(const QString &table, const QString &column);
    // Every row of every table (virtual tables aside, whose shadow tables
    // are listed), each as "table: value|value|...", sorted: two dumps are
    // equal when the files hold the same data.
    QStringList dump();

private:
    sqlite3 *m_db = nullptr;
};

// The host's core application with `userId` signed in, while it lives (only
// one at a time). The stores ask the login state through it.
class SignedInUser
{
public:
    explicit SignedInUser(const QString &userId);
    ~SignedInUser();
    SignedInUser(const SignedInUser &) = delete;
    SignedInUser &operator=(const SignedInUser &) = delete;

private:
    std::unique_ptr<KCoreApplication> m_host;
};

// A store whose connection a test can reach: to watch its statements, to
// make its lock waits short, or to have its item query scan the rows instead
// of asking the search index.
template <typename Store> class ReachableStore : public Store
{
public:
    KDB &kdb() { return *this->m_db; }
    bool hasSearchIndex() const { return this->m_hasSearchIndex; }
    // Off: the word search as it was before the index, which scans the rows
    // and ranks with replace().
    void useSearchIndex(bool use)
    {
        this->m_hasSearchIndex = this->m_hasSearchIndex && use;
        this->m_rankInPlace = this->m_rankInPlace && use;
    }
    bool ranksInPlace() const { return this->m_rankInPlace; }
    // The word search reads the whole table, in parts of at least
    // `partRows` rows (0: in one statement), ranking as in the UTF-8 files.
    void scanInParts(qint64 partRows)
    {
        this->m_hasSearchIndex = false;
        this->m_scanPartRows = partRows;
    }
    // Runs `body` as one write operation of the store, which the operations
    // it calls join.
    template <typename Body> bool inWriteOperation(Body body)
    {
        return this->runOperation(Store::Access::Write, body);
    }
};

// The statements a connection runs while it lives (see
// CppSQLite3DB::setTrace), triggers' statements included.
class StatementLog
{
public:
    explicit StatementLog(KDB &db);
    ~StatementLog();
    StatementLog(const StatementLog &) = delete;
    StatementLog &operator=(const StatementLog &) = delete;

    QStringList statements() const;
    // How many statements contain `text`.
    int count(const QString &text) const;
    void clear();

private:
    KDB &m_db;
    mutable std::mutex m_mutex;
    QStringList m_statements;
};

// One store of class `Store` opened on a new file in a temporary folder, and
// a raw connection to the same file.
template <typename Store> class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        storageRoot();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("store.db"));
        m_store.open(m_path);
        ASSERT_TRUE(m_store.isOpened());
        m_raw = std::make_unique<RawSqlite>(m_path);
    }

    QTemporaryDir m_dir;
    QString m_path;
    Store m_store;
    std::unique_ptr<RawSqlite> m_raw;
};

} // namespace testsupport
