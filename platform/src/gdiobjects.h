// GDI objects of the platform layer: one handle table for every kind of GDI
// object (bitmaps and metafiles here; device contexts, palettes and the rest
// join it as GDI grows). Handles of different kinds never collide.
#pragma once

#include <kplatform/wingdi.h>

#include <memory>
#include <vector>

namespace kplatform {

class GdiObject
{
public:
    virtual ~GdiObject() = default;
    virtual DWORD objectType() const = 0;
    // Metafiles have deleters of their own and refuse DeleteObject, as on Windows.
    virtual bool deletedByDeleteObject() const { return true; }

    bool stock = false; // shared objects that deleting leaves in place
};

// A device-dependent bitmap: rows top down, each padded to 2 bytes.
class BitmapObject : public GdiObject
{
public:
    DWORD objectType() const override { return OBJ_BITMAP; }
    static LONG rowBytes(LONG width, WORD bitsPixel) { return ((width * bitsPixel + 15) / 16) * 2; }

    LONG width = 0;
    LONG height = 0;
    WORD bitsPixel = 32;
    LONG widthBytes = 0;
    std::vector<unsigned char> bits;

    // The bits in device-dependent order (rows top down, 2-byte padding).
    std::vector<unsigned char> pixelsTopDown() const { return bits; }
};

class PaletteObject : public GdiObject
{
public:
    DWORD objectType() const override { return OBJ_PAL; }
    std::vector<PALETTEENTRY> entries;
};

// A copy of a bitmap or a palette (a new handle), or null.
HGDIOBJ copyGdiObject(HGDIOBJ handle);

// The depth of the session's screen, which bitmaps made from DIBs take.
const WORD kScreenBitsPixel = 32;

HGDIOBJ insertGdiObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> lookupGdiObject(HGDIOBJ handle);
// Removes the object when it is of the given type; false otherwise.
bool removeGdiObject(HGDIOBJ handle, DWORD objectType);

template <typename T> std::shared_ptr<T> lookupGdiObjectAs(HGDIOBJ handle)
{
    return std::dynamic_pointer_cast<T>(lookupGdiObject(handle));
}

// A new bitmap of that size and depth owning `bits` (rows top down, 2-byte
// padding); null with the last error set when the size is out of range.
HBITMAP createBitmapObject(LONG width, LONG height, WORD bitsPixel, std::vector<unsigned char> bits);

} // namespace kplatform
