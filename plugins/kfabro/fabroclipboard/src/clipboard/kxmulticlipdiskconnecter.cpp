/*
 * Turns what the OLE clipboard offers into a folder of files named by a hash of the content, and
 * later completes, reads and removes such folders. clipboard2Disk takes one format after another,
 * serialises its medium, writes and digests the bytes in a temporary folder, then lets
 * itemIdentityMd5 choose the digests that make the final name. A staged capture keeps its
 * temporary name until commitStagedItem or discardStagedItem settles it. Storage media leave a
 * copy outside the folder, so a folder is dropped together with the copies its records name.
 */
#include "kxmulticlipdiskconnecter.h"

#include "clipboardlog.h"
#include "comref.h"
#include "ddrstreamtool.h"
#include "itemclassification.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "itemformatlist.h"
#include "kfabrolog.h"
#include "kfabrologinmanager.h"
#include "kxclipboardformatnames.h"
#include "kxclipboardformats.h"
#include "kxclipboardstate.h"
#include "kxmultiitemdata.h"
#include "multiclipboardsettings.h"
#include "mediumcodecregistry.h"
#include "morvupagecopy.h"
#include "resumepagecopy.h"

#include <jsonhelper.h>

#include <objidl.h>
#include <ole2.h>
#include <windows.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QUuid>
#include <QVariantMap>

#include <atomic>

namespace clpbrd {

namespace {

const int kOverSizeCode = 1;

// Shared by the whole process: making another connecter reloads them, while a capture may be
// reading them through the static getters.
std::atomic<int> s_retryCount{5};
std::atomic<int> s_retryInterval{20};

// The hexadecimal text is lower case, 32 characters long. Empty input has an ordinary digest too,
// so a format of no bytes still counts as captured.
QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The formats a capture leaves out: metafiles are carried by other formats of
// the same copy, and the link and embed sources name objects of another program.
bool isSkippedFormat(quint16 id, const QString &name)
{
    // Tested by name as well as by id, so that a format is left out when either one matches.
    static const char *const kSkippedNames[] = {"CF_ENHMETAFILE", "CF_METAFILEPICT", "CF_LINKSOURCE",
                                                "CF_LINKSOURCEDESCRIPTOR", "CF_EMBEDSOURCE"};
    for (const char *skipped : kSkippedNames) {
        if (name == QLatin1String(skipped))
            return true;
    }
    // Registered format ids lie between 0xC000 and 0xFFFF, so the casts to 16 bits lose nothing.
    return id == CF_ENHMETAFILE || id == CF_METAFILEPICT || id == static_cast<quint16>(cfLinkSource) ||
           id == static_cast<quint16>(cfLinkSourceDescriptor) || id == static_cast<quint16>(cfEmbedSource);
}

// The bytes a medium will serialise to, where that is known without reading it;
// -1 otherwise. Spares copying a block or a stream that is over the limit anyway.
qint64 knownMediumSize(const STGMEDIUM &medium)
{
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal)
        return static_cast<qint64>(GlobalSize(medium.hGlobal));
    if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
        // STATFLAG_NONAME keeps Stat from allocating a name, which this code would otherwise have
        // to free.
        STATSTG stat{};
        if (SUCCEEDED(medium.pstm->Stat(&stat, STATFLAG_NONAME)))
            return static_cast<qint64>(stat.cbSize.QuadPart);
    }
    // -1 is below the limit, so the caller goes on to serialise the medium and tests the real byte
    // count afterwards.
    return -1;
}

