// The shell's command-line splitter.
#pragma once

#include <kplatform/winglobal.h>

KPLATFORM_EXTERN_C
{

    // Splits a command line with Windows' rules: the program name runs to the next
    // quote (when it starts with one) or to the first blank, with no escapes; in the
    // arguments 2n backslashes before a quote give n and the quote opens or closes a
    // quoted part, 2n+1 give n and a literal quote, other backslashes are literal, and
    // inside a quoted part "" gives a literal quote and ends the part. An empty command
    // line gives the executable's path. One LocalAlloc block; free it with LocalFree.
    KPLATFORM_API LPWSTR *WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int *pNumArgs);

} // extern "C"
