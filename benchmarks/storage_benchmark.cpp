// The history store against SQLite used directly, like with like.
//
// For each operation a "Store" benchmark calls our layers (KxLocalStorage,
// KDB, CppSQLite3) and its "Raw" twin does the same work through the sqlite3
// C interface on a connection of its own: the same statements in the same
// order with the same values, each prepared once per connection, the same
// columns read and the same answer built. Before anything is timed, every
// operation runs once on both sides with SQLite's statement trace on; the
// benchmark stops when the two sides ran different statements or gave
// different answers. So the ratio of the two is the cost of the layers and of
// nothing else.
//
// Histories of 1,000, 10,000 and 100,000 items like a working history's are
// made once per run (not timed). Each iteration runs the two sides by turns;
// repetitions run interleaved in random order; at the end a table of the
// medians and their ratios is printed (docs/performance.md).
//
//   storage_benchmark [--sizes=1000,10000] [--histories=DIR] [--verify_only]
//                     [--benchmark_filter=...] [other Google Benchmark flags]
#include "benchmarkhistory.h"
#include "kdb.h"
#include "sqlsearchfunctions.h"
#include "kxlocalstorage.h"
#include "kxmultiitemdata.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace {

using benchhistory::appendUtf8;
using benchhistory::folderId;

std::vector<int> g_sizes = {1000, 10000, 100000};

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "storage_benchmark: %s\n", what.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------
// The histories

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(std::string(what) + ": " + sqlite3_errmsg(db));
}

struct History
{
    QString path;
    // Item ids in the order they were made, oldest first.
    std::vector<std::string> ids;
};

// --histories=DIR keeps the histories there and takes them up again in the
// next run (they are made the same way every time), which saves making the
// large one while working on the benchmark.
QString g_historiesDir;

QDir workDir()
{
    static auto *temporary = new QTemporaryDir;
    if (g_historiesDir.isEmpty())
        return QDir(temporary->path());
    QDir().mkpath(g_historiesDir);
    return QDir(g_historiesDir);
}

// The ids of a history made by an earlier run.
bool readHistory(History &history)
{
    if (!QFile::exists(history.path))
        return false;
    sqlite3 *db = nullptr;
    check(sqlite3_open16(history.path.utf16(), &db), db, "open");
    sqlite3_stmt *ids = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT id FROM localstorage_v0 WHERE type != 256 ORDER BY rowid", -1, &ids,
                             nullptr),
          db, "prepare");
    while (sqlite3_step(ids) == SQLITE_ROW)
        history.ids.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(ids, 0)));
    sqlite3_finalize(ids);
    sqlite3_close(db);
    return !history.ids.empty();
}

// The history's search index as the store keeps it: the history manager's
// upkeep merges the index's parts into one, in steps of 32 pages, once
// there are more than 8 (KxMultiClipboardDataMgr::kMostSearchIndexParts).
// Made as below, the index of 100,000 items has 24 parts.
void mergeAsTheStoreKeepsIt(const QString &path)
{
    clpbrd::KxLocalStorage store;
    store.open(path);
    int parts = 0;
    if (!store.searchIndexParts(parts))
        fail("the history's search index cannot be read");
    if (parts <= 8)
        return;
    std::fprintf(stderr, "merging the search index's %d parts...\n", parts);
    bool merged = false;
    while (!merged) {
        if (!store.mergeSearchIndexStep(32, merged))
            fail("a step of the search index's merge failed");
    }
}

// The store makes the schema (and its indexes); the rows go in through
// SQLite in one transaction, the search index filled by its triggers.
History makeHistory(int rows)
{
    History history;
    history.path = workDir().filePath(QStringLiteral("history-%1.db").arg(rows));
    if (!readHistory(history))
        benchhistory::makeHistory(history.path, rows, history.ids);
    mergeAsTheStoreKeepsIt(history.path);
    return history;
}

const History &history(int rows)
{
    static auto *histories = new std::map<int, History>;
    auto found = histories->find(rows);
    if (found == histories->end()) {
        std::fprintf(stderr, "preparing a history of %d items...\n", rows);
        found = histories->emplace(rows, makeHistory(rows)).first;
    }
    return found->second;
}

// A copy of the history for an operation that writes.
QString copyOf(int rows, const char *side)
{
    const QString path = workDir().filePath(QStringLiteral("%1-%2.db").arg(QLatin1String(side)).arg(rows));
    QFile::remove(path);
    if (!QFile::copy(history(rows).path, path))
        fail("could not copy the history");
    return path;
}

// Drops the file's pages from the system's cache, for a start from the disk.
void dropFromSystemCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// ---------------------------------------------------------------------------
// Statement traces of both sides

// The statements one side ran: how many, a hash of their texts in order, and
// the first few for the report of a difference.
struct Trace
{
    std::size_t count = 0;
    std::uint64_t hash = 14695981039346656037ull;
    std::vector<std::string> head;

    void add(const char *sql)
    {
        ++count;
        for (const char *c = sql; *c; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
        hash = (hash ^ 0xFF) * 1099511628211ull;
        if (head.size() < 60)
            head.emplace_back(sql);
    }
    bool operator==(const Trace &other) const { return count == other.count && hash == other.hash; }
};

std::string describe(const Trace &trace)
{
    std::string text = std::to_string(trace.count) + " statements:\n";
    for (const std::string &sql : trace.head)
        text += "  " + sql + "\n";
    return text;
}

// ---------------------------------------------------------------------------
// The store side

class Store : public clpbrd::KxLocalStorage
{
public:
    KDB &kdb() { return *m_db; }
};

enum class Counting
{
    // Totals kept by the store until the file changes (its default).
    Kept,
    // Every total counted again.
    Counted,
};

// ---------------------------------------------------------------------------
// The raw side

using Value = std::variant<std::int64_t, std::string>;
using Values = std::vector<Value>;

class Raw
{
public:
    explicit Raw(const QString &path)
    {
        check(sqlite3_open16(path.utf16(), &m_db), m_db, "open");
        sqlite3_busy_timeout(m_db, 60000);
        // The search's functions, as every connection of the store has them.
        check(registerSearchFunctions(m_db), m_db, "kx_occurrences, kx_contains");
    }
    // A read-only connection of the same file, as the store's scans in
    // parts use; its statements trace to `parent`'s trace.
    Raw(const Raw &parent, int)
    {
        check(sqlite3_open_v2(sqlite3_db_filename(parent.m_db, "main"), &m_db, SQLITE_OPEN_READONLY, nullptr),
              m_db, "open read-only");
        sqlite3_busy_timeout(m_db, 60000);
        // The search's functions, as every connection of the store has them.
        check(registerSearchFunctions(m_db), m_db, "kx_occurrences, kx_contains");
    }
    ~Raw()
    {
        m_readers.clear();
        for (auto &statement : m_statements)
            sqlite3_finalize(statement.second);
        sqlite3_close(m_db);
    }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    sqlite3 *db() const { return m_db; }

    void trace(Trace *trace)
    {
        m_trace = trace;
        if (trace)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &Raw::onTrace, this);
        else
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        for (const std::unique_ptr<Raw> &reader : m_readers) {
            reader->m_traceMutex = &m_traceMutexOwned;
            reader->trace(trace);
        }
    }

    // At least `count` read-only connections for a scan's parts, opened at
    // their first use and kept, as the store keeps them.
    void openReaders(std::size_t count)
    {
        while (m_readers.size() < count) {
            m_readers.push_back(std::make_unique<Raw>(*this, 0));
            // The store asks each whether the file has a write-ahead log,
            // before it traces its statements.
            m_readers.back()->run("PRAGMA journal_mode");
            m_readers.back()->m_traceMutex = &m_traceMutexOwned;
            m_readers.back()->trace(m_trace);
        }
    }
    // The connection of a scan's part 0, 1, ...
    Raw &reader(std::size_t part) { return *m_readers[part]; }

    // The statement of that text, prepared at its first use, bound afresh.
    sqlite3_stmt *statement(const std::string &sql, const Values &values = {})
    {
        sqlite3_stmt *&statement = m_statements[sql];
        if (!statement)
            check(sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr),
                  m_db, sql.c_str());
        sqlite3_reset(statement);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            if (const auto *number = std::get_if<std::int64_t>(&values[i]))
                sqlite3_bind_int64(statement, index, *number);
            else {
                const std::string &text = std::get<std::string>(values[i]);
                sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        return statement;
    }

    // Runs a statement to its end.
    void run(const std::string &sql, const Values &values = {})
    {
        sqlite3_stmt *s = statement(sql, values);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        check(rc, m_db, sql.c_str());
        sqlite3_reset(s);
    }

    // The first column of the first row.
    std::int64_t scalar(const std::string &sql, const Values &values = {})
    {
        sqlite3_stmt *s = statement(sql, values);
        check(sqlite3_step(s), m_db, sql.c_str());
        const std::int64_t value = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return value;
    }

