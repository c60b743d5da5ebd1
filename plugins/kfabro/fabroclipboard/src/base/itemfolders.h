// Where the clipboard keeps its files, and the helpers that copy, remove and
// measure item folders.
//
//   <office home>/fabroclipboard/                     clipboard home: "clipbrd.db"
//   <office home>/fabroclipboard/default/             history: one folder per item md5
//   <office home>/fabroclipboard/default/storage/     compound files of captured storages
//   <office home>/fabroclipboard/<user id>/           a user's folder
//   <office home>/fabroclipboard/<user id>/collect/   the user's collected items:
//                                                     "fabro_clipbrd.db", one folder per md5
//   <temp>/fabroclipboard/                            captured file media, upload archives
//   <temp>/fabroclipboard/cloudfiles                  archives of collected items
//   <temp>/fabroclipboard/autocloudfiles              archives of the automatic sync
//
// Every getter creates the folder it names, with its missing parents. Callers
// append names to what a getter returns, so its trailing separator (or its
// absence) is part of its contract and noted at each getter.
//
// Names that reach these folders from outside the capture (a page, a cloud row,
// a stored file, an archive) go through the path helpers below, which accept an
// md5 only as 32 lower-case hexadecimal digits and a file name only as a bare
// name, so that no such value can point a path elsewhere.
//
// Thread-safety: any thread; nothing is kept in memory. Callers must not work
// on the same item folder from two threads at once.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// ---- Folders ----

// The clipboard home folder: office home as the host gives it, separator,
// "fabroclipboard", separator.
QString getClipboardHomeDir();

// The history folder "default" in the clipboard home (absolute, Qt's form,
// ending in a separator).
QString getDefaultItemDir();

// The folder "storage" in the history folder (ending in a separator).
QString getStorageDir();

// The user's folder (absolute, ending in a separator); the clipboard home
// folder itself for an empty user id.
QString getUserClipboardDir(const QString &userId);

// The user's collect folder (absolute, ending in a separator); "" for an empty
// user id, and then nothing is created.
QString getUserCollectDir(const QString &userId);

// The collect folder of currentUserId() when collected ("" when nobody is
// signed in), else the history folder.
QString getItemBaseDir(bool collected);

// The system temporary folder's "fabroclipboard" (native separators, ending
// in a separator).
QString getClipboardTempDir();

// "cloudfiles" and "autocloudfiles" in the temporary clipboard folder (native
// separators, no trailing separator).
QString getCloudFilesDir();
QString getAutoCloudFilesDir();

// The signed-in user's id, the empty text when nobody is signed in: the login
// state's user id. Defined in currentuserid.cpp with the login state.
QString currentUserId();

// ---- Names from outside ----

// 32 lower-case hexadecimal digits: the only md5 that may name an item folder.
bool isItemMd5(const QString &text);

// A UUID in braces, 8-4-4-4-12 hexadecimal digits: the only folder id accepted
// from a page's record.
bool isFolderId(const QString &text);

// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", no separator of either kind, no drive colon, no NUL.
bool isBareFileName(const QString &name);

// ---- Paths: every join of an item path goes through one of these ----

// The item's folder in a base folder as a getter returned it (base + md5, no
// trailing separator); "" when the base is empty or md5 is not isItemMd5 (the
// refusal is logged without the value). The history's folder of a staged item
// is its staging folder (StagedItemFolder).
QString itemFolderIn(const QString &baseDir, const QString &md5);

// While one lives, the history item folder of `md5` is `folder` for the
// thread that made it: a new item is completed (classified, its record and
// pictures written) under its final md5 in the folder its capture wrote, and
// appears under its own name only once whole, when the capture renames it.
// Other threads and other md5s are not affected; not nested.
class StagedItemFolder
{
public:
    StagedItemFolder(const QString &md5, const QString &folder);
    ~StagedItemFolder();
    StagedItemFolder(const StagedItemFolder &) = delete;
    StagedItemFolder &operator=(const StagedItemFolder &) = delete;

    // The staging folder of the md5 in that history folder, or "".
    static QString folderOf(const QString &historyDir, const QString &md5);

private:
    QString m_md5;
    QString m_historyDir;
    QString m_folder;
};

// The item's folder in the history (collected false) or in the signed-in
// user's collect folder (collected true); "" as above or when nobody is signed in.
QString itemFolderPath(const QString &md5, bool collected);

// The item's folder in that user's collect folder; "" for an empty user id or
// a refused md5.
QString collectItemFolderPath(const QString &userId, const QString &md5);

// A file of an item folder: folder, separator, name; "" when the folder is
// empty or the name is not a bare file name (logged without the value).
QString itemFilePath(const QString &itemFolder, const QString &fileName);

// A file in the temporary clipboard folder, and one in the storage folder;
// "" when the name is not a bare file name.
QString clipboardTempFilePath(const QString &fileName);
QString storageFilePath(const QString &fileName);

// The file-name part of a path as the pages write it: the text after the last
// "/" or "\".
QString fileNamePart(const QString &path);

// Whether `path` (existing or not) lies inside `folder`, after "." and ".."
// are resolved and, for what exists, symbolic links followed.
bool isPathInside(const QString &path, const QString &folder);

// ---- Item folders ----

// Copies a folder tree; a file already present at the target is kept as it is.
// True when every file and folder of the source is present at the target
// afterwards; false for a missing source or a failed copy. Hidden entries are
// not copied.
bool copyDirectory(const QString &source, const QString &target);

// Copies the history item folder into the user's collect folder unless the
// collected copy is there already (a collected item is never refreshed). True
// when the collected copy exists afterwards; false for an empty user id, a
// refused md5, a missing history item or a failed copy, after which no partial
// copy is left.
bool copyItemToCollectDir(const QString &userId, const QString &md5);

// Removes a file or a whole folder tree, hidden entries included; symbolic
// links are removed, never followed. True when nothing is left at the path.
bool removeOutdatedPath(const QString &path);

// Removes the user's collected item folder. True when it does not exist
// afterwards (also when it never did, and for an empty user id, who has
// none); false for a refused md5 or a folder that stays.
bool removeCollectItemDir(const QString &userId, const QString &md5);

// The absolute paths of the folder's entries, files and folders, hidden ones
// left out, sorted by name without regard to case.
QStringList listDirEntries(const QString &folder);

// The bytes of all files in the folder tree, hidden files and folders left out.
qint64 getFolderSize(const QString &folder);

// The size of the history folder tree.
qint64 getHistoryFolderSize();
