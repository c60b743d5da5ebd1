// Compatible bitmaps, DIB sections, GetDIBits/SetDIBits and CopyImage. Every
// conversion between formats goes through the DIB row codec of dib.cpp; rows of
// the same format are copied as they are, so colour indices and spare bytes
// survive.
#include "devicecontexts.h"
#include "dib.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace kplatform {

namespace {

size_t dibStride(LONG width, WORD bitCount)
{
    return static_cast<size_t>(((uint64_t(width) * bitCount + 31) / 32) * 4);
}

size_t pixelBytes(LONG width, WORD bitCount)
{
    return static_cast<size_t>((uint64_t(width) * bitCount + 7) / 8);
}

// Rows of `a` that mean the same in `b` byte for byte (b's colour table begins with a's).
bool sameRows(const DibSectionFormat &a, const DibSectionFormat &b)
{
    if (a.header.biBitCount != b.header.biBitCount)
        return false;
    DWORD masksA[3], masksB[3];
    effectiveMasks(a, masksA);
    effectiveMasks(b, masksB);
    if (!std::equal(masksA, masksA + 3, masksB))
        return false;
    const DWORD alphaA = a.header.biCompression == BI_BITFIELDS ? a.alphaMask : 0;
    const DWORD alphaB = b.header.biCompression == BI_BITFIELDS ? b.alphaMask : 0;
    if (alphaA != alphaB && a.header.biBitCount != 32)
        return false;
    if (a.header.biBitCount > 8)
        return true;
    if (a.colors.size() > b.colors.size())
        return false;
    for (size_t i = 0; i < a.colors.size(); ++i) {
        if (a.colors[i].rgbRed != b.colors[i].rgbRed || a.colors[i].rgbGreen != b.colors[i].rgbGreen ||
            a.colors[i].rgbBlue != b.colors[i].rgbBlue)
            return false;
    }
    return true;
}

// The format GetDIBits reports for a bitmap asked with biBitCount 0: a DIB
// section's own, a 32-bit bitmap's as BI_BITFIELDS with the screen's masks.
DibSectionFormat reportedFormat(const BitmapObject &bitmap)
{
    DibSectionFormat format = storageFormat(bitmap);
    if (!bitmap.section && bitmap.bitsPixel == 32) {
        format.header.biCompression = BI_BITFIELDS;
        format.masks[0] = 0x00FF0000;
        format.masks[1] = 0x0000FF00;
        format.masks[2] = 0x000000FF;
    }
    return format;
}

// Writes one row of the working form into row y of the bitmap.
void storeRow(BitmapObject &bitmap, DibRowCodec &codec, LONG y, const unsigned char *pixels)
{
    std::vector<unsigned char> encoded(dibStride(bitmap.width, bitmap.bitsPixel));
    codec.encode(pixels, bitmap.width, encoded.data());
    std::memcpy(bitmap.row(y), encoded.data(), pixelBytes(bitmap.width, bitmap.bitsPixel));
}

// The format of a new bitmap compatible with a DC; false for a DC that is none.
struct CompatibleKind
{
    bool section = false;
    DibSectionFormat format; // a DIB section's
    WORD bitsPixel = kScreenBitsPixel;
};

bool compatibleKind(HDC hdc, CompatibleKind &kind)
{
    auto dc = lookupDc(hdc);
    if (!dc)
        return false;
    if (!dc->memory)
        return true;
    auto selected = dcBitmap(hdc);
    if (!selected)
        return true;
    if (selected->section) {
        kind.section = true;
        kind.format = *selected->section;
    }
    kind.bitsPixel = selected->bitsPixel;
    return true;
}

HBITMAP createCompatible(const CompatibleKind &kind, LONG width, LONG height)
{
    if (!kind.section)
        return createBitmapObject(width, height, kind.bitsPixel, {});
    DibSectionFormat format = kind.format;
    format.header.biWidth = width;
    format.header.biHeight = format.header.biHeight < 0 ? -height : height;
    return createDibSectionObject(format);
}

// Row y of the bitmap (from its top) for scan line `scan` of a DIB of `dibHeight`
// rows; -1 when the scan line lies outside the bitmap.
LONG bitmapRowOfScan(const BitmapObject &bitmap, LONG dibHeight, UINT scan)
{
    const bool topDown = dibHeight < 0;
    const LONG rows = topDown ? -dibHeight : dibHeight;
    const LONG y = topDown ? LONG(scan) : rows - 1 - LONG(scan);
    return y >= 0 && y < bitmap.height ? y : -1;
}

// Where the masks and the colour table of a BITMAPINFO lie.
unsigned char *colorTableOf(BITMAPINFO *info)
{
    auto *base = reinterpret_cast<unsigned char *>(info);
    size_t offset = info->bmiHeader.biSize;
    if (info->bmiHeader.biCompression == BI_BITFIELDS && info->bmiHeader.biSize == sizeof(BITMAPINFOHEADER))
        offset += 12;
    return base + offset;
}

} // namespace

} // namespace kplatform

