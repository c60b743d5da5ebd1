// The history store against SQLite used directly, on one history of 100,000
// realistic rows. Each "Store" benchmark calls our layers; its "Raw" twin runs
// the same statements (same text, same values) through the sqlite3 C
// interface on a connection of its own, reading the same columns, so the ratio
// of the two is the cost of KDB, CppSQLite3 and the store code.
//
//   storage_benchmark [--benchmark_filter=...] [--rows=N]
#include "kdb.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int g_rows = 100000;

const char *const kWords[] = {
    "the",      "of",      "and",     "to",       "in",       "report", "budget",  "meeting", "quarter",
    "sales",    "project", "plan",    "review",   "customer", "team",   "data",    "total",   "summary",
    "draft",    "final",   "invoice", "order",    "table",    "chart",  "revenue", "cost",    "growth",
    "market",   "product", "design",  "schedule", "contract", "update", "notes",   "agenda",  "action",
    "item",     "result",  "target",  "forecast", "analysis", "figure", "section", "chapter", "appendix",
    "document", "version", "status",  "risk",     "owner",
};
const char *const kSources[] = {"zolq.exe", "qir.exe", "vyp.exe", "chrome.exe", "notepad.exe"};
// Type mix of a working history: mostly text, then pictures, HTML, tables...
const int kTypes[] = {2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 0x22, 0x40, 0x10000, 0x12, 0x100};

struct History
{
    QTemporaryDir dir;
    QString path;
};

std::string sentence(std::mt19937 &random, int words)
{
    // Zipf-like: low indexes far more often.
    std::discrete_distribution<int> pick({50, 40, 35, 30, 28, 9, 8, 8, 7, 7, 6, 6, 6, 5, 5, 5, 5,
                                          4,  4,  4,  4,  4,  3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2,
                                          2,  2,  2,  2,  2,  2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i)
            text += ' ';
        text += kWords[pick(random)];
    }
    return text;
}

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

// Made once: the store creates the schema, then rows go in through SQLite in
// one transaction (the fill itself is not measured).
History &history()
{
    static History *instance = [] {
        auto *h = new History;
        h->path = h->dir.filePath(QStringLiteral("clipbrd.db"));
        {
            clpbrd::KxLocalStorage store;
            store.open(h->path);
        }
        sqlite3 *db = nullptr;
        check(sqlite3_open16(h->path.utf16(), &db), db, "open");
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        check(sqlite3_exec(
                  db,
                  "INSERT INTO localtagstorage_v0 (tag, count, timestamp) VALUES ('work', 0, 1), ('todo', 0, "
                  "1), ('later', 0, 1); INSERT INTO folderstorage_v0 (folderid, folder, count) VALUES "
                  "('f1', 'Work', 0), ('f2', 'Home', 0)",
                  nullptr, nullptr, nullptr),
              db, "tags");
        sqlite3_stmt *insert = nullptr;
        check(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, "
                  "deletemark, tag, folderid, showstate, userid) VALUES (?, ?, '', ?, ?, ?, 0, ?, ?, ?, ?)",
                  -1, &insert, nullptr),
              db, "prepare");
        std::mt19937 random(42);
        std::uniform_int_distribution<int> percent(0, 99);
        std::geometric_distribution<int> length(1.0 / 30);
        const qint64 start = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
        for (int i = 0; i < g_rows; ++i) {
            const std::string id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toStdString();
            const int type = kTypes[random() % (sizeof(kTypes) / sizeof(kTypes[0]))];
            const bool hasText = (type & 2) != 0 || type == 0x100;
            const std::string text =
                hasText ? sentence(random, 1 + std::min(length(random), 330)) : std::string();
            const int p = percent(random);
            const char *tag = p < 8 ? "work" : p < 11 ? "work;todo" : p < 13 ? "later" : "";
            const char *folder = p >= 95 ? "f1" : p >= 93 ? "f2" : "";
            const int showstate = *folder ? 3 : (type & 0x10) ? 1 : 2;
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, type);
            sqlite3_bind_text(insert, 3, kSources[random() % 5], -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, text.c_str(), -1, SQLITE_TRANSIENT);
            // About one copy every 80 seconds over the months before now.
            sqlite3_bind_int64(insert, 5, start + qint64(i) * 80000 + random() % 60000);
            sqlite3_bind_text(insert, 6, tag, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 7, folder, -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 8, showstate);
            if (percent(random) < 3)
                sqlite3_bind_text(insert, 9, "u1", -1, SQLITE_STATIC);
            else
                sqlite3_bind_null(insert, 9);
            check(sqlite3_step(insert), db, "insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        sqlite3_close(db);
        return h;
    }();
    return *instance;
}

