// Little-endian fields of the binary formats the layer reads and writes
// (packed DIBs, metafiles, clipboard records).
#pragma once

#include <kplatform/wintypes.h>

#include <vector>

namespace kplatform {

inline DWORD readDword(const unsigned char *p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

inline WORD readWord(const unsigned char *p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

inline void appendDword(std::vector<unsigned char> &out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

} // namespace kplatform
