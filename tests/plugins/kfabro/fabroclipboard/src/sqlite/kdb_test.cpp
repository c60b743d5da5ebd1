/*
 * Tests KDB, the layer that answers with true or false where the SQLite wrapper throws. KDBTest
 * provides a temporary folder, KDBTransactionTest adds an open KDB and a second raw connection to
 * the same file, and the parameterized fixtures build on those two. Statements go through KDB, and
 * the outcome is then compared with what RawSqlite reads from the file on its own. StatementLog
 * shows which statements really ran, and SqliteErrorLog counts the errors SQLite reported, which
 * is how repeated attempts become visible. The later tests cover kept counts, which must match a
 * fresh count after every kind of write.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"
#include "testsupport.h"

#include "kdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

using testsupport::RawSqlite;
using testsupport::SqliteErrorLog;
using testsupport::StatementLog;

class KDBTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        ASSERT_TRUE(m_dir.isValid());
    }

    QString file(const QString &name) const { return m_dir.filePath(name); }

    // A database with one table t (id TEXT PRIMARY KEY, n INTEGER, s TEXT).
    QString fixture()
    {
        // The path is the same on every call, so a test can use this once: a second CREATE TABLE
        // in the same file would fail.
        const QString path = file(QStringLiteral("fixture.db"));
        RawSqlite raw(path);
        raw.exec(QStringLiteral("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, s TEXT)"));
        return path;
    }

    // Returns void because the ASSERT macros return from the function they stand in. A failed
    // assertion ends this helper but not the test that called it.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // A file that cannot be opened reads as empty, the same as an empty file. Comparisons
    // therefore need expected bytes that are not empty.
    static QByteArray readFile(const QString &path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Sorted by name, so a database copy comes before its companion, whose name is the same with
    // -shm added. The recovery test relies on this when it takes the first entry.
    QStringList damagedCopies(const QString &name) const
    {
        return QDir(m_dir.path()).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
};

TEST_F(KDBTest, EveryStatementAnswersFalseBeforeAnOpen)
{
    KDB db;
    KDBQuery query;
    // Set to values the calls would not leave by chance, so the checks after the loop show that a
    // failed call does not touch its output parameters.
    bool flag = true;
    int count = 7;
    // Each operation is wrapped in a function without arguments, so one loop can run them all and
    // name the one that answers true.
    const std::pair<const char *, std::function<bool()>> operations[] = {
        {"_tryExecDML", [&] { return db._tryExecDML(QStringLiteral("CREATE TABLE x (a)")); }},
        {"execQuery", [&] { return db.execQuery(QStringLiteral("SELECT 1"), {}, query); }},
        {"isTableExist", [&] { return db.isTableExist(QStringLiteral("t"), flag); }},
        {"isColumnExist", [&] { return db.isColumnExist(QStringLiteral("t"), QStringLiteral("id"), flag); }},
        {"addColumn",
         [&] { return db.addColumn(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("TEXT")); }},
        {"createTable", [&] { return db.createTable(QStringLiteral("x"), QStringLiteral("a TEXT")); }},
        {"insert", [&] { return db.insert(QStringLiteral("t"), QStringLiteral("id"), {1}); }},
        {"insertRows", [&] { return db.insertRows(QStringLiteral("t"), QStringLiteral("id"), {{1}}); }},
        {"update", [&] { return db.update(QStringLiteral("t"), KDBClause("n = ?", {1})); }},
        {"deleteRows", [&] { return db.deleteRows(QStringLiteral("t")); }},
        {"count", [&] { return db.count(QStringLiteral("t"), count); }},
        {"selectOne", [&] { return db.selectOne(QStringLiteral("t"), query); }},
        {"select", [&] { return db.select(QStringLiteral("t"), query); }},
    };
    for (const auto &operation : operations)
        EXPECT_FALSE(operation.second()) << operation.first;
    EXPECT_TRUE(flag);
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(query.eof());
}

TEST_F(KDBTest, OpenInAMissingFolderFailsAndTouchesNothing)
{
    // The recreate flag replaces a damaged file but must not create the folder for a missing one,
    // so both settings give the same result.
    for (bool recreate : {false, true}) {
        KDB db;
        EXPECT_FALSE(db.open(file(QStringLiteral("missing/store.db")), recreate));
        EXPECT_FALSE(db.isOpened());
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("missing"))));
    }
}

TEST_F(KDBTest, ADamagedFileStaysInPlaceWithoutTheRecreateFlag)
{
    const QString path = file(QStringLiteral("store.db"));
    writeFile(path, QByteArray(2048, 'x'));
    KDB db;
    // open() answers true although the content is unusable. The damage shows in isCorrupt() and in
    // every statement that follows, so a caller cannot rely on the result of open() alone.
    EXPECT_TRUE(db.open(path));
    EXPECT_TRUE(db.isCorrupt());
    bool exists = false;
    EXPECT_FALSE(db.isTableExist(QStringLiteral("t"), exists));
    db.close();
    // Byte for byte the same as before: without the flag neither the open nor the failed statement
    // may write to the file.
    EXPECT_EQ(readFile(path), QByteArray(2048, 'x'));
    EXPECT_TRUE(damagedCopies(QStringLiteral("store.db")).isEmpty());
}

struct DamageCase
{
    const char *name;
    // Turns the healthy database at the path into a damaged one.
    void (*damage)(const QString &path);
};

// Overwrites everything, the header included, so SQLite no longer recognizes the file as a
// database.
void replaceWithText(const QString &path)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("these are the user's notes, not a database\n");
}

void corruptSchemaPage(const QString &path)
{
    // Keeps the header, so SQLite takes the file for a database, and wrecks
    // the b-tree page of the schema behind it.
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    // The header of a SQLite file is 100 bytes long, and the b-tree header of the first page
    // starts right behind it. The write covers offsets 100 to 299, and 0xff is no valid page type.
    ASSERT_TRUE(out.seek(100));
    out.write(QByteArray(200, '\xff'));
}

// Combines the folder helpers of KDBTest with a damage to apply, so each test below runs once per
// kind of damage.
class KDBRecoveryTest : public KDBTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(KDBRecoveryTest, ADamagedFileIsKeptAsideAndReplacedWithTheRecreateFlag)
{
    testsupport::writePlainComponentLog();
    const QString path = file(QStringLiteral("store.db"));
    {
        // Lives in a block of its own, so this connection is gone before the file is damaged
        // underneath it.
        RawSqlite raw(path);
        raw.exec(QStringLiteral("CREATE TABLE t (id TEXT); INSERT INTO t VALUES ('kept')"));
    }
    GetParam().damage(path);
    // Read after the damage, because these are the bytes that the copy set aside has to preserve.
    const QByteArray damaged = readFile(path);
    // SQLite itself rolls back or drops a journal or WAL file it can read; what
    // it leaves (here a shared-memory file) goes aside with its database.
    writeFile(path + QStringLiteral("-shm"), "shared memory");

    KDB db;
    ASSERT_TRUE(db.open(path, true));
    // Starts as true, so the false expected below can only come from the call.
    bool exists = true;
    EXPECT_TRUE(db.isTableExist(QStringLiteral("t"), exists));
    EXPECT_FALSE(exists) << "the new file starts empty";
    EXPECT_FALSE(db.isCorrupt());
    EXPECT_TRUE(db.createTable(QStringLiteral("fresh"), QStringLiteral("a TEXT")));
    db.close();

    const QStringList copies = damagedCopies(QStringLiteral("store.db"));
    // Two files: the database and its shared-memory companion.
    ASSERT_EQ(copies.size(), 2) << copies.join(QLatin1Char(' ')).toStdString();
    const QString kept = file(copies.at(0));
    EXPECT_EQ(readFile(kept), damaged) << "not a byte of the old file is lost";
    // The companion gets the new name of the database plus its usual ending, so the two still
    // belong together.
    EXPECT_EQ(readFile(kept + QStringLiteral("-shm")), QByteArray("shared memory"));
    // A companion left at the old path would be picked up by the new database, which it does not
    // belong to.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
    // The log has to name the full path of the copy, so that the old data can be found again.
    EXPECT_TRUE(testsupport::componentLogText().contains(kept))
        << testsupport::componentLogText().toStdString();
}

TEST_P(KDBRecoveryTest, ASecondDamageKeepsBothCopies)
{
    const QString path = file(QStringLiteral("store.db"));
    for (int round = 0; round < 2; ++round) {
        {
            RawSqlite raw(path);
            // In the second round the path holds the new file made by the recovery, which has no
            // table t. Creating it gives the damage a real database to work on again.
            raw.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (id TEXT)"));
        }
        GetParam().damage(path);
        KDB db;
        ASSERT_TRUE(db.open(path, true));
    }
    // The copy of the second round needs a name of its own, even though both rounds run right
    // after each other. Reusing the first name would lose the earlier copy.
    EXPECT_EQ(damagedCopies(QStringLiteral("store.db")).size(), 2);
}

// The last argument turns the case name into part of the test name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Damage, KDBRecoveryTest,
                         ::testing::Values(DamageCase{"NotADatabase", &replaceWithText},
                                           DamageCase{"Corrupt", &corruptSchemaPage}),
                         [](const ::testing::TestParamInfo<DamageCase> &info) { return info.param.name; });

TEST_F(KDBTest, AHealthyFileOpensUnchangedWithTheRecreateFlag)
{
    const QString path = fixture();
    KDB db;
    ASSERT_TRUE(db.open(path, true));
    bool exists = false;
    EXPECT_TRUE(db.isTableExist(QStringLiteral("t"), exists));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(damagedCopies(QStringLiteral("fixture.db")).isEmpty());
}

TEST_F(KDBTest, AFailedWriteRunsExactlyTwice)
{
    SqliteErrorLog errors;
    {
        KDB db;
        ASSERT_TRUE(db.open(fixture()));
        ASSERT_TRUE(db.insert(QStringLiteral("t"), QStringLiteral("id,n"), {QStringLiteral("a"), 1}));
        EXPECT_FALSE(db.insert(QStringLiteral("t"), QStringLiteral("id,n"), {QStringLiteral("a"), 2}));
        // The error appears once for each attempt, so two means one repetition. It is repeated
        // even though a duplicate key cannot succeed the second time.
        EXPECT_EQ(errors.count(QStringLiteral("UNIQUE constraint failed")), 2)
            << errors.messages().join('\n').toStdString();

        // A missing table: the ALTER is tried, twice, and fails.
        EXPECT_FALSE(db.addColumn(QStringLiteral("nothere"), QStringLiteral("c"), QStringLiteral("TEXT")));
        EXPECT_EQ(errors.count(QStringLiteral("ALTER TABLE nothere ADD c TEXT")), 2);

        // Queries are not repeated.
        KDBQuery query;
        EXPECT_FALSE(db.execQuery(QStringLiteral("SELECT missingcolumn FROM t"), {}, query));
        // One error only: execQuery gives up after the first attempt, unlike the writes above.
        EXPECT_EQ(errors.count(QStringLiteral("no such column: missingcolumn")), 1)
            << errors.messages().join('\n').toStdString();
    }
}

TEST_F(KDBTest, AddColumnLeavesAnExistingColumnOfAnyCaseAlone)
{
    SqliteErrorLog errors;
    const QString path = fixture();
    {
        KDB db;
        ASSERT_TRUE(db.open(path));
        // SQL column names ignore case, so N is the existing column n. The call succeeds and the
        // INTEGER type stays, although TEXT was asked for.
        EXPECT_TRUE(db.addColumn(QStringLiteral("t"), QStringLiteral("N"), QStringLiteral("TEXT")));
        EXPECT_TRUE(db.addColumn(QStringLiteral("t"), QStringLiteral("used"), QStringLiteral("INTEGER"),
                                 QStringLiteral("-1")));
        bool exists = false;
        EXPECT_TRUE(db.isColumnExist(QStringLiteral("t"), QStringLiteral("USED"), exists));
        EXPECT_TRUE(exists);
        EXPECT_TRUE(db.isColumnExist(QStringLiteral("t"), QStringLiteral("other"), exists));
        EXPECT_FALSE(exists);
    }
    RawSqlite raw(path);
    EXPECT_EQ(raw.columns(QStringLiteral("t")), QStringList({QStringLiteral("id"), QStringLiteral("n"),
                                                             QStringLiteral("s"), QStringLiteral("used")}));
    // The last part is the default value, which came in as the fourth argument of addColumn.
    EXPECT_EQ(raw.columnInfo(QStringLiteral("t"), QStringLiteral("used")), QStringLiteral("used INTEGER -1"));
    // No error at all means the column was looked up first. Simply trying the ALTER for N would
    // have left a duplicate column error here.
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(KDBTest, RowsAreWrittenCountedAndSelectedWithBoundValues)
{
    const QString path = fixture();
    KDB db;
    ASSERT_TRUE(db.open(path));
    // An empty list of rows is refused, not treated as a success with nothing to do.
    EXPECT_FALSE(db.insertRows(QStringLiteral("t"), QStringLiteral("id,n,s"), {}));
    // Three kinds of text value: a quote that must not end the literal, an invalid QVariant that
    // becomes NULL, and a null QString that becomes the empty text.
    ASSERT_TRUE(db.insertRows(QStringLiteral("t"), QStringLiteral("id,n,s"),
                              {{QStringLiteral("a"), 1, QStringLiteral("it's")},
                               {QStringLiteral("b"), 2, QVariant()},
                               {QStringLiteral("c"), 3, QString()}}));
    int n = -1;
    EXPECT_TRUE(db.count(QStringLiteral("t"), n));
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(db.count(QStringLiteral("t"), n, KDBClause("s = ?", {QStringLiteral("it's")})));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(db.count(QStringLiteral("t"), n, KDBClause("s IS NULL")));
    EXPECT_EQ(n, 1) << "a null QString is stored as the empty text, not NULL";

    // Raises b from 2 to 12 and c from 3 to 13. The assignment binds its value before the
    // condition does.
    EXPECT_TRUE(db.update(QStringLiteral("t"), KDBClause("n = n + ?", {10}),
                          KDBClause("id != ?", {QStringLiteral("a")})));
    EXPECT_TRUE(db.update(QStringLiteral("t"), KDBClause("n = ?", {0}),
                          KDBClause("id = ?", {QStringLiteral("none")})))
        << "an update that matches nothing succeeds";
    EXPECT_TRUE(db.deleteRows(QStringLiteral("t"), KDBClause("id = ?", {QStringLiteral("a")})));

    // Values bind in the order computed columns, condition, tail.
    KDBQuery query;
    // The call passes 12, 5 and 2, but the SQL needs 2, 12 and 5, since the computed column stands
    // first. Only c with n = 13 exceeds 12, so twice is 26. Bound in the order of the arguments,
    // twice would be 13 * 12 = 156.
    ASSERT_TRUE(db.select(QStringLiteral("t"), query, KDBClause("n > ?", {12}),
                          KDBClause("ORDER BY n DESC LIMIT ?", {5}), KDBClause(", n * ? AS twice", {2})));
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.getStringField(QStringLiteral("id")), QStringLiteral("c"));
    EXPECT_EQ(query.getIntField(QStringLiteral("twice")), 26);
    // True means that the step worked, not that there is another row. Only eof() tells whether the
    // end was reached.
    EXPECT_TRUE(query.nextRow());
    EXPECT_TRUE(query.eof());

    // Reuses the cursor, whose earlier result is replaced. The empty condition selects every row,
    // so the tail decides which one comes first.
    ASSERT_TRUE(db.selectOne(QStringLiteral("t"), query, {}, KDBClause("ORDER BY n DESC")));
    EXPECT_EQ(query.getStringField(0), QStringLiteral("c"));
    EXPECT_TRUE(db.count(QStringLiteral("t"), n));
    EXPECT_EQ(n, 2);
}

TEST_F(KDBTest, CursorReadsGiveTheDefaultForNullTheEndAndAnEmptyCursor)
{
    KDB db;
    ASSERT_TRUE(db.open(fixture()));
    // An invalid QVariant is bound as NULL, which gives the row two NULL columns for the default
    // values below.
    ASSERT_TRUE(db.insert(QStringLiteral("t"), QStringLiteral("id,n,s"),
                          {QStringLiteral("a"), QVariant(), QVariant()}));

    KDBQuery query;
    ASSERT_TRUE(db.selectOne(QStringLiteral("t"), query));
    EXPECT_EQ(query.getStringField(QStringLiteral("s"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(query.getIntField(QStringLiteral("n"), -1), -1);
    EXPECT_EQ(query.getInt64Field(QStringLiteral("n"), -2), -2);
    // Unknown names and indexes out of range give the default as well, where the underlying cursor
    // would throw. A misspelled column therefore looks just like a NULL.
    EXPECT_EQ(query.getIntField(QStringLiteral("nosuchcolumn"), -3), -3);
    EXPECT_EQ(query.getStringField(9, QStringLiteral("index")), QStringLiteral("index"));
    EXPECT_TRUE(query.nextRow());
    EXPECT_TRUE(query.eof());
    // The column id exists and had a value, but the cursor has moved past its only row.
    EXPECT_EQ(query.getStringField(QStringLiteral("id"), QStringLiteral("end")), QStringLiteral("end"));

    KDBQuery empty;
    EXPECT_TRUE(empty.eof());
    // Unlike the step onto the end of a real result, a step on a cursor without one answers false.
    EXPECT_FALSE(empty.nextRow());
    EXPECT_EQ(empty.getStringField(0, QStringLiteral("empty")), QStringLiteral("empty"));
    EXPECT_EQ(empty.getInt64Field(QStringLiteral("n"), 5), 5);
}

TEST_F(KDBTest, AFailedQueryLeavesTheCursorAsItWas)
{
    KDB db;
    ASSERT_TRUE(db.open(fixture()));
    ASSERT_TRUE(db.insert(QStringLiteral("t"), QStringLiteral("id"), {QStringLiteral("a")}));
    KDBQuery query;
    ASSERT_TRUE(db.selectOne(QStringLiteral("t"), query));
    // The failed query must not reset the cursor passed in, so the row read before can still be
    // read below.
    EXPECT_FALSE(db.execQuery(QStringLiteral("SELECT * FROM nothere"), {}, query));
    EXPECT_EQ(query.getStringField(QStringLiteral("id")), QStringLiteral("a"));
}

TEST_F(KDBTest, CloseIsRefusedWhileACursorLives)
{
    KDB db;
    ASSERT_TRUE(db.open(fixture()));
    {
        KDBQuery query;
        ASSERT_TRUE(db.selectOne(QStringLiteral("t"), query));
        // close() returns nothing, so isOpened() is the only way to notice that it was refused.
        // The cursor has to go first, which the end of this block takes care of.
        db.close();
        EXPECT_TRUE(db.isOpened());
    }
    db.close();
    EXPECT_FALSE(db.isOpened());
    int n = 0;
    EXPECT_FALSE(db.count(QStringLiteral("t"), n));
}

TEST_F(KDBTest, OnlySQLitesSerializedModeIsAccepted)
{
    testsupport::writePlainComponentLog();
    // The numbers are those of sqlite3_threadsafe(): 1 is serialized, 2 is multi-thread and 0 is
    // single-thread. Only the first lets threads share a connection without locking of their own.
    EXPECT_TRUE(KDB::requireSerializedMode(1));
    EXPECT_FALSE(KDB::requireSerializedMode(2));
    EXPECT_FALSE(KDB::requireSerializedMode(0));
    EXPECT_TRUE(testsupport::componentLogText().contains(QStringLiteral("threading mode 2")));
    // The library this build links is serialized, so stores can open.
    KDB db;
    EXPECT_TRUE(db.open(fixture()));
}

// ---------------------------------------------------------------------------
// Transactions

class KDBTransactionTest : public KDBTest
{
protected:
    // The base SetUp has to run first. The raw connection is opened last, on the table that
    // fixture() made.
    void SetUp() override
    {
        KDBTest::SetUp();
        m_path = fixture();
        ASSERT_TRUE(m_db.open(m_path));
        m_raw = std::make_unique<RawSqlite>(m_path);
    }

    // Sets the id only, so n and s stay NULL. Conditions such as n < ? do not match these rows
    // until an update gives them a number.
    bool insert(const char *id)
    {
        return m_db.insert(QStringLiteral("t"), QStringLiteral("id"), {QLatin1String(id)});
    }

    // Reads through the other connection, which sees committed rows only. An empty list in the
    // middle of a transaction would therefore say nothing about its pending writes.
    QStringList ids()
    {
        QStringList result;
        for (const QVariantList &row : m_raw->rows(QStringLiteral("SELECT id FROM t ORDER BY id")))
            result.append(row.at(0).toString());
        return result;
    }

    QString m_path;
    KDB m_db;
    // Declared last and therefore destroyed first. Then the KDB goes, and the temporary folder of
    // the base class comes after both.
    std::unique_ptr<RawSqlite> m_raw;
};

TEST_F(KDBTransactionTest, AnOperationCommitsOnceOrIsUndoneWhole)
{
    StatementLog log(m_db);
    // Only announces the transaction. The BEGIN is sent along with the first statement, as the
    // next test shows.
    m_db.beginTransaction(KDBAccess::Write);
    EXPECT_TRUE(m_db.inTransaction());
    ASSERT_TRUE(insert("a"));
    ASSERT_TRUE(insert("b"));
    // The result tells whether the transaction ended the way the argument asked, so a rollback
    // that was wanted counts as a success.
    EXPECT_TRUE(m_db.endTransaction(false)) << "undone, as asked";
    EXPECT_FALSE(m_db.inTransaction());
    EXPECT_EQ(ids(), QStringList());

    m_db.beginTransaction(KDBAccess::Write);
    ASSERT_TRUE(insert("a"));
    ASSERT_TRUE(insert("b"));
    EXPECT_TRUE(m_db.endTransaction(true));
    EXPECT_EQ(ids(), QStringList({"a", "b"}));
    // One BEGIN per operation, not one per insert: four inserts ran in two transactions.
    EXPECT_EQ(log.count(QStringLiteral("BEGIN IMMEDIATE")), 2);
    EXPECT_EQ(log.count(QStringLiteral("COMMIT")), 1);
    EXPECT_EQ(log.count(QStringLiteral("ROLLBACK")), 1);
}

TEST_F(KDBTransactionTest, AnOperationWithoutStatementsRunsNoBegin)
{
    StatementLog log(m_db);
    m_db.beginTransaction(KDBAccess::Read);
    EXPECT_TRUE(m_db.endTransaction(true));
    // Nothing was sent to SQLite, neither a BEGIN nor a COMMIT, because no statement ran in
    // between.
    EXPECT_TRUE(log.statements().isEmpty()) << log.statements().join('\n').toStdString();

    // A read begins a deferred transaction, which takes no write lock.
    m_db.beginTransaction(KDBAccess::Read);
    int n = -1;
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n));
    // Succeeds only while no other connection holds the write lock. Had the read begun with BEGIN
    // IMMEDIATE, this would find the database locked.
    m_raw->exec(QStringLiteral("BEGIN IMMEDIATE"));
    EXPECT_TRUE(m_db.endTransaction(true));
    m_raw->exec(QStringLiteral("COMMIT"));
    EXPECT_EQ(log.statements().first(), QStringLiteral("BEGIN"));
}

TEST_F(KDBTransactionTest, WithoutTheLockEveryStatementFailsWithoutRunning)
{
    // Without a wait, the BEGIN fails at once while the other connection holds its exclusive lock.
    m_db.setBusyTimeout(0);
    m_raw->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    StatementLog log(m_db);
    m_db.beginTransaction(KDBAccess::Write);
    EXPECT_FALSE(insert("a"));
    int n = -1;
    // The count comes after the failed insert and must fail too. Run alone, it would answer from
    // outside the transaction that the caller believes to be in.
    EXPECT_FALSE(m_db.count(QStringLiteral("t"), n));
    EXPECT_EQ(n, -1);
    EXPECT_FALSE(m_db.endTransaction(true));
    // The BEGIN appears once although two statements were asked for, so a failed begin is
    // remembered until endTransaction and is not tried again for the second statement.
    EXPECT_EQ(log.statements(), QStringList{QStringLiteral("BEGIN IMMEDIATE")})
        << "no statement ran on its own, outside the operation's transaction";
    m_raw->exec(QStringLiteral("COMMIT"));

    // The failure belonged to the earlier operation only. With the lock gone, a new transaction
    // starts from a clean state.
    m_db.beginTransaction(KDBAccess::Write);
    EXPECT_TRUE(insert("a"));
    EXPECT_TRUE(m_db.endTransaction(true));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("a")});
}

// After such a rollback SQLite is back in autocommit mode, where the insert of b would be
// committed immediately. KDB has to notice the loss and refuse everything until endTransaction,
// which then answers false because nothing can be committed.
TEST_F(KDBTransactionTest, ATransactionThatSQLiteRollsBackIsLostWithAllItsWrites)
{
    // RAISE(ROLLBACK) ends the whole transaction, as a full disk may.
    m_raw->exec(QStringLiteral("CREATE TRIGGER lose BEFORE INSERT ON t WHEN new.id = 'lost' BEGIN SELECT "
                               "RAISE(ROLLBACK, 'lost'); END"));
    m_db.beginTransaction(KDBAccess::Write);
    ASSERT_TRUE(insert("a"));
    EXPECT_FALSE(insert("lost"));
    EXPECT_FALSE(insert("b")) << "not run on its own after the transaction went";
    EXPECT_FALSE(m_db.endTransaction(true));
    EXPECT_EQ(ids(), QStringList());
}

// Three inserts, of which b is undone by its step. The row a from before the step and the row c
// from the next step are both committed.
TEST_F(KDBTransactionTest, AStepIsUndoneAloneInsideItsTransaction)
{
    m_db.beginTransaction(KDBAccess::Write);
    ASSERT_TRUE(insert("a"));
    ASSERT_TRUE(m_db.beginStep());
    ASSERT_TRUE(insert("b"));
    // Also ends the step, so the next beginStep starts a new one beside it and not inside it.
    ASSERT_TRUE(m_db.undoStep());
    ASSERT_TRUE(m_db.beginStep());
    ASSERT_TRUE(insert("c"));
    ASSERT_TRUE(m_db.endStep());
    EXPECT_TRUE(m_db.endTransaction(true));
    EXPECT_EQ(ids(), QStringList({"a", "c"}));
}

TEST_F(KDBTransactionTest, AHeldStatementRunsInTheOperationsTransaction)
{
    StatementLog log(m_db);
    // Created before the transaction and used again in the second one, so a held statement is tied
    // to the connection and not to a single transaction.
    KDBStatement add(m_db, QStringLiteral("INSERT INTO t (id, n) VALUES (?, ?)"));
    KDBStatement find(m_db, QStringLiteral("SELECT n, s FROM t WHERE id = ?"));
    m_db.beginTransaction(KDBAccess::Write);
    int changes = 0;
    // KDBStatement::text turns the QString into a value that can be bound. The umlaut checks that
    // storing and finding it agree on the encoding.
    ASSERT_TRUE(add.run({KDBStatement::text(QStringLiteral("ä")), std::int64_t(1)}, &changes));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(add.run({KDBStatement::text(QStringLiteral("b")), std::int64_t(2)}));
    CppSQLite3Values row;
    ASSERT_TRUE(find.first({KDBStatement::text(QStringLiteral("ä"))}, row));
    // s was never set, so its NULL comes back as nullptr beside the number.
    EXPECT_EQ(row, (CppSQLite3Values{std::int64_t(1), nullptr}));
    // Finding no row is a success with an empty result. False is left for a statement that failed.
    ASSERT_TRUE(find.first({KDBStatement::text(QStringLiteral("c"))}, row));
    EXPECT_TRUE(row.empty());
    EXPECT_TRUE(m_db.endTransaction(false));
    EXPECT_EQ(ids(), QStringList()) << "undone with the operation";
    // The run of a held statement also triggers the pending BEGIN. Otherwise its insert would be
    // committed alone and the undo above would have no effect.
    EXPECT_EQ(log.statements().first(), QStringLiteral("BEGIN IMMEDIATE"));

    m_db.beginTransaction(KDBAccess::Write);
    ASSERT_TRUE(add.run({KDBStatement::text(QStringLiteral("ä")), std::int64_t(1)}));
    EXPECT_TRUE(m_db.endTransaction(true));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("ä")});
}

TEST_F(KDBTransactionTest, AFailedHeldWriteRunsTwiceAQueryOnce)
{
    SqliteErrorLog errors;
    ASSERT_TRUE(insert("a"));
    KDBStatement add(m_db, QStringLiteral("INSERT INTO t (id) VALUES (?)"));
    EXPECT_FALSE(add.run({KDBStatement::text(QStringLiteral("a"))}));
    // Same rule as for KDB::insert: one repetition after a failed write, so two errors in all.
    EXPECT_EQ(errors.count(QStringLiteral("UNIQUE constraint failed")), 2)
        << errors.messages().join('\n').toStdString();
    EXPECT_TRUE(add.run({KDBStatement::text(QStringLiteral("b"))})) << "ready again";

    KDBStatement missing(m_db, QStringLiteral("SELECT missingcolumn FROM t"));
    // Filled beforehand to show that first() clears the row on failure as well, so an old result
    // cannot be taken for a new one.
    CppSQLite3Values row{std::int64_t(1)};
    EXPECT_FALSE(missing.first({}, row));
    EXPECT_TRUE(row.empty());
    EXPECT_EQ(errors.count(QStringLiteral("no such column: missingcolumn")), 1)
        << errors.messages().join('\n').toStdString();
    EXPECT_FALSE(missing.run({})) << "its text never prepared";
    // One error from first() above and two from run(), which repeats its attempt. The text is
    // tried anew each time, since it never became a usable statement.
    EXPECT_EQ(errors.count(QStringLiteral("no such column: missingcolumn")), 3);
    EXPECT_EQ(ids(), QStringList({"a", "b"}));
}

// The same loss as with KDB::insert, but through a held statement, which runs by a path of its own
// and has to check the state of the transaction too.
TEST_F(KDBTransactionTest, AHeldStatementFailsAfterTheTransactionWasLost)
{
    m_raw->exec(QStringLiteral("CREATE TRIGGER lose BEFORE INSERT ON t WHEN new.id = 'lost' BEGIN SELECT "
                               "RAISE(ROLLBACK, 'lost'); END"));
    KDBStatement add(m_db, QStringLiteral("INSERT INTO t (id) VALUES (?)"));
    m_db.beginTransaction(KDBAccess::Write);
    ASSERT_TRUE(add.run({KDBStatement::text(QStringLiteral("a"))}));
    EXPECT_FALSE(add.run({KDBStatement::text(QStringLiteral("lost"))}));
    EXPECT_FALSE(add.run({KDBStatement::text(QStringLiteral("b"))})) << "not run on its own";
    EXPECT_FALSE(m_db.endTransaction(true));
    EXPECT_EQ(ids(), QStringList());
}

TEST_F(KDBTransactionTest, AKeptCountIsCountedAgainAfterAHeldWrite)
{
    m_db.setCountsFollowWrites(true);
    int n = -1;
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n));
    EXPECT_EQ(n, 0);
    // The held insert names no table in its call, only in its SQL text. The kept count of 0 must
    // not survive it.
    KDBStatement add(m_db, QStringLiteral("INSERT INTO t (id) VALUES (?)"));
    ASSERT_TRUE(add.run({KDBStatement::text(QStringLiteral("a"))}));
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n));
    EXPECT_EQ(n, 1);
}

TEST_F(KDBTest, AHeldStatementFailsOnAClosedDatabaseAndLetsItClose)
{
    KDB db;
    {
        // Creating a statement on a database that was never opened is allowed. The failure shows
        // only when it is used.
        KDBStatement before(db, QStringLiteral("SELECT 1"));
        CppSQLite3Values row;
        EXPECT_FALSE(before.first({}, row));
        EXPECT_FALSE(before.run({}));
    }
    ASSERT_TRUE(db.open(fixture()));
    {
        // Even after its row has been read, the statement keeps the connection open until the end
        // of this block.
        KDBStatement held(db, QStringLiteral("SELECT 1"));
        CppSQLite3Values row;
        ASSERT_TRUE(held.first({}, row));
        EXPECT_EQ(row, CppSQLite3Values{std::int64_t(1)});
        db.close();
        EXPECT_TRUE(db.isOpened()) << "refused while the statement is held, as for a cursor";
    }
    db.close();
    EXPECT_FALSE(db.isOpened());
}

// ---------------------------------------------------------------------------
// Kept counts and columns

struct CountChange
{
    const char *name;
    // Changes the rows of t (rows a, b, c; n = 1, 2, 3) one way or another.
    void (*change)(KDB &db, RawSqlite &other);
};

// Runs one test body per CountChange. The row counts before the change are always the same: three
// rows, two of them with n below 3.
class KDBCountCacheTest : public KDBTransactionTest, public ::testing::WithParamInterface<CountChange>
{
protected:
    void SetUp() override
    {
        // Creates the table and the raw connection that the insert below uses.
        KDBTransactionTest::SetUp();
        m_raw->exec(QStringLiteral("INSERT INTO t (id, n) VALUES ('a', 1), ('b', 2), ('c', 3)"));
    }

    // Starts from -1, which no count can return, so a call that fails to set the number is
    // noticed.
    int countOf(const KDBClause &condition)
    {
        int n = -1;
        EXPECT_TRUE(m_db.count(QStringLiteral("t"), n, condition));
        return n;
    }
};

TEST_P(KDBCountCacheTest, AKeptCountIsCountedAgainAfterEveryKindOfChange)
{
    const KDBClause small("n < ?", {3});
    StatementLog log(m_db);
    // Rows a and b have n below 3. The second call must give the same answer from the kept count,
    // which the log confirms: three calls, two COUNT statements.
    EXPECT_EQ(countOf(small), 2);
    EXPECT_EQ(countOf(small), 2);
    EXPECT_EQ(countOf({}), 3);
    EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*)")), 2) << "each condition was counted once";

    GetParam().change(m_db, *m_raw);
    // Compared with a count by the other connection and not with a fixed number, so the same body
    // serves every change in the list.
    EXPECT_EQ(countOf(small), m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE n < 3")).toInt());
    EXPECT_EQ(countOf({}), m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt());
}

// The entries differ in who writes and how: through KDB's own methods, through a query, from
// another connection, or inside work that is undone afterwards. Each way could leave a kept count
// stale.
const CountChange kCountChanges[] = {
    {"InsertHere",
     [](KDB &db, RawSqlite &) {
         // Moves both counts: n = 0 is below 3, so they go from 2 and 3 to 3 and 4.
         db.insert(QStringLiteral("t"), QStringLiteral("id,n"), {"d", 0});
     }},
    {"UpdateHere",
     [](KDB &db, RawSqlite &) {
         // Changes only the conditional count. Row a leaves n < 3, which drops from 2 to 1, while
         // the table keeps its three rows.
         db.update(QStringLiteral("t"), KDBClause("n = ?", {9}), KDBClause("id = 'a'"));
     }},
    {"DeleteHere", [](KDB &db, RawSqlite &) { db.deleteRows(QStringLiteral("t"), KDBClause("id = 'b'")); }},
    {"DeleteEverythingHere", [](KDB &db, RawSqlite &) { db.deleteRows(QStringLiteral("t")); }},
    {"WriteThroughAQueryHere",
     [](KDB &db, RawSqlite &) {
         KDBQuery query;
         // A DELETE with RETURNING comes in through the method for reading, so the kind of call
         // does not tell whether rows were changed.
         db.execQuery(QStringLiteral("DELETE FROM t WHERE id = ? RETURNING id"), {QStringLiteral("a")},
                      query);
     }},
    {"InsertElsewhere",
     [](KDB &, RawSqlite &other) { other.exec(QStringLiteral("INSERT INTO t (id, n) VALUES ('d', 0)")); }},
    {"UpdateElsewhere",
     [](KDB &, RawSqlite &other) { other.exec(QStringLiteral("UPDATE t SET n = 5 WHERE id = 'a'")); }},
    {"TableMadeAnewElsewhere",
     [](KDB &, RawSqlite &other) {
         // The table name is the same but its content is new. Both counts must drop to 1.
         other.exec(QStringLiteral("DROP TABLE t; CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, s TEXT); "
                                   "INSERT INTO t (id, n) VALUES ('z', 1)"));
     }},
    {"CountedInATransactionThatWasUndone",
     [](KDB &db, RawSqlite &) {
         db.beginTransaction(KDBAccess::Write);
         db.insert(QStringLiteral("t"), QStringLiteral("id,n"), {"d", 0});
         int n = 0;
         // Counted while the inserted row is visible, which gives 3 here and 4 for the whole
         // table. After the rollback the right answers are 2 and 3 again, so counts taken inside
         // must not outlive it.
         db.count(QStringLiteral("t"), n, KDBClause("n < ?", {3}));
         db.count(QStringLiteral("t"), n);
         db.endTransaction(false);
     }},
    {"CountedInAStepThatWasUndone",
     [](KDB &db, RawSqlite &) {
         db.beginTransaction(KDBAccess::Write);
         db.beginStep();
         db.deleteRows(QStringLiteral("t"));
         int n = 0;
         // Gives 0 inside the step. The transaction itself is committed, so discarding counts only
         // when a whole transaction is undone would leave this 0 in place.
         db.count(QStringLiteral("t"), n);
         db.undoStep();
         db.endTransaction(true);
     }},
};

INSTANTIATE_TEST_SUITE_P(Changes, KDBCountCacheTest, ::testing::ValuesIn(kCountChanges),
                         [](const ::testing::TestParamInfo<CountChange> &info) { return info.param.name; });

TEST_F(KDBTransactionTest, CountsAreKeptPerConditionAndValues)
{
    m_raw->exec(QStringLiteral("INSERT INTO t (id, n, s) VALUES ('a', 1, '1'), ('b', 2, '2')"));
    StatementLog log(m_db);
    int n = -1;
    // The condition text is the same for the next three calls and only the value differs. Keeping
    // counts by text alone would answer 1 for the value 3 as well.
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("n = ?", {1})));
    EXPECT_EQ(n, 1);
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("n = ?", {2})));
    EXPECT_EQ(n, 1);
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("n = ?", {3})));
    EXPECT_EQ(n, 0);
    // True or false for all rows alike, depending on the type of the bound value. The number 1
    // counts both rows and the text '1' none, so the two must be kept apart although they print
    // the same.
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("typeof(?) = 'integer'", {1})));
    EXPECT_EQ(n, 2);
    ASSERT_TRUE(
        m_db.count(QStringLiteral("t"), n, KDBClause("typeof(?) = 'integer'", {QStringLiteral("1")})));
    EXPECT_EQ(n, 0) << "the text '1' is not the number 1";
    // Five different pairs of condition and values, so five counts and no reuse among them.
    EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*)")), 5);

    m_db.setCountCacheEnabled(false);
    log.clear();
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("n = ?", {1})));
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("n = ?", {1})));
    const QString count = QStringLiteral("SELECT COUNT(*) FROM t WHERE n = ?");
    // With keeping switched off, two equal calls send two statements, and the count from before is
    // not used either.
    EXPECT_EQ(log.statements(), QStringList({count, count}));
}

// Counts that follow this connection's own writes: after any write, each
// kept count is the one SQLite counts.
struct FollowedWrite
{
    const char *name;
    // Run before the counts are kept: triggers of this connection.
    const char *prepare;
    void (*write)(KDB &db, RawSqlite &other);
};

// Checks six counts at once around each write, so a write that should leave some of them alone is
// covered as well.
class KDBFollowedCountTest : public KDBTransactionTest, public ::testing::WithParamInterface<FollowedWrite>
{
protected:
    void SetUp() override
    {
        KDBTransactionTest::SetUp();
        m_raw->exec(QStringLiteral("CREATE TABLE u (id TEXT, n INTEGER); CREATE TABLE v (id TEXT); "
                                   "INSERT INTO t (id, n) VALUES ('a', 1), ('b', 2), ('c', 3); "
                                   "INSERT INTO u (id, n) VALUES ('a', 1)"));
        // Twenty more rows with n = 10 and s set, which brings t to 23 rows and gives the update
        // of many rows something to work on.
        for (int i = 0; i < 20; ++i)
            m_raw->exec(QStringLiteral("INSERT INTO t (id, n, s) VALUES ('x%1', 10, 'x')").arg(i));
        // The other connection's writes are done; this one's file is as it sees it.
        ASSERT_TRUE(m_db.open(m_path));
        // Has to come after the open above, because every open switches this off again.
        m_db.setCountsFollowWrites(true);
    }

    struct Kept
    {
        const char *table;
        const char *condition;
        QVariantList values;
    };

    // Before any write these are 23, 2, 3, 1, 1 and 1. The fourth one reads u inside a condition
    // on t, so it can change without a write to t.
    static QList<Kept> kept()
    {
        return {{"t", "", {}},
                {"t", "n < ?", {3}},
                {"t", "s IS NULL", {}},
                {"t", "id IN (SELECT id FROM u)", {}},
                {"u", "", {}},
                {"u", "n = ?", {1}}};
    }

    int countOf(const Kept &count)
    {
        int n = -1;
        EXPECT_TRUE(m_db.count(QLatin1String(count.table), n, KDBClause(count.condition, count.values)));
        return n;
    }

    // Puts the values into the SQL text in place of the question marks, first one first and
    // without quotes. This works for numbers such as 3 in n < ?; a text value would need quoting.
    int rawCountOf(const Kept &count)
    {
        QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(count.table));
        QString condition = QString::fromUtf8(count.condition);
        for (const QVariant &value : count.values)
            condition.replace(condition.indexOf(QLatin1Char('?')), 1, value.toString());
        if (!condition.isEmpty())
            sql += QStringLiteral(" WHERE ") + condition;
        return m_raw->scalar(sql).toInt();
    }
};

TEST_P(KDBFollowedCountTest, EveryKeptCountIsTheCountAfterTheWrite)
{
    if (GetParam().prepare) {
        // Splitting at "; CREATE" separates the triggers without cutting at the semicolons inside
        // their bodies. It removes the word CREATE from each part but the first, so the part "
        // TRIGGER vu ..." gets it back before it runs.
        for (const QString &trigger : QString::fromUtf8(GetParam().prepare).split(QStringLiteral("; CREATE"))) {
            ASSERT_TRUE(m_db._tryExecDML(trigger.startsWith(QLatin1String("CREATE")) ? trigger
                                                                                     : QStringLiteral("CREATE") + trigger));
        }
    }
    for (const Kept &count : kept())
        EXPECT_EQ(countOf(count), rawCountOf(count)) << count.table << " " << count.condition;
    // The loop above made KDB keep all six counts. Without it, the counts after the write would
    // simply be fresh ones and prove nothing.
    GetParam().write(m_db, *m_raw);
    for (const Kept &count : kept())
        EXPECT_EQ(countOf(count), rawCountOf(count)) << count.table << " " << count.condition;
    // And so they stay through a second write.
    GetParam().write(m_db, *m_raw);
    for (const Kept &count : kept())
        EXPECT_EQ(countOf(count), rawCountOf(count)) << count.table << " " << count.condition;
}

// Each write runs twice in a test, so those that insert into t use a new id every time. The
// exception is AFailedWrite, which reuses the taken id a on purpose.
const FollowedWrite kFollowedWrites[] = {
    {"InsertOne", nullptr,
     [](KDB &db, RawSqlite &) {
         static int next = 0;
         db.insert(QStringLiteral("t"), QStringLiteral("id,n"), {QStringLiteral("new%1").arg(next++), 0});
     }},
    {"InsertRows", nullptr,
     [](KDB &db, RawSqlite &) {
         // Each call uses two numbers, and only the first of its rows has n below 3. The whole
         // table gains two rows and the condition n < 3 gains one.
         static int next = 0;
         db.insertRows(QStringLiteral("t"), QStringLiteral("id,n"),
                       {{QStringLiteral("r%1").arg(next++), 0}, {QStringLiteral("r%1").arg(next++), 5}});
     }},
    {"UpdateIntoAndOutOfConditions", nullptr,
     [](KDB &db, RawSqlite &) {
         // In the first run a goes from 1 to 2 and stays below 3, while c goes from 3 to 0 and
         // enters. In the second run c returns to 3 and leaves. Setting s takes both rows out of s
         // IS NULL.
         db.update(QStringLiteral("t"), KDBClause("n = 3 - n, s = ?", {QStringLiteral("s")}),
                   KDBClause("id = ? OR id = ?", {QStringLiteral("a"), QStringLiteral("c")}));
     }},
    {"UpdateOfManyRows", nullptr,
     [](KDB &db, RawSqlite &) {
         // Twenty rows go from 10 to 1 and lose their s, so n < 3 rises from 2 to 22 and s IS NULL
         // from 3 to 23. The second run finds no row left.
         db.update(QStringLiteral("t"), KDBClause("n = n - 9, s = NULL"), KDBClause("n >= ?", {10}));
     }},
    {"UpdateOfNoRow", nullptr,
     [](KDB &db, RawSqlite &) {
         // Touches no row, so all six counts must stay as they are.
         db.update(QStringLiteral("t"), KDBClause("n = 0"), KDBClause("id = ?", {QStringLiteral("none")}));
     }},
    {"DeleteOne", nullptr,
     [](KDB &db, RawSqlite &) { db.deleteRows(QStringLiteral("t"), KDBClause("n = ?", {2})); }},
    {"DeleteEverything", nullptr, [](KDB &db, RawSqlite &) { db.deleteRows(QStringLiteral("t")); }},
    {"WriteOfATableASubqueryReads", nullptr,
     [](KDB &db, RawSqlite &) {
         // Writes u only, yet the count of t rows whose id is in u goes from 1 to 2. The table
         // named in the count is not the only one it depends on.
         db.insert(QStringLiteral("u"), QStringLiteral("id,n"), {QStringLiteral("b"), 2});
     }},
    {"ATriggerWritesAnotherTable",
     "CREATE TRIGGER tu AFTER INSERT ON t BEGIN INSERT INTO u (id, n) VALUES (new.id, 1); END",
     [](KDB &db, RawSqlite &) {
         // The trigger adds a row to u for each insert into t, so the counts of u change although
         // the call names only t.
         static int next = 0;
         db.insert(QStringLiteral("t"), QStringLiteral("id,n"), {QStringLiteral("trig%1").arg(next++), 0});
     }},
    {"ATriggerWritesItsOwnTable",
     "CREATE TRIGGER tt AFTER DELETE ON t BEGIN UPDATE t SET n = 0 WHERE n = 10 AND rowid = (SELECT "
     "min(rowid) FROM t WHERE n = 10); END",
     [](KDB &db, RawSqlite &) { db.deleteRows(QStringLiteral("t"), KDBClause("n < ?", {3})); }},
    {"TriggersFireTriggers",
     "CREATE TRIGGER tv AFTER UPDATE ON t BEGIN INSERT INTO v (id) VALUES (new.id); END; CREATE TRIGGER vu "
     "AFTER INSERT ON v BEGIN DELETE FROM u; END",
     [](KDB &db, RawSqlite &) {
         // The update of t fires tv, which inserts into v, and that fires vu, which empties u. The
         // counts of u drop to 0 two triggers away from the statement.
         db.update(QStringLiteral("t"), KDBClause("n = 7"), KDBClause("id = ?", {QStringLiteral("b")}));
     }},
    {"AFailedWrite", nullptr,
     [](KDB &db, RawSqlite &) { db.insert(QStringLiteral("t"), QStringLiteral("id,n"), {QStringLiteral("a"), 0}); }},
    {"AWriteUnderTheSchemasName", nullptr,
     [](KDB &db, RawSqlite &) {
         // main.t and t are the same table. A count kept under the plain name must still follow
         // this write.
         static int next = 0;
         db.insert(QStringLiteral("main.t"), QStringLiteral("id,n"), {QStringLiteral("m%1").arg(next++), 0});
     }},
    {"AStatementOfItsOwn", nullptr,
     [](KDB &db, RawSqlite &) {
         // The table is named only inside the SQL text. Row a goes from 1 to 2 and then to 3, so
         // it leaves n < 3 in the second run.
         db._tryExecDML(QStringLiteral("UPDATE t SET n = n + 1 WHERE id = ?"), {QStringLiteral("a")});
     }},
    {"AWriteOfAnotherConnection", nullptr,
     [](KDB &, RawSqlite &other) { other.exec(QStringLiteral("DELETE FROM t WHERE id = 'a'")); }},
    {"AWriteInAStepThatWasUndone", nullptr,
     [](KDB &db, RawSqlite &) {
         db.beginTransaction(KDBAccess::Write);
         db.beginStep();
         db.deleteRows(QStringLiteral("t"), KDBClause("id = ?", {QStringLiteral("b")}));
         int n = 0;
         // Counts 1 inside the step, as b is deleted there. After undoStep the answer must be 2
         // again.
         db.count(QStringLiteral("t"), n, KDBClause("n < ?", {3}));
         db.undoStep();
         db.endTransaction(true);
     }},
};

INSTANTIATE_TEST_SUITE_P(Writes, KDBFollowedCountTest, ::testing::ValuesIn(kFollowedWrites),
                         [](const ::testing::TestParamInfo<FollowedWrite> &info) { return info.param.name; });

TEST_F(KDBTransactionTest, AKeptCountFollowsAnInsertWithoutCountingAgain)
{
    m_raw->exec(QStringLiteral("INSERT INTO t (id, n) VALUES ('a', 1), ('b', 5)"));
    m_db.setCountsFollowWrites(true);
    int n = -1;
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("n < ?", {3})));
    EXPECT_EQ(n, 1);
    // Started after the first count, so it shows only what the writes and the later counts send.
    StatementLog log(m_db);
    ASSERT_TRUE(insert("c"));
    // Row c came in with n NULL and did not match. It enters here, and b enters with the next
    // update, so the count follows from 1 to 3.
    ASSERT_TRUE(m_db.update(QStringLiteral("t"), KDBClause("n = ?", {2}), KDBClause("id = 'c'")));
    ASSERT_TRUE(m_db.update(QStringLiteral("t"), KDBClause("n = ?", {0}), KDBClause("id = 'b'")));
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("n < ?", {3})));
    EXPECT_EQ(n, 3);
    // The search text is the exact condition, so it rules out a repeat of this count but leaves
    // room for other statements used to follow the writes.
    EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*) FROM t WHERE n < ?")), 0)
        << log.statements().join('\n').toStdString();

    // Off, as after every open: the write makes it stale.
    m_db.setCountsFollowWrites(false);
    ASSERT_TRUE(m_db.deleteRows(QStringLiteral("t"), KDBClause("id = 'a'")));
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), n, KDBClause("n < ?", {3})));
    EXPECT_EQ(n, 2);
    // The log still covers the whole test. The one match is therefore the count after the delete,
    // which had to be taken again.
    EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*) FROM t WHERE n < ?")), 1);
}

TEST_F(KDBTransactionTest, FoundColumnsAreKeptMissingOnesAskedAgain)
{
    StatementLog log(m_db);
    bool exists = false;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_db.isColumnExist(QStringLiteral("t"), QStringLiteral("N"), exists));
        EXPECT_TRUE(exists);
    }
    // Three questions, one look at the table. The answer also holds for N, since the name is
    // compared without regard to case.
    EXPECT_EQ(log.count(QStringLiteral("PRAGMA table_info")), 1);

    ASSERT_TRUE(m_db.isColumnExist(QStringLiteral("t"), QStringLiteral("late"), exists));
    EXPECT_FALSE(exists);
    // Added by the other connection, without KDB being told. Had the answer "missing" been kept,
    // the next call would still say false, so only columns that were found may be remembered.
    m_raw->exec(QStringLiteral("ALTER TABLE t ADD late TEXT"));
    ASSERT_TRUE(m_db.isColumnExist(QStringLiteral("t"), QStringLiteral("late"), exists));
    EXPECT_TRUE(exists);
}

} // namespace
