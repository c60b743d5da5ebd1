#include "kselfmodule.h"

namespace fabro {

namespace {
// Any address inside this library names it.
const char kAnchor = 0;
} // namespace

HMODULE selfModuleHandle()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&kAnchor), &module);
    return module;
}

QString selfModulePath()
{
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(selfModuleHandle(), buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QString();
    return QString::fromUtf16(buffer, static_cast<int>(length));
}

} // namespace fabro