// GetData with the capture's retries: at least one call, a pause after each
// failure, and no further call once the capture is overtaken: each call may
// wait for an owner that does not answer.
bool getDataWithRetries(IDataObject *dataObject, FORMATETC &format, STGMEDIUM &medium, KxClipboardState &state)
{
    // Tested at the bottom of the loop, so a count of 0 or less still makes one call. With 5 tries
    // and 20 ms, an owner that keeps failing gets five calls and five pauses, 100 ms of waiting
    // besides the calls themselves.
    int remaining = KxMultiClipDiskConnecter::retryCount();
    // A negative interval cast straight to DWORD would become a huge pause; -1 would even be
    // INFINITE.
    const DWORD pause = static_cast<DWORD>(qMax(0, KxMultiClipDiskConnecter::retryInterval()));
    do {
        // Each try starts from an empty medium, so that nothing a failed call left behind is taken
        // for a result.
        medium = STGMEDIUM{};
        if (dataObject->GetData(&format, &medium) == S_OK)
            return true;
        // Asked only after a failure: data that did arrive is returned even if the capture has
        // been overtaken. False therefore has two meanings, and the caller asks the state again to
        // tell them apart.
        if (state.isOvertaken())
            return false;
        Sleep(pause);
        --remaining;
    } while (remaining > 0);
    return false;
}

// Makes the listener look at the clipboard again, as after a real change. The message is posted,
// not sent, so the capturing thread does not wait for the window; without such a window nothing
// happens.
void postToListenerWindow()
{
    if (HWND listener = FindWindowW(u"FabroClipboardWnd", nullptr))
        PostMessageW(listener, WM_CLIPBOARDUPDATE, 0, 0);
}

void logLeftOutFormat(quint16 id, DWORD tymed)
{
    logWarning(QStringLiteral("KxMultiClipDiskConnecter::clipboard2Disk left out format %1: its medium (tymed %2) "
                              "cannot be read")
                   .arg(id)
                   .arg(tymed));
}

// A copy the history does not take: the user asks why, whatever the log switch.
// The format's id says which; the content stays out of the log.
void logRefusedCopy(quint16 format, const char *why)
{
    logWarning(QStringLiteral("KxMultiClipDiskConnecter::clipboard2Disk refused the copy: format %1 %2")
                   .arg(format)
                   .arg(QLatin1String(why)));
}

// Whether a packed DIB's header claims more pixel bytes than a stored format
// may hold, whatever its block holds: the bitmap the clipboard makes of it
// could not be had, and the copy would be lost without a word.
bool claimsTooManyPixels(quint16 format, const STGMEDIUM &medium)
{
    if ((format != CF_DIB && format != CF_DIBV5) || medium.tymed != TYMED_HGLOBAL || !medium.hGlobal)
        return false;
    const SIZE_T size = GlobalSize(medium.hGlobal);
    // A block shorter than the 40-byte header cannot be read as one, so no claim is made about it
    // here.
    if (size < sizeof(BITMAPINFOHEADER))
        return false;
    const auto *header = static_cast<const BITMAPINFOHEADER *>(GlobalLock(medium.hGlobal));
    if (!header)
        return false;
    // The older core header states a size of 12 and lays out its fields differently; width and
    // height read from it would be meaningless, so it is exempt from the test.
    const bool infoHeader = header->biSize >= sizeof(BITMAPINFOHEADER);
    // Widened before the absolute value is taken: a top-down bitmap has a negative height, and the
    // lowest 32-bit value has no positive counterpart in 32 bits.
    const qint64 width = qAbs(qint64(header->biWidth));
    const qint64 height = qAbs(qint64(header->biHeight));
    // A bit count of 0 is legal in a header and would otherwise be a division by zero.
    const qint64 bits = qMax<qint64>(1, header->biBitCount);
    // The header pointer is invalid from here on, so the values needed below were copied first.
    GlobalUnlock(medium.hGlobal);
    // Both sides at most 2^31: their product fits, the bits a pixel are divided out.
    return infoHeader && width * height > KxMultiClipDiskConnecter::kMaxFormatBytes * 8 / bits;
}

