/*
 * Runs SQL for callers that work with results, not exceptions: failures come back as false or an
 * error code, and cursor reads fall back to a default. Statements pass through runStatement, which
 * first opens the transaction that beginTransaction only announced, so an operation that never
 * touches the file takes no lock. COUNT results are kept with a stamp of the database's state, and
 * writes made through trackedWrite or execUpkeepWrite can carry them forward where the change is
 * understood. Large reads can be split over read-only connections, which are valid only while the
 * main connection holds its read transaction. Open must succeed before the rest does anything.
 */
#include "kdb.h"

#include "kfabrolog.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <thread>

namespace {

// The layer's debug trace. It writes nothing: a failure reaches the caller
// only as a result, and whoever wants to see the statements' errors in a
// debugger breaks here.
void trace(const wchar_t *format, ...)
{
    (void)format;
}

// Files SQLite keeps next to a database. It rolls back or drops the journal
// and WAL files it can read by the time the damaged file is closed; whatever
// is left goes aside with the database, so that none of it pairs with the new
// file (a journal left beside it would be rolled back into it).
const char *const kSidecarSuffixes[] = {"-journal", "-wal", "-shm"};

// Counts kept at once; more distinct conditions than this between two writes
// start the cache afresh.
const int kKeptCounts = 64;

// The key of a kept count: the statement and its values, each with its type,
// so that 1 and "1" stay apart.
QString countKey(const QString &sql, const QVariantList &values)
{
    // An int 1 adds "2:1" after the separator and the text "1" adds "10:1", the number being Qt's
    // type id. An invalid QVariant (bound as NULL) and a null QString (bound as empty text) print
    // alike, and the type id keeps them apart too.
    QString key = sql;
    for (const QVariant &value : values) {
        key += QChar(0x1f);
        key += QString::number(value.userType());
        key += QLatin1Char(':');
        key += value.toString();
    }
    return key;
}

// The lower-case words of a statement's text, as far as they may name a
// table.
QStringList wordsOf(const QString &text)
{
    // Splitting at everything but letters, digits and underscores takes qualified names apart:
    // "main.Items.id" gives "main", "items" and "id", so a table is found however the text refers
    // to it. Column names and keywords come out as well, so a match may be a false alarm; the
    // callers then merely drop a kept count that could have stayed.
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9_]+"));
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// Both names are lowered because SQLite compares identifiers without regard to case. The newline
// keeps the pairs ("ab", "c") and ("a", "bc") from sharing a key.
QString columnKey(const QString &table, const QString &column)
{
    return table.toLower() + QLatin1Char('\n') + column.toLower();
}

// Turns Qt values into the four kinds the connection layer can bind. The order is kept, since
// placeholders are filled by position.
CppSQLite3Values toValues(const QVariantList &values)
{
    CppSQLite3Values result;
    result.reserve(static_cast<std::size_t>(values.size()));
    for (const QVariant &value : values) {
        if (!value.isValid()) {
            result.emplace_back(nullptr);
            continue;
        }
        // Booleans and integers of every width become one 64-bit integer. A type without a case of
        // its own is bound as the text QVariant gives for it, so a new type needs a case here if
        // its text form is not what the column should hold.
        switch (static_cast<QMetaType::Type>(value.userType())) {
        case QMetaType::Nullptr:
            result.emplace_back(nullptr);
            break;
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            result.emplace_back(static_cast<std::int64_t>(value.toLongLong()));
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            result.emplace_back(value.toDouble());
            break;
        // There is no blob kind among the bindable values, so the bytes are bound as text and have
        // to be UTF-8 already.
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            result.emplace_back(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            break;
        }
        default: {
            // A null QString binds as the empty text, not as NULL.
            const QByteArray text = value.toString().toUtf8();
            result.emplace_back(std::string(text.constData(), static_cast<std::size_t>(text.size())));
            break;
        }
        }
    }
    return result;
}

// "1" is true for every row, so an empty condition selects, updates or deletes the whole table. It
// also lets callers write WHERE unconditionally.
QString whereText(const KDBClause &condition)
{
    return condition.text.isEmpty() ? QStringLiteral("1") : condition.text;
}

// For 3 this gives "?,?,?"; for 0 the empty text.
QString placeholders(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text;
}

// Counts the commas, so `columns` has to be a plain list of names: "a,b,c" gives 3. An empty list
// still gives 1, as split returns one empty part.
int columnCount(const QString &columns)
{
    return columns.split(QLatin1Char(',')).size();
}

// The time has a resolution of one second, so a second damaged file within the same second finds
// the name taken and gets "-2", the next "-3". An earlier kept file is thus not replaced.
QString freeDamagedName(const QString &path)
{
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + QStringLiteral("-%1").arg(n);
    return candidate;
}

// Moves the database and its journal files aside; false when the database
// itself could not be moved.
bool moveDamagedFile(const QString &path, QString &movedTo)
{
    movedTo.clear();
    // No file means nothing to keep: the result is true with `movedTo` empty, which is how
    // removeAndReopen knows that there is no move to report.
    if (!QFileInfo::exists(path))
        return true;
    const QString target = freeDamagedName(path);
    if (!QFile::rename(path, target))
        return false;
    movedTo = target;
    // The database goes first, because its move decides the result. Each side file takes the new
    // name plus its own suffix, so that it still belongs to the set aside database. A side file
    // that stays behind is only logged, since the database itself has already moved.
    for (const char *suffix : kSidecarSuffixes) {
        const QString sidecar = path + QLatin1String(suffix);
        if (QFileInfo::exists(sidecar) && !QFile::rename(sidecar, target + QLatin1String(suffix)))
            KFabroLog::instance()->log(
                QStringLiteral("KDB: could not move %1 aside with its damaged database; "
                               "it is left in place")
                    .arg(sidecar),
                KFabroLog::Error);
    }
    return true;
}

// A field of the cursor's row as `read` gives it; the caller's default when
// there is no row or the read fails.
template <typename Value, typename Read>
Value fieldOrDefault(bool hasRow, const wchar_t *reader, const Value &defaultValue, Read read)
{
    // Checking for a row first keeps reads on an empty cursor from going through an exception.
    if (!hasRow)
        return defaultValue;
    try {
        return read();
    } catch (const CppSQLite3Exception &e) {
        trace(L"%ls failed!, errCode=%d, errMsg=%s\n", reader, e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    return defaultValue;
}

// The text is copied into a QString, so it outlives the cursor's next move, which SQLite's own
// pointer does not. Null stands for an SQL NULL or an empty blob here and gives the default.
QString textOrDefault(const char *text, const QString &defaultValue)
{
    return text ? QString::fromUtf8(text) : defaultValue;
}

} // namespace

// ---------------------------------------------------------------------------
// KDBQuery

bool KDBQuery::eof()
{
    try {
        return m_query.eof();
    } catch (const CppSQLite3Exception &e) {
        trace(L"KDBQuery::eof() failed!, errCode=%d, errMsg=%s\n", e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    // A cursor without a statement, or one that cannot be asked, counts as finished, so that loops
    // over it end.
    return true;
}

bool KDBQuery::nextRow()
{
    try {
        m_query.nextRow();
        return true;
    } catch (const CppSQLite3Exception &e) {
        trace(L"KDBQuery::nextRow() failed!, errCode=%d, errMsg=%s\n", e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    // The flag tells a read that broke off from one that reached its end; execQueryInParts looks
    // at it through failed() before it accepts a part.
    m_failed = true;
    return false;
}

// Stops silently when a step fails, with the rows visited so far already handed over. A caller
// that needs the complete result has to ask failed() afterwards.
void KDBQuery::forEachRow(const std::function<void()> &visit)
{
    while (!eof()) {
        visit();
        if (!nextRow())
            return;
    }
}

bool KDBQuery::hasRow()
{
    // An empty cursor is an ordinary case here, not a failure to trace.
    try {
        return !m_query.eof();
    } catch (...) {
        return false;
    }
}

int KDBQuery::fieldIndex(const QString &field)
{
    // No statement or no such column: the reads by index give the default.
    try {
        return m_query.fieldIndex(field.toUtf8().constData());
    } catch (...) {
        return -1;
    }
}

int KDBQuery::getIntField(int field, int defaultValue)
{
    return fieldOrDefault(hasRow(), L"KDBQuery::getIntField", defaultValue,
                          [&] { return m_query.getIntField(field, defaultValue); });
}

int KDBQuery::getIntField(const QString &field, int defaultValue)
{
    return fieldOrDefault(hasRow(), L"KDBQuery::getIntField", defaultValue,
                          [&] { return m_query.getIntField(field.toUtf8().constData(), defaultValue); });
}

qint64 KDBQuery::getInt64Field(int field, qint64 defaultValue)
{
    return fieldOrDefault(hasRow(), L"KDBQuery::getInt64Field", defaultValue,
                          [&] { return m_query.getInt64Field(field, defaultValue); });
}

bool KDBQuery::isIntegerField(int field)
{
    // Looks at the type of the value in this row, not at the column's declared type: SQLite may
    // store text in an integer column. NULL and a missing row give false.
    return fieldOrDefault(hasRow(), L"KDBQuery::isIntegerField", false,
                          [&] { return m_query.fieldDataType(field) == SQLITE_INTEGER; });
}

qint64 KDBQuery::getInt64Field(const QString &field, qint64 defaultValue)
{
    return fieldOrDefault(hasRow(), L"KDBQuery::getInt64Field", defaultValue,
                          [&] { return m_query.getInt64Field(field.toUtf8().constData(), defaultValue); });
}

QString KDBQuery::getStringField(int field, const QString &defaultValue)
{
    // Null is passed down as the lower layer's default so that NULL can be told from an empty
    // text: NULL gives `defaultValue`, an empty text stays empty.
    return fieldOrDefault(hasRow(), L"KDBQuery::getStringField", defaultValue, [&] {
        return textOrDefault(m_query.getStringField(field, nullptr), defaultValue);
    });
}

QString KDBQuery::getStringField(const QString &field, const QString &defaultValue)
{
    return fieldOrDefault(hasRow(), L"KDBQuery::getStringField", defaultValue, [&] {
        return textOrDefault(m_query.getStringField(field.toUtf8().constData(), nullptr), defaultValue);
    });
}

// ---------------------------------------------------------------------------
// KDB

KDB::KDB() = default;

KDB::~KDB() = default;

// Mode 1 is SQLite's serialized mode. With 0 there are no mutexes at all, and with 2 one
// connection must not be used by two threads at the same time, so both are refused.
bool KDB::requireSerializedMode(int threadsafeMode)
{
    if (threadsafeMode == 1)
        return true;
    KFabroLog::instance()->log(
        QStringLiteral("KDB: SQLite runs in threading mode %1, not serialized (1); the "
                       "clipboard stores share a connection between threads and stay closed")
            .arg(threadsafeMode),
        KFabroLog::Error);
    return false;
}

// Returns 0 or SQLite's result code, which open uses to tell a damaged file from one that cannot
// be opened. Anything but a CppSQLite3Exception gives 1, SQLite's general error, which is not
// taken for damage.
int KDB::init(const QString &path)
{
    try {
        m_db.open(reinterpret_cast<const char16_t *>(path.utf16()));
        return 0;
    } catch (const CppSQLite3Exception &e) {
        trace(L"KDB::init failed!, errCode=%d, errMsg=%s\n", e.errorCode(), e.errorMessage());
        return e.errorCode();
    } catch (...) {
        return 1;
    }
}

bool KDB::open(const QString &path, bool recreate)
{
    // The state of the previous file is dropped before anything can fail, so a refused open leaves
    // neither readers nor kept counts of the old file behind.
    closeReaders();
    m_opened = false;
    m_transaction = Transaction::None;
    dropCaches();
    if (!requireSerializedMode(sqlite3_threadsafe()))
        return false;
    const int code = init(path);
    // Without `recreate` the file is taken as it opens, with no look for damage. With it, only the
    // codes for a corrupt file or one that is no database lead to a replacement; a file that is
    // locked or may not be read fails to open and stays where it is.
    if (!recreate)
        m_opened = code == SQLITE_OK;
    else if (code != SQLITE_OK)
        m_opened = (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) && removeAndReopen(path);
    else
        m_opened = isCorrupt() ? removeAndReopen(path) : true;

    // A connection may exist although the open counts as failed, so it is closed here; otherwise
    // it would keep the file open behind an object that reports itself closed.
    if (!m_opened) {
        try {
            m_db.close();
        } catch (...) {
        }
    }
    return m_opened;
}

// SQLite does not read the file when it opens it, so damage first shows when a statement needs the
// schema. Looking up any table name does that; whether the table exists does not matter. Other
// errors, such as a busy file, are not damage and give false, as the caller would otherwise put a
// sound database aside.
bool KDB::isCorrupt()
{
    try {
        m_db.tableExists("test");
        return false;
    } catch (const CppSQLite3Exception &e) {
        return e.errorCode() == SQLITE_CORRUPT || e.errorCode() == SQLITE_NOTADB;
    } catch (...) {
        return false;
    }
}

bool KDB::removeAndReopen(const QString &path)
{
    // The connection is closed before the move, so that SQLite can finish with the journal files
    // and holds no handle on the file while it is renamed.
    close();
    QString movedTo;
    if (!moveDamagedFile(path, movedTo)) {
        KFabroLog::instance()->log(
            QStringLiteral("KDB: the damaged database %1 could not be moved aside; it stays closed")
                .arg(path),
            KFabroLog::Error);
        return false;
    }
    if (!movedTo.isEmpty())
        KFabroLog::instance()->log(
            QStringLiteral("KDB: the database %1 was damaged; it is kept as %2 and a new one is created")
                .arg(path, movedTo),
            KFabroLog::Error);
    return init(path) == SQLITE_OK;
}

void KDB::close()
{
    // The readers go first, whatever becomes of the main connection. If its close is refused the
    // object stays open and usable, and ensureReaders opens new readers when they are next needed.
    closeReaders();
    try {
        m_db.close();
        m_opened = false;
        m_transaction = Transaction::None;
        dropCaches();
    } catch (...) {
        // Cursors still alive: the connection stays, and so does the flag.
    }
}

// Forgets everything learned about the current file. Following of writes is switched off too, so
// setCountsFollowWrites has to be called again after each open, while the setting of
// setCountCacheEnabled survives. The schema version -1 makes triggerWords read the triggers
// afresh.
void KDB::dropCaches()
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_counts.clear();
    m_knownColumns.clear();
    m_countsFollowWrites = false;
    m_triggerWords.clear();
    m_triggerSchemaVersion = -1;
}

void KDB::setCountsFollowWrites(bool follow)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_countsFollowWrites = follow;
}

bool KDB::countsFollowWrites()
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return m_countsFollowWrites;
}

void KDB::setCountCacheEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_countCacheEnabled = enabled;
    // The kept counts go in both directions, so switching the cache on again starts with an empty
    // one.
    m_counts.clear();
}

// ---------------------------------------------------------------------------
// Transactions

bool KDB::runControl(const char *sql)
{
    try {
        m_db.execDML(sql, {});
        return true;
    } catch (const CppSQLite3Exception &e) {
        trace(L"KDB::transaction failed!, errCode=%d, errMsg=%s\n", e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    return false;
}

// Only notes the wish; ensureTransaction sends the BEGIN with the first statement. A second call
// before endTransaction changes nothing, not even the access: Read followed by Write stays Read.
// There is no nesting count either, so the first endTransaction ends it for all.
void KDB::beginTransaction(KDBAccess access)
{
    if (m_transaction != Transaction::None)
        return;
    m_access = access;
    m_transaction = Transaction::Pending;
}

bool KDB::ensureTransaction()
{
    // None means that no transaction was asked for, and each statement then commits by itself.
    // Failed refuses every further statement until endTransaction clears it.
    switch (m_transaction) {
    case Transaction::None:
    case Transaction::Active:
        return true;
    case Transaction::Failed:
        return false;
    case Transaction::Pending:
        break;
    }
    // BEGIN IMMEDIATE takes the write lock at the start, where SQLite can wait for it. A plain
    // BEGIN that reads first and writes later may be refused at that point with the operation half
    // done.
    if (runControl(m_access == KDBAccess::Write ? "BEGIN IMMEDIATE" : "BEGIN")) {
        m_transaction = Transaction::Active;
        return true;
    }
    // Running the statements one by one instead would give up what the
    // operation's transaction promises, and each would wait out the lock.
    m_transaction = Transaction::Failed;
    return false;
}

void KDB::noteFailure()
{
    // A failed statement may have been undone with its whole transaction, and
    // with it rows that a kept count saw.
    ++m_rollbacks;
    // SQLite ends a transaction by itself on some errors, which shows as autocommit being on
    // again. Without the switch to Failed, the operation's remaining statements would run and
    // commit one by one.
    if (m_transaction == Transaction::Active && m_db.isAutocommit())
        m_transaction = Transaction::Failed;
}

// True means that the request was met: an active transaction was committed, or its rollback was
// asked for. A Failed one gives false in both cases, since its work is lost whatever the caller
// wanted.
bool KDB::endTransaction(bool commit)
{
    const Transaction state = m_transaction;
    // The state is reset before anything can fail, so the next operation starts with a clean one.
    // A Pending transaction never reached SQLite and has nothing to end.
    m_transaction = Transaction::None;
    if (state == Transaction::None || state == Transaction::Pending)
        return true;
    if (state == Transaction::Active && commit && runControl("COMMIT"))
        return true;
    ++m_rollbacks;
    // A failed COMMIT leaves the transaction open; so would a lost one that
    // SQLite had not ended after all. Either way nothing of it may stay open
    // for the next operation to join.
    if (!m_db.isAutocommit() && !runControl("ROLLBACK") && !m_db.isAutocommit())
        KFabroLog::instance()->log(
            QStringLiteral("KDB: a transaction could not be rolled back; later operations on this "
                           "connection will fail"),
            KFabroLog::Error);
    return state == Transaction::Active && !commit;
}

// Opens a savepoint within the operation, which endStep keeps and undoStep takes back; each
// beginStep needs exactly one of the two. The transaction is ensured first, because a savepoint
// outside a transaction starts one of its own.
bool KDB::beginStep()
{
    return m_opened && ensureTransaction() && runControl("SAVEPOINT kdb_step");
}

bool KDB::endStep()
{
    return m_opened && runControl("RELEASE kdb_step");
}

bool KDB::undoStep()
{
    if (!m_opened)
        return false;
    // Counts made since the savepoint saw rows that are about to vanish, and SQLite's total of
    // changes does not go down with a rollback. The raised counter makes their stamps differ.
    ++m_rollbacks;
    // ROLLBACK TO undoes the changes but leaves the savepoint in place; the RELEASE then removes
    // it, so that the next step does not nest inside it.
    return runControl("ROLLBACK TO kdb_step") && runControl("RELEASE kdb_step");
}

// ---------------------------------------------------------------------------
// Statements

template <typename Run> bool KDB::runStatement(const wchar_t *caller, Run run)
{
    if (!m_opened || !ensureTransaction())
        return false;
    try {
        run();
        return true;
    } catch (const CppSQLite3Exception &e) {
        trace(L"%ls failed!, errCode=%d, errMsg=%s\n", caller, e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    noteFailure();
    return false;
}

bool KDB::_tryExecDML(const QString &sql, const QVariantList &values)
{
    return runStatement(L"KDB::_tryExecDML",
                        [&] { m_db.execDML(sql.toUtf8().constData(), toValues(values)); });
}

// Writes once, without execWrite's retry, and carries the kept counts that the write cannot have
// changed. Unlike trackedWrite it does not look up triggers: the caller answers for the write
// changing nothing but `table` and tables named after it.
bool KDB::execUpkeepWrite(const QString &table, const QString &sql, const QVariantList &values)
{
    ChangeStamp before;
    const bool stamped = changeStamp(before);
    if (!_tryExecDML(sql, values))
        return false;
    ChangeStamp after;
    // Another connection's commit or a rollback in between makes the old counts doubtful. They
    // keep their old stamp, which no longer matches, and count() counts again. The write itself
    // has succeeded, hence true.
    if (!stamped || !changeStamp(after) || after.dataVersion != before.dataVersion ||
        after.rollbacks != before.rollbacks)
        return true;
    const QString written = table.toLower();
    // With "items" written, "items" and "items_data" count as touched and "items2" does not. The
    // prefix covers the tables in which a virtual table stores its content.
    const auto touched = [&written](const QString &name) {
        return name == written || name.startsWith(written + QLatin1Char('_'));
    };
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    // Only counts that were current before the write may move on; a stale one must not be made to
    // look fresh. A table name with a dot may be the written table under another name, so such a
    // count is left behind as well.
    for (auto it = m_counts.begin(); it != m_counts.end(); ++it) {
        if (!(it->stamp == before) || touched(it->table) || it->table.contains(QLatin1Char('.')))
            continue;
        bool readsWritten = false;
        for (const QString &word : wordsOf(it->condition))
            readsWritten = readsWritten || touched(word);
        if (!readsWritten)
            it->stamp = after;
    }
    return true;
}

bool KDB::execWrite(const QString &sql, const QVariantList &values, int *changes)
{
    if (!m_opened)
        return false;
    const QByteArray text = sql.toUtf8();
    const auto attempt = [&] {
        return runStatement(L"KDB::execWrite", [&] {
            const int changed = m_db.execDML(text.constData(), toValues(values));
            if (changes)
                *changes = changed;
        });
    };
    // One retry, at once: SQLite has already waited out the busy timeout.
    return attempt() || attempt();
}

// Counts how many of the given rows fulfil the condition, with one query per rowid that yields 0
// or 1. A rowid that no longer exists adds 0.
bool KDB::countAmong(const QString &table, const QList<qint64> &rowids, const QString &condition,
                     const QVariantList &values, int &count)
{
    count = 0;
    // The parentheses matter: without them "a = 1 OR b = 2" would match rows beyond the one rowid.
    // The rowid's placeholder comes first in the text, so its value goes before the condition's.
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rowid = ? AND (%2)").arg(table, condition);
    for (qint64 rowid : rowids) {
        KDBQuery query;
        if (!execQuery(sql, QVariantList{rowid} + values, query) || query.eof())
            return false;
        count += query.getIntField(0, 0);
    }
    return true;
}

// Collects the tables that the triggers of `table` may change, directly or through further
// triggers. `table` must be in lower case, as it is compared with lowered names. Every table that
// a program names is taken, even one that it merely reads: too many names cost a recount, a
// missing one would leave a wrong count in place.
bool KDB::triggerWords(const QString &table, QSet<QString> &words)
{
    // The triggers change with the schema only; its version moves with any
    // change of it, also by another connection.
    KDBQuery version;
    if (!execQuery(QStringLiteral("PRAGMA schema_version"), {}, version) || version.eof())
        return false;
    const qint64 schemaVersion = version.getInt64Field(0, -1);
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        if (m_triggerSchemaVersion != schemaVersion) {
            m_triggerWords.clear();
            m_triggerSchemaVersion = schemaVersion;
        }
        const auto known = m_triggerWords.constFind(table);
        if (known != m_triggerWords.constEnd()) {
            words = *known;
            return true;
        }
    }
    KDBQuery query;
    if (!execQuery(QStringLiteral("SELECT type, lower(name), lower(tbl_name), sql FROM sqlite_master WHERE type IN "
                                  "('trigger', 'table', 'view')"),
                   {}, query))
        return false;
    QSet<QString> tables;
    QHash<QString, QSet<QString>> programs;
    query.forEachRow([&] {
        if (query.getStringField(0, QString()) != QLatin1String("trigger")) {
            tables.insert(query.getStringField(1, QString()));
            return;
        }
        // The program follows the first BEGIN; what comes before names the
        // trigger's own table, which it does not change by being named.
        const QStringList tokens = wordsOf(query.getStringField(3, QString()));
        const int begin = tokens.indexOf(QStringLiteral("begin"));
        QSet<QString> &program = programs[query.getStringField(2, QString())];
        // If the word BEGIN is not found, the whole text is taken, which can only add names.
        for (int i = begin < 0 ? 0 : begin + 1; i < tokens.size(); ++i)
            program.insert(tokens.at(i));
    });
    // A trigger's writes fire the triggers of the tables it writes.
    words.clear();
    // Walks from table to table: if a trigger on "items" writes "log" and one on "log" writes
    // "stats", the result for "items" is "log" and "stats". `visited` ends the walk when triggers
    // lead back to a table already seen. The starting table is in the result only if some program
    // names it.
    QStringList pending{table};
    QSet<QString> visited;
    while (!pending.isEmpty()) {
        const QString name = pending.takeLast();
        if (visited.contains(name))
            continue;
        visited.insert(name);
        for (const QString &word : programs.value(name)) {
            if (!tables.contains(word))
                continue;
            words.insert(word);
            if (programs.contains(word))
                pending.append(word);
        }
    }
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    // The lock was free during the queries, so another thread may have found a newer schema
    // meanwhile. Words read for the older one must not be stored under it.
    if (m_triggerSchemaVersion == schemaVersion)
        m_triggerWords.insert(table, words);
    return true;
}

// Runs the write and moves the kept counts on to the state after it, so that the next count() need
// not scan the table. `rows` says how the changed rows can be found: by the last rowid (Inserted),
// by `rowCondition` (Matching) or not at all (Unknown). The result speaks of the write alone;
// whenever carrying is in doubt, the counts just keep their old stamp and go stale.
bool KDB::trackedWrite(const QString &table, const QString &sql, const QVariantList &values, WrittenRows rows,
                       const KDBClause &rowCondition)
{
    if (!m_opened)
        return false;
    const QString written = table.toLower();
    // The counts kept until now; without any there is nothing to carry.
    ChangeStamp before;
    QHash<QString, KeptCount> kept;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        if (!m_countCacheEnabled || !m_countsFollowWrites || m_counts.isEmpty())
            return execWrite(sql, values);
    }
    if (!changeStamp(before))
        return execWrite(sql, values);
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        // Copies the current counts, so that the statements below run without holding the cache
        // lock.
        for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it) {
            if (it->stamp == before)
                kept.insert(it.key(), *it);
        }
    }
    // A name of another schema ("main.t", an attached file's) may be the
    // same table under another name: nothing is carried over such a write.
    bool carry = !kept.isEmpty() && !written.contains(QLatin1Char('.'));
    for (const KeptCount &count : qAsConst(kept))
        carry = carry && !count.table.contains(QLatin1Char('.'));
    if (!carry)
        return execWrite(sql, values);

    // The written table's counts that follow the write: how many of the
    // rows it changes each condition held before.
    const int kMostRowsFollowed = 16;
    QList<qint64> rowids;
    bool countsWritten = false;
    for (const KeptCount &count : qAsConst(kept))
        countsWritten = countsWritten || count.table == written;
    bool follow = rows != WrittenRows::Unknown && countsWritten;
    // The rows have to be found before the write, as an UPDATE may change the very columns the
    // condition tests. The limit of 17 is one more than is followed: 17 rowids mean too many rows,
    // and the count is then left to a fresh query.
    if (follow && rows == WrittenRows::Matching) {
        KDBQuery query;
        follow = execQuery(QStringLiteral("SELECT rowid FROM %1 WHERE %2 LIMIT %3")
                               .arg(table, whereText(rowCondition))
                               .arg(kMostRowsFollowed + 1),
                           rowCondition.values, query);
        if (follow)
            query.forEachRow([&] { rowids.append(query.getInt64Field(0, 0)); });
        follow = follow && rowids.size() <= kMostRowsFollowed;
    }
    QHash<QString, int> heldBefore;
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        if (it->table != written)
            continue;
        int held = 0;
        if (follow && rows == WrittenRows::Matching &&
            countAmong(table, rowids, it->condition, it->values, held))
            heldBefore.insert(it.key(), held);
        else if (follow && rows == WrittenRows::Inserted)
            heldBefore.insert(it.key(), 0);
    }

    int changes = 0;
    if (!execWrite(sql, values, &changes))
        return false;

    ChangeStamp after;
    // An execWrite that needed its second attempt has raised the rollback counter on the first, so
    // nothing is carried then either.
    if (!changeStamp(after) || after.dataVersion != before.dataVersion || after.rollbacks != before.rollbacks)
        return true;
    if (rows == WrittenRows::Inserted) {
        rowids = {m_db.lastInsertRowid()};
        // The last rowid stands for the whole change only if exactly one row was inserted.
        follow = follow && changes == 1;
    } else if (rows == WrittenRows::Matching) {
        // A different number means that the statement changed other rows than the ones looked up,
        // and the difference computed below would be wrong.
        follow = follow && changes == rowids.size();
    }
    // Relies on deleteRows building its text with this very word at the start, in capitals.
    const bool deletes = sql.startsWith(QLatin1String("DELETE"));
    // Rows that triggers changed: the tables their programs name may have
    // changed, the written one among them.
    QSet<QString> words;
    // The total includes the rows changed by triggers, the statement's own number does not. An
    // insert of 1 row that raises the total by 3 leaves 2 rows to triggers. If triggerWords cannot
    // name a table for such rows, no count is carried.
    const qint64 beyond = after.totalChanges - before.totalChanges - changes;
    if (beyond < 0 || (beyond != 0 && (!triggerWords(written, words) || words.isEmpty())))
        return true;
    const auto touched = [&words](const QString &name) {
        for (const QString &word : words) {
            // A virtual table writes to shadow tables named after it.
            if (name == word || name.startsWith(word + QLatin1Char('_')))
                return true;
        }
        return false;
    };
    // A trigger that may have changed the written table itself could have altered rows outside
    // `rowids`.
    follow = follow && !touched(written);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        // A condition that reads a changed table (a subquery) may have
        // changed for rows the write did not touch.
        bool readsChanged = false;
        for (const QString &word : wordsOf(it->condition))
            readsChanged = readsChanged || word == written || touched(word);
        if (readsChanged)
            continue;
        if (it->table == written) {
            if (!follow || !heldBefore.contains(it.key()))
                continue;
            int held = 0;
            if (!deletes && !countAmong(table, rowids, it->condition, it->values, held))
                continue;
            // A kept count of 10, with 2 of the changed rows fulfilling its condition before the
            // write and 3 after it, becomes 10 + 3 - 2 = 11. Deleted rows fulfil nothing
            // afterwards, so `held` stays 0 for them without a query.
            it->count += held - heldBefore.value(it.key());
        } else if (touched(it->table)) {
            continue;
        }
        it->stamp = after;
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        // Only an entry that is still there is replaced: the cache may have been emptied or
        // switched off by another thread since the copy was taken.
        if (m_countCacheEnabled && m_counts.contains(it.key()))
            m_counts.insert(it.key(), *it);
    }
    return true;
}

