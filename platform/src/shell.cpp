// The shell's command-line splitter and its folders.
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

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath)
{
    if (!pszPath)
        return E_INVALIDARG;
    pszPath[0] = 0;
    const char *relative = folderPath(csidl & ~CSIDL_FLAG_MASK);
    if (!relative)
        return E_INVALIDARG;
    const QString path = folderBase() + QStringLiteral("/shell/") + QString::fromUtf8(relative);
    const std::u16string wide = fromQString(path);
    if (wide.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // The profile's folders exist from their first use, as a user's do.
    if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !QDir().mkpath(path))
        return E_FAIL;
    copyToBuffer(wide, pszPath, MAX_PATH);
    return S_OK;
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate)
{
    const int flags = fCreate ? CSIDL_FLAG_CREATE : 0;
    return SUCCEEDED(SHGetFolderPathW(hwnd, csidl | flags, nullptr, SHGFP_TYPE_CURRENT, pszPath)) ? TRUE
                                                                                                  : FALSE;
}
