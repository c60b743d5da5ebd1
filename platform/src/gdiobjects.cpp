// The GDI handle table and device-dependent bitmaps.
#include "gdiobjects.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace kplatform {

namespace {

// Pixels a bitmap may hold: beyond this the allocation fails cleanly.
const uint64_t kMaximumBitmapBytes = uint64_t(1) << 30;

struct GdiTable
{
    std::mutex mutex;
    std::map<HGDIOBJ, std::shared_ptr<GdiObject>> objects;
    uint32_t next = 0x10;
};

GdiTable &table()
{
    static GdiTable gdi;
    return gdi;
}

// The kind lives in the top byte of a handle, as in Windows' own GDI handles.
uint32_t handlePrefix(DWORD objectType)
{
    switch (objectType) {
    case OBJ_BITMAP:
        return 0x05;
    case OBJ_PAL:
        return 0x08;
    case OBJ_METAFILE:
        return 0x26;
    case OBJ_ENHMETAFILE:
        return 0x46;
    default:
        return 0x01;
    }
}

} // namespace

std::mutex &selectionMutex()
{
    static std::mutex mutex;
    return mutex;
}

HBITMAP stockMonochromeBitmap()
{
    static HBITMAP stock = [] {
        auto bitmap = std::make_shared<BitmapObject>();
        bitmap->width = 1;
        bitmap->height = 1;
        bitmap->bitsPixel = 1;
        bitmap->widthBytes = BitmapObject::rowBytes(1, 1);
        bitmap->bits.assign(static_cast<size_t>(bitmap->widthBytes), 0);
        bitmap->stock = true;
        return static_cast<HBITMAP>(insertGdiObject(bitmap));
    }();
    return stock;
}

