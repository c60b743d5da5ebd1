/*
 * Gives storage tests a process-wide temporary root, access to the component log and a direct
 * SQLite connection that bypasses the stores. A listener registered during static initialisation
 * prepares the root and the log before each test. SqliteErrorLog and StatementLog install
 * callbacks for their own lifetime and collect text under a mutex for a test to count. In
 * RawSqlite, everything but the plain exec goes through rows, which prepares, binds, steps and
 * finalises one statement, and the schema and dump helpers build on that.
 */
#include "storagetestsupport.h"

#include <gtest/gtest.h>

#include "kfabrolog.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

namespace testsupport {

TemporaryRoot &storageRoot()
{
    // The root is never deleted, so the reference stays valid even while other static objects are
    // destroyed at exit.
    static auto *root = new TemporaryRoot;
    return *root;
}

namespace {

// Every test of the executable starts inside the process's root, made before
// any test's own root so that those nest inside it, with a component log whose
// folder exists. The log fixes its file when it is first used: one first used
// under a test's own root, gone since, would write nowhere, and every later
// test that reads the log would find nothing.
class ProcessRootListener : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        storageRoot();
        const QFileInfo logFile(KFabroLog::instance()->logFilePath());
        // The folder is gone when the log was first used under an earlier test's root; dropping
        // that instance lets the next line make a new one.
        if (!QFileInfo(logFile.absolutePath()).isDir())
            KFabroLog::releaseInstance();
        KFabroLog::instance();
    }
};

struct ProcessRootInstallation
{
    // The listener list takes ownership of the listener, so nothing here deletes it.
    ProcessRootInstallation()
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessRootListener);
    }
};

// Constructing this object registers the listener before any test starts.
const ProcessRootInstallation s_processRoot;

} // namespace

void writePlainComponentLog()
{
    // The root has to exist before the setting is stored. Unlike the page tests' function of the
    // same name, this one leaves FabroLogSwitch alone.
    storageRoot();
    KCommonSettings settings;
    settings.setValue(QStringLiteral("FabroLogEnc"), false);
}

QString componentLogText()
{
    QFile file(KFabroLog::instance()->logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The host application is made in the initialiser list, before the sign-in, and is destroyed only
// after the destructor's sign-out.
SignedInUser::SignedInUser(const QString &userId) : m_host(std::make_unique<KCoreApplication>())
{
    khost::control::signIn({userId, QString(), QString(), QString()});
}

SignedInUser::~SignedInUser()
{
    khost::control::signOut();
}

// SQLite must have no open connection when this object is made or destroyed, because both shut the
// library down.
SqliteErrorLog::SqliteErrorLog()
{
    // The log can only be configured while SQLite is shut down.
    EXPECT_EQ(sqlite3_shutdown(), SQLITE_OK);
    EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_LOG, &SqliteErrorLog::record, this), SQLITE_OK);
    EXPECT_EQ(sqlite3_initialize(), SQLITE_OK);
}

SqliteErrorLog::~SqliteErrorLog()
{
    sqlite3_shutdown();
    // The callback holds a pointer to this object, so it is removed before the object goes.
    sqlite3_config(SQLITE_CONFIG_LOG, nullptr, nullptr);
    sqlite3_initialize();
}

void SqliteErrorLog::record(void *self, int code, const char *message)
{
    auto *log = static_cast<SqliteErrorLog *>(self);
    // SQLite may log from whichever thread uses it, so the list is locked. Code 1 with the text
    // "no such table: t" is kept as "1 no such table: t".
    std::lock_guard<std::mutex> lock(log->m_mutex);
    log->m_messages.append(QStringLiteral("%1 %2").arg(code).arg(QString::fromUtf8(message)));
}

QStringList SqliteErrorLog::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

int SqliteErrorLog::count(const QString &text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const QString &message : m_messages)
        n += message.contains(text) ? 1 : 0;
    return n;
}

namespace {

void bindAll(sqlite3_stmt *statement, const QVariantList &values)
{
    // SQLite numbers parameters from 1 and the list from 0, hence i + 1 in each bind. An invalid
    // QVariant becomes NULL, and types without a branch of their own are bound as text, so a bool
    // true goes in as "true".
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        if (!value.isValid()) {
            sqlite3_bind_null(statement, i + 1);
        } else if (value.userType() == QMetaType::Int || value.userType() == QMetaType::LongLong) {
            sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        } else if (value.userType() == QMetaType::Double) {
            sqlite3_bind_double(statement, i + 1, value.toDouble());
        } else {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the array is
            // gone before the statement is stepped.
            sqlite3_bind_text(statement, i + 1, text.constData(), text.size(), SQLITE_TRANSIENT);
        }
    }
}

} // namespace

