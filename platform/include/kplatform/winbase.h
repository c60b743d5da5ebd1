// Kernel objects, errors, time, threads and modules of the Windows API.
#pragma once

#include <kplatform/wintypes.h>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u

#define SYNCHRONIZE 0x00100000u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x1F0003u
#define MUTEX_ALL_ACCESS 0x1F0001u
#define SEMAPHORE_ALL_ACCESS 0x1F0003u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

typedef unsigned(WINAPI *_beginthreadex_proc_type)(void *);
typedef DWORD(WINAPI *LPTHREAD_START_ROUTINE)(LPVOID);

KPLATFORM_EXTERN_C
{

    KPLATFORM_API DWORD WINAPI GetLastError(void);
    KPLATFORM_API void WINAPI SetLastError(DWORD dwErrCode);

    KPLATFORM_API BOOL WINAPI CloseHandle(HANDLE hObject);

    KPLATFORM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                             BOOL bInitialState, LPCSTR lpName);
    KPLATFORM_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                             BOOL bInitialState, LPCWSTR lpName);
    KPLATFORM_API HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
    KPLATFORM_API BOOL WINAPI SetEvent(HANDLE hEvent);
    KPLATFORM_API BOOL WINAPI ResetEvent(HANDLE hEvent);

    KPLATFORM_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                             LPCSTR lpName);
    KPLATFORM_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                             LPCWSTR lpName);
    KPLATFORM_API HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
    KPLATFORM_API BOOL WINAPI ReleaseMutex(HANDLE hMutex);

    KPLATFORM_API HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes,
                                                 LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName);
    KPLATFORM_API BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

    KPLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
    KPLATFORM_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                                      DWORD dwMilliseconds);
    // There are no asynchronous procedure calls here: an alertable wait is a plain
    // wait and never ends with WAIT_IO_COMPLETION.
    KPLATFORM_API DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                                        DWORD dwMilliseconds, BOOL bAlertable);

    KPLATFORM_API void WINAPI Sleep(DWORD dwMilliseconds);
    KPLATFORM_API DWORD WINAPI GetTickCount(void);
    KPLATFORM_API ULONGLONG WINAPI GetTickCount64(void);

    // Threads. The handle is signalled when the thread has returned from its start routine.
    KPLATFORM_API uintptr_t _beginthreadex(void *security, unsigned stack_size,
                                           _beginthreadex_proc_type start_address, void *arglist,
                                           unsigned initflag, unsigned *thrdaddr);
    KPLATFORM_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                             LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                             DWORD dwCreationFlags, LPDWORD lpThreadId);
    KPLATFORM_API DWORD WINAPI ResumeThread(HANDLE hThread);
    KPLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
    KPLATFORM_API DWORD WINAPI GetCurrentProcessId(void);
    KPLATFORM_API DWORD WINAPI GetCurrentThreadId(void);
    KPLATFORM_API DWORD WINAPI GetThreadId(HANDLE Thread);

    // Modules. An HMODULE is the address at which the module is mapped, as on Windows.
    // The names of the system libraries ("user32.dll", "kernel32.dll", ...) stand for this layer.
    KPLATFORM_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
    KPLATFORM_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
    KPLATFORM_API BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE * phModule);
    KPLATFORM_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
    KPLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
    KPLATFORM_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
    KPLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
    KPLATFORM_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
    KPLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

    // The temporary folder: TMP, then TEMP, then TMPDIR, then /tmp; always ends in '/'.
    KPLATFORM_API DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

} // extern "C"

// The interlocked operations of the Windows API on 32-bit values (sequentially
// consistent); they work on any memory, shared views included.
inline LONG InterlockedCompareExchange(LONG volatile *Destination, LONG Exchange, LONG Comparand)
{
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;
}

inline LONG InterlockedExchange(LONG volatile *Target, LONG Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
