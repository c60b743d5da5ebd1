/*
 * Runs the SQLite wrapper against real files in a temporary directory. A CppSQLite3DB lends
 * prepared statements to cursors (CppSQLite3Query) and to held statements (CppSQLite3Statement),
 * and takes them back for reuse when those objects go. That is why many tests wrap such objects in
 * a block of their own before closing the connection. Differences of statementsPrepared() show
 * whether a text was reused or prepared again, and RawSqlite serves as a second connection that
 * takes locks or changes the schema. Failures arrive as CppSQLite3Exception, whose code and
 * message are both checked.
 */
#include <gtest/gtest.h>

#include "storagetestsupport.h"

#include "cppsqlite3.h"

#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The string is returned by value. Used as path16(...).c_str() inside a call, the temporary lives
// until that call ends, so the pointer must not be stored for later.
std::u16string path16(const QString &path)
{
    return path.toStdU16String();
}

class CppSQLite3Test : public ::testing::Test
{
protected:
    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // Works once per test: a second call would find t already there and throw.
    // ExecDMLReportsTheExecuteErrorText relies on just that error. The column big exists for
    // values beyond 32 bits.
    void openFresh(CppSQLite3DB &db)
    {
        db.open(path16(file("test.db")).c_str());
        db.execDML("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, big INTEGER)");
    }

    // Belongs to the fixture, so it outlives the connections that the test bodies declare as
    // locals, and the folder is removed only after they are gone.
    QTemporaryDir m_dir;
};

// Copies the text into a std::string, because the exception that owns the message is a temporary
// and dies at the end of the return statement.
std::string messageOf(int code, const char *detail)
{
    return CppSQLite3Exception(code, detail).errorMessage();
}

