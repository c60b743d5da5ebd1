// KDB::execQueryInParts: one reading of the file in parts, at the same time
// on read-only connections where the operation's transaction allows it.
#include <gtest/gtest.h>

#include "storagetestsupport.h"
#include "testsupport.h"

#include "kdb.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using testsupport::RawSqlite;
using testsupport::StatementLog;

// What one part's statement gave, and where it ran.
struct PartRead
{
    std::vector<qint64> ids;
    // The connection's own temporary tables: the store's connection has one,
    // the read-only connections none.
    qint64 temporaryTables = -1;
    std::thread::id thread;
    int calls = 0;
};

class KDBPartsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("parts.db"));
        {
            RawSqlite raw(m_path);
            raw.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER)"));
            for (int id = 1; id <= 40; ++id)
                raw.exec(QStringLiteral("INSERT INTO t (id, n) VALUES (?, ?)"), {id, id * 10});
        }
        ASSERT_TRUE(m_db.open(m_path));
        // Only the store's own connection has it.
        ASSERT_TRUE(m_db._tryExecDML(QStringLiteral("CREATE TEMP TABLE mine (x)")));
    }

    // Four ranges of ids, read with `sql` (its last two values the range).
    bool readParts(const QString &sql, std::vector<PartRead> &reads)
    {
        const QList<QVariantList> parts = {{1, 10}, {11, 20}, {21, 30}, {31, 40}};
        reads.assign(std::size_t(parts.size()), PartRead());
        return m_db.execQueryInParts(sql, parts, [&reads](int part, KDBQuery &query) {
            PartRead &read = reads[std::size_t(part)];
            ++read.calls;
            read.ids.clear();
            read.thread = std::this_thread::get_id();
            query.forEachRow([&] {
                read.ids.push_back(query.getInt64Field(0, -1));
                read.temporaryTables = query.getInt64Field(1, -1);
            });
        });
    }

    // The process's open descriptors of the file.
    int openDescriptors() const
    {
        const QString file = QFileInfo(m_path).canonicalFilePath();
        int count = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == file)
                ++count;
        }
        return count;
    }

    static QString rangeQuery()
    {
        return QStringLiteral(
            "SELECT id, (SELECT count(*) FROM sqlite_temp_master) FROM t WHERE id >= ? AND id "
            "<= ? ORDER BY id");
    }

    static std::vector<qint64> range(qint64 first, qint64 last)
    {
        std::vector<qint64> ids;
        for (qint64 id = first; id <= last; ++id)
            ids.push_back(id);
        return ids;
    }

    QTemporaryDir m_dir;
    QString m_path;
    KDB m_db;
};

// A part whose statement fails after some of its rows (abs() of the least
// integer overflows on row 15) is no answer: on a read-only connection, on
// this one after it, or on this one alone.
TEST_F(KDBPartsTest, APartThatFailsMidwayFailsTheReading)
{
    const QString failing = QStringLiteral(
        "SELECT id, 0 FROM t WHERE id >= ? AND id <= ? AND "
        "(CASE WHEN id = 15 THEN abs(-9223372036854775807 - 1) ELSE 1 END) ORDER BY id");
    for (const bool inTransaction : {true, false}) {
        if (inTransaction) {
            m_db.beginTransaction(KDBAccess::Read);
            int rows = 0;
            ASSERT_TRUE(m_db.count(QStringLiteral("t"), rows));
        }
        std::vector<PartRead> reads;
        EXPECT_FALSE(readParts(failing, reads)) << "in a read transaction: " << inTransaction;
        if (inTransaction)
            m_db.endTransaction(true);
        EXPECT_TRUE(readParts(rangeQuery(), reads)) << "the next reading is whole again";
        EXPECT_EQ(reads[1].ids, range(11, 20));
    }
}

TEST_F(KDBPartsTest, InAReadTransactionThePartsRunOnReadOnlyConnectionsAtOnce)
{
    m_db.beginTransaction(KDBAccess::Read);
    int rows = 0;
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), rows));
    std::vector<PartRead> reads;
    ASSERT_TRUE(readParts(rangeQuery(), reads));
    EXPECT_TRUE(m_db.endTransaction(true));

    std::set<std::thread::id> threads;
    for (std::size_t part = 0; part < reads.size(); ++part) {
        EXPECT_EQ(reads[part].ids, range(qint64(part) * 10 + 1, qint64(part) * 10 + 10)) << part;
        EXPECT_EQ(reads[part].temporaryTables, 0) << "part " << part << " ran on the store's connection";
        EXPECT_EQ(reads[part].calls, 1);
        threads.insert(reads[part].thread);
    }
    EXPECT_EQ(threads.size(), reads.size());
    EXPECT_EQ(reads.front().thread, std::this_thread::get_id());
}

// A read-only connection sees only what is committed: inside a write the
// parts must read on the writing connection, or the rows it wrote are missed.
TEST_F(KDBPartsTest, InsideAWriteThePartsRunOnTheStoresConnection)
{
    m_db.beginTransaction(KDBAccess::Write);
    ASSERT_TRUE(m_db.deleteRows(QStringLiteral("t"), KDBClause("id = ?", {3})));
    std::vector<PartRead> reads;
    ASSERT_TRUE(readParts(rangeQuery(), reads));
    EXPECT_TRUE(m_db.endTransaction(false));

    std::vector<qint64> all;
    for (const PartRead &read : reads) {
        EXPECT_EQ(read.temporaryTables, 1);
        EXPECT_EQ(read.thread, std::this_thread::get_id());
        all.insert(all.end(), read.ids.begin(), read.ids.end());
    }
    std::vector<qint64> expected = range(1, 40);
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(all, expected) << "the row deleted in the write is still read";
}