using namespace kplatform;

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy)
{
    CompatibleKind kind;
    if (!compatibleKind(hdc, kind)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (cx == 0 || cy == 0)
        return stockMonochromeBitmap();
    return createCompatible(kind, cx, cy);
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection,
                                DWORD)
{
    if (ppvBits)
        *ppvBits = nullptr;
    if (hSection) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (usage == DIB_PAL_COLORS && !lookupDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DibSectionFormat format;
    if (!dibFormatFromInfo(pbmi, usage, dcPaletteEntries(hdc), format)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP bitmap = createDibSectionObject(format);
    if (bitmap && ppvBits)
        *ppvBits = lookupGdiObjectAs<BitmapObject>(bitmap)->bits.data();
    return bitmap;
}

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit, const void *pjBits,
                              const BITMAPINFO *pbmi, UINT iUsage)
{
    if (!pbmih || pbmih->biSize < sizeof(BITMAPINFOHEADER) || pbmih->biWidth < 0 ||
        pbmih->biHeight == LONG(0x80000000)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LONG width = pbmih->biWidth;
    const LONG height = pbmih->biHeight < 0 ? -pbmih->biHeight : pbmih->biHeight;
    HBITMAP bitmap = nullptr;
    if (hdc) {
        bitmap = CreateCompatibleBitmap(hdc, width, height);
    } else {
        bitmap = CreateBitmap(width, height, 1, 1, nullptr);
    }
    if (!bitmap || !(flInit & CBM_INIT))
        return bitmap;
    if (!pjBits || !pbmi || SetDIBits(hdc, bitmap, 0, UINT(height), pjBits, pbmi, iUsage) == 0) {
        DeleteObject(bitmap);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return bitmap;
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                     UINT usage)
{
    auto bitmap = lookupGdiObjectAs<BitmapObject>(hbm);
    if (!lookupDc(hdc) || !bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!lpbmi || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER &header = lpbmi->bmiHeader;
    if (!lpvBits && header.biBitCount == 0) {
        // Only the header, in the bitmap's own format; no colour table.
        const DibSectionFormat format = reportedFormat(*bitmap);
        header.biWidth = bitmap->width;
        header.biHeight = bitmap->height;
        header.biPlanes = 1;
        header.biBitCount = format.header.biBitCount;
        header.biCompression = format.header.biCompression;
        header.biSizeImage =
            static_cast<DWORD>(dibStride(bitmap->width, header.biBitCount) * size_t(bitmap->height));
        header.biXPelsPerMeter = 0;
        header.biYPelsPerMeter = 0;
        header.biClrUsed = 0;
        header.biClrImportant = 0;
        return bitmap->height;
    }

    // The DIB the caller asks for.
    const WORD bitCount = header.biBitCount;
    const bool bitfields = header.biCompression == BI_BITFIELDS;
    const bool knownDepth =
        bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
    if (!knownDepth || header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == LONG(0x80000000) ||
        !(header.biCompression == BI_RGB || (bitfields && (bitCount == 16 || bitCount == 32)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DibSectionFormat source = storageFormat(*bitmap);
    DibSectionFormat target;
    target.header = header;
    target.header.biSize = sizeof(BITMAPINFOHEADER);
    if (bitfields) {
        if (source.header.biBitCount == bitCount && source.header.biCompression == BI_BITFIELDS) {
            std::copy(source.masks, source.masks + 3, target.masks);
        } else if (bitCount == 16) {
            target.masks[0] = 0xF800;
            target.masks[1] = 0x07E0;
            target.masks[2] = 0x001F;
        } else {
            target.masks[0] = 0x00FF0000;
            target.masks[1] = 0x0000FF00;
            target.masks[2] = 0x000000FF;
        }
    }
    std::vector<PALETTEENTRY> palette;
    if (bitCount <= 8) {
        const size_t limit = size_t(1) << bitCount;
        const size_t count = header.biClrUsed ? std::min<size_t>(header.biClrUsed, limit) : limit;
        if (usage == DIB_PAL_COLORS) {
            // Indices 0, 1, ... into the DC's palette.
            palette = dcPaletteEntries(hdc);
            for (size_t i = 0; i < count; ++i) {
                const PALETTEENTRY entry = i < palette.size() ? palette[i] : PALETTEENTRY{0, 0, 0, 0};
                target.colors.push_back(RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0});
            }
        } else if (source.header.biBitCount == bitCount && !source.colors.empty()) {
            target.colors = source.colors;
        } else {
            target.colors = defaultColorTable(bitCount);
        }
        target.colors.resize(count, RGBQUAD{0, 0, 0, 0});
    }

    const LONG dibRows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const size_t stride = dibStride(header.biWidth, bitCount);
    header.biSizeImage = static_cast<DWORD>(stride * size_t(dibRows));
    unsigned char *table = colorTableOf(lpbmi);
    if (bitfields) {
        // A V4 or V5 header holds the masks; after a BITMAPINFOHEADER they come first.
        auto *masks = reinterpret_cast<unsigned char *>(lpbmi) + sizeof(BITMAPINFOHEADER);
        std::memcpy(masks, target.masks, sizeof target.masks);
    }
    for (size_t i = 0; i < target.colors.size(); ++i) {
        if (usage == DIB_PAL_COLORS) {
            const WORD index = static_cast<WORD>(i);
            std::memcpy(table + 2 * i, &index, 2);
        } else {
            std::memcpy(table + 4 * i, &target.colors[i], 4);
        }
    }
    if (!lpvBits)
        return dibRows;

    if (start >= UINT(dibRows))
        return 0;
    const UINT lines = std::min<UINT>(cLines, UINT(dibRows) - start);
    auto *out = static_cast<unsigned char *>(lpvBits);
    const bool raw = sameRows(source, target);
    const LONG width = std::min(header.biWidth, bitmap->width);
    DibRowCodec decoder(source);
    DibRowCodec encoder(target);
    std::vector<unsigned char> pixels(size_t(header.biWidth) * 4);
    for (UINT i = 0; i < lines; ++i) {
        unsigned char *row = out + stride * i;
        std::memset(row, 0, stride);
        const LONG y = bitmapRowOfScan(*bitmap, header.biHeight, start + i);
        if (y < 0)
            continue;
        if (raw) {
            std::memcpy(row, bitmap->row(y), pixelBytes(width, bitCount));
        } else {
            std::fill(pixels.begin(), pixels.end(), 0);
            decoder.decode(bitmap->row(y), width, pixels.data());
            encoder.encode(pixels.data(), header.biWidth, row);
        }
    }
    return static_cast<int>(lines);
}

int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits,
                     const BITMAPINFO *lpbmi, UINT ColorUse)
{
    auto bitmap = lookupGdiObjectAs<BitmapObject>(hbm);
    if (!bitmap || (ColorUse == DIB_PAL_COLORS && !lookupDc(hdc))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DibSectionFormat source;
    if (!lpBits || bitmap->stock || !dibFormatFromInfo(lpbmi, ColorUse, dcPaletteEntries(hdc), source)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LONG dibHeight = source.header.biHeight;
    const LONG dibRows = dibHeight < 0 ? -dibHeight : dibHeight;
    if (start >= UINT(dibRows))
        return 0;
    const UINT lines = std::min<UINT>(cLines, UINT(dibRows) - start);
    const size_t stride = dibStride(source.header.biWidth, source.header.biBitCount);
    const DibSectionFormat target = storageFormat(*bitmap);
    const bool raw = sameRows(source, target);
    const LONG width = std::min(source.header.biWidth, bitmap->width);
    DibRowCodec decoder(source);
    DibRowCodec encoder(target);
    const DibRowCodec existing(target);
    std::vector<unsigned char> pixels(size_t(bitmap->width) * 4);
    const auto *bits = static_cast<const unsigned char *>(lpBits);
    // The rows given are those of scan lines start, start + 1, ...
    for (UINT i = 0; i < lines; ++i) {
        const LONG y = bitmapRowOfScan(*bitmap, dibHeight, start + i);
        if (y < 0)
            continue;
        const unsigned char *row = bits + stride * i;
        if (raw) {
            std::memcpy(bitmap->row(y), row, pixelBytes(width, target.header.biBitCount));
            continue;
        }
        // Pixels beyond the DIB's width keep what the bitmap has.
        existing.decode(bitmap->row(y), bitmap->width, pixels.data());
        decoder.decode(row, width, pixels.data());
        storeRow(*bitmap, encoder, y, pixels.data());
    }
    return static_cast<int>(lines);
}

HANDLE WINAPI CopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags)
{
    if (type != IMAGE_BITMAP) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto source = lookupGdiObjectAs<BitmapObject>(h);
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LONG width = cx ? cx : source->width;
    const LONG height = cy ? cy : source->height;
    const bool monochrome = (flags & LR_MONOCHROME) || source->bitsPixel == 1;
    const bool section = (flags & LR_CREATEDIBSECTION) != 0;
    const WORD depth = monochrome        ? 1
                       : section         ? source->bitsPixel
                       : source->section ? kScreenBitsPixel
                                         : source->bitsPixel;
    if ((flags & LR_COPYRETURNORG) && width == source->width && height == source->height &&
        depth == source->bitsPixel && section == bool(source->section))
        return h;

    HBITMAP copy = nullptr;
    if (section) {
        DibSectionFormat format = storageFormat(*source);
        format.header.biWidth = width;
        format.header.biHeight = format.header.biHeight < 0 ? -height : height;
        if (depth != format.header.biBitCount) {
            format.header.biBitCount = depth;
            format.header.biCompression = BI_RGB;
            format.colors = defaultColorTable(depth);
        }
        format.header.biClrUsed = DWORD(format.colors.size());
        copy = createDibSectionObject(format);
    } else {
        copy = createBitmapObject(width, height, depth, {});
    }
    auto target = lookupGdiObjectAs<BitmapObject>(copy);
    if (!target)
        return nullptr;
    const DibSectionFormat sourceFormat = storageFormat(*source);
    const DibSectionFormat targetFormat = storageFormat(*target);
    if (width == source->width && height == source->height && sameRows(sourceFormat, targetFormat)) {
        for (LONG y = 0; y < height; ++y)
            std::memcpy(target->row(y), source->row(y), pixelBytes(width, depth));
    } else {
        // Stretched by taking the nearest source pixel, as COLORONCOLOR does.
        const std::vector<unsigned char> pixels = bitmapPixels(*source);
        DibRowCodec encoder(targetFormat);
        std::vector<unsigned char> row(size_t(width) * 4);
        for (LONG y = 0; y < height; ++y) {
            const LONG sourceY = LONG(int64_t(y) * source->height / height);
            const unsigned char *sourceRow = pixels.data() + size_t(source->width) * 4 * size_t(sourceY);
            for (LONG x = 0; x < width; ++x) {
                const LONG sourceX = LONG(int64_t(x) * source->width / width);
                std::memcpy(row.data() + size_t(x) * 4, sourceRow + size_t(sourceX) * 4, 4);
            }
            storeRow(*target, encoder, y, row.data());
        }
    }
    if (flags & LR_COPYDELETEORG)
        DeleteObject(h);
    return copy;
}
