// QPixmap / HBITMAP conversions over the layer's bitmaps (device-dependent ones and DIB sections).
#include "dib.h"
#include "gdiobjects.h"

#include <qtwin.h>

#include <cstring>

using namespace kplatform;

namespace QtWin {

QImage imageFromHBITMAP(HBITMAP bitmap, HBitmapFormat format)
{
    auto object = lookupGdiObjectAs<BitmapObject>(bitmap);
    if (!object || object->width <= 0 || object->height <= 0)
        return QImage();
    const QImage::Format imageFormat = format == HBitmapNoAlpha ? QImage::Format_RGB32
                                       : format == HBitmapAlpha ? QImage::Format_ARGB32
                                                                : QImage::Format_ARGB32_Premultiplied;
    QImage image(object->width, object->height, imageFormat);
    if (image.isNull())
        return image;
    // Every kind of bitmap (device-dependent, DIB sections of any depth) as blue, green, red, fourth byte.
    const std::vector<unsigned char> pixels = bitmapPixels(*object);
    const bool keepAlpha = format != HBitmapNoAlpha && object->bitsPixel == 32;
    for (LONG y = 0; y < object->height; ++y) {
        const unsigned char *row = pixels.data() + size_t(object->width) * 4 * size_t(y);
        auto *target = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (LONG x = 0; x < object->width; ++x) {
            const unsigned char *pixel = row + size_t(x) * 4;
            target[x] = qRgba(pixel[2], pixel[1], pixel[0], keepAlpha ? pixel[3] : 0xFF);
        }
    }
    return image;
}

QPixmap fromHBITMAP(HBITMAP bitmap, HBitmapFormat format)
{
    return QPixmap::fromImage(imageFromHBITMAP(bitmap, format));
}

HBITMAP imageToHBITMAP(const QImage &image, HBitmapFormat format)
{
    if (image.isNull())
        return nullptr;
    const QImage converted =
        image.convertToFormat(format == HBitmapNoAlpha ? QImage::Format_RGB32
                              : format == HBitmapAlpha ? QImage::Format_ARGB32
                                                       : QImage::Format_ARGB32_Premultiplied);
    const LONG width = converted.width(), height = converted.height();
    const LONG rowBytes = BitmapObject::rowBytes(width, 32);
    std::vector<unsigned char> bits(size_t(rowBytes) * size_t(height));
    for (LONG y = 0; y < height; ++y) {
        const auto *source = reinterpret_cast<const QRgb *>(converted.constScanLine(y));
        unsigned char *row = bits.data() + size_t(rowBytes) * size_t(y);
        for (LONG x = 0; x < width; ++x) {
            const QRgb pixel = source[x];
            row[x * 4] = static_cast<unsigned char>(qBlue(pixel));
            row[x * 4 + 1] = static_cast<unsigned char>(qGreen(pixel));
            row[x * 4 + 2] = static_cast<unsigned char>(qRed(pixel));
            row[x * 4 + 3] = static_cast<unsigned char>(format == HBitmapNoAlpha ? 0xFF : qAlpha(pixel));
        }
    }
    return createBitmapObject(width, height, 32, std::move(bits));
}

HBITMAP toHBITMAP(const QPixmap &pixmap, HBitmapFormat format)
{
    return imageToHBITMAP(pixmap.toImage(), format);
}

} // namespace QtWin