// ---------------------------------------------------------------------------
// The raw side: one connection, statements prepared per call as the store does.

class Raw
{
public:
    Raw()
    {
        check(sqlite3_open16(history().path.utf16(), &m_db), m_db, "open");
        sqlite3_busy_timeout(m_db, 60000);
    }
    ~Raw() { sqlite3_close(m_db); }

    struct Value
    {
        enum Kind
        {
            Int,
            Text
        } kind;
        long long number;
        std::string text;
    };
    static Value i(long long n) { return {Value::Int, n, {}}; }
    static Value t(std::string s) { return {Value::Text, 0, std::move(s)}; }

    // Runs one statement; reads every column of every row as the store would
    // (texts as UTF-8, numbers as integers). Answers the number of rows.
    int run(const char *sql, const std::vector<Value> &values, int textColumns = -1)
    {
        sqlite3_stmt *statement = nullptr;
        check(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), m_db, sql);
        for (std::size_t n = 0; n < values.size(); ++n) {
            const Value &v = values[n];
            if (v.kind == Value::Int)
                sqlite3_bind_int64(statement, int(n) + 1, v.number);
            else
                sqlite3_bind_text(statement, int(n) + 1, v.text.data(), int(v.text.size()), SQLITE_TRANSIENT);
        }
        int rows = 0;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            ++rows;
            const int columns = textColumns < 0 ? sqlite3_column_count(statement) : textColumns;
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
        }
        check(rc, m_db, sql);
        sqlite3_finalize(statement);
        return rows;
    }

    // The owner rule's column check, which the store runs for every query.
    void columnCheck() { run("PRAGMA table_info(localstorage_v0)", {}, 2); }

private:
    sqlite3 *m_db = nullptr;
};

// The answer rows of the item query read seven columns of each row.
void readPage(Raw &raw, const char *countSql, const char *pageSql,
              const std::vector<Raw::Value> &conditionValues, const std::vector<Raw::Value> &pageValues)
{
    raw.columnCheck();
    raw.run(countSql, conditionValues);
    raw.run(pageSql, pageValues);
}

const char kOwner[] = "(userid = ? OR userid IS NULL)";

// ---------------------------------------------------------------------------
// Insert of one new item with two tags and a folder.

clpbrd::KxMultiItemData newItem()
{
    clpbrd::KxMultiItemData item;
    item.type = 2;
    item.source = QStringLiteral("zolq.exe");
    item.time = QDateTime::currentMSecsSinceEpoch();
    item.realText = QStringLiteral("quarter report budget draft for the team meeting");
    item.tag = QStringLiteral("work;todo");
    item.folderid = QStringLiteral("f1");
    item.showstate = 3;
    return item;
}

void BM_Store_InsertItem(benchmark::State &state)
{
    clpbrd::KxLocalStorage store;
    store.open(history().path);
    const clpbrd::KxMultiItemData item = newItem();
    static int serial = 0;
    for (auto _ : state) {
        const QString md5 = QStringLiteral("store-%1").arg(serial++);
        benchmark::DoNotOptimize(store.insert(md5, &item));
    }
}

void BM_Raw_InsertItem(benchmark::State &state)
{
    Raw raw;
    static int serial = 0;
    const clpbrd::KxMultiItemData item = newItem();
    const std::string text = item.realText.toStdString();
    for (auto _ : state) {
        const std::string md5 = "raw-" + std::to_string(serial++);
        raw.run("SELECT * FROM localstorage_v0 WHERE id = ?  LIMIT 1", {Raw::t(md5)});
        raw.run("SELECT * FROM localtagstorage_v0 WHERE tag = ?  LIMIT 1", {Raw::t("work")});
        raw.run("SELECT * FROM localtagstorage_v0 WHERE tag = ?  LIMIT 1", {Raw::t("todo")});
        raw.run("UPDATE localtagstorage_v0 SET count = count + ? WHERE tag IN (?,?)",
                {Raw::i(1), Raw::t("work"), Raw::t("todo")});
        raw.run("SELECT * FROM folderstorage_v0 WHERE folderid = ?  LIMIT 1", {Raw::t("f1")});
        raw.run("UPDATE folderstorage_v0 SET count = count + ? WHERE folderid = ?",
                {Raw::i(1), Raw::t("f1")});
        raw.run("INSERT INTO localstorage_v0 "
                "(id,type,content,source,realtext,timestamp,deletemark,tag,folderid,showstate,userid) VALUES "
                "(?,?,?,?,?,?,?,?,?,?,?)",
                {Raw::t(md5), Raw::i(2), Raw::t(""), Raw::t("zolq.exe"), Raw::t(text), Raw::i(item.time),
                 Raw::i(0), Raw::t("work;todo"), Raw::t("f1"), Raw::i(3), Raw::t("")});
    }
}

