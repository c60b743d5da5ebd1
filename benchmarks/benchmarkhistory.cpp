/*
 * Fills a fresh SQLite file with an invented clipboard history whose content comes from one seeded
 * random generator. The store class first creates the file and its tables and is gone before a raw
 * connection opens the same file and writes tags, folder items, ordinary items, folder rows and
 * tag counts in one transaction. The text generator owns the random engine, and the row loop draws
 * from it too, so adding, dropping or moving one draw changes the rows after it. Folder and tag
 * counts are summed while items are written, so they go in last. A failed step that is checked
 * ends the process.
 */
#include "benchmarkhistory.h"

#include "kxlocalstorage.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace benchhistory {

namespace {

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "benchmark history: %s\n", what.c_str());
    std::exit(1);
}

// Lets SQLITE_DONE and SQLITE_ROW through as well, so the same check serves sqlite3_step. The
// message is the connection's latest error, so call this before anything else uses that
// connection.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(std::string(what) + ": " + sqlite3_errmsg(db));
}

// ---------------------------------------------------------------------------
// Realistic items

const char *const kEnglish[] = {
    "the",      "of",       "and",      "to",        "in",       "a",        "is",       "that",
    "for",      "it",       "as",       "with",      "was",      "on",       "be",       "by",
    "this",     "are",      "from",     "at",        "or",       "have",     "an",       "they",
    "which",    "you",      "we",       "all",       "can",      "will",     "there",    "about",
    "report",   "budget",   "meeting",  "quarter",   "sales",    "project",  "plan",     "review",
    "customer", "team",     "data",     "total",     "summary",  "draft",    "final",    "invoice",
    "order",    "table",    "chart",    "cost",      "growth",   "market",   "product",  "design",
    "schedule", "contract", "update",   "notes",     "agenda",   "action",   "item",     "result",
    "target",   "analysis", "figure",   "section",   "chapter",  "appendix", "document", "version",
    "status",   "risk",     "owner",    "please",    "attached", "thanks",   "regards",  "tomorrow",
    "monday",   "deadline", "approval", "available", "delivery", "payment",  "account",  "support",
    "question", "proposal", "estimate", "capacity",  "training", "vendor",   "label",    "number",
    "address",  "phone",    "email",    "office",    "building", "travel",   "hotel",    "flight",
    "changes",  "comments", "feedback", "release",   "testing",  "quality",  "process",  "system",
    "database", "server",   "network",  "security",  "password", "access",   "request",  "response",
};
// The row loop picks with a literal modulus of 10, so a change in the number of tags must be made
// there too. The tags are also pasted between quotes into SQL and must hold no apostrophe.
const char *const kTags[] = {"work",   "todo", "later",   "ideas", "code",
                             "travel", "home", "finance", "read",  "urgent"};
const char *const kSources[] = {"zolq.exe",   "qir.exe",     "vyp.exe",
                                "chrome.exe", "notepad.exe", "explorer.exe"};

} // namespace

// Two digits complete the twelve of the last group, so 7 ends in 000000000007; the id keeps its
// shape for 0 to 99.
std::string folderId(int n)
{
    char id[64];
    std::snprintf(id, sizeof id, "{8e1f0c2a-0000-4000-8000-0000000000%02d}", n);
    return id;
}

