// The shell's command-line splitter, its folders and dropped-file lists.
#include "globalmemory.h"
#include "strings.h"

#include <kplatform/control.h>

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <QDir>
#include <QStandardPaths>

#include <cstring>
#include <mutex>
#include <vector>

namespace kplatform {

namespace {

// The names of a file list (DROPFILES and its names), checked against the block's
// size: the list may come from another program through the clipboard.
bool readFileList(HGLOBAL handle, std::vector<std::u16string> &names)
{
    std::vector<unsigned char> bytes;
    if (!globalBytes(handle, bytes) || bytes.size() < sizeof(DROPFILES))
        return false;
    DROPFILES header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (header.pFiles < sizeof(DROPFILES) || header.pFiles > bytes.size())
        return false;
    const size_t unit = header.fWide ? sizeof(char16_t) : 1;
    size_t at = header.pFiles;
    for (;;) {
        // Units up to the next NUL, which must lie inside the block.
        size_t end = at;
        for (;; end += unit) {
            if (end + unit > bytes.size())
                return false;
            if (bytes[end] == 0 && (unit == 1 || bytes[end + 1] == 0))
                break;
        }
        if (end == at)
            return true; // the empty name ends the list
        const auto *begin = reinterpret_cast<const char *>(bytes.data() + at);
        if (header.fWide) {
            std::u16string name((end - at) / 2, u'\0');
            std::memcpy(&name[0], begin, end - at);
            names.push_back(std::move(name));
        } else {
            // 8-bit names are in the local encoding, UTF-8 here.
            names.push_back(QString::fromUtf8(begin, static_cast<int>(end - at)).toStdU16String());
        }
        at = end + unit;
    }
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// Windows' splitting of a command line; the program name has rules of its own.
std::vector<std::u16string> splitCommandLine(const std::u16string &line)
{
    std::vector<std::u16string> arguments;
    const size_t end = line.size();
    size_t i = 0;
    std::u16string program;
    if (i < end && line[i] == u'"') {
        // Up to the next quote, whatever comes between; no escapes.
        ++i;
        while (i < end && line[i] != u'"')
            program += line[i++];
        if (i < end)
            ++i;
    } else {
        while (i < end && !isBlank(line[i]))
            program += line[i++];
    }
    arguments.push_back(program);
    while (i < end && isBlank(line[i]))
        ++i;

    while (i < end) {
        std::u16string argument;
        // 0 outside a quoted part, 1 inside; a run of quotes counts up, every third
        // quote of a run is a literal one, and a run that ends on 2 leaves the part.
        int quotes = 0;
        while (i < end && !(isBlank(line[i]) && quotes == 0)) {
            if (line[i] == u'\\') {
                size_t backslashes = 0;
                while (i < end && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < end && line[i] == u'"') {
                    argument.append(backslashes / 2, u'\\');
                    if (backslashes % 2) {
                        argument += u'"'; // an escaped quote; quotes after it start a run
                        ++i;
                    }
                } else {
                    argument.append(backslashes, u'\\');
                }
                continue;
            }
            if (line[i] == u'"') {
                while (i < end && line[i] == u'"') {
                    ++i;
                    if (++quotes == 3) {
                        argument += u'"';
                        quotes = 0;
                    }
                }
                if (quotes == 2)
                    quotes = 0;
                continue;
            }
            argument += line[i++];
        }
        arguments.push_back(argument);
        while (i < end && isBlank(line[i]))
            ++i;
    }
    return arguments;
}

std::mutex &folderRootMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::u16string &explicitFolderRoot()
{
    static std::u16string root;
    return root;
}

QString folderBase()
{
    const std::u16string root = control::folderRoot();
    if (!root.empty())
        return toQString(root);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kfabrohost");
}

// Where each shell folder lies under "<root>/shell": the user's profile in "user",
// the machine's folders in "machine", laid out as on Windows.
const char *folderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_PROFILE:
        return "user";
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return "user/Desktop";
    case CSIDL_PERSONAL:
        return "user/Documents";
    case CSIDL_FAVORITES:
        return "user/Favorites";
    case CSIDL_MYMUSIC:
        return "user/Music";
    case CSIDL_MYVIDEO:
        return "user/Videos";
    case CSIDL_MYPICTURES:
        return "user/Pictures";
    case CSIDL_APPDATA:
        return "user/AppData/Roaming";
    case CSIDL_LOCAL_APPDATA:
        return "user/AppData/Local";
    case CSIDL_INTERNET_CACHE:
        return "user/AppData/Local/Microsoft/Windows/INetCache";
    case CSIDL_COOKIES:
        return "user/AppData/Local/Microsoft/Windows/INetCookies";
    case CSIDL_HISTORY:
        return "user/AppData/Local/Microsoft/Windows/History";
    case CSIDL_TEMPLATES:
        return "user/AppData/Roaming/Microsoft/Windows/Templates";
    case CSIDL_RECENT:
        return "user/AppData/Roaming/Microsoft/Windows/Recent";
    case CSIDL_SENDTO:
        return "user/AppData/Roaming/Microsoft/Windows/SendTo";
    case CSIDL_STARTMENU:
        return "user/AppData/Roaming/Microsoft/Windows/Start Menu";
    case CSIDL_PROGRAMS:
        return "user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs";
    case CSIDL_STARTUP:
        return "user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup";
    case CSIDL_COMMON_APPDATA:
        return "machine/ProgramData";
    case CSIDL_COMMON_TEMPLATES:
        return "machine/ProgramData/Microsoft/Windows/Templates";
    case CSIDL_COMMON_STARTMENU:
        return "machine/ProgramData/Microsoft/Windows/Start Menu";
    case CSIDL_COMMON_PROGRAMS:
        return "machine/ProgramData/Microsoft/Windows/Start Menu/Programs";
    case CSIDL_COMMON_DOCUMENTS:
        return "machine/Users/Public/Documents";
    case CSIDL_COMMON_DESKTOPDIRECTORY:
        return "machine/Users/Public/Desktop";
    case CSIDL_WINDOWS:
        return "machine/Windows";
    case CSIDL_SYSTEM:
        return "machine/Windows/System32";
    case CSIDL_FONTS:
        return "machine/Windows/Fonts";
    case CSIDL_PROGRAM_FILES:
        return "machine/Program Files";
    case CSIDL_PROGRAM_FILES_COMMON:
        return "machine/Program Files/Common Files";
    default:
        return nullptr;
    }
}

} // namespace