TEST_F(KDBPartsTest, BeforeTheTransactionHasReadThePartsRunOnTheStoresConnection)
{
    m_db.beginTransaction(KDBAccess::Read);
    std::vector<PartRead> reads;
    ASSERT_TRUE(readParts(rangeQuery(), reads));
    EXPECT_TRUE(m_db.endTransaction(true));
    for (const PartRead &read : reads)
        EXPECT_EQ(read.temporaryTables, 1);
}

// A statement that the read-only connections cannot run (it names this
// connection's temporary table) is run again here, part by part.
TEST_F(KDBPartsTest, APartThatFailsOnItsConnectionIsReadAgainHere)
{
    m_db.beginTransaction(KDBAccess::Read);
    int rows = 0;
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), rows));
    std::vector<PartRead> reads;
    ASSERT_TRUE(
        readParts(QStringLiteral("SELECT id, (SELECT count(*) FROM temp.mine) + 1 FROM t WHERE id >= ? "
                                 "AND id <= ? ORDER BY id"),
                  reads));
    EXPECT_TRUE(m_db.endTransaction(true));
    for (std::size_t part = 0; part < reads.size(); ++part) {
        EXPECT_EQ(reads[part].ids, range(qint64(part) * 10 + 1, qint64(part) * 10 + 10));
        EXPECT_EQ(reads[part].calls, 1);
        EXPECT_EQ(reads[part].thread, std::this_thread::get_id());
    }
}

TEST_F(KDBPartsTest, AStatementThatFailsHereFailsTheCall)
{
    m_db.beginTransaction(KDBAccess::Read);
    std::vector<PartRead> reads;
    EXPECT_FALSE(readParts(QStringLiteral("SELECT id FROM missing WHERE id >= ? AND id <= ?"), reads));
    m_db.endTransaction(true);
    KDB closed;
    EXPECT_FALSE(closed.execQueryInParts(rangeQuery(), {{1, 2}}, [](int, KDBQuery &) {}));
}

// Readers of a write-ahead log may each see another commit.
TEST_F(KDBPartsTest, AFileWithAWriteAheadLogIsReadHere)
{
    m_db.close();
    {
        RawSqlite raw(m_path);
        raw.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    }
    ASSERT_TRUE(m_db.open(m_path));
    m_db.beginTransaction(KDBAccess::Read);
    int rows = 0;
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), rows));
    std::vector<PartRead> reads;
    ASSERT_TRUE(readParts(rangeQuery(), reads));
    EXPECT_TRUE(m_db.endTransaction(true));
    for (std::size_t part = 0; part < reads.size(); ++part) {
        EXPECT_EQ(reads[part].ids, range(qint64(part) * 10 + 1, qint64(part) * 10 + 10));
        EXPECT_EQ(reads[part].thread, std::this_thread::get_id());
    }
}

// The read-only connections trace to the store's trace, one at a time, and
// go with the store's connection.
TEST_F(KDBPartsTest, TheReadersTraceTheirStatementsAndCloseWithTheStore)
{
    const int before = openDescriptors();
    {
        StatementLog log(m_db);
        m_db.beginTransaction(KDBAccess::Read);
        int rows = 0;
        ASSERT_TRUE(m_db.count(QStringLiteral("t"), rows));
        std::vector<PartRead> reads;
        ASSERT_TRUE(readParts(rangeQuery(), reads));
        EXPECT_TRUE(m_db.endTransaction(true));
        EXPECT_EQ(log.count(QStringLiteral("FROM t WHERE id >= ? AND id <= ?")), 4)
            << log.statements().join('\n').toStdString();
    }
    EXPECT_EQ(openDescriptors(), before + 4) << "a read-only connection for each part";
    m_db.close();
    EXPECT_EQ(openDescriptors(), 0);
    ASSERT_TRUE(m_db.open(m_path));
    EXPECT_EQ(openDescriptors(), 1);
}

// The full-text index's own upkeep writes its shadow tables only: the
// counts of other tables stay kept over it, those that read the index are
// counted again.
TEST_F(KDBPartsTest, AnUpkeepWriteKeepsTheCountsOfOtherTables)
{
    ASSERT_TRUE(m_db._tryExecDML(QStringLiteral("CREATE VIRTUAL TABLE f USING fts5(x)")));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_db._tryExecDML(QStringLiteral("INSERT INTO f (rowid, x) VALUES (?, 'word')"), {i + 1}));
    const KDBClause indexed("id IN (SELECT rowid FROM f WHERE f MATCH 'word')");
    int all = 0;
    int named = 0;
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), all));
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), named, indexed));
    EXPECT_EQ(all, 40);
    EXPECT_EQ(named, 5);

    StatementLog log(m_db);
    ASSERT_TRUE(m_db.execUpkeepWrite(QStringLiteral("f"),
                                     QStringLiteral("INSERT INTO f (f, rank) VALUES ('merge', ?)"), {-16}));
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), all));
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), named, indexed));
    EXPECT_EQ(all, 40);
    EXPECT_EQ(named, 5);
    EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*) FROM t WHERE 1")), 0)
        << log.statements().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("SELECT COUNT(*) FROM t WHERE id IN")), 1);

    // Any other write makes them stale as before.
    ASSERT_TRUE(m_db._tryExecDML(QStringLiteral("DELETE FROM t WHERE id = 1")));
    ASSERT_TRUE(m_db.count(QStringLiteral("t"), all));
    EXPECT_EQ(all, 39);
    EXPECT_FALSE(m_db.execUpkeepWrite(QStringLiteral("f"), QStringLiteral("INSERT INTO missing VALUES (1)")));
}

} // namespace