// What one capture has written so far.
struct CaptureRecord
{
    // Doubles as a verdict: an interruption or an unreadable format empties it, and an empty map
    // after the loop discards the capture.
    FormatDigests digests;
    QMap<QString, QString> formatList;
    // Serialised bytes by TYMED of what was written: a storage record names a
    // compound-file copy outside the folder, which goes when the folder goes.
    QList<QPair<int, QByteArray>> written;

    // Works from the bytes held in memory, so it does not depend on the files in the capture's
    // folder. Needed on the paths that throw that folder away, failed capture and known item
    // alike.
    void dropStoredCopies() const
    {
        for (const auto &entry : written)
            removeStoredCopy(entry.first, entry.second);
    }
};

} // namespace

KxMultiClipDiskConnecter::KxMultiClipDiskConnecter()
{
    loadRetrySettings();
}

KxMultiClipDiskConnecter::~KxMultiClipDiskConnecter()
{
    OleFlushClipboard();
}

void KxMultiClipDiskConnecter::setOverSizeNotice(OverSizeNotice notice)
{
    m_overSizeNotice = std::move(notice);
}

void KxMultiClipDiskConnecter::loadRetrySettings()
{
    // toInt answers 0 for text that is no number, so the flag, not the value, decides whether a
    // setting is taken over.
    bool isNumber = false;
    const int interval =
        readMultiClipboardSetting(QStringLiteral("retryInterval"), s_retryInterval.load()).toInt(&isNumber);
    if (isNumber)
        s_retryInterval = interval;
    const int count = readMultiClipboardSetting(QStringLiteral("retryCount"), s_retryCount.load()).toInt(&isNumber);
    if (isNumber)
        s_retryCount = count;
}

int KxMultiClipDiskConnecter::retryCount()
{
    return s_retryCount;
}

int KxMultiClipDiskConnecter::retryInterval()
{
    return s_retryInterval;
}