// Runs a held statement within the operation's transaction. `firstRow` and `changes` may both be
// null.
bool KDB::runHeld(CppSQLite3Statement &statement, const QByteArray &sql, const CppSQLite3Values &values,
                  CppSQLite3Values *firstRow, int *changes)
{
    if (firstRow)
        firstRow->clear();
    return runStatement(L"KDB::runHeld", [&] {
        // Preparing happens on the first run, inside runStatement, so that a failure to prepare is
        // reported like a failed statement. Later runs find the statement ready and skip the text.
        if (!statement.isPrepared())
            statement = m_db.prepare(sql.constData());
        const int changed = statement.run(values, firstRow);
        if (changes)
            *changes = changed;
    });
}

// Keeps a reference to the KDB, which has to outlive the statement. Nothing is prepared yet, so an
// error in the text shows at the first run.
KDBStatement::KDBStatement(KDB &db, const QString &sql) : m_db(db), m_sql(sql.toUtf8()) {}

bool KDBStatement::run(const CppSQLite3Values &values, int *changes)
{
    if (m_db.runHeld(m_statement, m_sql, values, nullptr, changes))
        return true;
    // One retry, as KDB's other writes have: SQLite has already waited out
    // the busy timeout.
    return (!m_statement.isPrepared() || !m_statement.isReadOnly()) &&
           m_db.runHeld(m_statement, m_sql, values, nullptr, changes);
}

