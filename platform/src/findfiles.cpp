// File attributes and directory listings over the real file system.
#include "strings.h"

#include <windows.h>

#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kplatform {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
const ULONGLONG kEpochDifference = 116444736000000000ull;

struct Entry
{
    std::u16string name;
    WIN32_FILE_ATTRIBUTE_DATA data;
};

struct Listing
{
    std::vector<Entry> entries;
    size_t next = 0;
};

struct ListingTable
{
    QMutex mutex;
    std::map<HANDLE, std::unique_ptr<Listing>> listings;
};

ListingTable &listingTable()
{
    static ListingTable table;
    return table;
}

QString windowsPath(LPCWSTR path)
{
    QString text = toQString(fromWide(path));
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text;
}

FILETIME fileTime(const struct timespec &time)
{
    const long long seconds = static_cast<long long>(time.tv_sec);
    const ULONGLONG units = static_cast<ULONGLONG>(seconds) * 10000000ull +
                            static_cast<ULONGLONG>(time.tv_nsec / 100) + kEpochDifference;
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return result;
}

DWORD errorOf(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// The attributes of `path` (its last part named `name`); false with the errno
// of the failed status read.
bool readAttributes(const QString &path, const QString &name, WIN32_FILE_ATTRIBUTE_DATA &data, int &error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0) {
        error = errno;
        return false;
    }
    DWORD attributes = 0;
    bool folder = S_ISDIR(info.st_mode);
    if (S_ISLNK(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target
        {
        };
        folder = ::stat(native.constData(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    if (folder)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!(info.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;
    data.dwFileAttributes = attributes;
    data.ftCreationTime = fileTime(info.st_ctim);
    data.ftLastAccessTime = fileTime(info.st_atim);
    data.ftLastWriteTime = fileTime(info.st_mtim);
    const ULONGLONG size = folder ? 0 : static_cast<ULONGLONG>(info.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    return true;
}

QString lastPart(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// "*" and "?" of a Windows file pattern as a regular expression, ignoring case.
QRegularExpression patternExpression(QString pattern)
{
    if (pattern == QLatin1String("*.*"))
        pattern = QStringLiteral("*");
    QString expression;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

void fillFindData(const Entry &entry, WIN32_FIND_DATAW &data)
{
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = entry.data.dwFileAttributes;
    data.ftCreationTime = entry.data.ftCreationTime;
    data.ftLastAccessTime = entry.data.ftLastAccessTime;
    data.ftLastWriteTime = entry.data.ftLastWriteTime;
    data.nFileSizeHigh = entry.data.nFileSizeHigh;
    data.nFileSizeLow = entry.data.nFileSizeLow;
    copyToBuffer(entry.name, data.cFileName, MAX_PATH);
}

} // namespace

} // namespace kplatform

using namespace kplatform;

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                 LPVOID lpFileInformation)
{
    if (!lpFileName || !*lpFileName || !lpFileInformation || fInfoLevelId != GetFileExInfoStandard) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QString path = windowsPath(lpFileName);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    int error = 0;
    if (!readAttributes(path, lastPart(path), data, error)) {
        SetLastError(errorOf(error));
        return FALSE;
    }
    *static_cast<WIN32_FILE_ATTRIBUTE_DATA *>(lpFileInformation) = data;
    return TRUE;
}

HANDLE WINAPI FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                               FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags)
{
    const DWORD knownFlags = FIND_FIRST_EX_CASE_SENSITIVE | FIND_FIRST_EX_LARGE_FETCH;
    if (!lpFileName || !*lpFileName || !lpFindFileData || lpSearchFilter ||
        (fInfoLevelId != FindExInfoStandard && fInfoLevelId != FindExInfoBasic) ||
        (fSearchOp != FindExSearchNameMatch && fSearchOp != FindExSearchLimitToDirectories) ||
        (dwAdditionalFlags & ~knownFlags) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const QString path = windowsPath(lpFileName);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    QString folder = slash < 0 ? QStringLiteral(".") : path.left(slash);
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    const QString pattern = path.mid(slash + 1);
    if (pattern.isEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    QStringList names;
    while (const struct dirent *entry = ::readdir(dir))
        names.append(QFile::decodeName(entry->d_name));
    ::closedir(dir);
    names.removeAll(QStringLiteral("."));
    names.removeAll(QStringLiteral(".."));
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    names.prepend(QStringLiteral(".."));
    names.prepend(QStringLiteral("."));

    const QRegularExpression matcher = patternExpression(pattern);
    auto listing = std::make_unique<Listing>();
    for (const QString &name : names) {
        if (!matcher.match(name).hasMatch())
            continue;
        Entry entry;
        entry.name = fromQString(name);
        int error = 0;
        // An entry that went away while the folder was read is left out.
        if (readAttributes(folder + QLatin1Char('/') + name, name, entry.data, error))
            listing->entries.push_back(entry);
    }
    if (listing->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    fillFindData(listing->entries.front(), *static_cast<WIN32_FIND_DATAW *>(lpFindFileData));
    listing->next = 1;
    HANDLE handle = reinterpret_cast<HANDLE>(listing.get());
    ListingTable &table = listingTable();
    QMutexLocker lock(&table.mutex);
    table.listings.emplace(handle, std::move(listing));
    return handle;
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    ListingTable &table = listingTable();
    QMutexLocker lock(&table.mutex);
    const auto it = table.listings.find(hFindFile);
    if (it == table.listings.end() || !lpFindFileData) {
        SetLastError(it == table.listings.end() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Listing &listing = *it->second;
    if (listing.next >= listing.entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    fillFindData(listing.entries[listing.next++], *lpFindFileData);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    std::unique_ptr<Listing> listing;
    {
        ListingTable &table = listingTable();
        QMutexLocker lock(&table.mutex);
        const auto it = table.listings.find(hFindFile);
        if (it == table.listings.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        listing = std::move(it->second);
        table.listings.erase(it);
    }
    return TRUE;
}
