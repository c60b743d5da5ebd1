// Capture to disk: everything the OLE clipboard offers becomes one item folder
// in the history folder, one data file per format ("<format id>_<tymed>", the
// bytes of its medium codec, mediumcodecregistry.h), the format list "ft.lst"
// (itemformatlist.h) and, for a new item, the view record "viewdata".
//
// A capture writes into a folder of its own (a braced QUuid) and renames it to
// the item's identity md5 at the end, so that two captures of the same content
// meet in one folder: the second finds it present, removes its own and reports
// the existing item. Folders of the md5 are never rewritten by a later capture.
//
// The identity md5 is the MD5 of the format digests of a chosen set of formats,
// concatenated in ascending order of format id (joinedMd5). Which digests count
// is decided in this order:
//   1. a copy of the Morvu pages ("MorvuMagic" captured): every digest but
//      the marker's, and CF_TEXT only when there is no CF_UNICODETEXT;
//   2. a pending resume-page record (resumepagecopy.h): the MD5 of the
//      record's "from" without "time"; the clipboard content plays no part;
//   3. otherwise the digests of the identity formats (identityFormats), with
//      "Varnex Vyp 6.0 Format" beside a data descriptor of kind 2, and without
//      "HTML Format" beside a picture.
// When rule 1 or 3 keeps no digest at all (a copy of files only, say), every
// digest of the capture counts, so that distinct contents do not share the
// md5 of nothing; every other identity stays as the rules give it, since
// stored items and the cloud rely on it.
//
// Thread-safety: clipboard2Disk runs on the clipboard worker, one capture at a
// time; it does not initialise OLE. The capture settings are written when a
// connecter is made and only read afterwards (atomically). saveViewData runs on
// the capturing thread, loadViewData and removeItemFolder on the caller's.
#pragma once

#include <QFile>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace clpbrd {

struct KxMultiItemData;

// Format id -> lower-case hexadecimal MD5 of that format's serialised bytes
// (for "HTML Format" of its fragment only), ascending by id.
using FormatDigests = QMap<quint16, QString>;

class KxMultiClipDiskConnecter
{
public:
    // The largest serialised format that is stored: one byte more fails the capture.
    static constexpr qint64 kMaxFormatBytes = 16777216;

    // Told, on the capturing thread, that a format was too large (code 1).
    using OverSizeNotice = std::function<void(int code)>;

    // Reads the capture settings (loadRetrySettings).
    KxMultiClipDiskConnecter();
    // OleFlushClipboard: what a paste left on the clipboard is rendered there and
    // outlives the module. Its owner destroys it on the thread that set it.
    ~KxMultiClipDiskConnecter();
    KxMultiClipDiskConnecter(const KxMultiClipDiskConnecter &) = delete;
    KxMultiClipDiskConnecter &operator=(const KxMultiClipDiskConnecter &) = delete;

    void setOverSizeNotice(OverSizeNotice notice);

    // A new item whose files lie in its capture's folder until its owner
    // completes it (commitStagedItem) or drops it (discardStagedItem).
    struct StagedItem
    {
        QString md5;
        QString folder; // absolute; empty when the capture staged nothing
    };

    // Captures the clipboard into an item folder and answers its md5, or "" when
    // nothing was stored. Appends the id of every format the clipboard
    // enumerates, in that order, skipped ones included (all of them are taken
    // out again when a format was too large). A format whose medium no codec
    // can read (a palette) is left out and logged; the others make the item.
    // Reading a format is tried
    // retryCount() times, retryInterval() ms apart; a capture that a newer
    // change overtakes (state word 3 of "FabroClipboardState") stops at the next
    // format and posts WM_CLIPBOARDUPDATE to the listener window (kxclipboardstate.h).
    // Every file of a new item, "ft.lst" included, is written under the
    // capture's name, and the folder takes the md5 last.
    // With `staged`, a new item stays under the capture's name, described in
    // *staged, for the caller to add its files and rename; a folder of the md5
    // that lacks "ft.lst" or "itemdata" is then no item (a crash left it half
    // written) and goes, and the capture stands as a new item. Without, the
    // capture renames a new item's folder itself. A known item leaves *staged
    // empty.
    QString clipboard2Disk(QList<ushort> *formats, StagedItem *staged = nullptr);
    // Gives the staged folder its md5: the item appears whole. False, with the
    // staged folder removed, when it cannot be renamed.
    bool commitStagedItem(const StagedItem &staged);
    // Removes the staged folder with the storage copies its files name.
    void discardStagedItem(const StagedItem &staged);
    // Whether an item folder holds "ft.lst" and "itemdata".
    static bool isCompleteItemFolder(const QString &folder);

