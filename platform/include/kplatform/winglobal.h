// Global and local memory of the Windows API: the blocks behind clipboard data,
// OLE media and the few calls that hand out LocalAlloc memory.
//
// A GMEM_FIXED block's handle is its address. A GMEM_MOVEABLE block has a
// handle of its own that is never an address; GlobalLock hands out the address
// and counts the locks. The data of a moveable block stays where it is while it
// is locked, so pointers from GlobalLock stay valid until the last unlock.
// Every call checks its handle: an unknown or freed handle fails with
// ERROR_INVALID_HANDLE instead of touching memory. The Local* calls are the same
// blocks (as on Win32), with the LMEM_* spellings of the flags.
#pragma once

#include <kplatform/wintypes.h>

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_NOCOMPACT 0x0010u
#define GMEM_NODISCARD 0x0020u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_NOT_BANKED 0x1000u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GMEM_LOWER GMEM_NOT_BANKED
#define GMEM_DISCARDED 0x4000u
#define GMEM_INVALID_HANDLE 0x8000u
#define GMEM_LOCKCOUNT 0x00FFu
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_NOCOMPACT 0x0010u
#define LMEM_NODISCARD 0x0020u
#define LMEM_ZEROINIT 0x0040u
#define LMEM_MODIFY 0x0080u
#define LMEM_DISCARDABLE 0x0F00u
#define LMEM_DISCARDED 0x4000u
#define LMEM_INVALID_HANDLE 0x8000u
#define LMEM_LOCKCOUNT 0x00FFu
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

KPLATFORM_EXTERN_C
{

    KPLATFORM_API HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
    // Moves an unlocked block when it grows; a locked block only shrinks in place.
    KPLATFORM_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
    KPLATFORM_API LPVOID WINAPI GlobalLock(HGLOBAL hMem);
    KPLATFORM_API BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
    // The size that was asked for (Windows may round up; callers must not rely on either).
    KPLATFORM_API SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
    KPLATFORM_API HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
    // Lock count in the low byte, GMEM_DISCARDABLE, GMEM_DISCARDED and GMEM_DDESHARE above it.
    KPLATFORM_API UINT WINAPI GlobalFlags(HGLOBAL hMem);
    KPLATFORM_API HGLOBAL WINAPI GlobalHandle(LPCVOID pMem);

    KPLATFORM_API HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
    KPLATFORM_API HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
    KPLATFORM_API LPVOID WINAPI LocalLock(HLOCAL hMem);
    KPLATFORM_API BOOL WINAPI LocalUnlock(HLOCAL hMem);
    KPLATFORM_API SIZE_T WINAPI LocalSize(HLOCAL hMem);
    KPLATFORM_API HLOCAL WINAPI LocalFree(HLOCAL hMem);
    KPLATFORM_API UINT WINAPI LocalFlags(HLOCAL hMem);
    KPLATFORM_API HLOCAL WINAPI LocalHandle(LPCVOID pMem);

} // extern "C"
