// Packed DIBs: parsing, decoding to screen-compatible bitmaps, and the headers
// of CF_DIB and CF_DIBV5.
#include "dib.h"

#include "littleendian.h"

#include <windows.h>

#include <algorithm>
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

template <typename T> void appendStruct(std::vector<unsigned char> &out, const T &value)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

size_t dibStride(LONG width, WORD bitCount)
{
    return static_cast<size_t>(((uint64_t(width) * bitCount + 31) / 32) * 4);
}

} // namespace

MaskField maskField(DWORD mask)
{
    MaskField field;
    field.mask = mask;
    if (!mask)
        return field;
    while (!((mask >> field.shift) & 1))
        ++field.shift;
    const DWORD bits = mask >> field.shift;
    // Bounded by the pixel's 32 bits: an all-ones mask ends the count there.
    while (field.width < 32 - field.shift && ((bits >> field.width) & 1))
        ++field.width;
    return field;
}

bool validColorMask(DWORD mask, WORD bitCount)
{
    if (!mask || (bitCount < 32 && (mask >> bitCount) != 0))
        return false;
    const MaskField field = maskField(mask);
    return (((uint64_t(1) << field.width) - 1) << field.shift) == mask;
}

namespace {

// The masks a BI_BITFIELDS header states: three colour masks, and an alpha
// mask that may be absent (0).
bool validBitfields(const DWORD masks[3], DWORD alphaMask, WORD bitCount)
{
    for (int i = 0; i < 3; ++i) {
        if (!validColorMask(masks[i], bitCount))
            return false;
    }
    return alphaMask == 0 || validColorMask(alphaMask, bitCount);
}

// One colour channel out of a masked pixel value, scaled to 8 bits.
BYTE channel(DWORD value, const MaskField &field)
{
    if (!field.width)
        return 0;
    const DWORD part = (value & field.mask) >> field.shift;
    if (field.width >= 8)
        return static_cast<BYTE>(part >> (field.width - 8));
    const DWORD maximum = (DWORD(1) << field.width) - 1;
    return static_cast<BYTE>((part * 255 + maximum / 2) / maximum);
}

// A DIB section's own format, rows bottom up.
std::vector<unsigned char> packedDibFromSection(const BitmapObject &bitmap, bool v5)
{
    const DibSectionFormat &format = *bitmap.section;
    BITMAPINFOHEADER header = format.header;
    header.biSize = kInfoHeaderSize;
    header.biHeight = bitmap.height;
    header.biSizeImage = static_cast<DWORD>(size_t(bitmap.widthBytes) * size_t(bitmap.height));
    std::vector<unsigned char> out;
    appendStruct(out, header);
    if (header.biCompression == BI_BITFIELDS) {
        for (DWORD mask : format.masks)
            appendDword(out, mask);
    }
    for (const RGBQUAD &color : format.colors)
        appendStruct(out, color);
    for (LONG y = bitmap.height - 1; y >= 0; --y) {
        const unsigned char *row = bitmap.row(y);
        out.insert(out.end(), row, row + bitmap.widthBytes);
    }
    if (!v5)
        return out;
    std::vector<unsigned char> converted = convertPackedDib(out.data(), out.size(), true);
    if (header.biCompression == BI_BITFIELDS && converted.size() >= kV5HeaderSize) {
        BITMAPV5HEADER v5header;
        std::memcpy(&v5header, converted.data(), sizeof v5header);
        v5header.bV5AlphaMask = format.alphaMask;
        std::memcpy(converted.data(), &v5header, sizeof v5header);
    }
    return converted;
}

// The sizes and depths a DIB header may state: a positive width, a height of
// either sign but not zero (nor one that cannot be negated), one plane, and
// one of the depths Windows defines.
bool validDibShape(LONG width, LONG height, WORD planes, WORD bitCount)
{
    if (width <= 0 || height == 0 || height == LONG(0x80000000) || planes != 1)
        return false;
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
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
    if (!validDibShape(layout.width, layout.height, planes, layout.bitCount))
        return false;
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
        if (!validBitfields(layout.masks, layout.masks[3], layout.bitCount))
            return false;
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
    DibSectionFormat format;
    format.header.biBitCount = layout.bitCount;
    format.header.biCompression = layout.compression;
    std::copy(layout.masks, layout.masks + 3, format.masks);
    format.alphaMask = layout.masks[3];
    format.colors.resize(layout.colorCount);
    if (layout.colorCount)
        std::memcpy(format.colors.data(), data + layout.colorsOffset, layout.colorCount * 4);
    DibRowCodec codec(format);
    const LONG rowBytes = BitmapObject::rowBytes(width, kScreenBitsPixel);
    std::vector<unsigned char> pixels(size_t(rowBytes) * size_t(height));
    const unsigned char *bits = data + layout.bitsOffset;
    for (LONG y = 0; y < height; ++y) {
        const unsigned char *source = bits + layout.stride * size_t(topDown ? y : height - 1 - y);
        codec.decode(source, width, pixels.data() + size_t(rowBytes) * size_t(y));
    }
    return createBitmapObject(width, height, kScreenBitsPixel, std::move(pixels));
}

std::vector<unsigned char> packedDibFromBitmap(HBITMAP handle, bool v5)
{
    auto bitmap = lookupGdiObjectAs<BitmapObject>(handle);
    if (!bitmap)
        return {};
    if (bitmap->section)
        return packedDibFromSection(*bitmap, v5);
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

void effectiveMasks(const DibSectionFormat &format, DWORD masks[3])
{
    const bool bitfields = format.header.biCompression == BI_BITFIELDS;
    if (format.header.biBitCount == 16) {
        masks[0] = bitfields ? format.masks[0] : 0x7C00;
        masks[1] = bitfields ? format.masks[1] : 0x03E0;
        masks[2] = bitfields ? format.masks[2] : 0x001F;
    } else if (format.header.biBitCount == 32) {
        masks[0] = bitfields ? format.masks[0] : kScreenRedMask;
        masks[1] = bitfields ? format.masks[1] : kScreenGreenMask;
        masks[2] = bitfields ? format.masks[2] : kScreenBlueMask;
    } else {
        masks[0] = masks[1] = masks[2] = 0;
    }
}

std::vector<RGBQUAD> defaultColorTable(WORD bitCount)
{
    auto rgb = [](BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; };
    std::vector<RGBQUAD> table;
    if (bitCount == 1) {
        table = {rgb(0, 0, 0), rgb(0xFF, 0xFF, 0xFF)};
    } else if (bitCount == 4) {
        table = {rgb(0x00, 0x00, 0x00), rgb(0x80, 0x00, 0x00), rgb(0x00, 0x80, 0x00), rgb(0x80, 0x80, 0x00),
                 rgb(0x00, 0x00, 0x80), rgb(0x80, 0x00, 0x80), rgb(0x00, 0x80, 0x80), rgb(0xC0, 0xC0, 0xC0),
                 rgb(0x80, 0x80, 0x80), rgb(0xFF, 0x00, 0x00), rgb(0x00, 0xFF, 0x00), rgb(0xFF, 0xFF, 0x00),
                 rgb(0x00, 0x00, 0xFF), rgb(0xFF, 0x00, 0xFF), rgb(0x00, 0xFF, 0xFF), rgb(0xFF, 0xFF, 0xFF)};
    } else if (bitCount == 8) {
        std::vector<PALETTEENTRY> reserved(20);
        GetPaletteEntries(stockDefaultPalette(), 0, 20, reserved.data());
        for (int i = 0; i < 10; ++i)
            table.push_back(
                rgb(reserved[size_t(i)].peRed, reserved[size_t(i)].peGreen, reserved[size_t(i)].peBlue));
        static const BYTE levels[6] = {0x00, 0x33, 0x66, 0x99, 0xCC, 0xFF};
        for (BYTE red : levels)
            for (BYTE green : levels)
                for (BYTE blue : levels)
                    table.push_back(rgb(red, green, blue));
        // Twenty greys fill the rest between the cube and the last reserved colours.
        for (int i = 1; i <= 20; ++i) {
            const BYTE grey = static_cast<BYTE>(i * 255 / 21);
            table.push_back(rgb(grey, grey, grey));
        }
        for (int i = 10; i < 20; ++i)
            table.push_back(
                rgb(reserved[size_t(i)].peRed, reserved[size_t(i)].peGreen, reserved[size_t(i)].peBlue));
    }
    return table;
}

bool dibFormatFromInfo(const BITMAPINFO *info, UINT usage, const std::vector<PALETTEENTRY> &palette,
                       DibSectionFormat &format)
{
    if (!info || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS))
        return false;
    const BITMAPINFOHEADER &header = info->bmiHeader;
    if (header.biSize < kInfoHeaderSize ||
        !validDibShape(header.biWidth, header.biHeight, header.biPlanes, header.biBitCount))
        return false;
    const bool bitfields = header.biCompression == BI_BITFIELDS;
    if (header.biCompression != BI_RGB &&
        !(bitfields && (header.biBitCount == 16 || header.biBitCount == 32)))
        return false;
    format = DibSectionFormat();
    std::memcpy(&format.header, &header, kInfoHeaderSize);
    format.header.biSize = kInfoHeaderSize;
    const auto *base = reinterpret_cast<const unsigned char *>(info);
    size_t tableOffset = header.biSize;
    if (bitfields) {
        // After a BITMAPINFOHEADER the masks come first; a V4 or V5 header holds them.
        for (int i = 0; i < 3; ++i)
            format.masks[i] = readDword(base + kInfoHeaderSize + 4 * size_t(i));
        if (header.biSize == kInfoHeaderSize)
            tableOffset += 12;
        else if (header.biSize >= 56)
            format.alphaMask = readDword(base + 52);
        if (!validBitfields(format.masks, format.alphaMask, header.biBitCount))
            return false;
    }
    if (header.biBitCount <= 8) {
        const size_t limit = size_t(1) << header.biBitCount;
        const size_t count = header.biClrUsed ? std::min<size_t>(header.biClrUsed, limit) : limit;
        format.colors.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (usage == DIB_RGB_COLORS) {
                std::memcpy(&format.colors[i], base + tableOffset + 4 * i, 4);
                format.colors[i].rgbReserved = 0;
            } else {
                const WORD index = readWord(base + tableOffset + 2 * i);
                const PALETTEENTRY entry = index < palette.size() ? palette[index] : PALETTEENTRY{0, 0, 0, 0};
                format.colors[i] = RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0};
            }
        }
    }
    format.header.biClrUsed = header.biBitCount <= 8 ? DWORD(format.colors.size()) : 0;
    return true;
}

