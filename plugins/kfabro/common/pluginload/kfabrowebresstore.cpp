/*
 * Finds package folders below one cached root, seals and restores their state record, and judges
 * by write times whether a package was changed after a given moment. A record passes through its
 * JSON form on the way to and from the sealed file, so the reading and writing halves must agree
 * on key names and on the seal key. For the change test, toFileTime turns a time into the limit
 * that isWebresUnchanged compares with file times, descending through folders. Failures come back
 * as false or empty text, without a reason.
 */
#include "kfabrowebresstore.h"

#include <jsonhelper.h>

#include "kxapphelpers.h"

#include <krt/kdes.h>
#include <ksettings.h>

#include <windows.h>

#include <shlobj.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const char kAttrFile[] = "__attr";
const char kDownloadFile[] = "download.zip";
// The module's own seal key, for installations without the setting.
const char kDefaultAttrKey[] = "Wr5kF9aQ";
// Milliseconds between 1601-01-01 and 1970-01-01.
const qint64 kEpochDifferenceMs = 11644473600000LL;

// Returned by reference so that webresPath and forgetWebresRoot work on the same string; empty
// means not worked out yet.
QString &cachedRoot()
{
    static QString root;
    return root;
}

std::u16string wide(const QString &text)
{
    return text.toStdU16String();
}

