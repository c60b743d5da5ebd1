// Included as <vmolite/kxlocalstorage.h>: the clipboard has a store of the same file name.
// The web local storage of a page's script object: small texts the service's
// pages keep on disk, one SQLite database file per module (the path the
// script object names, vmolite::KxCommonJsApi::localStoragePath).
//
// Layout: one table "localstorage_v0" (key TEXT PRIMARY KEY, value TEXT NOT
// NULL, stamp TEXT NOT NULL), made when the file is first opened.
// Key text: the batch operations take one text naming several keys separated
// by ","; white space around each key is dropped, empty pieces are skipped and
// a key named twice counts once, so a key itself never holds a ",".
// Stamp: when the value was written, in milliseconds since the epoch as
// decimal text, set by the store at each write (a seeding test may give its own).
// Every key and value reaches SQLite as a bound value, never as SQL text.
// Failures (no path, a file that cannot be opened, a busy or broken database)
// answer false or nothing and change nothing; a busy database is waited for at
// most 2 seconds.
// Thread-safety: one object per thread; several objects may share a file.
#pragma once

#include <khost/khostglobal.h>

#include <QString>
#include <QStringList>

struct sqlite3;

namespace vmolite {

class KHOST_API KxLocalStorage
{
public:
    explicit KxLocalStorage(const QString &databasePath);
    ~KxLocalStorage();
    KxLocalStorage(const KxLocalStorage &) = delete;
    KxLocalStorage &operator=(const KxLocalStorage &) = delete;

    QString databasePath() const { return m_path; }

    // The keys of `keyText` that the store holds, with their values and stamps,
    // in ascending key order (lists of equal length; cleared first). False when
    // the database cannot be read.
    bool webStorageBatchGet(const QString &keyText, QStringList &keys, QStringList &values, QStringList &stamps);
    // Removes the keys of `keyText`, all or none; keys the store lacks are no
    // failure.
    bool webStorageBatchDel(const QString &keyText);
    // Writes one value (an empty key is refused); `stamp` empty: now.
    bool webStorageSet(const QString &key, const QString &value, const QString &stamp = QString());

    // The keys a key text names, in the order given (see above).
    static QStringList splitKeyText(const QString &keyText);

private:
    bool open();

    QString m_path;
    sqlite3 *m_db = nullptr;
};

} // namespace vmolite