TEST(CppSQLite3ExceptionTest, MessageNamesTheCodeThenTheNumberThenTheDetail)
{
    struct Case
    {
        int code;
        const char *detail;
        const char *message;
    };
    // The format is NAME[code]: detail. Codes without a name, negative ones included, become
    // UNKNOWN_ERROR but keep their number, and a null detail reads as empty text.
    const Case cases[] = {
        {0, "x", "KDB_OK[0]: x"},
        {5, "database is locked", "KDB_BUSY[5]: database is locked"},
        {11, "malformed", "KDB_CORRUPT[11]: malformed"},
        {25, "r", "KDB_RANGE[25]: r"},
        {100, "", "KDB_ROW[100]: "},
        {101, "d", "KDB_DONE[101]: d"},
        // The names stop at 25: "not a database" has none of its own.
        {26, "file is not a database", "UNKNOWN_ERROR[26]: file is not a database"},
        {1000, "Database not open", "CPPSQLITE_ERROR[1000]: Database not open"},
        {-3, nullptr, "UNKNOWN_ERROR[-3]: "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(messageOf(c.code, c.detail), c.message) << c.code;
}

TEST(CppSQLite3ExceptionTest, CopiesOwnTheirTextAndFreeSqliteDetail)
{
    // A detail allocated by SQLite is released by the exception (the leak
    // checker of the sanitizer build would report it otherwise).
    char *detail = sqlite3_mprintf("detail %d", 7);
    // Allocated on the heap so that it can be deleted before its copies are read. Copies that
    // merely shared its pointer would then read freed memory.
    auto *original = new CppSQLite3Exception(1, detail, true);
    CppSQLite3Exception copy(*original);
    // Starts with a text of its own, so the assignment has to replace an existing message and not
    // just fill an empty object.
    CppSQLite3Exception assigned(2, "other");
    assigned = *original;
    delete original;
    EXPECT_STREQ(copy.errorMessage(), "KDB_ERROR[1]: detail 7");
    EXPECT_STREQ(assigned.errorMessage(), "KDB_ERROR[1]: detail 7");
    EXPECT_EQ(assigned.errorCode(), 1);
}

TEST_F(CppSQLite3Test, StatementsNeedAnOpenConnection)
{
    CppSQLite3DB db;
    try {
        db.execDML("CREATE TABLE t (a)");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_EQ(e.errorCode(), CPPSQLITE_ERROR);
        EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Database not open");
    }
    EXPECT_THROW(db.execQuery("SELECT 1"), CppSQLite3Exception);
    // Closing a connection that was never opened is no error, unlike running a statement on it.
    EXPECT_NO_THROW(db.close());
}

TEST_F(CppSQLite3Test, OpenInAMissingFolderFailsWithCantOpen)
{
    CppSQLite3DB db;
    try {
        db.open(path16(file("missing/test.db")).c_str());
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_EQ(e.errorCode(), 14);
        // Finding the prefix at position 0 is a starts-with test. Only the name and number are
        // fixed here, since the rest is the wording of the SQLite library.
        EXPECT_EQ(std::string(e.errorMessage()).rfind("KDB_CANTOPEN[14]: ", 0), 0u) << e.errorMessage();
    }
    EXPECT_FALSE(db.isOpen());
}

TEST_F(CppSQLite3Test, AFileThatIsNoDatabaseFailsAtTheFirstRead)
{
    QFile garbage(file("garbage.db"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    CppSQLite3DB db;
    // SQLite does not read the file header while opening, so this call succeeds. The first
    // statement that needs a page discovers that the 4096 bytes are no database.
    db.open(path16(file("garbage.db")).c_str());
    try {
        db.tableExists("test");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_EQ(e.errorCode(), 26);
        EXPECT_EQ(std::string(e.errorMessage()), "UNKNOWN_ERROR[26]: file is not a database");
    }
}

TEST_F(CppSQLite3Test, ExecDMLReportsTheExecuteErrorText)
{
    CppSQLite3DB db;
    openFresh(db);
    try {
        db.execDML("CREATE TABLE t (a)");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_EQ(e.errorCode(), 1);
        EXPECT_STREQ(e.errorMessage(), "KDB_ERROR[1]: table t already exists");
    }
}

TEST_F(CppSQLite3Test, ValuesAreBoundNotSpliced)
{
    CppSQLite3DB db;
    openFresh(db);
    // The result is the number of changed rows. 1 << 40 does not fit into 32 bits, so reading it
    // back intact below proves that the value travels as a 64-bit integer both ways.
    EXPECT_EQ(db.execDML("INSERT INTO t (id, n, big) VALUES (?, ?, ?)",
                         {std::string("it's; DROP TABLE t; --"), std::int64_t(3), std::int64_t(1) << 40}),
              1);
    CppSQLite3Query query =
        db.execQuery("SELECT id, n, big FROM t WHERE id = ?", {std::string("it's; DROP TABLE t; --")});
    ASSERT_FALSE(query.eof());
    EXPECT_STREQ(query.getStringField("id"), "it's; DROP TABLE t; --");
    EXPECT_EQ(query.getIntField("n"), 3);
    EXPECT_EQ(query.getInt64Field("big"), std::int64_t(1) << 40);
    // A table name is bound too: a name that would rewrite the query finds nothing.
    EXPECT_TRUE(db.tableExists("t"));
    // Spliced into the query, this name would turn the condition into one that is true for every
    // row, and the answer would be true.
    EXPECT_FALSE(db.tableExists("x' OR '1'='1"));
}

TEST_F(CppSQLite3Test, ValuesMustMatchThePlaceholders)
{
    CppSQLite3DB db;
    openFresh(db);
    // One placeholder with no value, then one placeholder with two values: both mismatches throw.
    // SQLite alone would treat the unbound placeholder as NULL and insert a row, which the count
    // of 0 below rules out.
    EXPECT_THROW(db.execDML("INSERT INTO t (id) VALUES (?)", {}), CppSQLite3Exception);
    EXPECT_THROW(db.execDML("INSERT INTO t (id) VALUES (?)", {std::string("a"), std::string("b")}),
                 CppSQLite3Exception);
    EXPECT_EQ(db.execScalar("SELECT COUNT(*) FROM t"), 0);
}

TEST_F(CppSQLite3Test, ScalarNeedsARowAndGivesTheNullValueForNull)
{
    CppSQLite3DB db;
    openFresh(db);
    // The third argument replaces a NULL result only. A real value such as 42 is returned as it
    // is, and a query without any row is an error, not a NULL.
    EXPECT_EQ(db.execScalar("SELECT NULL", {}, -7), -7);
    EXPECT_EQ(db.execScalar("SELECT 42", {}, -7), 42);
    try {
        db.execScalar("SELECT n FROM t");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Invalid scalar query");
    }
}

TEST_F(CppSQLite3Test, FieldNamesMatchExactlyAndIndexesAreChecked)
{
    CppSQLite3DB db;
    openFresh(db);
    db.execDML("INSERT INTO t (id, n) VALUES ('a', NULL)");
    CppSQLite3Query query = db.execQuery("SELECT id, n FROM t");
    // Indexes start at 0 in the order of the SELECT list, so id is 0 and n is 1.
    EXPECT_EQ(query.fieldIndex("n"), 1);
    try {
        // The comparison is case-sensitive, although SQL itself would accept ID for the column id.
        query.fieldIndex("ID");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Invalid field name requested");
    }
    EXPECT_THROW(query.fieldIndex(nullptr), CppSQLite3Exception);
    try {
        // With two columns the valid indexes are 0 and 1, so 2 is the first one past the end. The
        // -1 below covers the other side.
        query.fieldDataType(2);
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    }
    EXPECT_THROW(query.fieldDataType(-1), CppSQLite3Exception);
    // n is NULL in this row, so the caller's default comes back, for the integer and the text
    // reading alike.
    EXPECT_EQ(query.getIntField("n", -5), -5);
    EXPECT_STREQ(query.getStringField(1, "null"), "null");
}

TEST_F(CppSQLite3Test, ACursorWalksItsRowsAndIsMovedNotCopied)
{
    CppSQLite3DB db;
    openFresh(db);
    db.execDML("INSERT INTO t (id, n) VALUES ('a', 1), ('b', 2)");

    // A default-constructed cursor has no statement. Even eof() throws on it, so it cannot be
    // mistaken for a result without rows.
    CppSQLite3Query empty;
    EXPECT_THROW(empty.eof(), CppSQLite3Exception);

    CppSQLite3Query source = db.execQuery("SELECT n FROM t ORDER BY n");
    CppSQLite3Query target;
    target = std::move(source);
    try {
        // Reading the moved-from cursor is deliberate. If it still had the statement, two objects
        // would finalize the same one.
        source.eof();
        FAIL() << "the source kept its statement";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    }
    // execQuery already stands on the first row. The loop order is therefore to test eof(), read
    // the fields and then call nextRow(). With the rows 1 and 2, the second nextRow() reaches the
    // end.
    ASSERT_FALSE(target.eof());
    EXPECT_EQ(target.getIntField(0), 1);
    target.nextRow();
    EXPECT_EQ(target.getIntField(0), 2);
    target.nextRow();
    EXPECT_TRUE(target.eof());

    // Assigning over a cursor finalizes its statement, so the connection closes.
    target = db.execQuery("SELECT n FROM t");
    // Leaves the cursor empty while the object itself lives on. Without the release of its
    // statement, the close below would be refused.
    target = CppSQLite3Query();
    EXPECT_NO_THROW(db.close());
}

TEST_F(CppSQLite3Test, CloseIsRefusedWhileACursorLives)
{
    CppSQLite3DB db;
    openFresh(db);
    {
        // Still alive while close() is tried. The end of this block destroys it, which is what
        // lets the second close() succeed.
        CppSQLite3Query query = db.execQuery("SELECT * FROM t");
        try {
            db.close();
            FAIL() << "no exception";
        } catch (const CppSQLite3Exception &e) {
            EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Unable to close database");
        }
        // A refused close changes nothing: the connection stays usable and can be closed later.
        EXPECT_TRUE(db.isOpen());
    }
    db.close();
    EXPECT_FALSE(db.isOpen());
}

TEST_F(CppSQLite3Test, ALockedFileFailsWithBusyOnceTheTimeoutIsOver)
{
    CppSQLite3DB db;
    EXPECT_EQ(db.busyTimeout(), 60000);
    openFresh(db);
    // The default of 60000 milliseconds would make the locked insert wait a full minute before
    // failing. Zero makes it fail at once.
    db.setBusyTimeout(0);
    testsupport::RawSqlite other(file("test.db"));
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    try {
        db.execDML("INSERT INTO t (id) VALUES (?)", {std::string("a")});
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception &e) {
        // 5 is SQLITE_BUSY. The same insert succeeds after the other connection rolls back, so the
        // failed attempt leaves nothing behind that blocks it.
        EXPECT_EQ(e.errorCode(), 5);
    }
    other.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(db.execDML("INSERT INTO t (id) VALUES (?)", {std::string("a")}), 1);
}

// ---------------------------------------------------------------------------
// Statements kept per connection

TEST_F(CppSQLite3Test, ATextIsPreparedOnceAndItsValuesDoNotStay)
{
    CppSQLite3DB db;
    openFresh(db);
    // Taken after openFresh, so that the statements which set up the table are not counted.
    const int before = db.statementsPrepared();
    for (std::int64_t n = 1; n <= 5; ++n) {
        EXPECT_EQ(
            db.execDML("INSERT INTO t (id, n) VALUES (?, ?)", {std::string("id") + std::to_string(n), n}), 1);
        // Each round looks for the id it has just inserted. A binding left over from the round
        // before would return the previous n and fail the comparison.
        CppSQLite3Query query =
            db.execQuery("SELECT n FROM t WHERE id = ?", {std::string("id") + std::to_string(n)});
        ASSERT_FALSE(query.eof());
        EXPECT_EQ(query.getIntField(0), n);
    }
    // Ten runs but only two texts: the insert and the select are each prepared in the first round
    // and reused in the other four.
    EXPECT_EQ(db.statementsPrepared() - before, 2);
    // A statement taken back is reset: it holds no lock, so another
    // connection can write at once.
    testsupport::RawSqlite other(file("test.db"));
    other.exec(QStringLiteral("BEGIN EXCLUSIVE; COMMIT"));
}

TEST_F(CppSQLite3Test, AHeldStatementRunsAgainAndAgainWithNewValues)
{
    CppSQLite3DB db;
    openFresh(db);
    const int before = db.statementsPrepared();
    {
        CppSQLite3Statement insert = db.prepare("INSERT INTO t (id, n) VALUES (?, ?)");
        CppSQLite3Statement find = db.prepare("SELECT n, id FROM t WHERE n >= ? ORDER BY n");
        // Round n finds only its own row: the rows inserted so far go up to n, and the condition
        // asks for n and above.
        for (std::int64_t n = 1; n <= 5; ++n) {
            EXPECT_EQ(insert.run({std::string("id") + std::to_string(n), n}), 1);
            CppSQLite3Values row;
            // run() returns the number of changes, which is 0 for a SELECT, and hands over the
            // first row through the pointer.
            EXPECT_EQ(find.run({n}, &row), 0);
            EXPECT_EQ(row, (CppSQLite3Values{n, std::string("id") + std::to_string(n)})) << n;
            // Reset after its first row: another connection can write at once.
            testsupport::RawSqlite other(file("test.db"));
            other.exec(QStringLiteral("BEGIN EXCLUSIVE; COMMIT"));
        }
        // Filled beforehand, so that an empty row afterwards shows that run() clears it when
        // nothing matches. The largest n stored is 5 and the search starts at 9.
        CppSQLite3Values row{std::int64_t(7)};
        find.run({std::int64_t(9)}, &row);
        EXPECT_TRUE(row.empty()) << "no row";
        EXPECT_TRUE(find.isReadOnly());
        EXPECT_FALSE(insert.isReadOnly());
    }
    EXPECT_EQ(db.statementsPrepared() - before, 2);
    // Given back to the connection's statements: the same text runs without
    // being prepared again.
    EXPECT_EQ(db.execDML("INSERT INTO t (id, n) VALUES (?, ?)", {std::string("id6"), std::int64_t(6)}), 1);
    EXPECT_EQ(db.statementsPrepared() - before, 2);
}

TEST_F(CppSQLite3Test, AHeldStatementsFirstRowKeepsEachKindOfValue)
{
    CppSQLite3DB db;
    // A UTF-8 file, as new histories are: a blob reads as its own bytes.
    db.open(path16(file("utf8.db")).c_str());
    // Has to come before anything is stored, because SQLite fixes the encoding of a database once
    // it has content.
    db.execDML("PRAGMA encoding = 'UTF-8'");
    CppSQLite3Statement select = db.prepare("SELECT NULL, 42, 2.5, 'text', x'41420043', x''");
    CppSQLite3Values row;
    select.run({}, &row);
    // NULL becomes nullptr and the real number 2.5 arrives as text. The blob keeps its zero byte
    // because its length is carried along (41 42 00 43 is four bytes), and an empty blob is an
    // empty string, not NULL.
    EXPECT_EQ(row, (CppSQLite3Values{nullptr, std::int64_t(42), std::string("2.5"), std::string("text"),
                                     std::string("AB\0C", 4), std::string()}));
}

TEST_F(CppSQLite3Test, AFailedRunOfAHeldStatementThrowsAndLeavesItReady)
{
    CppSQLite3DB db;
    openFresh(db);
    CppSQLite3Statement insert = db.prepare("INSERT INTO t (id) VALUES (?)");
    // Stores the key that the next run collides with. Both the constraint failure and the wrong
    // number of values must leave the statement fit for the successful run with b.
    insert.run({std::string("a")});
    try {
        insert.run({std::string("a")});
        ADD_FAILURE() << "a duplicate key must fail";
    } catch (const CppSQLite3Exception &e) {
        EXPECT_EQ(e.errorCode(), SQLITE_CONSTRAINT);
    }
    EXPECT_THROW(insert.run({}), CppSQLite3Exception) << "values that do not match the placeholders";
    EXPECT_EQ(insert.run({std::string("b")}), 1);
    // A default-constructed statement belongs to no connection, so running it throws.
    EXPECT_THROW(CppSQLite3Statement().run({}), CppSQLite3Exception);
}

TEST_F(CppSQLite3Test, CloseWaitsForTheHeldStatementToGo)
{
    CppSQLite3DB db;
    openFresh(db);
    {
        // Merely holding a statement blocks the close. It has not been run and stands on no row.
        CppSQLite3Statement held = db.prepare("SELECT n FROM t");
        EXPECT_THROW(db.close(), CppSQLite3Exception);
        EXPECT_TRUE(db.isOpen());
    }
    db.close();
    EXPECT_FALSE(db.isOpen());
}

TEST_F(CppSQLite3Test, CursorsOfOneTextAliveTogetherEachHaveTheirOwnStatement)
{
    CppSQLite3DB db;
    openFresh(db);
    db.execDML("INSERT INTO t (id, n) VALUES ('a', 1), ('b', 2)");
    const char sql[] = "SELECT n FROM t WHERE n >= ? ORDER BY n";
    const int before = db.statementsPrepared();
    {
        CppSQLite3Query first = db.execQuery(sql, {std::int64_t(1)});
        // The statement of this text is in use by the first cursor. Sharing it would rebind the
        // value and move the first cursor, so a second one is prepared, which makes the difference
        // of two below.
        CppSQLite3Query second = db.execQuery(sql, {std::int64_t(2)});
        EXPECT_EQ(first.getIntField(0), 1);
        EXPECT_EQ(second.getIntField(0), 2);
        first.nextRow();
        EXPECT_EQ(first.getIntField(0), 2);
        second.nextRow();
        EXPECT_TRUE(second.eof());
    }
    EXPECT_EQ(db.statementsPrepared() - before, 2);
    // One of the two was kept.
    CppSQLite3Query again = db.execQuery(sql, {std::int64_t(2)});
    EXPECT_EQ(again.getIntField(0), 2);
    // Still two: the third cursor took a statement that was given back at the end of the block,
    // with its own value bound.
    EXPECT_EQ(db.statementsPrepared() - before, 2);
}

TEST_F(CppSQLite3Test, AKeptStatementSeesTheSchemaAsItIsNow)
{
    CppSQLite3DB db;
    openFresh(db);
    // The cursor is a temporary. Its statement returns to the connection at the end of this line
    // and is the one a later run of the same text can pick up.
    EXPECT_EQ(db.execQuery("SELECT * FROM t").numFields(), 3);
    testsupport::RawSqlite other(file("test.db"));
    other.exec(QStringLiteral("ALTER TABLE t ADD extra TEXT DEFAULT 'x'"));
    db.execDML("INSERT INTO t (id) VALUES (?)", {std::string("a")});
    CppSQLite3Query query = db.execQuery("SELECT * FROM t");
    // The star has to be expanded again after the other connection's change. SQLite re-prepares
    // while it steps, so a column count taken before the first step could still be three.
    EXPECT_EQ(query.numFields(), 4);
    EXPECT_STREQ(query.getStringField("extra"), "x");
}

TEST_F(CppSQLite3Test, AFailedStatementIsPreparedAfreshNextTime)
{
    CppSQLite3DB db;
    openFresh(db);
    const char sql[] = "INSERT INTO t (id) VALUES (?)";
    db.execDML(sql, {std::string("a")});
    EXPECT_THROW(db.execDML(sql, {std::string("a")}), CppSQLite3Exception);
    // Read after the failure, so the difference covers only the next run. It is 1, which shows
    // that the failed statement was not kept for reuse.
    const int before = db.statementsPrepared();
    EXPECT_EQ(db.execDML(sql, {std::string("b")}), 1);
    EXPECT_EQ(db.statementsPrepared() - before, 1);
    EXPECT_EQ(db.execScalar("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(CppSQLite3Test, TheLeastRecentlyUsedStatementsGoFirst)
{
    CppSQLite3DB db;
    openFresh(db);
    const auto text = [](int n) { return "SELECT " + std::to_string(n); };
    // 300 different texts, more than the connection keeps. The exact limit is not fixed by this
    // test: any from 1 to 299 lets text 299 survive and drops text 0.
    for (int n = 0; n < 300; ++n)
        db.execScalar(text(n).c_str());
    const int before = db.statementsPrepared();
    db.execScalar(text(299).c_str());
    EXPECT_EQ(db.statementsPrepared(), before) << "a recent text is still kept";
    db.execScalar(text(0).c_str());
    EXPECT_EQ(db.statementsPrepared(), before + 1) << "the oldest one was given up";
    db.close();
    EXPECT_FALSE(db.isOpen()) << "kept statements do not keep the connection open";
}

TEST_F(CppSQLite3Test, ACursorMayOutliveItsConnection)
{
    // Held by pointer so that the connection object can be destroyed while the cursor declared
    // after it is still in use.
    auto db = std::make_unique<CppSQLite3DB>();
    openFresh(*db);
    db->execDML("INSERT INTO t (id, n) VALUES ('a', 1), ('b', 2)");
    CppSQLite3Query query = db->execQuery("SELECT n FROM t ORDER BY n");
    db.reset();
    // The connection lives on until its last statement goes (the sanitizer
    // build reports a leak otherwise).
    EXPECT_EQ(query.getIntField(0), 1);
    query.nextRow();
    EXPECT_EQ(query.getIntField(0), 2);
    // Gives up the statement explicitly. From here on the cursor behaves like one that was never
    // given a result.
    query.finalize();
    EXPECT_THROW(query.eof(), CppSQLite3Exception);
}

TEST_F(CppSQLite3Test, TheTraceSeesEveryStatementAndTriggerAsItRuns)
{
    CppSQLite3DB db;
    openFresh(db);
    // Two statements in one text, and both must run, since the trace below expects the trigger to
    // fire.
    db.execDML("CREATE TABLE log (id TEXT); CREATE TRIGGER t_logged AFTER INSERT ON t BEGIN INSERT INTO log "
               "VALUES (new.id); END");
    std::vector<std::string> seen;
    // Installed after the setup, so the CREATE statements do not appear in the list. An empty
    // function switches it off again, which is why SELECT 1 is missing as well.
    db.setTrace([&](const char *sql) { seen.emplace_back(sql); });
    db.execDML("INSERT INTO t (id) VALUES (?)", {std::string("a")});
    db.execScalar("SELECT COUNT(*) FROM log");
    db.setTrace({});
    db.execScalar("SELECT 1");
    // Texts appear with their placeholders and not with the bound values. What a trigger runs is
    // marked by a leading "--".
    EXPECT_EQ(seen,
              (std::vector<std::string>{"INSERT INTO t (id) VALUES (?)", "-- TRIGGER t_logged",
                                        "-- INSERT INTO log VALUES (new.id)", "SELECT COUNT(*) FROM log"}));
}

// kx_occurrences gives what the ranking's replace() arithmetic gives, for
// texts as they may be stored: broken UTF-8, NUL bytes, blobs, numbers.
TEST(CppSQLite3OccurrencesTest, CountsAsTheReplaceArithmeticDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CppSQLite3DB db;
    // Kept in a variable because the pointer passed to open() refers into this string and must
    // stay valid during the call.
    const QString path = dir.filePath(QStringLiteral("occurrences.db"));
    db.open(reinterpret_cast<const char16_t *>(path.utf16()));
    db.execDML("PRAGMA encoding = 'UTF-8'");
    // The columns have no declared type, so SQLite converts nothing: 12121 stays an integer, 1.5 a
    // real and the X'...' values blobs.
    db.execDML("CREATE TABLE x (v); CREATE TABLE y (v)");
    db.execDML(
        "INSERT INTO x (v) VALUES ('aaaaa'), ('abcabc'), ('ab'), ('a'), (''), (NULL), (12121), (1.5), "
        "('数据 数据数据'), ('ðð s'), ('Patent patent PATENT'), "
        "(CAST(X'C3616280' AS TEXT)), (CAST(X'6162C3A96162' AS TEXT)), (CAST(X'80806180' AS TEXT)), "
        "(CAST(X'61620061626162' AS TEXT)), (CAST(X'0061' AS TEXT)), (CAST(X'E6958461E695' AS TEXT)), "
        "(X'616261'), (X'C3616280'), (CAST(X'C3C3C3618080' AS TEXT)), (CAST(X'61C3806162' AS TEXT))");
    // Contains the empty text on purpose. Dividing by its length of 0 gives NULL in SQLite, and
    // kx_occurrences has to give NULL there too.
    db.execDML("INSERT INTO y (v) VALUES ('a'), ('aa'), ('ab'), ('abc'), ('b'), ('1'), ('21'), ('.'), ('数据'), "
               "('ð'), ('patent'), ('Patent'), (CAST(X'6180' AS TEXT)), (CAST(X'80' AS TEXT)), "
               "(CAST(X'C3' AS TEXT)), (CAST(X'0061' AS TEXT)), (CAST(X'6100' AS TEXT)), "
               "(CAST(X'C380' AS TEXT)), (CAST(X'95' AS TEXT)), (CAST(X'61C3' AS TEXT)), (''), "
               "('longer than every text here')");
    // Selects only the pairs that disagree. For 'aaaaa' and 'aa', replace() removes two pairs and
    // leaves one letter, so (5 - 1) / 2 = 2. IS NOT counts two NULLs as equal and a NULL against a
    // number as different, while <> would drop such a pair unnoticed.
    CppSQLite3Query differing = db.execQuery(
        "SELECT hex(x.v), hex(y.v), kx_occurrences(x.v, y.v), (length(x.v) - length(replace(x.v, y.v, ''))) "
        "/ length(y.v) FROM x, y WHERE kx_occurrences(x.v, y.v) IS NOT (length(x.v) - length(replace(x.v, "
        "y.v, ''))) / length(y.v)");
    std::string report;
    for (; !differing.eof(); differing.nextRow())
        report += std::string(differing.getStringField(0, "NULL")) + " / " + differing.getStringField(1, "NULL") +
                  ": " + differing.getStringField(2, "NULL") + " instead of " +
                  differing.getStringField(3, "NULL") + "\n";
    EXPECT_EQ(report, std::string());
    // An empty report would also come from empty tables. The 21 texts and 22 search terms give 462
    // pairs, so this makes sure that the comparison had its input.
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM x, y"), 21 * 22) << "every pair was compared";
}

} // namespace
