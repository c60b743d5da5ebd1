// Screen and memory device contexts and what they select.
#include "devicecontexts.h"

#include <windows.h>

namespace kplatform {

namespace {

HDC newDc(bool memory)
{
    auto dc = std::make_shared<DcObject>();
    dc->memory = memory;
    dc->bitmap = memory ? stockMonochromeBitmap() : nullptr;
    dc->palette = stockDefaultPalette();
    return static_cast<HDC>(insertGdiObject(dc));
}

// Lets the DC's bitmap go and removes the DC.
BOOL destroyDc(HDC hdc, bool memory)
{
    auto dc = lookupDc(hdc);
    if (!dc || dc->memory != memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(selectionMutex());
        if (auto bitmap = lookupGdiObjectAs<BitmapObject>(dc->bitmap)) {
            if (bitmap->selectedInto == hdc)
                bitmap->selectedInto = nullptr;
        }
        dc->bitmap = nullptr;
    }
    return removeGdiObject(hdc, dc->objectType()) ? TRUE : FALSE;
}

} // namespace

std::shared_ptr<DcObject> lookupDc(HDC hdc)
{
    return lookupGdiObjectAs<DcObject>(hdc);
}

std::vector<PALETTEENTRY> dcPaletteEntries(HDC hdc)
{
    HPALETTE handle = stockDefaultPalette();
    if (auto dc = lookupDc(hdc)) {
        std::lock_guard<std::mutex> lock(selectionMutex());
        handle = dc->palette;
    }
    auto palette = lookupGdiObjectAs<PaletteObject>(handle);
    if (!palette)
        palette = lookupGdiObjectAs<PaletteObject>(stockDefaultPalette());
    return palette ? palette->entries : std::vector<PALETTEENTRY>();
}

std::shared_ptr<BitmapObject> dcBitmap(HDC hdc)
{
    auto dc = lookupDc(hdc);
    if (!dc)
        return nullptr;
    std::lock_guard<std::mutex> lock(selectionMutex());
    return lookupGdiObjectAs<BitmapObject>(dc->bitmap);
}

} // namespace kplatform

using namespace kplatform;

HDC WINAPI GetDC(HWND hWnd)
{
    if (hWnd && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return newDc(false);
}

int WINAPI ReleaseDC(HWND, HDC hDC)
{
    return destroyDc(hDC, false) ? 1 : 0;
}

HDC WINAPI CreateCompatibleDC(HDC hdc)
{
    if (hdc && !lookupDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return newDc(true);
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    // A DC from GetDC goes with ReleaseDC.
    return destroyDc(hdc, true);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
{
    auto dc = lookupDc(hdc);
    auto object = lookupGdiObject(h);
    if (!dc || !object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto bitmap = std::dynamic_pointer_cast<BitmapObject>(object);
    if (!bitmap || !dc->memory) {
        // Bitmaps go only into memory DCs; palettes go with SelectPalette.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(selectionMutex());
    if (!bitmap->stock && bitmap->selectedInto && bitmap->selectedInto != hdc) {
        SetLastError(ERROR_BUSY);
        return nullptr;
    }
    HBITMAP previous = dc->bitmap;
    if (previous != h) {
        if (auto old = lookupGdiObjectAs<BitmapObject>(previous)) {
            if (old->selectedInto == hdc)
                old->selectedInto = nullptr;
        }
        if (!bitmap->stock)
            bitmap->selectedInto = hdc;
        dc->bitmap = static_cast<HBITMAP>(h);
    }
    return previous;
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL)
{
    auto dc = lookupDc(hdc);
    if (!dc || !lookupGdiObjectAs<PaletteObject>(hPal)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(selectionMutex());
    HPALETTE previous = dc->palette;
    dc->palette = hPal;
    return previous;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type)
{
    auto dc = lookupDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(selectionMutex());
    if (type == OBJ_BITMAP)
        return dc->bitmap;
    if (type == OBJ_PAL)
        return dc->palette;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

int WINAPI GetDeviceCaps(HDC hdc, int index)
{
    // Every DC reports the screen's capabilities, whatever bitmap a memory DC holds.
    if (!lookupDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (index) {
    case BITSPIXEL:
        return kScreenBitsPixel;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1; // more than 256 colours
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case SIZEPALETTE:
        return 0; // no palette device
    default:
        return 0;
    }
}