    // "retryInterval" and "retryCount" of the plug-in settings group
    // "multiclipboard", each with its current value as default (initially 20 and
    // 5); a value that is no integer leaves the current one.
    static void loadRetrySettings();
    static int retryCount();
    static int retryInterval();

    // The path of "ft.lst" of the item's folder in the history, or collected in
    // the signed-in user's collect folder; "" for a refused md5 or, collected,
    // while nobody is signed in. (A QFile cannot be handed out by value.)
    static QString formatListFilePath(const QString &md5, bool collected);
    // Writes the list as one JSON object of strings in UTF-8, truncating the
    // file; nothing when it cannot be opened. The reader is readFormatListFile.
    static void writeFormatListFile(QFile &file, const QMap<QString, QString> &formats);

    // Writes the item's "viewdata" (QDataStream: md5, qint32 type, content) into
    // its history folder, creating the folder when missing; an existing file is
    // kept (true). False for a refused md5 or a file that cannot be opened.
    static bool saveViewData(const KxMultiItemData &item);
    // The view records of the signed-in user's folder, newest subfolder first;
    // empty while nobody is signed in. A picture record (type 4) names the user's
    // folder: its last "default" becomes the user id.
    std::vector<std::unique_ptr<KxMultiItemData>> loadViewData();

    // ---- Restore (kxmulticlipdiskrestore.cpp) ----

    // Puts the item back on the OLE clipboard: one data object with a medium
    // rebuilt from every data file of its format list, in ascending order of
    // format name, each under the id its name has in this process, then the
    // marker "IgnoreThisChange" ("null"). The item is the history's, or with
    // `collected` the signed-in user's favourite. An md5 that names no item
    // folder, and a format list of more than 1000 entries, are refused whole; a
    // list entry that is not "<id>_<tymed>" of a known TYMED with its data file
    // inside the item folder, a data file over kMaxFormatBytes (logged) and an
    // empty memory format (a block of no bytes cannot be locked) are left out,
    // and the other formats are restored. A format name is registered only for
    // an entry that passed these checks and made a medium. False, with the clipboard as it was,
    // when no format could be rebuilt or OleSetClipboard failed 6 times in a
    // row. User-interface thread, with OLE initialised.
    bool disk2Clipboard(const QString &md5, bool collected);
    // Whether the clipboard offers "IgnoreThisChange" now: the change is the
    // module's own paste. Any thread.
    static bool isIgnoreClipboardChange();

    // The "itemdata" delete mark of the history item (writeItemDeleteMark).
    void setItemDeleteMark(const QString &md5, int mark);
    // Removes the history item folder with the storage copies its data files name.
    static void removeItemFolder(const QString &md5);

private:
    OverSizeNotice m_overSizeNotice;
};

// Removes an item folder (of the history, or one staged) with the storage
// copies its data files name.
void removeItemFolderAt(const QString &folder);

// ---- Identity ----

// The formats whose digests make the identity (rule 3), built once.
const QSet<quint16> &identityFormats();

// Rule 1: every digest but "MorvuMagic"'s, and CF_TEXT's only without CF_UNICODETEXT.
FormatDigests morvuIdentityMd5s(const FormatDigests &digests);
// Rule 3. The data descriptor's kind is read from the clipboard as it is now.
FormatDigests identityMd5s(const FormatDigests &digests);
// Rule 2: MD5 of the record's "from" object without "time", as JSON text.
QString resumeRecordMd5(const QString &recordText);
// MD5 of the digest texts in ascending order of format id (32 lower-case hex).
QString joinedMd5(const FormatDigests &digests);
// The identity of a capture of `digests` whose format list is `formatList`.
QString itemIdentityMd5(const FormatDigests &digests, const QMap<QString, QString> &formatList);

} // namespace clpbrd
