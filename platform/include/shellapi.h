// The shell's command-line splitter and dropped-file lists.
#pragma once

#include <kplatform/winglobal.h>
#include <kplatform/winuser.h>

DECLARE_HANDLE(HDROP);

// The header of a file list (CF_HDROP, a global memory block): pFiles is the byte
// offset of the names from the start of the block; the names follow one after
// another, each ending in a NUL, and an empty name ends the list. fWide says
// whether they are UTF-16 or 8-bit (UTF-8 on this platform).
typedef struct _DROPFILES
{
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
} DROPFILES, *LPDROPFILES;

KPLATFORM_EXTERN_C
{

    // Splits a command line with Windows' rules: the program name runs to the next
    // quote (when it starts with one) or to the first blank, with no escapes; in the
    // arguments 2n backslashes before a quote give n and the quote opens or closes a
    // quoted part, 2n+1 give n and a literal quote, other backslashes are literal, and
    // inside a quoted part "" gives a literal quote and ends the part. An empty command
    // line gives the executable's path. One LocalAlloc block; free it with LocalFree.
    KPLATFORM_API LPWSTR *WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int *pNumArgs);

    // iFile 0xFFFFFFFF: the number of files in the list. Otherwise the length of
    // file iFile's name without its NUL (lpszFile null), or the units copied into
    // lpszFile (at most cch - 1, then a NUL). 0 for a handle that is no file list,
    // an index past the end, or a list whose names run past the end of its block.
    KPLATFORM_API UINT WINAPI DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch);

} // extern "C"