namespace control {

void setFolderRoot(const std::u16string &root)
{
    std::lock_guard<std::mutex> lock(folderRootMutex());
    explicitFolderRoot() = root;
}

std::u16string folderRoot()
{
    {
        std::lock_guard<std::mutex> lock(folderRootMutex());
        if (!explicitFolderRoot().empty())
            return explicitFolderRoot();
    }
    return QString::fromLocal8Bit(qgetenv("KFABRO_HOST_ROOT")).toStdU16String();
}

} // namespace control

} // namespace kplatform

using namespace kplatform;

LPWSTR *WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int *pNumArgs)
{
    if (!pNumArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    if (!lpCmdLine || !*lpCmdLine) {
        // An empty command line names the executable.
        std::vector<WCHAR> path(32768);
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        arguments.emplace_back(path.data(), length);
    } else {
        arguments = splitCommandLine(lpCmdLine);
    }

    // One block: the pointers (with a null after the last), then the strings.
    size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    for (const auto &argument : arguments)
        bytes += (argument.size() + 1) * sizeof(WCHAR);
    auto *block = static_cast<unsigned char *>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto *pointers = reinterpret_cast<LPWSTR *>(block);
    auto *text = reinterpret_cast<WCHAR *>(block + (arguments.size() + 1) * sizeof(LPWSTR));
    for (size_t i = 0; i < arguments.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(WCHAR));
        text += arguments[i].size() + 1;
    }
    pointers[arguments.size()] = nullptr;
    *pNumArgs = static_cast<int>(arguments.size());
    return pointers;
}

