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

void logRefused(const char *what)
{
    KFabroLog::instance()->log(QStringLiteral("KxMultiClipDiskConnecter::disk2Clipboard refused %1")
                                   .arg(QLatin1String(what)),
                               KFabroLog::Error);
}

// One format to rebuild: the id it has in this process, and the stored data
// file, which keeps the name it got when it was captured (its id may be that
// of an earlier process).
struct RestoreEntry
{
    quint16 formatId = 0;
    int tymed = 0;
    QString fileName;
};

// The entries of the format list that can name a medium, in the list's
// (ascending name) order. The list is a stored file: its names and file names
// come from outside and are checked before they name anything.
QList<RestoreEntry> restoreEntries(const QMap<QString, QString> &formatList)
{
    QList<RestoreEntry> entries;
    for (auto it = formatList.cbegin(); it != formatList.cend(); ++it) {
        const quint16 id = clipboardFormatId(it.key());
        if (!id)
            continue;
        const QStringList parts = it.value().split(QLatin1Char('_'));
        if (parts.size() != 2)
            continue;
        bool isNumber = false;
        const int tymed = parts.at(1).toInt(&isNumber, 10);
        if (!isNumber)
            continue;
        entries.append(RestoreEntry{id, tymed, it.value()});
    }
    return entries;
}

// The bytes of a data file that lies inside the item folder; false for a name
// that leaves it (also through a link) or a file that cannot be read.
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
    bytes = file.readAll();
    file.close();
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
    for (const RestoreEntry &entry : restoreEntries(readFormatListFile(listFile))) {
        const MediumDeserialiser deserialise = mediumDeserialiser(entry.tymed);
        if (!deserialise) {
            qDebug().noquote() << QStringLiteral("not find this tymed%1").arg(entry.tymed);
            continue;
        }
        QByteArray bytes;
        if (!readDataFile(itemFolder, entry.fileName, bytes))
            continue;
        STGMEDIUM medium{};
        if (deserialise(bytes, medium))
            dataObject.get()->addData(entry.formatId, medium);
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
