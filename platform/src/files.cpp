// Files and disks over the real file system.
#include "fileerrors.h"
#include "strings.h"

#include <windows.h>

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

namespace kplatform {

namespace {

std::string nativePath(LPCWSTR path)
{
    return QFile::encodeName(toQString(fromWide(path))).toStdString();
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

} // namespace kplatform

using namespace kplatform;

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    if (!lpExistingFileName || !lpNewFileName || !*lpExistingFileName || !*lpNewFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string sourcePath = nativePath(lpExistingFileName);
    const std::string targetPath = nativePath(lpNewFileName);
    FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : fileErrorOf(errno));
        return FALSE;
    }
    struct stat sourceInfo
    {
    };
    if (::fstat(source.get(), &sourceInfo) != 0 || S_ISDIR(sourceInfo.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat targetInfo
    {
    };
    const bool targetExists = ::stat(targetPath.c_str(), &targetInfo) == 0;
    if (targetExists) {
        if (bFailIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (S_ISDIR(targetInfo.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The file is open for reading by this very copy: truncating it would destroy it.
        if (targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (bFailIfExists ? O_EXCL : O_TRUNC);
    FileDescriptor target(::open(targetPath.c_str(), flags, sourceInfo.st_mode & 07777));
    if (target.get() < 0) {
        const int error = errno;
        SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND : fileErrorOf(error));
        return FALSE;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer, sizeof(buffer));
        if (count == 0)
            break;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || !writeAll(target.get(), buffer, static_cast<size_t>(count))) {
            const int error = errno;
            ::close(target.release());
            ::unlink(targetPath.c_str()); // nothing half written passes for a copy
            SetLastError(fileErrorOf(error));
            return FALSE;
        }
    }
    ::fchmod(target.get(), sourceInfo.st_mode & 07777);
    const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
    ::futimens(target.get(), times);
    if (::close(target.release()) != 0) {
        const int error = errno;
        ::unlink(targetPath.c_str());
        SetLastError(fileErrorOf(error));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    const std::string path = lpDirectoryName ? nativePath(lpDirectoryName) : std::string(".");
    struct stat info
    {
    };
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    struct statvfs space
    {
    };
    if (::statvfs(path.c_str(), &space) != 0) {
        SetLastError(fileErrorOf(errno));
        return FALSE;
    }
    const ULONGLONG unit = space.f_frsize ? space.f_frsize : space.f_bsize;
    if (lpFreeBytesAvailableToCaller)
        lpFreeBytesAvailableToCaller->QuadPart = ULONGLONG(space.f_bavail) * unit;
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = ULONGLONG(space.f_blocks) * unit;
    if (lpTotalNumberOfFreeBytes)
        lpTotalNumberOfFreeBytes->QuadPart = ULONGLONG(space.f_bfree) * unit;
    return TRUE;
}
