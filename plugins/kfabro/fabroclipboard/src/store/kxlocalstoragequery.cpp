// The item query: a JSON object of filter keys selects item rows, newest
// first, one page at a time.
//
// Keys (absent, or of another JSON type than read, they take the default):
//   "requestKey"   string   copied into the answer as "requestkey"
//   "type"         integer  rows with any of the mask's known bits (1, 2, 4,
//                           32, 64, 16, 128, 256; bit 2 also admits any row with
//                           a real text); exactly 65536: objects, rows with
//                           none of 2, 4, 32, 64 and an empty real text. A mask
//                           without a known bit selects no row.
//   "excludeType"  integer  rows without any of the mask's known bits
//   "tag"          string   rows whose tag list holds the tag (LIKE, so case
//                           folds for ASCII and "%", "_" match as wildcards)
//   "folderid"     string   rows in that folder
//   "source"       string   rows from that executable; "other": from none of
//                           "zolq.exe", "qir.exe", "vyp.exe"
//   "realtext"     string   words split at blanks; rows containing any word,
//                           ranked by the number of occurrences (case-sensitive)
//   "beginTime", "endTime"  number  inclusive time bounds when above 0
//   "showstate"    integer  1 or 2 selects that state; others select nothing
//   "deleteMark"   integer  present: its low byte, as a signed number, unless -1
//   "userFilter"   boolean  false: only rows of no user
//   "offset"       number   rows skipped; -1 none
//   "limit"        number   page size 1 to 39, anything else 40
//   "nolimit"      integer  not 0: no page size
// On a table with a userid column only the rows of no user, and while
// somebody is signed in and "userFilter" holds, that user's rows, are seen.
//
// Integers must be whole JSON numbers within 32 bits, numbers are truncated
// toward zero; anything else reads as 0.
//
// The word search over the history's items first asks the search index
// (kxstorageschema.h) for the rows that hold every trigram of each word's
// literal runs, and applies its LIKE conditions and ranking to those rows
// only. The index answers more rows than LIKE would (it folds case beyond
// ASCII and ignores where the trigrams stand), never fewer, and the rows are
// visited in the same order as by a scan, so the answer is the scan's. A word
// whose runs are all shorter ("ab", "数据") is looked up by a run of two
// characters: the trigrams that begin with it, and the texts that end with
// it. A word without such a run ("a", "%", "a_b") cannot be looked up: such a
// search scans the rows, as does any search of another table. In the
// history's UTF-8 files one pass over the matching rows gives the total and
// the page (selectRankedPage); a pass over the whole table of a large history
// reads ranges of its rowids at the same time.
#include "kxlocalstorage.h"

#include "kxmultiitemdata.h"
#include "kxstoragejson.h"
#include "kxstorageschema.h"

