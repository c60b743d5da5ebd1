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

} // namespace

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
    const LONG total = static_cast<LONG>(bitmap->bits.size());
    if (!lpvBits)
        return total;
    const LONG count = std::max<LONG>(0, std::min(cb, total));
    std::memcpy(lpvBits, bitmap->bits.data(), static_cast<size_t>(count));
    return count;
}

LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void *pvBits)
{
    auto bitmap = lookupGdiObjectAs<BitmapObject>(hbm);
    if (!bitmap || !pvBits || bitmap->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t count = std::min<size_t>(cb, bitmap->bits.size());
    std::memcpy(bitmap->bits.data(), pvBits, count);
    return static_cast<LONG>(count);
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
    info.bmBits = nullptr; // a device-dependent bitmap has no bits of the caller's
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
    return removeGdiObject(ho, object->objectType()) ? TRUE : FALSE;
}

namespace kplatform {

HGDIOBJ copyGdiObject(HGDIOBJ handle)
{
    auto object = lookupGdiObject(handle);
    if (auto bitmap = std::dynamic_pointer_cast<BitmapObject>(object))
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