// ---------------------------------------------------------------------------
// Item queries

void runStoreQuery(benchmark::State &state, const QString &condition)
{
    clpbrd::KxLocalStorage store;
    store.open(history().path);
    for (auto _ : state) {
        QVariantMap answer;
        benchmark::DoNotOptimize(store.queryForUser(condition, answer, QString()));
    }
}

void BM_Store_DefaultPage(benchmark::State &state)
{
    runStoreQuery(state, QString());
}

void BM_Raw_DefaultPage(benchmark::State &state)
{
    Raw raw;
    for (auto _ : state)
        readPage(raw, "SELECT COUNT(*) FROM localstorage_v0 WHERE (userid = ? OR userid IS NULL)",
                 "SELECT * FROM localstorage_v0 WHERE (userid = ? OR userid IS NULL) ORDER BY timestamp DESC "
                 "LIMIT ? "
                 "OFFSET ?",
                 {Raw::t("")}, {Raw::t(""), Raw::i(40), Raw::i(0)});
}

void BM_Store_RankedSearch(benchmark::State &state)
{
    runStoreQuery(state, QStringLiteral("{\"realtext\": \"forecast revenue\"}"));
}

void BM_Raw_RankedSearch(benchmark::State &state)
{
    Raw raw;
    const char *const condition = "(realtext LIKE ? OR realtext LIKE ?) AND (userid = ? OR userid IS NULL)";
    const std::string count = std::string("SELECT COUNT(*) FROM localstorage_v0 WHERE ") + condition;
    const std::string page =
        std::string(
            "SELECT *, ((length(realtext) - length(replace(realtext, ?, ?))) / length(?) + (length(realtext) "
            "- length(replace(realtext, ?, ?))) / length(?)) AS count FROM localstorage_v0 WHERE ") +
        condition + " ORDER BY count DESC, timestamp DESC LIMIT ? OFFSET ?";
    for (auto _ : state)
        readPage(raw, count.c_str(), page.c_str(), {Raw::t("%forecast%"), Raw::t("%revenue%"), Raw::t("")},
                 {Raw::t("forecast"), Raw::t(""), Raw::t("forecast"), Raw::t("revenue"), Raw::t(""),
                  Raw::t("revenue"), Raw::t("%forecast%"), Raw::t("%revenue%"), Raw::t(""), Raw::i(40),
                  Raw::i(0)});
}

void BM_Store_TypeFilter(benchmark::State &state)
{
    runStoreQuery(state, QStringLiteral("{\"type\": 4, \"showstate\": 2}"));
}

void BM_Raw_TypeFilter(benchmark::State &state)
{
    Raw raw;
    for (auto _ : state)
        readPage(raw,
                 "SELECT COUNT(*) FROM localstorage_v0 WHERE ((type & ?) != 0) AND showstate = ? AND (userid "
                 "= ? OR "
                 "userid IS NULL)",
                 "SELECT * FROM localstorage_v0 WHERE ((type & ?) != 0) AND showstate = ? AND (userid = ? OR "
                 "userid "
                 "IS NULL) ORDER BY timestamp DESC LIMIT ? OFFSET ?",
                 {Raw::i(4), Raw::i(2), Raw::t("")},
                 {Raw::i(4), Raw::i(2), Raw::t(""), Raw::i(40), Raw::i(0)});
}

// ---------------------------------------------------------------------------
// A count of the items of no user.

void BM_Store_Count(benchmark::State &state)
{
    KDB db;
    db.open(history().path, true);
    for (auto _ : state) {
        int count = 0;
        db.count(QStringLiteral("localstorage_v0"), count, KDBClause(kOwner, {QString()}));
        benchmark::DoNotOptimize(count);
    }
}

void BM_Raw_Count(benchmark::State &state)
{
    Raw raw;
    for (auto _ : state)
        raw.run("SELECT COUNT(*) FROM localstorage_v0 WHERE (userid = ? OR userid IS NULL)", {Raw::t("")});
}

} // namespace

BENCHMARK(BM_Store_InsertItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_InsertItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_DefaultPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_DefaultPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_RankedSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_RankedSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_TypeFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_TypeFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_Count)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_Count)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            g_rows = std::atoi(argv[i] + 7);
    }
    benchmark::Initialize(&argc, argv);
    history();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
