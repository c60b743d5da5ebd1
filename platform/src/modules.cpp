// Modules: an HMODULE is the address of the module's first mapped segment, as on
// Windows, where it is the image base. The dynamic linker's list of loaded
// objects is the module list.
#include "kernel.h"
#include "strings.h"

#include <windows.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <QFileInfo>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct LoadedObject
{
    uintptr_t base = 0;
    std::string path; // empty for the executable
};

uintptr_t objectBase(const dl_phdr_info *info)
{
    uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min<uintptr_t>(lowest, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
    return lowest == UINTPTR_MAX ? info->dlpi_addr : lowest;
}

std::vector<LoadedObject> loadedObjects()
{
    std::vector<LoadedObject> objects;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *list = static_cast<std::vector<LoadedObject> *>(data);
            list->push_back({objectBase(info), info->dlpi_name ? info->dlpi_name : ""});
            return 0;
        },
        &objects);
    return objects;
}

std::string executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string canonicalPath(const std::string &path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The object that contains `address`, or the executable's entry when none does.
const LoadedObject *objectContaining(const std::vector<LoadedObject> &objects, uintptr_t address)
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(address), &info))
        return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    for (const auto &object : objects) {
        if (object.base == base)
            return &object;
    }
    return nullptr;
}

HMODULE platformModule()
{
    static int anchor;
    Dl_info info{};
    dladdr(&anchor, &info);
    return static_cast<HMODULE>(info.dli_fbase);
}

bool isSystemLibraryName(const std::u16string &folded)
{
    static const char16_t *const names[] = {u"user32",   u"kernel32", u"ole32",     u"oleaut32", u"gdi32",
                                            u"shell32",  u"advapi32", u"version",   u"wininet",  u"shlwapi",
                                            u"comctl32", u"ntdll",    u"kernelbase"};
    std::u16string stem = folded;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, u".dll") == 0)
        stem.resize(stem.size() - 4);
    for (const char16_t *name : names) {
        if (stem == name)
            return true;
    }
    return false;
}

// dlopen handles of the modules that LoadLibraryW opened, by base address.
std::mutex &libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<uintptr_t, void *> &openedLibraries()
{
    static std::map<uintptr_t, void *> libraries;
    return libraries;
}

HMODULE findLoadedModule(const std::u16string &name)
{
    const std::u16string folded = kplatform::foldCase(name);
    if (isSystemLibraryName(folded))
        return platformModule();
    const QString wanted = kplatform::toQString(folded);
    const bool hasFolder = wanted.contains(QLatin1Char('/'));
    for (const auto &object : loadedObjects()) {
        const QString path = QString::fromLocal8Bit(
            (object.path.empty() ? executablePath() : canonicalPath(object.path)).c_str());
        const QFileInfo file(path);
        const QString candidate = (hasFolder ? file.absoluteFilePath() : file.fileName()).toLower();
        if (candidate == wanted || (!hasFolder && file.completeBaseName().toLower() == wanted))
            return reinterpret_cast<HMODULE>(object.base);
    }
    return nullptr;
}

std::string moduleFileName(HMODULE module)
{
    const auto objects = loadedObjects();
    if (!module)
        return executablePath();
    for (const auto &object : objects) {
        if (object.base == reinterpret_cast<uintptr_t>(module))
            return object.path.empty() ? executablePath() : canonicalPath(object.path);
    }
    return std::string();
}

} // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (!lpModuleName) {
        const auto objects = loadedObjects();
        return objects.empty() ? nullptr : reinterpret_cast<HMODULE>(objects.front().base);
    }
    HMODULE module = findLoadedModule(lpModuleName);
    if (!module)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return module;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    if (!lpModuleName)
        return GetModuleHandleW(nullptr);
    const std::u16string name = QString::fromLocal8Bit(lpModuleName).toStdU16String();
    return GetModuleHandleW(name.c_str());
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE *phModule)
{
    if (!phModule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        const auto objects = loadedObjects();
        const LoadedObject *object = objectContaining(objects, reinterpret_cast<uintptr_t>(lpModuleName));
        if (!object) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        *phModule = reinterpret_cast<HMODULE>(object->base);
        return TRUE;
    }
    *phModule = GetModuleHandleW(lpModuleName);
    return *phModule != nullptr;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    const std::string path = moduleFileName(hModule);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::u16string wide = QString::fromLocal8Bit(path.c_str()).toStdU16String();
    const DWORD copied = kplatform::copyToBuffer(wide, lpFilename, nSize);
    // Windows returns nSize and ERROR_INSUFFICIENT_BUFFER when the path was cut.
    if (wide.size() >= nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    SetLastError(ERROR_SUCCESS);
    return copied;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    const std::string path = moduleFileName(hModule);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!lpFilename || nSize == 0)
        return 0;
    const size_t count = std::min<size_t>(path.size(), nSize - 1);
    std::memcpy(lpFilename, path.data(), count);
    lpFilename[count] = 0;
    if (path.size() >= nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    return static_cast<DWORD>(count);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string name(lpLibFileName);
    if (isSystemLibraryName(kplatform::foldCase(name)))
        return platformModule();
    const QByteArray path = kplatform::toQString(name).toLocal8Bit();
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        dlclose(handle);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const auto objects = loadedObjects();
    uintptr_t base = 0;
    for (const auto &object : objects) {
        if (!object.path.empty() && canonicalPath(object.path) == canonicalPath(map->l_name))
            base = object.base;
    }
    if (!base) {
        dlclose(handle);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(libraryMutex());
    auto &opened = openedLibraries();
    if (opened.count(base))
        dlclose(handle); // already counted once; dlopen's own count keeps it loaded
    else
        opened[base] = handle;
    return reinterpret_cast<HMODULE>(base);
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string name = QString::fromLocal8Bit(lpLibFileName).toStdU16String();
    return LoadLibraryW(name.c_str());
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    if (hLibModule == platformModule())
        return TRUE;
    std::lock_guard<std::mutex> lock(libraryMutex());
    auto &opened = openedLibraries();
    auto found = opened.find(reinterpret_cast<uintptr_t>(hLibModule));
    if (found == opened.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dlclose(found->second);
    opened.erase(found);
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    if (!lpProcName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = moduleFileName(hModule);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // RTLD_NOLOAD gives a counted handle to an object that is already loaded.
    void *handle = hModule == GetModuleHandleW(nullptr) ? dlopen(nullptr, RTLD_NOW)
                                                        : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void *symbol = dlsym(handle, lpProcName);
    dlclose(handle);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    QString folder;
    for (const char *variable : {"TMP", "TEMP", "TMPDIR"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty()) {
            folder = QString::fromLocal8Bit(value);
            break;
        }
    }
    if (folder.isEmpty())
        folder = QStringLiteral("/tmp");
    folder = QFileInfo(folder).absoluteFilePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const std::u16string wide = folder.toStdU16String();
    // As on Windows: too small a buffer gives the size needed, with the terminating zero.
    if (!lpBuffer || nBufferLength <= wide.size())
        return static_cast<DWORD>(wide.size() + 1);
    return kplatform::copyToBuffer(wide, lpBuffer, nBufferLength);
}