namespace kplatform {

namespace {

// The folder's path; it is made unless `verify` is false.
HRESULT shellFolder(int csidl, bool verify, std::u16string &wide)
{
    const char *relative = folderPath(csidl);
    if (!relative)
        return E_INVALIDARG;
    const QString path = folderBase() + QStringLiteral("/shell/") + QString::fromUtf8(relative);
    wide = fromQString(path);
    // The profile's folders exist from their first use, as a user's do.
    if (verify && !QDir().mkpath(path))
        return E_FAIL;
    return S_OK;
}

struct KnownFolder
{
    const KNOWNFOLDERID *id;
    int csidl;
};

const KnownFolder kKnownFolders[] = {
    {&FOLDERID_Profile, CSIDL_PROFILE},
    {&FOLDERID_Desktop, CSIDL_DESKTOPDIRECTORY},
    {&FOLDERID_Documents, CSIDL_PERSONAL},
    {&FOLDERID_Favorites, CSIDL_FAVORITES},
    {&FOLDERID_Music, CSIDL_MYMUSIC},
    {&FOLDERID_Videos, CSIDL_MYVIDEO},
    {&FOLDERID_Pictures, CSIDL_MYPICTURES},
    {&FOLDERID_RoamingAppData, CSIDL_APPDATA},
    {&FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
    {&FOLDERID_InternetCache, CSIDL_INTERNET_CACHE},
    {&FOLDERID_Cookies, CSIDL_COOKIES},
    {&FOLDERID_History, CSIDL_HISTORY},
    {&FOLDERID_Templates, CSIDL_TEMPLATES},
    {&FOLDERID_Recent, CSIDL_RECENT},
    {&FOLDERID_SendTo, CSIDL_SENDTO},
    {&FOLDERID_StartMenu, CSIDL_STARTMENU},
    {&FOLDERID_Programs, CSIDL_PROGRAMS},
    {&FOLDERID_Startup, CSIDL_STARTUP},
    {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA},
    {&FOLDERID_CommonTemplates, CSIDL_COMMON_TEMPLATES},
    {&FOLDERID_CommonStartMenu, CSIDL_COMMON_STARTMENU},
    {&FOLDERID_CommonPrograms, CSIDL_COMMON_PROGRAMS},
    {&FOLDERID_PublicDocuments, CSIDL_COMMON_DOCUMENTS},
    {&FOLDERID_PublicDesktop, CSIDL_COMMON_DESKTOPDIRECTORY},
    {&FOLDERID_Windows, CSIDL_WINDOWS},
    {&FOLDERID_System, CSIDL_SYSTEM},
    {&FOLDERID_Fonts, CSIDL_FONTS},
    {&FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES},
    {&FOLDERID_ProgramFilesCommon, CSIDL_PROGRAM_FILES_COMMON},
};

} // namespace

} // namespace kplatform

const KNOWNFOLDERID FOLDERID_Profile = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
const KNOWNFOLDERID FOLDERID_Desktop = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
const KNOWNFOLDERID FOLDERID_Documents = {
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
const KNOWNFOLDERID FOLDERID_Favorites = {
    0x1777F761, 0x68AD, 0x4D8A, {0x87, 0xBD, 0x30, 0xB7, 0x59, 0xFA, 0x33, 0xDD}};
const KNOWNFOLDERID FOLDERID_Music = {
    0x4BD8D571, 0x6D19, 0x48D3, {0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43}};
const KNOWNFOLDERID FOLDERID_Videos = {
    0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}};
const KNOWNFOLDERID FOLDERID_Pictures = {
    0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};
const KNOWNFOLDERID FOLDERID_RoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
const KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
const KNOWNFOLDERID FOLDERID_InternetCache = {
    0x352481E8, 0x33BE, 0x4251, {0xBA, 0x85, 0x60, 0x07, 0xCA, 0xED, 0xCF, 0x9D}};
const KNOWNFOLDERID FOLDERID_Cookies = {
    0x2B0F765D, 0xC0E9, 0x4171, {0x90, 0x8E, 0x08, 0xA6, 0x11, 0xB8, 0x4F, 0xF6}};
const KNOWNFOLDERID FOLDERID_History = {
    0xD9DC8A3B, 0xB784, 0x432E, {0xA7, 0x81, 0x5A, 0x11, 0x30, 0xA7, 0x59, 0x63}};
const KNOWNFOLDERID FOLDERID_Templates = {
    0xA63293E8, 0x664E, 0x48DB, {0xA0, 0x79, 0xDF, 0x75, 0x9E, 0x05, 0x09, 0xF7}};
const KNOWNFOLDERID FOLDERID_Recent = {
    0xAE50C081, 0xEBD2, 0x438A, {0x86, 0x55, 0x8A, 0x09, 0x2E, 0x34, 0x98, 0x7A}};
const KNOWNFOLDERID FOLDERID_SendTo = {
    0x8983036C, 0x27C0, 0x404B, {0x8F, 0x08, 0x10, 0x2D, 0x10, 0xDC, 0xFD, 0x74}};
const KNOWNFOLDERID FOLDERID_StartMenu = {
    0x625B53C3, 0xAB48, 0x4EC1, {0xBA, 0x1F, 0xA1, 0xEF, 0x41, 0x46, 0xFC, 0x19}};
const KNOWNFOLDERID FOLDERID_Programs = {
    0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
const KNOWNFOLDERID FOLDERID_Startup = {
    0xB97D20BB, 0xF46A, 0x4C97, {0xBA, 0x10, 0x5E, 0x36, 0x08, 0x43, 0x08, 0x54}};
const KNOWNFOLDERID FOLDERID_ProgramData = {
    0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
const KNOWNFOLDERID FOLDERID_CommonTemplates = {
    0xB94237E7, 0x57AC, 0x4347, {0x91, 0x51, 0xB0, 0x8C, 0x6C, 0x32, 0xD1, 0xF7}};
const KNOWNFOLDERID FOLDERID_CommonStartMenu = {
    0xA4115719, 0xD62E, 0x491D, {0xAA, 0x7C, 0xE7, 0x4B, 0x8B, 0xE3, 0xB0, 0x67}};
const KNOWNFOLDERID FOLDERID_CommonPrograms = {
    0x0139D44E, 0x6AFE, 0x49F2, {0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8}};
const KNOWNFOLDERID FOLDERID_PublicDocuments = {
    0xED4824AF, 0xDCE4, 0x45A8, {0x81, 0xE2, 0xFC, 0x79, 0x65, 0x08, 0x36, 0x34}};
const KNOWNFOLDERID FOLDERID_PublicDesktop = {
    0xC4AA340D, 0xF20F, 0x4863, {0xAF, 0xEF, 0xF8, 0x7E, 0xF2, 0xE6, 0xBA, 0x25}};
const KNOWNFOLDERID FOLDERID_Windows = {
    0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}};
const KNOWNFOLDERID FOLDERID_System = {
    0x1AC14E77, 0x02E7, 0x4E5D, {0xB7, 0x44, 0x2E, 0xB1, 0xAE, 0x51, 0x98, 0xB7}};
const KNOWNFOLDERID FOLDERID_Fonts = {
    0xFD228CB7, 0xAE11, 0x4AE3, {0x86, 0x4C, 0x16, 0xF3, 0x91, 0x0A, 0xB8, 0xFE}};
const KNOWNFOLDERID FOLDERID_ProgramFiles = {
    0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
const KNOWNFOLDERID FOLDERID_ProgramFilesCommon = {
    0xF7F1ED05, 0x9F6D, 0x47A2, {0xAA, 0xAE, 0x29, 0xD3, 0x17, 0xC6, 0xF0, 0x66}};

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath)
{
    if (!pszPath)
        return E_INVALIDARG;
    pszPath[0] = 0;
    std::u16string wide;
    HRESULT result = shellFolder(csidl & ~CSIDL_FLAG_MASK, false, wide);
    if (FAILED(result))
        return result;
    if (wide.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    result = shellFolder(csidl & ~CSIDL_FLAG_MASK, !(csidl & CSIDL_FLAG_DONT_VERIFY), wide);
    if (FAILED(result))
        return result;
    copyToBuffer(wide, pszPath, MAX_PATH);
    return S_OK;
}

HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE, PWSTR *ppszPath)
{
    if (!ppszPath)
        return E_INVALIDARG;
    *ppszPath = nullptr;
    const KnownFolder *known = nullptr;
    for (const KnownFolder &folder : kKnownFolders) {
        if (IsEqualGUID(*folder.id, rfid))
            known = &folder;
    }
    if (!known)
        return E_INVALIDARG;
    std::u16string wide;
    const HRESULT result = shellFolder(known->csidl, !(dwFlags & KF_FLAG_DONT_VERIFY), wide);
    if (FAILED(result))
        return result;
    auto *path = static_cast<PWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
    if (!path)
        return E_OUTOFMEMORY;
    std::memcpy(path, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *ppszPath = path;
    return S_OK;
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate)
{
    const int flags = fCreate ? CSIDL_FLAG_CREATE : 0;
    return SUCCEEDED(SHGetFolderPathW(hwnd, csidl | flags, nullptr, SHGFP_TYPE_CURRENT, pszPath)) ? TRUE
                                                                                                  : FALSE;
}

UINT WINAPI DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch)
{
    std::vector<std::u16string> names;
    if (!readFileList(reinterpret_cast<HGLOBAL>(hDrop), names))
        return 0;
    if (iFile == 0xFFFFFFFFu)
        return static_cast<UINT>(names.size());
    if (iFile >= names.size())
        return 0;
    if (!lpszFile)
        return static_cast<UINT>(names[iFile].size());
    return copyToBuffer(names[iFile], lpszFile, cch);
}
