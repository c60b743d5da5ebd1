// GDI objects of the platform layer: one handle table for every kind of GDI
// object (bitmaps and metafiles here; device contexts, palettes and the rest
// join it as GDI grows). Handles of different kinds never collide.
#pragma once

#include <kplatform/wingdi.h>

#include <memory>
#include <mutex>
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

// The format of a DIB section: the header it was made with (its height keeps
// its sign: negative for rows top down), the masks of BI_BITFIELDS and the
// colour table (depths up to 8 bits).
struct DibSectionFormat
{
    BITMAPINFOHEADER header{};
    DWORD masks[3] = {0, 0, 0};
    DWORD alphaMask = 0; // from a V4 or V5 header
    std::vector<RGBQUAD> colors;
};

// A bitmap. A device-dependent one has rows top down, each padded to 2 bytes,
// 1, 24 or 32 bits per pixel. A DIB section (`section` set) has its bits in DIB
// order: rows bottom up unless its height is negative, padded to 4 bytes, at an
// address that stays put for the bitmap's life, as callers write them there.
class BitmapObject : public GdiObject
{
public:
    DWORD objectType() const override { return OBJ_BITMAP; }
    static LONG rowBytes(LONG width, WORD bitsPixel) { return ((width * bitsPixel + 15) / 16) * 2; }

    LONG width = 0;
    LONG height = 0;
    WORD bitsPixel = 32;
    LONG widthBytes = 0; // the stride of `bits`
    std::vector<unsigned char> bits;
    std::unique_ptr<DibSectionFormat> section;
    // The memory DC the bitmap is selected into; guarded by the DC lock (devicecontexts.cpp).
    HDC selectedInto = nullptr;

    bool topDown() const { return !section || section->header.biHeight < 0; }
    // The start of row y counted from the top.
    unsigned char *row(LONG y)
    {
        return bits.data() + size_t(widthBytes) * size_t(topDown() ? y : height - 1 - y);
    }
    const unsigned char *row(LONG y) const
    {
        return bits.data() + size_t(widthBytes) * size_t(topDown() ? y : height - 1 - y);
    }
    // The bits in device-dependent order (rows top down, 2-byte padding), at the bitmap's depth.
    std::vector<unsigned char> pixelsTopDown() const;
    // Sets them from that order (GetBitmapBits / SetBitmapBits); `size` bytes at most.
    size_t setPixelsTopDown(const unsigned char *data, size_t size);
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

// A new zeroed DIB section of that format (its header must have been checked:
// checkedDibFormat in dib.h); null with the last error set when it is too large.
HBITMAP createDibSectionObject(const DibSectionFormat &format);

// Guards which bitmap is selected into which DC (BitmapObject::selectedInto and the DCs' selections).
std::mutex &selectionMutex();

// The stock 1-by-1 monochrome bitmap, the first bitmap of every memory DC.
HBITMAP stockMonochromeBitmap();
// The stock default palette (the 20 reserved system colours), the first palette of every DC.
HPALETTE stockDefaultPalette();

} // namespace kplatform