DibRowCodec::DibRowCodec(const DibSectionFormat &format)
    : m_bitCount(format.header.biBitCount), m_colors(format.colors)
{
    DWORD masks[3];
    effectiveMasks(format, masks);
    const DWORD alphaMask = format.header.biCompression == BI_BITFIELDS ? format.alphaMask : 0;
    for (int i = 0; i < 3; ++i)
        m_fields[i] = maskField(masks[i]);
    m_alphaField = maskField(alphaMask);
    m_screenMasks = m_bitCount == 32 && masks[0] == kScreenRedMask && masks[1] == kScreenGreenMask &&
                    masks[2] == kScreenBlueMask && (alphaMask == 0 || alphaMask == 0xFF000000u);
}

void DibRowCodec::decode(const unsigned char *row, LONG width, unsigned char *pixels) const
{
    for (LONG x = 0; x < width; ++x) {
        BYTE blue = 0, green = 0, red = 0, extra = 0;
        switch (m_bitCount) {
        case 1:
        case 4:
        case 8: {
            const size_t bit = size_t(x) * m_bitCount;
            const unsigned index = (row[bit / 8] >> (8 - m_bitCount - bit % 8)) & ((1u << m_bitCount) - 1);
            if (index < m_colors.size()) {
                blue = m_colors[index].rgbBlue;
                green = m_colors[index].rgbGreen;
                red = m_colors[index].rgbRed;
            }
            break;
        }
        case 16: {
            const DWORD value = readWord(row + size_t(x) * 2);
            red = channel(value, m_fields[0]);
            green = channel(value, m_fields[1]);
            blue = channel(value, m_fields[2]);
            break;
        }
        case 24:
            blue = row[size_t(x) * 3];
            green = row[size_t(x) * 3 + 1];
            red = row[size_t(x) * 3 + 2];
            break;
        case 32: {
            const unsigned char *pixel = row + size_t(x) * 4;
            if (m_screenMasks) {
                // The screen's own layout: the fourth byte is kept as it is, as a copy to it does.
                blue = pixel[0];
                green = pixel[1];
                red = pixel[2];
                extra = pixel[3];
            } else {
                const DWORD value = readDword(pixel);
                red = channel(value, m_fields[0]);
                green = channel(value, m_fields[1]);
                blue = channel(value, m_fields[2]);
                extra = channel(value, m_alphaField);
            }
            break;
        }
        default:
            break;
        }
        unsigned char *pixel = pixels + size_t(x) * 4;
        pixel[0] = blue;
        pixel[1] = green;
        pixel[2] = red;
        pixel[3] = extra;
    }
}