#include <QPair>
#include <QVector>

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace clpbrd {

namespace {

using storagejson::parseObject;
using storagejson::readInteger;
using storagejson::readNumber;
using storagejson::readString;

const int kDefaultPageSize = 40;
// Type bits in the order of their alternatives.
const int kKnownTypeBits[] = {1, 2, 4, 32, 64, 16, 128, 256};
const int kTextBit = 2;
// The bits an object has none of.
const int kContentBits = 2 | 4 | 32 | 64;
// The suite's own executables, which "other" leaves out.
const char *const kSuiteExecutables[] = {"zolq.exe", "qir.exe", "vyp.exe"};
// Trigrams asked of the index per word; a long word asks for some of its
// trigrams, spread over it, which still names every row that holds it.
const int kMaxTrigramsPerWord = 24;
// The most parts a scan of the history is read in at once, and no more
// than the machine runs threads at once (but two).
quint64 maxScanParts()
{
    return std::min<quint64>(8, std::max<quint64>(2, std::thread::hardware_concurrency()));
}

struct ItemCondition
{
    QString requestKey;
    int type = 0;
    int excludeType = 0;
    QString tag;
    QString folderId;
    QString source;
    QString realText;
    qint64 beginTime = 0;
    qint64 endTime = 0;
    int showState = 0;
    bool hasDeleteMark = false;
    int deleteMark = -1;
    bool userFilter = true;
    qint64 offset = 0;
    qint64 limit = kDefaultPageSize;
    int noLimit = 0;
    // What put-off clean-ups leave of the rows (asAfterCleanups).
    KDBClause afterCleanups;
};

ItemCondition parseCondition(const QString &text)
{
    const QJsonObject object = parseObject(text);
    const auto value = [&object](const char *key) { return object.value(QLatin1String(key)); };
    ItemCondition condition;
    condition.requestKey = readString(value("requestKey"));
    condition.type = readInteger(value("type"));
    condition.excludeType = readInteger(value("excludeType"));
    condition.tag = readString(value("tag"));
    condition.folderId = readString(value("folderid"));
    condition.source = readString(value("source"));
    condition.realText = readString(value("realtext"));
    condition.beginTime = readNumber(value("beginTime"));
    condition.endTime = readNumber(value("endTime"));
    condition.showState = readInteger(value("showstate"));
    condition.hasDeleteMark = object.contains(QLatin1String("deleteMark"));
    if (condition.hasDeleteMark) {
        // The column holds one byte: 255 means the same as -1.
        const int lowByte = readInteger(value("deleteMark")) & 0xFF;
        condition.deleteMark = lowByte >= 0x80 ? lowByte - 0x100 : lowByte;
    }
    const QJsonValue userFilter = value("userFilter");
    condition.userFilter = !(userFilter.isBool() && !userFilter.toBool());
    condition.offset = readNumber(value("offset"));
    const qint64 limit = readNumber(value("limit"));
    condition.limit = limit >= 1 && limit < kDefaultPageSize ? limit : kDefaultPageSize;
    condition.noLimit = readInteger(value("nolimit"));
    return condition;
}

// The condition as the history answers it after the put-off clean-ups of
// tags (`tags`) and folders (`folders`): every tag list and folder id is
// empty then, and no folder item is left. A tag filter matches an empty list
// only when it is all wildcards.
ItemCondition asAfterCleanups(ItemCondition c, bool tags, bool folders)
{
    QStringList parts;
    if (tags && !c.tag.isEmpty()) {
        if (c.tag.count(QLatin1Char('%')) == c.tag.size())
            c.tag.clear();
        else
            parts.append(QStringLiteral("0"));
    }
    if (folders && !c.folderId.isEmpty())
        parts.append(QStringLiteral("0"));
    if (folders)
        parts.append(schema::history::kLocalStorageNotFolderItemPredicate);
    c.afterCleanups = KDBClause(parts.join(QStringLiteral(" AND ")));
    return c;
}

// The answer's rows as they read after those clean-ups.
void blankClearedColumns(QVariantList &rows, bool tags, bool folders)
{
    if (!tags && !folders)
        return;
    for (QVariant &value : rows) {
        QVariantMap row = value.toMap();
        if (tags)
            row.insert(QStringLiteral("tag"), QString());
        if (folders)
            row.insert(QStringLiteral("folderid"), QString());
        value = row;
    }
}

void addTypeSelection(KDBConditions &builder, int type)
{
    if (type == 0)
        return;
    if (type == itemtype::kObject) {
        // length() of NULL is NULL: a row without a real text is no object.
        builder.add(QStringLiteral("((type & ?) = 0 AND length(realtext) = 0)"), {kContentBits});
        return;
    }
    QStringList alternatives;
    QVariantList values;
    for (int bit : kKnownTypeBits) {
        if ((type & bit) == 0)
            continue;
        alternatives.append(bit == kTextBit ? QStringLiteral("((type & ?) != 0 OR length(realtext) > 0)")
                                            : QStringLiteral("(type & ?) != 0"));
        values.append(bit);
    }
    // A mask of unknown kinds only: nothing that the history knows matches.
    if (alternatives.isEmpty()) {
        builder.add(QStringLiteral("0"));
        return;
    }
    builder.add(QStringLiteral("(") + alternatives.join(QStringLiteral(" OR ")) + QStringLiteral(")"),
                values);
}

void addTypeExclusion(KDBConditions &builder, int excludeType)
{
    for (int bit : kKnownTypeBits) {
        if ((excludeType & bit) != 0)
            builder.add(QStringLiteral("(type & ?) = 0"), {bit});
    }
}

struct ItemSelection
{
    KDBClause condition;
    KDBClause tail;
    KDBClause computed;
};

// A string of the index's query language, which takes everything between
// double quotes literally.
QString quotedForIndex(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Whether the search index folds the character as LIKE compares it: an
// ASCII character (both fold A to Z alike), or one without case, which
// neither changes.
bool foldsAsLike(uint point)
{
    return point < 0x80 || (QChar::toLower(point) == point && QChar::toUpper(point) == point &&
                            QChar::toCaseFolded(point) == point && QChar::toTitleCase(point) == point);
}

QString asciiLowered(const QVector<uint> &points, int first, int count)
{
    QVector<uint> lowered(points.mid(first, count));
    for (uint &point : lowered) {
        if (point >= 'A' && point <= 'Z')
            point += 'a' - 'A';
    }
    return QString::fromUcs4(lowered.constData(), lowered.size());
}

// The rows that may hold the words: what the search index is asked (any of
// the words), and the two-character runs whose texts end with them.
struct SearchCandidates
{
    QString match;
    QStringList endings;
    // When every word is looked up by a run of two or by one trigram: the
    // rows their terms are in, each counted once per term (no fewer than the
    // rows they name).
    qint64 termRows = -1;

    bool isEmpty() const { return match.isEmpty() && endings.isEmpty(); }
    // A statement of their rowids.
    KDBClause rowids() const
    {
        KDBClause rows;
        if (!match.isEmpty()) {
            rows.text = QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?")
                            .arg(schema::history::kLocalStorageSearch);
            rows.values.append(match);
        }
        if (!endings.isEmpty()) {
            QStringList placeholders;
            for (const QString &ending : endings) {
                placeholders.append(QStringLiteral("?"));
                rows.values.append(ending);
            }
            rows.text +=
                QStringLiteral("%1SELECT rowid FROM %2 WHERE %3 IN (%4)")
                    .arg(rows.text.isEmpty() ? QString() : QStringLiteral(" UNION "), schema::kLocalStorage,
                         schema::history::kLocalStorageEnding, placeholders.join(QStringLiteral(", ")));
        }
        return rows;
    }
};

// The index's terms that begin with the two characters (folded as the
// index folds them), each quoted, joined with OR; false when they cannot be
// read.
bool termsBeginningWith(KDB &db, const QString &run, QString &alternatives, qint64 &rows)
{
    // UTF-8 sorts as its characters do: every term beginning with the run
    // sorts from the run up to the run with its last character one higher.
    QVector<uint> high = run.toUcs4();
    uint &last = high.last();
    last = last == 0xD7FF ? 0xE000 : last + 1;
    KDBQuery terms;
    if (!db.execQuery(QStringLiteral("SELECT term, doc FROM %1 WHERE term >= ? AND term < ?")
                          .arg(schema::history::kLocalStorageSearchTerms),
                      {run, QString::fromUcs4(high.constData(), high.size())}, terms))
        return false;
    QStringList quoted;
    terms.forEachRow([&] {
        // A trigram of the run and a NUL character: LIKE ends the text at the
        // NUL, so the text ends with the run, which the endings name.
        const QString term = terms.getStringField(0, QString());
        if (!term.contains(QChar(0)))
            quoted.append(quotedForIndex(term));
        rows += terms.getInt64Field(1, 0);
    });
    alternatives = quoted.join(QStringLiteral(" OR "));
    return true;
}

// The rows the index's term for the three characters at `first` is in;
// false when the index folds one of them otherwise than LIKE, or the count
// cannot be read.
bool singleTermRows(KDB &db, const QVector<uint> &points, int first, qint64 &rows)
{
    for (int i = first; i < first + 3; ++i) {
        if (!foldsAsLike(points.at(i)))
            return false;
    }
    KDBQuery term;
    if (!db.execQuery(QStringLiteral("SELECT doc FROM %1 WHERE term = ?")
                          .arg(schema::history::kLocalStorageSearchTerms),
                      {asciiLowered(points, first, 3)}, term))
        return false;
    rows = term.getInt64Field(0, 0);
    return true;
}

// What the search index is asked for the words: for each word all the
// trigrams of its literal runs, the parts between LIKE's wildcards, since
// every row that LIKE matches holds each run; any of the words. A word whose
// runs are all shorter than three characters is looked up by a run of two
// (`shortRuns`): the index's trigrams that begin with it, and the texts that
// end with it. Empty when a word has no such run, or holds a NUL character
// (at which SQLite ends a LIKE pattern): the index cannot name the rows
// those match.
SearchCandidates searchCandidates(KDB &db, const QStringList &words, bool shortRuns)
{
    SearchCandidates candidates;
    candidates.termRows = 0;
    QStringList alternatives;
    for (const QString &word : words) {
        // The characters SQLite will see: the word's UTF-8, read back.
        const QVector<uint> points = QString::fromUtf8(word.toUtf8()).toUcs4();
        QStringList trigrams;
        int pairStart = -1;
        int runStart = 0;
        int trigramStart = -1;
        for (int i = 0; i <= points.size(); ++i) {
            const bool runEnds = i == points.size() || points.at(i) == '%' || points.at(i) == '_';
            if (i < points.size() && points.at(i) == 0)
                return {};
            if (!runEnds)
                continue;
            for (int first = runStart; first + 3 <= i; ++first) {
                trigrams.append(quotedForIndex(QString::fromUcs4(points.constData() + first, 3)));
                if (trigramStart < 0)
                    trigramStart = first;
            }
            if (i - runStart == 2 && pairStart < 0 && foldsAsLike(points.at(runStart)) &&
                foldsAsLike(points.at(runStart + 1)))
                pairStart = runStart;
            runStart = i + 1;
        }
        trigrams.removeDuplicates();
        if (trigrams.isEmpty()) {
            if (!shortRuns || pairStart < 0)
                return {};
            const QString run = asciiLowered(points, pairStart, 2);
            QString terms;
            qint64 rows = 0;
            if (!termsBeginningWith(db, run, terms, rows))
                return {};
            if (candidates.termRows >= 0)
                candidates.termRows += rows;
            if (!terms.isEmpty())
                alternatives.append(QStringLiteral("(") + terms + QStringLiteral(")"));
            if (!candidates.endings.contains(run))
                candidates.endings.append(run);
            continue;
        }
        // A word of one trigram names the rows its term is in, which the
        // index counts: a common one ("the") is read by a scan without first
        // counting its rows.
        qint64 rows = 0;
        if (trigrams.size() != 1 || !shortRuns || candidates.termRows < 0 ||
            !singleTermRows(db, points, trigramStart, rows))
            candidates.termRows = -1;
        else
            candidates.termRows += rows;
        if (trigrams.size() > kMaxTrigramsPerWord) {
            QStringList spread;
            for (int i = 0; i < kMaxTrigramsPerWord; ++i)
                spread.append(trigrams.at(i * (trigrams.size() - 1) / (kMaxTrigramsPerWord - 1)));
            trigrams = spread;
        }
        alternatives.append(QStringLiteral("(") + trigrams.join(QStringLiteral(" AND ")) +
                            QStringLiteral(")"));
    }
    candidates.match = alternatives.join(QStringLiteral(" OR "));
    return candidates;
}

QStringList searchWords(const ItemCondition &c)
{
    return c.realText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// `candidates`: what the search index is asked for the words, empty to read
// every row. `inPlace`: the UTF-8 file's own functions match and rank.
ItemSelection buildSelection(const ItemCondition &c, bool hasUserColumn, const QString &signedInUser,
                             const SearchCandidates &candidates, bool inPlace)
{
    KDBConditions builder;
    if (c.source == QLatin1String("other")) {
        // NULL differs from nothing: a row without a source is not "other".
        QStringList parts;
        QVariantList values;
        for (const char *executable : kSuiteExecutables) {
            parts.append(QStringLiteral("source != ?"));
            values.append(QLatin1String(executable));
        }
        builder.add(parts.join(QStringLiteral(" AND ")), values);
    } else if (!c.source.isEmpty()) {
        builder.add(QStringLiteral("source = ?"), {c.source});
    }
    if (c.beginTime > 0)
        builder.add(QStringLiteral("timestamp >= ?"), {c.beginTime});
    if (c.endTime > 0)
        builder.add(QStringLiteral("timestamp <= ?"), {c.endTime});
    addTypeSelection(builder, c.type);
    addTypeExclusion(builder, c.excludeType);
    if (c.hasDeleteMark && c.deleteMark != -1)
        builder.add(QStringLiteral("deletemark = ?"), {c.deleteMark});
    if (!c.tag.isEmpty()) {
        // The tag alone, last, first or in the middle of a ";" list.
        const QString separator = QStringLiteral(";");
        const QString any = QStringLiteral("%");
        builder.add(QStringLiteral("(tag LIKE ? OR tag LIKE ? OR tag LIKE ? OR tag LIKE ?)"),
                    {c.tag, any + separator + c.tag, c.tag + separator + any,
                     any + separator + c.tag + separator + any});
    }

    KDBClause computed;
    const QStringList words = searchWords(c);
    if (!words.isEmpty()) {
        if (!candidates.isEmpty()) {
            // Rows must come in the order a scan gives them, for rows of equal
            // rank and time keep that order. Without a time bound the scan
            // walks the table by rowid, as the candidates do; with one it walks
            // the page index, and the candidates only filter ("+" keeps SQLite
            // from looking rows up by them).
            const bool timeBound = c.beginTime > 0 || c.endTime > 0;
            const KDBClause rowids = candidates.rowids();
            builder.add(QStringLiteral("%1rowid IN (%2)")
                            .arg(timeBound ? QStringLiteral("+") : QString(), rowids.text),
                        rowids.values);
        }
        QStringList matches;
        QVariantList matchValues;
        QStringList occurrences;
        for (const QString &word : words) {
            // kx_contains answers what LIKE answers, without SQLite's walk of
            // each text character by character.
            if (inPlace) {
                matches.append(QStringLiteral("kx_contains(realtext, ?)"));
                matchValues.append(word);
            } else {
                matches.append(QStringLiteral("realtext LIKE ?"));
                matchValues.append(QStringLiteral("%") + word + QStringLiteral("%"));
            }
            // replace() is case-sensitive: a match that LIKE's case folding
            // found ranks 0. Counting in place gives the same number without
            // the copy of each text that replace() makes, which cost more
            // than the search itself.
            if (inPlace) {
                occurrences.append(QStringLiteral("kx_occurrences(realtext, ?)"));
                computed.values.append(word);
            } else {
                occurrences.append(
                    QStringLiteral("(length(realtext) - length(replace(realtext, ?, ?))) / length(?)"));
                computed.values += QVariantList{word, QString(), word};
            }
        }
        builder.add(QStringLiteral("(") + matches.join(QStringLiteral(" OR ")) + QStringLiteral(")"),
                    matchValues);
        computed.text =
            QStringLiteral(", (") + occurrences.join(QStringLiteral(" + ")) + QStringLiteral(") AS count");
    }

    if (!c.folderId.isEmpty())
        builder.add(QStringLiteral("folderid = ?"), {c.folderId});
    if (c.showState == 1 || c.showState == 2)
        builder.add(QStringLiteral("showstate = ?"), {c.showState});
    if (!c.afterCleanups.text.isEmpty())
        builder.add(c.afterCleanups.text, c.afterCleanups.values);
    if (hasUserColumn) {
        if (!signedInUser.isEmpty() && c.userFilter)
            builder.add(QStringLiteral("(userid = ? OR userid IS NULL OR userid = ?)"),
                        {QString(), signedInUser});
        else
            builder.add(QStringLiteral("(userid = ? OR userid IS NULL)"), {QString()});
    }

    KDBClause tail(words.isEmpty() ? QStringLiteral("ORDER BY timestamp DESC")
                                   : QStringLiteral("ORDER BY count DESC, timestamp DESC"));
    const bool hasOffset = c.offset != -1;
    if (c.noLimit == 0) {
        tail.text += QStringLiteral(" LIMIT ?");
        tail.values.append(c.limit);
    } else if (hasOffset) {
        // SQLite takes an offset only after a limit; -1 is none.
        tail.text += QStringLiteral(" LIMIT ?");
        tail.values.append(-1);
    }
    if (hasOffset) {
        tail.text += QStringLiteral(" OFFSET ?");
        tail.values.append(qMax<qint64>(0, c.offset));
    }
    return {builder.clause(), tail, computed};
}

// Whether the index names few enough rows that looking each up costs less
// than reading the table: a lookup costs about three rows of a scan. The
// span of the rowids stands for the rows (two lookups, where a count would
// walk an index). A probe that fails keeps the index.
bool candidatesNarrow(KDB &db, const QString &table, const SearchCandidates &candidates)
{
    KDBQuery span;
    if (!db.execQuery(
            QStringLiteral("SELECT (SELECT max(rowid) FROM %1) - (SELECT min(rowid) FROM %1) + 1").arg(table),
            {}, span))
        return true;
    const qint64 most = span.getInt64Field(0, 0) / 3;
    // The terms' own counts tell it without reading their rows; the
    // endings, one lookup each, are left out.
    if (candidates.termRows >= 0)
        return candidates.termRows <= most;
    const KDBClause rowids = candidates.rowids();
    KDBQuery probe;
    if (!db.execQuery(QStringLiteral("SELECT count(*) FROM (%1 LIMIT ?)").arg(rowids.text),
                      rowids.values + QVariantList{most + 1}, probe))
        return true;
    return probe.getInt64Field(0, 0) <= most;
}

struct RankedRow
{
    qint64 rowid;
    qint64 timestamp;
    qint64 count;
};

// The ranges of rowids a scan of `table` is read in, each [first, last]:
// parts of at least `partRows` rows of the span of rowids, at most
// maxScanParts() of them; none for a table too small to split (or a
// `partRows` of 0), which is read in one statement.
QVector<QPair<qint64, qint64>> scanParts(KDB &db, const QString &table, qint64 partRows)
{
    if (partRows <= 0)
        return {};
    // Two subqueries: SQLite looks min() and max() up in the table's b-tree
    // only when each stands alone, and reads every row for the pair.
    KDBQuery span;
    if (!db.execQuery(
            QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)").arg(table), {},
            span) ||
        span.eof() || !span.isIntegerField(0))
        return {};
    const qint64 low = span.getInt64Field(0, 0);
    const qint64 high = span.getInt64Field(1, 0);
    // Unsigned, since rowids may span more than a signed number holds.
    const quint64 width = quint64(high) - quint64(low);
    const quint64 count = std::min<quint64>(maxScanParts(), (width + 1) / quint64(partRows));
    if (count < 2)
        return {};
    const quint64 step = width / count;
    QVector<QPair<qint64, qint64>> parts;
    for (quint64 i = 0; i < count; ++i) {
        const qint64 first = qint64(quint64(low) + step * i);
        const qint64 last = i + 1 == count ? high : qint64(quint64(low) + step * (i + 1) - 1);
        parts.append({first, last});
    }
    return parts;
}

// The page of a word search in one reading of the matching rows: each
// row's rowid, time and rank, in the order the statement visits them, gives
// the total and, sorted by rank and time with the visiting order between
// equals (as SQLite's sort with a LIMIT keeps them), the page's rows, which a
// second statement reads by rowid in that order. Sorting every matching row
// with all its columns was most of the cost of a common word. `ranked` stays
// false, and nothing is answered, when a time or a rank is no integer, which
// SQLite would order otherwise; the caller then asks SQLite to sort.
//
// A scan of the whole table (`partRows` above 0) is read in ranges of
// rowids at the same time (KDB::execQueryInParts): each range's rows come
// by rowid, as the scan's do, and the ranges follow each other, so the rows
// keep the scan's order. Reading every text of a large history on one
// thread took longer than a search may.
bool selectRankedPage(KDB &db, const QString &table, const ItemCondition &c, const ItemSelection &selection,
                      qint64 partRows, KDBQuery &query, int &total, bool &ranked)
{
    ranked = false;
    const QVector<QPair<qint64, qint64>> ranges = scanParts(db, table, partRows);
    QString where = selection.condition.text;
    QList<QVariantList> parts;
    if (ranges.isEmpty()) {
        parts.append(selection.computed.values + selection.condition.values);
    } else {
        where = QStringLiteral("rowid >= ? AND rowid <= ?") +
                (where.isEmpty() ? QString() : QStringLiteral(" AND (") + where + QStringLiteral(")"));
        for (const QPair<qint64, qint64> &range : ranges)
            parts.append(selection.computed.values + QVariantList{range.first, range.second} +
                         selection.condition.values);
    }
    std::vector<std::vector<RankedRow>> partRowsRead(std::size_t(parts.size()));
    std::vector<char> partIntegers(std::size_t(parts.size()), 1);
    if (!db.execQueryInParts(QStringLiteral("SELECT rowid, timestamp%1 FROM %2%3")
                                 .arg(selection.computed.text, table,
                                      where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                             parts, [&partRowsRead, &partIntegers](int part, KDBQuery &pass) {
                                 std::vector<RankedRow> &rows = partRowsRead[std::size_t(part)];
                                 char &integers = partIntegers[std::size_t(part)];
                                 rows.clear();
                                 integers = 1;
                                 pass.forEachRow([&] {
                                     if (!integers)
                                         return;
                                     integers = pass.isIntegerField(1) && pass.isIntegerField(2);
                                     rows.push_back({pass.getInt64Field(0, 0), pass.getInt64Field(1, 0),
                                                     pass.getInt64Field(2, 0)});
                                 });
                             }))
        return false;
    if (std::find(partIntegers.begin(), partIntegers.end(), 0) != partIntegers.end())
        return true;
    std::vector<RankedRow> rows;
    if (partRowsRead.size() == 1) {
        rows.swap(partRowsRead.front());
    } else {
        std::size_t all = 0;
        for (const std::vector<RankedRow> &part : partRowsRead)
            all += part.size();
        rows.reserve(all);
        for (const std::vector<RankedRow> &part : partRowsRead)
            rows.insert(rows.end(), part.begin(), part.end());
    }
    const std::size_t offset = c.offset == -1 ? 0 : std::size_t(qMax<qint64>(0, c.offset));
    const std::size_t end = std::min(rows.size(), offset + std::size_t(c.limit));
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (offset < end) {
        std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(end), order.end(),
                          [&rows](std::size_t a, std::size_t b) {
                              if (rows[a].count != rows[b].count)
                                  return rows[a].count > rows[b].count;
                              if (rows[a].timestamp != rows[b].timestamp)
                                  return rows[a].timestamp > rows[b].timestamp;
                              return a < b;
                          });
    }
    QStringList placeholders;
    QVariantList rowids;
    QString positions = QStringLiteral(",");
    for (std::size_t i = offset; i < end; ++i) {
        placeholders.append(QStringLiteral("?"));
        rowids.append(rows[order[i]].rowid);
        positions += QString::number(rows[order[i]].rowid) + QLatin1Char(',');
    }
    const KDBClause page(placeholders.isEmpty()
                             ? QStringLiteral("0")
                             : QStringLiteral("rowid IN (") + placeholders.join(QStringLiteral(", ")) +
                                   QStringLiteral(")"),
                         rowids);
    if (!db.select(table, query, page, KDBClause("ORDER BY instr(?, ',' || rowid || ',')", {positions}),
                   selection.computed))
        return false;
    total = int(rows.size());
    ranked = true;
    return true;
}

// `scanPartRows`: the least rows a part of a scan of the table is read in
// (selectRankedPage), 0 to read it in one statement.
bool selectItemsWith(KDB &db, const QString &table, const ItemCondition &condition, KDBQuery &query,
                     int &total, const QString &signedInUser, bool searchIndex, bool shortRuns,
                     bool rankInPlace, qint64 scanPartRows)
{
    total = 0;
    bool hasUserColumn = false;
    if (!db.isColumnExist(table, QStringLiteral("userid"), hasUserColumn))
        hasUserColumn = false;
    const QStringList words = searchWords(condition);
    SearchCandidates candidates =
        searchIndex && !words.isEmpty() ? searchCandidates(db, words, shortRuns) : SearchCandidates();
    if (!words.isEmpty() && rankInPlace && condition.noLimit == 0) {
        // Without a time bound the index's rows come by rowid, as the
        // table's do; with one both only filter the walk of the page index:
        // either way rows come in the same order, and the faster way is taken.
        if (!candidates.isEmpty() && !candidatesNarrow(db, table, candidates))
            candidates = SearchCandidates();
        const ItemSelection selection =
            buildSelection(condition, hasUserColumn, signedInUser, candidates, true);
        // Without candidates or a time bound SQLite reads the table by rowid.
        const bool scansTable = candidates.isEmpty() && condition.beginTime <= 0 && condition.endTime <= 0;
        bool ranked = false;
        if (!selectRankedPage(db, table, condition, selection, scansTable ? scanPartRows : 0, query, total,
                              ranked))
            return false;
        if (ranked)
            return true;
    }
    const ItemSelection selection =
        buildSelection(condition, hasUserColumn, signedInUser, candidates, rankInPlace);
    if (!db.count(table, total, selection.condition))
        return false;
    return db.select(table, query, selection.condition, selection.tail, selection.computed);
}

// The answer's columns, found once per page.
struct ItemRowColumns
{
    explicit ItemRowColumns(KDBQuery &query)
        : id(query.fieldIndex(QStringLiteral("id"))), tag(query.fieldIndex(QStringLiteral("tag"))),
          timestamp(query.fieldIndex(QStringLiteral("timestamp"))),
          folderId(query.fieldIndex(QStringLiteral("folderid"))),
          showState(query.fieldIndex(QStringLiteral("showstate"))),
          userId(query.fieldIndex(QStringLiteral("userid"))), used(query.fieldIndex(QStringLiteral("used")))
    {}

    int id, tag, timestamp, folderId, showState, userId, used;
};

QVariantMap itemRow(KDBQuery &query, const ItemRowColumns &columns)
{
    // In the map's own key order, each key goes in at the end without a search.
    QVariantMap row;
    row.insert(row.constEnd(), QStringLiteral("folderid"), query.getStringField(columns.folderId, QString()));
    row.insert(row.constEnd(), QStringLiteral("md5"), query.getStringField(columns.id, QString()));
    row.insert(row.constEnd(), QStringLiteral("showstate"), query.getIntField(columns.showState, 0));
    const QByteArray tag = query.getStringField(columns.tag, QString()).toUtf8();
    row.insert(row.constEnd(), QStringLiteral("tag"), QString::fromLatin1(tag.toBase64()));
    row.insert(row.constEnd(), QStringLiteral("timestamp"),
               QString::number(query.getInt64Field(columns.timestamp, 0)));
    row.insert(row.constEnd(), QStringLiteral("used"), query.getIntField(columns.used, 0));
    row.insert(row.constEnd(), QStringLiteral("userid"), query.getStringField(columns.userId, QString()));
    return row;
}

} // namespace

bool KxLocalStorage::selectItems(const QString &table, const QString &condition, KDBQuery &query, int &total)
{
    return selectItemsForUser(table, condition, query, total, signedInUserId());
}

bool KxLocalStorage::selectItemsForUser(const QString &table, const QString &condition, KDBQuery &query,
                                        int &total, const QString &signedInUser)
{
    return runOperation(Access::Read, [&] {
        const bool history = table == schema::kLocalStorage;
        return selectItemsWith(*m_db, table, parseCondition(condition), query, total, signedInUser,
                               m_hasSearchIndex && history, m_hasShortRuns && history,
                               m_rankInPlace && history, history ? m_scanPartRows : 0);
    });
}

bool KxLocalStorage::query(const QString &condition, QVariantMap &answer)
{
    return queryForUser(condition, answer, signedInUserId());
}

bool KxLocalStorage::queryForUser(const QString &condition, QVariantMap &answer, const QString &signedInUser)
{
    const ItemCondition parsed = parseCondition(condition);
    // Set first: the pages match the answer to their request even after a failure.
    answer.insert(QStringLiteral("requestkey"), parsed.requestKey);
    return runBesideCleanups(Access::Read, [&] {
        KDBQuery query;
        int total = 0;
        if (!selectItemsWith(*m_db, schema::kLocalStorage,
                             asAfterCleanups(parsed, tagsClearedLater(), foldersClearedLater()), query, total,
                             signedInUser, m_hasSearchIndex, m_hasShortRuns, m_rankInPlace, m_scanPartRows))
            return false;
        answer.insert(QStringLiteral("totalCnt"), total);
        QVariantList rows;
        const ItemRowColumns columns(query);
        // A cursor that fails ends the page early; the total stands.
        query.forEachRow([&] { rows.append(itemRow(query, columns)); });
        blankClearedColumns(rows, tagsClearedLater(), foldersClearedLater());
        answer.insert(QStringLiteral("data"), rows);
        return true;
    });
}

} // namespace clpbrd
