// Processes of the session: this process and the simulated ones
// (kplatform::control::createProcess), each with an executable name and path.
#pragma once

#include <kplatform/wintypes.h>

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

#define PROCESS_NAME_NATIVE 0x00000001u

KPLATFORM_EXTERN_C
{

    // The pseudo handle of this process (-1), accepted wherever a process handle is.
    KPLATFORM_API HANDLE WINAPI GetCurrentProcess(void);
    // A waitable handle, signalled when the process has ended. Access rights are not checked.
    KPLATFORM_API HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
    // The full path of the executable; PROCESS_NAME_NATIVE gives the same path.
    KPLATFORM_API BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName,
                                                         PDWORD lpdwSize);

} // extern "C"
