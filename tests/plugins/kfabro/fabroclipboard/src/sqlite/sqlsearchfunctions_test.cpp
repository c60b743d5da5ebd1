#include <gtest/gtest.h>

#include "sqlsearchfunctions.h"

#include <sqlite3.h>

#include <string>

namespace {

// A connection of its own in memory, with the search's functions.
class SearchFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        ASSERT_EQ(registerSearchFunctions(m_db), SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(m_db); }

    void exec(const char *sql)
    {
        ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    // The rows of a statement, each column's text joined with " | ", one line each.
    std::string lines(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        std::string text;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char *value = sqlite3_column_text(statement, i);
                text +=
                    (i ? " | " : "") + std::string(value ? reinterpret_cast<const char *>(value) : "NULL");
            }
            text += "\n";
        }
        sqlite3_finalize(statement);
        return text;
    }

    sqlite3 *m_db = nullptr;
};

// kx_contains answers what LIKE answers for texts as they may be stored
// (broken and overlong UTF-8, characters SQLite reads otherwise, NUL bytes,
// blobs, numbers) and for words with LIKE's wildcards, case folded for ASCII
// only, short and long, at the start, the end and across the 16-byte blocks
// it tests at once.
TEST_F(SearchFunctionsTest, ContainsAnswersAsLikeDoes)
{
    exec("PRAGMA encoding = 'UTF-8'; CREATE TABLE x (v); CREATE TABLE y (v)");
    exec("INSERT INTO x (v) VALUES ('aaaaa'), ('abcabc'), ('ab'), ('a'), (''), (NULL), (12121), (1.5), "
         "('数据 数据数据'), ('ðð s'), ('Patent patent PATENT'), ('HELLO World'), ('mixed ÄÖÜ äöü'), "
         "('a©b'), ('emoji 😀 smile'), ('50% off_sale now'), "
         "('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxNeedleyyyyyyyyyyyyyyyyyyyyyyyy'), "
         "('0123456789abcdef0123456789abcdeF'), ('the end is the END'), "
         "(CAST(X'C3616280' AS TEXT)), (CAST(X'6162C3A96162' AS TEXT)), (CAST(X'80806180' AS TEXT)), "
         "(CAST(X'61620061626162' AS TEXT)), (CAST(X'0061' AS TEXT)), (CAST(X'E6958461E695' AS TEXT)), "
         "(X'616261'), (X'C3616280'), (CAST(X'C3C3C3618080' AS TEXT)), (CAST(X'61C3806162' AS TEXT)), "
         "(CAST(X'E09FBF61' AS TEXT)), (CAST(X'DFBF61' AS TEXT)), (CAST(X'EFBFBE61' AS TEXT)), "
         "(CAST(X'EFBFBF' AS TEXT)), (CAST(X'EFBFBD' AS TEXT)), (CAST(X'EDA08061' AS TEXT)), "
         "(CAST(X'F888808080616263' AS TEXT)), (CAST(X'F490808061' AS TEXT)), (CAST(X'61A962' AS TEXT)), "
         "(CAST(X'C3A9A9' AS TEXT)), (CAST(X'C0A1' AS TEXT)), (CAST(X'41424300444546' AS TEXT)), "
         // Broken only after a match, or only before one.
         "(CAST(X'616280' AS TEXT)), (CAST(X'616263C3' AS TEXT)), (CAST(X'6162636465F8' AS TEXT)), "
         "(CAST(X'C0AF616263' AS TEXT))");
    exec("INSERT INTO y (v) VALUES ('a'), ('A'), ('ab'), ('AB'), ('aB'), ('abc'), ('b'), ('1'), ('21'), "
         "('.'), "
         "('数据'), ('据数'), ('ð'), ('Ð'), ('patent'), ('PaTeNt'), ('hello'), ('world'), ('ä'), ('Ä'), "
         "('©'), ('😀'), ('%'), ('_'), ('a%b'), ('a_b'), ('0%off'), ('off_s'), ('needle'), ('NEEDLEy'), "
         "('xneedle'), ('yyy'), ('def0123456789abcdef'), ('the end'), ('END'), (''), (7), "
         "(CAST(X'6180' AS TEXT)), (CAST(X'80' AS TEXT)), (CAST(X'C3' AS TEXT)), (CAST(X'0061' AS TEXT)), "
         "(CAST(X'6100' AS TEXT)), (CAST(X'C380' AS TEXT)), (CAST(X'95' AS TEXT)), (CAST(X'61C3' AS TEXT)), "
         "(CAST(X'DFBF' AS TEXT)), (CAST(X'EFBFBD' AS TEXT)), (CAST(X'EFBFBE' AS TEXT)), "
         "(CAST(X'A9' AS TEXT)), (CAST(X'C3A9' AS TEXT)), (CAST(X'444546' AS TEXT)), "
         "('longer than every text here, longer than every text here, longer than every text')");
    EXPECT_EQ(
        lines("SELECT hex(x.v), hex(y.v), kx_contains(x.v, y.v), x.v LIKE ('%' || y.v || '%') FROM x, y "
              "WHERE kx_contains(x.v, y.v) IS NOT (x.v LIKE ('%' || y.v || '%'))"),
        std::string());
    EXPECT_EQ(lines("SELECT count(*) FROM x, y"), std::to_string(45 * 52) + "\n")
        << "every pair was compared";
    // The table holds both answers many times over: the comparison above
    // cannot pass by both sides failing alike.
    EXPECT_EQ(lines("SELECT count(*) > 100, count(*) < 45 * 52 FROM x, y WHERE kx_contains(x.v, y.v)"),
              "1 | 1\n");
}

TEST_F(SearchFunctionsTest, ContainsRefusesAPatternBeyondTheLimitAsLikeDoes)
{
    sqlite3_limit(m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 8);
    for (const char *sql :
         {"SELECT 'abcdefghij' LIKE '%abcdefg%'", "SELECT kx_contains('abcdefghij', 'abcdefg')"}) {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &error), SQLITE_ERROR) << sql;
        EXPECT_STREQ(error, "LIKE or GLOB pattern too complex") << sql;
        sqlite3_free(error);
    }
    EXPECT_EQ(lines("SELECT kx_contains('abcdefghij', 'abcdef'), 'abcdefghij' LIKE '%abcdef%'"), "1 | 1\n");
}

} // namespace