// The pointer is valid only while `text` lives, so callers keep the converted string in a local
// variable across the Windows call.
LPCWSTR wideText(const std::u16string &text)
{
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

quint64 fileTimeValue(const FILETIME &time)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

QStringList textList(const QJsonValue &value)
{
    // A value that is no array gives an empty list. Elements go through QVariant, so a number 5
    // becomes "5" instead of an empty text.
    QStringList list;
    for (const QJsonValue &element : value.toArray())
        list.append(element.toVariant().toString());
    return list;
}

// A listed package file: a relative path that stays inside the package.
bool isInsidePackage(const QString &name)
{
    // The colon test also catches drive-relative names such as "C:x", which are not absolute
    // paths.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('\\')) ||
        (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return false;
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Whole parts are compared: "a\..\b" is refused, while "a..b" is an ordinary name and passes.
    for (const QString &part : relative.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isSkippedEntry(const QString &name)
{
    // "." and ".." must be skipped, or the recursive walk would re-enter the same folder or climb
    // into its parent.
    return name == QLatin1String(".") || name == QLatin1String("..") ||
           name.compare(QLatin1String(kDownloadFile), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String(kAttrFile), Qt::CaseInsensitive) == 0;
}

} // namespace

QString webresPath(const QString &name)
{
    if (!name.isEmpty() && !isSinglePathComponent(name))
        return QString();
    QString &root = cachedRoot();
    if (root.isEmpty()) {
        WCHAR folder[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
            return QString();
        // The root is cached whether or not mkdir succeeds, so a returned path does not prove that
        // the folder exists.
        root = QString::fromUtf16(folder) + QStringLiteral("/varnex/darnu6/kfabrocommon/webres/");
        // Only the last level, as the suite's own folders above it are its.
        if (!QFileInfo::exists(root))
            QDir().mkdir(root);
    }
    return QDir(root + name).absolutePath();
}

void forgetWebresRoot()
{
    cachedRoot().clear();
}

QString webresAttrKey()
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    return settings.value(QStringLiteral("webresAttrKey"), QLatin1String(kDefaultAttrKey)).toString();
}

bool readWebresAttr(const QString &folder, KFabroWebresRecord &record)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(kAttrFile));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = file.readAll();
    // Decryption replaces the bytes in place, and `record` is filled only after the parse below
    // has succeeded too.
    if (data.isEmpty() || !krt::KDES::decrypt(webresAttrKey(), data))
        return false;
    const QJsonDocument document = JsonHelper::parseDocument(data);
    if (!document.isObject())
        return false;
    readWebresRecord(document.object(), record);
    return true;
}

bool writeWebresAttr(const QString &folder, const KFabroWebresRecord &record)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(kAttrFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QJsonObject object;
    writeWebresRecord(record, object);
    QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (!krt::KDES::encrypt(webresAttrKey(), data))
        return false;
    // Both a write error (-1) and a short count give false.
    return file.write(data) == data.size();
}

void readWebresRecord(const QJsonObject &object, KFabroWebresRecord &record)
{
    record.rVersion = object.value(QStringLiteral("rVersion")).toString();
    record.md5 = object.value(QStringLiteral("md5")).toString();
    // JSON numbers are doubles, so sizes are exact up to 2^53. A size given as text, such as "12",
    // reads as 0.
    record.size = static_cast<qint64>(object.value(QStringLiteral("size")).toDouble(0));
    record.id = object.value(QStringLiteral("id")).toString();
    record.time = object.value(QStringLiteral("time")).toString();
    record.urls = textList(object.value(QStringLiteral("urls")));
    record.files = textList(object.value(QStringLiteral("files")));
}

void writeWebresRecord(const KFabroWebresRecord &record, QJsonObject &object)
{
    object.insert(QStringLiteral("rVersion"), record.rVersion);
    object.insert(QStringLiteral("md5"), record.md5);
    object.insert(QStringLiteral("id"), record.id);
    object.insert(QStringLiteral("name"), record.name);
    object.insert(QStringLiteral("time"), record.time);
    object.insert(QStringLiteral("urls"), QJsonArray::fromStringList(record.urls));
    object.insert(QStringLiteral("files"), QJsonArray::fromStringList(record.files));
}

bool isWebresUnchanged(const QString &path, quint64 limit, const QStringList &files)
{
    const std::u16string native = wide(path);
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(wideText(native), GetFileExInfoStandard, &attributes) ||
        attributes.dwFileAttributes == 0)
        return false;
    // A file ends the recursion here. A folder's own write time is never compared, only the files
    // found through it.
    if (!(attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return fileTimeValue(attributes.ftLastWriteTime) <= limit;

    if (!files.isEmpty()) {
        // Each name is checked before the disk is touched. The empty list passed on means that a
        // listed folder is tested with all its contents.
        for (const QString &name : files) {
            // The list comes from the service or the state file.
            if (!isInsidePackage(name) ||
                !isWebresUnchanged(path + QLatin1Char('/') + name, limit, QStringList()))
                return false;
        }
        return true;
    }

    const bool vista = isVistaOrLater();
    const std::u16string pattern = wide(path + QStringLiteral("\\*"));
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileExW(wideText(pattern), vista ? FindExInfoBasic : FindExInfoStandard, &entry,
                                   FindExSearchNameMatch, nullptr, vista ? FIND_FIRST_EX_LARGE_FETCH : 0);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    bool unchanged = true;
    do {
        const QString name = QString::fromUtf16(entry.cFileName);
        // In a do-while loop, continue jumps to the condition, so the next entry is still fetched
        // and `unchanged` stays true.
        if (isSkippedEntry(name))
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            unchanged = isWebresUnchanged(path + QLatin1Char('/') + name, limit, QStringList());
        else
            unchanged = fileTimeValue(entry.ftLastWriteTime) <= limit;
    } while (unchanged && FindNextFileW(find, &entry));
    // The first changed entry ends the loop rather than returning, so the search handle is closed
    // on that way out as well.
    FindClose(find);
    return unchanged;
}

quint64 toFileTime(const QDateTime &time)
{
    // As a limit, 0 makes any file with a nonzero write time count as changed.
    if (!time.isValid())
        return 0;
    // FILETIME counts steps of 100 ns, 10000 to a millisecond. One second after the 1970 epoch
    // gives (1000 + 11644473600000) * 10000 = 116444736010000000.
    return static_cast<quint64>(time.toMSecsSinceEpoch() + kEpochDifferenceMs) * 10000u;
}

bool isVistaOrLater()
{
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = 6;
    // Each call extends the mask of the one before, and the flags must match those passed to
    // VerifyVersionInfoW. Minor version and service pack stay 0 in `info`, so 6.0 passes and 5.1
    // fails on the major number.
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) !=
           FALSE;
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    // isDir() is also true for a link to a folder, so the link test keeps the recursion from
    // emptying the link's target.
    if (!info.isDir() || info.isSymLink()) {
        QFile::remove(path);
        return true;
    }
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Entries go before their folder because rmdir removes only an empty one.
    for (const QFileInfo &entry : entries)
        removePath(entry.filePath());
    QDir().rmdir(path);
    return true;
}
