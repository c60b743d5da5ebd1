// Files opened by handle, file mappings and their views, and reads and writes of
// this process's memory that fail instead of faulting.
//
// A named file mapping is seen by every process of the user that asks for the
// name, real processes included: the mapping is a shared view of the file's own
// pages, so what one process writes through its view the others read at once,
// and the file keeps it. The name lives while some process holds the mapping (a
// handle or a view) and goes with the last one, as on Windows; a process that
// ended without closing lets go of it too. A mapping of the paging file
// (INVALID_HANDLE_VALUE) is memory of zeros that lives while a handle or a view
// holds it; its name is one of the session (the simulated processes of this
// process), not published to real processes.
//
// Share modes of CreateFileW are not enforced (another program may still
// change or shorten the file); a view over pages that a shortened file no
// longer has faults when it is touched, so code that must survive that reads
// and writes through ReadProcessMemory / WriteProcessMemory.
//
// Thread-safety: any thread.
#pragma once

#include <kplatform/wintypes.h>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u

#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

#define SECTION_QUERY 0x0001u
#define SECTION_MAP_WRITE 0x0002u
#define SECTION_MAP_READ 0x0004u
#define FILE_MAP_WRITE SECTION_MAP_WRITE
#define FILE_MAP_READ SECTION_MAP_READ
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

#define MEM_COMMIT 0x00001000u
#define MEM_FREE 0x00010000u
#define MEM_MAPPED 0x00040000u

#define ERROR_DISK_FULL 112L
#define ERROR_PARTIAL_COPY 299L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_FILE_INVALID 1006L
#define ERROR_MAPPED_ALIGNMENT 1132L
#define ERROR_NO_SYSTEM_RESOURCES 1450L
#define ERROR_COMMITMENT_LIMIT 1455L

typedef struct _MEMORY_BASIC_INFORMATION
{
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

KPLATFORM_EXTERN_C
{

    // The attributes and flags are not kept; GENERIC_READ / GENERIC_WRITE decide
    // what the handle may do. OPEN_ALWAYS and CREATE_ALWAYS report
    // ERROR_ALREADY_EXISTS for a file that was there. INVALID_HANDLE_VALUE on
    // failure (ERROR_PATH_NOT_FOUND when the folder is missing).
    KPLATFORM_API HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                            LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                            DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                            HANDLE hTemplateFile);

    // A mapping of the file `hFile` of the given maximum size (0: the file's
    // size); a read-write mapping larger than the file grows the file (new bytes
    // zero). A name that some process holds already gives that mapping, with
    // ERROR_ALREADY_EXISTS; a new one reports ERROR_SUCCESS.
    KPLATFORM_API HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                                                   DWORD flProtect, DWORD dwMaximumSizeHigh,
                                                   DWORD dwMaximumSizeLow, LPCWSTR lpName);
    // The mapping of that name, or null with ERROR_FILE_NOT_FOUND.
    KPLATFORM_API HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);

    // The offset must be a multiple of 65536; 0 bytes maps the rest of the
    // mapping. A view keeps its mapping alive after the handle is closed.
    KPLATFORM_API LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                                              DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                                              SIZE_T dwNumberOfBytesToMap);
    // Takes the base address that MapViewOfFile returned.
    KPLATFORM_API BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);

    // Describes the region of a mapped view from the page holding lpAddress to
    // the view's end (whole pages). Only views of file mappings are known:
    // any other address answers 0 with ERROR_INVALID_ADDRESS.
    KPLATFORM_API SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
                                             SIZE_T dwLength);

    // Copies memory of this process (GetCurrentProcess()); memory that cannot be
    // read or written fails with ERROR_PARTIAL_COPY instead of faulting. Other
    // processes' memory is out of reach (ERROR_ACCESS_DENIED).
    KPLATFORM_API BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer,
                                                SIZE_T nSize, SIZE_T *lpNumberOfBytesRead);
    KPLATFORM_API BOOL WINAPI WriteProcessMemory(HANDLE hProcess, LPVOID lpBaseAddress, LPCVOID lpBuffer,
                                                 SIZE_T nSize, SIZE_T *lpNumberOfBytesWritten);

} // extern "C"
