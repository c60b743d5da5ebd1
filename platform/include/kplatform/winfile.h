// Files and disks of the Windows API, over the real file system.
#pragma once

#include <kplatform/wintypes.h>

KPLATFORM_EXTERN_C
{

    // Copies the content, the permissions and the modification time. Copying a file
    // onto itself fails with ERROR_SHARING_VIOLATION and leaves it intact; a copy
    // that fails half way removes what it wrote.
    KPLATFORM_API BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                                        BOOL bFailIfExists);
    // The space of the file system holding the directory (the current one for null).
    KPLATFORM_API BOOL WINAPI GetDiskFreeSpaceExW(
        LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
        PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);

} // extern "C"