    // Whether the statement gives a row.
    bool exists(const std::string &sql, const Values &values)
    {
        sqlite3_stmt *s = statement(sql, values);
        const int rc = sqlite3_step(s);
        check(rc, m_db, sql.c_str());
        sqlite3_reset(s);
        return rc == SQLITE_ROW;
    }

    // The index of a result column, found once per statement.
    int column(sqlite3_stmt *s, const char *name)
    {
        const auto key = std::make_pair(s, std::string(name));
        const auto found = m_columns.find(key);
        if (found != m_columns.end())
            return found->second;
        int index = -1;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            if (std::strcmp(sqlite3_column_name(s, i), name) == 0) {
                index = i;
                break;
            }
        }
        m_columns.emplace(key, index);
        return index;
    }

    // The store's totals, kept the same way: until SQLite's data version or
    // this connection's changes move.
    struct KeptCount
    {
        std::int64_t version = -1;
        std::int64_t changes = -1;
        int total = 0;
        // The count's condition and values, to follow this side's inserts.
        std::string where;
        Values values;
    };
    std::map<std::string, KeptCount> kept;

private:
    static int onTrace(unsigned, void *self, void *, void *text)
    {
        Raw *raw = static_cast<Raw *>(self);
        if (!raw->m_traceMutex) {
            raw->m_trace->add(static_cast<const char *>(text));
            return 0;
        }
        std::lock_guard<std::mutex> lock(*raw->m_traceMutex);
        raw->m_trace->add(static_cast<const char *>(text));
        return 0;
    }

    std::vector<std::unique_ptr<Raw>> m_readers;
    std::mutex m_traceMutexOwned;
    std::mutex *m_traceMutex = nullptr;
    sqlite3 *m_db = nullptr;
    Trace *m_trace = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;
    std::map<std::pair<sqlite3_stmt *, std::string>, int> m_columns;
};

std::string text(sqlite3_stmt *s, int column)
{
    const unsigned char *value = column < 0 ? nullptr : sqlite3_column_text(s, column);
    return value ? std::string(reinterpret_cast<const char *>(value)) : std::string();
}

// ---------------------------------------------------------------------------
// Item queries

// A page as the pages get it: {"requestkey", "totalCnt", "data": [row maps]}.
// The raw side builds the same map, so that the answers can be compared as
// they are and both sides pay for the same answer.
struct Page
{
    bool ok = false;
    QVariantMap answer;
};

std::string describe(const Page &page)
{
    std::string text = (page.ok ? "ok, " : "failed, ") +
                       std::to_string(page.answer.value(QStringLiteral("totalCnt")).toInt()) + " in all\n";
    for (const QVariant &value : page.answer.value(QStringLiteral("data")).toList()) {
        const QVariantMap row = value.toMap();
        std::string line;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            line += (line.empty() ? "" : "|") + it.key().toStdString() + "=" +
                    it.value().toString().toStdString() + "(" + it.value().typeName() + ")";
        text += "  " + line + "\n";
    }
    return text;
}

bool operator==(const Page &a, const Page &b)
{
    return a.ok == b.ok && a.answer == b.answer;
}

// An item query: its condition for the store, and its statements' parts for
// the raw side, as the item query builds them.
struct Query
{
    std::string name;
    QString condition;
    std::string where;
    Values whereValues;
    std::string computed;
    Values computedValues;
    std::string order = "ORDER BY timestamp DESC";
    std::int64_t limit = 40;
    // A word search: the index's query for its words (empty: none can be
    // looked up), and the rest of its condition after the index's part.
    bool ranked = false;
    std::vector<std::u32string> words = {};
    std::string match = {};
    std::string matchWhere = {};
    Values matchValues = {};
};

const char kOwner[] = "(userid = ? OR userid IS NULL)";

class Raw;
std::vector<std::string> rawTermsBeginningWith(Raw &raw, const std::string &run, std::int64_t &rows);
std::int64_t rawTermRows(Raw &raw, const std::string &term);

// The search index's query for the words: every trigram of each word's runs
// between LIKE's wildcards, at most 24 spread over the word; any word. A word
// without a trigram, by its first run of two characters that the index folds
// as LIKE does: the index's terms that begin with it (asked of `raw`), and
// the texts that end with it (`endings`). Empty when a word has neither.
std::string candidates(const std::vector<std::u32string> &words, Raw *raw, std::vector<std::string> &endings,
                       std::int64_t &termRows)
{
    termRows = 0;
    const auto foldsAsLike = [](char32_t point) {
        return point < 0x80 || (QChar::toLower(uint(point)) == point && QChar::toUpper(uint(point)) == point &&
                                QChar::toCaseFolded(uint(point)) == point && QChar::toTitleCase(uint(point)) == point);
    };
    std::string match;
    endings.clear();
    for (const std::u32string &word : words) {
        std::vector<std::string> trigrams;
        std::size_t runStart = 0;
        std::size_t pairStart = std::u32string::npos;
        std::size_t trigramStart = std::u32string::npos;
        for (std::size_t i = 0; i <= word.size(); ++i) {
            if (i < word.size() && word[i] != U'%' && word[i] != U'_')
                continue;
            for (std::size_t first = runStart; first + 3 <= i; ++first) {
                if (trigramStart == std::u32string::npos)
                    trigramStart = first;
                std::string trigram = "\"";
                for (std::size_t k = first; k < first + 3; ++k) {
                    if (word[k] == U'"')
                        trigram += "\"\"";
                    else
                        appendUtf8(trigram, word[k]);
                }
                trigram += "\"";
                if (std::find(trigrams.begin(), trigrams.end(), trigram) == trigrams.end())
                    trigrams.push_back(trigram);
            }
            if (i - runStart == 2 && pairStart == std::u32string::npos && foldsAsLike(word[runStart]) &&
                foldsAsLike(word[runStart + 1]))
                pairStart = runStart;
            runStart = i + 1;
        }
        if (trigrams.empty()) {
            if (!raw || pairStart == std::u32string::npos) {
                endings.clear();
                return std::string();
            }
            std::string run;
            for (std::size_t k = pairStart; k < pairStart + 2; ++k)
                appendUtf8(run, word[k] >= U'A' && word[k] <= U'Z' ? word[k] + (U'a' - U'A') : word[k]);
            std::string terms;
            std::int64_t rows = 0;
            const std::vector<std::string> found = rawTermsBeginningWith(*raw, run, rows);
            if (termRows >= 0)
                termRows += rows;
            for (const std::string &term : found) {
                if (term.find('\0') != std::string::npos)
                    continue;
                std::string quoted = "\"";
                for (char c : term)
                    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                terms += (terms.empty() ? "" : " OR ") + quoted + "\"";
            }
            if (!terms.empty())
                match += (match.empty() ? "(" : " OR (") + terms + ")";
            if (std::find(endings.begin(), endings.end(), run) == endings.end())
                endings.push_back(run);
            continue;
        }
        // A word of one trigram: the rows of its term, as the index counts them.
        bool counted = trigrams.size() == 1 && raw && termRows >= 0;
        for (std::size_t k = trigramStart; counted && k < trigramStart + 3; ++k)
            counted = foldsAsLike(word[k]);
        if (counted) {
            std::string term;
            for (std::size_t k = trigramStart; k < trigramStart + 3; ++k)
                appendUtf8(term, word[k] >= U'A' && word[k] <= U'Z' ? word[k] + (U'a' - U'A') : word[k]);
            termRows += rawTermRows(*raw, term);
        } else {
            termRows = -1;
        }
        if (trigrams.size() > 24) {
            std::vector<std::string> spread;
            for (std::size_t i = 0; i < 24; ++i)
                spread.push_back(trigrams[i * (trigrams.size() - 1) / 23]);
            trigrams = spread;
        }
        std::string all;
        for (const std::string &trigram : trigrams)
            all += (all.empty() ? "" : " AND ") + trigram;
        match += (match.empty() ? "(" : " OR (") + all + ")";
    }
    return match;
}

std::u32string u32(const QString &text)
{
    const QVector<uint> points = text.toUcs4();
    return std::u32string(points.begin(), points.end());
}

Query defaultPage()
{
    return {"Page", QString(), kOwner, {std::string()}, {}, {}};
}

Query typeFilter()
{
    return {"Type",
            QStringLiteral("{\"type\": 4, \"showstate\": 2}"),
            std::string("((type & ?) != 0) AND showstate = ? AND ") + kOwner,
            {std::int64_t(4), std::int64_t(2), std::string()},
            {},
            {}};
}

Query folderFilter()
{
    return {"Folder",
            QStringLiteral("{\"folderid\": \"%1\"}").arg(QString::fromStdString(folderId(3))),
            std::string("folderid = ? AND ") + kOwner,
            {folderId(3), std::string()},
            {},
            {}};
}

