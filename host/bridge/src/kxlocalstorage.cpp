/*
 * Stores keyed texts with a time stamp in a SQLite file. Each operation opens the database on
 * demand through open(), which keeps the connection for later calls until the destructor closes
 * it. Values travel through the Statement helper, which prepares, binds, steps and finalises one
 * SQL statement. Reads run key by key, while a batch delete is wrapped in one transaction.
 */
#include <vmolite/kxlocalstorage.h>

#include <QDateTime>
#include <QMap>

#include <sqlite3.h>

namespace vmolite {

namespace {

const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS localstorage_v0 ("
                            "key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL, stamp TEXT NOT NULL)";

// One prepared statement, finalised when it goes out of scope.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    // Finalising a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    bool bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 dies when
        // this function returns. An empty text has a non-null data pointer, so it is bound as
        // empty text and meets the NOT NULL columns.
        return sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    int step() { return sqlite3_step(m_stmt); }
    void reset()
    {
        // SQLite refuses new bindings on a stepped statement until it is reset, so this must run
        // between two keys.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    QString text(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

KxLocalStorage::KxLocalStorage(const QString &databasePath) : m_path(databasePath) {}

KxLocalStorage::~KxLocalStorage()
{
    sqlite3_close(m_db);
}

QStringList KxLocalStorage::splitKeyText(const QString &keyText)
{
    QStringList keys;
    // For example, " a, b,,a " gives "a" and "b".
    for (const QString &piece : keyText.split(QLatin1Char(','))) {
        const QString key = piece.trimmed();
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

bool KxLocalStorage::open()
{
    if (m_db)
        return true;
    if (m_path.isEmpty())
        return false;
    // The handle stays local until the table exists, so a failed attempt leaves m_db null and the
    // next call tries again.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Set before the table is created, because that statement too can meet a lock held by another
    // connection.
    sqlite3_busy_timeout(db, 2000);
    if (!exec(db, kCreateTable)) {
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    return true;
}

bool KxLocalStorage::webStorageBatchGet(const QString &keyText, QStringList &keys, QStringList &values,
                                        QStringList &stamps)
{
    keys.clear();
    values.clear();
    stamps.clear();
    const QStringList wanted = splitKeyText(keyText);
    // Naming no key is a success with empty lists, and the file is neither opened nor created.
    if (wanted.isEmpty())
        return true;
    if (!open())
        return false;
    Statement select(m_db, "SELECT value, stamp FROM localstorage_v0 WHERE key = ?1");
    if (!select.isValid())
        return false;
    // Results are gathered here first, so a failure midway returns with the three output lists
    // still empty.
    QMap<QString, QPair<QString, QString>> found; // sorted by key
    for (const QString &key : wanted) {
        if (!select.bind(1, key))
            return false;
        const int rc = select.step();
        if (rc == SQLITE_ROW)
            found.insert(key, qMakePair(select.text(0), select.text(1)));
        else if (rc != SQLITE_DONE)
            return false;
        select.reset();
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        keys.append(it.key());
        values.append(it.value().first);
        stamps.append(it.value().second);
    }
    return true;
}

bool KxLocalStorage::webStorageBatchDel(const QString &keyText)
{
    const QStringList doomed = splitKeyText(keyText);
    if (doomed.isEmpty())
        return true;
    // BEGIN IMMEDIATE takes the write lock at once, so a busy database shows up before anything is
    // deleted.
    if (!open() || !exec(m_db, "BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    {
        // The inner scope finalises the statement before the transaction is committed or rolled
        // back.
        Statement remove(m_db, "DELETE FROM localstorage_v0 WHERE key = ?1");
        ok = remove.isValid();
        for (int i = 0; ok && i < doomed.size(); ++i) {
            // Deleting a missing key also ends in SQLITE_DONE, so it counts as success.
            ok = remove.bind(1, doomed[i]) && remove.step() == SQLITE_DONE;
            remove.reset();
        }
    }
    if (ok)
        return exec(m_db, "COMMIT");
    exec(m_db, "ROLLBACK");
    return false;
}

bool KxLocalStorage::webStorageSet(const QString &key, const QString &value, const QString &stamp)
{
    if (key.isEmpty() || !open())
        return false;
    // The key is the primary key, so writing an existing one replaces its value and stamp instead
    // of adding a row.
    Statement write(m_db, "INSERT OR REPLACE INTO localstorage_v0 (key, value, stamp) VALUES (?1, ?2, ?3)");
    const QString written = stamp.isEmpty() ? QString::number(QDateTime::currentMSecsSinceEpoch()) : stamp;
    // The chain stops at the first failure, so the statement runs only with all three values
    // bound.
    return write.isValid() && write.bind(1, key) && write.bind(2, value) && write.bind(3, written)
           && write.step() == SQLITE_DONE;
}

} // namespace vmolite
