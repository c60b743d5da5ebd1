// Device contexts: the screen's, handed out by GetDC, and memory DCs that hold
// one bitmap and one palette. Nothing is drawn through them; they carry the
// format that compatible bitmaps take and the palette of DIB_PAL_COLORS.
#pragma once

#include "gdiobjects.h"

namespace kplatform {

class DcObject : public GdiObject
{
public:
    DWORD objectType() const override { return memory ? OBJ_MEMDC : OBJ_DC; }
    bool deletedByDeleteObject() const override { return false; }

    bool memory = false;
    // Guarded by selectionMutex().
    HBITMAP bitmap = nullptr; // a memory DC's; the screen DC has none of its own
    HPALETTE palette = nullptr;
};

std::shared_ptr<DcObject> lookupDc(HDC hdc);
// The entries of the DC's palette (the default palette when it has none that lives).
std::vector<PALETTEENTRY> dcPaletteEntries(HDC hdc);
// The bitmap selected into a memory DC; null for a screen DC.
std::shared_ptr<BitmapObject> dcBitmap(HDC hdc);

} // namespace kplatform