RawSqlite::RawSqlite(const QString &path)
{
    // Opening creates a missing database file, so a wrong path shows up later as missing tables
    // and not as a failure here.
    const int rc = sqlite3_open(path.toUtf8().constData(), &m_db);
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(m_db);
    // A store may hold a lock on the same file; statements then retry for up to five seconds
    // before they report busy.
    sqlite3_busy_timeout(m_db, 5000);
}

RawSqlite::~RawSqlite()
{
    sqlite3_close(m_db);
}

void RawSqlite::exec(const QString &sql)
{
    char *error = nullptr;
    // This form runs several statements separated by semicolons, while the overload with values
    // runs only the first.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql.toStdString();
    sqlite3_free(error);
}

void RawSqlite::exec(const QString &sql, const QVariantList &values)
{
    // The result is dropped, but rows still fails the test on an error.
    rows(sql, values);
}

void RawSqlite::insert(const QString &table, const QVariantMap &row)
{
    QStringList placeholders;
    for (int i = 0; i < row.size(); ++i)
        placeholders.append(QStringLiteral("?"));
    // A map gives its keys and values in the same ascending key order, so they stay paired. A row
    // with b = 2 and a = 1 becomes "(a,b) VALUES (?,?)" with 1 and 2 bound.
    exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
             .arg(table, row.keys().join(QLatin1Char(',')), placeholders.join(QLatin1Char(','))),
         row.values());
}

std::vector<QVariantList> RawSqlite::rows(const QString &sql, const QVariantList &values)
{
    std::vector<QVariantList> result;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(m_db) << " in " << sql.toStdString();
        return result;
    }
    bindAll(statement, values);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            // The type is that of the stored value, not the declared one, so one column can give
            // different types from row to row. Blobs take the default branch and come out as text.
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL:
                row.append(QVariant());
                break;
            case SQLITE_INTEGER:
                row.append(static_cast<qlonglong>(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(statement, i));
                break;
            default:
                row.append(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i))));
                break;
            }
        }
        result.push_back(row);
    }
    // The loop also ends on an error; the test then fails, but the rows read so far are still
    // returned.
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(m_db) << " in " << sql.toStdString();
    sqlite3_finalize(statement);
    return result;
}

QVariant RawSqlite::scalar(const QString &sql, const QVariantList &values)
{
    const std::vector<QVariantList> result = rows(sql, values);
    // No row and a NULL value both give an invalid QVariant, so a caller cannot tell them apart
    // here.
    return result.empty() || result.front().isEmpty() ? QVariant() : result.front().front();
}

QStringList RawSqlite::schema()
{
    QStringList entries;
    for (const QVariantList &row :
         rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")))
        entries.append(row.at(0).toString() + QLatin1Char(' ') + row.at(1).toString() + QStringLiteral(": ") +
                       row.at(2).toString());
    return entries;
}

QStringList RawSqlite::columns(const QString &table)
{
    QStringList names;
    for (const QVariantList &row : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names.append(row.at(1).toString());
    return names;
}

QStringList RawSqlite::dump()
{
    QStringList entries;
    // Virtual tables are left out by the text of their CREATE statement.
    for (const QVariantList &table : rows(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'"))) {
        const QString name = table.at(0).toString();
        // quote() writes every value as an SQL literal, blobs in hex.
        QStringList quoted;
        for (const QString &column : columns(name))
            quoted.append(QStringLiteral("quote(\"%1\")").arg(column));
        // A row of table t with a = 1 and b = 'x' becomes "t: 1|'x'". A NULL is quoted as the word
        // NULL; unquoted, it would turn the whole joined row into NULL.
        const QString sql =
            QStringLiteral("SELECT %1 FROM \"%2\"").arg(quoted.join(QStringLiteral(" || '|' || ")), name);
        for (const QVariantList &row : rows(sql))
            entries.append(name + QStringLiteral(": ") + row.at(0).toString());
    }
    // Sorting makes two dumps comparable whatever order the rows were read in.
    entries.sort();
    return entries;
}

StatementLog::StatementLog(KDB &db) : m_db(db)
{
    // The trace captures this object, so the destructor has to clear it, and the database must
    // outlive the log.
    m_db.setStatementTrace([this](const char *sql) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statements.append(QString::fromUtf8(sql));
    });
}

StatementLog::~StatementLog()
{
    m_db.setStatementTrace({});
}

QStringList StatementLog::statements() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statements;
}

int StatementLog::count(const QString &text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const QString &statement : m_statements)
        n += statement.contains(text) ? 1 : 0;
    return n;
}

void StatementLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statements.clear();
}

QString RawSqlite::columnInfo(const QString &table, const QString &column)
{
    for (const QVariantList &row : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        if (row.at(1).toString() == column)
            return row.at(1).toString() + QLatin1Char(' ') + row.at(2).toString() + QLatin1Char(' ') +
                   (row.at(4).isValid() ? row.at(4).toString() : QStringLiteral("NULL"));
    }
    return QString();
}

} // namespace testsupport
