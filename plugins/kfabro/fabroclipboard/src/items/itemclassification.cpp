#include "itemclassification.h"

#include "comref.h"
#include "itemfolders.h"
#include "kxclipboardformatnames.h"
#include "kxclipboardformats.h"
#include "mediumcodecregistry.h"

#include <jsonhelper.h>
#include <kxfastalloc.h>

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

#include <cstring>

namespace clpbrd {

namespace {

// An HTML fragment this long is no item's representation.
const int kMaxHtmlCharacters = 1048576;
const int kLongText = 2048;
const int kCutText = 2038;

const DWORD kAllTymeds = 0x7F;

enum Candidate
{
    NoCandidate = -1,
    HtmlCandidate = 0,
    TextCandidate = 1,
    PictureCandidate = 2,
};

// Indexed by the candidate mask (1 HTML, 2 text, 4 picture).
const Candidate kPickByMask[8] = {NoCandidate,      HtmlCandidate,    TextCandidate, HtmlCandidate,
                                  PictureCandidate, PictureCandidate, TextCandidate, HtmlCandidate};

const char *const kEquationClasses[] = {"Equation.VXEE3", "Equation.DSMT4"};

// The names under which the suite's picture copies offer their formats.
const char *const kPictureFormatNames[] = {"CF_DIB",     "image/png", "image/bmp", "image/ico",
                                           "image/jpeg", "image/jpg", "image/ppm", "image/tif",
                                           "image/tiff", "image/wdp", "image/xbm", "image/xpm"};

const QSet<quint16> &pictureFileFormats()
{
    static const QSet<quint16> formats = {static_cast<quint16>(cfPng), CF_BITMAP, static_cast<quint16>(cfJpg),
                                          static_cast<quint16>(cfJfif), static_cast<quint16>(cfImageBmp)};
    return formats;
}

const QSet<quint16> &textFileFormats()
{
    static const QSet<quint16> formats = {CF_TEXT, CF_UNICODETEXT};
    return formats;
}

bool offers(IDataObject *dataObject, quint16 format)
{
    FORMATETC request = contentFormat(format);
    return dataObject->QueryGetData(&request) == S_OK;
}

std::unique_ptr<KxMultiItemData> newRecord(const QString &md5, int type, const QString &content = QString())
{
    auto record = std::make_unique<KxMultiItemData>();
    record->md5 = md5;
    record->type = type;
    record->content = content;
    return record;
}

void setKindBit(KxMultiItemData &record, int bit)
{
    if (record.type == itemtype::kObject)
        record.type = bit;
    else
        record.type |= bit;
}

// Text of CF_UNICODETEXT (UTF-16) or CF_TEXT (the 8-bit code page), up to its
// first NUL, with line ends "\n".
QString decodedText(quint16 format, const QByteArray &data)
{
    QString text;
    if (format == CF_UNICODETEXT) {
        text.resize(data.size() / 2);
        std::memcpy(text.data(), data.constData(), static_cast<size_t>(text.size()) * 2);
        const int end = text.indexOf(QChar(0));
        if (end >= 0)
            text.truncate(end);
    } else {
        const int end = data.indexOf('\0');
        text = QString::fromLocal8Bit(end >= 0 ? data.left(end) : data);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// The ids of the data object's formats; false when they cannot be enumerated.
bool enumeratedFormats(IDataObject *dataObject, QList<quint16> &formats)
{
    return forEachFormat(dataObject, [&formats](quint16 format) {
        formats.append(format);
        return true;
    });
}

// The first data file of the item folder whose format is in `formats`: data
// files are named "<format id>_<tymed>".
QString firstDataFile(const QString &md5, const QSet<quint16> &formats, quint16 *format)
{
    const QString folder = itemFolderPath(md5, false);
    if (folder.isEmpty())
        return QString();
    // The first in the order of listDirEntries (names without regard to
    // case), found in one pass over the folder without sorting it: the
    // capture asks this several times of every new item.
    QString first;
    QString firstKey;
    quint16 firstFormat = 0;
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        const QStringList parts = name.split(QLatin1Char('_'));
        if (parts.size() != 2)
            continue;
        bool isNumber = false;
        const uint id = parts.first().toUInt(&isNumber, 10);
        if (!isNumber || !formats.contains(static_cast<quint16>(id)))
            continue;
        const QString key = name.toLower();
        if (first.isEmpty() || key < firstKey) {
            first = name;
            firstKey = key;
            firstFormat = static_cast<quint16>(id);
        }
    }
    if (first.isEmpty())
        return QString();
    if (format)
        *format = firstFormat;
    return itemFilePath(folder, first);
}

// The object class names of the RTF's "\objclass" groups, in the order they
// first appear, each once.
QStringList rtfObjectClasses(const QByteArray &rtf)
{
    static const QByteArray key("objclass ");
    QStringList classes;
    int from = 0;
    for (;;) {
        const int at = rtf.indexOf(key, from);
        if (at < 0)
            break;
        const int close = rtf.indexOf('}', at);
        if (close < 0)
            break;
        const QByteArray stretch = rtf.mid(at, close - at);
        const QString name = QString::fromUtf8(stretch.mid(stretch.indexOf(' ') + 1));
        if (!name.isEmpty() && !classes.contains(name))
            classes.append(name);
        from = close;
    }
    return classes;
}

bool isEquationClass(const QString &name)
{
    for (const char *equation : kEquationClasses) {
        if (name.compare(QLatin1String(equation), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QVariantMap shapesTagRecord(IDataObject *dataObject)
{
    const quint16 format = clipboardFormatId(QStringLiteral("Varnex Shapes Tag"));
    if (!format || !offers(dataObject, format))
        return QVariantMap();
    const QByteArray data = readClipboardData(format, dataObject);
    if (data.isEmpty())
        return QVariantMap();
    return JsonHelper::convertByteArrayToQJson(data).toVariantMap();
}

QByteArray rtfData(IDataObject *dataObject)
{
    const quint16 format = clipboardFormatId(QStringLiteral("Rich Text Format"));
    if (!format || !offers(dataObject, format))
        return QByteArray();
    return readClipboardData(format, dataObject);
}

} // namespace

std::unique_ptr<KxMultiItemData> createItem(const QString &md5, const QList<quint16> &formats,
                                            const QString &source)
{
    if (md5.isEmpty())
        return nullptr;
    IDataObject *clipboard = nullptr;
    if (FAILED(OleGetClipboard(&clipboard)) || !clipboard) {
        qDebug() << "createItem OleGetClipboard fail.";
        return nullptr;
    }
    const ComRef<IDataObject> dataObject(clipboard);

    std::unique_ptr<KxMultiItemData> candidates[3];
    const quint16 html = static_cast<quint16>(cfHtmlFormat);
    if (offers(dataObject.get(), html)) {
        const QByteArray data = readClipboardData(html, dataObject.get());
        const QString fragment = QString::fromUtf8(extractHtmlFragment(data));
        if (fragment.size() < kMaxHtmlCharacters)
            candidates[HtmlCandidate] = newRecord(md5, itemtype::kHtml, fragment);
    }
    candidates[TextCandidate] = createTextItem(md5, dataObject.get());
    candidates[PictureCandidate] = createPictureItem(md5);
    const QVariantMap shapesTag = shapesTagRecord(dataObject.get());

    const int mask = (candidates[HtmlCandidate] ? 1 : 0) | (candidates[TextCandidate] ? 2 : 0) |
                     (candidates[PictureCandidate] ? 4 : 0);
    const Candidate pick = kPickByMask[mask];
    KxMultiItemData *chosen = pick == NoCandidate ? nullptr : candidates[pick].get();
    if (pick == PictureCandidate && !isPurePicture(formats))
        chosen->type = itemtype::kObject;
    std::unique_ptr<KxMultiItemData> pageCopy;
    if (!chosen) {
        if (!hasMorvuMagic(formats))
            return nullptr;
        pageCopy = newRecord(md5, itemtype::kPageCopy);
        chosen = pageCopy.get();
    }

    // The first equation class marks the pick; HTML, when there is some, then
    // represents the copy instead (without the mark).
    const auto markEquation = [&](const QStringList &classes) {
        for (const QString &name : classes) {
            if (!isEquationClass(name))
                continue;
            setKindBit(*chosen, itemtype::kEquation);
            if (candidates[HtmlCandidate] && candidates[HtmlCandidate].get() != chosen)
                chosen = candidates[HtmlCandidate].get();
            return;
        }
    };
    const QByteArray rtf = rtfData(dataObject.get());
    if (!rtf.isEmpty())
        markEquation(rtfObjectClasses(rtf));
    markEquation(shapesTag.value(QStringLiteral("objectsTag")).toString().split(QLatin1Char(';')));

    const QStringList kinds = shapesTag.value(QStringLiteral("shapesTag")).toString().split(QLatin1Char(';'));
    // The spreadsheet tags a table beside the other shapes of a selection.
    const bool tableWithOtherShapes =
        source.compare(QLatin1String("qir.exe"), Qt::CaseInsensitive) == 0 && kinds.size() > 1;
    for (const QString &kind : kinds) {
        if (kind.compare(QLatin1String("picture"), Qt::CaseInsensitive) == 0) {
            setKindBit(*chosen, itemtype::kPicture);
        } else if (kind.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0) {
            if (!tableWithOtherShapes)
                setKindBit(*chosen, itemtype::kTable);
        } else if (kind.compare(QLatin1String("chart"), Qt::CaseInsensitive) == 0) {
            setKindBit(*chosen, itemtype::kChart);
        } else if (kind.compare(QLatin1String("object"), Qt::CaseInsensitive) == 0) {
            if (!(chosen->type & itemtype::kEquation) && candidates[PictureCandidate]) {
                chosen = candidates[PictureCandidate].get();
                chosen->type = itemtype::kObject;
                break;
            }
        }
    }
    if (shapesTag.value(QStringLiteral("onlyTable")).toBool())
        chosen->type = itemtype::kTable;

    if (chosen == pageCopy.get())
        return pageCopy;
    for (std::unique_ptr<KxMultiItemData> &candidate : candidates) {
        if (candidate.get() == chosen)
            return std::move(candidate);
    }
    return nullptr;
}

std::unique_ptr<KxMultiItemData> createTextItem(const QString &md5, IDataObject *dataObject)
{
    if (!dataObject)
        return nullptr;
    quint16 format = CF_UNICODETEXT;
    if (!offers(dataObject, format)) {
        format = CF_TEXT;
        if (!offers(dataObject, format))
            return nullptr;
    }
    const QByteArray data = readClipboardData(format, dataObject);
    if (data.isEmpty())
        return nullptr;
    const QString text = decodedText(format, data);
    if (text.isEmpty())
        return nullptr;
    auto record = newRecord(md5, itemtype::kText, text);
    if (text.size() >= kLongText) {
        // Document-library page copies keep their whole text.
        QList<quint16> offered;
        if (!enumeratedFormats(dataObject, offered) || !hasMorvuMagic(offered))
            record->content = text.left(kCutText) + QStringLiteral("...");
    }
    return record;
}

std::unique_ptr<KxMultiItemData> createPictureItem(const QString &md5)
{
    const QString file = firstDataFile(md5, pictureFileFormats(), nullptr);
    if (file.isEmpty())
        return nullptr;
    return newRecord(md5, itemtype::kPicture, QDir::fromNativeSeparators(file));
}

bool isPurePicture(const QList<quint16> &formats)
{
    if (formats.contains(CF_BITMAP) && formats.contains(CF_DIB) && formats.contains(CF_DIBV5))
        return true;
    QStringList names;
    for (const quint16 format : formats) {
        BSTR name = nullptr;
        if (_vmo_GetClipboardFormatName(format, &name) == S_OK && name)
            names.append(QString::fromUtf16(name, static_cast<int>(SysStringLen(name))));
        SysFreeString(name);
    }
    for (const char *pictureName : kPictureFormatNames) {
        if (!names.contains(QLatin1String(pictureName)))
            return false;
    }
    return true;
}

bool hasMorvuMagic(const QList<quint16> &formats)
{
    for (const quint16 format : formats) {
        BSTR name = nullptr;
        const bool named = _vmo_GetClipboardFormatName(format, &name) == S_OK && name;
        const bool found = named && QString::fromUtf16(name, static_cast<int>(SysStringLen(name))) ==
                                        QLatin1String("MorvuMagic");
        SysFreeString(name);
        if (found)
            return true;
    }
    return false;
}

bool forEachFormat(IDataObject *dataObject, const std::function<bool(quint16)> &visit)
{
    ComRef<IEnumFORMATETC> enumerator;
    if (FAILED(dataObject->EnumFormatEtc(DATADIR_GET, enumerator.out())) || !enumerator.get())
        return false;
    FORMATETC format{};
    ULONG fetched = 0;
    while (enumerator.get()->Next(1, &format, &fetched) == S_OK) {
        CoTaskMemFree(format.ptd);
        if (!visit(format.cfFormat))
            break;
    }
    return true;
}

FORMATETC contentFormat(quint16 format)
{
    FORMATETC request{};
    request.cfFormat = format;
    request.ptd = nullptr;
    request.dwAspect = DVASPECT_CONTENT;
    request.lindex = -1;
    request.tymed = kAllTymeds;
    return request;
}

QByteArray readClipboardData(quint16 format, IDataObject *dataObject)
{
    if (!dataObject)
        return QByteArray();
    FORMATETC request = contentFormat(format);
    STGMEDIUM medium{};
    if (FAILED(dataObject->GetData(&request, &medium)))
        return QByteArray();
    QByteArray bytes;
    if (const MediumSerialiser serialise = mediumSerialiser(static_cast<int>(medium.tymed))) {
        if (!serialise(dataObject, medium, bytes))
            bytes.clear();
    } else {
        qDebug().noquote() << QStringLiteral("not find this tymed %1").arg(medium.tymed);
    }
    ReleaseStgMedium(&medium);
    return bytes;
}

QByteArray extractFragment(const QByteArray &data, const QString &startKey, const QString &endKey)
{
    const QByteArray start = startKey.toUtf8();
    const QByteArray end = endKey.toUtf8();
    const int startAt = data.indexOf(start);
    const int endAt = data.indexOf(end);
    // The decimal number after a key, up to the line's end; 0 when it is none.
    const auto offsetAfter = [&data](int keyAt, int keySize) -> qint64 {
        const int from = keyAt + keySize;
        int to = from;
        while (to < data.size() && data.at(to) != '\r' && data.at(to) != '\n')
            ++to;
        bool ok = false;
        const qint64 offset = data.mid(from, to - from).toLongLong(&ok);
        return ok ? offset : 0;
    };
    if (startAt < 0 || endAt < 0)
        return data;
    const qint64 first = offsetAfter(startAt, start.size());
    const qint64 last = offsetAfter(endAt, end.size());
    if (first < 1 || last <= first)
        return data;
    QByteArray fragment;
    if (first < data.size())
        fragment =
            data.mid(static_cast<int>(first), static_cast<int>(qMin<qint64>(last, data.size()) - first));
    if (fragment.endsWith('>') && !fragment.startsWith('<'))
        fragment.prepend('<');
    fragment.replace('\r', QByteArray());
    return fragment;
}

QByteArray extractHtmlFragment(const QByteArray &data)
{
    return extractFragment(data, QStringLiteral("StartFragment:"), QStringLiteral("EndFragment:"));
}

QString itemPlainText(const QString &md5)
{
    quint16 format = 0;
    const QString path = firstDataFile(md5, textFileFormats(), &format);
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return decodedText(format, file.readAll());
}

} // namespace clpbrd
