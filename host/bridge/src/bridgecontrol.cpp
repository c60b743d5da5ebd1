/*
 * Fills and dumps a page's local-storage database from outside the script object. Writing goes
 * through the store class, so file and table are made by its rules, while reading opens SQLite
 * directly and read-only.
 */
#include <khost/control/bridge.h>
#include <vmolite/kxlocalstorage.h>

#include <QFileInfo>

#include <sqlite3.h>

namespace khost {
namespace control {

bool seedWebStorage(const QString &databasePath, const QList<WebStorageEntry> &entries)
{
    vmolite::KxLocalStorage storage(databasePath);
    // Entries are written one by one without a common transaction, so those before a failing one
    // stay stored.
    for (const WebStorageEntry &entry : entries) {
        if (!storage.webStorageSet(entry.key, entry.value, entry.stamp))
            return false;
    }
    return true;
}

QList<WebStorageEntry> webStorageEntries(const QString &databasePath)
{
    QList<WebStorageEntry> entries;
    if (!QFileInfo::exists(databasePath))
        return entries;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, so it is closed here too.
        sqlite3_close(db);
        return entries;
    }
    sqlite3_stmt *stmt = nullptr;
    // A file without the table fails to prepare and gives an empty list.
    if (sqlite3_prepare_v2(db, "SELECT key, value, stamp FROM localstorage_v0 ORDER BY key", -1, &stmt, nullptr)
        == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto column = [stmt](int i) {
                return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                         sqlite3_column_bytes(stmt, i));
            };
            entries.append({column(0), column(1), column(2)});
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return entries;
}

} // namespace control
} // namespace khost