// True with an empty `row` means that nothing matched; false means that the statement failed.
// Callers have to look at both.
bool KDBStatement::first(const CppSQLite3Values &values, CppSQLite3Values &row)
{
    if (m_db.runHeld(m_statement, m_sql, values, &row, nullptr))
        return true;
    // The failure may have come after columns were already copied, so a partial row is removed.
    row.clear();
    return false;
}

CppSQLite3Value KDBStatement::text(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool KDB::execQuery(const QString &sql, const QVariantList &values, KDBQuery &query)
{
    // The old cursor is replaced only when the new statement has started. After a failure `query`
    // may still hold the rows of an earlier one, so the result has to be checked before reading.
    query.m_failed = false;
    return runStatement(L"KDB::execQuery",
                        [&] { query.m_query = m_db.execQuery(sql.toUtf8().constData(), toValues(values)); });
}

void KDB::setStatementTrace(std::function<void(const char *)> trace)
{
    m_db.setTrace(trace);
    m_trace = std::move(trace);
    for (const std::unique_ptr<CppSQLite3DB> &reader : m_readers) {
        if (!m_trace) {
            reader->setTrace({});
            continue;
        }
        // The readers run on several threads at once, and the lock lets their calls reach the
        // trace function one at a time.
        reader->setTrace([this](const char *sql) {
            std::lock_guard<std::mutex> lock(m_traceMutex);
            m_trace(sql);
        });
    }
}

// Sees to it that at least `count` read-only connections to the same file are open. A refusal is
// remembered until closeReaders, so that a file that cannot have readers is not tried again with
// every query.
bool KDB::ensureReaders(int count)
{
    if (m_readersRefused)
        return false;
    if (int(m_readers.size()) >= count)
        return true;
    try {
        const std::string file = m_db.fileName();
        // A database in memory has no file name, and a second connection could not see its
        // content.
        if (file.empty()) {
            m_readersRefused = true;
            return false;
        }
        while (int(m_readers.size()) < count) {
            auto reader = std::make_unique<CppSQLite3DB>();
            reader->setBusyTimeout(m_db.busyTimeout());
            reader->openReadOnly(file.c_str());
            // Readers of a write-ahead log each take the newest commit when
            // they begin, which need not be this connection's. Asked of the
            // new connection, before its statements are traced.
            CppSQLite3Query mode = reader->execQuery("PRAGMA journal_mode");
            const bool wal = !mode.eof() && std::string(mode.getStringField(0, "")) == "wal";
            mode.finalize();
            if (wal) {
                // closeReaders clears the refusal flag, so the flag has to be set after it.
                closeReaders();
                m_readersRefused = true;
                return false;
            }
            m_readers.push_back(std::move(reader));
        }
    } catch (const CppSQLite3Exception &e) {
        trace(L"KDB::ensureReaders failed!, errCode=%d, errMsg=%s\n", e.errorCode(), e.errorMessage());
        m_readersRefused = true;
        return false;
    } catch (...) {
        m_readersRefused = true;
        return false;
    }
    // Gives the trace to the new readers too. The argument is a copy, so handing over the member
    // that the call assigns to is harmless.
    setStatementTrace(m_trace);
    return true;
}

void KDB::closeReaders()
{
    // No cursor of theirs outlives execQueryInParts; a close that SQLite
    // refused anyway is finished by the destructor's close_v2.
    for (const std::unique_ptr<CppSQLite3DB> &reader : m_readers) {
        try {
            reader->close();
        } catch (...) {
        }
    }
    m_readers.clear();
    m_readersRefused = false;
}

// Runs one text once per value list and gives each result to `read`. The parts may be read at the
// same time on different threads and in any order, so `read` must touch only what belongs to its
// part. It may also be called a second time for a part whose first reading failed, and must then
// start that part over.
bool KDB::execQueryInParts(const QString &sql, const QList<QVariantList> &partValues,
                           const std::function<void(int part, KDBQuery &query)> &read)
{
    if (!m_opened)
        return false;
    const int parts = partValues.size();
    const QByteArray text = sql.toUtf8();
    // One char per part, not vector<bool>, whose elements share bytes: the threads each write
    // their own element without a lock.
    std::vector<char> done(std::size_t(parts), 0);
    // Reads one part on its read-only connection; false when it fails there.
    const auto readOn = [&read, &done, &text, &partValues](CppSQLite3DB *reader, int part) {
        try {
            KDBQuery query;
            query.m_query = reader->execQuery(text.constData(), toValues(partValues.at(part)));
            read(part, query);
            done[std::size_t(part)] = !query.failed();
        } catch (...) {
            // Read again on this connection.
        }
    };
    // The operation's transaction has read, and holds the file's shared lock
    // until it ends: what the other connections read is what it would.
    if (parts > 1 && m_db.holdsReadTransaction() && ensureReaders(parts)) {
        std::vector<std::thread> threads;
        // Joined on every way out of this block.
        struct Joiner
        {
            std::vector<std::thread> &threads;
            ~Joiner()
            {
                for (std::thread &thread : threads)
                    thread.join();
            }
        } joiner{threads};
        // Part 0 is left to the calling thread, so three parts need two new threads. If a thread
        // cannot be started, the loop stops and the parts without one are read further down.
        for (int part = 1; part < parts; ++part) {
            CppSQLite3DB *reader = m_readers[std::size_t(part)].get();
            try {
                threads.emplace_back([&readOn, reader, part] { readOn(reader, part); });
            } catch (...) {
                break;
            }
        }
        readOn(m_readers.front().get(), 0);
    }
    // All threads have been joined by now, so `done` can be read without a lock. This loop reads
    // whatever is left on the main connection, which is every part if no readers were used.
    for (int part = 0; part < parts; ++part) {
        if (done[std::size_t(part)])
            continue;
        KDBQuery query;
        if (!execQuery(sql, partValues.at(part), query))
            return false;
        read(part, query);
        if (query.failed())
            return false;
    }
    return true;
}

bool KDB::isTableExist(const QString &table, bool &exists)
{
    return runStatement(L"KDB::isTableExist", [&] {
        exists = false; // and so it stays when the statement fails
        exists = m_db.tableExists(table.toUtf8().constData());
    });
}

bool KDB::isColumnExist(const QString &table, const QString &column, bool &exists)
{
    if (!m_opened)
        return false;
    exists = false;
    const QString key = columnKey(table, column);
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        // Only columns that were found are remembered. A missing one may be added at any time, so
        // it is looked up again.
        if (m_knownColumns.contains(key)) {
            exists = true;
            return true;
        }
    }
    KDBQuery query;
    if (!execQuery(QStringLiteral("PRAGMA table_info(%1)").arg(table), {}, query))
        return false;
    while (!query.eof()) {
        // Column 1 of table_info is the column's name, compared without case as SQLite does. An
        // unknown table gives no rows, and thus true with `exists` false.
        if (query.getStringField(1, QString()).compare(column, Qt::CaseInsensitive) == 0) {
            exists = true;
            std::lock_guard<std::mutex> lock(m_cacheMutex);
            m_knownColumns.insert(key);
            return true;
        }
        if (!query.nextRow())
            return false;
    }
    return true;
}

