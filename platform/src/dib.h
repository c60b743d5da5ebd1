// Device-independent bitmaps in clipboard form (a packed DIB: header, masks,
// colour table, bits) and their conversions to and from device-dependent bitmaps.
#pragma once

#include "gdiobjects.h"

#include <vector>

namespace kplatform {

// The parts of a packed DIB, checked against its size.
struct DibLayout
{
    DWORD headerSize = 0;
    LONG width = 0;
    LONG height = 0; // as stored: negative for rows top down
    WORD bitCount = 0;
    DWORD compression = 0;
    DWORD sizeImage = 0;
    LONG xPelsPerMeter = 0;
    LONG yPelsPerMeter = 0;
    DWORD clrUsed = 0;
    DWORD clrImportant = 0;
    DWORD masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha (BI_BITFIELDS)
    size_t colorCount = 0;
    size_t colorsOffset = 0;
    size_t bitsOffset = 0;
    size_t bitsSize = 0;
    size_t stride = 0; // bytes per row of an uncompressed DIB
};

// Reads a packed DIB with a BITMAPINFOHEADER, V4 or V5 header. Uncompressed and
// BI_BITFIELDS bits must be complete; compressed bits are taken by biSizeImage.
bool parsePackedDib(const unsigned char *data, size_t size, DibLayout &layout);

// A screen-compatible bitmap with the DIB's pixels; null when the DIB cannot be
// decoded (compressed, or malformed).
HBITMAP bitmapFromPackedDib(const unsigned char *data, size_t size);

// The DIB that GetDIBits gives for a bitmap: 32-bit bitmaps as BI_BITFIELDS with
// the masks of the screen, 24-bit ones as BI_RGB, monochrome ones with a black and
// white colour table; rows bottom up. With `v5` the header is a BITMAPV5HEADER.
std::vector<unsigned char> packedDibFromBitmap(HBITMAP bitmap, bool v5);

// The same DIB under the other header (CF_DIB to CF_DIBV5 and back).
std::vector<unsigned char> convertPackedDib(const unsigned char *data, size_t size, bool toV5);

} // namespace kplatform
