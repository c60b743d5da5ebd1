#include "cfileversioninfo.h"

#include <QStringList>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// The path to read: the given one, or the executable's for a null path.
std::u16string resolvedPath(LPCWSTR path)
{
    if (path)
        return path;
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::u16string(buffer, length < MAX_PATH ? length : 0);
}

// The whole version block of the file, or the failure to report.
HRESULT readBlock(const std::u16string &path, std::vector<BYTE> &block)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return E_OUTOFMEMORY;
    block.assign(size, 0);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) {
        block.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace

CFileVersionInfo::CFileVersionInfo(LPCWSTR path)
{
    readVersionInfo(path);
}

CFileVersionInfo::~CFileVersionInfo() = default;

HRESULT CFileVersionInfo::readVersionInfo(LPCWSTR path)
{
    const std::u16string file = resolvedPath(path);
    std::vector<BYTE> block;
    const HRESULT read = readBlock(file, block);
    if (FAILED(read))
        return read;
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length))
        return E_FAIL;
    std::vector<DWORD> translations(length / sizeof(DWORD));
    std::memcpy(translations.data(), value, translations.size() * sizeof(DWORD));
    // A table without one complete pair names no language to read the entries in.
    if (translations.empty())
        return E_FAIL;
    return readStringEntries(file.c_str(), translations.front());
}

HRESULT CFileVersionInfo::readStringEntries(LPCWSTR path, DWORD translation)
{
    std::vector<BYTE> block;
    const HRESULT read = readBlock(resolvedPath(path), block);
    if (FAILED(read))
        return read;
    struct Entry
    {
        const char *key;
        std::u16string CFileVersionInfo::*member;
    };
    static const Entry entries[] = {
        {"Comments", &CFileVersionInfo::comments},
        {"CompanyName", &CFileVersionInfo::companyName},
        {"FileDescription", &CFileVersionInfo::fileDescription},
        {"FileVersion", &CFileVersionInfo::fileVersion},
        {"InternalName", &CFileVersionInfo::internalName},
        {"LegalCopyright", &CFileVersionInfo::legalCopyright},
        {"LegalTrademarks", &CFileVersionInfo::legalTrademarks},
        {"OriginalFilename", &CFileVersionInfo::originalFilename},
        {"PrivateBuild", &CFileVersionInfo::privateBuild},
        {"ProductName", &CFileVersionInfo::productName},
        {"ProductVersion", &CFileVersionInfo::productVersion},
        {"SpecialBuild", &CFileVersionInfo::specialBuild},
    };
    for (const Entry &entry : entries) {
        std::u16string &target = this->*entry.member;
        target.clear();
        const QString query = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                                  .arg(LOWORD(translation), 4, 16, QLatin1Char('0'))
                                  .arg(HIWORD(translation), 4, 16, QLatin1Char('0'))
                                  .arg(QLatin1String(entry.key));
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), reinterpret_cast<LPCWSTR>(query.utf16()), &value, &length))
            continue;
        const auto *text = static_cast<const char16_t *>(value);
        size_t count = 0;
        while (count < length && text[count] != 0)
            ++count;
        target.assign(text, count);
    }
    return S_OK;
}

QString CFileVersionInfo::getFileVersion() const
{
    const QString version = QString::fromStdU16String(fileVersion);
    if (!version.contains(QLatin1Char(',')))
        return version;
    // Read as "%d,%d,%d,%d" would read it (blanks before each number skipped, the
    // scan stops at the first mismatch), without its overflow on huge numbers.
    qint64 parts[4] = {};
    int pos = 0;
    const int size = version.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= size || version.at(pos) != QLatin1Char(','))
                break;
            ++pos;
        }
        while (pos < size && version.at(pos).isSpace())
            ++pos;
        const int start = pos;
        if (pos < size && (version.at(pos) == QLatin1Char('-') || version.at(pos) == QLatin1Char('+')))
            ++pos;
        while (pos < size && version.at(pos) >= QLatin1Char('0') && version.at(pos) <= QLatin1Char('9'))
            ++pos;
        bool ok = false;
        const qint64 number = version.mid(start, pos - start).toLongLong(&ok);
        if (!ok)
            break;
        parts[part] = qBound<qint64>(INT_MIN, number, INT_MAX);
    }
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}