bool KDB::addColumn(const QString &table, const QString &column, const QString &type,
                    const QString &defaultValue)
{
    if (!m_opened)
        return false;
    bool exists = false;
    if (!isColumnExist(table, column, exists))
        return false;
    // An existing column counts as success whatever its type or default, so the call can be
    // repeated.
    if (exists)
        return true;
    // The default goes into the text as SQL, so a text default has to come with its quotes; an
    // empty one leaves the DEFAULT out.
    const QString sql =
        defaultValue.isEmpty()
            ? QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(table, column, type)
            : QStringLiteral("ALTER TABLE %1 ADD %2 %3 DEFAULT %4").arg(table, column, type, defaultValue);
    return execWrite(sql);
}

// Fails if the table is already there, unlike the two index functions, which then succeed and
// leave the existing index as it is.
bool KDB::createTable(const QString &table, const QString &definitions)
{
    return execWrite(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") + definitions +
                     QStringLiteral(")"));
}

bool KDB::createIndex(const QString &index, const QString &table, const QString &columns)
{
    return execWrite(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(index, table, columns));
}

bool KDB::createPartialIndex(const QString &index, const QString &table, const QString &columns,
                             const QString &condition)
{
    return execWrite(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE %4")
                         .arg(index, table, columns, condition));
}

