// The process status library.
#pragma once

#include <windows.h>

KPLATFORM_EXTERN_C
{

    // With a null module the process's executable; modules of this process by
    // handle as GetModuleFileNameW. Truncates to the buffer as GetModuleFileNameW does.
    KPLATFORM_API DWORD WINAPI GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename,
                                                    DWORD nSize);

} // extern "C"