Query search(const std::string &name, const QString &words)
{
    Query query;
    query.name = name;
    query.condition = QStringLiteral("{\"realtext\": \"%1\"}").arg(words);
    std::vector<std::u32string> points;
    std::string likes;
    Values likeValues;
    std::string ranks;
    for (const QString &word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        points.push_back(u32(word));
        const std::string utf8 = word.toStdString();
        likes += std::string(likes.empty() ? "" : " OR ") + "kx_contains(realtext, ?)";
        likeValues.push_back(utf8);
        // The histories are UTF-8 files: the ranking counts in place.
        ranks += std::string(ranks.empty() ? "" : " + ") + "kx_occurrences(realtext, ?)";
        query.computedValues.push_back(utf8);
    }
    query.words = points;
    std::vector<std::string> endings;
    std::int64_t termRows = 0;
    const std::string match = candidates(points, nullptr, endings, termRows);
    if (!match.empty()) {
        query.where =
            "rowid IN (SELECT rowid FROM localstorage_v0_search WHERE localstorage_v0_search MATCH ?) AND ";
        query.whereValues.push_back(match);
    }
    query.where += "(" + likes + ") AND " + kOwner;
    query.whereValues.insert(query.whereValues.end(), likeValues.begin(), likeValues.end());
    query.whereValues.push_back(std::string());
    query.ranked = true;
    query.match = match;
    query.matchWhere = "(" + likes + ") AND " + kOwner;
    query.matchValues = likeValues;
    query.matchValues.push_back(std::string());
    query.computed = ", (" + ranks + ") AS count";
    query.order = "ORDER BY count DESC, timestamp DESC";
    return query;
}

Page storePage(Store &store, const Query &query)
{
    Page page;
    page.ok = store.queryForUser(query.condition, page.answer, QString());
    return page;
}

int rawCount(Raw &raw, const std::string &sql, const Values &values, Counting counting)
{
    if (counting == Counting::Counted)
        return static_cast<int>(raw.scalar(sql, values));
    const std::int64_t version = raw.scalar("PRAGMA data_version");
    const std::int64_t changes = sqlite3_total_changes64(raw.db());
    std::string key = sql;
    for (const Value &value : values)
        key += '\x1f' + (std::holds_alternative<std::string>(value)
                             ? "t" + std::get<std::string>(value)
                             : "i" + std::to_string(std::get<std::int64_t>(value)));
    Raw::KeptCount &kept = raw.kept[key];
    if (kept.version != version || kept.changes != changes) {
        kept.total = static_cast<int>(raw.scalar(sql, values));
        kept.version = version;
        kept.changes = changes;
        const std::string where = " WHERE ";
        kept.where = sql.substr(sql.find(where) + where.size());
        kept.values = values;
    }
    return kept.total;
}

// What the store's kept counts do over an insert of one item row (its tag
// and folder counts first): the counts of the history's rows that were
// valid before it move by whether the new row meets their condition, the
// others stay; both then hold for the changes after it.
bool rawInsertFollowed(Raw &raw, const std::string &md5, const clpbrd::KxMultiItemData &item);

// The page's rows as plain records: the same columns read, no map built.
struct PlainRow
{
    std::string md5, tag, timestamp, folderId, userId;
    int showState = 0;
    int used = 0;
};

QString qtext(sqlite3_stmt *s, int column)
{
    const unsigned char *value = column < 0 ? nullptr : sqlite3_column_text(s, column);
    return value ? QString::fromUtf8(reinterpret_cast<const char *>(value), sqlite3_column_bytes(s, column))
                 : QString();
}

std::vector<std::string> rawTermsBeginningWith(Raw &raw, const std::string &run, std::int64_t &rows)
{
    // The run with its last character one higher (no carry for the
    // benchmark's words).
    std::string high = run;
    high.back() = char(static_cast<unsigned char>(high.back()) + 1);
    sqlite3_stmt *s = raw.statement("SELECT term, doc FROM temp.localstorage_v0_search_terms WHERE term >= ? AND term < ?",
                                    {run, high});
    std::vector<std::string> terms;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        terms.push_back(text(s, 0));
        rows += sqlite3_column_int64(s, 1);
    }
    check(rc, raw.db(), "terms");
    sqlite3_reset(s);
    return terms;
}

std::int64_t rawTermRows(Raw &raw, const std::string &term)
{
    sqlite3_stmt *s =
        raw.statement("SELECT doc FROM temp.localstorage_v0_search_terms WHERE term = ?", {term});
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW)
        check(rc, raw.db(), "term");
    const std::int64_t rows = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    return rows;
}

// A word search as the store runs it: whether the index names few enough
// rows (against the span of the rowids), one pass over the matching rows for
// their rowid, time and rank, sorted here by rank and time with the visiting
// order between equals, and the page's rows read by rowid in that order.
sqlite3_stmt *rawRankedPage(Raw &raw, const Query &query, int &total)
{
    std::vector<std::string> endings;
    std::int64_t termRows = 0;
    const std::string match = candidates(query.words, &raw, endings, termRows);
    // The statement of the candidates' rowids.
    std::string rowids;
    Values rowidValues;
    if (!match.empty()) {
        rowids = "SELECT rowid FROM localstorage_v0_search WHERE localstorage_v0_search MATCH ?";
        rowidValues.push_back(match);
    }
    if (!endings.empty()) {
        std::string placeholders;
        for (const std::string &ending : endings) {
            placeholders += std::string(placeholders.empty() ? "" : ", ") + "?";
            rowidValues.push_back(ending);
        }
        rowids += std::string(rowids.empty() ? "" : " UNION ") +
                  "SELECT rowid FROM localstorage_v0 WHERE lower(substr(realtext, -2)) IN (" + placeholders + ")";
    }
    bool narrow = false;
    if (!rowids.empty()) {
        const std::int64_t most = raw.scalar("SELECT (SELECT max(rowid) FROM localstorage_v0) - (SELECT "
                                             "min(rowid) FROM localstorage_v0) + 1") /
                                  3;
        if (termRows >= 0) {
            narrow = termRows <= most;
        } else {
            Values probe = rowidValues;
            probe.push_back(most + 1);
            narrow = raw.scalar("SELECT count(*) FROM (" + rowids + " LIMIT ?)", probe) <= most;
        }
    }
    std::string where = query.matchWhere;
    Values values = query.computedValues;
    if (narrow) {
        where = "rowid IN (" + rowids + ") AND " + where;
        values.insert(values.end(), rowidValues.begin(), rowidValues.end());
    }
    // A scan of the table in ranges of rowids at the same time, as the store
    // reads one (at most eight parts, and no more than the machine's threads but two, of at least 4,096 rows
    // of the span).
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    if (!narrow) {
        sqlite3_stmt *span = raw.statement(
            "SELECT (SELECT min(rowid) FROM localstorage_v0), (SELECT max(rowid) FROM localstorage_v0)");
        check(sqlite3_step(span), raw.db(), "span");
        const std::int64_t low = sqlite3_column_int64(span, 0);
        const std::int64_t high = sqlite3_column_int64(span, 1);
        const bool rows = sqlite3_column_type(span, 0) == SQLITE_INTEGER;
        sqlite3_reset(span);
        const std::uint64_t width = std::uint64_t(high) - std::uint64_t(low);
        const std::uint64_t count =
            rows ? std::min<std::uint64_t>(
                       std::min<std::uint64_t>(
                           8, std::max<std::uint64_t>(2, std::thread::hardware_concurrency())),
                       (width + 1) / 4096)
                 : 0;
        const std::uint64_t step = count < 2 ? 0 : width / count;
        for (std::uint64_t i = 0; count >= 2 && i < count; ++i)
            ranges.emplace_back(std::int64_t(std::uint64_t(low) + step * i),
                                i + 1 == count ? high
                                               : std::int64_t(std::uint64_t(low) + step * (i + 1) - 1));
    }
    std::vector<Values> parts;
    if (ranges.empty()) {
        parts.push_back(values);
        parts.back().insert(parts.back().end(), query.matchValues.begin(), query.matchValues.end());
    } else {
        where = "rowid >= ? AND rowid <= ? AND (" + where + ")";
        for (const auto &range : ranges) {
            parts.push_back(values);
            parts.back().push_back(range.first);
            parts.back().push_back(range.second);
            parts.back().insert(parts.back().end(), query.matchValues.begin(), query.matchValues.end());
        }
    }
    const std::string passSql =
        "SELECT rowid, timestamp" + query.computed + " FROM localstorage_v0 WHERE " + where;
    struct Ranked
    {
        std::int64_t rowid, timestamp, count;
    };
    std::vector<std::vector<Ranked>> partRows(parts.size());
    const auto readPart = [&partRows](Raw &connection, sqlite3_stmt *pass, std::size_t part) {
        int rc;
        while ((rc = sqlite3_step(pass)) == SQLITE_ROW)
            partRows[part].push_back({sqlite3_column_int64(pass, 0), sqlite3_column_int64(pass, 1),
                                      sqlite3_column_int64(pass, 2)});
        check(rc, connection.db(), "search");
        sqlite3_reset(pass);
    };
    if (parts.size() == 1) {
        readPart(raw, raw.statement(passSql, parts.front()), 0);
    } else {
        // Each part on a read-only connection of its own, the first on this
        // thread, as the store reads them.
        raw.openReaders(parts.size());
        std::vector<std::thread> threads;
        for (std::size_t part = 1; part < parts.size(); ++part) {
            Raw &reader = raw.reader(part);
            sqlite3_stmt *pass = reader.statement(passSql, parts[part]);
            threads.emplace_back([&readPart, &reader, pass, part] { readPart(reader, pass, part); });
        }
        Raw &reader = raw.reader(0);
        readPart(reader, reader.statement(passSql, parts.front()), 0);
        for (std::thread &thread : threads)
            thread.join();
    }
    std::vector<Ranked> rows;
    for (const std::vector<Ranked> &part : partRows)
        rows.insert(rows.end(), part.begin(), part.end());
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::size_t end = std::min(rows.size(), std::size_t(query.limit));
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(end), order.end(), [&](std::size_t a, std::size_t b) {
        if (rows[a].count != rows[b].count)
            return rows[a].count > rows[b].count;
        if (rows[a].timestamp != rows[b].timestamp)
            return rows[a].timestamp > rows[b].timestamp;
        return a < b;
    });
    std::string placeholders;
    Values pageValues = query.computedValues;
    std::string positions = ",";
    for (std::size_t i = 0; i < end; ++i) {
        placeholders += std::string(placeholders.empty() ? "" : ", ") + "?";
        pageValues.push_back(rows[order[i]].rowid);
        positions += std::to_string(rows[order[i]].rowid) + ",";
    }
    pageValues.push_back(positions);
    total = static_cast<int>(rows.size());
    return raw.statement("SELECT *" + query.computed + " FROM localstorage_v0 WHERE " +
                             (placeholders.empty() ? std::string("0") : "rowid IN (" + placeholders + ")") +
                             " ORDER BY instr(?, ',' || rowid || ',')",
                         pageValues);
}

