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
// BI_BITFIELDS bits must be complete; compressed bits are taken by biSizeImage;
// BI_BITFIELDS masks must pass validColorMask (an alpha mask may be 0).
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

// Where a colour mask's bits lie in a pixel value: from bit `shift`, `width`
// bits (0 for no mask), found without reading past the pixel's 32 bits.
struct MaskField
{
    DWORD mask = 0;
    int shift = 0;
    int width = 0;
};
MaskField maskField(DWORD mask);

// A mask as a BI_BITFIELDS header may state it: not zero, one run of bits, all
// of them within the pixel's `bitCount` bits. Headers with other masks are refused.
bool validColorMask(DWORD mask, WORD bitCount);

// The masks that a 16- or 32-bit format uses (those of BI_RGB when it has none
// of its own: 5-5-5 and the screen's); zeros for other depths.
void effectiveMasks(const DibSectionFormat &format, DWORD masks[3]);
// The colour table GetDIBits gives when the bitmap has none of that depth:
// black and white, the 16 VGA colours, or the reserved colours around a colour cube.
std::vector<RGBQUAD> defaultColorTable(WORD bitCount);

// Checks the header, masks and colour table of a BITMAPINFO as CreateDIBSection
// and SetDIBits take it: an uncompressed or BI_BITFIELDS DIB (BITMAPINFOHEADER,
// V4 or V5, masks as validColorMask wants them), colours as RGBQUADs or, for
// DIB_PAL_COLORS, as indices into `palette`.
bool dibFormatFromInfo(const BITMAPINFO *info, UINT usage, const std::vector<PALETTEENTRY> &palette,
                       DibSectionFormat &format);

// One row at a time between DIB rows of a format and the layer's working form:
// 32 bits per pixel, bytes blue, green, red and a fourth (alpha, or the pad byte
// of a 32-bit bitmap, kept as it is; zero for other depths). Colour tables are
// matched to the nearest entry.
class DibRowCodec
{
public:
    explicit DibRowCodec(const DibSectionFormat &format);
    void decode(const unsigned char *row, LONG width, unsigned char *pixels) const;
    void encode(const unsigned char *pixels, LONG width, unsigned char *row);

private:
    BYTE nearest(BYTE red, BYTE green, BYTE blue);

    WORD m_bitCount;
    MaskField m_fields[3]; // red, green, blue
    MaskField m_alphaField;
    bool m_screenMasks = false;
    std::vector<RGBQUAD> m_colors;
    std::vector<std::pair<DWORD, BYTE>> m_recent; // a few colours already matched
};

// How a bitmap holds its pixels: a DIB section its own format; a device-dependent
// bitmap black and white at 1 bit, BI_RGB at 24 and 32 bits.
DibSectionFormat storageFormat(const BitmapObject &bitmap);
// A bitmap's pixels in the working form, rows top down (4 bytes a pixel, no padding).
std::vector<unsigned char> bitmapPixels(const BitmapObject &bitmap);

} // namespace kplatform