// Writes one, two or three bytes, so the point must not exceed 0xFFFF. For example, 0x4E00 becomes
// E4 B8 80.
void appendUtf8(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

namespace {

// Texts of 50 to 2,000 characters: English prose from a skewed vocabulary of
// real words and made-up ones (names, codes), a tenth of them Chinese, with a
// few words planted at known rates for the searches.
class TextMaker
{
public:
    TextMaker() : m_random(20240101)
    {
        for (const char *word : kEnglish)
            m_words.emplace_back(word);
        const char *const syllables[] = {"ka", "to",  "ri",  "mu",  "sen", "lo",  "pa", "ve", "dri", "qua",
                                         "ne", "sho", "bel", "tar", "in",  "gor", "fi", "lu", "zan", "mer"};
        // The 120 real words come first and made-up ones of two to four syllables fill the rest.
        // Repeats are not filtered out, so there are fewer than 6,000 different words.
        while (m_words.size() < 6000) {
            std::string word;
            const int parts = 2 + static_cast<int>(m_random() % 3);
            for (int i = 0; i < parts; ++i)
                word += syllables[m_random() % 20];
            m_words.push_back(word);
        }
        std::vector<double> weights;
        // The weight falls as 1/rank and the distribution normalises the sum. The first word gets
        // about 11 % of the draws and the 120 real words together about 58 %, so the order of the
        // list matters.
        for (std::size_t i = 0; i < m_words.size(); ++i)
            weights.push_back(1.0 / static_cast<double>(i + 1));
        m_pick = std::discrete_distribution<int>(weights.begin(), weights.end());
        std::vector<double> cjkWeights;
        for (int i = 0; i < 600; ++i)
            cjkWeights.push_back(1.0 / (i + 1));
        m_pickCjk = std::discrete_distribution<int>(cjkWeights.begin(), cjkWeights.end());
    }

    // Hands out the engine itself, not a copy: a copy would repeat the numbers the texts are made
    // from.
    std::mt19937 &random() { return m_random; }

    int length()
    {
        // Uniform in the logarithm, so lengths of 50 to 100 are as likely as 1,000 to 2,000, and
        // half are below about 316.
        std::uniform_real_distribution<double> logLength(std::log(50.0), std::log(2000.0));
        return static_cast<int>(std::exp(logLength(m_random)));
    }

    std::string english(int length)
    {
        std::string text;
        bool sentenceStart = true;
        // Draws from 0 to 999, so the limits below are tenths of a percent: 30 means 3 %.
        std::uniform_int_distribution<int> percent(0, 999);
        // Planted words, per text: "forecast" 3 %, "revenue" 4 %, "kaleidoscope" 0.3 %.
        const bool forecast = percent(m_random) < 30;
        const bool revenue = percent(m_random) < 40;
        const bool rare = percent(m_random) < 3;
        int words = 0;
        while (static_cast<int>(text.size()) < length) {
            // Drawn even when a planted word replaces it. The planted words have fixed places
            // (indexes 3, 5 and 7), so a text that reaches its length earlier does not get them.
            std::string word = m_words[static_cast<std::size_t>(m_pick(m_random))];
            if (words == 3 && forecast)
                word = "forecast";
            else if (words == 5 && revenue)
                word = "revenue";
            else if (words == 7 && rare)
                word = "kaleidoscope";
            if (sentenceStart || percent(m_random) < 15)
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            if (!text.empty())
                text += ' ';
            text += word;
            ++words;
            // An 8 % chance to end the sentence after each word gives sentences of 12 to 13 words
            // on average.
            sentenceStart = percent(m_random) < 80;
            if (sentenceStart)
                text += '.';
        }
        // The loop stops at or past the length, so this only cuts, perhaps inside the last word.
        // The words are ASCII, so no character is split.
        text.resize(static_cast<std::size_t>(length));
        return text;
    }

    std::string chinese(int length)
    {
        std::string text;
        std::uniform_int_distribution<int> percent(0, 99);
        const bool quarterly = percent(m_random) < 5;
        const bool data = percent(m_random) < 20;
        int characters = 0;
        if (data) {
            text += "数据";
            characters += 2;
        }
        // The length counts bytes, and these characters take three each: 300 gives 100 characters.
        // The commas are not counted and come on top.
        while (characters < length / 3) {
            // The count rises by one from 0 or 2, so it meets 6 exactly; the jump to 10 keeps the
            // phrase from being planted again.
            if (characters == 6 && quarterly) {
                text += "季度报告";
                characters += 4;
                continue;
            }
            // Steps of 7 spread the 600 characters from 0x4E00 to 0x5E61, all within the
            // three-byte range.
            appendUtf8(text, static_cast<char32_t>(0x4E00 + m_pickCjk(m_random) * 7));
            ++characters;
            if (characters % 17 == 0)
                text += "，";
        }
        return text;
    }

private:
    std::mt19937 m_random;
    std::vector<std::string> m_words;
    std::discrete_distribution<int> m_pick;
    std::discrete_distribution<int> m_pickCjk;
};


} // namespace

// The store makes the schema (and its indexes); the rows go in through
// SQLite in one transaction, the search index filled by its triggers.
void makeHistory(const QString &path, int rows, std::vector<std::string> &ids)
{
    // Without this, rows of an earlier run would still be in the file.
    QFile::remove(path);
    {
        clpbrd::KxLocalStorage store;
        store.open(path);
        if (!store.isOpened())
            fail("the store did not open its file");
    }
    sqlite3 *db = nullptr;
    check(sqlite3_open16(path.utf16(), &db), db, "open");
    // Outside a transaction, SQLite would commit each insert on its own, which is far slower.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    for (const char *tag : kTags) {
        const std::string sql =
            std::string("INSERT INTO localtagstorage_v0 (tag, count, timestamp) VALUES ('") + tag +
            "', 0, 1)";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "tags");
    }
    sqlite3_stmt *insert = nullptr;
    // The literals for content and deletemark take no parameter number: 3 is source, 4 realtext, 5
    // timestamp, 6 tag, 7 folderid, 8 showstate and 9 userid.
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, "
              "deletemark, tag, folderid, showstate, userid) VALUES (?, ?, '', ?, ?, ?, 0, ?, ?, ?, ?)",
              -1, &insert, nullptr),
          db, "prepare");
    sqlite3_stmt *folder = nullptr;
    check(
        sqlite3_prepare_v2(db,
                           "INSERT INTO folderstorage_v0 (folderid, folder, count, timestamp, extend, type) "
                           "VALUES (?, ?, ?, ?, '', 0)",
                           -1, &folder, nullptr),
        db, "prepare");

    TextMaker texts;
    std::mt19937 &random = texts.random();
    std::uniform_int_distribution<int> percent(0, 99);
    const qint64 start = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    std::vector<int> folderCounts(kFolders, 0);
    std::map<std::string, int> tagCounts;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because callers pass temporaries that
    // die before the step.
    const auto bindText = [](sqlite3_stmt *statement, int index, const std::string &text) {
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    };
    // The folders' companion rows come first, as the oldest rows.
    for (int f = 0; f < kFolders; ++f) {
        sqlite3_bind_text(insert, 1, folderId(f).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, 0x100);
        sqlite3_bind_text(insert, 3, "", -1, SQLITE_STATIC);
        bindText(insert, 4, "Folder " + std::to_string(f));
        // 1,000 seconds before the first item and one millisecond apart, which keeps the folders
        // in order; their folder rows get the same times.
        sqlite3_bind_int64(insert, 5, start - 1000000 + f);
        sqlite3_bind_text(insert, 6, "", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, "", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 8, 1);
        sqlite3_bind_null(insert, 9);
        check(sqlite3_step(insert), db, "folder item");
        sqlite3_reset(insert);
    }
    for (int i = 0; i < rows; ++i) {
        char id[33];
        // The multiplier is odd and the product wraps at 32 bits, so different rows get different,
        // scattered ids: row 1 ends in 9e3779b1, row 2 in 3c6ef362.
        std::snprintf(id, sizeof id, "%032x", static_cast<unsigned>(i) * 2654435761u);
        // Appended without clearing the vector. The order is oldest first because timestamps step
        // by 80,000 ms and the random part stays below 60,000.
        ids.emplace_back(id);
        const int p = percent(random);
        // Text, HTML, pictures, tables, charts, objects, page copies.
        const int type = p < 52   ? 2
                         : p < 60 ? 3
                         : p < 75 ? 4
                         : p < 80 ? 0x22
                         : p < 83 ? 0x40
                         : p < 86 ? 0x10000
                                  : 0x12;
        const bool hasText = type == 2 || type == 3 || type == 0x22 || type == 0x12;
        std::string text;
        if (hasText) {
            const int length = texts.length();
            text = percent(random) < 10 ? texts.chinese(length) : texts.english(length);
        }
        std::string tags;
        if (percent(random) < 13) {
            const int n = 1 + percent(random) % 3;
            for (int t = 0; t < n; ++t) {
                const std::string tag = kTags[(i + t * 3) % 10];
                tags += (t ? ";" : "") + tag;
                ++tagCounts[tag];
            }
        }
        const bool filed = percent(random) < 7;
        // Drawn for unfiled items too, so the number of draws here does not depend on the outcome.
        const int folderNumber = static_cast<int>(random() % kFolders);
        if (filed)
            ++folderCounts[static_cast<std::size_t>(folderNumber)];
        // Filing wins over the type; among the types above only 0x12 has bit 0x10 and gets 1.
        const int showstate = filed ? 3 : (type & 0x10) ? 1 : 2;

        bindText(insert, 1, id);
        sqlite3_bind_int(insert, 2, type);
        sqlite3_bind_text(insert, 3, kSources[random() % 6], -1, SQLITE_STATIC);
        bindText(insert, 4, text);
        // About one copy every 80 seconds.
        sqlite3_bind_int64(insert, 5, start + qint64(i) * 80000 + random() % 60000);
        bindText(insert, 6, tags);
        bindText(insert, 7, filed ? folderId(folderNumber) : std::string());
        sqlite3_bind_int(insert, 8, showstate);
        if (percent(random) < 3)
            sqlite3_bind_text(insert, 9, "u1", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(insert, 9);
        check(sqlite3_step(insert), db, "insert");
        // A reset keeps the bound values, so each pass binds all nine again, including the NULL
        // user id; otherwise "u1" would carry over.
        sqlite3_reset(insert);
    }
    for (int f = 0; f < kFolders; ++f) {
        sqlite3_bind_text(folder, 1, folderId(f).c_str(), -1, SQLITE_TRANSIENT);
        bindText(folder, 2, "Folder " + std::to_string(f));
        sqlite3_bind_int(folder, 3, folderCounts[static_cast<std::size_t>(f)]);
        sqlite3_bind_int64(folder, 4, start - 1000000 + f);
        check(sqlite3_step(folder), db, "folder");
        sqlite3_reset(folder);
    }
    // Tags no item drew are not in the map and keep the count of 0 they were inserted with.
    for (const auto &tag : tagCounts) {
        const std::string sql = "UPDATE localtagstorage_v0 SET count = " + std::to_string(tag.second) +
                                " WHERE tag = '" + tag.first + "'";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "tag counts");
    }
    // Both statements must be finalized before the close, as sqlite3_close refuses a connection
    // that still has some.
    sqlite3_finalize(insert);
    sqlite3_finalize(folder);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

} // namespace benchhistory
