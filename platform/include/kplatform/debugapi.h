// Debugger output of the Windows API.
#pragma once

#include <kplatform/wintypes.h>

KPLATFORM_EXTERN_C
{

    // No debugger listens here: each string is kept for kplatform::control::debugOutput()
    // (the last 1000), which is where a test or the host program reads it.
    KPLATFORM_API void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
    KPLATFORM_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString);

} // extern "C"
