// The module that contains the calling code: the library that links this file.
#pragma once

#include <windows.h>

#include <QString>

namespace fabro {

// The handle of the library (or executable) this code was linked into.
HMODULE selfModuleHandle();

// Its full path, read with GetModuleFileNameW into a buffer of MAX_PATH units;
// empty when the path cannot be read.
QString selfModulePath();

} // namespace fabro