bool KDB::insert(const QString &table, const QString &columns, const QVariantList &values)
{
    return trackedWrite(table, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, columns, placeholders(columnCount(columns))),
                        values, WrittenRows::Inserted);
}

// Inserts all rows with one statement, so either all of them get in or none. Two columns and three
// rows give "(?,?),(?,?),(?,?)" and six values in one list. Each row must therefore have a value
// for every column, or the values of the rows after it would shift. SQLite's limit on placeholders
// per statement bounds columns times rows.
bool KDB::insertRows(const QString &table, const QString &columns, const QList<QVariantList> &rows)
{
    if (!m_opened || rows.isEmpty())
        return false;
    const QString group = QStringLiteral("(") + placeholders(columnCount(columns)) + QStringLiteral(")");
    QStringList groups;
    QVariantList values;
    for (const QVariantList &row : rows) {
        groups.append(group);
        values += row;
    }
    return trackedWrite(
        table, QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(table, columns, groups.join(QLatin1Char(','))),
        values, WrittenRows::Unknown);
}

bool KDB::update(const QString &table, const KDBClause &assignments, const KDBClause &condition)
{
    return trackedWrite(
        table, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, assignments.text, whereText(condition)),
        assignments.values + condition.values, WrittenRows::Matching, condition);
}