// The statement of the page's rows, its total counted or kept first.
sqlite3_stmt *rawPageStatement(Raw &raw, const Query &query, Counting counting, int &total)
{
    if (query.ranked)
        return rawRankedPage(raw, query, total);
    total = rawCount(raw, "SELECT COUNT(*) FROM localstorage_v0 WHERE " + query.where, query.whereValues, counting);
    Values values = query.computedValues;
    values.insert(values.end(), query.whereValues.begin(), query.whereValues.end());
    values.push_back(query.limit);
    values.push_back(std::int64_t(0));
    return raw.statement("SELECT *" + query.computed + " FROM localstorage_v0 WHERE " + query.where + " " +
                             query.order + " LIMIT ? OFFSET ?",
                         values);
}

Page rawPage(Raw &raw, const Query &query, Counting counting)
{
    Page page;
    page.answer.insert(QStringLiteral("requestkey"), QString());
    raw.run("BEGIN");
    int total = 0;
    sqlite3_stmt *s = rawPageStatement(raw, query, counting, total);
    const int id = raw.column(s, "id"), tag = raw.column(s, "tag"), time = raw.column(s, "timestamp"),
              folder = raw.column(s, "folderid"), showState = raw.column(s, "showstate"),
              user = raw.column(s, "userid"), used = raw.column(s, "used");
    QVariantList rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        // The keys in the map's own order, each at the end, as the store
        // builds its rows.
        QVariantMap row;
        row.insert(row.constEnd(), QStringLiteral("folderid"), qtext(s, folder));
        row.insert(row.constEnd(), QStringLiteral("md5"), qtext(s, id));
        row.insert(row.constEnd(), QStringLiteral("showstate"), sqlite3_column_int(s, showState));
        const void *tagBytes = sqlite3_column_blob(s, tag);
        row.insert(row.constEnd(), QStringLiteral("tag"),
                   QString::fromLatin1(QByteArray(static_cast<const char *>(tagBytes),
                                                  tagBytes ? sqlite3_column_bytes(s, tag) : 0)
                                           .toBase64()));
        row.insert(row.constEnd(), QStringLiteral("timestamp"), QString::number(sqlite3_column_int64(s, time)));
        row.insert(row.constEnd(), QStringLiteral("used"), sqlite3_column_int(s, used));
        row.insert(row.constEnd(), QStringLiteral("userid"), qtext(s, user));
        rows.append(row);
    }
    check(rc, raw.db(), "page");
    sqlite3_reset(s);
    raw.run("COMMIT");
    page.answer.insert(QStringLiteral("totalCnt"), total);
    page.answer.insert(QStringLiteral("data"), rows);
    page.ok = true;
    return page;
}

// The plain floor: the same statements and columns as rawPage, the rows into
// plain records instead of the pages' maps.
std::vector<PlainRow> rawPlainPage(Raw &raw, const Query &query, Counting counting, int &total)
{
    raw.run("BEGIN");
    sqlite3_stmt *s = rawPageStatement(raw, query, counting, total);
    const int id = raw.column(s, "id"), tag = raw.column(s, "tag"), time = raw.column(s, "timestamp"),
              folder = raw.column(s, "folderid"), showState = raw.column(s, "showstate"),
              user = raw.column(s, "userid"), used = raw.column(s, "used");
    std::vector<PlainRow> rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        PlainRow row;
        row.md5 = text(s, id);
        const void *tagBytes = sqlite3_column_blob(s, tag);
        row.tag = QByteArray(static_cast<const char *>(tagBytes), tagBytes ? sqlite3_column_bytes(s, tag) : 0)
                      .toBase64()
                      .toStdString();
        row.timestamp = std::to_string(sqlite3_column_int64(s, time));
        row.folderId = text(s, folder);
        row.showState = sqlite3_column_int(s, showState);
        row.userId = text(s, user);
        row.used = sqlite3_column_int(s, used);
        rows.push_back(std::move(row));
    }
    check(rc, raw.db(), "page");
    sqlite3_reset(s);
    raw.run("COMMIT");
    return rows;
}

// The plain records as the pages' answer, to check them against the others.
Page asPage(const std::vector<PlainRow> &rows, int total)
{
    Page page;
    page.ok = true;
    page.answer.insert(QStringLiteral("requestkey"), QString());
    page.answer.insert(QStringLiteral("totalCnt"), total);
    QVariantList list;
    for (const PlainRow &plain : rows) {
        QVariantMap row;
        row.insert(QStringLiteral("folderid"), QString::fromStdString(plain.folderId));
        row.insert(QStringLiteral("md5"), QString::fromStdString(plain.md5));
        row.insert(QStringLiteral("showstate"), plain.showState);
        row.insert(QStringLiteral("tag"), QString::fromStdString(plain.tag));
        row.insert(QStringLiteral("timestamp"), QString::fromStdString(plain.timestamp));
        row.insert(QStringLiteral("used"), plain.used);
        row.insert(QStringLiteral("userid"), QString::fromStdString(plain.userId));
        list.append(row);
    }
    page.answer.insert(QStringLiteral("data"), list);
    return page;
}

// ---------------------------------------------------------------------------
// Start-up: open and the first page

std::unique_ptr<Store> storeStartup(const QString &path, Page &page, Trace *trace)
{
    auto store = std::make_unique<Store>();
    if (trace)
        store->kdb().setStatementTrace([trace](const char *sql) { trace->add(sql); });
    store->open(path);
    page = storePage(*store, defaultPage());
    return store;
}

bool rawColumnExists(Raw &raw, const std::string &table, const char *column)
{
    sqlite3_stmt *s = raw.statement("PRAGMA table_info(" + table + ")");
    bool found = false;
    while (!found && sqlite3_step(s) == SQLITE_ROW)
        found = sqlite3_stricmp(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)), column) == 0;
    sqlite3_reset(s);
    return found;
}