// The loop leaves two signals: an empty digest map (overtaken, unreadable or nothing storable) and
// `ok` false (too large, or a short write). Either one discards the folder. A format that is
// merely skipped or has no codec touches neither, and the walk goes on.
QString KxMultiClipDiskConnecter::clipboard2Disk(QList<ushort> *formats, StagedItem *staged)
{
    // Cleared before anything can fail, so an early return cannot leave the description of an
    // earlier capture.
    if (staged)
        *staged = StagedItem();
    ComRef<IDataObject> dataObject;
    if (FAILED(OleGetClipboard(dataObject.out())) || !dataObject.get()) {
        qDebug() << "OleGetClipboard fail";
        KFabroLog::instance()->log(QStringLiteral("KxMultiClipDiskConnecter::clipboard2Disk:OleGetClipboard fail"),
                                   KFabroLog::Error);
        return QString();
    }
    ComRef<IEnumFORMATETC> enumerator;
    if (FAILED(dataObject.get()->EnumFormatEtc(DATADIR_GET, enumerator.out())) || !enumerator.get())
        return QString();

    // The capture's folder is made beside the item folders, so that taking the md5 is a plain
    // rename within one directory. It is made after the OLE calls above, whose failures thus leave
    // nothing to remove.
    const QString historyDir = getDefaultItemDir();
    const QString captureName = QUuid::createUuid().toString();
    QDir history(historyDir);
    if (!history.mkdir(captureName))
        return QString();
    const QString captureDir = history.absoluteFilePath(captureName);

    // The listener's word, or this process's own when the desktop's cannot be
    // had (the listener then uses it too).
    KxClipboardState state;
    state.open(false);
    CaptureRecord record;
    bool ok = true;
    FORMATETC format{};
    ULONG fetched = 0;
    while (enumerator.get()->Next(1, &format, &fetched) == S_OK) {
        // The target device goes with the format whatever becomes of it.
        const std::unique_ptr<DVTARGETDEVICE, void (*)(void *)> targetDevice(format.ptd, CoTaskMemFree);
        if (formats)
            formats->append(format.cfFormat);
        const QString name = clipboardFormatName(format.cfFormat);
        if (name.isEmpty())
            break;
        if (isSkippedFormat(format.cfFormat, name))
            continue;
        // The tymed of a request is a mask of the media accepted; a bitmap is handed over as a GDI
        // handle, so that bit is added even when the enumerated entry lacks it.
        if (format.cfFormat == CF_BITMAP)
            format.tymed |= TYMED_GDI;
        // Clearing the digests routes the capture into the discarding branch below the loop. The
        // lambda cannot leave the loop itself, so each use is followed by a break.
        const auto interrupt = [&record] {
            record.digests.clear();
            postToListenerWindow();
            logInfo(QStringLiteral("MCS_Interrupting:"));
        };
        if (state.isOvertaken()) {
            interrupt();
            break;
        }
        STGMEDIUM medium{};
        if (!getDataWithRetries(dataObject.get(), format, medium, state)) {
            // A failed read in an overtaken capture is an interruption, with a new look requested
            // of the listener; otherwise the owner failed to deliver, and the whole copy is
            // refused rather than stored without that format.
            if (state.isOvertaken()) {
                interrupt();
                break;
            }
            logRefusedCopy(format.cfFormat, "could not be read");
            record.digests.clear();
            break;
        }
        // Made only after a successful read, so there is a medium to release, and it is released
        // on whichever path leaves this turn of the loop.
        const std::unique_ptr<STGMEDIUM, void (*)(STGMEDIUM *)> mediumGuard(&medium, ReleaseStgMedium);
        const MediumSerialiser serialise = mediumSerialiser(static_cast<int>(medium.tymed));
        if (!serialise) {
            qDebug().noquote() << QStringLiteral("not find this tymed %1").arg(medium.tymed);
            continue;
        }
        // Judged before serialising, so that an oversized block is not copied first. The refusal
        // itself follows below, shared with media whose size is known only once serialised.
        const bool overSize =
            knownMediumSize(medium) > kMaxFormatBytes || claimsTooManyPixels(format.cfFormat, medium);
        QByteArray bytes;
        if (!overSize && !serialise(dataObject.get(), medium, bytes)) {
            // A medium no codec can read (a palette is a picture handle but no
            // bitmap) is left out, said so in the log; the copy keeps its
            // other formats.
            logLeftOutFormat(format.cfFormat, medium.tymed);
            continue;
        }
        // Format 13 (CF_UNICODETEXT) in global memory (tymed 1) becomes "13_1". The tymed is that
        // of the medium received, which may be one of several the format offered.
        const QString fileName = QStringLiteral("%1_%2").arg(format.cfFormat).arg(medium.tymed);
        QFile file(captureDir + QDir::separator() + fileName);
        // A name taken already is left as it is.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // The bytes are already serialised and may name a storage copy; without a file to
            // carry that record, nothing could find the copy later.
            removeStoredCopy(static_cast<int>(medium.tymed), bytes);
            continue;
        }
        if (overSize || bytes.size() > kMaxFormatBytes) {
            logRefusedCopy(format.cfFormat, "is larger than 16777216 bytes");
            file.close();
            file.remove();
            if (formats)
                formats->clear();
            ok = false;
            if (m_overSizeNotice)
                m_overSizeNotice(kOverSizeCode);
            break;
        }
        // Recorded before the write, so that a storage copy is dropped even when the write falls
        // short.
        record.written.append(qMakePair(static_cast<int>(medium.tymed), bytes));
        const bool complete = file.write(bytes) == bytes.size();
        if (!complete)
            ok = false;
        // For HTML the text around the fragment has no influence, so copies that differ only there
        // get the same digest. A format offered twice in different media has two files, but the
        // later one replaces the digest here and the list entry below.
        record.digests.insert(format.cfFormat, format.cfFormat == static_cast<quint16>(cfHtmlFormat)
                                                   ? md5Hex(extractHtmlFragment(bytes))
                                                   : md5Hex(bytes));
        file.close();
        record.formatList.insert(name, fileName);
        if (!complete)
            break;
    }
    logInfo(QStringLiteral("clipboard2Disk state: %1 %2").arg(ok ? 1 : 0).arg(record.digests.size()));

    if (record.digests.isEmpty() || !ok) {
        record.dropStoredCopies();
        removeOutdatedPath(captureDir);
        return QString();
    }
    // Must run before the resume record is cleared below, since a pending record can decide the
    // identity.
    const QString md5 = itemIdentityMd5(record.digests, record.formatList);
    const QString itemFolder = history.absoluteFilePath(md5);
    if (staged && QFileInfo::exists(itemFolder) && !isCompleteItemFolder(itemFolder))
        removeItemFolder(md5);
    // The resume record is cleared because, left pending, it would give a later capture the same
    // identity. The caller gets the md5 as for a new item and can tell the two apart by the empty
    // *staged.
    const auto known = [&] {
        clearResumeTempContent();
        record.dropStoredCopies();
        removeOutdatedPath(captureDir);
        return md5;
    };
    // A folder of that md5 is a known item: it is never rewritten.
    if (QFileInfo::exists(itemFolder))
        return known();
    QFile list(itemFilePath(captureDir, QStringLiteral("ft.lst")));
    writeFormatListFile(list, record.formatList);
    // The capture's record is not handed on: from here the files in the folder are what names the
    // storage copies.
    if (staged) {
        staged->md5 = md5;
        staged->folder = captureDir;
        return md5;
    }
    if (!history.rename(captureName, md5))
        return known();
    return md5;
}

