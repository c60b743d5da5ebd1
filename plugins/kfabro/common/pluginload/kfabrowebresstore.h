// The web-resource packages of the sibling plug-ins on disk: where they live,
// the sealed state file of an installed package, the JSON form of the package
// record, the test that an installed package is untouched, and the removal of
// an old package folder.
//
// Root: the shell folder CSIDL_APPDATA followed by
// "/varnex/darnu6/kfabrocommon/webres/"; a package lies in the folder
// "<plug-in>_<rVersion>" below it with "download.zip", its unpacked files
// (among them "version", the plug-in version it is meant for) and "__attr".
//
// "__attr" holds the compact JSON text of the record (writeWebresRecord)
// encrypted as a whole with the host's DES helper (krt::KDES). Its key is the
// plug-in setting "kfabrocommon"/"webresAttrKey", by default the module's own
// 8-character value; a file sealed under another key reads as unreadable.
// Thread-safety: the UI thread (the cached root is not locked).
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct KFabroWebresRecord
{
    QString id;            // package id ("id")
    QString name;          // plug-in name
    QString rVersion;      // resource version (digits and dots before it names a folder)
    QString version;       // the configuration entry without its last "_" part
    QStringList files;     // package file names relative to the package folder ("files")
    QString time;          // local install time, "yyyy-MM-dd hh:mm:ss" ("time")
    QStringList urls;      // addresses of the package zip ("urls")
    QString md5;           // of the zip, hexadecimal ("md5")
    qint64 size = 0;       // of the zip in bytes ("size")
    QString pluginVersion; // the version the caller gave
    bool manual = true;    // request type "manual" (else "auto")
    int state = 0;         // see KFabroWebresUpdate
    QString dir;           // the package folder
};

// The root followed by `name`, absolute and cleaned; the root itself for an
// empty name. The root is worked out once per process (again on the next call
// while the shell folder cannot be read) and its last level is created when
// missing. Empty text when the shell folder cannot be read, and for a name
// that is not a single path component: callers then do nothing on disk.
QString webresPath(const QString &name = QString());
// As in a new process: the next webresPath works the root out again. For
// tests, which run one after another in one process, each with its own
// profile and so its own shell folders.
void forgetWebresRoot();

// The seal's key (see above).
QString webresAttrKey();

// Fills `record` from the folder's "__attr"; false, with `record` untouched,
// for a missing or empty file, one that does not decrypt, and a text that is
// not a JSON object. The restored record has size 0 and keeps its name.
bool readWebresAttr(const QString &folder, KFabroWebresRecord &record);
// Writes the folder's "__attr" from the record: opened for writing with
// truncation (when that fails nothing is written and an earlier file keeps
// its content), then the encrypted text is written only when the encryption
// succeeded, so a failed one leaves the file empty. True when written.
bool writeWebresAttr(const QString &folder, const KFabroWebresRecord &record);

// "rVersion", "md5", "size" (a number, truncated; 0 when absent), "id",
// "time", "urls" and "files" (each element as text); missing keys give empty
// texts and lists. "name" is not read.
void readWebresRecord(const QJsonObject &object, KFabroWebresRecord &record);
// "rVersion", "md5", "id", "name", "time", "urls", "files"; not "size".
void writeWebresRecord(const KFabroWebresRecord &record, QJsonObject &object);

// Whether the file or folder at `path` was written at or before `limit` (in
// FILETIME units): a file by its own time; a folder with an empty list by
// every entry below it except "download.zip" and "__attr" (names compared
// without case); a folder with a list by the listed names only, each of which
// must exist. False when the path's attributes cannot be read, and for a
// listed name that is not a relative path inside the folder.
bool isWebresUnchanged(const QString &path, quint64 limit, const QStringList &files);

// Milliseconds from 1601-01-01 00:00 UTC to the time, times 10000; 0 for an
// invalid time.
quint64 toFileTime(const QDateTime &time);

// Whether the system is Windows 6.0 or later.
bool isVistaOrLater();

// Removes a file, or a folder with its entries that are not hidden (links are
// removed, never followed), and then the folder itself when it is empty.
// Failures are ignored; always true.
bool removePath(const QString &path);