// What the store's open runs on a history that is up to date.
std::unique_ptr<Raw> rawOpen(const QString &path, Trace *trace = nullptr)
{
    auto raw = std::make_unique<Raw>(path);
    if (trace)
        raw->trace(trace);
    const std::string tableExists = "select count(*) from sqlite_master where type='table' and name=?";
    const std::string triggerExists = "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name = ?";
    // The damage probe, the encoding of a new file, then the schema's tests.
    raw->scalar(tableExists, {std::string("test")});
    raw->run("PRAGMA encoding = 'UTF-8'");
    raw->run("BEGIN IMMEDIATE");
    bool complete = raw->scalar(tableExists, {std::string("localstorage_v0")}) > 0;
    complete = raw->scalar(tableExists, {std::string("deletestorage_v0")}) > 0 && complete;
    complete = raw->scalar(tableExists, {std::string("localtagstorage_v0")}) > 0 && complete;
    complete = rawColumnExists(*raw, "localstorage_v0", "tag") && complete;
    complete = raw->scalar(tableExists, {std::string("folderstorage_v0")}) > 0 && complete;
    for (const char *column : {"shapestag", "showstate", "folderid", "userid"})
        complete = rawColumnExists(*raw, "localstorage_v0", column) && complete;
    for (const char *column : {"extend", "type"})
        complete = rawColumnExists(*raw, "folderstorage_v0", column) && complete;
    complete = rawColumnExists(*raw, "localstorage_v0", "used") && complete;
    if (!complete)
        fail("the history's schema is incomplete");
    raw->run("CREATE INDEX IF NOT EXISTS localstorage_v0_page ON localstorage_v0 (timestamp, userid, "
             "showstate, type)");
    raw->run("CREATE INDEX IF NOT EXISTS localstorage_v0_unset ON localstorage_v0 (showstate) WHERE showstate = 0");
    raw->run("CREATE INDEX IF NOT EXISTS localstorage_v0_tagged ON localstorage_v0 (tag) WHERE tag IS NOT ''");
    raw->run("CREATE INDEX IF NOT EXISTS localstorage_v0_filed ON localstorage_v0 (folderid) WHERE folderid IS NOT ''");
    raw->run("CREATE INDEX IF NOT EXISTS localstorage_v0_folderitems ON localstorage_v0 (type) WHERE type = 256");
    raw->scalar(tableExists, {std::string("localstorage_v0")});
    raw->scalar(tableExists, {std::string("localstorage_v0_search")});
    for (const char *trigger :
         {"localstorage_v0_search_insert", "localstorage_v0_search_update", "localstorage_v0_search_delete"})
        if (!raw->exists(triggerExists, {std::string(trigger)}))
            fail("the history's search index is incomplete");
    // The index names the newest text.
    sqlite3_stmt *newest =
        raw->statement("SELECT rowid, substr(realtext, 1, 3) FROM localstorage_v0 WHERE "
                       "typeof(realtext) = 'text' AND length(realtext) >= 3 ORDER BY rowid DESC "
                       "LIMIT 1");
    if (sqlite3_step(newest) != SQLITE_ROW)
        fail("the history has no text");
    const std::int64_t rowid = sqlite3_column_int64(newest, 0);
    std::string trigram = text(newest, 1);
    sqlite3_reset(newest);
    for (std::size_t quote = trigram.find('"'); quote != std::string::npos;
         quote = trigram.find('"', quote + 2))
        trigram.insert(quote, "\"");
    if (!raw->exists(
            "SELECT rowid FROM localstorage_v0_search WHERE localstorage_v0_search MATCH ? AND rowid = ?",
            {"\"" + trigram + "\"", rowid}))
        fail("the history's search index does not name its newest text");
    raw->run("CREATE INDEX IF NOT EXISTS localstorage_v0_ending ON localstorage_v0 (lower(substr(realtext, -2)))");
    raw->run("CREATE VIRTUAL TABLE IF NOT EXISTS temp.localstorage_v0_search_terms USING fts5vocab(main, "
             "localstorage_v0_search, row)");
    sqlite3_stmt *encoding = raw->statement("PRAGMA encoding");
    if (sqlite3_step(encoding) != SQLITE_ROW || text(encoding, 0) != "UTF-8")
        fail("the history is no UTF-8 file");
    sqlite3_reset(encoding);
    raw->run("COMMIT");
    return raw;
}

std::unique_ptr<Raw> rawStartup(const QString &path, Page &page, Trace *trace)
{
    std::unique_ptr<Raw> raw = rawOpen(path, trace);
    page = rawPage(*raw, defaultPage(), Counting::Kept);
    return raw;
}

// ---------------------------------------------------------------------------
// Writes

clpbrd::KxMultiItemData newItem(int serial)
{
    clpbrd::KxMultiItemData item;
    item.type = 2;
    item.source = QStringLiteral("zolq.exe");
    item.time = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toMSecsSinceEpoch() + serial;
    item.realText =
        QStringLiteral("Quarterly forecast for the team meeting, revenue and budget draft %1").arg(serial);
    item.tag = QStringLiteral("work;todo");
    item.folderid = QString::fromStdString(folderId(1));
    item.showstate = 3;
    return item;
}

std::string newMd5(int serial)
{
    return "new" + std::to_string(serial);
}

bool rawInsert(Raw &raw, const std::string &md5, const clpbrd::KxMultiItemData &item)
{
    const std::string folder = item.folderid.toStdString();
    raw.run("BEGIN IMMEDIATE");
    if (raw.exists("SELECT * FROM localstorage_v0 WHERE id = ?  LIMIT 1", {md5}))
        fail("the new item exists already");
    // The counts of the tags and of the folder that exist, then the row.
    Values tags{std::int64_t(1)};
    for (const char *tag : {"work", "todo"}) {
        if (raw.exists("SELECT * FROM localtagstorage_v0 WHERE tag = ?  LIMIT 1", {std::string(tag)}))
            tags.emplace_back(std::string(tag));
    }
    raw.run("UPDATE localtagstorage_v0 SET count = count + ? WHERE tag IN (?,?)", tags);
    if (raw.exists("SELECT * FROM folderstorage_v0 WHERE folderid = ?  LIMIT 1", {folder}))
        raw.run("UPDATE folderstorage_v0 SET count = count + ? WHERE folderid = ?",
                {std::int64_t(1), folder});
    raw.run("INSERT INTO localstorage_v0 "
            "(id,type,content,source,realtext,timestamp,deletemark,tag,folderid,showstate,"
            "userid) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
            {md5, std::int64_t(item.type), std::string(), item.source.toStdString(),
             item.realText.toStdString(), std::int64_t(item.time), std::int64_t(0), item.tag.toStdString(),
             folder, std::int64_t(item.showstate), std::string()});
    raw.run("COMMIT");
    return true;
}

bool rawInsertFollowed(Raw &raw, const std::string &md5, const clpbrd::KxMultiItemData &item)
{
    const std::int64_t version = raw.scalar("PRAGMA data_version");
    const std::int64_t changes = sqlite3_total_changes64(raw.db());
    std::vector<Raw::KeptCount *> valid;
    for (auto &kept : raw.kept) {
        if (kept.second.version == version && kept.second.changes == changes)
            valid.push_back(&kept.second);
    }
    if (!rawInsert(raw, md5, item))
        return false;
    const std::int64_t rowid = sqlite3_last_insert_rowid(raw.db());
    for (Raw::KeptCount *kept : valid) {
        Values values{rowid};
        values.insert(values.end(), kept->values.begin(), kept->values.end());
        kept->total += static_cast<int>(raw.scalar(
            "SELECT COUNT(*) FROM localstorage_v0 WHERE rowid = ? AND (" + kept->where + ")", values));
        kept->changes = sqlite3_total_changes64(raw.db());
    }
    return true;
}

// removeItem: the row, then its tombstone (outside a walk: in its own
// transaction).
void rawRemoveSteps(Raw &raw, const std::string &md5)
{
    raw.run("DELETE FROM localstorage_v0 WHERE id = ?", {md5});
    if (!raw.exists("SELECT * FROM deletestorage_v0 WHERE id = ?  LIMIT 1", {md5}))
        raw.run("INSERT INTO deletestorage_v0 (id,timestamp) VALUES (?,?)",
                {md5, std::int64_t(QDateTime::currentMSecsSinceEpoch())});
}

bool rawRemove(Raw &raw, const std::string &md5)
{
    raw.run("BEGIN IMMEDIATE");
    rawRemoveSteps(raw, md5);
    raw.run("COMMIT");
    return true;
}