bool KxMultiClipDiskConnecter::commitStagedItem(const StagedItem &staged)
{
    if (staged.folder.isEmpty())
        return false;
    // An item that took the md5 since the capture is not replaced: the staged one is discarded and
    // the answer is false.
    const QString itemFolder = itemFolderIn(getDefaultItemDir(), staged.md5);
    if (!itemFolder.isEmpty() && !QFileInfo::exists(itemFolder) && QDir().rename(staged.folder, itemFolder))
        return true;
    discardStagedItem(staged);
    return false;
}

// Finds the storage copies by reading the staged files, as the record kept during the capture is
// gone by now.
void KxMultiClipDiskConnecter::discardStagedItem(const StagedItem &staged)
{
    removeItemFolderAt(staged.folder);
}

bool KxMultiClipDiskConnecter::isCompleteItemFolder(const QString &folder)
{
    // isFile is false for a missing path and for a directory, so both names must be ordinary
    // files.
    return QFileInfo(itemFilePath(folder, QStringLiteral("ft.lst"))).isFile() &&
           QFileInfo(itemFilePath(folder, QStringLiteral("itemdata"))).isFile();
}

QString KxMultiClipDiskConnecter::formatListFilePath(const QString &md5, bool collected)
{
    if (collected && !KFabroLoginManager::isLogined())
        return QString();
    return itemFilePath(itemFolderPath(md5, collected), QStringLiteral("ft.lst"));
}

void KxMultiClipDiskConnecter::writeFormatListFile(QFile &file, const QMap<QString, QString> &formats)
{
    if (file.fileName().isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return;
    QVariantMap members;
    for (auto it = formats.cbegin(); it != formats.cend(); ++it)
        members.insert(it.key(), it.value());
    file.write(JsonHelper::variantMapSerialize(members).toUtf8());
    file.close();
}

bool KxMultiClipDiskConnecter::saveViewData(const KxMultiItemData &item)
{
    const QString folder = itemFolderPath(item.md5, false);
    if (folder.isEmpty())
        return false;
    QDir().mkpath(folder);
    QFile file(itemFilePath(folder, QStringLiteral("viewdata")));
    // An existing record wins even if `item` holds other content, and still counts as success.
    if (file.exists())
        return true;
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << QStringLiteral("Open fail: ") + file.fileName();
        return false;
    }
    QDataStream stream(&file);
    // The stream version, the field order and the 32-bit type must match loadViewData; a change on
    // one side alone makes stored records unreadable.
    stream.setVersion(QDataStream::Qt_5_0);
    stream << item.md5 << static_cast<qint32>(item.type) << item.content;
    file.close();
    return true;
}

