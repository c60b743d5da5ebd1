// The clipboard of the Windows API: one clipboard for the session.
//
// A window (or a thread, with a null window) opens the clipboard; while it is
// open no other window can open it. EmptyClipboard makes the opener the owner.
// SetClipboardData with a null handle offers a format by delayed rendering: the
// owner gets WM_RENDERFORMAT when someone asks for it, WM_RENDERALLFORMATS before
// its window is destroyed, and WM_DESTROYCLIPBOARD when the clipboard is emptied.
// The clipboard takes over every handle it is given and frees it when it is
// emptied. When a changed clipboard is closed, CF_LOCALE is added to text, the
// synthesised formats are offered after the formats set (CF_TEXT, CF_OEMTEXT and
// CF_UNICODETEXT from each other; CF_DIB, CF_BITMAP and CF_DIBV5 from each other;
// CF_ENHMETAFILE and CF_METAFILEPICT from each other), the first window of the
// viewer chain gets WM_DRAWCLIPBOARD and every format listener gets
// WM_CLIPBOARDUPDATE. The 8-bit code pages (CF_TEXT, CF_OEMTEXT) are UTF-8.
//
// GetClipboardSequenceNumber steps once for every EmptyClipboard and every
// SetClipboardData; rendering a delayed format is not a change. Registered format
// names share one table with registered window messages (ids from 0xC000, names
// without case); the table lives as long as the process, so a reset of the session
// keeps every id, and ids follow the order of registration.
#pragma once

#include <kplatform/winuser.h>

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3
#define CF_SYLK 4
#define CF_DIF 5
#define CF_TIFF 6
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_PALETTE 9
#define CF_PENDATA 10
#define CF_RIFF 11
#define CF_WAVE 12
#define CF_UNICODETEXT 13
#define CF_ENHMETAFILE 14
#define CF_HDROP 15
#define CF_LOCALE 16
#define CF_DIBV5 17
#define CF_MAX 18
#define CF_OWNERDISPLAY 0x0080
#define CF_DSPTEXT 0x0081
#define CF_DSPBITMAP 0x0082
#define CF_DSPMETAFILEPICT 0x0083
#define CF_DSPENHMETAFILE 0x008E
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF
#define CF_GDIOBJFIRST 0x0300
#define CF_GDIOBJLAST 0x03FF

KPLATFORM_EXTERN_C
{

    KPLATFORM_API BOOL WINAPI OpenClipboard(HWND hWndNewOwner);
    KPLATFORM_API BOOL WINAPI CloseClipboard(void);
    KPLATFORM_API BOOL WINAPI EmptyClipboard(void);
    KPLATFORM_API HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem);
    // The caller must have the clipboard open. Asks the owner to render a delayed
    // format, or makes a synthesised one; the clipboard keeps the handle.
    KPLATFORM_API HANDLE WINAPI GetClipboardData(UINT uFormat);
    KPLATFORM_API UINT WINAPI EnumClipboardFormats(UINT format);
    KPLATFORM_API int WINAPI CountClipboardFormats(void);
    KPLATFORM_API BOOL WINAPI IsClipboardFormatAvailable(UINT format);
    KPLATFORM_API int WINAPI GetPriorityClipboardFormat(UINT * paFormatPriorityList, int cFormats);
    KPLATFORM_API HWND WINAPI GetClipboardOwner(void);
    KPLATFORM_API HWND WINAPI GetOpenClipboardWindow(void);
    KPLATFORM_API DWORD WINAPI GetClipboardSequenceNumber(void);

    KPLATFORM_API UINT WINAPI RegisterClipboardFormatW(LPCWSTR lpszFormat);
    KPLATFORM_API UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat);
    KPLATFORM_API int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount);
    KPLATFORM_API int WINAPI GetClipboardFormatNameA(UINT format, LPSTR lpszFormatName, int cchMaxCount);

    KPLATFORM_API BOOL WINAPI AddClipboardFormatListener(HWND hwnd);
    KPLATFORM_API BOOL WINAPI RemoveClipboardFormatListener(HWND hwnd);

    KPLATFORM_API HWND WINAPI SetClipboardViewer(HWND hWndNewViewer);
    KPLATFORM_API BOOL WINAPI ChangeClipboardChain(HWND hWndRemove, HWND hWndNewNext);
    KPLATFORM_API HWND WINAPI GetClipboardViewer(void);

} // extern "C"