HPALETTE stockDefaultPalette()
{
    static HPALETTE stock = [] {
        // The colours Windows reserves: the first ten and the last ten of a 256-colour palette.
        static const BYTE colors[20][3] = {
            {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
            {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
            {0xC0, 0xDC, 0xC0}, {0xA6, 0xCA, 0xF0}, {0xFF, 0xFB, 0xF0}, {0xA0, 0xA0, 0xA4},
            {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
            {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};
        auto palette = std::make_shared<PaletteObject>();
        for (const auto &color : colors)
            palette->entries.push_back(PALETTEENTRY{color[0], color[1], color[2], 0});
        palette->stock = true;
        return static_cast<HPALETTE>(insertGdiObject(palette));
    }();
    return stock;
}

std::vector<unsigned char> BitmapObject::pixelsTopDown() const
{
    if (!section)
        return bits;
    const size_t packed = size_t(rowBytes(width, bitsPixel));
    std::vector<unsigned char> out(packed * size_t(height));
    for (LONG y = 0; y < height; ++y)
        std::memcpy(out.data() + packed * size_t(y), row(y), packed);
    return out;
}

size_t BitmapObject::setPixelsTopDown(const unsigned char *data, size_t size)
{
    if (!section) {
        const size_t count = std::min(size, bits.size());
        std::memcpy(bits.data(), data, count);
        return count;
    }
    const size_t packed = size_t(rowBytes(width, bitsPixel));
    size_t copied = 0;
    for (LONG y = 0; y < height && copied < size; ++y) {
        const size_t count = std::min(packed, size - copied);
        std::memcpy(row(y), data + copied, count);
        copied += count;
    }
    return copied;
}

HBITMAP createDibSectionObject(const DibSectionFormat &format)
{
    const LONG width = format.header.biWidth;
    const LONG height = format.header.biHeight < 0 ? -format.header.biHeight : format.header.biHeight;
    const WORD depth = format.header.biBitCount;
    const uint64_t stride = ((uint64_t(width) * depth + 31) / 32) * 4;
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (stride * uint64_t(height) > kMaximumBitmapBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPixel = depth;
    bitmap->widthBytes = static_cast<LONG>(stride);
    bitmap->bits.assign(static_cast<size_t>(stride * uint64_t(height)), 0);
    bitmap->section = std::make_unique<DibSectionFormat>(format);
    bitmap->section->header.biSizeImage = static_cast<DWORD>(stride * uint64_t(height));
    return static_cast<HBITMAP>(insertGdiObject(bitmap));
}

HGDIOBJ insertGdiObject(std::shared_ptr<GdiObject> object)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    const uint32_t prefix = handlePrefix(object->objectType()) << 24;
    HGDIOBJ handle = nullptr;
    do {
        handle = reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(prefix | (table().next & 0xFFFFFFu)));
        table().next += 4;
    } while (table().objects.count(handle));
    table().objects.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<GdiObject> lookupGdiObject(HGDIOBJ handle)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    auto found = table().objects.find(handle);
    return found == table().objects.end() ? nullptr : found->second;
}

bool removeGdiObject(HGDIOBJ handle, DWORD objectType)
{
    std::shared_ptr<GdiObject> removed;
    std::lock_guard<std::mutex> lock(table().mutex);
    auto found = table().objects.find(handle);
    if (found == table().objects.end() || found->second->objectType() != objectType)
        return false;
    if (found->second->stock)
        return true;
    removed = std::move(found->second); // destroyed after the lock is released
    table().objects.erase(found);
    return true;
}

HBITMAP createBitmapObject(LONG width, LONG height, WORD bitsPixel, std::vector<unsigned char> bits)
{
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint64_t rowBytes = ((uint64_t(width) * bitsPixel + 15) / 16) * 2;
    if (rowBytes * uint64_t(height) > kMaximumBitmapBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPixel = bitsPixel;
    bitmap->widthBytes = static_cast<LONG>(rowBytes);
    bitmap->bits = std::move(bits);
    bitmap->bits.resize(static_cast<size_t>(rowBytes * uint64_t(height)), 0);
    return static_cast<HBITMAP>(insertGdiObject(bitmap));
}

} // namespace kplatform

using namespace kplatform;

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits)
{
    if (nWidth < 0 || nHeight < 0 || nPlanes != 1 || (nBitCount != 1 && nBitCount != 24 && nBitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (nWidth == 0 || nHeight == 0)
        return stockMonochromeBitmap();
    std::vector<unsigned char> bits;
    if (lpBits) {
        const uint64_t size =
            uint64_t(BitmapObject::rowBytes(nWidth, static_cast<WORD>(nBitCount))) * nHeight;
        if (size <= uint64_t(1) << 30) {
            const auto *begin = static_cast<const unsigned char *>(lpBits);
            bits.assign(begin, begin + size);
        }
    }
    return createBitmapObject(nWidth, nHeight, static_cast<WORD>(nBitCount), std::move(bits));
}

LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits)
{
    auto bitmap = lookupGdiObjectAs<BitmapObject>(hbit);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::vector<unsigned char> pixels = bitmap->pixelsTopDown();
    const LONG total = static_cast<LONG>(pixels.size());
    if (!lpvBits)
        return total;
    const LONG count = std::max<LONG>(0, std::min(cb, total));
    std::memcpy(lpvBits, pixels.data(), static_cast<size_t>(count));
    return count;
}

LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void *pvBits)
{
    auto bitmap = lookupGdiObjectAs<BitmapObject>(hbm);
    if (!bitmap || !pvBits || bitmap->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<LONG>(bitmap->setPixelsTopDown(static_cast<const unsigned char *>(pvBits), cb));
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv)
{
    auto object = lookupGdiObject(h);
    if (auto palette = std::dynamic_pointer_cast<PaletteObject>(object)) {
        if (!pv)
            return sizeof(WORD);
        if (c < static_cast<int>(sizeof(WORD))) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        const WORD count = static_cast<WORD>(palette->entries.size());
        std::memcpy(pv, &count, sizeof count);
        return sizeof(WORD);
    }
    auto bitmap = std::dynamic_pointer_cast<BitmapObject>(object);
    if (!bitmap) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // Asked for the size, a DIB section answers with that of a BITMAP too.
    if (!pv)
        return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    BITMAP info{};
    info.bmType = 0;
    info.bmWidth = bitmap->width;
    info.bmHeight = bitmap->height;
    info.bmWidthBytes = bitmap->widthBytes;
    info.bmPlanes = 1;
    info.bmBitsPixel = bitmap->bitsPixel;
    // A device-dependent bitmap has no bits of the caller's; a DIB section's are theirs to write.
    info.bmBits = bitmap->section ? bitmap->bits.data() : nullptr;
    if (bitmap->section && c >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION section{};
        section.dsBm = info;
        section.dsBmih = bitmap->section->header;
        if (section.dsBmih.biCompression == BI_BITFIELDS)
            std::copy(bitmap->section->masks, bitmap->section->masks + 3, section.dsBitfields);
        section.dshSection = nullptr;
        section.dsOffset = 0;
        std::memcpy(pv, &section, sizeof(section));
        return sizeof(DIBSECTION);
    }
    std::memcpy(pv, &info, sizeof(info));
    return sizeof(BITMAP);
}

DWORD WINAPI GetObjectType(HGDIOBJ h)
{
    auto object = lookupGdiObject(h);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return object->objectType();
}

BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    auto object = lookupGdiObject(ho);
    if (!object || !object->deletedByDeleteObject()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto bitmap = std::dynamic_pointer_cast<BitmapObject>(object)) {
        // A bitmap selected into a DC stays until the DC lets it go.
        std::lock_guard<std::mutex> lock(selectionMutex());
        if (bitmap->selectedInto && !bitmap->stock) {
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
        return removeGdiObject(ho, OBJ_BITMAP) ? TRUE : FALSE;
    }
    return removeGdiObject(ho, object->objectType()) ? TRUE : FALSE;
}

namespace kplatform {

HGDIOBJ copyGdiObject(HGDIOBJ handle)
{
    auto object = lookupGdiObject(handle);
    auto bitmap = std::dynamic_pointer_cast<BitmapObject>(object);
    if (bitmap && bitmap->section) {
        HBITMAP copy = createDibSectionObject(*bitmap->section);
        if (auto target = lookupGdiObjectAs<BitmapObject>(copy))
            std::copy(bitmap->bits.begin(), bitmap->bits.end(), target->bits.begin());
        return copy;
    }
    if (bitmap)
        return createBitmapObject(bitmap->width, bitmap->height, bitmap->bitsPixel, bitmap->pixelsTopDown());
    if (auto palette = std::dynamic_pointer_cast<PaletteObject>(object)) {
        auto copy = std::make_shared<PaletteObject>();
        copy->entries = palette->entries;
        return insertGdiObject(copy);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

} // namespace kplatform

HPALETTE WINAPI CreatePalette(const LOGPALETTE *plpal)
{
    if (!plpal || plpal->palVersion != 0x300 || plpal->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto palette = std::make_shared<PaletteObject>();
    palette->entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
    return static_cast<HPALETTE>(insertGdiObject(palette));
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries)
{
    auto palette = lookupGdiObjectAs<PaletteObject>(hpal);
    if (!palette) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const UINT total = static_cast<UINT>(palette->entries.size());
    if (!pPalEntries)
        return total;
    if (iStart >= total)
        return 0;
    const UINT count = std::min(cEntries, total - iStart);
    std::copy(palette->entries.begin() + iStart, palette->entries.begin() + iStart + count, pPalEntries);
    return count;
}