std::vector<std::unique_ptr<KxMultiItemData>> KxMultiClipDiskConnecter::loadViewData()
{
    std::vector<std::unique_ptr<KxMultiItemData>> records;
    if (!KFabroLoginManager::isLogined())
        return records;
    const QString userId = currentUserId();
    const QDir folder(getUserClipboardDir(userId));
    const QFileInfoList subfolders =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo &subfolder : subfolders) {
        QFile file(QDir(subfolder.absoluteFilePath()).filePath(QStringLiteral("viewdata")));
        // A subfolder without a readable view record, such as one still being captured, is passed
        // over.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        auto record = std::make_unique<KxMultiItemData>();
        QDataStream stream(&file);
        stream.setVersion(QDataStream::Qt_5_0);
        qint32 type = 0;
        stream >> record->md5 >> type >> record->content;
        file.close();
        record->type = type;
        if (record->type == 4) {
            // Only the last occurrence is replaced, as the word may also stand earlier in the
            // path: with user id "42", "default/a/default/b" becomes "default/a/42/b". The 7 is
            // the length of "default"; content without the word stays as it is.
            const int at = record->content.lastIndexOf(QStringLiteral("default"));
            if (at >= 0)
                record->content.replace(at, 7, userId);
        }
        records.push_back(std::move(record));
    }
    return records;
}

void KxMultiClipDiskConnecter::setItemDeleteMark(const QString &md5, int mark)
{
    // Any value but 0 sets the mark.
    if (!writeItemDeleteMark(md5, mark != 0))
        KFabroLog::instance()->log(
            QStringLiteral("KxMultiClipDiskConnecter::setItemDeleteMark no record of its own in %1").arg(md5),
            KFabroLog::Error);
}

void KxMultiClipDiskConnecter::removeItemFolder(const QString &md5)
{
    removeItemFolderAt(itemFolderPath(md5, false));
}

void removeItemFolderAt(const QString &folder)
{
    // An empty path is what a refused md5 leads to; it must not reach the listing and removal
    // below, since Qt takes an empty directory path for the current directory.
    if (folder.isEmpty())
        return;
    // Storage records name their compound-file copies in the storage folder.
    const QString storageSuffix = QStringLiteral("_%1").arg(TYMED_ISTORAGE);
    // The copies go first, because their names stand only in the files that removeOutdatedPath
    // deletes. TYMED_ISTORAGE is 8, so "49200_8" is read and "49200_1" is not; the underscore in
    // the suffix keeps out "49200_128".
    for (const QString &entry : listDirEntries(folder)) {
        if (!entry.endsWith(storageSuffix) || !QFileInfo(entry).isFile())
            continue;
        QFile file(entry);
        if (file.open(QIODevice::ReadOnly))
            removeStoredCopy(TYMED_ISTORAGE, file.readAll());
    }
    removeOutdatedPath(folder);
}

// ---- Identity ----

const QSet<quint16> &identityFormats()
{
    // Built on the first call and fixed from then on, so the registered ids must have their values
    // by that time. CF_TEXT is not in the set: a copy offering nothing else keeps no digest here,
    // and itemIdentityMd5 falls back to the whole capture.
    static const QSet<quint16> formats = [] {
        QSet<quint16> ids = {CF_BITMAP, CF_SYLK, CF_DIF,  CF_TIFF,        CF_DIB,  CF_PALETTE,
                             CF_PENDATA, CF_RIFF, CF_WAVE, CF_UNICODETEXT, CF_DIBV5};
        for (const UINT registered :
             {cfHtmlFormat, cfPng, cfJfif, cfJpg, cfGif, cfEmbeddedObject, cfTxtAsHtml, cfOfficeDrawingShapeFormat,
              cfImageBmp, cfTextPlain, cfTextHtml, cfVarnexMail, cfVisioShapes, cfPowerPointSlidesPackage}) {
            // An id of 0 means the format has no registration and must not enter the set.
            if (registered)
                ids.insert(static_cast<quint16>(registered));
        }
        return ids;
    }();
    return formats;
}

