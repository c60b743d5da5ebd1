// The session's processes: this process and the simulated ones, process
// handles and snapshots.
#include "desktop.h"
#include "kernel.h"
#include "strings.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kplatform {

namespace {

struct ProcessRecord
{
    DWORD id = 0;
    DWORD parentId = 0;
    DWORD threads = 1;
    std::u16string exeName;
    std::u16string exePath;
    std::shared_ptr<std::atomic<bool>> ended;
};

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

std::u16string executablePath()
{
    std::vector<WCHAR> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::u16string(buffer.data(), length);
}

// The executable this process stands for in the session, when the host program
// or a test named one (control::setCurrentProcessImage).
struct ProcessImage
{
    std::mutex mutex;
    std::u16string exeName;
    std::u16string exePath;
};

ProcessImage &processImage()
{
    static ProcessImage image;
    return image;
}

// This process's threads: "num_threads", the twentieth field of
// /proc/self/stat, in one read (every snapshot and every OpenProcess asks);
// the listing of /proc/self/task when that cannot be read.
DWORD threadCount()
{
    char text[1024];
    ssize_t length = -1;
    const int file = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        length = read(file, text, sizeof text - 1);
        close(file);
    }
    if (length > 0) {
        text[length] = '\0';
        // The second field, the name in parentheses, may hold blanks and
        // parentheses: the fields after it start after the last ')'.
        const char *field = std::strrchr(text, ')');
        for (int n = 2; field && n < 20; ++n)
            field = std::strchr(field + 1, ' ');
        if (field) {
            const long threads = std::strtol(field + 1, nullptr, 10);
            if (threads > 0)
                return static_cast<DWORD>(threads);
        }
    }
    return static_cast<DWORD>(std::max<int>(
        1, QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
}

ProcessRecord thisProcess()
{
    static const std::shared_ptr<std::atomic<bool>> never = std::make_shared<std::atomic<bool>>(false);
    ProcessRecord record;
    record.id = GetCurrentProcessId();
    record.parentId = static_cast<DWORD>(getppid());
    {
        ProcessImage &image = processImage();
        std::lock_guard<std::mutex> lock(image.mutex);
        record.exeName = image.exeName;
        record.exePath = image.exePath;
    }
    if (record.exeName.empty()) {
        // A running process keeps its executable: looked up once.
        static const std::u16string path = executablePath();
        record.exePath = path;
        record.exeName = fromQString(QFileInfo(toQString(record.exePath)).fileName());
    }
    record.threads = threadCount();
    record.ended = never;
    return record;
}

// This process first, then the simulated ones in the order they started.
std::vector<ProcessRecord> sessionProcesses()
{
    std::vector<ProcessRecord> records{thisProcess()};
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    for (const auto &entry : desktop.processes) {
        ProcessRecord record;
        record.id = entry.second.id;
        record.parentId = records.front().id; // started by this process
        record.exeName = entry.second.exeName;
        record.exePath = entry.second.exePath;
        record.ended = entry.second.ended;
        records.push_back(record);
    }
    return records;
}

bool findProcess(DWORD id, ProcessRecord &record)
{
    for (const auto &candidate : sessionProcesses()) {
        if (candidate.id == id) {
            record = candidate;
            return true;
        }
    }
    return false;
}

class ProcessHandle : public KernelObject
{
public:
    bool isSignalled(DWORD) const override { return record.ended->load(); }
    ProcessRecord record;
};

class ProcessSnapshot : public KernelObject
{
public:
    bool isSignalled(DWORD) const override { return false; }

    std::mutex mutex;
    std::vector<ProcessRecord> processes;
    size_t next = 0;
};

// The record behind a process handle (or the pseudo handle of this process).
bool recordOfHandle(HANDLE handle, ProcessRecord &record)
{
    if (handle == kCurrentProcess) {
        record = thisProcess();
        return true;
    }
    auto process = lookupHandleAs<ProcessHandle>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    record = process->record;
    return true;
}

// Everything of the entry but the name; the caller's dwSize stays.
template <typename Entry> void fillNumbers(const ProcessRecord &record, Entry &entry)
{
    const DWORD size = entry.dwSize;
    std::memset(&entry, 0, sizeof(entry));
    entry.dwSize = size;
    entry.th32ProcessID = record.id;
    entry.cntThreads = record.threads;
    entry.th32ParentProcessID = record.parentId;
    entry.pcPriClassBase = 8; // normal priority
}

template <typename Entry> void fillEntry(const ProcessRecord &record, Entry &entry);

template <> void fillEntry(const ProcessRecord &record, PROCESSENTRY32W &entry)
{
    fillNumbers(record, entry);
    copyToBuffer(record.exeName, entry.szExeFile, MAX_PATH);
}

template <> void fillEntry(const ProcessRecord &record, PROCESSENTRY32 &entry)
{
    fillNumbers(record, entry);
    QByteArray name = toQString(record.exeName).toUtf8();
    // Cut at a character boundary so that the 8-bit name stays valid UTF-8.
    int length = std::min(name.size(), MAX_PATH - 1);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(entry.szExeFile, name.constData(), static_cast<size_t>(length));
}

template <typename Entry> BOOL walkSnapshot(HANDLE snapshotHandle, Entry *entry, bool first)
{
    auto snapshot = lookupHandleAs<ProcessSnapshot>(snapshotHandle);
    if (!snapshot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!entry || entry->dwSize < sizeof(Entry)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(snapshot->mutex);
    if (first)
        snapshot->next = 0;
    if (snapshot->next >= snapshot->processes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    fillEntry(snapshot->processes[snapshot->next++], *entry);
    return TRUE;
}

} // namespace

void markProcessEnded(const Process &process)
{
    process.ended->store(true);
    std::lock_guard<std::mutex> lock(kernelMutex());
    kernelCondition().notify_all();
}

namespace control {

void setCurrentProcessImage(const std::u16string &exeName, const std::u16string &exePath)
{
    ProcessImage &image = processImage();
    std::lock_guard<std::mutex> lock(image.mutex);
    image.exeName = exeName;
    image.exePath = exeName.empty() ? std::u16string() : exePath;
}

std::u16string processImageName(DWORD processId)
{
    ProcessRecord record;
    return findProcess(processId, record) ? record.exeName : std::u16string();
}

void endProcess(DWORD processId)
{
    Desktop &desktop = Desktop::instance();
    Process ended;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        auto found = desktop.processes.find(processId);
        if (found == desktop.processes.end())
            return;
        ended = found->second;
        desktop.processes.erase(found);
    }
    markProcessEnded(ended);
}

} // namespace control

} // namespace kplatform

using namespace kplatform;

HANDLE WINAPI GetCurrentProcess(void)
{
    return kCurrentProcess;
}

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD dwProcessId)
{
    ProcessRecord record;
    if (dwProcessId == 0 || !findProcess(dwProcessId, record)) {
        // Windows answers a process id that does not exist this way.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto process = std::make_shared<ProcessHandle>();
    process->record = record;
    return insertHandle(process);
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize)
{
    if ((dwFlags & ~PROCESS_NAME_NATIVE) || !lpExeName || !lpdwSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ProcessRecord record;
    if (!recordOfHandle(hProcess, record))
        return FALSE;
    if (*lpdwSize <= record.exePath.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *lpdwSize = copyToBuffer(record.exePath, lpExeName, *lpdwSize);
    return TRUE;
}

DWORD WINAPI GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    ProcessRecord record;
    if (!recordOfHandle(hProcess, record))
        return 0;
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (hModule) {
        // Only this process has modules that a handle can name.
        if (record.id != GetCurrentProcessId()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        std::vector<WCHAR> buffer(32768);
        const DWORD length = GetModuleFileNameW(hModule, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (!length)
            return 0;
        return copyToBuffer(std::u16string(buffer.data(), length), lpFilename, nSize);
    }
    return copyToBuffer(record.exePath, lpFilename, nSize);
}

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD)
{
    auto snapshot = std::make_shared<ProcessSnapshot>();
    if (dwFlags & TH32CS_SNAPPROCESS)
        snapshot->processes = sessionProcesses();
    return insertHandle(snapshot);
}

BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe)
{
    return walkSnapshot(hSnapshot, lppe, true);
}

BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe)
{
    return walkSnapshot(hSnapshot, lppe, false);
}

BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    return walkSnapshot(hSnapshot, lppe, true);
}

BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe)
{
    return walkSnapshot(hSnapshot, lppe, false);
}
