// Packed DIBs: parsing, decoding to screen-compatible bitmaps, and the headers
// of CF_DIB and CF_DIBV5.
#include "dib.h"

#include <windows.h>

#include <cstring>

namespace kplatform {

namespace {

const size_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER); // 40
const size_t kV4HeaderSize = 108;
const size_t kV5HeaderSize = sizeof(BITMAPV5HEADER); // 124
const uint64_t kMaximumBits = uint64_t(1) << 30;
// Masks of the screen's 32-bit pixels: blue, green, red, unused from the low byte.
const DWORD kScreenRedMask = 0x00FF0000;
const DWORD kScreenGreenMask = 0x0000FF00;
const DWORD kScreenBlueMask = 0x000000FF;

DWORD readDword(const unsigned char *p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

WORD readWord(const unsigned char *p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

void appendDword(std::vector<unsigned char> &out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

template <typename T> void appendStruct(std::vector<unsigned char> &out, const T &value)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

size_t dibStride(LONG width, WORD bitCount)
{
    return static_cast<size_t>(((uint64_t(width) * bitCount + 31) / 32) * 4);
}

// One colour channel out of a masked pixel value, scaled to 8 bits.
BYTE channel(DWORD value, DWORD mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const DWORD field = mask >> shift;
    int width = 0;
    while ((field >> width) & 1)
        ++width;
    const DWORD part = (value & mask) >> shift;
    if (width >= 8)
        return static_cast<BYTE>(part >> (width - 8));
    const DWORD maximum = (DWORD(1) << width) - 1;
    return static_cast<BYTE>((part * 255 + maximum / 2) / maximum);
}

} // namespace

bool parsePackedDib(const unsigned char *data, size_t size, DibLayout &layout)
{
    if (!data || size < kInfoHeaderSize)
        return false;
    layout = DibLayout();
    layout.headerSize = readDword(data);
    if (layout.headerSize < kInfoHeaderSize || layout.headerSize > size)
        return false;
    layout.width = static_cast<LONG>(readDword(data + 4));
    layout.height = static_cast<LONG>(readDword(data + 8));
    const WORD planes = readWord(data + 12);
    layout.bitCount = readWord(data + 14);
    layout.compression = readDword(data + 16);
    layout.sizeImage = readDword(data + 20);
    layout.xPelsPerMeter = static_cast<LONG>(readDword(data + 24));
    layout.yPelsPerMeter = static_cast<LONG>(readDword(data + 28));
    layout.clrUsed = readDword(data + 32);
    layout.clrImportant = readDword(data + 36);
    if (layout.width <= 0 || layout.height == 0 || layout.height == LONG(0x80000000) || planes != 1)
        return false;
    switch (layout.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    const bool bitfields = layout.compression == BI_BITFIELDS;
    if (bitfields && layout.bitCount != 16 && layout.bitCount != 32)
        return false;

    size_t offset = layout.headerSize;
    if (bitfields) {
        if (layout.headerSize == kInfoHeaderSize) {
            // A BITMAPINFOHEADER is followed by the three masks.
            if (size - offset < 12)
                return false;
            for (int i = 0; i < 3; ++i)
                layout.masks[i] = readDword(data + offset + 4 * size_t(i));
            offset += 12;
        } else {
            if (layout.headerSize < 52)
                return false;
            for (int i = 0; i < 3; ++i)
                layout.masks[i] = readDword(data + 40 + 4 * size_t(i));
            if (layout.headerSize >= 56)
                layout.masks[3] = readDword(data + 52);
        }
    }
    const size_t tableLimit = layout.bitCount <= 8 ? size_t(1) << layout.bitCount : 0;
    layout.colorCount = layout.clrUsed ? layout.clrUsed : tableLimit;
    if (layout.bitCount <= 8 && layout.colorCount > tableLimit)
        return false;
    if (layout.colorCount > (size - offset) / 4)
        return false;
    layout.colorsOffset = offset;
    offset += layout.colorCount * 4;
    layout.bitsOffset = offset;

    const uint64_t rows = static_cast<uint64_t>(layout.height < 0 ? -int64_t(layout.height) : layout.height);
    if (layout.compression == BI_RGB || bitfields) {
        layout.stride = dibStride(layout.width, layout.bitCount);
        const uint64_t bits = uint64_t(layout.stride) * rows;
        if (bits > kMaximumBits || bits > size - offset)
            return false;
        layout.bitsSize = static_cast<size_t>(bits);
        return true;
    }
    // Compressed bits are only carried, never decoded: their size is stated.
    if (layout.sizeImage == 0 || layout.sizeImage > size - offset)
        return false;
    layout.bitsSize = layout.sizeImage;
    return true;
}

HBITMAP bitmapFromPackedDib(const unsigned char *data, size_t size)
{
    DibLayout layout;
    if (!parsePackedDib(data, size, layout) ||
        (layout.compression != BI_RGB && layout.compression != BI_BITFIELDS)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const LONG width = layout.width;
    const LONG height = layout.height < 0 ? -layout.height : layout.height;
    const bool topDown = layout.height < 0;
    const LONG rowBytes = BitmapObject::rowBytes(width, kScreenBitsPixel);
    std::vector<unsigned char> pixels(size_t(rowBytes) * size_t(height));
    const unsigned char *colors = data + layout.colorsOffset;
    const unsigned char *bits = data + layout.bitsOffset;
    const bool bitfields = layout.compression == BI_BITFIELDS;
    for (LONG y = 0; y < height; ++y) {
        const unsigned char *source = bits + layout.stride * size_t(topDown ? y : height - 1 - y);
        unsigned char *target = pixels.data() + size_t(rowBytes) * size_t(y);
        for (LONG x = 0; x < width; ++x) {
            BYTE blue = 0, green = 0, red = 0, extra = 0;
            switch (layout.bitCount) {
            case 1:
            case 4:
            case 8: {
                const size_t bit = size_t(x) * layout.bitCount;
                const unsigned byte = source[bit / 8];
                const unsigned index =
                    (byte >> (8 - layout.bitCount - bit % 8)) & ((1u << layout.bitCount) - 1);
                if (index < layout.colorCount) {
                    blue = colors[index * 4];
                    green = colors[index * 4 + 1];
                    red = colors[index * 4 + 2];
                }
                break;
            }
            case 16: {
                const DWORD value = readWord(source + size_t(x) * 2);
                // BI_RGB 16-bit pixels are 5-5-5.
                red = channel(value, bitfields ? layout.masks[0] : 0x7C00);
                green = channel(value, bitfields ? layout.masks[1] : 0x03E0);
                blue = channel(value, bitfields ? layout.masks[2] : 0x001F);
                break;
            }
            case 24:
                blue = source[size_t(x) * 3];
                green = source[size_t(x) * 3 + 1];
                red = source[size_t(x) * 3 + 2];
                break;
            case 32: {
                const unsigned char *pixel = source + size_t(x) * 4;
                if (bitfields) {
                    const DWORD value = readDword(pixel);
                    red = channel(value, layout.masks[0]);
                    green = channel(value, layout.masks[1]);
                    blue = channel(value, layout.masks[2]);
                    extra = channel(value, layout.masks[3]);
                } else {
                    blue = pixel[0];
                    green = pixel[1];
                    red = pixel[2];
                    extra = pixel[3]; // kept as it is, as a copy to the screen's format does
                }
                break;
            }
            default:
                break;
            }
            unsigned char *pixel = target + size_t(x) * 4;
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
            pixel[3] = extra;
        }
    }
    return createBitmapObject(width, height, kScreenBitsPixel, std::move(pixels));
}

std::vector<unsigned char> packedDibFromBitmap(HBITMAP handle, bool v5)
{
    auto bitmap = lookupGdiObjectAs<BitmapObject>(handle);
    if (!bitmap)
        return {};
    const LONG width = bitmap->width;
    const LONG height = bitmap->height;
    const WORD bitCount = bitmap->bitsPixel;
    const size_t stride = dibStride(width, bitCount);
    const bool bitfields = bitCount == 32;
    const DWORD compression = bitfields ? DWORD(BI_BITFIELDS) : DWORD(BI_RGB);
    const DWORD sizeImage = static_cast<DWORD>(stride * size_t(height));

    std::vector<unsigned char> out;
    if (v5) {
        BITMAPV5HEADER header{};
        header.bV5Size = kV5HeaderSize;
        header.bV5Width = width;
        header.bV5Height = height;
        header.bV5Planes = 1;
        header.bV5BitCount = bitCount;
        header.bV5Compression = compression;
        header.bV5SizeImage = sizeImage;
        if (bitfields) {
            header.bV5RedMask = kScreenRedMask;
            header.bV5GreenMask = kScreenGreenMask;
            header.bV5BlueMask = kScreenBlueMask;
        }
        header.bV5CSType = LCS_sRGB;
        header.bV5Intent = LCS_GM_IMAGES;
        appendStruct(out, header);
    } else {
        BITMAPINFOHEADER header{};
        header.biSize = kInfoHeaderSize;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = bitCount;
        header.biCompression = compression;
        header.biSizeImage = sizeImage;
        appendStruct(out, header);
        if (bitfields) {
            appendDword(out, kScreenRedMask);
            appendDword(out, kScreenGreenMask);
            appendDword(out, kScreenBlueMask);
        }
    }
    if (bitCount == 1) {
        appendDword(out, 0x00000000); // black
        appendDword(out, 0x00FFFFFF); // white
    }
    const size_t bitsStart = out.size();
    out.resize(bitsStart + stride * size_t(height), 0);
    // Only the pixels: the bitmap's own row padding is not carried into the DIB's.
    const size_t copied = std::min(stride, static_cast<size_t>((uint64_t(width) * bitCount + 7) / 8));
    for (LONG y = 0; y < height; ++y) {
        const unsigned char *source = bitmap->bits.data() + size_t(bitmap->widthBytes) * size_t(y);
        std::memcpy(out.data() + bitsStart + stride * size_t(height - 1 - y), source, copied);
    }
    return out;
}

std::vector<unsigned char> convertPackedDib(const unsigned char *data, size_t size, bool toV5)
{
    DibLayout layout;
    if (!parsePackedDib(data, size, layout))
        return {};
    const bool bitfields = layout.compression == BI_BITFIELDS;
    const DWORD sizeImage = layout.sizeImage ? layout.sizeImage : static_cast<DWORD>(layout.bitsSize);
    std::vector<unsigned char> out;
    if (toV5) {
        BITMAPV5HEADER header{};
        // The colour space of a V4 or V5 header is kept; its embedded profile is not carried.
        std::memcpy(&header, data, std::min<size_t>(layout.headerSize, kV5HeaderSize));
        if (layout.headerSize < kV4HeaderSize) {
            std::memset(reinterpret_cast<unsigned char *>(&header) + kInfoHeaderSize, 0,
                        kV5HeaderSize - kInfoHeaderSize);
            header.bV5CSType = LCS_sRGB;
        }
        if (layout.headerSize < kV5HeaderSize)
            header.bV5Intent = LCS_GM_IMAGES;
        header.bV5Size = kV5HeaderSize;
        header.bV5SizeImage = sizeImage;
        header.bV5ProfileData = 0;
        header.bV5ProfileSize = 0;
        header.bV5Reserved = 0;
        if (bitfields) {
            header.bV5RedMask = layout.masks[0];
            header.bV5GreenMask = layout.masks[1];
            header.bV5BlueMask = layout.masks[2];
            header.bV5AlphaMask = layout.masks[3];
        }
        appendStruct(out, header);
    } else {
        BITMAPINFOHEADER header{};
        std::memcpy(&header, data, kInfoHeaderSize);
        header.biSize = kInfoHeaderSize;
        header.biSizeImage = sizeImage;
        appendStruct(out, header);
        if (bitfields) {
            for (int i = 0; i < 3; ++i)
                appendDword(out, layout.masks[i]);
        }
    }
    out.insert(out.end(), data + layout.colorsOffset, data + layout.colorsOffset + layout.colorCount * 4);
    out.insert(out.end(), data + layout.bitsOffset, data + layout.bitsOffset + layout.bitsSize);
    return out;
}

} // namespace kplatform