// trimItems as the store walks it: the items beyond the newest `maxItems`,
// each found once, its tag counts lowered, its row deleted by rowid and its
// tombstone added; the search index rebuilt when most rows go.
bool rawTrim(Raw &raw, int maxItems, std::vector<std::string> &removed)
{
    // The steps' undo records in memory for the walk's transaction.
    const std::int64_t tempStore = raw.scalar("PRAGMA temp_store");
    if (tempStore != 2)
        raw.run("PRAGMA temp_store = 2");
    const auto restoreTempStore = [&] {
        if (tempStore != 2)
            raw.run("PRAGMA temp_store = " + std::to_string(tempStore));
    };
    raw.run("BEGIN IMMEDIATE");
    const std::string items = "(type & ?) = 0";
    const int total = rawCount(raw, "SELECT COUNT(*) FROM localstorage_v0 WHERE " + items,
                               {std::int64_t(0x100)}, Counting::Kept);
    if (total <= maxItems) {
        raw.run("ROLLBACK");
        restoreTempStore();
        return false;
    }
    std::vector<std::string> oldest;
    {
        sqlite3_stmt *s = raw.statement("SELECT * FROM localstorage_v0 WHERE " + items +
                                            " ORDER BY timestamp DESC LIMIT ? OFFSET ?",
                                        {std::int64_t(0x100), std::int64_t(total), std::int64_t(maxItems)});
        const int id = raw.column(s, "id");
        while (sqlite3_step(s) == SQLITE_ROW)
            oldest.push_back(text(s, id));
        sqlite3_reset(s);
    }
    // A long walk widens the page cache for its transaction, as the store does.
    const bool widen = oldest.size() > 1000;
    std::int64_t cacheSize = 0;
    if (widen) {
        cacheSize = raw.scalar("PRAGMA cache_size");
        raw.run("PRAGMA cache_size = -65536");
    }
    const int rows = rawCount(raw, "SELECT COUNT(*) FROM localstorage_v0 WHERE 1", {}, Counting::Kept);
    const bool rebuild = static_cast<int>(oldest.size()) > rows - static_cast<int>(oldest.size());
    if (rebuild)
        raw.run("DROP TRIGGER IF EXISTS localstorage_v0_search_delete");
    for (const std::string &md5 : oldest) {
        // The row found once by its md5 (its rowid and tag list), then named
        // by its rowid; a step (savepoint) only for an item with tags to lower.
        sqlite3_stmt *s = raw.statement("SELECT rowid, tag FROM localstorage_v0 WHERE id = ? LIMIT 1", {md5});
        std::int64_t rowid = 0;
        std::string tags;
        if (sqlite3_step(s) == SQLITE_ROW) {
            rowid = sqlite3_column_int64(s, 0);
            tags = text(s, 1);
        }
        sqlite3_reset(s);
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= tags.size()) {
            const std::size_t end = std::min(tags.find(';', start), tags.size());
            if (end > start)
                parts.push_back(tags.substr(start, end - start));
            start = end + 1;
        }
        if (!parts.empty())
            raw.run("SAVEPOINT kdb_step");
        for (const std::string &tag : parts)
            raw.run("UPDATE localtagstorage_v0 SET count = count - 1 WHERE tag = ?", {tag});
        raw.run("DELETE FROM localstorage_v0 WHERE rowid = ?", {rowid});
        raw.run("INSERT OR IGNORE INTO deletestorage_v0 (id,timestamp) VALUES (?,?)",
                {md5, std::int64_t(QDateTime::currentMSecsSinceEpoch())});
        removed.push_back(md5);
        if (!parts.empty())
            raw.run("RELEASE kdb_step");
    }
    if (rebuild) {
        raw.run("INSERT INTO localstorage_v0_search (localstorage_v0_search) VALUES ('delete-all')");
        raw.run("INSERT INTO localstorage_v0_search (rowid, realtext) SELECT rowid, realtext FROM "
                "localstorage_v0 "
                "WHERE length(realtext) > 0");
        raw.run("CREATE TRIGGER localstorage_v0_search_delete AFTER DELETE ON localstorage_v0 WHEN "
                "length(old.realtext) > 0 BEGIN INSERT INTO localstorage_v0_search (localstorage_v0_search, "
                "rowid, "
                "realtext) VALUES ('delete', old.rowid, old.realtext); END");
    }
    raw.run("COMMIT");
    if (widen)
        raw.run("PRAGMA cache_size = " + std::to_string(cacheSize));
    restoreTempStore();
    return true;
}

int trimTarget(int rows)
{
    return rows > 1000 ? 1000 : rows / 10;
}

// What a write leaves in the file, for comparing the two sides: the items'
// ids, the counts, the tombstones' ids, and what the search index names for
// a few words.
std::vector<std::string> summary(const QString &path)
{
    Raw raw(path);
    std::vector<std::string> lines;
    const auto collect = [&](const std::string &sql) {
        sqlite3_stmt *s = raw.statement(sql);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string line = sql.substr(0, 24) + ":";
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                line += "|" + text(s, c);
            lines.push_back(line);
        }
        sqlite3_reset(s);
    };
    collect("SELECT id, type, realtext, timestamp, tag, folderid, showstate, userid FROM localstorage_v0 "
            "ORDER BY id");
    collect("SELECT tag, count FROM localtagstorage_v0 ORDER BY tag");
    collect("SELECT folderid, count FROM folderstorage_v0 ORDER BY folderid");
    collect("SELECT id FROM deletestorage_v0 ORDER BY id");
    for (const char *match :
         {"\"for\" AND \"eca\" AND \"ast\"", "\"the\"", "\"季度报\"", "\"kal\" AND \"ope\""})
        collect(std::string("SELECT rowid FROM localstorage_v0_search WHERE localstorage_v0_search MATCH '") +
                match + "' ORDER BY rowid");
    collect("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    return lines;
}

// ---------------------------------------------------------------------------
// The checks before timing

void compare(const std::string &what, const Trace &store, const Trace &raw)
{
    if (!(store == raw))
        fail(what + ": the two sides ran different statements.\nstore, " + describe(store) + "raw, " +
             describe(raw));
}

void compare(const std::string &what, const Page &store, const Page &raw)
{
    if (!(store == raw))
        fail(what + ": the two sides answered differently.\nstore: " + describe(store) +
             "raw: " + describe(raw));
    if (!store.ok)
        fail(what + ": the query failed");
}

void compare(const std::string &what, const std::vector<std::string> &store,
             const std::vector<std::string> &raw)
{
    if (store != raw) {
        std::size_t i = 0;
        while (i < store.size() && i < raw.size() && store[i] == raw[i])
            ++i;
        fail(what + ": the two sides left different files; first difference: store \"" +
             (i < store.size() ? store[i] : std::string("(end)")) + "\", raw \"" +
             (i < raw.size() ? raw[i] : std::string("(end)")) + "\"");
    }
}

std::vector<Query> readQueries()
{
    return {defaultPage(),
            typeFilter(),
            folderFilter(),
            search("Search:rare word", QStringLiteral("kaleidoscope")),
            search("Search:two words", QStringLiteral("forecast revenue")),
            search("Search:common word", QStringLiteral("the")),
            search("Search:CJK 3 chars", QStringLiteral("季度报")),
            search("Search:CJK 2 chars", QStringLiteral("数据")),
            search("Search:2 letters", QStringLiteral("ab"))};
}

bool isSearch(const Query &query)
{
    return query.name.rfind("Search", 0) == 0;
}

void verify(int rows)
{
    const QString path = history(rows).path;
    const std::string size = " at " + std::to_string(rows);
    for (const Query &query : readQueries()) {
        for (Counting counting : {Counting::Kept, Counting::Counted}) {
            Store store;
            store.open(path);
            store.kdb().setCountCacheEnabled(counting == Counting::Kept);
            const std::unique_ptr<Raw> opened = rawOpen(path);
            Raw &raw = *opened;
            // Twice: the first run counts, the second may keep its total.
            for (int run = 0; run < 2; ++run) {
                Trace storeTrace;
                Trace rawTrace;
                store.kdb().setStatementTrace([&storeTrace](const char *sql) { storeTrace.add(sql); });
                raw.trace(&rawTrace);
                const Page storeAnswer = storePage(store, query);
                const Page rawAnswer = rawPage(raw, query, counting);
                store.kdb().setStatementTrace({});
                raw.trace(nullptr);
                compare(query.name + size, storeTrace, rawTrace);
                compare(query.name + size, storeAnswer, rawAnswer);
                Trace plainTrace;
                raw.trace(&plainTrace);
                int plainTotal = 0;
                const std::vector<PlainRow> plainRows = rawPlainPage(raw, query, counting, plainTotal);
                raw.trace(nullptr);
                // The same statements but for the count, kept now.
                if (counting == Counting::Counted)
                    compare(query.name + " (plain)" + size, plainTrace, rawTrace);
                compare(query.name + " (plain)" + size, asPage(plainRows, plainTotal), rawAnswer);
            }
        }
    }
    {
        Trace storeTrace;
        Trace rawTrace;
        Page storeAnswer;
        Page rawAnswer;
        storeStartup(path, storeAnswer, &storeTrace);
        rawStartup(path, rawAnswer, &rawTrace);
        compare("Startup" + size, storeTrace, rawTrace);
        compare("Startup" + size, storeAnswer, rawAnswer);
    }
    {
        Store store;
        store.open(path);
        const std::unique_ptr<Raw> opened = rawOpen(path);
        Raw &raw = *opened;
        for (int run = 0; run < 2; ++run) {
            Trace storeTrace;
            Trace rawTrace;
            store.kdb().setStatementTrace([&storeTrace](const char *sql) { storeTrace.add(sql); });
            raw.trace(&rawTrace);
            int storeCount = -1;
            store.kdb().count(QStringLiteral("localstorage_v0"), storeCount, KDBClause(kOwner, {QString()}));
            const int rawCounted =
                rawCount(raw, std::string("SELECT COUNT(*) FROM localstorage_v0 WHERE ") + kOwner,
                         {std::string()}, Counting::Kept);
            store.kdb().setStatementTrace({});
            raw.trace(nullptr);
            compare("Count" + size, storeTrace, rawTrace);
            if (storeCount != rawCounted)
                fail("Count" + size + ": the two sides counted differently");
        }
    }
    {
        // The first pages after inserts: the same statements on both sides,
        // and the total the count gives.
        const QString storePath = copyOf(rows, "check-after-store");
        Store store;
        store.open(storePath);
        const std::unique_ptr<Raw> opened = rawOpen(copyOf(rows, "check-after-raw"));
        Raw &raw = *opened;
        Store counted;
        counted.open(storePath);
        counted.kdb().setCountCacheEnabled(false);
        storePage(store, defaultPage());
        rawPage(raw, defaultPage(), Counting::Kept);
        for (int serial = 1; serial <= 2; ++serial) {
            const clpbrd::KxMultiItemData item = newItem(serial);
            if (!store.insert(QString::fromStdString(newMd5(serial)), &item))
                fail("an insert failed");
            rawInsertFollowed(raw, newMd5(serial), item);
            Trace storeTrace;
            Trace rawTrace;
            store.kdb().setStatementTrace([&storeTrace](const char *sql) { storeTrace.add(sql); });
            raw.trace(&rawTrace);
            const Page storeAnswer = storePage(store, defaultPage());
            const Page rawAnswer = rawPage(raw, defaultPage(), Counting::Kept);
            store.kdb().setStatementTrace({});
            raw.trace(nullptr);
            compare("Page after an insert" + size, storeTrace, rawTrace);
            compare("Page after an insert" + size, storeAnswer, rawAnswer);
            compare("Page after an insert, counted" + size, storeAnswer, storePage(counted, defaultPage()));
            if (storeTrace.count != 4)
                fail("Page after an insert" + size + ": the total was counted again");
        }
    }
    const auto verifyWrite = [&](const std::string &name, const std::function<void(Store &)> &onStore,
                                 const std::function<void(Raw &)> &onRaw) {
        const QString storePath = copyOf(rows, "check-store");
        const QString rawPath = copyOf(rows, "check-raw");
        Trace storeTrace;
        Trace rawTrace;
        {
            Store store;
            store.open(storePath);
            store.kdb().setStatementTrace([&storeTrace](const char *sql) { storeTrace.add(sql); });
            onStore(store);
            store.kdb().setStatementTrace({});
            const std::unique_ptr<Raw> raw = rawOpen(rawPath);
            raw->trace(&rawTrace);
            onRaw(*raw);
            raw->trace(nullptr);
        }
        compare(name + size, storeTrace, rawTrace);
        compare(name + size, summary(storePath), summary(rawPath));
    };
    const clpbrd::KxMultiItemData item = newItem(0);
    verifyWrite(
        "Insert", [&](Store &store) { store.insert(QString::fromStdString(newMd5(0)), &item); },
        [&](Raw &raw) { rawInsert(raw, newMd5(0), item); });
    const std::string removing = history(rows).ids.back();
    verifyWrite(
        "Remove", [&](Store &store) { store.removeItem(QString::fromStdString(removing)); },
        [&](Raw &raw) { rawRemove(raw, removing); });
    std::vector<std::string> storeRemoved;
    std::vector<std::string> rawRemoved;
    verifyWrite(
        "Trim",
        [&](Store &store) {
            QStringList removed;
            if (!store.trimItems({}, trimTarget(rows), removed))
                fail("the trim failed");
            for (const QString &md5 : removed)
                storeRemoved.push_back(md5.toStdString());
        },
        [&](Raw &raw) { rawTrim(raw, trimTarget(rows), rawRemoved); });
    if (storeRemoved != rawRemoved)
        fail("Trim" + size + ": the two sides removed different items");
}

