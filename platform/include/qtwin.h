// Conversions between Qt pixmaps and GDI bitmaps, under the names of the Qt
// Windows extras (which exist only on Windows).
//
// HBitmapNoAlpha: the alpha channel is dropped (every pixel opaque);
// HBitmapPremultipliedAlpha: the bitmap's bytes hold premultiplied alpha;
// HBitmapAlpha: they hold straight alpha. Bitmaps of 32 bits are blue, green,
// red, alpha; of 24 bits blue, green, red; monochrome ones black and white; DIB
// sections are read in their own format (colour tables, masks, row order).
#pragma once

#include <windows.h>

#include <QImage>
#include <QPixmap>

namespace QtWin {

enum HBitmapFormat
{
    HBitmapNoAlpha,
    HBitmapPremultipliedAlpha,
    HBitmapAlpha
};

// A null image or pixmap for a handle that is no bitmap.
KPLATFORM_API QImage imageFromHBITMAP(HBITMAP bitmap, HBitmapFormat format = HBitmapNoAlpha);
KPLATFORM_API QPixmap fromHBITMAP(HBITMAP bitmap, HBitmapFormat format = HBitmapNoAlpha);
// A new 32-bit bitmap (the caller deletes it), or null for a null image.
KPLATFORM_API HBITMAP imageToHBITMAP(const QImage &image, HBitmapFormat format = HBitmapNoAlpha);
KPLATFORM_API HBITMAP toHBITMAP(const QPixmap &pixmap, HBitmapFormat format = HBitmapNoAlpha);

} // namespace QtWin
