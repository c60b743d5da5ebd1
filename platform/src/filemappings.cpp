// Files by handle, file mappings and views, over the real file system and
// shared file pages (mmap MAP_SHARED), so that real processes share them.
//
// A named mapping is published for other processes in a POSIX shared-memory
// object of the user ("/kplatform-<uid>-fm-<SHA-1 of the name>") that records
// the mapped file (path, device, inode) and the size. Every process that holds
// the mapping holds a shared lock on that object (an open-file-description
// lock, released by the system when the process ends); whoever finds no other
// holder may take it over, and the last one to let go removes the name. The
// record is written only under the exclusive lock, so a reader that holds the
// shared lock sees a whole record.
#include "fileerrors.h"
#include "kernel.h"
#include "strings.h"

#include <windows.h>

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kplatform {

namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
constexpr uint64_t kAllocationGranularity = 65536;

class FileObject : public KernelObject
{
public:
    ~FileObject() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool isSignalled(DWORD) const override { return true; }

    int fd = -1;
    bool readable = false;
    bool writable = false;
};

struct PublishedRecord
{
    char magic[8];
    uint64_t size;
    uint64_t device;
    uint64_t inode;
    uint32_t writable;
    uint32_t pathLength;
    char path[4096];
};

const char kRecordMagic[8] = {'K', 'P', 'L', 'F', 'M', 'A', 'P', '1'};

class FileMapping : public KernelObject
{
public:
    ~FileMapping() override;
    // Not waitable: a wait on a mapping handle runs into its time-out.
    bool isSignalled(DWORD) const override { return false; }

    int fileFd = -1;
    uint64_t size = 0;
    bool writable = false;
    int publishedFd = -1; // holds the shared lock while this process has the mapping
    std::string publishedName;
};

bool lockPublished(int fd, short type, bool wait)
{
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Whether another holder than this open file has the published name.
bool othersHoldPublished(int fd)
{
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return true;
    return lock.l_type != F_UNLCK;
}

bool isRemoved(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) != 0 || info.st_nlink == 0;
}

FileMapping::~FileMapping()
{
    if (publishedFd >= 0) {
        // The only holder left takes the exclusive lock and removes the name;
        // the check keeps a name that someone made anew after ours went.
        if (lockPublished(publishedFd, F_WRLCK, false) && !isRemoved(publishedFd))
            ::shm_unlink(publishedName.c_str());
        ::close(publishedFd);
    }
    if (fileFd >= 0)
        ::close(fileFd);
}

std::string publishedNameOf(const std::u16string &name)
{
    const QByteArray digest =
        QCryptographicHash::hash(toQString(name).toUtf8(), QCryptographicHash::Sha1).toHex();
    return "/kplatform-" + std::to_string(::getuid()) + "-fm-" + digest.toStdString();
}

bool readRecord(int fd, PublishedRecord &record)
{
    std::memset(&record, 0, sizeof(record));
    const ssize_t count = ::pread(fd, &record, sizeof(record), 0);
    return count == static_cast<ssize_t>(sizeof(record)) &&
           std::memcmp(record.magic, kRecordMagic, sizeof(kRecordMagic)) == 0 &&
           record.pathLength < sizeof(record.path);
}

bool writeRecord(int fd, const FileMapping &mapping)
{
    PublishedRecord record;
    std::memset(&record, 0, sizeof(record));
    struct stat info
    {
    };
    char path[sizeof(record.path)] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(mapping.fileFd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof(path) - 1);
    if (length <= 0 || ::fstat(mapping.fileFd, &info) != 0)
        return false;
    std::memcpy(record.magic, kRecordMagic, sizeof(kRecordMagic));
    record.size = mapping.size;
    record.device = info.st_dev;
    record.inode = info.st_ino;
    record.writable = mapping.writable ? 1 : 0;
    record.pathLength = static_cast<uint32_t>(length);
    std::memcpy(record.path, path, static_cast<size_t>(length));
    return ::ftruncate(fd, sizeof(record)) == 0 &&
           ::pwrite(fd, &record, sizeof(record), 0) == static_cast<ssize_t>(sizeof(record));
}

// Opens the file a published record names, when it is still that file.
bool openRecordedFile(const PublishedRecord &record, FileMapping &mapping)
{
    const std::string path(record.path, record.pathLength);
    const int fd = ::open(path.c_str(), (record.writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || info.st_dev != record.device || info.st_ino != record.inode) {
        ::close(fd);
        return false;
    }
    mapping.fileFd = fd;
    mapping.size = record.size;
    mapping.writable = record.writable != 0;
    return true;
}

enum class Published
{
    Created,
    Existing,
    Failed
};

// Publishes a new mapping under its name, or takes the one another process
// holds (mapping then describes that one). The last error is set on failure.
Published publishOrJoin(const std::u16string &name, FileMapping &mapping)
{
    const std::string published = publishedNameOf(name);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = ::shm_open(published.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            SetLastError(errno == EMFILE || errno == ENFILE ? ERROR_NO_SYSTEM_RESOURCES : fileErrorOf(errno));
            return Published::Failed;
        }
        if (lockPublished(fd, F_WRLCK, false)) {
            if (isRemoved(fd)) {
                ::close(fd);
                continue;
            }
            // No holder: a fresh name, or one that ended processes left behind.
            if (!writeRecord(fd, mapping) || !lockPublished(fd, F_RDLCK, false)) {
                ::close(fd);
                SetLastError(ERROR_NO_SYSTEM_RESOURCES);
                return Published::Failed;
            }
            mapping.publishedFd = fd;
            mapping.publishedName = published;
            return Published::Created;
        }
        // Held: wait out a creator that is still writing or a last holder removing it.
        PublishedRecord record;
        if (lockPublished(fd, F_RDLCK, true) && !isRemoved(fd) && othersHoldPublished(fd) &&
            readRecord(fd, record)) {
            FileMapping existing;
            if (!openRecordedFile(record, existing)) {
                ::close(fd);
                SetLastError(ERROR_FILE_NOT_FOUND);
                return Published::Failed;
            }
            ::close(mapping.fileFd);
            mapping.fileFd = existing.fileFd;
            existing.fileFd = -1;
            mapping.size = existing.size;
            mapping.writable = existing.writable;
            mapping.publishedFd = fd;
            mapping.publishedName = published;
            return Published::Existing;
        }
        ::close(fd);
        std::this_thread::yield();
    }
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return Published::Failed;
}

// The mapping another process published under the name, or false with the last error set.
bool joinPublished(const std::u16string &name, FileMapping &mapping)
{
    const std::string published = publishedNameOf(name);
    const int fd = ::shm_open(published.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : fileErrorOf(errno));
        return false;
    }
    PublishedRecord record;
    // A name nobody holds is what ended processes left: the mapping is gone.
    if (!lockPublished(fd, F_RDLCK, true) || isRemoved(fd) || !othersHoldPublished(fd) ||
        !readRecord(fd, record) || !openRecordedFile(record, mapping)) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    mapping.publishedFd = fd;
    mapping.publishedName = published;
    return true;
}