FormatDigests morvuIdentityMd5s(const FormatDigests &digests)
{
    FormatDigests kept = digests;
    const quint16 marker = clipboardFormatId(morvuMagicFormatName());
    if (marker)
        kept.remove(marker);
    // Windows derives CF_TEXT from CF_UNICODETEXT through a code page, so counting both would let
    // that conversion influence the identity.
    if (kept.contains(CF_UNICODETEXT))
        kept.remove(CF_TEXT);
    return kept;
}

FormatDigests identityMd5s(const FormatDigests &digests)
{
    FormatDigests kept;
    for (auto it = digests.cbegin(); it != digests.cend(); ++it) {
        if (identityFormats().contains(it.key()))
            kept.insert(it.key(), it.value());
    }
    const quint16 descriptor = static_cast<quint16>(cfVarnexDataDescriptor);
    const quint16 vyp = static_cast<quint16>(cfVarnexVyp);
    // The clipboard is opened again only when both formats were captured. If that fails, the
    // format stays out, and the same content gets a different identity than it would with the
    // descriptor read.
    if (descriptor && digests.contains(descriptor) && vyp && digests.contains(vyp)) {
        ComRef<IDataObject> dataObject;
        if (SUCCEEDED(OleGetClipboard(dataObject.out())) && dataObject.get() &&
            descriptorKind(readClipboardData(descriptor, dataObject.get())) == 2)
            kept.insert(vyp, digests.value(vyp));
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (isPictureFormat(it.key())) {
            // The map is changed while being walked, which invalidates the iterator; the break
            // that follows is therefore required. One picture format is enough, and text formats
            // stay: CF_DIB, CF_UNICODETEXT and HTML leave the first two.
            kept.remove(static_cast<quint16>(cfHtmlFormat));
            break;
        }
    }
    return kept;
}

// Without the time, copying the same page again later gives the same md5. The map sorts its keys,
// so the order of members in the record's text does not matter. A record with no "from" yields the
// digest of an empty object.
QString resumeRecordMd5(const QString &recordText)
{
    const QVariantMap record = JsonHelper::convertStringToQJson(recordText).toVariantMap();
    QVariantMap from = record.value(QStringLiteral("from")).toMap();
    from.remove(QStringLiteral("time"));
    return md5Hex(JsonHelper::variantMapSerialize(from).toUtf8());
}

QString joinedMd5(const FormatDigests &digests)
{
    // Digests of formats 1 and 13 give 64 characters, that of format 1 first. The ids themselves
    // do not enter the text, so the map's ascending order is what makes the result repeatable.
    QString joined;
    for (const QString &digest : digests)
        joined += digest;
    return md5Hex(joined.toUtf8());
}

QString itemIdentityMd5(const FormatDigests &digests, const QMap<QString, QString> &formatList)
{
    FormatDigests kept;
    // The marker is looked for first, so a page copy keeps its own identity even while a resume
    // record is pending.
    if (formatList.contains(morvuMagicFormatName())) {
        kept = morvuIdentityMd5s(digests);
    } else if (hasResumeTempContent()) {
        return resumeRecordMd5(resumeTempContent());
    } else {
        kept = identityMd5s(digests);
    }
    // A capture of the marker alone loses its one digest to rule 1; the fallback then hashes that
    // digest after all.
    return joinedMd5(kept.isEmpty() ? digests : kept);
}

} // namespace clpbrd
