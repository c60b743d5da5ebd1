// The way back of an item: its data files become the clipboard again.
#include "kxmulticlipdiskconnecter.h"

#include "comref.h"
#include "itemfolders.h"
#include "itemformatlist.h"
#include "kfabrolog.h"
#include "kxclipboardformatnames.h"
#include "kxclipboardformats.h"
#include "kxmultidataobject.h"
#include "mediumcodecregistry.h"

#include <objidl.h>
#include <ole2.h>
#include <windows.h>

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QStringList>

namespace clpbrd {

namespace {

const int kSetClipboardAttempts = 6;
// No copy offers more than a few hundred formats; a longer list is no list a
// capture wrote, and each of its names would take one of the session's
// registered format ids for good.
const int kMaxRestoreEntries = 1000;

void logRefused(const char *what)
{
    KFabroLog::instance()->log(QStringLiteral("KxMultiClipDiskConnecter::disk2Clipboard refused %1")
                                   .arg(QLatin1String(what)),
                               KFabroLog::Error);
}

// One format to rebuild: the stored data file, which keeps the name it got
// when it was captured (its id may be that of an earlier process), and the
// TYMED that name gives.
struct RestoreEntry
{
    QString formatName;
    QString fileName;
    int tymed = 0;
};

// The entries of the format list whose data file name is "<id>_<tymed>", in
// the list's (ascending name) order; nothing is registered here. The list is a
// stored file: its names and file names come from outside and are checked
// before they name anything.
QList<RestoreEntry> restoreEntries(const QMap<QString, QString> &formatList)
{
    QList<RestoreEntry> entries;
    for (auto it = formatList.cbegin(); it != formatList.cend(); ++it) {
        const QStringList parts = it.value().split(QLatin1Char('_'));
        if (parts.size() != 2)
            continue;
        bool isNumber = false;
        const int tymed = parts.at(1).toInt(&isNumber, 10);
        if (!isNumber)
            continue;
        entries.append(RestoreEntry{it.key(), it.value(), tymed});
    }
    return entries;
}

// The bytes of a data file that lies inside the item folder; false for a name
// that leaves it (also through a link), a file larger than a capture stores,
// or a file that cannot be read.
bool readDataFile(const QString &itemFolder, const QString &fileName, QByteArray &bytes)
{
    const QString path = itemFilePath(itemFolder, fileName);
    if (path.isEmpty())
        return false;
    if (!isPathInside(path, itemFolder)) {
        logRefused("a data file that lies outside its item folder");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The capture stores no format larger than this; a larger file is not read
    // (the restore runs on the user-interface thread). One byte more than the
    // bound is asked for, so that a file that grows meanwhile is seen too.
    const qint64 bound = KxMultiClipDiskConnecter::kMaxFormatBytes;
    QByteArray content;
    if (file.size() <= bound)
        content = file.read(bound + 1);
    if (file.size() > bound || content.size() > bound) {
        KFabroLog::instance()->log(
            QStringLiteral(
                "KxMultiClipDiskConnecter::disk2Clipboard left out a data file of more than %1 bytes")
                .arg(bound),
            KFabroLog::Error);
        return false;
    }
    if (file.error() != QFileDevice::NoError)
        return false;
    bytes = content;
    return true;
}

} // namespace

bool KxMultiClipDiskConnecter::disk2Clipboard(const QString &md5, bool collected)
{
    // An md5 that is no md5, or a favourite while nobody is signed in, names no
    // folder; nothing is read then.
    const QString itemFolder = itemFolderPath(md5, collected);
    if (itemFolder.isEmpty())
        return false;
    const ComRef<KxMultiDataObject> dataObject(KxMultiDataObject::create());
    if (!dataObject.get())
        return false;
    QFile listFile(itemFilePath(itemFolder, QStringLiteral("ft.lst")));
    const QList<RestoreEntry> entries = restoreEntries(readFormatListFile(listFile));
    if (entries.size() > kMaxRestoreEntries) {
        logRefused("a format list of more entries than any copy has");
        return false;
    }
    for (const RestoreEntry &entry : entries) {
        const MediumDeserialiser deserialise = mediumDeserialiser(entry.tymed);
        if (!deserialise) {
            qDebug().noquote() << QStringLiteral("not find this tymed%1").arg(entry.tymed);
            continue;
        }
        QByteArray bytes;
        if (!readDataFile(itemFolder, entry.fileName, bytes))
            continue;
        // A block of no bytes cannot be locked: offered, it could never be read.
        if (entry.tymed == TYMED_HGLOBAL && bytes.isEmpty())
            continue;
        STGMEDIUM medium{};
        if (!deserialise(bytes, medium))
            continue;
        // Registered only now, for a format that will be offered.
        const quint16 id = clipboardFormatId(entry.formatName);
        if (!id) {
            ReleaseStgMedium(&medium);
            continue;
        }
        dataObject.get()->addData(id, medium);
    }
    if (!dataObject.get()->hasData())
        return false;

    // The marker comes last: the capture of the change this causes sees it and
    // drops the change as the module's own.
    if (cfIgnoreThisChange) {
        const MediumDeserialiser global = mediumDeserialiser(TYMED_HGLOBAL);
        STGMEDIUM marker{};
        if (global && global(QByteArray(kIgnoreThisChangeContent, sizeof(kIgnoreThisChangeContent)), marker))
            dataObject.get()->addData(static_cast<quint16>(cfIgnoreThisChange), marker);
    }

    for (int attempt = 0; attempt < kSetClipboardAttempts; ++attempt) {
        if (OleSetClipboard(dataObject.get()) == S_OK)
            return true;
    }
    return false;
}

bool KxMultiClipDiskConnecter::isIgnoreClipboardChange()
{
    IDataObject *clipboard = nullptr;
    if (FAILED(OleGetClipboard(&clipboard)) || !clipboard) {
        qDebug() << "OleGetClipboard fail";
        KFabroLog::instance()->log(
            QStringLiteral("KxMultiClipDiskConnecter:isIgnoreClipboardChange OleGetClipboard fail"),
            KFabroLog::Error);
        return false;
    }
    FORMATETC format{static_cast<CLIPFORMAT>(cfIgnoreThisChange), nullptr, DVASPECT_CONTENT, -1, 127};
    const bool marked = cfIgnoreThisChange && clipboard->QueryGetData(&format) == S_OK;
    clipboard->Release();
    return marked;
}

} // namespace clpbrd
