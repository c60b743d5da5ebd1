// Pictures and painting of the host: a picture in one of the host's graphics
// systems (`kpt::VariantImage`), a bitmap to paint into (`kpt::NativeBitmap`)
// and a painter with the page coordinates of the drawing interface
// (`kpt::PainterExt`, 1/1440 inch mapped to the bitmap's pixels).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>

#include <memory>

namespace kpt {

enum GraphicsSystem
{
    GraphicsRaster = 0,
    GraphicsNative = 1,
};

// The graphics system the host paints with here: the raster one.
KHOST_API GraphicsSystem chooseSystem();
// The main system's type, or the raster one where the main one has no bitmaps.
KHOST_API GraphicsSystem getGraphicsTypeMainOrRaster();

class KHOST_API VariantImage
{
public:
    VariantImage() = default;
    explicit VariantImage(const QImage &image) : m_image(image) {}
    bool isNull() const { return m_image.isNull(); }
    int orgWidth() const { return m_image.width(); }
    int orgHeight() const { return m_image.height(); }
    // The picture as raster pixels (ARGB32 premultiplied); null for none.
    QImage generateRasterImage() const;

private:
    QImage m_image;
};

class KHOST_API NativeBitmap
{
public:
    // A transparent bitmap of the size; a size of 0 on a side gives a null one.
    explicit NativeBitmap(const QSize &size);
    static std::unique_ptr<NativeBitmap> createBitmap(GraphicsSystem system, const QSize &size);
    bool isNull() const { return m_image.isNull(); }
    QSize size() const { return m_image.size(); }
    QImage toImage() const { return m_image; }
    QImage *image() { return &m_image; }

private:
    QImage m_image;
};

class KHOST_API PainterExt
{
public:
    explicit PainterExt(NativeBitmap *bitmap);
    explicit PainterExt(QImage *image);
    ~PainterExt();
    PainterExt(const PainterExt &) = delete;
    PainterExt &operator=(const PainterExt &) = delete;

    bool isActive() const { return m_painter.isActive(); }
    // Maps `page` (1/1440 inch) onto the whole device.
    void setupPageCoordinate(const QRectF &page);
    // Page units of `unit` (1: points at the device's logical resolution)
    // times `factor`, from the device's origin: unit 1 with 0.05 makes one
    // page unit a twentieth of a point.
    void setupPageCoordinate(int unit, double factor);
    QPainter *painter() { return &m_painter; }

private:
    QPainter m_painter;
};

} // namespace kpt