namespace {

// An 8-bit channel placed into a mask's field.
DWORD place(BYTE value, const MaskField &field)
{
    if (!field.width)
        return 0;
    DWORD part = 0;
    if (field.width >= 8)
        part = DWORD(value) << (field.width - 8);
    else
        part = (DWORD(value) * ((DWORD(1) << field.width) - 1) + 127) / 255;
    return (part << field.shift) & field.mask;
}

} // namespace

BYTE DibRowCodec::nearest(BYTE red, BYTE green, BYTE blue)
{
    const DWORD key = DWORD(red) << 16 | DWORD(green) << 8 | blue;
    for (const auto &seen : m_recent) {
        if (seen.first == key)
            return seen.second;
    }
    BYTE best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < m_colors.size(); ++i) {
        const long dr = long(red) - m_colors[i].rgbRed;
        const long dg = long(green) - m_colors[i].rgbGreen;
        const long db = long(blue) - m_colors[i].rgbBlue;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<BYTE>(i);
            bestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    if (m_recent.size() >= 64)
        m_recent.erase(m_recent.begin());
    m_recent.emplace_back(key, best);
    return best;
}

void DibRowCodec::encode(const unsigned char *pixels, LONG width, unsigned char *row)
{
    if (m_bitCount <= 8)
        std::memset(row, 0, static_cast<size_t>((uint64_t(width) * m_bitCount + 7) / 8));
    for (LONG x = 0; x < width; ++x) {
        const unsigned char *pixel = pixels + size_t(x) * 4;
        const BYTE blue = pixel[0], green = pixel[1], red = pixel[2];
        switch (m_bitCount) {
        case 1:
        case 4:
        case 8: {
            const size_t bit = size_t(x) * m_bitCount;
            row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | nearest(red, green, blue)
                                                                         << (8 - m_bitCount - bit % 8));
            break;
        }
        case 16: {
            const DWORD value = place(red, m_fields[0]) | place(green, m_fields[1]) | place(blue, m_fields[2]);
            row[size_t(x) * 2] = static_cast<unsigned char>(value);
            row[size_t(x) * 2 + 1] = static_cast<unsigned char>(value >> 8);
            break;
        }
        case 24:
            row[size_t(x) * 3] = blue;
            row[size_t(x) * 3 + 1] = green;
            row[size_t(x) * 3 + 2] = red;
            break;
        case 32: {
            DWORD value = 0;
            if (m_screenMasks)
                value = DWORD(blue) | DWORD(green) << 8 | DWORD(red) << 16 | DWORD(pixel[3]) << 24;
            else
                value = place(red, m_fields[0]) | place(green, m_fields[1]) | place(blue, m_fields[2]) |
                        place(pixel[3], m_alphaField);
            for (int i = 0; i < 4; ++i)
                row[size_t(x) * 4 + size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
            break;
        }
        default:
            break;
        }
    }
}

DibSectionFormat storageFormat(const BitmapObject &bitmap)
{
    if (bitmap.section)
        return *bitmap.section;
    DibSectionFormat format;
    format.header.biSize = kInfoHeaderSize;
    format.header.biWidth = bitmap.width;
    format.header.biHeight = bitmap.height;
    format.header.biPlanes = 1;
    format.header.biBitCount = bitmap.bitsPixel;
    format.header.biCompression = BI_RGB;
    if (bitmap.bitsPixel == 1)
        format.colors = defaultColorTable(1);
    return format;
}

std::vector<unsigned char> bitmapPixels(const BitmapObject &bitmap)
{
    DibRowCodec codec(storageFormat(bitmap));
    std::vector<unsigned char> pixels(size_t(bitmap.width) * 4 * size_t(bitmap.height));
    for (LONG y = 0; y < bitmap.height; ++y)
        codec.decode(bitmap.row(y), bitmap.width, pixels.data() + size_t(bitmap.width) * 4 * size_t(y));
    return pixels;
}

} // namespace kplatform