bool KDB::deleteRows(const QString &table, const KDBClause &condition)
{
    return trackedWrite(table, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, whereText(condition)),
                        condition.values, WrittenRows::Matching, condition);
}

// The three parts catch different changes: the data version other connections' commits, the total
// this connection's own writes, and the rollback counter the writes that were undone again. A kept
// count is valid while all of them are unchanged.
bool KDB::changeStamp(ChangeStamp &stamp)
{
    // The data version's read also opens the read transaction, if the
    // operation has none yet, so what it reports holds until the operation
    // ends.
    return runStatement(L"KDB::changeStamp", [&] {
        stamp.dataVersion = m_db.dataVersion();
        stamp.totalChanges = m_db.totalChanges();
        stamp.rollbacks = m_rollbacks;
    });
}

bool KDB::count(const QString &table, int &count, const KDBClause &condition)
{
    if (!m_opened)
        return false;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, whereText(condition));
    bool keep = false;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        keep = m_countCacheEnabled;
    }
    // Read before counting: a change that comes between makes the kept count
    // look stale, never the other way round.
    ChangeStamp stamp;
    QString key;
    if (keep && changeStamp(stamp)) {
        key = countKey(sql, condition.values);
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        const auto kept = m_counts.constFind(key);
        if (kept != m_counts.constEnd() && kept->stamp == stamp) {
            count = kept->count;
            return true;
        }
    } else {
        keep = false;
    }

    KDBQuery query;
    if (!execQuery(sql, condition.values, query))
        return false;
    // COUNT(*) always gives a row with a number, so -1 would show that the field could not be
    // read.
    count = query.eof() ? 0 : query.getIntField(0, -1);
    if (keep) {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        if (m_counts.size() >= kKeptCounts)
            m_counts.clear();
        // The table in lower case and the condition are stored along with the number, because the
        // writes need them to decide whether the count is affected and to test single rows against
        // it.
        m_counts.insert(key, KeptCount{stamp, count, table.toLower(), whereText(condition), condition.values});
    }
    return true;
}

bool KDB::selectOne(const QString &table, KDBQuery &query, const KDBClause &condition, const KDBClause &order)
{
    return execQuery(
        QStringLiteral("SELECT * FROM %1 WHERE %2 %3 LIMIT 1").arg(table, whereText(condition), order.text),
        condition.values + order.values, query);
}

// `computed` is appended directly after the star, so its text has to begin with a comma, as in ",
// length(name) AS n". `tail` takes what follows the condition, such as ORDER BY or LIMIT. The
// values are joined in the order in which the three texts appear in the statement.
bool KDB::select(const QString &table, KDBQuery &query, const KDBClause &condition, const KDBClause &tail,
                 const KDBClause &computed)
{
    return execQuery(QStringLiteral("SELECT *%1 FROM %2 WHERE %3 %4")
                         .arg(computed.text, table, whereText(condition), tail.text),
                     computed.values + condition.values + tail.values, query);
}
