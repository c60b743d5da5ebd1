// File attributes and directory listings of the Windows API, over the real
// file system.
//
// Paths take "/" and "\" alike as separators, as Windows does, so a file name
// here cannot hold a backslash. Attributes: FILE_ATTRIBUTE_DIRECTORY for a
// folder, FILE_ATTRIBUTE_HIDDEN for a name that begins with ".", the
// platform's hidden files, FILE_ATTRIBUTE_READONLY without write permission
// for the owner, FILE_ATTRIBUTE_REPARSE_POINT for a symbolic link (whose
// other attributes and times are the link's own, with FILE_ATTRIBUTE_DIRECTORY
// when it leads to a folder, as for a Windows directory link), and
// FILE_ATTRIBUTE_NORMAL for a file that has none of these. Times are the
// file's modification time (ftLastWriteTime), status change (ftCreationTime)
// and access time in FILETIME units (100 ns since 1601-01-01 00:00 UTC).
//
// A listing (FindFirstFileExW) is a snapshot taken when it starts: "." and
// ".." first, then the folder's entries by name ignoring case, as NTFS hands
// them out. The last part of the pattern may hold the wildcards "*" and "?",
// which match ignoring case ("*.*" matches every name); ".." in the folder
// part names the parent as usual. There are no short (8.3) names:
// cAlternateFileName stays empty at both levels.
// Thread-safety: any thread; a find handle belongs to one thread at a time.
#pragma once

#include <kplatform/wintypes.h>

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FIND_FIRST_EX_CASE_SENSITIVE 0x00000001u
#define FIND_FIRST_EX_LARGE_FETCH 0x00000002u

typedef enum _GET_FILEEX_INFO_LEVELS
{
    GetFileExInfoStandard,
    GetFileExMaxInfoLevel
} GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

typedef struct _WIN32_FIND_DATAW
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef enum _FINDEX_INFO_LEVELS
{
    FindExInfoStandard,
    FindExInfoBasic,
    FindExInfoMaxInfoLevel
} FINDEX_INFO_LEVELS;

typedef enum _FINDEX_SEARCH_OPS
{
    FindExSearchNameMatch,
    FindExSearchLimitToDirectories, // advisory, as on Windows: files may still come
    FindExSearchLimitToDevices,
    FindExSearchMaxSearchOp
} FINDEX_SEARCH_OPS;

KPLATFORM_EXTERN_C
{

    // FALSE with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a missing
    // path, ERROR_INVALID_PARAMETER for another level or a null argument.
    KPLATFORM_API BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                                   LPVOID lpFileInformation);

    // The first entry that matches, or INVALID_HANDLE_VALUE: ERROR_FILE_NOT_FOUND
    // when nothing matches, ERROR_PATH_NOT_FOUND for a folder that cannot be
    // listed, ERROR_INVALID_PARAMETER for a device search, an unknown level,
    // a search filter or a flag other than the two above. The handle is closed
    // with FindClose (not CloseHandle).
    KPLATFORM_API HANDLE WINAPI FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId,
                                                 LPVOID lpFindFileData, FINDEX_SEARCH_OPS fSearchOp,
                                                 LPVOID lpSearchFilter, DWORD dwAdditionalFlags);
    // FALSE with ERROR_NO_MORE_FILES after the last entry, ERROR_INVALID_HANDLE
    // for a handle that is not an open listing.
    KPLATFORM_API BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
    KPLATFORM_API BOOL WINAPI FindClose(HANDLE hFindFile);

} // extern "C"