// Serialises creating and opening mappings in this process, so that two
// threads asking for one name get one object.
std::mutex &mappingCreationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A handle for the live mapping of that name in this process: `found` tells
// whether there is one; null with ERROR_INVALID_HANDLE when the name belongs to
// another kind of object.
HANDLE handleOfLiveMapping(const std::u16string &name, bool &found)
{
    found = false;
    std::shared_ptr<KernelObject> existing = findNamedObject(name);
    if (!existing)
        return nullptr;
    found = true;
    if (!std::dynamic_pointer_cast<FileMapping>(existing)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return insertHandle(std::move(existing));
}

struct View
{
    std::shared_ptr<FileMapping> mapping;
    size_t length = 0;
    bool writable = false;
};

std::mutex &viewMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<uintptr_t, View> &views()
{
    static std::map<uintptr_t, View> table;
    return table;
}

size_t pageSize()
{
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundUpToPages(size_t length)
{
    return (length + pageSize() - 1) / pageSize() * pageSize();
}

// open() flags of a disposition; false for an unknown one.
bool creationFlags(DWORD disposition, bool &mayCreate, bool &exclusive, bool &truncate, bool &mustExist)
{
    mayCreate = exclusive = truncate = mustExist = false;
    switch (disposition) {
    case CREATE_NEW:
        mayCreate = exclusive = true;
        return true;
    case CREATE_ALWAYS:
        mayCreate = truncate = true;
        return true;
    case OPEN_EXISTING:
        mustExist = true;
        return true;
    case OPEN_ALWAYS:
        mayCreate = true;
        return true;
    case TRUNCATE_EXISTING:
        mustExist = truncate = true;
        return true;
    default:
        return false;
    }
}

bool folderExists(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return true;
    struct stat info
    {
    };
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// process_vm_readv / process_vm_writev on this process: a fault of the other
// side fails the call with EFAULT instead of raising a signal.
BOOL copyOwnMemory(bool write, void *local, const void *remote, SIZE_T size, SIZE_T *copied)
{
    if (copied)
        *copied = 0;
    if (size == 0)
        return TRUE;
    struct iovec localPart
    {
        local, size
    };
    struct iovec remotePart
    {
        const_cast<void *>(remote), size
    };
    const ssize_t count = write ? ::process_vm_writev(::getpid(), &localPart, 1, &remotePart, 1, 0)
                                : ::process_vm_readv(::getpid(), &localPart, 1, &remotePart, 1, 0);
    if (count < 0 && (errno == ENOSYS || errno == EPERM)) {
        // A sandbox that forbids the calls: a plain copy, whose fault is not caught.
        if (write)
            std::memcpy(const_cast<void *>(remote), local, size);
        else
            std::memcpy(local, remote, size);
        if (copied)
            *copied = size;
        return TRUE;
    }
    if (count > 0 && copied)
        *copied = static_cast<SIZE_T>(count);
    if (count != static_cast<ssize_t>(size)) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}

// A mapping backed by memory (the paging file on Windows): an anonymous file
// of zeros that lives while a handle or a view holds it. Its name is one of
// the session, shared by the simulated processes of this process; it is not
// published to real processes.
HANDLE createMemoryMapping(const std::u16string &name, DWORD protect, uint64_t size)
{
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto mapping = std::make_shared<FileMapping>();
    mapping->fileFd = ::memfd_create("kplatform-mapping", MFD_CLOEXEC);
    mapping->size = size;
    mapping->writable = protect == PAGE_READWRITE;
    if (mapping->fileFd < 0) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    if (::ftruncate(mapping->fileFd, static_cast<off_t>(size)) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!name.empty() && !registerNamedObject(name, mapping)) {
        SetLastError(ERROR_INVALID_HANDLE); // an object of another kind took the name meanwhile
        return nullptr;
    }
    const HANDLE handle = insertHandle(std::move(mapping));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

} // namespace

} // namespace kplatform

using namespace kplatform;

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD, HANDLE)
{
    bool mayCreate = false;
    bool exclusive = false;
    bool truncate = false;
    bool mustExist = false;
    if (!lpFileName || !creationFlags(dwCreationDisposition, mayCreate, exclusive, truncate, mustExist) ||
        (dwCreationDisposition == TRUNCATE_EXISTING && !(dwDesiredAccess & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool readable = dwDesiredAccess & GENERIC_READ;
    const bool writable = dwDesiredAccess & GENERIC_WRITE;
    const int accessFlags = writable ? (readable ? O_RDWR : O_WRONLY) : O_RDONLY;
    const std::string path = QFile::encodeName(toQString(fromWide(lpFileName))).toStdString();
    int fd = -1;
    bool existed = false;
    // Open first, create second, so that "it was there" is known for OPEN_ALWAYS.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        if (!exclusive) {
            fd = ::open(path.c_str(), accessFlags | O_CLOEXEC | (truncate ? O_TRUNC : 0));
            if (fd >= 0) {
                existed = true;
                break;
            }
            if (errno != ENOENT || mustExist)
                break;
        }
        fd = ::open(path.c_str(), accessFlags | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST || exclusive)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            SetLastError(folderExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        else
            SetLastError(fileErrorOf(error));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->readable = readable;
    file->writable = writable;
    const HANDLE handle = insertHandle(std::move(file));
    const bool reportsExisting = existed && (dwCreationDisposition == OPEN_ALWAYS ||
                                             dwCreationDisposition == CREATE_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                 DWORD dwMaximumSizeLow, LPCWSTR lpName)
{
    if (flProtect != PAGE_READONLY && flProtect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string name = fromWide(lpName);
    std::unique_lock<std::mutex> creation(mappingCreationMutex(), std::defer_lock);
    if (!name.empty()) {
        creation.lock();
        bool found = false;
        const HANDLE existing = handleOfLiveMapping(name, found);
        if (found) {
            if (existing)
                SetLastError(ERROR_ALREADY_EXISTS);
            return existing;
        }
    }
    if (hFile == INVALID_HANDLE_VALUE)
        return createMemoryMapping(name, flProtect, (uint64_t(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow);
    const auto file = lookupHandleAs<FileObject>(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool writable = flProtect == PAGE_READWRITE;
    if (!file->readable || (writable && !file->writable)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat info
    {
    };
    if (::fstat(file->fd, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    uint64_t size = (uint64_t(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    if (size == 0)
        size = fileSize;
    if (size == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    auto mapping = std::make_shared<FileMapping>();
    mapping->fileFd = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
    mapping->size = size;
    mapping->writable = writable;
    if (mapping->fileFd < 0) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    const Published published = name.empty() ? Published::Created : publishOrJoin(name, *mapping);
    if (published == Published::Failed)
        return nullptr;
    if (published == Published::Created && size > fileSize) {
        if (!writable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (::ftruncate(mapping->fileFd, static_cast<off_t>(size)) != 0) {
            SetLastError(errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : fileErrorOf(errno));
            return nullptr;
        }
    }
    if (!name.empty() && !registerNamedObject(name, mapping)) {
        SetLastError(ERROR_INVALID_HANDLE); // an object of another kind took the name meanwhile
        return nullptr;
    }
    const HANDLE handle = insertHandle(std::move(mapping));
    SetLastError(published == Published::Existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI OpenFileMappingW(DWORD, BOOL, LPCWSTR lpName)
{
    const std::u16string name = fromWide(lpName);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> creation(mappingCreationMutex());
    bool found = false;
    const HANDLE existing = handleOfLiveMapping(name, found);
    if (found)
        return existing;
    auto mapping = std::make_shared<FileMapping>();
    if (!joinPublished(name, *mapping))
        return nullptr;
    if (!registerNamedObject(name, mapping)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return insertHandle(std::move(mapping));
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap)
{
    auto mapping = lookupHandleAs<FileMapping>(hFileMappingObject);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const uint64_t offset = (uint64_t(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    const bool write = dwDesiredAccess & FILE_MAP_WRITE;
    if ((write && !mapping->writable) || offset >= mapping->size ||
        uint64_t(dwNumberOfBytesToMap) > mapping->size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const size_t length =
        dwNumberOfBytesToMap ? dwNumberOfBytesToMap : static_cast<size_t>(mapping->size - offset);
    void *address = ::mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, mapping->fileFd,
                           static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(viewMutex());
    views()[reinterpret_cast<uintptr_t>(address)] = View{std::move(mapping), length, write};
    return address;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress)
{
    View view;
    {
        std::lock_guard<std::mutex> lock(viewMutex());
        auto found = views().find(reinterpret_cast<uintptr_t>(lpBaseAddress));
        if (found == views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(found->second);
        views().erase(found);
    }
    ::munmap(const_cast<void *>(lpBaseAddress), view.length);
    return TRUE; // the mapping goes with `view` when this was its last holder
}

SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength)
{
    if (!lpBuffer || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(lpAddress);
    std::lock_guard<std::mutex> lock(viewMutex());
    auto after = views().upper_bound(address);
    if (after == views().begin()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return 0;
    }
    const auto view = std::prev(after);
    const uintptr_t end = view->first + roundUpToPages(view->second.length);
    if (address >= end) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return 0;
    }
    const uintptr_t page = address / pageSize() * pageSize();
    const DWORD protect = view->second.writable ? PAGE_READWRITE : PAGE_READONLY;
    *lpBuffer = MEMORY_BASIC_INFORMATION{reinterpret_cast<PVOID>(page),
                                         reinterpret_cast<PVOID>(view->first),
                                         protect,
                                         end - page,
                                         MEM_COMMIT,
                                         protect,
                                         MEM_MAPPED};
    return sizeof(MEMORY_BASIC_INFORMATION);
}

BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                              SIZE_T *lpNumberOfBytesRead)
{
    if (hProcess != kCurrentProcess) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return copyOwnMemory(false, lpBuffer, lpBaseAddress, nSize, lpNumberOfBytesRead);
}

BOOL WINAPI WriteProcessMemory(HANDLE hProcess, LPVOID lpBaseAddress, LPCVOID lpBuffer, SIZE_T nSize,
                               SIZE_T *lpNumberOfBytesWritten)
{
    if (hProcess != kCurrentProcess) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return copyOwnMemory(true, const_cast<LPVOID>(lpBuffer), lpBaseAddress, nSize, lpNumberOfBytesWritten);
}