// ---------------------------------------------------------------------------
// The benchmarks

// Every operation runs in pairs: each iteration does it once through the store
// and once directly, by turns first, so that both sides meet the same machine
// (the other processes of a shared machine, the disk's syncs) at the same
// moment. The benchmark's time is the store's; the counter "raw" is the direct
// side's. Operations that wait for the disk take the wall clock, the others
// the thread's CPU clock, which the other processes disturb far less.
enum class Clock
{
    Cpu,
    Wall,
};

// The CPU time of every thread of the process: a search that reads in parts
// on several threads spends more than its own thread's.
double processCpu()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double now(Clock clock)
{
    if (clock == Clock::Wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// One side of a pair: `prepare` (not timed), then `run` (timed).
struct Side
{
    std::function<void()> prepare;
    std::function<void()> run;
};

// With a `plain` side (the reads: the same statements, the rows into plain
// records), the three take turns in the same way; its time is the counter
// "plain".
//
// `withCpu`: the CPU time of all the process's threads too, in the counters
// "cpu" (the store's) and "raw cpu", for the operations that run on several
// threads and are timed by the wall clock.
void runPaired(benchmark::State &state, Clock clock, const Side &store, const Side &raw,
               const Side *plain = nullptr, bool withCpu = false)
{
    double rawSeconds = 0;
    double plainSeconds = 0;
    double storeCpu = 0;
    double rawCpu = 0;
    int turn = 0;
    const auto timed = [clock](const Side &side, double &cpu) {
        if (side.prepare)
            side.prepare();
        const double cpuStart = processCpu();
        const double start = now(clock);
        side.run();
        const double seconds = now(clock) - start;
        cpu += processCpu() - cpuStart;
        return seconds;
    };
    double plainCpu = 0;
    const int sides = plain ? 3 : 2;
    for (auto _ : state) {
        double storeSeconds = 0;
        for (int i = 0; i < sides; ++i) {
            const int side = (turn + i) % sides;
            if (side == 0)
                storeSeconds = timed(store, storeCpu);
            else if (side == 1)
                rawSeconds += timed(raw, rawCpu);
            else
                plainSeconds += timed(*plain, plainCpu);
        }
        turn = (turn + 1) % sides;
        state.SetIterationTime(storeSeconds);
    }
    state.counters["raw"] = benchmark::Counter(rawSeconds * 1e6, benchmark::Counter::kAvgIterations);
    if (plain)
        state.counters["plain"] = benchmark::Counter(plainSeconds * 1e6, benchmark::Counter::kAvgIterations);
    if (withCpu) {
        state.counters["cpu"] = benchmark::Counter(storeCpu * 1e6, benchmark::Counter::kAvgIterations);
        state.counters["raw cpu"] = benchmark::Counter(rawCpu * 1e6, benchmark::Counter::kAvgIterations);
    }
}

int rowsOf(const benchmark::State &state)
{
    return static_cast<int>(state.range(0));
}

void runQuery(benchmark::State &state, const Query &query, Counting counting)
{
    const QString path = history(rowsOf(state)).path;
    Store store;
    store.open(path);
    store.kdb().setCountCacheEnabled(counting == Counting::Kept);
    const std::unique_ptr<Raw> raw = rawOpen(path);
    storePage(store, query);
    rawPage(*raw, query, counting);
    const Side plain{{}, [&] {
                         int total = 0;
                         benchmark::DoNotOptimize(rawPlainPage(*raw, query, counting, total));
                     }};
    // A search that scans reads in parts on several threads: its time is the
    // wall clock's, with the CPU time of all threads beside it.
    const bool search = isSearch(query);
    runPaired(state, search ? Clock::Wall : Clock::Cpu,
              {{}, [&] { benchmark::DoNotOptimize(storePage(store, query)); }},
              {{}, [&] { benchmark::DoNotOptimize(rawPage(*raw, query, counting)); }}, &plain, search);
}

// The first page after a capture: an item inserted (not timed), then the
// default page, its total kept through the insert on both sides.
void runPageAfterInsert(benchmark::State &state)
{
    const int rows = rowsOf(state);
    Store store;
    store.open(copyOf(rows, "after-insert-store"));
    const std::unique_ptr<Raw> raw = rawOpen(copyOf(rows, "after-insert-raw"));
    const Query page = defaultPage();
    storePage(store, page);
    rawPage(*raw, page, Counting::Kept);
    int storeSerial = 0;
    int rawSerial = 0;
    int plainSerial = 1000000;
    const Side plain{[&] {
                         ++plainSerial;
                         rawInsertFollowed(*raw, newMd5(plainSerial), newItem(plainSerial));
                     },
                     [&] {
                         int total = 0;
                         benchmark::DoNotOptimize(rawPlainPage(*raw, page, Counting::Kept, total));
                     }};
    runPaired(state, Clock::Cpu,
              {[&] {
                   const clpbrd::KxMultiItemData item = newItem(++storeSerial);
                   if (!store.insert(QString::fromStdString(newMd5(storeSerial)), &item))
                       fail("an insert failed");
               },
               [&] { benchmark::DoNotOptimize(storePage(store, page)); }},
              {[&] {
                   ++rawSerial;
                   rawInsertFollowed(*raw, newMd5(rawSerial), newItem(rawSerial));
               },
               [&] { benchmark::DoNotOptimize(rawPage(*raw, page, Counting::Kept)); }},
              &plain);
}

void runStartup(benchmark::State &state, bool cold)
{
    const QString path = history(rowsOf(state)).path;
    std::unique_ptr<Store> store;
    std::unique_ptr<Raw> raw;
    Page page;
    // The last side's connection closes before the next one opens, untimed.
    const auto prepare = [&] {
        store.reset();
        raw.reset();
        if (cold)
            dropFromSystemCache(path);
    };
    runPaired(state, cold ? Clock::Wall : Clock::Cpu,
              {prepare, [&] { store = storeStartup(path, page, nullptr); }},
              {prepare, [&] { raw = rawStartup(path, page, nullptr); }});
}

void runCount(benchmark::State &state, Counting counting)
{
    const QString path = history(rowsOf(state)).path;
    Store store;
    store.open(path);
    store.kdb().setCountCacheEnabled(counting == Counting::Kept);
    const std::unique_ptr<Raw> raw = rawOpen(path);
    const KDBClause owner(kOwner, {QString()});
    const std::string sql = std::string("SELECT COUNT(*) FROM localstorage_v0 WHERE ") + kOwner;
    runPaired(state, Clock::Cpu,
              {{},
               [&] {
                   int count = 0;
                   store.kdb().count(QStringLiteral("localstorage_v0"), count, owner);
                   benchmark::DoNotOptimize(count);
               }},
              {{}, [&] { benchmark::DoNotOptimize(rawCount(*raw, sql, {std::string()}, counting)); }});
}

// The single writes, each side on its own copy of the history.
void runWrites(benchmark::State &state, const char *name,
               const std::function<bool(Store &, int serial)> &onStore,
               const std::function<bool(Raw &, int serial)> &onRaw)
{
    const int rows = rowsOf(state);
    Store store;
    store.open(copyOf(rows, (std::string(name) + "-store").c_str()));
    const std::unique_ptr<Raw> raw = rawOpen(copyOf(rows, (std::string(name) + "-raw").c_str()));
    int storeSerial = 0;
    int rawSerial = 0;
    runPaired(state, Clock::Wall,
              {{},
               [&] {
                   if (!onStore(store, ++storeSerial))
                       fail(std::string(name) + " failed");
               }},
              {{}, [&] {
                   if (!onRaw(*raw, ++rawSerial))
                       fail(std::string(name) + " failed");
               }});
}

void runInsert(benchmark::State &state)
{
    runWrites(
        state, "insert",
        [](Store &store, int serial) {
            const clpbrd::KxMultiItemData item = newItem(serial);
            return store.insert(QString::fromStdString(newMd5(serial)), &item);
        },
        [](Raw &raw, int serial) { return rawInsert(raw, newMd5(serial), newItem(serial)); });
}

void runRemove(benchmark::State &state)
{
    const std::vector<std::string> &ids = history(rowsOf(state)).ids;
    const auto md5 = [&ids](int serial) { return ids[ids.size() - static_cast<std::size_t>(serial)]; };
    runWrites(
        state, "remove",
        [&md5](Store &store, int serial) { return store.removeItem(QString::fromStdString(md5(serial))); },
        [&md5](Raw &raw, int serial) { return rawRemove(raw, md5(serial)); });
}

void runTrim(benchmark::State &state)
{
    const int rows = rowsOf(state);
    std::unique_ptr<Store> store;
    std::unique_ptr<Raw> raw;
    runPaired(state, Clock::Wall,
              {[&] {
                   raw.reset();
                   store = std::make_unique<Store>();
                   store->open(copyOf(rows, "trim-store"));
               },
               [&] {
                   QStringList removed;
                   if (!store->trimItems({}, trimTarget(rows), removed))
                       fail("a trim failed");
               }},
              {[&] {
                   store.reset();
                   raw = rawOpen(copyOf(rows, "trim-raw"));
               },
               [&] {
                   std::vector<std::string> removed;
                   if (!rawTrim(*raw, trimTarget(rows), removed))
                       fail("a trim failed");
               }});
}

// The operations, in the order of the report, and whether each waits for
// the disk.
std::vector<std::pair<std::string, Clock>> g_operations;

void add(const std::string &operation, Clock clock, const std::function<void(benchmark::State &)> &run,
         int iterations = 0)
{
    g_operations.emplace_back(operation, clock);
    benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(operation.c_str(), run);
    for (int size : g_sizes)
        b->Arg(size);
    b->Unit(benchmark::kMicrosecond)->UseManualTime();
    if (iterations > 0)
        b->Iterations(iterations);
}

void registerBenchmarks()
{
    add("Startup:cold", Clock::Wall, [](benchmark::State &state) { runStartup(state, true); });
    add("Startup:warm", Clock::Cpu, [](benchmark::State &state) { runStartup(state, false); });
    for (const Query &query : readQueries()) {
        for (Counting counting : {Counting::Kept, Counting::Counted}) {
            // A search is typed anew each time: its total is counted.
            if (isSearch(query) && counting == Counting::Kept)
                continue;
            const std::string name = query.name + (isSearch(query)              ? ""
                                                   : counting == Counting::Kept ? ":total kept"
                                                                                : ":total counted");
            add(name, isSearch(query) ? Clock::Wall : Clock::Cpu,
                [query, counting](benchmark::State &state) { runQuery(state, query, counting); });
        }
    }
    add("Page after an insert", Clock::Cpu, runPageAfterInsert);
    add("Count:kept", Clock::Cpu, [](benchmark::State &state) { runCount(state, Counting::Kept); });
    add("Count:counted", Clock::Cpu, [](benchmark::State &state) { runCount(state, Counting::Counted); });
    add("Insert", Clock::Wall, runInsert, 100);
    add("Remove", Clock::Wall, runRemove, 100);
    add("Trim", Clock::Wall, runTrim, 1);
}

// ---------------------------------------------------------------------------
// The report

// The console's report, and the medians of both sides for the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // Without repetitions the one run stands for its median.
            if (run.run_type == Run::RT_Iteration && run.repetitions > 1)
                continue;
            const auto raw = run.counters.find("raw");
            if (raw == run.counters.end())
                continue;
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            const auto plain = run.counters.find("plain");
            m_medians[key] = {run.GetAdjustedRealTime(), raw->second.value};
            if (plain != run.counters.end())
                m_plain[key] = plain->second.value;
            const auto cpu = run.counters.find("cpu");
            const auto rawCpu = run.counters.find("raw cpu");
            if (cpu != run.counters.end() && rawCpu != run.counters.end())
                m_cpu[key] = {cpu->second.value, rawCpu->second.value};
        }
    }

    void printTable() const
    {
        std::printf("\nMedians in microseconds (wall time for the operations that wait for the disk and the "
                    "searches, "
                    "which also show the CPU time of all threads, the thread's CPU time for the others) and "
                    "store / raw:\n\n| operation | time |");
        for (int size : g_sizes)
            std::printf(" %d: store | raw | ratio |", size);
        std::printf("\n|---|---|");
        for (std::size_t i = 0; i < g_sizes.size(); ++i)
            std::printf("---:|---:|---:|");
        std::printf("\n");
        for (const auto &operation : g_operations) {
            std::printf("| %s | %s |", operation.first.c_str(),
                        operation.second == Clock::Wall ? "wall" : "CPU");
            for (int size : g_sizes) {
                const auto found = m_medians.find(operation.first + "/" + std::to_string(size));
                if (found == m_medians.end()) {
                    std::printf(" | | |");
                    continue;
                }
                const double store = found->second.first;
                const double raw = found->second.second;
                const auto plain = m_plain.find(found->first);
                const auto cpu = m_cpu.find(found->first);
                const std::string storeCpu =
                    cpu == m_cpu.end() ? std::string()
                                       : " (cpu " + std::to_string(std::lround(cpu->second.first)) + ")";
                const std::string rawCpu =
                    cpu == m_cpu.end() ? std::string()
                                       : " (cpu " + std::to_string(std::lround(cpu->second.second)) + ")";
                if (plain == m_plain.end())
                    std::printf(" %.0f%s | %.0f%s | %.2f |", store, storeCpu.c_str(), raw, rawCpu.c_str(),
                                store / raw);
                else
                    std::printf(" %.0f%s | %.0f%s (plain %.0f) | %.2f |", store, storeCpu.c_str(), raw,
                                rawCpu.c_str(), plain->second, store / raw);
            }
            std::printf("\n");
        }
    }

private:
    // Store and raw, per operation and size; the plain floor where there is one.
    std::map<std::string, std::pair<double, double>> m_medians;
    std::map<std::string, double> m_plain;
    // The CPU time of all threads, store and raw, where it was taken.
    std::map<std::string, std::pair<double, double>> m_cpu;
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args{argv[0]};
    // Interleaved repetitions unless the command line says otherwise.
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.end(), {repetitions, interleave, aggregates, minTime});
    bool verifyOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            g_sizes.clear();
            for (const QString &size : QString::fromLocal8Bit(argv[i] + 8).split(QLatin1Char(',')))
                g_sizes.push_back(size.toInt());
        } else if (std::strncmp(argv[i], "--histories=", 12) == 0) {
            g_historiesDir = QString::fromLocal8Bit(argv[i] + 12);
        } else if (std::strcmp(argv[i], "--verify_only") == 0) {
            verifyOnly = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    for (int size : g_sizes) {
        verify(size);
        std::fprintf(stderr, "both sides ran the same statements and gave the same answers at %d items\n",
                     size);
    }
    if (verifyOnly)
        return 0;
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
