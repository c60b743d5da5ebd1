// Zip archives of item folders, as the cloud sync uploads and downloads them.
//
// An archive holds a folder's contents, not the folder: an item folder packs as
// "itemdata", "ft.lst", the data files and "<sub>/" folder entries with
// "<sub>/<file>" files at the top level. Entry names are UTF-8 (the platform's
// 8-bit code page) and flagged as such, with "/" between their parts.
//
// Unpacking writes every entry inside the target folder: a drive prefix,
// leading separators and everything up to and including the last ".." part of
// a stored name are dropped, and an entry that would still land outside (or
// has no name left) fails the extraction.
//
// Thread-safety: no state; any thread. Callers must not pack or unpack one
// folder from two threads at once.
#pragma once

#include <QString>

// Packs the folder's contents (hidden entries left out) into a new archive at
// `archivePath`, replacing a file of that name. False, with no archive, for an
// empty or unreadable folder; false when an entry cannot be added (the
// partial archive stays).
bool zipDirectory(const QString &archivePath, const QString &folder);

// Extracts every entry into `folder` (created when missing), replacing files
// of the same names. True when all were extracted, also for an archive without
// entries; false for an archive that cannot be opened or read, or at the first
// entry that cannot be extracted or would leave the folder.
bool unzipToDir(const QString &archivePath, const QString &folder);

// The name an entry is extracted under, relative to the target folder, after
// the stripping rules above; "" when nothing is left of it.
QString extractionName(const QString &storedName);
