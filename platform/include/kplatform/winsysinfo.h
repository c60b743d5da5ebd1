// The version of Windows this session reports, for the version checks of the
// Windows API.
//
// The session is Windows 10 (10.0, build 19045, no service pack) on the NT
// platform, a workstation: VerifyVersionInfoW compares against that, as
// Windows does. The major version, minor version, service pack major and
// minor are one ordered key when several of them are tested: they are
// compared in that order under the condition given for the first of them,
// so "6.1 or later" holds for 10.0.
// Thread-safety: any thread; no state.
#pragma once

#include <kplatform/wintypes.h>

typedef ULONGLONG DWORDLONG;

#define VER_MINORVERSION 0x0000001u
#define VER_MAJORVERSION 0x0000002u
#define VER_BUILDNUMBER 0x0000004u
#define VER_PLATFORMID 0x0000008u
#define VER_SERVICEPACKMINOR 0x0000010u
#define VER_SERVICEPACKMAJOR 0x0000020u
#define VER_SUITENAME 0x0000040u
#define VER_PRODUCT_TYPE 0x0000080u

#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define VER_AND 6
#define VER_OR 7

#define VER_PLATFORM_WIN32_NT 2u
#define VER_NT_WORKSTATION 0x0000001u
#define VER_SUITE_SINGLEUSERTS 0x00000100u

#define ERROR_OLD_WIN_VERSION 1150L

typedef struct _OSVERSIONINFOEXW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

KPLATFORM_EXTERN_C
{

    // Sets the condition of each type bit in the mask (3 bits per type, the
    // types in bit order).
    KPLATFORM_API ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask,
                                                       BYTE Condition);

    // TRUE when the session's version meets every tested condition; FALSE with
    // ERROR_OLD_WIN_VERSION when one fails, ERROR_INVALID_PARAMETER for a
    // null record, an empty type mask or a type without a condition.
    KPLATFORM_API BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                                                 DWORDLONG dwlConditionMask);

} // extern "C"
